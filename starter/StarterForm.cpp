/*
 * Shows and edits the starter's groups in one window and starts them, or makes desktop shortcuts
 * and scheduled tasks that do. The group at TaskIndex is copied into the controls by ShowGroup and
 * back by StoreGroup, so handlers that need current data or change the group call StoreGroup
 * first. These steps touch only FRun.Settings in memory; SaveSettings writes the file, before a
 * backup run and on closing. The scheduler is connected once, when the window first shows.
 * ShowStarterWindow creates the form, supplies that connection and runs the event loop.
 */
#include "starter/StarterForm.h"

#include "companion/CompanionUtils.h"
#include "controls/EditHistListDialog.h"
#include "controls/ImageLoader.h"
#include "controls/InputTextDialog.h"
#include "controls/ProgramStartup.h"
#include "controls/ScreenFit.h"
#include "controls/ShellDirDialog.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/VxFormUtils.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinShell.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "editor/NewPwdDlg.h"
#include "platform/DesktopLinks.h"
#include "schedule/CommandLines.h"
#include "schedule/ui/ShortcutDlg.h"
#include "schedule/ui/TaskSchedDlg.h"
#include "starter/AppDlg.h"
#include "starter/StarterMailDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// The values are positions in the icon name list that the constructor gives to imlGlyphs: glKey is
// 10 and "key" stands at position 10 there. A glyph added or moved here needs the same change in
// that list, or the buttons behind it show the wrong icon.
enum {
    glStart,
    glAdd,
    glRemove,
    glUp,
    glDown,
    glEdit,
    glLog,
    glFolder,
    glNew,
    glList,
    glKey,
    glMail,
    glApp,
    glSchedule,
    glScheduleEdit,
    glDesktop,
    glInfo,
    glHelp,
    glQuit
};
constexpr int DefaultStartDelay = 20;

