// The preferences dialog: the record into its pages, back on OK, and what its
// controls do.
#include "app/PrefsDialog.h"

#include "app/PrefsValues.h"
#include "app/SettingsDlg.h"
#include "controls/ImageLoader.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/FolderChoice.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/LogMode.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/RunFolders.h"
#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/NewPwdDlg.h"
#include "platform/PowerActions.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QPrinterInfo>

#include <algorithm>

namespace {

// Bits of the printer font's style byte.
constexpr int FontBold = 1, FontItalic = 2, FontUnderline = 4, FontStrikeOut = 8;
// The low four bits of ViewStyle hold the icon set and 0x10 marks a set given on the command line.
// LoadValues tests them apart: 0x11 selects set 1 and also disables the style group.
constexpr int ViewStyleMask = 0x0F;
constexpr int ViewStyleFromCommandLine = 0x10;
constexpr int MaxCustomColors = 16;
constexpr int ProxyPasswordMinLength = 8;

QStringList SystemPrinters()
{
    return QPrinterInfo::availablePrinterNames();
}

QString SystemDefaultPrinter()
{
    return QPrinterInfo::defaultPrinterName();
}

// A function set in PrefsDialogSeams replaces the system call; an empty one leaves the answer to
// Qt. LoadValues and StoreValues both ask through here, so they see the same source of names.
QStringList Printers()
{
    return PrefsDialogSeams().Printers ? PrefsDialogSeams().Printers() : SystemPrinters();
}

QString DefaultPrinter()
{
    return PrefsDialogSeams().DefaultPrinter ? PrefsDialogSeams().DefaultPrinter() : SystemDefaultPrinter();
}

// Reads the hex number after the equals sign, so an entry ending in "=FF" gives 255. Without an
// equals sign indexOf returns -1, the start becomes 0 and the whole entry is parsed. Text that is
// not hex, or a value above 0xFFFFFF, gives white.
QColor CustomColorOf(const QString &Entry)
{
    bool Ok = false;
    const uint Value = Entry.mid(Entry.indexOf(QLatin1Char('=')) + 1).toUInt(&Ok, 16);
    return Ok && Value <= 0xFFFFFF ? ColorToQColor(TColor(Value)) : QColor(Qt::white);
}

// The platform's colour dialog with the dialog's custom colours.
bool PlatformSelectColor(int &Color, QList<int> &Custom)
{
    // Qt keeps the custom colour slots once for the whole application, so they are filled from the
    // caller's list before the dialog opens.
    for (int i = 0; i < Custom.size() && i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, ColorToQColor(TColor(Custom[i])));
    const QColor C = QColorDialog::getColor(ColorToQColor(TColor(Color)), QApplication::activeWindow());
    // The slots are read back before the result is tested, so custom colours changed by the user
    // reach the caller even when no colour was accepted.
    for (int i = 0; i < Custom.size() && i < QColorDialog::customCount(); ++i)
        Custom[i] = int(QColorToColor(QColorDialog::customColor(i)));
    if (!C.isValid())
        return false;
    Color = int(QColorToColor(C));
    return true;
}

// Builds a font from the saved fields. Style byte 5, for instance, is 1 + 4 and gives bold and
// underlined. FontStyleOf does the reverse, and both must use the same bits.
QFont PrinterFont(const TPrinterSettings &P)
{
    QFont F(P.FontName.isEmpty() ? QApplication::font().family() : P.FontName);
    // Qt accepts only point sizes above zero, so a saved size of 0 or less becomes 1.
    F.setPointSize(std::max(1, P.FontSize));
    F.setBold(P.FontStyle & FontBold);
    F.setItalic(P.FontStyle & FontItalic);
    F.setUnderline(P.FontStyle & FontUnderline);
    F.setStrikeOut(P.FontStyle & FontStrikeOut);
    return F;
}

std::uint8_t FontStyleOf(const QFont &F)
{
    return std::uint8_t((F.bold() ? FontBold : 0) | (F.italic() ? FontItalic : 0)
                        | (F.underline() ? FontUnderline : 0) | (F.strikeOut() ? FontStrikeOut : 0));
}

} // namespace

// The function's static object is created at the first call and shared by all callers. The code
// here tests each member before calling it, so an unset one is allowed.
TPrefsDialogSeams &PrefsDialogSeams()
{
    static TPrefsDialogSeams Seams;
    return Seams;
}

// ---- Opening --------------------------------------------------------------------

void TPrefsDialog::ShowDirRow(TDirRowIndex Index, const QString &Folder, bool MayChange)
{
    TDirRow &R = Dirs[Index];
    // Set before the buttons change, because SelDirClick reuses a non-empty remembered folder and
    // would otherwise open the folder chooser.
    R.Remembered = Folder;
    if (MayChange) {
        // An empty folder stands for the default one. The field then shows R.Default read-only,
        // while StoreValues still writes back an empty string because Sel is not checked.
        const bool Default = Folder.isEmpty();
        R.Def->setChecked(Default);
        R.Sel->setChecked(!Default);
        R.Edit->setReadOnly(Default);
        R.Edit->setText(Default ? R.Default : Folder);
        R.Hint->setVisible(false);
    } else {
        R.Edit->setReadOnly(true);
        R.Edit->setText(Folder);
        R.Hint->setText(Tr("The path was specified in the command line and cannot be changed"));
        R.Hint->setVisible(true);
    }
    R.Browse->setVisible(MayChange);
    R.Def->setVisible(MayChange);
    R.Sel->setVisible(MayChange);
}

