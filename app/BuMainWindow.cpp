// The frame of the control panel: pages, status bar, keys, position and the
// settings file at the close.
#include "app/BuMainWindow.h"

#include "controls/ScreenFit.h"

#include "controls/Anzeige.h"
#include "controls/ImageLoader.h"
#include "controls/KqButtons.h"
#include "controls/SvgIcons.h"
#include "controls/VxForm.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/text/Translate.h"
#include "editor/TaskDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// MinWidth is only the lower bound given to FollowLayoutMinimumWidth, while MinHeight is set as a
// fixed minimum. DefWidth and DefHeight are the size ShowControlPanel sets before it restores a
// saved position.
constexpr int MinWidth = 760;
constexpr int MinHeight = 520;
constexpr int DefWidth = 900;
constexpr int DefHeight = 600;
// Both status bar sizes are design values and pass through ScaleToFormDpi before use.
constexpr int StatusBarHeight = 26;
constexpr int StatusPanelPadding = 25;

// The schedule a digit key asks for (0 when none): Ctrl + 1 to 9 and 0 give
// 1 to 10, Ctrl + Shift + 1 to 6 and Alt + numeric pad 1 to 6 give 11 to 16.
int ScheduleOfKey(int Key, Qt::KeyboardModifiers Mods)
{
    // The keypad flag is taken out so that the modifiers can be compared exactly. The untouched
    // Mods is still needed below, where Alt counts only together with the numeric pad.
    const Qt::KeyboardModifiers Plain = Mods & ~Qt::KeypadModifier;
    // Shifted digits arrive as their symbols on most layouts.
    static const int Shifted[] = {Qt::Key_Exclam, Qt::Key_At, Qt::Key_NumberSign,
                                  Qt::Key_Dollar, Qt::Key_Percent, Qt::Key_AsciiCircum};
    // -1 stands for "no digit", because 0 is a real digit here: Ctrl + 0 asks for schedule 10.
    int Digit = -1;
    // Ctrl + Shift + 5 can arrive as Key_Percent, which has index 4 in the table: Digit becomes 5
    // and the result 15. Layouts that still report the digit itself take the first branch and end
    // at the same number.
    if (Key >= Qt::Key_0 && Key <= Qt::Key_9)
        Digit = Key - Qt::Key_0;
    else if (Plain == (Qt::ControlModifier | Qt::ShiftModifier))
        for (int i = 0; i < 6; ++i)
            if (Key == Shifted[i])
                Digit = i + 1;
    if (Digit < 0)
        return 0;
    if (Plain == Qt::ControlModifier)
        return Digit == 0 ? 10 : Digit;
    // Digits outside 1 to 6 give 0 here, so Ctrl + Shift + 7 selects nothing. Alt with a digit of
    // the main row fails the test and falls through to the final 0.
    if ((Plain == (Qt::ControlModifier | Qt::ShiftModifier))
        || (Plain == Qt::AltModifier && (Mods & Qt::KeypadModifier) != 0))
        return Digit >= 1 && Digit <= 6 ? 10 + Digit : 0;
    return 0;
}

} // namespace

// AForm is kept as a reference and is used up to the destructor, so it must outlive the window.
// The order matters: retranslate writes to the widgets of all the pages and therefore runs after
// the Build calls.
TBuMainWindow::TBuMainWindow(TBuMainForm &AForm, QWidget *Parent) : QMainWindow(Parent), Form(AForm)
{
    setObjectName(QStringLiteral("BuMainForm"));
    setMinimumHeight(MinHeight);
    // Another language or a task's details may need more room than the
    // designed minimum: a button's text is never cut.
    FollowLayoutMinimumWidth(this, MinWidth);
    Form.Main.MinWidth = MinWidth;
    Form.Main.MinHeight = MinHeight;
    Form.Main.DefWidth = DefWidth;
    Form.Main.DefHeight = DefHeight;
    imlButtons = new TSVGIconImageList({QStringLiteral("doc-open"), QStringLiteral("add"), QStringLiteral("edit"),
                                        QStringLiteral("arrow-up"), QStringLiteral("arrow-down"), QStringLiteral("comment"),
                                        QStringLiteral("sort"), QStringLiteral("remove"), QStringLiteral("remove-all"),
                                        QStringLiteral("start"), QStringLiteral("schedule-on"), QStringLiteral("copies"),
                                        QStringLiteral("scheduler"), QStringLiteral("desktop")},
                                       24, this);
    LoadGroupSvgIcons(QStringLiteral("default"), {imlButtons});
    BuildFrame();
    BuildTrayMenu();
    BuildMainMenu();
    retranslate();
    // Installed last, because from here on the events of the whole application pass through
    // eventFilter, which relies on widgets made above.
    qApp->installEventFilter(this);
}

