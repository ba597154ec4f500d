// The menu of the tray icon: start schedules, open the restore, verify and
// cleanup dialogs and their recent tasks, standby, shut down or log off
// with or without the pending logoff backups, logs, the icon's look, the
// companion programs and the end of the program. Without a tray the same
// menu hangs on a button of the window.
#include "app/AutoTaskPage.h"
#include "app/BuMainWindow.h"
#include "app/TrayClick.h"

#include "controls/Anzeige.h"
#include "controls/ImageLoader.h"
#include "controls/ShowInfoDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StartImmDlg.h"
#include "controls/StartScreen.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "controls/SvgIcons.h"
#include "controls/TrayIcons.h"
#include "core/fs/PathUtils.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/Placeholders.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "editor/CleanupDlg.h"
#include "editor/RestoreDlg.h"
#include "editor/VerifyDlg.h"
#include "engine/task/TaskGlobalKeys.h"
#include "engine/task/TaskLog.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by the look number that Form.Main.OldIcon keeps. The order has to match LookItems in
// BuildTrayMenu and Items in SetTrayLook, and entry 0 is also the fallback when another icon
// cannot be loaded.
const char *const LookIcons[] = {"tray-white", "tray-yellow", "tray-old"};
// The external restore program, not part of this system.
const QString RestoreProgram = QStringLiteral("VxRestore");
const QString PathOption = QStringLiteral("/path:");
// Bounds the loop in BuildTrayMenu and the clamp in SetTrayLook, so a new look needs an entry in
// the icon, action and name arrays as well as a higher count here.
constexpr int LookCount = 3;
constexpr int TrayFrameInterval = 200; // ms
constexpr int AnchorDistance = 50;
constexpr int DefaultFormPos = 50;
// The missing-program message appears this far below the tray check box.
constexpr int NotFoundOffset = 10;

} // namespace