void TPrefsDialog::LoadValues(const TVxSettings &S)
{
    FLoading = true;
    laProg->setText(QStringLiteral("Voskara ") + GetProgramVersionText(4, GetBuildVersion()));

    // Copy
    lbNoCompList->clear();
    // Skipping empty parts makes an empty setting an empty list instead of one blank row.
    // StoreValues joins the rows with commas again.
    lbNoCompList->addItems(S.CopySettings.NoCompress.split(QLatin1Char(','), Qt::SkipEmptyParts));
    reBufSize->SetValue(BufferKiB(S.CopySettings.BufferSize));
    reFtpBufSize->SetValue(BufferKiB(S.CopySettings.FTPBufferSize));
    const int Comp = CompModeButton(S.CopySettings.CompMode);
    rbNoComp->setChecked(Comp == 0);
    rbZipComp->setChecked(Comp == 1);
    rbGzComp->setChecked(Comp == 2);

    // Security copies
    edBakPrefix->setText(S.SecCopySettings.BakPrefix);
    edBakSuffix->setText(S.SecCopySettings.BakSuffix);
    edSyncPrefix->setText(S.SecCopySettings.SyncPrefix);
    edSyncSuffix->setText(S.SecCopySettings.SyncSuffix);

    // View
    const TVxViewSettings &V = S.ViewSettings;
    rbFileSize->setChecked(V.SizeProgress);
    rbFileCount->setChecked(!V.SizeProgress);
    cbStatusOnTop->setChecked(V.StatusOnTop);
    reWait->SetValue(V.AutoWaitTime);
    cbSound->setChecked(V.PlaySound);
    cbNotifications->setChecked(V.ShowNotifications);
    cbShowTips->setChecked(V.ShowToolTips);
    cbDarkMode->setChecked(V.DarkMode);
    // Only sets 0 and 1 have a button here. A saved 0x13 is masked to 3 and then clamped to 1,
    // which keeps the index into rbStyle valid.
    const int Style = std::clamp(V.ViewStyle & ViewStyleMask, 0, 1);
    rbStyle[Style]->setChecked(true);
    rgStyle->setEnabled((V.ViewStyle & ViewStyleFromCommandLine) == 0);
    // Draws the preview from the checked button, so it has to come after the button is set.
    rgStyleClick();
    FComBgCol = V.ComBgCol;
    FComFgCol = V.ComFgCol;
    FCustomCols = V.CustomCols.split(QLatin1Char(','), Qt::SkipEmptyParts);
    AddCustomColor(FCustomCols, FComBgCol, 0);
    AddCustomColor(FCustomCols, FComFgCol, 1);

    // Program start
    const TVxStartSettings &St = S.StartSettings;
    cbSplash->setChecked(St.NoSplashScreen);
    reStartup->SetValue(St.StartupDelay);
    cbNotify->setChecked(St.FailNotification);
    cbScan->setChecked(St.ScanOnStart);
    cbUpdate->setChecked(St.CheckUpdates);
    cbProxy->setChecked(St.ProxySettings.UseProxy);
    edProxy->setText(St.ProxySettings.Server);
    // StoreValues uses the modified flags of the server and user fields to work out UpdateChg, so
    // they must be clear once the saved text is in place.
    edProxy->setModified(false);
    rePort->SetValue(St.ProxySettings.Port);
    edUser->setText(St.ProxySettings.Username);
    edUser->setModified(false);
    // The real password stays in ProxyPwd and the field gets only the output of PasswordDots.
    // StoreValues therefore reads ProxyPwd and never the text of the field.
    ProxyPwd = St.ProxySettings.Password;
    edProxyPwd->setText(PasswordDots(ProxyPwd));
    laEventLog->setVisible(EventLogAvailable);

    // Shutdown
    FHybridPossible = PrefsDialogSeams().HybridSleepPossible ? PrefsDialogSeams().HybridSleepPossible()
                                                             : GetPowerActions()->CanHybridSleep();
    rbHybrid->setVisible(FHybridPossible);
    const TDownMode Down = S.ShutdownSettings.DownMode;
    rbRestart->setChecked(Down == dmRestart);
    // A saved hybrid mode is honoured only where the machine can do it. Otherwise neither this
    // button nor restart is checked, and the next line falls back to power off.
    rbHybrid->setChecked(Down == dmHybrid && FHybridPossible);
    rbPowerOff->setChecked(!rbRestart->isChecked() && !rbHybrid->isChecked());
    cbLock->setChecked(S.ShutdownSettings.LockComputer);
    rbHybrid->setEnabled(!cbLock->isChecked());
    reDownDelay->SetValue(S.ShutdownSettings.ShutdownDelay);

    // Printer
    const TPrinterSettings &P = S.PrinterSettings;
    const QStringList Installed = Printers();
    FHasPrinters = !Installed.isEmpty();
    laNoPrinter->setVisible(!FHasPrinters);
    cxPrinter->setEnabled(FHasPrinters);
    cxPrinter->clear();
    if (FHasPrinters) {
        cxPrinter->addItems(Installed);
        // A saved printer that is no longer installed gives index -1, which leaves the box without
        // a selection. StoreValues then tries the default printer.
        cxPrinter->setCurrentIndex(Installed.indexOf(P.PrtName));
    }
    int L, T, R, B;
    P.Margins.getCoords(&L, &T, &R, &B);
    edLeft->SetValue(MarginToCm(L));
    edTop->SetValue(MarginToCm(T));
    edRight->SetValue(MarginToCm(R));
    edBottom->SetValue(MarginToCm(B));
    FFont = PrinterFont(P);
    ShowFont();
    rbLandscape->setChecked(P.Orientation == poLandscape);
    rbPortrait->setChecked(P.Orientation != poLandscape);

    // Log
    const TVxLogSettings &Lg = S.LogSettings;
    const int Level = GetLogLevel(Lg.LogMode);
    cbLogMode->setCurrentIndex(Level);
    FPrintEnabled = Level > llOff;
    // Must be set before ShowLogLevel, which on opening takes the visibility of the log file panel
    // from the enabled state of this box.
    cbPrint->setEnabled(FPrintEnabled);
    // Passing true makes ShowLogLevel leave the check marks alone; they are set from the saved
    // bits in the lines that follow.
    ShowLogLevel(Level, true);
    // The warning bit has a meaning in the dialog only at the short and long levels, so at other
    // levels the box starts unchecked whatever the saved word holds.
    cbWarning->setChecked(Level == llShort || Level == llLong ? (Lg.LogMode & LogWarnings) != 0 : false);
    cbPrint->setChecked(Lg.LogMode & LogPrintAfterRun);
    cbRestore->setChecked(Lg.LogMode & LogRestoreTasks);
    cbCleanup->setChecked(Lg.LogMode & LogCleanupTasks);
    cbVerify->setChecked(Lg.LogMode & LogVerifyTasks);
    const bool TaskLog = Lg.LogMode & LogOwnFileForNewTasks;
    rbTaskLog->setChecked(TaskLog);
    rbDefLog->setChecked(!TaskLog);
    cbDelLog->setEnabled(TaskLog);
    cbDelLog->setChecked(Lg.LogMode & LogDeletePrevious);
    reSize->SetValue(Lg.LogSize);
    rbDecimal->setChecked(Lg.DecimalSizes);
    rbBinary->setChecked(!Lg.DecimalSizes);
    rbDecimalClick();
    edMailPrefix->setText(Lg.MailLogPrefix);
    // The saved mode counts from 1 and the box from 0: mode 3 selects index 2, and StoreValues
    // adds the 1 back. Modes outside 1 to 4 are pulled to the nearest end.
    cbTimeUnit->setCurrentIndex(std::clamp(Lg.LogDelSettings.Mode - 1, 0, 3));
    cbTimeUnitChange();
    reCount->SetValue(Lg.LogDelSettings.Count);
    // Only the value 2 means automatic. Any other value shows the user choice and is stored as 1
    // on OK.
    rbLogDelAuto->setChecked(Lg.LogDelSettings.Auto == 2);
    rbLogDelUser->setChecked(Lg.LogDelSettings.Auto != 2);

    // Other
    const TVxOtherSettings &O = S.OtherSettings;
    edDefaultTask->setText(O.DefaultTask);
    edDriveId->setText(O.DefDriveId);
    reMinPwd->SetValue(O.MinPwdLength);
    reMaxWait->SetValue(O.MaxWaitTime);
    cbWizard->setChecked(O.UseWizard);
    cbVssLog->setChecked(O.VssLog);
    cbSmtpLog->setChecked(O.SMTPLog);

    // Directories
    const TVxDirectories &D = S.Directories;
    // Default is what the row shows when no folder is chosen, Start is where the chooser begins
    // when none is remembered, and Home is passed along to the folder functions. They must be
    // filled before ShowDirRow, which reads Default.
    Dirs[drTask].Default = Folders.DefTaskDir;
    Dirs[drTask].Start = Folders.TaskDir;
    Dirs[drTask].Home = Folders.Documents;
    Dirs[drLog].Default = Dirs[drLog].Start = Dirs[drLog].Home = Folders.SettingsDir;
    Dirs[drIni].Default = Folders.SettingsDir;
    Dirs[drIni].Start = Folders.Documents;
    Dirs[drIni].Home = Folders.SettingsDir;
    Dirs[drTemp].Default = Folders.TempDir;
    Dirs[drTemp].Start = Folders.TaskDir;
    Dirs[drTemp].Home = Folders.TempDir;
    ShowDirRow(drTask, D.TaskDir, D.UseTaskDir);
    ShowDirRow(drLog, D.LogDir, D.UseLogDir);
    ShowDirRow(drTemp, D.TempDir, D.UseTempDir);
    TDirRow &Ini = Dirs[drIni];
    if (D.IniLoc == ilCommand) {
        // An ini folder from the command line is shown locked, and StoreValues skips the ini row
        // in this case.
        ShowDirRow(drIni, Folders.SettingsDir, false);
        FOldIniDir.clear();
    } else {
        QString Chosen;
        if (D.IniLoc == ilRegistry)
            GetUserIniPath(Chosen);
        // A saved folder that is not an existing directory counts as no choice, so the row opens
        // on the default.
        if (!Chosen.isEmpty() && !QFileInfo(Chosen).isDir())
            Chosen.clear();
        ShowDirRow(drIni, Chosen, true);
        // Keeps the folder as shown at opening, so that StoreValues calls SetUserIniPath only when
        // the user picked a different one.
        FOldIniDir = Chosen;
        // The note has to follow ShowDirRow, which hides the hint for a row that may be changed.
        Ini.Hint->setText(Tr("Note: a user selected ini directory will be stored in the settings of the suite"));
        Ini.Hint->setVisible(true);
    }
    FLoading = false;
}