TBuMainWindow::~TBuMainWindow()
{
    // Taken out first, so that no event reaches eventFilter while the window is being torn down.
    qApp->removeEventFilter(this);
    SetTaskDialogLogViewer(nullptr);
    // Form can live on after the window. A hook left set that refers to the window would then call
    // into a destroyed object.
    Form.Seams.SetProgressInfo = nullptr;
    Form.Seams.ProgressEnded = nullptr;
    Form.Seams.StartIconAnimate = nullptr;
    Form.Seams.StopIconAnimate = nullptr;
}

// Builds the page buttons, the page stack and the status bar without any texts; those come from
// retranslate. The buttons and the stack must follow the order of TPage, because ShowPage uses the
// page value as the index into both.
void TBuMainWindow::BuildFrame()
{
    auto *Central = new QWidget(this);
    auto *Layout = new QHBoxLayout(Central);
    auto *Side = new QVBoxLayout;
    // The click handler captures the page by value, since it runs long after this lambda's
    // references are gone. The backup page goes through sbBackupClick, which also offers to open
    // or create a task when none is listed.
    const auto PageButton = [&](QToolButton *&B, const char *Name, TPage Page) {
        B = new QToolButton(Central);
        B->setObjectName(QString::fromLatin1(Name));
        B->setCheckable(true);
        // Auto-exclusive buttons release each other only among children of the same parent, so
        // they are all created in Central. ShowPage then needs to check just the new one.
        B->setAutoExclusive(true);
        B->setToolButtonStyle(Qt::ToolButtonTextOnly);
        B->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(B, &QToolButton::clicked, this, [this, Page] {
            if (Page == pgBackup)
                sbBackupClick();
            else
                ShowPage(Page);
        });
        Side->addWidget(B);
    };
    PageButton(sbBackup, "sbBackup", pgBackup);
    PageButton(sbSchedules, "sbSchedules", pgSchedules);
    PageButton(sbTools, "sbTools", pgTools);
    PageButton(sbScheduler, "sbScheduler", pgScheduler);
    Side->addStretch(1);
    Layout->addLayout(Side);

    // The order of these addWidget calls is the page number. A new page must get the same place in
    // TPage, here and in the button array of ShowPage.
    pcMain = new QStackedWidget(Central);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->addWidget(BuildBackupPage());
    pcMain->addWidget(BuildSchedulesPage());
    pcMain->addWidget(BuildToolsPage());
    pgWinSched = new TSchedulerPage(pcMain);
    pgWinSched->Filter = ProgramName;
    WireSchedulerPage();
    pcMain->addWidget(pgWinSched);
    Layout->addWidget(pcMain, 1);
    // On a small screen the pages scroll: every button stays reachable.
    setCentralWidget(new TFitScrollArea(Central, this));

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setFixedHeight(ScaleToFormDpi(StatusBarHeight, this));
    // The last panel has stretch 1 and fills the rest of the bar. The first two get their width
    // from their text in ShowStatusBar.
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(statusBar());
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    // The stack starts on its first page without ShowPage being called, so the matching button is
    // checked by hand.
    sbBackup->setChecked(true);
}

