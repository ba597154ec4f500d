// The main menu and the utilities menu of the control panel: the pages and
// task commands, the export and import of settings and tasks, the
// preferences, help, and the companion programs.
#include "app/BuMainWindow.h"
#include "app/ExportImport.h"

#include "controls/ShowMemo.h"
#include "controls/ShowStringList.h"
#include "editor/CleanupDlg.h"
#include "editor/RestoreDlg.h"
#include "editor/VerifyDlg.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/FolderChoice.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QUrl>

namespace {

// The untranslated text of a menu item, for retranslate().
const char *const TextProperty = "vxText";

// Used for both coordinates: the default position of the main window is (50, 50).
constexpr int DefaultMainPos = 50;
// SaveUtilities and LoadUtilities must use the same section, or the saved list is not found again.
const QString UtilitiesSection = QStringLiteral("Utilities");

// N_ only marks these titles for translation. Tr is applied where they are used, so they follow a
// change of language at run time.
const char *const ExportTitle = N_("Export program preferences and task files");
const char *const ImportTitle = N_("Import program preferences and task files");

// The hourglass while a command works.
class TWaitCursor
{
public:
    // Qt keeps a stack of override cursors, so each set needs exactly one restore. Tying the pair
    // to a scope keeps them matched on an early return or an exception too.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time for a single set.
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};

// Walks a menu and its submenus and translates each stored source text again. The text on display
// is not used, as it is already in some language.
void RetranslateActions(const QList<QAction *> &Actions)
{
    for (QAction *A : Actions) {
        // Actions without the property, such as separators and the page's help item, keep their
        // text.
        const QByteArray Text = A->property(TextProperty).toByteArray();
        if (!Text.isEmpty())
            A->setText(Tr(Text.constData()));
        // A submenu's caption belongs to its action and was handled just above; this step goes on
        // to the items inside.
        if (QMenu *Sub = A->menu())
            RetranslateActions(Sub->actions());
    }
}

} // namespace

// Shows the translated text at once and keeps the source text in a property, from which
// RetranslateActions renews it later. Text must therefore be the untranslated N_ string; a
// translated one could not be looked up again.
QAction *TBuMainWindow::AddMenuItem(QMenu *Menu, const char *Name, const char *Text, const std::function<void()> &Click)
{
    QAction *A = Menu->addAction(Tr(Text));
    A->setObjectName(QString::fromLatin1(Name));
    A->setProperty(TextProperty, QByteArray(Text));
    // The menu is the context object, so the connection ends when the menu is destroyed.
    QObject::connect(A, &QAction::triggered, Menu, Click);
    return A;
}

QMenu *TBuMainWindow::AddSubMenu(QMenu *Parent, const char *Name, const char *Text)
{
    QMenu *M = Parent->addMenu(Tr(Text));
    M->setObjectName(QString::fromLatin1(Name));
    // The menu and its action carry the same object name, so the submenu can be found through
    // either of them.
    M->menuAction()->setObjectName(QString::fromLatin1(Name));
    // The caption lives in the action listed in the parent menu, and this is where
    // RetranslateActions looks for the source text.
    M->menuAction()->setProperty(TextProperty, QByteArray(Text));
    return M;
}