void TPrefsDialog::ShowFont()
{
    edFont->setFont(FFont);
    edFont->setText(QStringLiteral("%1 - %2pt").arg(FFont.family()).arg(FFont.pointSize()));
}

// Fits the log controls to a level. On opening it sets visibility and caption only, since
// LoadValues restores the marks. After a change by the user it also clears the warning box,
// because the same box means detailed warnings at the short level and skipped files at the long
// one.
void TPrefsDialog::ShowLogLevel(int Level, bool Opening)
{
    const bool Warn = Level == llShort || Level == llLong;
    cbWarning->setVisible(Warn);
    if (Warn)
        cbWarning->setText(Level == llShort ? Tr("Show warnings and detailed error messages")
                                            : Tr("Show skipped files in log"));
    if (Opening) {
        paLogFile->setVisible(cbPrint->isEnabled());
        return;
    }
    cbWarning->setChecked(false);
    const bool On = Level > llOff;
    cbPrint->setVisible(On);
    cbDelLog->setVisible(On);
    paLogFile->setVisible(On);
}

// Shows the dialog on a copy of the record held in its controls. StoreValues runs only after OK,
// so Cancel leaves the settings as they were, apart from ContextMenu, which is brought up to date
// before the dialog opens.
bool TPrefsDialog::Execute(int AIndex, TVxSettings &Settings)
{
    // The file-manager action counts only with a default task to start.
    TVxOtherSettings &O = Settings.OtherSettings;
    O.ContextMenu = UserFolderMenuExists() && !O.DefaultTask.isEmpty()
                    && QFileInfo(ExpandTaskFileName(O.DefaultTask, QStringLiteral("buj"))).isFile();
    LoadValues(Settings);
    const bool Machine = MachineFolderMenuExists();
    // With a machine-wide folder menu the user's own entry cannot be chosen here. The disabled box
    // also makes StoreValues skip RegisterFolderMenu.
    cbContextMenu->setEnabled(!Machine);
    cbContextMenu->setChecked(!Machine && O.ContextMenu);

    QWidget *Owner = parentWidget() && parentWidget()->isVisible() ? parentWidget() : nullptr;
    // The final size is needed first, because centring over the owner subtracts the middle of this
    // window's own rectangle.
    adjustSize();
    if (Owner)
        move(Owner->geometry().center() - rect().center());
    else
        PlaceForm(this, QPoint(-1, -1));
    OldPageIndex = -1;
    // A page index outside the range opens the nearest page: -1 opens the first, and anything too
    // large the last.
    ShowPage(std::clamp(AIndex, 0, PageCount - 1));
    if (exec() != mrOk)
        return false;
    StoreValues(Settings);
    return true;
}

