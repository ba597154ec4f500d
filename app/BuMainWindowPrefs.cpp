// The preferences command of the main window: the dialog, then the changed
// preferences put into effect.
#include "app/BuMainWindow.h"

#include "app/PrefsDialog.h"
#include "app/SettingsDlg.h"
#include "controls/ImageLoader.h"
#include "controls/ShowMemo.h"
#include "controls/StyleUtils.h"
#include "controls/VxFormUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/RunFolders.h"
#include "core/text/Translate.h"
#include "core/transfer/Crypt.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The low four bits hold the style itself and bit 4 records that the command line chose it. Style
// 2 from the command line is kept as 0x12, and masking with 0x0F gives 2 back.
constexpr int ViewStyleMask = 0x0F;
constexpr int ViewStyleFromCommandLine = 0x10;

// The icon style as the settings record keeps it.
int CurrentViewStyle()
{
    return GetIconStyle() | (GetIconStyleSource() == issCommandLine ? ViewStyleFromCommandLine : 0);
}

// QFile::copy does not overwrite, so the target has to be removed first. A missing source leaves
// an existing target untouched, and a failed removal or copy is not reported.
void CopyIgnoringErrors(const QString &From, const QString &To)
{
    if (!QFileInfo::exists(From))
        return;
    QFile::remove(To);
    QFile::copy(From, To);
}

} // namespace

// The dialog edits ProgSettings in place and may point IniName and IniDir at another folder.
// Everything needed for a comparison or for going back is therefore read before it opens.
void TBuMainWindow::EditSettings(int AIndex)
{
    TVxSettings &S = ProgSettings;
    const QString OldIni = IniName;
    const QString OldIniDir = IniDir;
    const QString OldCfg = ConfigFileName.isEmpty() ? ChangeExtension(IniName, QStringLiteral("cfg")) : ConfigFileName;
    const TIniLoc OldLoc = S.Directories.IniLoc;
    QString OldChosen;
    GetUserIniPath(OldChosen);
    S.ViewSettings.ViewStyle = CurrentViewStyle();
    const int OldStyle = S.ViewSettings.ViewStyle;

    const bool Ok = Seams.EditPreferences ? Seams.EditPreferences(AIndex, S) : EditPreferences(AIndex, S);
    if (!Ok) {
        // The style is written once, so that the file holds it from now on.
        if (GetIconStyleSource() == issCfgNoValue)
            StoreIconStyle(OldCfg, static_cast<std::uint8_t>(OldStyle & ViewStyleMask));
        return;
    }
    SetTasks(Tasks()); // comment colours

    QString Cfg = OldCfg;
    if (GetParentDir(IniName) != GetParentDir(OldIni)) {
        QString Error;
        // Stored passwords need the key file of the folder they were stored with.
        if (!CarryStorageKey(OldIniDir, IniDir, Error)) {
            // The move is taken back as a whole: the remembered choice, both paths and the
            // location type. Cfg still names the old file, so the other changed preferences are
            // saved below in the old folder.
            SetUserIniPath(OldLoc == ilRegistry ? OldChosen : QString());
            IniDir = OldIniDir;
            IniName = OldIni;
            S.Directories.IniLoc = OldLoc;
            ShowErrorMessage(Tr("The settings folder was not changed:") + QStringLiteral("\r\n") + Error);
        } else {
            Cfg = ChangeExtension(IniName, QStringLiteral("cfg"));
            // The old files are copied before the saves below, so that those write the new values
            // into the copies. In the reverse order the copies would replace freshly saved values
            // with old ones.
            CopyIgnoringErrors(OldCfg, Cfg);
            CopyIgnoringErrors(OldIni, IniName);
            ConfigFileName = Cfg;
            SetStorageKeyDir(IniDir);
            if (Seams.SettingsMoved)
                Seams.SettingsMoved();
        }
    }
    if (S.StartSettings.UpdateChg)
        SaveUpdateSettings(Cfg, S);
    StoreState();
    SaveToIni(IniName, S, Form.Main);
    SaveDarkMode(Cfg, S.ViewSettings.DarkMode);
    SavePrinterSettings(IniName, QStringLiteral("Printer"), S.PrinterSettings);
    if (S.ViewSettings.WindowActions.Contains(waToolTips))
        SetShowHints(this, S.ViewSettings.ShowToolTips);
    if (Seams.SetStatusOnTop)
        Seams.SetStatusOnTop(S.ViewSettings.StatusOnTop);
    // "-dark" holds for the run; else the box decides from now on.
    if (!Form.Opt.UseDarkMode) {
        if (S.ViewSettings.DarkMode)
            ApplySystemStyle();
        else
            SwitchStyle(false);
    }

    // Folders in effect.
    DefLogName = GetLogDir() + QFileInfo(DefLogName).fileName();
    // An empty preference stands for the program's default folder. The same holds for the task
    // folder in the next line, which is created if needed.
    TempDir = S.Directories.TempDir.isEmpty() ? GetProgTempDir() : IncludeTrailingDelimiter(S.Directories.TempDir);
    TaskDir = IncludeTrailingDelimiter(S.Directories.TaskDir.isEmpty() ? Form.DefTaskDir : S.Directories.TaskDir);
    if (!TaskDir.isEmpty())
        XlForceDirectories(TaskDir);
    ShowStatusBar();

    const int NewStyle = S.ViewSettings.ViewStyle & ViewStyleMask;
    // A style given on the command line is not stored as a preference. With OldStyle 0x12 nothing
    // happens here, while a change from 2 to 3 is stored.
    if ((OldStyle & ViewStyleFromCommandLine) == 0 && NewStyle != (OldStyle & ViewStyleMask)) {
        // Stored before the question, so that the choice also holds at the next ordinary start
        // when the user declines the restart.
        StoreIconStyle(Cfg, static_cast<std::uint8_t>(NewStyle));
        if (AskConfirmation(Tr("The program must be restarted for the change to the view style to take effect!\r\n"
                               "\r\nRestart immediately?"))) {
            // The new start comes after this one has ended (see main).
            Form.RestartRequested = true;
            Form.RestartArgs = RestartArguments(S.Directories.IniLoc, IniName);
            if (Seams.EndProgram)
                Seams.EndProgram();
            else
                close();
        }
    }
}