// Sets the texts again without rebuilding widgets, so it can run again after a change of language.
// ShowStatusBar belongs to it because the panel widths depend on the translated texts.
void TBuMainWindow::retranslate()
{
    setWindowTitle(ProgramTitle(GetShortFileVersion(ProgramDir + ProgramName, QString())) + QStringLiteral(" - ")
                   + Tr("Control Panel"));
    sbBackup->setText(Tr("&Data backups"));
    sbSchedules->setText(Tr("T&ime schedules"));
    sbTools->setText(Tr("Too&ls"));
    sbScheduler->setText(Tr("&Task Scheduler"));
    laMyBackups->setText(Tr("My backup tasks"));
    lbMyBackups->setToolTip(Tr("Selected backup task:"));
    // The table keeps the untranslated texts and the loop passes them to Tr, so each call uses the
    // language then in force. A null caption marks a button that shows no text and explains itself
    // by its hint alone.
    const struct
    {
        TKqButton *Button;
        const char *Caption;
        const char *Hint;
    } Buttons[] = {
        {bbBuNew, N_("&New"), N_("Create new backup task")},
        {bbBuOpen, N_("&Open"), N_("Select a backup task")},
        {bbBuEdit, N_("&Edit"), N_("Edit selected backup task")},
        {bbBuUp, nullptr, N_("Move selected entries one up")},
        {bbBuDown, nullptr, N_("Move selected entries one down")},
        {bbBuRemove, nullptr, N_("Remove selected entry")},
        {bbBuRemAll, nullptr, N_("Remove all backup tasks from list")},
        {bbBuSort, nullptr, N_("Sort alphabetically")},
        {bbComment, nullptr, N_("Insert comments")},
        {bbBuStart, N_("&Start backup "), N_("Start selected backup tasks")},
        {bbBuAddSchedule, N_("&Add time schedule"), N_("Add new schedule for this backup")},
        {bbBuEditSchedule, N_("Edit time sc&hedule"), N_("Edit the selected schedule of this backup")},
        {bbBuScheduler, N_("Tas&k Scheduler"), N_("Add task to Task Scheduler")},
        {bbBuShortcut, N_("Short&cut"), N_("Create desktop shortcut to start selected tasks")},
    };
    for (const auto &B : Buttons) {
        B.Button->setText(B.Caption ? Tr(B.Caption) : QString());
        B.Button->setToolTip(Tr(B.Hint));
    }
    pnSelBackup->retranslate();
    RetranslateSchedules();
    RetranslateTools();
    pgWinSched->retranslate();
    RetranslateMenu();
    ShowStatusBar();
}

void TBuMainWindow::ShowStatusBar()
{
    StatusPanels[0]->setText(GetProgVersionText(4));
    StatusPanels[1]->setText(Tr("User name: ") + GetCurrentUserName());
    // Works on a copy: a saved printer that is no longer available is replaced in the display
    // only, and the setting stays. With "A" saved and "B" and "C" available, the panel shows "B".
    QString Printer = ProgSettings.PrinterSettings.PrtName;
    const QStringList Printers = QPrinterInfo::availablePrinterNames();
    if (Printers.isEmpty())
        Printer.clear();
    else if (Printer.isEmpty() || !Printers.contains(Printer))
        Printer = Printers.first();
    StatusPanels[2]->setText(Tr("Printer") + QStringLiteral(": ")
                             + (Printer.isEmpty() ? Tr("No printer available") : Printer));
    // The width is the text's width plus the scaled padding: at a scale of 1, a text of 120 pixels
    // gives a panel of 145. It is measured after the texts are set.
    for (int i = 0; i < 2; ++i)
        StatusPanels[i]->setFixedWidth(StatusPanels[i]->fontMetrics().horizontalAdvance(StatusPanels[i]->text())
                                       + ScaleToFormDpi(StatusPanelPadding, this));
}

// Page changes by button and by key both come through here, which keeps the stack, the checked
// button and the page's content in step. Page is used as an array index and must be one of the
// four pages.
void TBuMainWindow::ShowPage(TPage Page)
{
    // Leaving the schedules page keeps what the editor shows.
    if (CurrentPage() == pgSchedules && Page != pgSchedules) {
        // SaveSettings stores the schedule numbered AutoTaskNr, so it must run before the number
        // is reset. -1 then means that no schedule is open in the editor.
        SaveSettings();
        AutoTaskNr = -1;
    }
    pcMain->setCurrentIndex(Page);
    QToolButton *const Buttons[] = {sbBackup, sbSchedules, sbTools, sbScheduler};
    Buttons[Page]->setChecked(true);
    if (Page == pgBackup)
        SelectCurrentTask();
    if (Page == pgTools)
        ShowToolsPage(pcTools->currentIndex() == tpRestore  ? TToolKind::Restore
                      : pcTools->currentIndex() == tpVerify ? TToolKind::Verify
                                                            : TToolKind::Cleanup);
    if (Page == pgScheduler) {
        // The folder is handed over on each visit, before the refresh. The present selection and
        // trigger are passed along to the refresh.
        pgWinSched->TaskDir = TaskDir;
        pgWinSched->RefreshScheduledTasks(pgWinSched->SelectedTaskIndex(), pgWinSched->CurrentTrigger);
    }
    if (Page == pgSchedules) {
        // RequestedSchedule counts from 1, with 0 for no request, while AutoTaskNr counts from 0:
        // Ctrl + 3 requests 3 and opens index 2.
        if (RequestedSchedule > 0)
            AutoTaskNr = RequestedSchedule - 1;
        // Cleared once used, so that a later plain visit to the page does not jump to the old
        // request.
        RequestedSchedule = 0;
        // After a visit to another page AutoTaskNr is -1, which becomes 0 here: the first schedule
        // is shown.
        const int Nr = std::max(AutoTaskNr, 0);
        SetButtonHints();
        ShowAutoTask(Nr);
        UpdateSchedules(Nr);
    }
}