// Prefix keeps the object names of different menus apart, and Tray selects the wording of the
// monitoring item. Everything else is the same for each caller.
void TBuMainWindow::AddCompanionItems(QMenu *Menu, const char *Prefix, bool Tray)
{
    // The external restore program and the mail backup are not part of this
    // system; the others are its companion programs.
    const QString RestoreProgram = QStringLiteral("VxRestore");
    // With the prefix "pmi", the item "Sched" gets the name "pmiSched".
    const auto Name = [Prefix](const char *Item) { return QByteArray(Prefix) + Item; };
    // The names must outlive the menu: object names are copied, but the
    // helper takes them as C strings.
    const auto Add = [&](QMenu *M, const char *Item, const char *Text, const std::function<void()> &Click) {
        // The temporary name lives until the call returns, which is enough because AddMenuItem
        // copies it into a QString.
        return AddMenuItem(M, Name(Item).constData(), Text, Click);
    };
    // A companion takes the style of this start: "-dark" holds for it too.
    const auto Companion = [this](const QString &Program) {
        // The option is read at the click, not when the menu is built, so the companion gets the
        // style in force at that moment.
        StartProgram(Program, Form.Opt.UseDarkMode ? QStringList{QStringLiteral("-dark")} : QStringList());
    };
    // The items capture Companion by value, since the local lambda is gone by the time one of them
    // is clicked.
    Add(Menu, "Sched", N_("Configure backup schedules"), [Companion] { Companion(QStringLiteral("VxPlaner")); });
    QMenu *ExtRestore = AddSubMenu(Menu, Name("ExtRestore").constData(), N_("External Restore program"));
    // This item and the next start the same program and differ only in the flag for
    // RestoreProgramArgs: false for files, true for a zip archive.
    Add(ExtRestore, "RestoreSingleFiles", N_("Restore files"),
        [this, RestoreProgram] { StartProgram(RestoreProgram, RestoreProgramArgs(false)); });
    Add(ExtRestore, "RestoreFromZip", N_("Restore from zip archive"),
        [this, RestoreProgram] { StartProgram(RestoreProgram, RestoreProgramArgs(true)); });
    Add(Menu, "VxPlaner", N_("Start Backup under different account"),
        [Companion] { Companion(QStringLiteral("VxStarter")); });
    // Started directly and without "-dark", unlike the programs that go through Companion.
    Add(Menu, "Merulox", N_("Thunderbird mail backup"), [this] { StartProgram(QStringLiteral("Merulox")); });
    Add(Menu, "Moblorix", N_("Portable device backup"), [Companion] { Companion(QStringLiteral("Moblorix")); });
    Add(Menu, "VxMon", Tray ? N_("Real time backup monitoring") : N_("Real time backup with VxWatchdog"),
        [Companion] { Companion(QStringLiteral("VxWatchdog")); });
}