// Builds the fixed entries once; the start list and the three tool menus are filled by aboutToShow
// handlers. It has to run before InstallTrayMenu, because SetTrayLook uses the look actions and
// sbTrayMenu created here without testing them.
void TBuMainWindow::BuildTrayMenu()
{
    pmTaskbar = new QMenu(this);
    pmTaskbar->setObjectName(QStringLiteral("pmTaskbar"));
    // Both are called without an object, so AddMenuItem and AddSubMenu have to stay static
    // members. Item is also captured by value in the handlers below, which run long after this
    // method has returned.
    const auto Item = &TBuMainWindow::AddMenuItem;
    const auto Sub = &TBuMainWindow::AddSubMenu;
    QAction *Head = Item(pmTaskbar, "itVoskara", "Voskara", [this] {
        show();
        raise();
        activateWindow();
        ShowPage(pgBackup);
    });
    QFont Bold = Head->font();
    Bold.setBold(true);
    Head->setFont(Bold);
    pmTaskbar->addSeparator();
    itStartBackup = Sub(pmTaskbar, "itStartBackup", N_("Start backups"));
    itRestoreMenu = Sub(pmTaskbar, "itRestore", N_("Restore"));
    itVerifyMenu = Sub(pmTaskbar, "itVerify", N_("Verify"));
    itCleanupMenu = Sub(pmTaskbar, "itCleanup", N_("Cleanup"));
    const struct
    {
        QMenu *Menu;
        TToolTaskPage *Page;
        const char *Name;
    } Tools[] = {{itRestoreMenu, pgRestore, "itOpenRestore"},
                 {itVerifyMenu, pgVerify, "itOpenVerify"},
                 {itCleanupMenu, pgCleanup, "itOpenClean"}};
    // The pointers are copied into locals because the handlers outlive Tools; capturing T by
    // reference would leave them with a dangling reference.
    for (const auto &T : Tools) {
        TToolTaskPage *Page = T.Page;
        QMenu *Menu = T.Menu;
        const char *Name = T.Name;
        // Filled again at every opening, so the recent tasks are those the page holds at that
        // moment. Without the clear the entries would pile up from one opening to the next.
        connect(Menu, &QMenu::aboutToShow, this, [this, Item, Menu, Page, Name] {
            Menu->clear();
            Item(Menu, Name, N_("Open dialog ..."), [this, Page] {
                // While NewClick runs, this flag makes itStartBackupClick, StandbyClick and
                // EndSessionClick return at once, and TrayIconClick counts the program as running.
                TaskActive = true;
                Page->NewClick();
                TaskActive = false;
            });
            FillRecentMenu(Menu, Page);
        });
    }
    pmTaskbar->addSeparator();
    QMenu *Standby = Sub(pmTaskbar, "itStandby", N_("Standby"));
    Item(Standby, "itStandbyBack", N_("with backup"), [this] { StandbyClick(true); });
    Item(Standby, "itStandbyNoBack", N_("without backup"), [this] { StandbyClick(false); });
    // Plain shutdown uses dmShutdown with a backup but dmPowerOff without one; hybrid sleep and
    // restart pass the same mode either way.
    QMenu *Shutdown = Sub(pmTaskbar, "itShutdown", N_("Shutdown"));
    Item(Shutdown, "itBackupOff", N_("with backup"), [this] { EndSessionClick(dmShutdown, true); });
    Item(Shutdown, "itBackupHybrid", N_("with backup then hybrid sleep"), [this] { EndSessionClick(dmHybrid, true); });
    Item(Shutdown, "itBackupRestart", N_("with backup then restart"), [this] { EndSessionClick(dmRestart, true); });
    Item(Shutdown, "itShutdownOff", N_("without backup"), [this] { EndSessionClick(dmPowerOff, false); });
    Item(Shutdown, "itHybridSleep", N_("and allow hybrid sleep"), [this] { EndSessionClick(dmHybrid, false); });
    Item(Shutdown, "itShutdownRestart", N_("and restart"), [this] { EndSessionClick(dmRestart, false); });
    QMenu *Logoff = Sub(pmTaskbar, "itLogoff", N_("Logoff"));
    Item(Logoff, "itLogoffBack", N_("with backup"), [this] { EndSessionClick(dmLogOff, true); });
    Item(Logoff, "itLogoffNoBack", N_("without backup"), [this] { EndSessionClick(dmLogOff, false); });
    pmTaskbar->addSeparator();
    QMenu *Show = Sub(pmTaskbar, "itShow", N_("Show"));
    Item(Show, "itShowLog", N_("Log file"), [this] { ShowLogFile(DefLogName); });
    Item(Show, "itShowErrorLog", N_("Error log"), [this] { ShowLogFile(JoinPath(GetLogDir(), ErrorLogName)); });
    Item(Show, "itShowHelp", N_("Help"), [this] { OpenHelp(QString()); });
    Item(Show, "itShowVersion", N_("Version info"), [this] { ShowVersionInfo(); });
    Item(Show, "itShowLicense", N_("License"), [this] { OpenHelp(LicenseTopic); });
    QMenu *Looks = Sub(pmTaskbar, "itTaskbaricon", N_("Taskbar icon"));
    // An action group is exclusive by default, so checking one look unchecks the others.
    // SetTrayLook relies on this and checks just the new one.
    auto *LookGroup = new QActionGroup(Looks);
    QAction **LookItems[] = {&itWhiteIcon, &itYellowIcon, &itOldIcon};
    const char *const LookNames[][2] = {
        {"itWhiteIcon", N_("White arrow")}, {"itYellowIcon", N_("Yellow arrow")}, {"itOldIcon", N_("Old-style")}};
    // The loop index is the look number: i = 1 fills itYellowIcon, and a click on it calls
    // SetTrayLook(1), which loads "tray-yellow".
    for (int i = 0; i < LookCount; ++i) {
        *LookItems[i] = Item(Looks, LookNames[i][0], LookNames[i][1], [this, i] { SetTrayLook(i); });
        (*LookItems[i])->setCheckable(true);
        LookGroup->addAction(*LookItems[i]);
    }
    AddCompanionItems(Sub(pmTaskbar, "itUtils", N_("Utilities")), "it", true);
    pmTaskbar->addSeparator();
    Item(pmTaskbar, "pmiCheckUpdate1", N_("Check for update ..."), [this] { CheckForUpdate(); });
    Item(pmTaskbar, "itResetProgram", N_("Reset program"), [this] { ResetProgram(); });
    Item(pmTaskbar, "itQuitProgram", N_("Quit program"), [this] {
        if (Seams.EndProgram)
            Seams.EndProgram();
        else
            close();
    });
    pmTaskbar->addSeparator();
    // Does nothing itself; choosing it merely closes the menu.
    Item(pmTaskbar, "itCancel", N_("Cancel"), [] {});
    // The start entries carry positions in Form.Main.AutoTasks, so they are rebuilt whenever the
    // menu opens; after an edit of the schedules, old entries could point at the wrong one.
    connect(pmTaskbar, &QMenu::aboutToShow, this, [this] { BuildTaskMenu(); });

    // Created in every case but hidden, as InstallTrayMenu decides whether it is needed. It shares
    // pmTaskbar with the tray icon, so both ways lead to the same entries and handlers.
    sbTrayMenu = new QToolButton(this);
    sbTrayMenu->setObjectName(QStringLiteral("sbTrayMenu"));
    sbTrayMenu->setText(Tr("Menu"));
    sbTrayMenu->setToolTip(Tr("The menu of the tray icon"));
    sbTrayMenu->setPopupMode(QToolButton::InstantPopup);
    sbTrayMenu->setMenu(pmTaskbar);
    statusBar()->addPermanentWidget(sbTrayMenu);
    sbTrayMenu->hide();
}