void TPrefsDialog::ShowPage(int Index)
{
    {
        // Setting the row from code would otherwise emit the list's change signals as if the user
        // had picked the page. The inner block ends the suppression as soon as the row is set.
        QSignalBlocker Block(lbSettings);
        lbSettings->setCurrentRow(Index);
    }
    pcSettings->setCurrentIndex(Index);
    paTitle->setText(pcSettings->currentWidget()->windowTitle());
    // Gives the file type list a current row when the page is shown, but keeps one the user
    // already has.
    if (Index == pgCopy && lbNoCompList->count() > 0 && !lbNoCompList->currentItem()) {
        lbNoCompList->setCurrentRow(0);
    }
    OldPageIndex = Index;
}

// ---- OK ---------------------------------------------------------------------------

void TPrefsDialog::StoreValues(TVxSettings &S)
{
    // Typed text may lie outside the limits of the field, so the value is pulled into its range
    // before it is stored.
    auto Clamped = [](TRangeEdit *E) { return int(std::clamp(E->Value(), E->MinValue(), E->MaxValue())); };

    // Copy
    QStringList Types;
    for (int i = 0; i < lbNoCompList->count(); ++i)
        Types << lbNoCompList->item(i)->text();
    S.CopySettings.NoCompress = Types.join(QLatin1Char(','));
    S.CopySettings.BufferSize = BufferBytes(Clamped(reBufSize));
    S.CopySettings.FTPBufferSize = BufferBytes(Clamped(reFtpBufSize));
    // Zip is the fallback: if neither of the other two buttons is checked, 1 is stored.
    S.CopySettings.CompMode = rbNoComp->isChecked() ? 0 : rbGzComp->isChecked() ? 2 : 1;

    // Security copies
    S.SecCopySettings.BakPrefix = SecCopyText(edBakPrefix->text(), QStringLiteral("~"));
    S.SecCopySettings.SyncPrefix = SecCopyText(edSyncPrefix->text(), QStringLiteral("_"));
    S.SecCopySettings.BakSuffix = SecCopyText(edBakSuffix->text(), QStringLiteral("bak"));
    S.SecCopySettings.SyncSuffix = SecCopyText(edSyncSuffix->text(), QStringLiteral("sync"));

    // View
    TVxViewSettings &V = S.ViewSettings;
    // Starts empty so that it holds only what this OK changed. The tooltip test must run before
    // ShowToolTips is overwritten below, or the two sides would be equal.
    V.WindowActions = {};
    if (cbShowTips->isChecked() != V.ShowToolTips)
        V.WindowActions.Include(waToolTips);
    V.SizeProgress = rbFileSize->isChecked();
    V.StatusOnTop = cbStatusOnTop->isChecked();
    V.PlaySound = cbSound->isChecked();
    V.ShowToolTips = cbShowTips->isChecked();
    V.DarkMode = cbDarkMode->isChecked();
    V.ShowNotifications = cbNotifications->isChecked();
    // checkedId returns -1 when no button is checked; that is stored as style 0.
    V.ViewStyle = std::max(0, StyleGroup->checkedId());
    V.AutoWaitTime = Clamped(reWait);
    V.ComBgCol = FComBgCol;
    V.ComFgCol = FComFgCol;
    V.CustomCols = FCustomCols.join(QLatin1Char(','));

    // Program start
    TVxStartSettings &St = S.StartSettings;
    St.NoSplashScreen = cbSplash->isChecked();
    St.StartupDelay = Clamped(reStartup);
    St.FailNotification = cbNotify->isChecked();
    St.ScanOnStart = cbScan->isChecked();
    TProxyParams &Px = St.ProxySettings;
    const int Port = Clamped(rePort);
    // Has to be worked out before the proxy fields are overwritten, since it compares the controls
    // with the old values. Server and user name count as changed once edited, even if the old text
    // was typed in again; port, password and the two boxes count only when their value differs.
    St.UpdateChg = cbProxy->isChecked() != Px.UseProxy || cbUpdate->isChecked() != St.CheckUpdates
                   || edProxy->isModified() || edUser->isModified() || Port != Px.Port || ProxyPwd != Px.Password;
    Px.UseProxy = cbProxy->isChecked();
    Px.Server = edProxy->text();
    Px.Port = Port;
    Px.Username = edUser->text();
    Px.Password = ProxyPwd;
    St.CheckUpdates = cbUpdate->isChecked();

    // Shutdown
    S.ShutdownSettings.DownMode = rbRestart->isChecked() ? dmRestart
                                  : rbHybrid->isChecked() && FHybridPossible ? dmHybrid
                                                                             : dmShutdown;
    S.ShutdownSettings.LockComputer = cbLock->isChecked();
    S.ShutdownSettings.ShutdownDelay = Clamped(reDownDelay);

    // Printer
    TPrinterSettings &P = S.PrinterSettings;
    if (!FHasPrinters) {
        P.PrtName.clear();
    } else {
        const QString Wanted = cxPrinter->currentIndex() < 0 ? DefaultPrinter() : cxPrinter->currentText();
        // The printers are asked for again, because the list may have changed while the dialog was
        // open. A name that is not among them is stored as empty.
        P.PrtName = Printers().contains(Wanted) ? Wanted : QString();
    }
    // If reading or converting a margin throws, that side keeps its old value and the other three
    // are still stored. The old coordinates are therefore fetched before setCoords replaces them.
    auto Margin = [](TFloatEdit *E, int Old) {
        try {
            return MarginFromCm(E->Value());
        } catch (const Exception &) {
            return Old;
        }
    };
    int L, T, R, B;
    P.Margins.getCoords(&L, &T, &R, &B);
    P.Margins.setCoords(Margin(edLeft, L), Margin(edTop, T), Margin(edRight, R), Margin(edBottom, B));
    P.FontName = FFont.family();
    P.FontSize = FFont.pointSize();
    P.FontStyle = FontStyleOf(FFont);
    P.Orientation = rbPortrait->isChecked() ? poPortrait : poLandscape;

    // Log
    QWidget *LogPage = pcSettings->widget(pgLog);
    // Collects the state of the page so that LogPreferenceWord can build the mode word from plain
    // values, without touching any control.
    TLogPageState Lp;
    Lp.Level = std::max(0, cbLogMode->currentIndex());
    Lp.Verify = cbVerify->isChecked();
    Lp.Restore = cbRestore->isChecked();
    Lp.Cleanup = cbCleanup->isChecked();
    Lp.TaskLog = rbTaskLog->isChecked();
    Lp.DelLog = cbDelLog->isChecked();
    Lp.PrintEnabled = cbPrint->isEnabled();
    Lp.Print = cbPrint->isChecked();
    // Plain isVisible would be false here, since the dialog is already closed and another page may
    // have been in front. isVisibleTo asks whether the box would show if its page did.
    Lp.WarningVisible = cbWarning->isVisibleTo(LogPage);
    Lp.Warning = cbWarning->isChecked();
    TVxLogSettings &Lg = S.LogSettings;
    Lg.LogMode = LogPreferenceWord(Lp);
    Lg.LogSize = Clamped(reSize);
    Lg.DecimalSizes = rbDecimal->isChecked();
    Lg.MailLogPrefix = edMailPrefix->text();
    Lg.LogDelSettings.Mode = cbTimeUnit->currentIndex() + 1;
    Lg.LogDelSettings.Count = Clamped(reCount);
    Lg.LogDelSettings.Auto = rbLogDelAuto->isChecked() ? 2 : 1;

    // Other
    TVxOtherSettings &O = S.OtherSettings;
    O.DefaultTask = edDefaultTask->text();
    O.DefDriveId = DriveIdWithPlaceholder(edDriveId->text());
    O.MinPwdLength = Clamped(reMinPwd);
    O.MaxWaitTime = Clamped(reMaxWait);
    if (cbContextMenu->isEnabled() && cbContextMenu->isChecked() != O.ContextMenu)
        RegisterFolderMenu(O.ContextMenu);
    O.ContextMenu = cbContextMenu->isChecked();
    O.UseWizard = cbWizard->isChecked();
    O.VssLog = cbVssLog->isChecked();
    O.SMTPLog = cbSmtpLog->isChecked();

    // Directories
    TVxDirectories &D = S.Directories;
    // Returns an empty string for a row set to its default, the same convention ShowDirRow reads
    // when the dialog opens.
    auto Folder = [this](TDirRowIndex I) { return Dirs[I].Sel->isChecked() ? Dirs[I].Edit->text() : QString(); };
    // A row that could not be changed is left alone, so a folder from the command line is not
    // written back as the user's choice.
    if (D.UseTaskDir)
        D.TaskDir = Folder(drTask);
    if (D.UseLogDir)
        D.LogDir = Folder(drLog);
    if (D.UseTempDir)
        D.TempDir = Folder(drTemp);
    if (D.IniLoc != ilCommand) {
        const QString Chosen = Folder(drIni);
        D.IniLoc = Dirs[drIni].Sel->isChecked() ? ilRegistry : ilNormal;
        if (!SamePath(Chosen, FOldIniDir))
            SetUserIniPath(Chosen);
    }
}