// Line breaks and other control characters: the settings file keeps a value
// on one line and would change such a name or path when it is saved.
bool HasControlChars(const QString &Text)
{
    // The category covers U+0000 to U+001F and U+007F to U+009F, so a tab is refused as well as a
    // line break. An empty text passes; callers test for that themselves where it matters.
    for (const QChar c : Text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// The command line takes a word beginning with "-" or "/" as an option: a
// group of such a name could never run from a shortcut or scheduled task.
bool LooksLikeOption(const QString &Name)
{
    return Name.startsWith(u'-') || Name.startsWith(u'/');
}

constexpr int MinFixedPasswordLength = 2;

// A button that shows its glyph and follows the list's size.
TKqButton *IconButton(QWidget *Parent, const char *Name, TSVGIconImageList *Images, int Glyph)
{
    return NewDialogButton(Parent, Name, Images, Glyph, 0);
}
} // namespace

// Builds the controls, connects them, sets the hooks for file choice and scheduling, then fills in
// the settings. The order matters at the end: retranslate needs the finished controls, and
// ShowGroup needs the names already in cbTasks to select one. Run is kept and its settings are
// edited in place.
TMainForm::TMainForm(TStarterRun &Run, const TStarterIniPlace &Place, QWidget *Parent)
    : TVxForm(Parent), FRun(Run), FPlace(Place)
{
    InitDialog("MainForm", QStringLiteral("vx-starter.html"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    imlGlyphs = new TSVGIconImageList(
        {QStringLiteral("start"), QStringLiteral("add"), QStringLiteral("remove"), QStringLiteral("arrow-up"),
         QStringLiteral("arrow-down"), QStringLiteral("edit"), QStringLiteral("doc-view"), QStringLiteral("folder"),
         QStringLiteral("group-new"), QStringLiteral("list"), QStringLiteral("key"), QStringLiteral("mail-send"),
         QStringLiteral("external"), QStringLiteral("scheduler"), QStringLiteral("schedule-on"),
         QStringLiteral("desktop"),
         QStringLiteral("info-blue"), QStringLiteral("query-green"), QStringLiteral("close")},
        24, this);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {imlGlyphs});

    // At a large scale the window scrolls rather than squeeze its controls.
    auto *layout = new QVBoxLayout(ScrollingPage(this));
    auto *top = new QHBoxLayout;
    laTasks = new QLabel(this);
    cbTasks = new QComboBox(this);
    cbTasks->setObjectName(QStringLiteral("cbTasks"));
    cbTasks->setMinimumWidth(220);
    laTasks->setBuddy(cbTasks);
    bbNewGroup = IconButton(this, "bbNewGroup", imlGlyphs, glNew);
    bbEditGroups = IconButton(this, "bbEditGroups", imlGlyphs, glList);
    top->addWidget(laTasks);
    top->addWidget(cbTasks, 1);
    top->addWidget(bbNewGroup);
    top->addWidget(bbEditGroups);
    layout->addLayout(top);

    auto *middle = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    laAccount = new QLabel(this);
    edAccount = new QLineEdit(this);
    edAccount->setObjectName(QStringLiteral("edAccount"));
    laAccount->setBuddy(edAccount);
    left->addWidget(laAccount);
    left->addWidget(edAccount);
    gbPassword = new QGroupBox(this);
    auto *pwd = new QGridLayout(gbPassword);
    rbPwdPrompt = new QRadioButton(gbPassword);
    rbPwdPrompt->setObjectName(QStringLiteral("rbPwdPrompt"));
    rbPwdFixed = new QRadioButton(gbPassword);
    rbPwdFixed->setObjectName(QStringLiteral("rbPwdFixed"));
    btnUserPwd = IconButton(gbPassword, "btnUserPwd", imlGlyphs, glKey);
    pwd->addWidget(rbPwdPrompt, 0, 0);
    pwd->addWidget(rbPwdFixed, 1, 0);
    pwd->addWidget(btnUserPwd, 1, 1);
    left->addWidget(gbPassword);
    rgStatus = new QGroupBox(this);
    rgStatus->setObjectName(QStringLiteral("rgStatus"));
    auto *status = new QVBoxLayout(rgStatus);
    StatusGroup = new QButtonGroup(this);
    // The button ids 0 to 4 are the values stored in a group's Status, and retranslate labels the
    // buttons in the same order. Reordering them would change the meaning of settings already
    // saved.
    for (int i = 0; i < 5; ++i) {
        rbStatus[i] = new QRadioButton(rgStatus);
        rbStatus[i]->setObjectName(QStringLiteral("rbStatus%1").arg(i));
        StatusGroup->addButton(rbStatus[i], i);
        status->addWidget(rbStatus[i]);
    }
    paStat = new QWidget(rgStatus);
    auto *stat = new QHBoxLayout(paStat);
    stat->setContentsMargins(0, 0, 0, 0);
    laWait = new QLabel(paStat);
    reWait = new QSpinBox(paStat);
    reWait->setObjectName(QStringLiteral("reWait"));
    reWait->setRange(1, 99);
    reWait->setSuffix(QStringLiteral(" s"));
    laWait->setBuddy(reWait);
    stat->addWidget(laWait);
    stat->addWidget(reWait);
    stat->addStretch(1);
    status->addWidget(paStat);
    left->addWidget(rgStatus);
    cbSplash = new QCheckBox(this);
    cbSplash->setObjectName(QStringLiteral("cbSplash"));
    cbSound = new QCheckBox(this);
    cbSound->setObjectName(QStringLiteral("cbSound"));
    cbParallel = new QCheckBox(this);
    cbParallel->setObjectName(QStringLiteral("cbParallel"));
    cbDelay = new QCheckBox(this);
    cbDelay->setObjectName(QStringLiteral("cbDelay"));
    reDelay = new QSpinBox(this);
    reDelay->setObjectName(QStringLiteral("reDelay"));
    reDelay->setRange(0, 3600);
    reDelay->setSingleStep(5);
    // Set before valueChanged is connected, so it does not reach the handler that ticks cbDelay.
    reDelay->setValue(10);
    reDelay->setSuffix(QStringLiteral(" s"));
    cbRunAs = new QCheckBox(this);
    cbRunAs->setObjectName(QStringLiteral("cbRunAs"));
    left->addWidget(cbSplash);
    left->addWidget(cbSound);
    left->addWidget(cbParallel);
    auto *delay = new QHBoxLayout;
    delay->addSpacing(16);
    delay->addWidget(cbDelay);
    delay->addWidget(reDelay);
    delay->addStretch(1);
    left->addLayout(delay);
    left->addWidget(cbRunAs);
    laLogDir = new QLabel(this);
    edLogDir = new QLineEdit(this);
    edLogDir->setObjectName(QStringLiteral("edLogDir"));
    laLogDir->setBuddy(edLogDir);
    bbLogDir = IconButton(this, "bbLogDir", imlGlyphs, glFolder);
    auto *logDir = new QHBoxLayout;
    logDir->addWidget(edLogDir, 1);
    logDir->addWidget(bbLogDir);
    left->addWidget(laLogDir);
    left->addLayout(logDir);
    left->addStretch(1);
    middle->addLayout(left);

    auto *right = new QVBoxLayout;
    laTaskList = new QLabel(this);
    lbTasks = new QListWidget(this);
    lbTasks->setObjectName(QStringLiteral("lbTasks"));
    lbTasks->setMinimumWidth(360);
    laTaskList->setBuddy(lbTasks);
    right->addWidget(laTaskList);
    auto *list = new QHBoxLayout;
    list->addWidget(lbTasks, 1);
    auto *listButtons = new QVBoxLayout;
    bbAddTask = IconButton(this, "bbAddTask", imlGlyphs, glAdd);
    bbRemTask = IconButton(this, "bbRemTask", imlGlyphs, glRemove);
    UpBtn = IconButton(this, "UpBtn", imlGlyphs, glUp);
    DownBtn = IconButton(this, "DownBtn", imlGlyphs, glDown);
    bbEdit = IconButton(this, "bbEdit", imlGlyphs, glEdit);
    bbShowVxLog = IconButton(this, "bbShowVxLog", imlGlyphs, glLog);
    for (TKqButton *b : {bbAddTask, bbRemTask, UpBtn, DownBtn, bbEdit, bbShowVxLog})
        listButtons->addWidget(b);
    listButtons->addStretch(1);
    list->addLayout(listButtons);
    right->addLayout(list, 1);
    auto *mail = new QHBoxLayout;
    cbMail = new QCheckBox(this);
    cbMail->setObjectName(QStringLiteral("cbMail"));
    MailBtn = IconButton(this, "MailBtn", imlGlyphs, glMail);
    mail->addWidget(cbMail);
    mail->addWidget(MailBtn);
    mail->addStretch(1);
    right->addLayout(mail);
    middle->addLayout(right, 1);
    layout->addLayout(middle, 1);

    auto *bottom = new QHBoxLayout;
    bbStart = IconButton(this, "bbStart", imlGlyphs, glStart);
    bbStartApp = IconButton(this, "bbStartApp", imlGlyphs, glApp);
    bbNewWinTask = IconButton(this, "bbNewWinTask", imlGlyphs, glSchedule);
    bbEditWinTask = IconButton(this, "bbEditWinTask", imlGlyphs, glScheduleEdit);
    bbDesktop = IconButton(this, "bbDesktop", imlGlyphs, glDesktop);
    bbShowLog = IconButton(this, "bbShowLog", imlGlyphs, glLog);
    bbInfo = IconButton(this, "bbInfo", imlGlyphs, glInfo);
    bbHelp = IconButton(this, "bbHelp", imlGlyphs, glHelp);
    bbQuit = IconButton(this, "bbQuit", imlGlyphs, glQuit);
    for (TKqButton *b : {bbStart, bbStartApp, bbNewWinTask, bbEditWinTask, bbDesktop, bbShowLog})
        bottom->addWidget(b);
    bottom->addStretch(1);
    laVersion = new QLabel(this);
    bottom->addWidget(laVersion);
    for (TKqButton *b : {bbInfo, bbHelp, bbQuit})
        bottom->addWidget(b);
    layout->addLayout(bottom);

    // The add button calls through this member at the time of the click, so a function assigned
    // later takes effect. A cancelled file dialog returns an empty list, which AddTaskFiles
    // ignores.
    SelectTaskFiles = [this] {
        const QString dir = !FRun.Settings.LastDir.isEmpty() ? FRun.Settings.LastDir : GetMyDocumentsDir() + QStringLiteral("/Voskarex");
        return QFileDialog::getOpenFileNames(this, Tr(N_("Select backup task")), dir,
                                             Tr(N_("Backup tasks")) + QStringLiteral(" (*.buj);;") + Tr(N_("all"))
                                                 + QStringLiteral(" (*)"));
    };

    // QComboBox::activated comes only from the user's choice, not from setCurrentIndex, so
    // ShowGroup can select an entry without starting this again. TaskIndex still names the old
    // group when StoreGroup runs; with the calls swapped, the edits would be lost.
    connect(cbTasks, &QComboBox::activated, this, [this](int Index) {
        StoreGroup();
        ShowGroup(Index);
    });
    connect(bbNewGroup, &QAbstractButton::clicked, this, &TMainForm::NewGroupClick);
    connect(bbEditGroups, &QAbstractButton::clicked, this, &TMainForm::EditGroupsClick);
    // Choosing the prompt drops the fixed password at once. Like the other clicked handlers, this
    // does not run for setChecked, so ShowGroup can set the radio buttons without wiping the
    // password it has just loaded.
    connect(rbPwdPrompt, &QAbstractButton::clicked, this, [this] { UserPwd.clear(); });
    connect(rbPwdFixed, &QAbstractButton::clicked, this, [this] {
        if (UserPwd.isEmpty())
            FixedPasswordClick(false);
    });
    connect(btnUserPwd, &QAbstractButton::clicked, this, [this] { FixedPasswordClick(true); });
    // Runs only on a click; ShowGroup therefore sets the visibility of the wait time itself when
    // it loads a group.
    connect(StatusGroup, &QButtonGroup::idClicked, this,
            [this](int Id) { paStat->setVisible(Id == swClose || Id == swWaitOnError); });
    connect(cbParallel, &QAbstractButton::clicked, this, &TMainForm::UpdateDelayControls);
    // Ticking the box while the delay is 0 sets 20 seconds, because a ticked box with a zero delay
    // would contradict the rule in UpdateDelayControls that the box is on only above 0.
    connect(cbDelay, &QAbstractButton::clicked, this, [this](bool On) {
        if (On && reDelay->value() == 0)
            reDelay->setValue(DefaultStartDelay);
    });
    // Unlike clicked, valueChanged also fires when code sets the value. FFilling keeps the handler
    // quiet while ShowGroup loads a group; UpdateDelayControls then sets the box once.
    connect(reDelay, &QSpinBox::valueChanged, this, [this](int V) {
        if (!FFilling)
            cbDelay->setChecked(V > 0);
    });
    connect(bbLogDir, &QAbstractButton::clicked, this, &TMainForm::LogDirClick);
    connect(bbAddTask, &QAbstractButton::clicked, this, [this] { AddTaskFiles(SelectTaskFiles()); });
    connect(bbRemTask, &QAbstractButton::clicked, this, &TMainForm::RemoveTaskClick);
    connect(UpBtn, &QAbstractButton::clicked, this, [this] { MoveTask(-1); });
    connect(DownBtn, &QAbstractButton::clicked, this, [this] { MoveTask(1); });
    connect(bbEdit, &QAbstractButton::clicked, this, &TMainForm::EditTaskClick);
    connect(lbTasks, &QListWidget::itemDoubleClicked, this, &TMainForm::EditTaskClick);
    connect(bbShowVxLog, &QAbstractButton::clicked, this, &TMainForm::ShowTaskLog);
    connect(bbShowLog, &QAbstractButton::clicked, this, &TMainForm::ShowStarterLog);
    connect(cbMail, &QAbstractButton::clicked, this, [this] { MailClick(true); });
    connect(MailBtn, &QAbstractButton::clicked, this, [this] { MailClick(false); });
    connect(bbStart, &QAbstractButton::clicked, this, &TMainForm::StartBackup);
    connect(bbStartApp, &QAbstractButton::clicked, this, &TMainForm::StartAppClick);
    connect(bbNewWinTask, &QAbstractButton::clicked, this, &TMainForm::NewWinTaskClick);
    connect(bbEditWinTask, &QAbstractButton::clicked, this, &TMainForm::EditWinTaskClick);
    connect(bbDesktop, &QAbstractButton::clicked, this, &TMainForm::DesktopClick);
    connect(bbInfo, &QAbstractButton::clicked, this, [this] {
        ShowInfoMessage(GetPackageInfoText(FRun.VxPath, ProgramDate, 3));
    });
    connect(bbHelp, &QAbstractButton::clicked, this, [] { ShowHelp(QStringLiteral("vx-starter.html")); });
    connect(bbQuit, &QAbstractButton::clicked, this, &QWidget::close);

    // The program's one wizard, on the tasks that start the starter; new
    // tasks default to the task folder.
    const QString jobDir = GetMyDocumentsDir() + QStringLiteral("/Voskarex");
    // jobDir is captured by value because the function is called long after the constructor's
    // local variable is gone. The result is the wizard's modal result, which NewWinTaskClick tests
    // for mrRetry.
    NewScheduledTask = [jobDir](const QString &Name, const QString &CmdLine, bool Retry) {
        return TaskScheduleDialog()->Execute(-1, paStarter, jobDir, Name, CmdLine, Retry);
    };
    // The wizard object is reached through TaskScheduleDialog() on each call, and the check is
    // assigned before Execute so that shortcuts edited inside it obey the same rules as those made
    // in this window. Nr and Trg come back for a repeated call.
    EditScheduledTask = [jobDir](int AIndex, int ATrgIndex, const QString &Groups, int &Nr, int &Trg, bool Retry) {
        TaskScheduleDialog()->ShortcutCheck = StarterShortcutChecks;
        return TaskScheduleDialog()->Execute(AIndex, ATrgIndex, paStarter, jobDir, QString(), Groups, Nr, Trg, Retry);
    };
    InitPrinterSettings(PrinterSettings);
    LoadPrinterSettings(FPlace.SettingsDir + QStringLiteral("Voskarex.ini"), QStringLiteral("Printer"), PrinterSettings);

    retranslate();
    if (FRun.Settings.HasPos)
        move(FRun.Settings.Left, FRun.Settings.Top);
    // resize also sets Qt::WA_Resized. ShowStarterWindow tests that attribute and calls adjustSize
    // only when no stored size was applied here.
    if (FRun.Settings.Width > 0 && FRun.Settings.Height > 0)
        resize(FRun.Settings.Width, FRun.Settings.Height);
    cbMail->setChecked(FRun.Settings.Mail.Enabled);
    for (const auto &g : FRun.Settings.Groups)
        cbTasks->addItem(g->Desc);
    // With no groups in the settings, one is created so that the window has something to edit.
    // AddGroup's call to StoreGroup does nothing then, as Group() returns null for any index into
    // an empty list.
    if (FRun.Settings.Groups.empty())
        AddGroup(Tr(N_("New group")));
    else
        ShowGroup(InitialTaskIndex(FRun.Settings.Groups, FRun.Settings.LastTask));
}

// Can run again after construction, since it only sets texts on existing controls. Group names are
// the user's data and stay as they are, and the tooltips of the task rows are set by FillTaskItem
// instead.
void TMainForm::retranslate()
{
    setWindowTitle(Tr(N_("Start Voskara under different user account")));
    laTasks->setText(Tr(N_("Group name:")));
    cbTasks->setPlaceholderText(Tr(N_("Group name")));
    bbNewGroup->setToolTip(Tr(N_("Add new group")));
    bbEditGroups->setToolTip(Tr(N_("Edit group list")));
    laAccount->setText(Tr(N_("User account:")));
    edAccount->setPlaceholderText(Tr(N_("empty: your own account")));
    gbPassword->setTitle(Tr(N_("Password")));
    rbPwdPrompt->setText(Tr(N_("Prompt for password")));
    rbPwdFixed->setText(Tr(N_("Use fixed password")));
    btnUserPwd->setToolTip(Tr(N_("Enter fixed password for user account")));
    rgStatus->setTitle(Tr(N_("Status window")));
    // N_ only marks the texts; Tr translates them in the loop below. Position i belongs to the
    // button with id i.
    const char *status[] = {N_("None"), N_("Close automatically"), N_("Always wait for prompt"),
                            N_("Wait for prompt only on errors"), N_("Show only on errors")};
    for (int i = 0; i < 5; ++i)
        rbStatus[i]->setText(Tr(status[i]));
    laWait->setText(Tr(N_("Status display time:")));
    cbSplash->setText(Tr(N_("No splash screen")));
    cbSound->setText(Tr(N_("Play sound")));
    cbParallel->setText(Tr(N_("Parallel processing of tasks")));
    cbDelay->setText(Tr(N_("Delay between tasks")));
    cbRunAs->setText(Tr(N_("Run as administrator")));
    laLogDir->setText(Tr(N_("Directory for log files:")));
    bbLogDir->setToolTip(Tr(N_("Select log directory")));
    laTaskList->setText(Tr(N_("Selected backup tasks")));
    bbAddTask->setToolTip(Tr(N_("Add backup task to list")));
    bbRemTask->setToolTip(Tr(N_("Remove backup task from list")));
    UpBtn->setToolTip(Tr(N_("Move up")));
    DownBtn->setToolTip(Tr(N_("Move down")));
    bbEdit->setToolTip(Tr(N_("Edit backup task")));
    bbShowVxLog->setToolTip(Tr(N_("Show backup log file")));
    cbMail->setText(Tr(N_("Send mail on errors")));
    MailBtn->setToolTip(Tr(N_("Settings for automatic E-Mail delivery after backup")));
    bbStart->setText(Tr(N_("Start backup")));
    bbStartApp->setToolTip(Tr(N_("Start an application under different user account")));
    bbNewWinTask->setToolTip(Tr(N_("Create scheduled task")));
    bbEditWinTask->setToolTip(Tr(N_("Edit scheduled task")));
    bbDesktop->setToolTip(Tr(N_("Create Desktop shortcut to start backups")));
    bbShowLog->setToolTip(Tr(N_("Show VxStarter log file")));
    bbInfo->setToolTip(Tr(N_("Information")));
    bbHelp->setToolTip(Tr(N_("Help")));
    bbQuit->setText(Tr(N_("Quit")));
    laVersion->setText(GetProgVersionText(3));
}

// The group on show, or null when TaskIndex fits no entry, such as -1. The list keeps ownership,
// and the pointer is dead once EditGroupsClick has dropped that group, so fetch it anew rather
// than keep it.
TTaskProperties *TMainForm::Group() const
{
    if (TaskIndex < 0 || TaskIndex >= int(FRun.Settings.Groups.size()))
        return nullptr;
    return FRun.Settings.Groups[TaskIndex].get();
}

// The file is looked up when the row is filled, not later: a medium plugged in afterwards shows as
// present once the group is shown again. A grey row can still be checked, moved and stored.
void TMainForm::FillTaskItem(QListWidgetItem *Item, const QString &Path, bool Checked)
{
    Item->setText(Path);
    Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
    // A task whose medium is away stays listed, greyed.
    const bool there = FileExists(Path);
    Item->setForeground(there ? QPalette().text() : QPalette().brush(QPalette::Disabled, QPalette::Text));
    Item->setToolTip(there ? QString() : Tr(N_("Task file not found")));
}

// Loads a group into the controls and makes it the current one. What the controls held before is
// overwritten, so a caller that wants to keep it must call StoreGroup first, while TaskIndex still
// names the old group. An index that fits no group just leaves the task list empty.
void TMainForm::ShowGroup(int Index)
{
    TaskIndex = Index;
    TTaskProperties *g = Group();
    FFilling = true;
    lbTasks->clear();
    if (g) {
        // The last group is remembered by name, not by position; the constructor hands the name to
        // InitialTaskIndex to choose the group to open.
        FRun.Settings.LastTask = g->Desc;
        cbTasks->setCurrentIndex(Index);
        edAccount->setText(g->User);
        UserPwd = g->Pwd;
        // Without a stored password the prompt is selected whatever PwdPrompt says, so "fixed" is
        // not shown with nothing behind it. StoreGroup applies the same rule on the way back.
        const bool prompt = g->PwdPrompt || g->Pwd.isEmpty();
        rbPwdPrompt->setChecked(prompt);
        rbPwdFixed->setChecked(!prompt);
        if (QAbstractButton *b = StatusGroup->button(g->Status))
            b->setChecked(true);
        paStat->setVisible(g->Status == swClose || g->Status == swWaitOnError);
        reWait->setValue(g->Delay);
        cbSplash->setChecked(g->NoSplash);
        cbSound->setChecked(g->PlaySound);
        cbParallel->setChecked(g->ParProc);
        reDelay->setValue(g->StartDelay);
        cbRunAs->setChecked(g->RunAs);
        edLogDir->setText(g->AltLogDir);
        bbShowVxLog->setEnabled(!g->AltLogDir.isEmpty() && DirectoryExists(g->AltLogDir));
        for (int i = 0; i < g->TaskCount(); ++i)
            FillTaskItem(new QListWidgetItem(lbTasks), g->TaskName(i), g->IsChecked(i));
        if (lbTasks->count() > 0)
            lbTasks->setCurrentRow(0);
    }
    FFilling = false;
    // Needed after the loading: the handler of reDelay was held off by FFilling, so cbDelay may
    // still show the state of the previous group.
    UpdateDelayControls();
}

// Copies the controls into the current group in memory and does nothing when there is none. The
// group's name is not among them; it changes only in EditGroupsClick.
void TMainForm::StoreGroup()
{
    TTaskProperties *g = Group();
    if (!g)
        return;
    FRun.Settings.LastTask = g->Desc;
    g->AltLogDir = edLogDir->text();
    g->User = edAccount->text().trimmed();
    g->Pwd = UserPwd;
    g->PwdPrompt = rbPwdPrompt->isChecked() || UserPwd.isEmpty();
    // checkedId is -1 when no button is checked; that is stored as 0, "None".
    g->Status = qMax(0, StatusGroup->checkedId());
    g->NoSplash = cbSplash->isChecked();
    g->PlaySound = cbSound->isChecked();
    g->ParProc = cbParallel->isChecked();
    g->RunAs = cbRunAs->isChecked();
    g->StartDelay = reDelay->value();
    g->Delay = reWait->value();
    // The tasks are rebuilt from the rows, so additions, removals, moves and check marks made in
    // the list reach the group only here. Row order becomes task order.
    g->ClearTasks();
    for (int i = 0; i < lbTasks->count(); ++i)
        g->AddTask(lbTasks->item(i)->text(), lbTasks->item(i)->checkState() == Qt::Checked);
}

// Writes the settings as they stand in memory, so StoreGroup has to come first. False means that
// nothing was saved and that the user has been told: StartBackup then does not run, while
// closeEvent closes the window all the same.
bool TMainForm::SaveSettings()
{
    // x and y include the window frame while width and height do not, which matches move and
    // resize in the constructor. Mixing them with geometry() would shift the window by the frame
    // on each start.
    FRun.Settings.Top = y();
    FRun.Settings.Left = x();
    FRun.Settings.Height = height();
    FRun.Settings.Width = width();
    // Settings that were never read would replace the groups the file holds.
    if (FRun.Settings.ReadFailed) {
        ShowErrorMessage(Format(Tr(N_("\"%s\" could not be read when the program started: the settings are not "
                                      "saved, so that the file keeps what it holds.")),
                                {FPlace.IniName}));
        return false;
    }
    try {
        WriteStarterSettings(FPlace.IniName, FRun.Settings);
        return true;
    } catch (const Exception &e) {
        ShowErrorMessage(e.Message());
        return false;
    }
}

// The number is the source and the box follows it: a delay of 0 unticks the box, 5 ticks it. Both
// can be used only with parallel processing, but their values are kept when it is off.
void TMainForm::UpdateDelayControls()
{
    const bool par = cbParallel->isChecked();
    cbDelay->setEnabled(par);
    reDelay->setEnabled(par);
    cbDelay->setChecked(reDelay->value() > 0);
}

// Adds a group and shows it. False means that the name was empty or refused; true also covers a
// name that already exists, even if the user declines to edit that group. Names are trimmed before
// the tests, so " -x" is refused like "-x".
bool TMainForm::AddGroup(const QString &Name)
{
    const QString name = Name.trimmed();
    if (name.isEmpty())
        return false;
    if (name.contains(u',')) {
        ShowErrorMessage(Format(Tr(N_("A group name cannot hold \"%s\": the command line separates groups by it.")),
                                {QStringLiteral(",")}));
        return false;
    }
    if (HasControlChars(name)) {
        ShowErrorMessage(Tr(N_("A group name cannot hold line breaks or other control characters.")));
        return false;
    }
    if (LooksLikeOption(name)) {
        ShowErrorMessage(Format(Tr(N_("A group name cannot begin with \"%s\": the command line reads such a word as "
                                      "an option.")),
                                {name.left(1)}));
        return false;
    }
    const int existing = FindGroup(FRun.Settings.Groups, name);
    if (existing >= 0) {
        if (AskConfirmation(Format(Tr(N_("Group \"%s\" already exists - Edit?")), {name}))) {
            StoreGroup();
            ShowGroup(existing);
        }
        return true;
    }
    // Must come before ShowGroup replaces the contents of the controls, or the last edits to the
    // previous group would be lost.
    StoreGroup();
    auto g = std::make_unique<TTaskProperties>(name);
    // Taken before push_back, so the size is the position the group is about to get: 3 with three
    // groups present. It must also be set before the move, which leaves g empty.
    g->Index = int(FRun.Settings.Groups.size());
    FRun.Settings.Groups.push_back(std::move(g));
    cbTasks->addItem(name);
    ShowGroup(int(FRun.Settings.Groups.size()) - 1);
    return true;
}

void TMainForm::NewGroupClick()
{
    QString name;
    if (InputText(bbNewGroup->mapToGlobal(QPoint(0, bbNewGroup->height())), Tr(N_("Add new group")), Tr(N_("Name:")),
                  false, name))
        AddGroup(name);
}

// Lets the user rename, reorder and delete groups as plain texts, then rebuilds the group list
// from the result. Each entry carries its old position: if A, B, C comes back as C, A, the numbers
// 2 and 0 bring over the matching groups with their settings, and B is dropped. Cancelling leaves
// the groups as they were.
void TMainForm::EditGroupsClick()
{
    StoreGroup();
    TListItems items;
    for (int i = 0; i < int(FRun.Settings.Groups.size()); ++i)
        items.append({FRun.Settings.Groups[i]->Desc, QVariant(i)});
    int index = TaskIndex;
    if (!EditHistoryList(bbEditGroups->mapToGlobal(QPoint(0, bbEditGroups->height())), Tr(N_("Edit group list")),
                         Tr(N_("Backup groups")), items, true, true, index))
        return;
    TGroupList kept;
    for (const TListItem &item : items) {
        // A group can be taken over once only. Its slot is null after the move, so a second entry
        // with the same number is passed over, as is a number outside the list.
        const int old = item.Object.toInt();
        if (old < 0 || old >= int(FRun.Settings.Groups.size()) || !FRun.Settings.Groups[old])
            continue;
        auto g = std::move(FRun.Settings.Groups[old]);
        // The command line separates groups by commas.
        if (!item.Text.trimmed().isEmpty() && !item.Text.contains(u',') && !HasControlChars(item.Text)
            && !LooksLikeOption(item.Text.trimmed()))
            g->Desc = item.Text.trimmed();
        // Numbered by the new position, counting only the groups kept, so Index goes on matching
        // the place in the list.
        g->Index = int(kept.size());
        kept.push_back(std::move(g));
    }
    // Groups that no entry claimed are destroyed here, with their settings. An empty result is
    // filled up with one new group, so that the qBound below has a valid range.
    FRun.Settings.Groups = std::move(kept);
    if (FRun.Settings.Groups.empty())
        FRun.Settings.Groups.push_back(std::make_unique<TTaskProperties>(Tr(N_("New group"))));
    cbTasks->clear();
    for (const auto &g : FRun.Settings.Groups)
        cbTasks->addItem(g->Desc);
    // The old position means nothing in the rebuilt list. The dialog's index is then limited to
    // it: with two groups left, 4 becomes 1 and -1 becomes 0.
    TaskIndex = -1;
    ShowGroup(qBound(0, index, int(FRun.Settings.Groups.size()) - 1));
}

// Asks for the fixed password and brings the radio buttons into line with the answer. FromButton
// is true for the key button and false when the "fixed" choice itself was clicked.
void TMainForm::FixedPasswordClick(bool FromButton)
{
    // The dialog works on a copy, so a cancelled entry leaves the present password alone.
    QString pwd = UserPwd;
    const bool ok = EnterNewPasswordAt(btnUserPwd->mapToGlobal(QPoint(0, btnUserPwd->height())),
                                       Tr(N_("User name: ")) + edAccount->text(), pwd, true, false,
                                       MinFixedPasswordLength);
    if (ok)
        UserPwd = pwd;
    // Cancelling from the key button falls back to the prompt only if there is no password; an
    // existing one stays in use. Cancelling from the radio button always falls back, since that
    // path opens the dialog only when there was none.
    if (FromButton ? UserPwd.isEmpty() : !ok) {
        UserPwd.clear();
        rbPwdPrompt->setChecked(true);
    } else if (!UserPwd.isEmpty())
        rbPwdFixed->setChecked(true);
}

// Appends the files as checked rows to the list, not yet to the group; StoreGroup does that. A
// refused path gets its message and the rest are still added. LastDir follows accepted files only
// and is where the next file dialog opens.
void TMainForm::AddTaskFiles(const QStringList &Files)
{
    for (const QString &f : Files) {
        if (f.isEmpty())
            continue;
        if (HasControlChars(f) || HasRawNameBytes(f)) {
            ShowErrorMessage(Format(Tr(N_("\"%s\" cannot be listed: its path holds a line break, another control "
                                          "character or bytes that are no UTF-8, which the settings file cannot "
                                          "keep.")),
                                    {ShownText(f)}));
            continue;
        }
        FillTaskItem(new QListWidgetItem(lbTasks), f, true);
        FRun.Settings.LastDir = QFileInfo(f).absolutePath();
    }
    if (!Files.isEmpty())
        lbTasks->setCurrentRow(lbTasks->count() - 1);
}

void TMainForm::RemoveTaskClick()
{
    const int row = lbTasks->currentRow();
    if (row < 0)
        return;
    // takeItem hands the row over to the caller, so it has to be deleted here. The selection then
    // stays at the same position, or moves to the new last row: removing row 2 of three selects
    // row 1.
    delete lbTasks->takeItem(row);
    if (lbTasks->count() > 0)
        lbTasks->setCurrentRow(qMin(row, lbTasks->count() - 1));
}

// Moves the selected task up (-1) or down (1) and does nothing at the ends of the list. The test
// of row is needed besides that of the target: without a selection, -1 + 1 gives the valid row 0.
void TMainForm::MoveTask(int Delta)
{
    const int row = lbTasks->currentRow();
    const int to = row + Delta;
    if (row < 0 || to < 0 || to >= lbTasks->count())
        return;
    QListWidgetItem *item = lbTasks->takeItem(row);
    lbTasks->insertItem(to, item);
    lbTasks->setCurrentRow(to);
}

// Opens the selected task in the backup program and waits for it. StoreGroup comes first because
// the path and log directory are read from the group, not from the controls.
void TMainForm::EditTaskClick()
{
    StoreGroup();
    TTaskProperties *g = Group();
    if (!g || g->TaskCount() == 0) {
        ShowErrorMessage(Tr(N_("No backup tasks specified!")));
        return;
    }
    if (!IsOwnAccount(g->User)) {
        // Another account has no display: its programs run unattended.
        ShowErrorMessage(Format(Tr(N_("Voskara runs without a window under the account \"%s\": "
                                      "edit the task under your own account.")),
                                {g->User}));
        return;
    }
    // Without a selection the first task is edited; the count was tested above, so row 0 exists.
    // Rows and task numbers agree because StoreGroup has just rebuilt the tasks.
    const int row = qMax(0, lbTasks->currentRow());
    QString cmd = DoubleQuoteCommandArg(FRun.VxPath) + MakeValueOption(QStringLiteral("startapp"), QStringLiteral("vxstarter"));
    if (!g->AltLogDir.isEmpty())
        cmd += MakeValueOption(QStringLiteral("logdir"), g->AltLogDir);
    cmd += u' ' + DoubleQuoteCommandArg(g->TaskName(row)) + MakeOption(QStringLiteral("edit"));
    QString msg;
    // The window takes no input until the editor has ended, so the group cannot be changed or
    // started a second time meanwhile. The password is left empty, as only the user's own account
    // gets this far.
    setEnabled(false);
    const int r = FRun.RunSequential(g->User, QString(), cmd, msg);
    setEnabled(true);
    if (r != 0)
        ShowErrorMessage(msg);
}

void TMainForm::LogDirClick()
{
    QString dir = edLogDir->text();
    if (dir.isEmpty() || QDir::isRelativePath(dir))
        dir = FPlace.SettingsDir;
    // Climbs to the nearest directory that exists, so the dialog does not start at a missing
    // place: from "/home/u/logs/old" it goes to "/home/u" if "logs" is gone. The test for "/" ends
    // the loop at the root.
    while (!dir.isEmpty() && !DirectoryExists(dir) && dir != QLatin1String("/"))
        dir = QFileInfo(QDir::cleanPath(dir)).path();
    if (SelectShellDirectory(Tr(N_("Select log directory")), false, false, FPlace.SettingsDir, dir))
        edLogDir->setText(dir);
}

// Shared by both log viewers. Section is the text that marks the start of a run in the given log
// and serves the section buttons; the "  *** " mark serves the error buttons. It must match what
// the log's writer puts there.
void TMainForm::ShowLogFile(const QString &Title, const QString &File, const QString &Section)
{
    ShowTextFileEx(Title, File, Tr(N_("Previous section")), Tr(N_("Next section")), Section, Tr(N_("Previous error")),
                   Tr(N_("Next error")), QStringLiteral("  *** "), QString(), QPoint(-1, -1), -1, stModal,
                   ShowButton(sbPrint) | ShowButton(sbSearch) | ShowButton(sbSection) | ShowButton(sbError),
                   PrinterSettings, 0);
}

void TMainForm::ShowStarterLog()
{
    if (!FileExists(FRun.LogName)) {
        ShowErrorMessage(Tr(N_("Log file not found: ")) + FRun.LogName);
        return;
    }
    ShowLogFile(windowTitle(), FRun.LogName, QStringLiteral("VxStarter"));
}

// Works out where a task writes its log, from the task file's own settings. The result is empty if
// the task file is missing, and it may name a log that does not exist yet, so callers test for
// that. A task without a LogName gets Voskarex.log in the general log directory.
QString GetTaskLogFileName(const QString &TaskFile, const QString &GroupLogDir)
{
    if (TaskFile.isEmpty() || !FileExists(TaskFile))
        return QString();
    QString name = ReadIniString(TaskFile, QStringLiteral("Global"), QStringLiteral("LogName"), QString());
    if (name.isEmpty())
        return GetLogDir() + QStringLiteral("Voskarex.log");
    name = ExpandBackupLogName(name, TaskFile,
                               ReadIniString(TaskFile, QStringLiteral("Global"), QStringLiteral("Destination"), QString()));
    // Only a relative name is joined to a directory. One that still begins with %dest% after the
    // expansion is handed back as it stands, since putting a log directory in front would give a
    // wrong path.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1String("%dest%"), Qt::CaseInsensitive))
        return name;
    // The group's directory counts only if it exists. "daily.log" with the group directory
    // "/home/u/logs" gives "/home/u/logs/daily.log"; if that directory is missing, the file is
    // looked for under GetLogDir().
    const QString dir = !GroupLogDir.isEmpty() && DirectoryExists(GroupLogDir) ? GroupLogDir : GetLogDir();
    return QDir(dir).filePath(name);
}

void TMainForm::ShowTaskLog()
{
    TTaskProperties *g = Group();
    const int row = lbTasks->currentRow();
    if (!g || row < 0)
        return;
    // Reads the row and the directory field directly, so changes not yet stored in the group
    // already count.
    const QString log = GetTaskLogFileName(lbTasks->item(row)->text(), edLogDir->text());
    if (log.isEmpty()) {
        ShowInfoMessage(Tr(N_("Log not available")));
        return;
    }
    if (!FileExists(log)) {
        ShowErrorMessage(Tr(N_("Log file not found: ")) + log);
        return;
    }
    ShowLogFile(FRun.ProgVersName, log, QStringLiteral("Voskara -"));
}

// The common start of the command lines for shortcuts and scheduled tasks; the shortcut dialog
// gets it as the initial value of cmd. The ini option is added only when a path is set in FPlace.
// ParseStarterCommandLine reads logmode 1 as "write the log".
QString TMainForm::PresetCommandLine() const
{
    QString cmd;
    if (!FPlace.AIniPath.isEmpty())
        cmd += MakeValueOption(QStringLiteral("ini"), FPlace.AIniPath);
    return cmd + MakeIntOption(QStringLiteral("logmode"), 1);
}

bool TMainForm::CreateDesktopShortcut(const QString &Name, const QString &CmdLine)
{
    // Name becomes part of a path here, which is why StarterShortcutChecks refuses slashes and
    // similar characters before the dialog closes.
    const QString link = GetDesktopDir() + u'/' + Name;
    if (FileExists(DesktopFileName(link))
        && !AskConfirmation(Format(Tr(N_("Replace existing desktop shortcut \"%s\"?")), {Name})))
        return false;
    const HRESULT hr = CreateSimpleShellLink(link, ProgramDir + ProgramName, CmdLine.trimmed(), ProgramDir, Name, false);
    if (hr != S_OK) {
        // The low 16 bits of such an HRESULT hold the system error code: 0x80070005 gives 5,
        // access denied. GetSystemErrorText is given that code rather than the whole value.
        ShowErrorMessage(Tr(N_("Error creating desktop shortcut!")) + u'\n' + GetSystemErrorText(std::uint32_t(hr) & 0xFFFF));
        return false;
    }
    return true;
}

namespace {
QString GroupNames(const TGroupList &Groups)
{
    QStringList names;
    for (const auto &g : Groups)
        names.append(g->Desc);
    return JoinCommaText(names);
}

} // namespace

// The test behind the OK of the shortcut dialog, for new shortcuts and tasks and, through
// EditScheduledTask, for existing ones. False comes after a message, with the focus on the field
// to correct. The name is tested only where its field is visible.
bool StarterShortcutChecks(TShortcutDialog *D)
{
    if (D->lbConfigs->selectedItems().isEmpty()) {
        ShowErrorMessage(Tr(N_("Please select at least one backup group!")));
        D->lbConfigs->setFocus();
        return false;
    }
    if (D->edName->isVisible()) {
        const QString name = D->edName->text().trimmed();
        if (name.isEmpty()) {
            ShowErrorMessage(Tr(N_("Please specify a name for this task!")));
            D->edName->setFocus();
            return false;
        }
        const QString bad = QStringLiteral("*?<>:\"/\\|");
        for (const QChar c : name)
            if (bad.contains(c) || c.unicode() < 32) {
                ShowErrorMessage(Format(Tr(N_("\"%s\" contains invalid characters (%s)!")),
                                        {name, QStringLiteral("* ? < > : \" / \\ |")}));
                D->edName->setFocus();
                return false;
            }
    }
    return true;
}

// Proposes the current group's name and the preset command line; the dialog changes both in place,
// so what is written to the desktop is what the user confirmed.
void TMainForm::DesktopClick()
{
    StoreGroup();
    TShortcutDialog dlg(this);
    dlg.ConfirmCheck = StarterShortcutChecks;
    QString name = Group() ? Group()->Desc : QString();
    QString cmd = PresetCommandLine();
    if (!dlg.Execute(Tr(N_("Create Desktop shortcut")), Tr(N_("Name of shortcut:")), true,
                     GroupNames(FRun.Settings.Groups), name, cmd, QString()))
        return;
    CreateDesktopShortcut(name, cmd);
}

// Connects on the first call and returns the stored outcome on later ones; a failed connection is
// not tried again while this form exists. True means that Error is empty.
bool TMainForm::SchedulerReady(QString &Error)
{
    if (!FSchedulerTried) {
        FSchedulerTried = true;
        // An empty error text stands for "ready", so a failure must always leave some text. That
        // is why a missing connector, or one that fails without a text, gets the general message.
        if (!ConnectScheduler)
            FSchedulerError = TrDlg(NDlg_("Scheduled tasks are not available on this computer!"));
        else if (!ConnectScheduler(FSchedulerError) && FSchedulerError.isEmpty())
            FSchedulerError = TrDlg(NDlg_("Scheduled tasks are not available on this computer!"));
    }
    Error = FSchedulerError;
    return Error.isEmpty();
}

// Connects early but drops the error: the user hears of it only on clicking one of the two task
// buttons. Showing the window again costs nothing, as the outcome is stored.
void TMainForm::showEvent(QShowEvent *Event)
{
    TVxForm::showEvent(Event);
    QString error;
    SchedulerReady(error);
}

// Two steps: the shortcut dialog settles the name and command line, then the wizard creates the
// task. The wizard is called again with the same values while it answers mrRetry; other answers
// end the loop.
void TMainForm::NewWinTaskClick()
{
    QString error;
    if (!SchedulerReady(error)) {
        ShowErrorMessage(error);
        return;
    }
    StoreGroup();
    TShortcutDialog dlg(this);
    dlg.ConfirmCheck = StarterShortcutChecks;
    QString name = Group() ? Group()->Desc : QString();
    QString cmd = PresetCommandLine();
    if (!dlg.Execute(Tr(N_("Create scheduled task")), Tr(N_("Name of task:")), false,
                     GroupNames(FRun.Settings.Groups), name, cmd, Tr(N_("Next"))))
        return;
    // A failed logon is corrected in the wizard and tried again.
    for (bool retry = false; NewScheduledTask(name, cmd, retry) == mrRetry;)
        retry = true;
}

// Opens the wizard on existing tasks that start the starter. The group names are collected once
// before the loop, since the groups cannot change while the modal wizard is open.
void TMainForm::EditWinTaskClick()
{
    QString error;
    if (!SchedulerReady(error)) {
        ShowErrorMessage(error);
        return;
    }
    StoreGroup();
    const QString groups = GroupNames(FRun.Settings.Groups);
    int index = 0, trigger = 0, nr = 0, trg = 0;
    TModalResult r;
    // On mrRetry the wizard is opened again at the task it reported in nr and trg. The first
    // argument is one higher than nr: nr 2 and trg 1 lead to a call with 3 and 1.
    for (bool retry = false; (r = EditScheduledTask(index, trigger, groups, nr, trg, retry)) == mrRetry; retry = true) {
        index = nr + 1;
        trigger = trg;
    }
    // mrNo is the answer for "no matching task"; the user may then create one instead, by the same
    // route as the button for new tasks.
    if (r == mrNo && AskConfirmation(Format(TrDlg(NDlg_("No scheduled tasks using %s found!\r\nCreate new task?")),
                                            {QStringLiteral("VxStarter")})))
        NewWinTaskClick();
}

// FromBox tells the check box from the settings button. Unticking just switches the mail off.
// Ticking it while mail is off opens the settings, and cancelling them takes the tick away again;
// cancelling after the button leaves the box as it was.
void TMainForm::MailClick(bool FromBox)
{
    TStarterMailData &m = FRun.Settings.Mail;
    if (FromBox && (!cbMail->isChecked() || m.Enabled)) {
        m.Enabled = cbMail->isChecked();
        return;
    }
    TStarterMailDialog dlg(this);
    // The dialog keeps its own data in Voskarex.ini, not in the starter's settings file, and
    // writes it back after a cancel too. The mail settings in m belong to FRun.Settings and reach
    // the disk through SaveSettings.
    dlg.LoadFromIni(FPlace.SettingsDir + QStringLiteral("Voskarex.ini"));
    if (dlg.Execute(Tr(N_("Send mail on errors")), false, m))
        cbMail->setChecked(m.Enabled);
    else if (FromBox)
        cbMail->setChecked(false);
    dlg.SaveToIni();
}

void TMainForm::StartAppClick()
{
    StoreGroup();
    TTaskProperties *g = Group();
    if (!g)
        return;
    TAppDialog dlg(this);
    dlg.LoadFromIni(FPlace.IniName, QStringLiteral("Applications"));
    // Copies, because Execute changes the user and empties the password; the group must keep its
    // own.
    QString user = g->User, pwd = g->Pwd, cmd;
    const bool ok = dlg.Execute(user, pwd, cmd);
    dlg.SaveToIni();
    if (!ok)
        return;
    try {
        const QStringList args = SplitCommandLine(cmd);
        // The handle is closed at once because nobody waits for the program. value(0) gives an
        // empty string instead of failing when the command line holds no word.
        CloseProcessHandle(StartProcessArgs(args.value(0), args, QString()));
    } catch (const EProcessError &e) {
        ShowErrorMessage(Format(Tr(N_("Error starting application: %s")), {e.Message()}));
    }
}

// Saves first and runs nothing if that fails, so a run does not start from settings the file does
// not hold. The window stays disabled until RunGroup returns, which keeps the group unchanged
// during the run.
void TMainForm::StartBackup()
{
    StoreGroup();
    if (!SaveSettings() || TaskIndex < 0)
        return;
    setEnabled(false);
    FRun.RunGroup(TaskIndex, true);
    setEnabled(true);
}

// The event is accepted even if saving failed: SaveSettings has shown its message by then, and a
// settings file that cannot be written must not keep the window open.
void TMainForm::closeEvent(QCloseEvent *Event)
{
    StoreGroup();
    SaveSettings();
    Event->accept();
}

// Returns 0 once the event loop ends. ConnectScheduler has to be set before show(), because
// showEvent makes the single attempt; without a display it stays unset and SchedulerReady reports
// that scheduled tasks are not available.
int ShowStarterWindow(TStarterRun &Run, const TStarterIniPlace &Place)
{
    ApplyProgramStyle(Run.Options.Dark);
    TMainForm form(Run, Place);
    SetMainForm(&form);
    // A window on a display connects to the scheduler when it first shows;
    // an offscreen one (a start without a display) never does.
    if (HasDisplay())
        form.ConnectScheduler = [](QString &Error) {
            std::uint32_t code = 0;
            if (ConnectTaskScheduler(code))
                return true;
            Error = GetSchedulerErrorText(code);
            return false;
        };
    // Sized before its native window is made: a window made at Qt's default
    // size and placed by the dialog on showing kept that size (640x480, its
    // controls squeezed) with the plain icon set.
    if (!form.testAttribute(Qt::WA_Resized))
        form.adjustSize();
    form.show();
    QApplication::exec();
    // The form is a local variable and is destroyed on return, so the global pointer to it is
    // cleared first.
    SetMainForm(nullptr);
    return 0;
}