// Appends to what the menu already holds, which is why the caller clears it first. An entry hands
// the task's name to the page and not its number, so it does not depend on the list staying in the
// same order.
void TBuMainWindow::FillRecentMenu(QMenu *Menu, TToolTaskPage *Page)
{
    const TTaskList List = Page->List();
    for (int i = 0; i < List.size(); ++i) {
        const QString Name = List[i].Name;
        // Numbered, without hot keys.
        QString Text = QStringLiteral("%1 %2").arg(i + 1).arg(Name);
        // Qt takes a single & in a menu text as the mark of a hot key and hides it. Doubled, a
        // task named R&D is shown as written.
        Text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *A = Menu->addAction(Text);
        connect(A, &QAction::triggered, this, [Page, Name] { Page->HistoryClick(Name); });
    }
}

// Connects the running backups to the tray display and chooses between tray icon and window
// button. A second call reuses the existing icon. BuildTrayMenu must have run before.
void TBuMainWindow::InstallTrayMenu()
{
    const bool Tray = Seams.TrayAvailable ? Seams.TrayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    // This first call gives the window button its icon, which is all that is needed without a
    // tray. The call further down repeats it once TrayIcon exists, so the icon has an image before
    // it is shown.
    SetTrayLook(Form.Main.OldIcon);
    // Runs report their progress on any thread; the tip changes on this one.
    Form.Seams.SetProgressInfo = [this](const QString &Action, const QString &Name, int Progress) {
        // On another thread the call is queued to the window's thread, on the window's own thread
        // it runs directly. The strings are captured by value, since the caller's references may
        // be gone by the time a queued call runs.
        QMetaObject::invokeMethod(this, [=, this] { SetProgressInfo(Action, Name, Progress); });
    };
    Form.Seams.ProgressEnded = [this] { QMetaObject::invokeMethod(this, [this] { ClearProgressInfo(); }); };
    Form.Seams.StartIconAnimate = [this](QChar ID) {
        QMetaObject::invokeMethod(this, [=, this] { StartIconAnimate(ID); });
    };
    Form.Seams.StopIconAnimate = [this](bool IsBackup) {
        QMetaObject::invokeMethod(this, [=, this] { StopIconAnimate(IsBackup); });
    };
    // TrayIcon stays null from here on, so the methods that change the icon or its tip test it
    // first.
    if (!Tray) {
        sbTrayMenu->show();
        return;
    }
    // Without this test a second call would add another icon and another connection, and one click
    // would be handled twice.
    if (!TrayIcon) {
        // No context menu of its own: a right click decides whether the
        // menu shows (never during a batch start).
        TrayIcon = new QSystemTrayIcon(this);
        // Trigger is the left click and Context the right one. Double and middle clicks are
        // ignored.
        connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
            if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::Context)
                TrayIconClick(Reason == QSystemTrayIcon::Trigger);
        });
    }
    SetTrayLook(Form.Main.OldIcon);
    TrayIcon->show();
    sbTrayMenu->hide();
}

void TBuMainWindow::ClearTaskMenu()
{
    itStartBackup->clear();
}