// ---- Handlers ------------------------------------------------------------------------

void TPrefsDialog::cbLogModeChange()
{
    ShowLogLevel(cbLogMode->currentIndex(), false);
}

void TPrefsDialog::cbTimeUnitChange()
{
    reCount->setToolTip(Tr("Number of ") + cbTimeUnit->currentText());
}

void TPrefsDialog::rbDecimalClick()
{
    laSizeUnit->setText(rbDecimal->isChecked() ? QStringLiteral("kb") : QStringLiteral("KiB"));
}

void TPrefsDialog::rgStyleClick()
{
    // The preview: the program's logo in the chosen icon set.
    const int Style = std::max(0, StyleGroup->checkedId());
    // The icon set is shared state, so the active one is saved, switched for building the sample,
    // and put back before the picture is shown. Leaving it switched would make later icon loading
    // use a set the user has not confirmed.
    const std::uint8_t Active = GetIconStyle();
    SetIconStyle(std::uint8_t(Style));
    TSVGIconImageList Sample({QStringLiteral("logo")}, 32);
    // Set 0 uses the list as its constructor made it; other sets are loaded into it here, while
    // the chosen style is in force.
    if (Style != 0)
        LoadSvgIcons({&Sample});
    SetIconStyle(Active);
    imgSample->setPixmap(Sample.Icon(0).pixmap(32, 32));
}