// The page is shown first, then the list is checked. Comment lines do not count as tasks, so a
// list holding nothing but comments is treated as empty.
void TBuMainWindow::sbBackupClick()
{
    ShowPage(pgBackup);
    for (const TTaskListEntry &E : Tasks())
        if (!E.Comment)
            return;
    // No task listed: choose one from the task folder, else make one.
    if (!QDir(TaskDir).entryList({QStringLiteral("*.buj")}, QDir::Files).isEmpty())
        bbBuOpenClick();
    else
        bbBuNewClick();
}

// The settings are put into the widgets before ShowPage selects the current task. The default size
// is set before RestoreFormPos, so that a restored size can replace it.
void TBuMainWindow::ShowControlPanel()
{
    ShowLoadedSettings();
    resize(DefWidth, DefHeight);
    RestoreFormPos(Form.Main.FormPos, this);
    ShowStatusBar();
    show();
    raise();
    activateWindow();
    ConnectScheduler();
    ShowPage(pgBackup);
}

// Carries the loaded settings into the widgets; StoreState is the way back. A list added to one of
// them must be added to the other, or it is lost at the next save.
void TBuMainWindow::ShowLoadedSettings()
{
    TMainSettings &M = Form.Main;
    // From now on SaveSettings may write the lists back, because the widgets hold the loaded
    // content.
    FListsShown = true;
    SetTasks(M.BackupList);
    FCurrentTask = M.CurrentTask;
    // Fills up a short list with empty schedules, so that each index below AutoTaskCount exists.
    // Surplus entries are kept.
    while (M.AutoTasks.size() < size_t(AutoTaskCount))
        M.AutoTasks.emplace_back(QString());
    // Either flag ticks the box, and closeEvent stores the box as SysTray. WaitActive alone
    // therefore ends up as SysTray too, unless the user clears the box.
    cbSysTray->setChecked(M.SysTray || M.WaitActive);
    pgRestore->SetList(M.RestoreList);
    pgRestore->Current = M.CurrentRest;
    pgVerify->SetList(M.VerifyList);
    pgVerify->Current = M.CurrentVerify;
    pgCleanup->SetList(M.CleanupList);
    pgCleanup->Current = M.CurrentClean;
    UpdateExitButton();
    LoadUtilities();
}

// Copies the widgets' state into Form.Main in memory only; the callers write the file afterwards.
void TBuMainWindow::StoreState()
{
    Form.Main.BackupList = Tasks();
    Form.Main.RestoreList = pgRestore->List();
    Form.Main.CurrentRest = pgRestore->Current;
    Form.Main.VerifyList = pgVerify->List();
    Form.Main.CurrentVerify = pgVerify->Current;
    Form.Main.CleanupList = pgCleanup->List();
    Form.Main.CurrentClean = pgCleanup->Current;
    // With no task selected, the remembered name is kept instead of being overwritten with an
    // empty one.
    Form.Main.CurrentTask = CurrentTask().isEmpty() ? FCurrentTask : CurrentTask();
}