// Tag 0 stands for all schedules and tag n for the nth in the list. Unnamed schedules are left out
// but keep their number: with the second of three unnamed, the entries are itmAuto1 and itmAuto3,
// and their tags still fit the list.
void TBuMainWindow::BuildTaskMenu()
{
    ClearTaskMenu();
    const TAutoTaskList &List = Form.Main.AutoTasks;
    itStartBackup->setEnabled(!List.empty());
    if (List.empty())
        return;
    QAction *All = itStartBackup->addAction(Tr("All \"By request\""));
    All->setObjectName(QStringLiteral("itmAll"));
    connect(All, &QAction::triggered, this, [this] { itStartBackupClick(0); });
    for (int i = 0; i < int(List.size()); ++i) {
        if (List[i].TaskName.isEmpty())
            continue;
        QString Text = StartMenuCaption(i + 1, List[i].TaskName);
        Text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *A = itStartBackup->addAction(Text);
        A->setObjectName(QStringLiteral("itmAuto%1").arg(i + 1));
        connect(A, &QAction::triggered, this, [this, i] { itStartBackupClick(i + 1); });
    }
}

// Asks first, then runs the chosen schedules, then suspends the computer if the answer asked for
// it. The run itself blocks this method until it has ended.
void TBuMainWindow::itStartBackupClick(int Tag)
{
    const TAutoTaskList &List = Form.Main.AutoTasks;
    // Tag - 1 is used as an index below. With three schedules, tags 0 to 3 pass and 4 is refused.
    if (Tag < 0 || Tag > int(List.size()))
        return;
    // A run in progress refuses another.
    if (Form.BackupIsRunning || TaskActive)
        return;
    // The second schedule becomes "#2", and the entry for all becomes "#0".
    const QString Tasks = QStringLiteral("#%1").arg(Tag);
    const QString Label = Tag == 0 ? Tr("all") : List[Tag - 1].TaskName;
    // mrOk means run and stay on, the two StartImm answers mean run and then suspend. Any other
    // answer starts nothing.
    const int Answer = Seams.AskStartImmediate ? Seams.AskStartImmediate(QCursor::pos(), Label)
                                               : AskStartImmediate(QCursor::pos(), Label);
    if (Answer != mrOk && Answer != StartImmStandby && Answer != StartImmHibernate)
        return;
    // Both flags enclose the run: they block a second start from this menu, and TrayIconClick
    // reads TaskActive to choose what a click does meanwhile.
    TaskActive = true;
    Form.BackupIsRunning = true;
    Form.RunBackupTasks(Tasks, 1, iaDelay, BuThPr);
    Form.BackupIsRunning = false;
    TaskActive = false;
    // EndIfRequested stands first so that it is called whatever the answer was. With the operands
    // swapped, a plain start would skip it.
    if (Form.EndIfRequested() || Answer == mrOk)
        return;
    // Just the two suspend answers get this far. The mode has to be set before SuspendComputer,
    // which takes no argument.
    Form.Opt.SuspendMode = Answer == StartImmStandby ? TSuspendMode::smStandby : TSuspendMode::smHibernate;
    Form.SuspendComputer();
}

// The result of the run is not looked at, so the computer is suspended after a failed backup too,
// unless EndIfRequested returns true. EndSessionClick differs here and stops on an error.
void TBuMainWindow::StandbyClick(bool WithBackup)
{
    if (Form.BackupIsRunning || TaskActive)
        return;
    Form.Opt.SuspendMode = TSuspendMode::smStandby;
    if (WithBackup) {
        // The state is collected before Form.Main is written, and both happen before the run, so
        // the settings are on disk however the run ends.
        StoreState();
        SaveToIni(IniName, ProgSettings, Form.Main);
        Form.BackupIsRunning = true;
        Form.RunBackupTasks(QString(), 2, Form.Opt.InterActiveMode, BuThPr);
        Form.BackupIsRunning = false;
        if (Form.EndIfRequested())
            return;
    }
    Form.SuspendComputer();
}

// Does not end the session itself. It leaves the mode in Opt.LogOffMode, sets DownTask and ends
// the program; a failed backup returns before DownTask is set.
void TBuMainWindow::EndSessionClick(TDownMode Mode, bool WithBackup)
{
    if (Form.BackupIsRunning || TaskActive)
        return;
    Form.Opt.LogOffMode = Mode;
    if (WithBackup) {
        StoreState();
        SaveToIni(IniName, ProgSettings, Form.Main);
        // The logoff schedules first; an error keeps the program and the
        // computer running.
        Form.BackupIsRunning = true;
        const TBuResult Result = Form.RunBackupTasks(QString(), 2, Form.Opt.InterActiveMode, BuThPr);
        Form.BackupIsRunning = false;
        // EndIfRequested comes first so that it is called after a failed run as well.
        if (Form.EndIfRequested() || Result == brError)
            return;
    }
    // Set before the program is told to end, so that it already holds while the window closes.
    // TrayIconClick also treats it as a running task.
    Form.DownTask = true;
    if (Seams.EndProgram)
        Seams.EndProgram();
    else
        close();
}