void TPrefsDialog::cbLockClick()
{
    rbHybrid->setEnabled(!cbLock->isChecked());
    // Locking and hybrid sleep exclude each other, so a checked hybrid button gives way to power
    // off instead of staying checked while disabled.
    if (cbLock->isChecked() && rbHybrid->isChecked())
        rbPowerOff->setChecked(true);
}

// Lets the user pick the background or text colour of comments. The custom colours go out as
// numbers, and the slots that come back changed are written into FCustomCols. They reach the
// settings only when the whole dialog is closed with OK.
void TPrefsDialog::SelectCommentColor(bool Background)
{
    int &Color = Background ? FComBgCol : FComFgCol;
    int Chosen = Color;
    QList<int> Custom;
    for (const QString &Entry : std::as_const(FCustomCols))
        Custom << int(QColorToColor(CustomColorOf(Entry)));
    // Filled up with white to 16 entries so that a position in the list is also a slot number in
    // the colour dialog.
    while (Custom.size() < MaxCustomColors)
        Custom << int(clWhite);
    // The copy shows afterwards which slots changed; untouched white padding is thus never added
    // as an entry.
    const QList<int> Before = Custom;
    const bool Ok = PrefsDialogSeams().SelectColor ? PrefsDialogSeams().SelectColor(Chosen, Custom)
                                                   : PlatformSelectColor(Chosen, Custom);
    // Slots the user changed in the dialog are kept as entries.
    for (int i = 0; i < Custom.size() && i < MaxCustomColors; ++i) {
        if (Custom[i] == Before[i])
            continue;
        // The name up to and including the equals sign is kept and only the value replaced. For
        // "X=FF" the equals sign is at 1, so left(2) keeps "X=". An entry without the sign gives
        // left(0) and becomes the bare value.
        if (i < FCustomCols.size())
            FCustomCols[i] = FCustomCols[i].left(FCustomCols[i].indexOf(QLatin1Char('=')) + 1)
                             + ColorEntryValue(Custom[i]);
        else
            AddCustomColor(FCustomCols, Custom[i], i);
    }
    // Cancelling keeps the slot changes made above but not the comment colour.
    if (!Ok)
        return;
    Color = Chosen;
    pbCommentColor->update();
}