void TBuMainWindow::changeEvent(QEvent *Event)
{
    QMainWindow::changeEvent(Event);
    // Qt sends ActivationChange when the window loses the focus as well, hence the second test.
    if (Event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// Brings a running backup's progress window to the user's notice. The message appears only when
// the mouse is over this window and the progress window is on another screen.
void TBuMainWindow::FormActivate()
{
    // The hook may be unset, which counts as having no progress window.
    TZeigFortschritt *Progress = Seams.ProgressWindow ? Seams.ProgressWindow() : nullptr;
    if (!Progress || !Progress->isVisible())
        return;
    if (Progress->IsActive && !Progress->isMinimized())
        Progress->raise();
    // On a monitor the user is not looking at, the run would go unseen.
    if (rect().contains(mapFromGlobal(QCursor::pos())) && Progress->screen() != screen()) {
        const QString State = Progress->ShowsFinalStatus() ? Tr("has finished!\r\nPlease close the status window!")
                                                           : Tr("is currently running!");
        ShowErrorMessageAt(QCursor::pos(), QCoreApplication::applicationName() + QStringLiteral("\r\n")
                                               + Progress->TaskDescription() + QStringLiteral("\r\n") + State);
    }
}

// Show events also come when a minimised window is restored, so HoldSchedules can be called
// several times for one window.
void TBuMainWindow::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    Form.HoldSchedules();
}

// Saves everything, then decides between ending, standby in the tray and staying minimised.
// Form.Main must be complete before SaveToIni and SaveAutoTasks write it, so the open schedule,
// the flags and the lists are collected first.
void TBuMainWindow::closeEvent(QCloseEvent *Event)
{
    // A second close event that arrives while the first is still at work is accepted at once,
    // without saving again.
    if (FClosing) {
        Event->accept();
        return;
    }
    FClosing = true;
    StoreAutoTask(AutoTaskNr);
    UpdateAutoFlags();
    Form.Main.SysTray = cbSysTray->isChecked();
    StoreState();
    // A hidden window leaves the stored position as it was.
    if (isVisible())
        SaveFormPos(Form.Main.FormPos, this);
    SaveToIni(IniName, ProgSettings, Form.Main);
    SaveAutoTasks(IniName, Form.Main);
    SaveUtilities();
    Form.UpdateLogonShortcut();
    // "Keep running in background": the program stays for its schedules.
    // Without a tray the window stays reachable, minimised in the task bar.
    if (isVisible() && !FCloseToEnd)
        Form.GoStandby = !Form.DownTask && cbSysTray->isChecked();
    // Both flags are reset before the early return below, so that a refused close does not affect
    // the next one.
    FCloseToEnd = false;
    FClosing = false;
    // Standby without a tray icon would leave no way back to the window. The close is refused and
    // Closed is not called, although the settings are already saved.
    if (Form.GoStandby && !HasTrayIcon()) {
        Form.GoStandby = false;
        Event->ignore();
        showMinimized();
        return;
    }
    // Closed is called last, when the state is saved and the flags are reset.
    Event->accept();
    if (Closed)
        Closed();
}

// Saves while the window stays open. The open schedule goes into Form.Main first, since
// SaveAutoTasks writes from there. Unlike closeEvent, it does not take over the tray box.
void TBuMainWindow::SaveSettings()
{
    StoreAutoTask(AutoTaskNr);
    UpdateAutoFlags();
    // A window never shown (the resident program's tray menu) holds empty
    // lists, which must not replace the loaded ones.
    if (FListsShown)
        StoreState();
    // The window's place is taken when it closes: a reset in between would
    // be undone here.
    SaveToIni(IniName, ProgSettings, Form.Main);
    SaveAutoTasks(IniName, Form.Main);
    if (!ConfigFileName.isEmpty())
        SaveDarkMode(ConfigFileName, ProgSettings.ViewSettings.DarkMode);
}

// Ends the program even if "Keep running in background" is ticked: FCloseToEnd stops closeEvent
// from working out GoStandby again, so the false set here remains.
void TBuMainWindow::CloseToEnd()
{
    FCloseToEnd = true;
    Form.GoStandby = false;
    close();
}

bool TBuMainWindow::eventFilter(QObject *Watched, QEvent *Event)
{
    // A click on the wrapped text of "Run on next logon ..." ticks its box.
    if (Watched == laRunIfMissed && Event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton && cbRunIfMissed->isEnabled()) {
        // click() acts like a click by the user, so the box also sends its signals.
        cbRunIfMissed->click();
        return true;
    }
    // Key preview: the window sees the keys of its controls first.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()
        && static_cast<QWidget *>(Watched)->window() == this && !QApplication::activeModalWidget()) {
        // The tests above let through only keys for widgets of this window. The filter also sees
        // key events of Qt's window objects, which are no widgets, and while a modal dialog is
        // open the keys belong to the dialog.
        auto *Key = static_cast<QKeyEvent *>(Event);
        if (FormKeyDown(Key))
            return true;
    }
    return QMainWindow::eventFilter(Watched, Event);
}