// Sets the menu mark, the icon and the stored setting together. Look may come straight from the
// settings, so it is clamped before it serves as an index: 7 becomes 2 and -1 becomes 0.
void TBuMainWindow::SetTrayLook(int Look)
{
    Look = std::clamp(Look, 0, LookCount - 1);
    QAction *const Items[] = {itWhiteIcon, itYellowIcon, itOldIcon};
    Items[Look]->setChecked(true);
    const auto IconOf = [this](int L) {
        if (Seams.TrayLookIcon)
            return Seams.TrayLookIcon(L);
        TSVGIconImageList Icons({QString::fromLatin1(LookIcons[L])}, 32);
        LoadGroupSvgIcons(QStringLiteral("default"), {&Icons});
        return Icons.Icon(0);
    };
    QIcon Icon = IconOf(Look);
    // A look whose icon is missing shows the white arrow.
    if (Icon.isNull())
        Icon = IconOf(0);
    // Kept as the base for the animation frames and for GetTrayIcon, so it must be set before the
    // icon is shown. The display goes through GetTrayIcon and not through Icon, so that the error
    // icon stays while there are errors.
    FLookIcon = Icon;
    // A running animation goes on in the new look.
    if (!IconAnimating())
        ShowTrayIconImage(GetTrayIcon(), GetProgVersionText(3));
    // Compared with the clamped value: an unchanged look writes nothing to the ini file, while a
    // stored 7 is replaced by 2.
    if (Form.Main.OldIcon != Look) {
        Form.Main.OldIcon = Look;
        SaveOldIcon(IniName, Look);
    }
}

// Shows the schedules in a small window near the taskbar and opens the main window if the answer
// asks for it.
void TBuMainWindow::ShowControlPanelInfo()
{
    // One information window at a time.
    if (InfoShowing)
        return;
    InfoShowing = true;
    // The screen under the mouse is the one whose tray was clicked. No screen is found there if
    // the point lies outside them, hence the fallback to the primary one and then to a fixed
    // rectangle.
    QScreen *Screen = QGuiApplication::screenAt(QCursor::pos());
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    const QRect Work = Screen ? Screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QRect Whole = Screen ? Screen->geometry() : Work;
    // Assumes the tray at the lower right. On a 1920 x 1080 screen with a 40 pixel bar at the
    // bottom, right() is 1919 and bottom() is 1039, which gives the point 1869, 989. If the work
    // area starts further right than the screen, the bar is on the left and the point moves to the
    // lower left.
    QPoint Anchor(Work.right() - AnchorDistance, Work.bottom() - AnchorDistance);
    if (Work.left() > Whole.left())
        Anchor = QPoint(Work.left() + AnchorDistance, Work.bottom() - AnchorDistance);
    else if (Work.top() > Whole.top())
        Anchor = QPoint(Work.right() + AnchorDistance, Work.top() + AnchorDistance);
    const QString Title = GetProgVersionText(4);
    const QString Text = GetSchedulesAsText();
    const QString Button = Tr("Control Panel");
    const int Answer = Seams.ShowInfo ? Seams.ShowInfo(Title, Text, Button, Anchor)
                                      : ShowInfoDialog(Title, Text, Button, Anchor, true, true, false);
    InfoShowing = false;
    if (Answer == InfoResultOpen && !isVisible()) {
        show();
        ShowPage(pgBackup);
    }
    raise();
    activateWindow();
}