// Creates the main menu, the utilities menu and the two buttons that open them. It must run before
// RetranslateMenu, SetHelpItem and EditUtilities, which use these members without checking them.
void TBuMainWindow::BuildMainMenu()
{
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    QMenu *Actions = AddSubMenu(pmMain, "pmiActions", N_("Actions"));
    AddMenuItem(Actions, "pmiBackupTasks", N_("Manage backup tasks"), [this] { sbBackupClick(); });
    AddMenuItem(Actions, "pmiTimeSchedules", N_("Configure backup time schedules"), [this] { ShowPage(pgSchedules); });
    AddMenuItem(Actions, "pmiTaskScheduler", N_("Use Task Scheduler"), [this] { ShowPage(pgScheduler); });
    Actions->addSeparator();
    AddMenuItem(Actions, "pmiBuRun", N_("Start selected backup tasks"), [this] { bbBuStartClick(); });
    AddMenuItem(Actions, "pmiBuEdit", N_("Edit selected backup task"), [this] { bbBuEditClick(); });
    AddMenuItem(Actions, "pmiCreateNew", N_("Create new backup task"), [this] { bbBuNewClick(); });
    Actions->addSeparator();
    const struct
    {
        const char *Name, *Text;
        int Page;
    } Tools[] = {{"pmiRestore", N_("Restore files from backup"), tpRestore},
                 {"pmiVerify", N_("Verify backed-up files"), tpVerify},
                 {"pmiClean", N_("Clean up backup directory"), tpCleanup}};
    for (const auto &T : Tools) {
        // A copy for the lambda to capture by value; T refers to a local table that no longer
        // exists when the item is clicked.
        const int Page = T.Page;
        AddMenuItem(Actions, T.Name, T.Text, [this, Page] {
            // The tab is set before the page is shown, so whatever reads the current tab from then
            // on, such as the help item, finds the right one.
            pcTools->setCurrentIndex(Page);
            ShowPage(pgTools);
        });
    }
    Actions->addSeparator();
    AddMenuItem(Actions, "pmiQuit", N_("Close Voskara"), [this] { close(); });

    AddMenuItem(pmMain, "pmiDelete", N_("Delete task files ..."), [this] { pmiDeleteClick(); });
    BuildLogMenu(AddSubMenu(pmMain, "pmiLogs", N_("Logs")));
    QMenu *View = AddSubMenu(pmMain, "pmiWindows", N_("View"));
    // The flags are position and size, so each of these two items resets one of them and leaves
    // the other alone.
    AddMenuItem(View, "pmiDefPos", N_("Set to default position"), [this] { SetDefaultLayout(true, false); });
    AddMenuItem(View, "pmiDefSize", N_("Set to default size"), [this] { SetDefaultLayout(false, true); });

    QMenu *TasksMenu = AddSubMenu(pmMain, "pmiTasks", N_("Tasks and preferences"));
    AddMenuItem(TasksMenu, "pmiExportSettings", N_("Export"), [this] { pmiExportSettingsClick(); });
    AddMenuItem(TasksMenu, "pmiImportSettings", N_("Import"), [this] { pmiImportSettingsClick(); });

    QMenu *Prefs = AddSubMenu(pmMain, "pmiPrefs", N_("Preferences"));
    // The order is part of the interface: the row number is what EditSettings receives, from 0 for
    // "pmiView" to 8 for "pmiOther". A row inserted in the middle shifts the numbers of all rows
    // after it.
    const char *const PrefPages[][2] = {
        {"pmiView", N_("View ...")},         {"pmiStart", N_("Program start ...")},
        {"pmiShutdown", N_("Shutdown ...")}, {"pmiCopyOptions", N_("Copy options ...")},
        {"pmiSecCopies", N_("Security copies ...")}, {"pmiLog", N_("Log file ...")},
        {"pmiPrinter", N_("Printer ...")},   {"pmiDirectories", N_("Directories ...")},
        {"pmiOther", N_("Other ...")}};
    for (int i = 0; i < int(std::size(PrefPages)); ++i) {
        QAction *A = AddMenuItem(Prefs, PrefPages[i][0], PrefPages[i][1], [this, i] {
            if (Seams.EditSettings)
                Seams.EditSettings(i);
        });
        // Only where the program offers the preferences dialog.
        A->setEnabled(bool(Seams.EditSettings));
        // The seam may be set after the menu is built, so the state is checked again each time the
        // submenu opens.
        connect(Prefs, &QMenu::aboutToShow, A, [this, A] { A->setEnabled(bool(Seams.EditSettings)); });
    }

    Prefs->addSeparator();
    AddMenuItem(Prefs, "pmiUtilities", N_("Utility programs ..."), [this] { EditUtilities(); });

    pmiLanguage = AddSubMenu(pmMain, "pmiLanguage", N_("Language"));
    Languages = std::make_unique<TLanguageList>(ProgramDir, LanguageListFile);
    // CurrentLangCode may be empty, which stands for the system language; SetLanguageClick treats
    // it the same way.
    Languages->SetSelectedLanguageCode(CurrentLangCode);
    Languages->SetMenu(pmiLanguage);
    // A click on a language ends in SetLanguageClick, which also updates the selection in this
    // list.
    Languages->OnLanguageItemClick = [this](QMenu *, const TLangCodeString &Code) { SetLanguageClick(Code); };

    QMenu *HelpMenu = AddSubMenu(pmMain, "pmiHelp", N_("Help"));
    // Added without AddMenuItem because its caption depends on the page. It has no stored source
    // text, so RetranslateActions passes it by and SetHelpItem sets the caption. The topic is
    // worked out at the click.
    pmiHelpContext = HelpMenu->addAction(QString(), this, [this] { OpenHelp(HelpTopicOfTag(HelpTagOfPage())); });
    pmiHelpContext->setObjectName(QStringLiteral("pmiHelpContext"));
    pmiHelpContext->setShortcut(Qt::Key_F1);
    QAction *Overview = AddMenuItem(HelpMenu, "pmiHelpOverview", N_("Overview"), [this] { OpenHelp(QString()); });
    Overview->setShortcut(Qt::Key_F2);
    // The window handles the keys; the menu only shows them.
    pmiHelpContext->setShortcutContext(Qt::WidgetShortcut);
    Overview->setShortcutContext(Qt::WidgetShortcut);
    AddMenuItem(HelpMenu, "pmiLicense", N_("License"), [this] { OpenHelp(LicenseTopic); });
    AddMenuItem(HelpMenu, "pmiVersion", N_("Version"), [] { ShowVersionInfo(); });
    AddMenuItem(HelpMenu, "pmiChangelog", N_("Changelog"), [this] { pmiChangelogClick(); });
    AddMenuItem(HelpMenu, "pmiRefs", N_("References"), [this] { ShowInfoMessageAt(InfoPos(), CreditsText()); });
    HelpMenu->addSeparator();
    AddMenuItem(HelpMenu, "pmiCheckUpdate", N_("Check for update ..."), [this] { CheckForUpdate(); });
    AddMenuItem(HelpMenu, "pmiHomepage", N_("Homepage"), [this] { OpenAddress(ProductWebAddress(waHomepage)); });
    AddMenuItem(HelpMenu, "pmiDownload", N_("Download"), [this] { OpenAddress(ProductWebAddress(waDownload)); });
    // The item is created but hidden; it still has its object name and is still retranslated.
    AddMenuItem(HelpMenu, "pmiDonate", N_("Donate"), [this] { OpenAddress(ProductWebAddress(waDonate)); })
        ->setVisible(false);
    // The page or the tools tab may have changed since the menu was last open, so the caption is
    // renewed before it is seen.
    connect(HelpMenu, &QMenu::aboutToShow, this, [this] { SetHelpItem(); });

    pmUtils = new QMenu(this);
    pmUtils->setObjectName(QStringLiteral("pmUtils"));
    // A heading rather than a command: it has an empty handler, is disabled and is set in bold.
    QAction *Header = AddMenuItem(pmUtils, "pmiUtilitiesHeader", N_("Utilities"), [] {});
    Header->setEnabled(false);
    // font() returns a copy, so the changed font has to be set again.
    QFont Bold = Header->font();
    Bold.setBold(true);
    Header->setFont(Bold);
    pmUtils->addSeparator();
    AddCompanionItems(pmUtils, "pmi", false);
    // The fixed items are in place before the user's own list gets the menu. Later changes to the
    // list reach the menu through AppList.UpdateMenu.
    AppList.SetMenu(pmUtils);
    AppList.OnAppMenuClick = [this](QObject *, const QString &AppPath) { StartProgram(AppPath); };

    // The two menu buttons take the place of the title bar's.
    auto *Bar = new QWidget(this);
    Bar->setObjectName(QStringLiteral("paMenuBar"));
    auto *Row = new QHBoxLayout(Bar);
    Row->setContentsMargins(4, 2, 4, 2);
    // The stretch takes up the free width and pushes both buttons to the right edge.
    Row->addStretch(1);
    // B refers to the window's member, so the button is stored there as well as placed in the bar.
    const auto MenuButton = [&](QToolButton *&B, const char *Name, QMenu *Menu) {
        B = new QToolButton(Bar);
        B->setObjectName(QString::fromLatin1(Name));
        B->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The menu is aligned with the right edge of its button: if that edge is at 900 and the
        // menu is 200 wide, it opens at 700. The lambda copies the pointer held by B, so B must be
        // assigned before this line.
        connect(B, &QToolButton::clicked, this, [B, Menu] { Menu->popup(GetScreenBottomRight(B) - QPoint(Menu->sizeHint().width(), 0)); });
        Row->addWidget(B);
    };
    MenuButton(sbUtils, "sbUtils", pmUtils);
    MenuButton(sbMenu, "sbMenu", pmMain);
    // The main window takes ownership of the bar and lays it out where a menu bar would be.
    setMenuWidget(Bar);
}