void TPrefsDialog::bbFontClick()
{
    QFont F = FFont;
    bool Ok;
    if (PrefsDialogSeams().SelectFont)
        Ok = PrefsDialogSeams().SelectFont(F);
    else
        F = QFontDialog::getFont(&Ok, FFont, this, QString(), QFontDialog::ScalableFonts);
    if (!Ok)
        return;
    FFont = F;
    // Sizes are held between 6 and 24 points: a choice of 36 becomes 24. A font sized in pixels
    // reports -1 and becomes 6.
    FFont.setPointSize(std::clamp(FFont.pointSize(), 6, 24));
    ShowFont();
}

void TPrefsDialog::bbPasswordClick()
{
    QString Pwd;
    const QPoint Pos = GetScreenTopLeftOffset(bbPassword, QPoint(0, 0));
    const bool Ok = PrefsDialogSeams().NewPassword
                        ? PrefsDialogSeams().NewPassword(Pos, windowTitle(), Pwd)
                        : EnterNewPasswordAt(Pos, windowTitle(), Pwd, false, false, ProxyPasswordMinLength);
    if (!Ok)
        return;
    // Changed only after the entry was accepted, so Cancel keeps the old password. StoreValues
    // notices the change by comparing ProxyPwd with the saved one.
    ProxyPwd = Pwd;
    edProxyPwd->setText(PasswordDots(ProxyPwd));
}

void TPrefsDialog::bbInsertClick()
{
    QString Text;
    // The label text doubles as the heading, so the ampersand that marks its shortcut key is taken
    // out.
    if (!InputTextLine(GetScreenBottomRight(bbInsert), laNoComp->text().remove(QLatin1Char('&')), Tr("Add file type"),
                       Text))
        return;
    const QString Ext = NormalizeExtension(Text);
    lbNoCompList->addItem(Ext);
    // The new row is found by its text and not by position, so the selection does not depend on
    // where the list put it. If the type is there twice, the first match is selected.
    const QList<QListWidgetItem *> Found = lbNoCompList->findItems(Ext, Qt::MatchExactly);
    lbNoCompList->clearSelection();
    if (!Found.isEmpty())
        lbNoCompList->setCurrentItem(Found.first());
}

void TPrefsDialog::bbEditClick()
{
    QListWidgetItem *Item = lbNoCompList->currentItem();
    // A list can have a current item that is not selected; editing it would change a row the user
    // does not see marked.
    if (!Item || !Item->isSelected())
        return;
    QString Text = Item->text();
    if (!InputTextLine(GetScreenBottomRight(bbEdit), laNoComp->text().remove(QLatin1Char('&')), Tr("Edit file type"),
                       Text))
        return;
    Item->setText(Text);
}

void TPrefsDialog::bbDeleteClick()
{
    const QList<QListWidgetItem *> Selected = lbNoCompList->selectedItems();
    if (Selected.isEmpty())
        return;
    const QString Head = laNoComp->text().remove(QLatin1Char('&')) + QStringLiteral("\r\n");
    const QPoint Pos = GetScreenBottomRight(bbDelete);
    if (Selected.size() == 1) {
        QListWidgetItem *Item = Selected.first();
        if (!AskConfirmationAt(Pos, Head + SafeFormat(Tr("Remove file type \"%s\" from list?"), {Item->text()}),
                               mbYes))
            return;
        // The row number is needed after the item is gone, to select the row that moves into its
        // place. With five rows, deleting row 4 leaves four, and min(4, 3) selects the new last
        // one.
        const int Row = lbNoCompList->row(Item);
        // takeItem hands ownership to the caller, so the item must be deleted here.
        delete lbNoCompList->takeItem(Row);
        lbNoCompList->clearSelection();
        if (lbNoCompList->count() > 0)
            lbNoCompList->setCurrentRow(std::min(Row, lbNoCompList->count() - 1));
        return;
    }
    if (!AskConfirmationAt(Pos, Head + Tr("Remove all selected file types from list?"), mbYes))
        return;
    // Each removal shifts the rows below it, so the row is looked up again for every item.
    for (QListWidgetItem *Item : Selected)
        delete lbNoCompList->takeItem(lbNoCompList->row(Item));
    lbNoCompList->clearSelection();
    if (lbNoCompList->count() > 0)
        lbNoCompList->setCurrentRow(0);
}