// Collects the state of the windows and runs in S, lets TrayLeftClick or TrayRightClick choose an
// action from it, and carries that action out. A new rule for clicks belongs in those two
// functions, with any state it needs added to S.
void TBuMainWindow::TrayIconClick(bool Left)
{
    QWidget *Progress = Seams.ProgressWindow ? Seams.ProgressWindow() : nullptr;
    TTrayClickState S;
    S.Quiet = IsQuietMode(Form.Opt.InterActiveMode);
    S.ProgressMinimized = Progress && Progress->isVisible() && Progress->isMinimized();
    S.Running = TaskActive || Form.DownTask;
    S.MainVisible = isVisible();
    S.MainInFront = QApplication::activeWindow() == this;
    S.KeepInBackground = cbSysTray->isChecked();
    S.ModalOrProgressActive = QApplication::activeModalWidget() || (Progress && Progress->isActiveWindow());
    // A batch start that does not also ask for an end; with both flags set this is false.
    S.PureBatch = (Form.StartFlags & sfBatch) != 0 && (Form.StartFlags & sfEnd) == 0;
    const QWidgetList Windows = QApplication::topLevelWidgets();
    // The restore and cleanup dialogs are recognised by their object names, so renaming one there
    // would silently drop it from this test.
    S.WindowsVisible = isVisible() || (Seams.EditorVisible && Seams.EditorVisible())
                       || std::any_of(Windows.begin(), Windows.end(), [](const QWidget *W) {
                              return W->isVisible()
                                     && (W->objectName() == QLatin1String("RestoreDialog")
                                         || W->objectName() == QLatin1String("CleanUpDialog"));
                          });
    S.MessageOpen = std::any_of(Windows.begin(), Windows.end(), [](const QWidget *W) {
        return W->isVisible() && qobject_cast<const TShowMsgDialog *>(W);
    });
    // Raising alone does not bring back a minimized window, so it is restored first.
    const auto ToFront = [this] {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    };
    switch (Left ? TrayLeftClick(S) : TrayRightClick(S)) {
    case TTrayAction::None: break;
    case TTrayAction::ToggleProgress:
        if (Progress)
            Progress->setVisible(!Progress->isVisible());
        break;
    case TTrayAction::RestoreApplication:
        Progress->showNormal();
        ToFront();
        break;
    case TTrayAction::ProgressToFront:
        if (Progress && Progress->isVisible()) {
            Progress->raise();
            Progress->activateWindow();
        }
        break;
    case TTrayAction::ApplicationToFront: ToFront(); break;
    case TTrayAction::CloseToBackground: close(); break;
    case TTrayAction::ShowInformation: ShowControlPanelInfo(); break;
    case TTrayAction::AskResetWindows:
        if (AskConfirmationAt(QCursor::pos(), Tr("Reset program windows to default position?"), mbNo))
            ResetProgram();
        else if (isVisible())
            ToFront();
        break;
    // Opening the menu emits aboutToShow, which rebuilds the start entries. popup returns at once
    // and does not wait for a choice.
    case TTrayAction::PopupMenu: pmTaskbar->popup(QCursor::pos()); break;
    }
}

void TBuMainWindow::ShowVersionInfo()
{
    ShowMsgDialog(QPoint(-1, -1), VersionInfoText(), 0, mdtInformation, mbYes, dmPrimary);
}

// Starts an executable, opens any other file with its application, and shows a message if the file
// does not exist. A relative name is simply appended to ProgramDir, which therefore has to end
// with a separator.
void TBuMainWindow::StartProgram(const QString &ProgName, const QStringList &Args)
{
    const QString Program = QFileInfo(ProgName).isAbsolute() ? ProgName : ProgramDir + ProgName;
    const QFileInfo Info(Program);
    if (!Info.isFile()) {
        ShowErrorMessageAt(GetScreenBottomLeftXY(cbSysTray, 0, NotFoundOffset),
                           SafeFormat(Tr("Program \"%s\" not found!"), {ProgName}));
        return;
    }
    // A document of the user's list opens in its application.
    if (!Info.isExecutable()) {
        const QUrl Url = QUrl::fromLocalFile(Program);
        if (Seams.OpenUrl)
            Seams.OpenUrl(Url);
        else
            QDesktopServices::openUrl(Url);
        return;
    }
    // The vector begins with the program itself, as argv does; the real arguments follow.
    const QStringList Vector = QStringList{Program} + Args;
    try {
        if (Seams.StartProcess)
            Seams.StartProcess(Program, Vector);
        else
            CloseProcessHandle(StartProcessArgs(Program, Vector, QString()));
    } catch (const Exception &E) {
        ShowErrorMessage(E.Message());
    }
}