// Needs all three menus and both buttons to exist. The button texts are set here and not by
// RetranslateActions, which only visits menu actions.
void TBuMainWindow::RetranslateMenu()
{
    // The help item has no stored source text, so it needs this call of its own.
    SetHelpItem();
    RetranslateActions(pmMain->actions());
    RetranslateActions(pmUtils->actions());
    RetranslateActions(pmTaskbar->actions());
    sbMenu->setText(Tr("&Menu"));
    sbMenu->setToolTip(Tr("Open menu"));
    sbUtils->setText(Tr("&Utilities"));
    sbUtils->setToolTip(Tr("Run utility program"));
}

// The tag links a page to its caption in SetHelpItem and its topic in HelpTopicOfTag. A new tag
// needs an entry in both.
int TBuMainWindow::HelpTagOfPage() const
{
    switch (CurrentPage()) {
    case pgSchedules: return 1;
    case pgScheduler: return 2;
    // The tools page has a tag for each tab: 3 for restore, 4 for verify and 5 for any other.
    case pgTools: return pcTools->currentIndex() == tpRestore ? 3 : pcTools->currentIndex() == tpVerify ? 4 : 5;
    default: return 0;
    }
}

void TBuMainWindow::SetHelpItem()
{
    // Indexed by the tag, so there must be an entry for each value from 0 to 5, in that order. On
    // the verify tab the tag is 4, which gives "Verify backed-up files".
    static const char *const Captions[] = {N_("Data backups"), N_("Backup schedules"), N_("Task Scheduler"),
                                           N_("Restore files from backup"), N_("Verify backed-up files"),
                                           N_("Clean up backup directory")};
    pmiHelpContext->setText(Tr(Captions[HelpTagOfPage()]));
}