// A key that no control accepted travels up to here. QMainWindow gets it only if FormKeyDown
// declines it.
void TBuMainWindow::keyPressEvent(QKeyEvent *Event)
{
    if (!FormKeyDown(Event))
        QMainWindow::keyPressEvent(Event);
}

// True means the key is used up and the focused control never sees it; false passes it on. Several
// keys return true even where their action does not apply, so Alt + B on another page does
// nothing.
bool TBuMainWindow::FormKeyDown(QKeyEvent *Event)
{
    const int Key = Event->key();
    // Schedule keys are tested with the full modifiers, because Alt + digit depends on the keypad
    // flag. The rest use Mods, so the arrows of the numeric pad work like the others.
    const Qt::KeyboardModifiers Mods = Event->modifiers() & ~Qt::KeypadModifier;
    if (const int Schedule = ScheduleOfKey(Key, Event->modifiers())) {
        RequestedSchedule = Schedule;
        ShowPage(pgSchedules);
        return true;
    }
    if (Mods == Qt::AltModifier) {
        // Null when the current tab is not a TToolTaskPage, hence the tests of Tools before each
        // use.
        auto *Tools = qobject_cast<TToolTaskPage *>(pcTools->currentWidget());
        // Each key acts only where a click on its button could.
        const auto Start = [&](TToolKind Kind) {
            if (CurrentPage() == pgTools && Tools && Tools->Kind == Kind && Tools->bbStart->isEnabled())
                Tools->StartClick();
        };
        switch (Key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (CurrentPage() == pgBackup)
                MoveSelected(Key == Qt::Key_Up);
            else if (CurrentPage() == pgTools && Tools)
                Tools->MoveClick(Key == Qt::Key_Up);
            return true;
        case Qt::Key_B:
            if (CurrentPage() == pgBackup && bbBuStart->isEnabled())
                bbBuStartClick();
            return true;
        case Qt::Key_L:
            if (CurrentPage() == pgBackup)
                pmiShowCurrentLogClick();
            return true;
        case Qt::Key_C: Start(TToolKind::Cleanup); return true;
        case Qt::Key_R: Start(TToolKind::Restore); return true;
        case Qt::Key_V: Start(TToolKind::Verify); return true;
        default: return false;
        }
    }
    if (Mods == Qt::ControlModifier) {
        switch (Key) {
        case Qt::Key_A:
            // Opens the first schedule, just as Ctrl + 1 does.
            RequestedSchedule = 1;
            ShowPage(pgSchedules);
            return true;
        case Qt::Key_B: ShowPage(pgBackup); return true;
        case Qt::Key_C:
        case Qt::Key_R:
        case Qt::Key_V:
            // The tab is changed first, because ShowPage reads the current tab to choose which
            // tool to show.
            pcTools->setCurrentIndex(Key == Qt::Key_C ? tpCleanup : Key == Qt::Key_R ? tpRestore : tpVerify);
            ShowPage(pgTools);
            return true;
        case Qt::Key_E:
            if (CurrentPage() == pgBackup)
                bbBuEditClick();
            return true;
        case Qt::Key_P: ShowPage(pgScheduler); return true;
        default: return false;
        }
    }
    if (Mods == Qt::NoModifier) {
        switch (Key) {
        // Goes through closeEvent, so Escape can also lead to standby in the tray.
        case Qt::Key_Escape: close(); return true;
        case Qt::Key_F1: OpenHelp(HelpTopicOfTag(HelpTagOfPage())); return true;
        case Qt::Key_F2: OpenHelp(QString()); return true;
        case Qt::Key_F10: sbMenu->click(); return true;
        case Qt::Key_F5:
            // On other pages F5 is left to the focused control.
            if (CurrentPage() != pgScheduler)
                return false;
            pgWinSched->RefreshScheduledTasks(pgWinSched->SelectedTaskIndex(), pgWinSched->CurrentTrigger);
            return true;
        case Qt::Key_F11:
            // Shows the focused control's hint as a message, for use without a mouse. For the task
            // list the current entry's text is added, as the hint alone does not name the task.
            if (QWidget *W = QApplication::focusWidget()) {
                QString Hint = ControlHint(W);
                if (W == lbMyBackups && lbMyBackups->currentItem())
                    Hint += QLatin1Char(' ') + lbMyBackups->currentItem()->text();
                if (!Hint.isEmpty())
                    ShowInfoMessage(Hint);
            }
            return true;
        default: return false;
        }
    }
    return false;
}