// Without Zip the result is empty or a single path option taken from the backup page. With Zip it
// has three entries, read from the task's file, and the zip name keeps its place even when it is
// empty.
QStringList TBuMainWindow::RestoreProgramArgs(bool Zip) const
{
    const QString Task = CurrentTask().isEmpty() ? FCurrentTask : CurrentTask();
    if (!Zip) {
        // The destination the backup page shows; none for an FTP task.
        if (pnSelBackup->FtpBackup || pnSelBackup->edBuDest->text().isEmpty())
            return {};
        return {PathOption + CutPathAtPlaceholder(pnSelBackup->edBuDest->text())};
    }
    // These defaults remain if there is no task file or it cannot be read. The zip name is read
    // just for a DestMode of 4 or more.
    int DestMode = 0;
    QString Destination, ZipName;
    if (!Task.isEmpty() && QFileInfo(Task).isFile()) {
        try {
            const TMemIniFile Ini(Task);
            DestMode = Ini.ReadInteger(TaskGlobalSection, QStringLiteral("DestMode"), 0);
            Destination = Ini.ReadString(TaskGlobalSection, QStringLiteral("Destination"), QString());
            if (DestMode > 3)
                ZipName = Ini.ReadString(TaskGlobalSection, QStringLiteral("ZipName"), QString());
        } catch (const Exception &) {
            // An unreadable task gives no folder and no zip name.
        }
    }
    // A name with a placeholder is no fixed file name: "daily.zip" is passed on,
    // "daily-%date%.zip" is dropped.
    if (ZipName.contains(QLatin1Char('%')))
        ZipName.clear();
    return {QStringLiteral("/zip"), ZipName, PathOption + CutPathAtPlaceholder(Destination)};
}

void TBuMainWindow::CheckForUpdate()
{
    if (Seams.CheckForUpdate) {
        Seams.CheckForUpdate();
        return;
    }
    ShowErrorMessage(Tr("Update server is not available!") + QStringLiteral("\r\n") + Tr("no update server configured"));
}

void TBuMainWindow::ResetProgram()
{
    // A reference, so the assignments change Form.Main.FormPos itself, and a hidden window finds
    // the new values there too.
    TFormPos &Pos = Form.Main.FormPos;
    Pos.xprim = Pos.xmult = Pos.yprim = Pos.ymult = DefaultFormPos;
    Pos.w = Form.Main.DefWidth;
    Pos.h = Form.Main.DefHeight;
    ResetRestoreDialogPos();
    ResetVerifyDialogPos();
    ResetCleanupDialogPos();
    if (Seams.ResetTaskWindow)
        Seams.ResetTaskWindow();
    if (isVisible()) {
        resize(Pos.w, Pos.h);
        RestoreFormPos(Pos, this);
    }
    Form.UpdateLogonShortcut();
    show();
    raise();
    activateWindow();
    ShowPage(pgBackup);
}

// Built from the back to the front. Action "Copy", name "Docs" and 42 give " - Copy", a line break
// and "Docs - 42%"; without a name it is " - Copy - 42%", and without both " - 42%".
QString ProgressInfoText(const QString &Action, const QString &Name, int Progress)
{
    QString Text = QStringLiteral(" - %1%").arg(Progress);
    if (!Name.isEmpty())
        Text = QStringLiteral("\r\n") + Name + Text;
    if (!Action.isEmpty())
        Text = QStringLiteral(" - ") + Action + Text;
    return Text;
}

void TBuMainWindow::SetProgressInfo(const QString &Action, const QString &Name, int Progress)
{
    // Kept in a member because the animation timer sets the whole tip anew with every frame;
    // without it the progress would vanish at the next tick.
    ProgressInfo = ProgressInfoText(Action, Name, Progress);
    if (TrayIcon)
        TrayIcon->setToolTip(GetProgVersionText(3) + ProgressInfo);
}