// Tag 0 and any unknown tag lead to the start of the panel help; tags 3 to 5 jump to a section of
// that same page.
QString HelpTopicOfTag(int Tag)
{
    switch (Tag) {
    case 1: return QStringLiteral("vx-auto.html");
    case 2: return QStringLiteral("vx-sched.html");
    case 3: return QStringLiteral("vx-panel.html#rest");
    case 4: return QStringLiteral("vx-panel.html#verify");
    case 5: return QStringLiteral("vx-panel.html#cleanup");
    default: return QStringLiteral("vx-panel.html");
    }
}

QString CreditsText()
{
    // The list is translated as a single text, so changing any line of it changes the text that Tr
    // has to look up.
    return Tr("Voskara uses these libraries:\r\n"
              "Qt - The Qt Company Ltd. and other contributors\r\n"
              "zlib - Jean-loup Gailly and Mark Adler\r\n"
              "OpenSSL - The OpenSSL Project Authors\r\n"
              "libcurl - Daniel Stenberg and many contributors\r\n"
              "libmtp - Linus Walleij, Richard A. Low and contributors\r\n"
              "GNU gettext - Free Software Foundation\r\n"
              "Breeze icons - KDE Visual Design Group");
}

// If the seam is set it takes the address and nothing is reported here; otherwise a failure to
// open it is shown with the address.
void TBuMainWindow::OpenAddress(const QString &Address)
{
    if (Seams.OpenUrl)
        Seams.OpenUrl(QUrl(Address));
    else if (!QDesktopServices::openUrl(QUrl(Address)))
        ShowErrorMessageAt(InfoPos(), SafeFormat(Tr("Could not open \"%s\"!"), {Address}));
}