void TPrefsDialog::bbDefaultClick()
{
    if (!AskConfirmationAt(GetScreenBottomRight(bbDefault),
                           laNoComp->text().remove(QLatin1Char('&')) + QStringLiteral("\r\n")
                               + Tr("Reset to default values?"),
                           mbYes))
        return;
    // A full set of defaults is built in a local record, but only its file type list is used. The
    // other pages keep their values, and the settings change only on OK.
    TVxSettings Defaults;
    DefaultSettings(Defaults, QString(), QString());
    lbNoCompList->clear();
    lbNoCompList->addItems(Defaults.CopySettings.NoCompress.split(QLatin1Char(','), Qt::SkipEmptyParts));
    if (lbNoCompList->count() > 0)
        lbNoCompList->setCurrentRow(0);
}

void TPrefsDialog::bbDefaultTaskClick()
{
    QString Task = edDefaultTask->text();
    if (PrefsDialogSeams().SelectDefaultTask && PrefsDialogSeams().SelectDefaultTask(Task))
        edDefaultTask->setText(Task);
}

void TPrefsDialog::cbContextMenuClick()
{
    // Ignores the box being set while the dialog is not yet shown, as Execute does, so that
    // opening the dialog never brings up the task selection.
    if (!isVisible() || !cbContextMenu->isChecked())
        return;
    // This is the same file test Execute applies to the saved task: without an existing default
    // task the menu entry would have nothing to start.
    if (!QFileInfo(ExpandTaskFileName(edDefaultTask->text(), QStringLiteral("buj"))).isFile())
        bbDefaultTaskClick();
}

void TPrefsDialog::DefDirClick(TDirRowIndex Index)
{
    TDirRow &R = Dirs[Index];
    // A read-only field means the default is already shown. Going on would save the default as the
    // remembered folder and lose the user's own.
    if (R.Edit->isReadOnly())
        return; // showing the default already
    R.Edit->setReadOnly(true);
    R.Remembered = R.Edit->text();
    R.Edit->setText(R.Default);
}

void TPrefsDialog::SelDirClick(TDirRowIndex Index)
{
    TDirRow &R = Dirs[Index];
    // BrowseDirClick sets this flag while it checks the Sel button itself, having already asked
    // for a folder.
    if (R.Handling)
        return;
    R.Edit->setReadOnly(false);
    // Going back from the default restores the folder used before, without asking again.
    if (!R.Remembered.isEmpty()) {
        R.Edit->setText(R.Remembered);
        return;
    }
    QString Dir = R.Start;
    if (ChooseFolder(Tr(R.Title), R.Home, Dir)) {
        R.Remembered = Dir;
        R.Edit->setText(Dir);
        return;
    }
    // With no folder chosen the row cannot stay on the selected option, so it returns to the
    // default.
    R.Def->setChecked(true);
    R.Edit->setReadOnly(true);
    R.Edit->setText(R.Default);
}

void TPrefsDialog::BrowseDirClick(TDirRowIndex Index)
{
    TDirRow &R = Dirs[Index];
    // On the default row the chooser starts from the remembered folder, or from Start if there is
    // none; otherwise it starts from the text in the field.
    QString Dir = R.Def->isChecked() ? (R.Remembered.isEmpty() ? R.Start : R.Remembered) : R.Edit->text();
    Dir = GetExistingDir(Dir, R.Home);
    if (!ChooseFolder(Tr(R.Title), R.Home, Dir))
        return;
    if (R.Sel->isChecked())
        R.Remembered = Dir;
    // Checking the button may run SelDirClick, which would put the remembered folder in the field
    // or ask a second time. The flag makes it return at once, and the chosen folder is written
    // afterwards.
    R.Handling = true;
    R.Sel->setChecked(true);
    R.Handling = false;
    R.Edit->setReadOnly(false);
    R.Edit->setText(Dir);
}

// ---- Entry ------------------------------------------------------------------------

bool EditPreferences(int AIndex, TVxSettings &Settings)
{
    TPrefsDialog Dialog(QApplication::activeWindow());
    QString Settings_, Documents, ProgramFiles;
    GetUserDirs(Settings_, Documents, ProgramFiles);
    // A folder already set for the program goes before the user's system folder. The folders must
    // be complete before Execute, since LoadValues copies them into the directory rows.
    Dialog.Folders.Documents = DocumentsDir.isEmpty() ? Documents : DocumentsDir;
    Dialog.Folders.DefTaskDir = IncludeTrailingDelimiter(JoinPath(Dialog.Folders.Documents, QStringLiteral("Voskarex")));
    // The default task folder is built first because it stands in here when no task folder is set.
    Dialog.Folders.TaskDir = TaskDir.isEmpty() ? Dialog.Folders.DefTaskDir : TaskDir;
    Dialog.Folders.SettingsDir = IniDir;
    Dialog.Folders.TempDir = GetProgTempDir();
    return Dialog.Execute(AIndex, Settings);
}