// Draws one frame over Base. A negative Frame leaves out the ring and the letter B leaves out the
// letter, so with both there is nothing to draw and Base is returned unchanged.
QIcon TrayFrameIcon(const QIcon &Base, QChar Letter, int Frame)
{
    constexpr int Size = 32;
    constexpr int Dot = 6;
    // The ring's centre is at 32 - 9 - 3 = 20, so the outermost dots end at 20 + 9 + 3 = 32,
    // exactly at the edge of the picture.
    constexpr int Ring = 9; // radius of the ring of dots, lower right
    const bool Backup = Letter == QLatin1Char('B');
    if (Frame < 0 && Backup)
        return Base;
    QPixmap Pixmap(Size, Size);
    Pixmap.fill(Qt::transparent);
    QPainter P(&Pixmap);
    P.setRenderHint(QPainter::Antialiasing);
    Base.paint(&P, 0, 0, Size, Size);
    // Other actions than a backup carry their letter, top left.
    if (!Backup) {
        QFont Font = P.font();
        Font.setPixelSize(14);
        Font.setBold(true);
        P.setFont(Font);
        // The disc is filled without an outline; the pen comes back for the letter, since drawText
        // draws with it.
        P.setPen(Qt::NoPen);
        P.setBrush(QColor(0x20, 0x60, 0xc0));
        P.drawEllipse(0, 0, 16, 16);
        P.setPen(Qt::white);
        P.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(Letter));
    }
    if (Frame >= 0) {
        // A ring of dots whose bright one walks round: the run works.
        const QPointF Centre(Size - Ring - Dot / 2.0, Size - Ring - Dot / 2.0);
        P.setPen(Qt::NoPen);
        for (int i = 0; i < TrayFrameCount; ++i) {
            // Subtracting a quarter turn puts dot 0 at the top, at 20, 11. As y grows downwards,
            // rising numbers go clockwise.
            const double Angle = 2 * M_PI * i / TrayFrameCount - M_PI / 2;
            P.setBrush(i == Frame % TrayFrameCount ? QColor(0x30, 0xc0, 0x30) : QColor(0x60, 0x60, 0x60, 0xa0));
            P.drawEllipse(Centre + QPointF(Ring * std::cos(Angle), Ring * std::sin(Angle)), Dot / 2.0, Dot / 2.0);
        }
    }
    // The painter has to finish before the pixmap is handed to the icon; a pixmap must not be
    // copied while it is being painted on.
    P.end();
    return QIcon(Pixmap);
}

// While errors are counted the error icon takes precedence over the chosen look; if it cannot be
// loaded, the look is shown all the same.
QIcon TBuMainWindow::GetTrayIcon() const
{
    if (ErrorCount > 0) {
        TSVGIconImageList Icons({QStringLiteral("error")}, 32);
        LoadGroupSvgIcons(QStringLiteral("dialogs"), {&Icons});
        if (!Icons.Icon(0).isNull())
            return Icons.Icon(0);
    }
    return FLookIcon;
}

bool TBuMainWindow::IconAnimating() const
{
    return FIconTimer && FIconTimer->isActive();
}

// The button gets the image as well, because it replaces the tray icon on systems without a tray.
void TBuMainWindow::ShowTrayIconImage(const QIcon &Icon, const QString &Tip)
{
    if (TrayIcon) {
        TrayIcon->setIcon(Icon);
        TrayIcon->setToolTip(Tip);
    }
    sbTrayMenu->setIcon(Icon);
}

// The timer is made on first use and kept. Its handler reads the letter and the look at each tick,
// so a new action or look needs no new connection. Call it on the window's thread, as the handlers
// set in InstallTrayMenu do.
void TBuMainWindow::StartIconAnimate(QChar ID)
{
    if (!FIconTimer) {
        FIconTimer = new QTimer(this);
        FIconTimer->setInterval(TrayFrameInterval);
        connect(FIconTimer, &QTimer::timeout, this, [this] {
            FIconFrame = (FIconFrame + 1) % TrayFrameCount;
            ShowTrayIconImage(TrayFrameIcon(FLookIcon, FIconLetter, FIconFrame), GetProgVersionText(3) + ProgressInfo);
        });
    }
    FIconLetter = ID;
    FIconFrame = 1;
    // Shows the first frame at once and not after the first 200 ms.
    ShowTrayIconImage(TrayFrameIcon(FLookIcon, FIconLetter, FIconFrame), GetProgVersionText(3) + ProgressInfo);
    FIconTimer->start();
}

// The timer stops first, or its next tick would paint over the final image. After a backup the
// normal or the error icon returns; after another action its letter stays on the icon, without the
// ring.
void TBuMainWindow::StopIconAnimate(bool IsBackup)
{
    if (FIconTimer)
        FIconTimer->stop();
    ShowTrayIconImage(IsBackup ? GetTrayIcon() : TrayFrameIcon(FLookIcon, FIconLetter, -1), GetProgVersionText(3));
}

void TBuMainWindow::ClearProgressInfo()
{
    // Clearing the member matters as well as the tip: an animation still running would otherwise
    // append the old progress again.
    ProgressInfo.clear();
    if (TrayIcon)
        TrayIcon->setToolTip(GetProgVersionText(3));
}