void TBuMainWindow::pmiChangelogClick()
{
    // The file name goes through Tr as well, so a translation can name a changelog in its own
    // language. ProgramDir is joined without a separator and so must end with one.
    const QString File = ProgramDir + Tr("changelog-e.txt");
    if (!QFileInfo::exists(File)) {
        ShowErrorMessageAt(InfoPos(), SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {File}));
        return;
    }
    CloseLogView();
    // The changelog is shown without blocking the window and offers only opening and printing, not
    // erasing as the logs do.
    ViewLogFile({File, false, ShowButton(sbOpen) | ShowButton(sbPrint), 1, 0});
}

// Position and Size act independently. Position also resets the places of the restore, verify and
// cleanup dialogs, and the seam gets both flags to pass the reset on to the task window.
void TBuMainWindow::SetDefaultLayout(bool Position, bool Size)
{
    if (Position) {
        move(DefaultMainPos, DefaultMainPos);
        ResetRestoreDialogPos();
        ResetVerifyDialogPos();
        ResetCleanupDialogPos();
    }
    if (Size)
        resize(Form.Main.DefWidth, Form.Main.DefHeight);
    if (Seams.DefaultTaskWindow)
        Seams.DefaultTaskWindow(Position, Size);
}

void TBuMainWindow::SetLanguageClick(const TLangCodeString &Code)
{
    // Choosing the language already in use does nothing, which saves rebuilding the page.
    if (Code == CurrentLangCode)
        return;
    // The language must change first, because everything below fetches its texts through Tr.
    ChangeLanguage(Code);
    // An empty code stands for the system language. The names need a real code to load, while the
    // selection below keeps the empty one.
    Languages->LoadLanguageNames(Code.isEmpty() ? GetSystemLangCode() : Code);
    Languages->SetSelectedLanguageCode(Code);
    retranslate();
    // Called after this window has its new texts, so that others can follow.
    if (Seams.LanguageChanged)
        Seams.LanguageChanged();
    // The page shown builds its texts, numbers and dates again.
    const TPage Page = CurrentPage();
    // AutoTaskNr counts from 0 and the request from 1, so index 2 asks for schedule 3 and -1
    // becomes 0. Without this the rebuilt page would not be told which schedule was selected.
    if (Page == pgSchedules)
        RequestedSchedule = AutoTaskNr + 1;
    ShowPage(Page);
}

void TBuMainWindow::EditUtilities()
{
    QString SettingsDir, DocumentsFolder, ProgramFilesDir;
    // The call fills in all three folders, but only the programs folder is needed, as the starting
    // point of the editor.
    GetUserDirs(SettingsDir, DocumentsFolder, ProgramFilesDir);
    // If the editor is cancelled, neither the menu nor the settings file is touched.
    if (!EditAppList(GetScreenBottomRight(sbUtils), Tr("Edit list of utility programs"), ProgramFilesDir, AppList))
        return;
    // The menu is updated before saving, so it shows the new list even if the file cannot be
    // written.
    AppList.UpdateMenu();
    SaveUtilities();
}

// A failure is shown to the user and goes no further; the list in memory stays as edited.
void TBuMainWindow::SaveUtilities()
{
    try {
        AppList.SaveToIni(IniName, UtilitiesSection);
    } catch (const Exception &E) {
        ShowErrorMessage(E.Message());
    }
}

void TBuMainWindow::LoadUtilities()
{
    // Cleared first, so entries from an earlier load cannot remain beside the new ones.
    AppList.Clear();
    try {
        AppList.LoadFromIni(IniName, UtilitiesSection);
    } catch (const Exception &) {
        // An unreadable settings file has no list either.
    }
    // Outside the try block, so the menu matches the list whether or not loading worked.
    AppList.UpdateMenu();
}

// An empty topic is what the "Overview" item passes. The leading "::" picks the free function of
// that name over any member.
void TBuMainWindow::OpenHelp(const QString &Topic)
{
    if (Seams.ShowHelp)
        Seams.ShowHelp(Topic);
    else
        ::ShowHelp(Topic);
}

// Messages and dialogs of these commands open at the lower left corner of the backup info area.
// The panel must exist by then.
QPoint TBuMainWindow::InfoPos() const
{
    return GetScreenBottomLeft(pnSelBackup->paBackupInfo);
}

// ---- Export and import ----------------------------------------------------------------

void TBuMainWindow::pmiExportSettingsClick()
{
    try {
        const QString Text = Tr("Export the program preferences and all configured tasks (backups, restores, etc.),\r\n"
                                "preferably to a USB stick, so that you can import them later if necessary,\r\n"
                                "e.g. in the event of problems or for use on another computer?");
        // "Continue" is the only button and has number 0, so any other answer ends the export.
        if (ShowSelectDialogAt(InfoPos(), Tr(ExportTitle), Text, mtConfirmation, {}, {Tr("Continue")}, QString(), 0, 0,
                               QString())
            != 0)
            return;
        // Works on a copy, so cancelling the folder choice keeps the remembered folder.
        QString Dir = Form.Main.LastExpDir;
        if (!ChooseFolder(Tr("Select folder to which the program preferences and task files are to be exported"),
                          DocumentsDir, Dir))
            return;
        // Set before the settings are saved below, so the new folder is written to the file too.
        // The import later starts from it.
        Form.Main.LastExpDir = Dir;
        const QString ZipName = JoinPath(Dir, ExportArchiveName);
        if (QFileInfo::exists(ZipName)
            && !AskConfirmationAt(InfoPos(),
                                  SafeFormat(Tr("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {ZipName}),
                                  mbNo))
            return;
        // Declared outside the block because it is needed after the wait cursor is gone.
        TExportResult Result;
        {
            // The inner block ends before any message is shown, so the user does not answer a
            // dialog under an hourglass. An exception restores the cursor on its way to the
            // handler as well.
            TWaitCursor Wait;
            // The export works from the settings file, so the current state, preferences and
            // schedules are written to it first. Otherwise the archive would hold the values of
            // the last save.
            StoreState();
            SaveToIni(IniName, ProgSettings, Form.Main);
            SaveAutoTasks(IniName, Form.Main);
            Result = ExportToArchive(ZipName, IniName, TaskDir);
        }
        // An archive that could not be written has exported nothing.
        if (!Result.ZipError.isEmpty()) {
            ShowErrorMessageAt(InfoPos(), Tr("Error writing to zip archive") + QStringLiteral(": ") + Result.ZipError);
            return;
        }
        // Prepared ahead of the branches because it appears both alone and as the closing text of
        // the list of failures.
        const QString Done = SafeFormat(Tr("%u tasks successfully exported to \"%s\""), {qlonglong(Result.Count), ZipName});
        // Failed tasks take precedence: their list is shown together with the number that did
        // succeed. Without failures, a count of 0 is reported as an error.
        if (!Result.Failed.isEmpty()) {
            if (Seams.ShowStringList)
                Seams.ShowStringList(InfoPos(), Tr(ExportTitle), Tr("These tasks could not be exported:"), Done,
                                     Result.Failed);
            else
                StringListDialog()->Execute(InfoPos(), Tr(ExportTitle), Tr("These tasks could not be exported:"), Done,
                                            Result.Failed);
        } else if (Result.Count > 0)
            ShowInfoMessageAt(InfoPos(), Done);
        else
            ShowErrorMessageAt(InfoPos(), SafeFormat(Tr("No tasks found in \"%s\"!"), {TaskDir}));
    } catch (const Exception &E) {
        ShowErrorMessageAt(InfoPos(), E.Message());
    }
}

void TBuMainWindow::pmiImportSettingsClick()
{
    const QString Text =
        Tr("Do you want to import the formerly exported program preferences and task files?\r\n"
           "The current preferences (if selected) and all existing tasks of same name will be overwritten!");
    // One number carries both replies: the low byte holds the button and SelectOptionTicked the
    // state of the check box.
    const int Answer = ShowSelectDialogAt(InfoPos(), Tr(ImportTitle), Text, mtConfirmation, {}, {Tr("Continue")},
                                          Tr("Import program preferences"), 0, 0, QString());
    // The cancel value is tested on its own before the low byte is read as a button. "Continue"
    // with the box ticked leaves 0 in the low byte, so the import goes on with the preferences.
    if (Answer == SelectCancelled || (Answer & 0xFF) != 0)
        return;
    ImportSettingsArchive((Answer & SelectOptionTicked) != 0);
}

// False means only that no archive was chosen. Once there is one the result is true, even if the
// import fails, because the user has then been told by a message.
bool TBuMainWindow::ImportSettingsArchive(bool ImportPrefs)
{
    try {
        // Suggests the archive in the folder of the last export, under the name the export gives
        // it.
        const QString Start = JoinPath(Form.Main.LastExpDir, ExportArchiveName);
        QString ZipName;
        if (Seams.SelectImportArchive)
            ZipName = Seams.SelectImportArchive(Tr(ImportTitle), Start);
        else
            ZipName = QFileDialog::getOpenFileName(this, Tr(ImportTitle), Start,
                                                   Tr("Zip archives") + QStringLiteral(" (*.zip);;")
                                                       + Tr("all") + QStringLiteral(" (*)"));
        if (ZipName.isEmpty())
            return false;
        TImportResult Result;
        {
            TWaitCursor Wait;
            // The reload is handed over as a callback, so that ImportFromArchive can run it
            // between its own steps and use the folder it returns.
            Result = ImportFromArchive(ZipName, ImportPrefs, IniName, TaskDir, [this] {
                const QString Folder = ReloadProgramSettings(Form);
                // The controls are filled only after Form has been reloaded, or they would show
                // the old values.
                ShowLoadedSettings();
                // The old index may not fit the reloaded schedules, so none counts as selected.
                AutoTaskNr = -1;
                return Folder;
            });
        }
        // Checked before everything else, as the import was called off and there is no count to
        // report.
        if (Result.NoSettings) {
            ShowErrorMessageAt(InfoPos(), Tr("Program preferences not found - Import canceled!"));
            return true;
        }
        // A read error does not end the report: tasks imported before it are still counted and
        // shown below.
        if (!Result.ZipError.isEmpty())
            ShowErrorMessageAt(InfoPos(), SafeFormat(Tr("Error reading from zip archive: %s"), {Result.ZipError}));
        // Built for both outcomes, since it is either the closing text of the list of skipped
        // entries or a message of its own.
        const QString Done = Result.Count > 0
                                 ? SafeFormat(Tr("%u tasks successfully imported from \"%s\" to \"%s\""),
                                              {qlonglong(Result.Count), ZipName, Result.TaskFolder})
                                 : SafeFormat(Tr("No tasks imported from \"%s\"!"), {ZipName});
        if (!Result.Skipped.isEmpty()) {
            const QString Desc = Tr("These entries were not imported:");
            if (Seams.ShowStringList)
                Seams.ShowStringList(InfoPos(), Tr(ImportTitle), Desc, Done, Result.Skipped);
            else
                StringListDialog()->Execute(InfoPos(), Tr(ImportTitle), Desc, Done, Result.Skipped);
        } else if (Result.Count > 0)
            ShowInfoMessageAt(InfoPos(), Done);
        else
            ShowErrorMessageAt(InfoPos(), Done);
        // Imported preferences may bring a different current task, so the backup page selects it
        // again. Importing task files alone does not need this.
        if (ImportPrefs && CurrentPage() == pgBackup)
            SelectCurrentTask();
    } catch (const Exception &E) {
        ShowErrorMessageAt(InfoPos(), E.Message());
    }
    return true;
}
