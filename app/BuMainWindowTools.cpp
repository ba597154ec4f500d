// The tools page of the control panel: the lists of restore, verify and
// cleanup tasks, each on its tab, and the buttons that switch them.
#include "app/BuMainWindow.h"

#include "controls/SvgIcons.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/settings/BuConsts.h"
#include "core/text/Translate.h"
#include "editor/CleanupDlg.h"
#include "editor/RestoreDlg.h"
#include "editor/VerifyDlg.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A batch-run name that stays one item: quoted unless it holds a quote.
QString OneTaskName(const QString &TaskFile)
{
    // The run functions take a list of names, in which a blank or comma could split a path.
    return TaskFile.contains(QLatin1Char('"')) ? TaskFile : QLatin1Char('"') + TaskFile + QLatin1Char('"');
}

} // namespace

// Builds the row of switches over a stack with one page per kind of task. The switches show their
// page through ShowToolsPage, and the pages get their actions from WireToolSeams.
QWidget *TBuMainWindow::BuildToolsPage()
{
    auto *Page = new QWidget(pcMain);
    Page->setObjectName(QStringLiteral("tsTools"));
    auto *Layout = new QVBoxLayout(Page);
    auto *Buttons = new QHBoxLayout;
    const auto Side = [&](QToolButton *&B, const char *Name) {
        B = new QToolButton(Page);
        B->setObjectName(QString::fromLatin1(Name));
        B->setToolButtonStyle(Qt::ToolButtonTextOnly);
        Buttons->addWidget(B);
    };
    Side(sbRestore, "sbRestore");
    Side(sbVerify, "sbVerify");
    Side(sbCleanup, "sbCleanup");
    // Auto-exclusive buttons with the same parent form a group in which one stays checked.
    // sbViewLog shares the parent but is left out, since it is a command and not a switch.
    for (QToolButton *B : {sbRestore, sbVerify, sbCleanup}) {
        B->setCheckable(true);
        B->setAutoExclusive(true);
    }
    Buttons->addStretch(1);
    Side(sbViewLog, "sbViewLog");
    Layout->addLayout(Buttons);
    connect(sbRestore, &QToolButton::clicked, this, [this] { ShowToolsPage(TToolKind::Restore); });
    connect(sbVerify, &QToolButton::clicked, this, [this] { ShowToolsPage(TToolKind::Verify); });
    connect(sbCleanup, &QToolButton::clicked, this, [this] { ShowToolsPage(TToolKind::Cleanup); });
    connect(sbViewLog, &QToolButton::clicked, this, [this] {
        if (ToolLogFile.isEmpty())
            return;
        ShowLogFile(ToolLogFile);
    });

    pcTools = new QStackedWidget(Page);
    pcTools->setObjectName(QStringLiteral("pcTools"));
    // The order of TToolsPage.
    pgCleanup = new TToolTaskPage(TToolKind::Cleanup, imlButtons, pcTools);
    pgRestore = new TToolTaskPage(TToolKind::Restore, imlButtons, pcTools);
    pgVerify = new TToolTaskPage(TToolKind::Verify, imlButtons, pcTools);
    for (TToolTaskPage *P : {pgCleanup, pgRestore, pgVerify}) {
        // The order of adding fixes the stack index: cleanup 0, restore 1, verify 2.
        // WireSchedulerPage selects pages by that number. The switches above follow the order of
        // TToolKind instead, so the two must not be mixed.
        pcTools->addWidget(P);
        WireToolSeams(P);
    }
    // The dialogs of these tasks show their logs in this window's viewer.
    SetTaskDialogLogViewer([this](const QString &LogFile) { ShowLogFile(LogFile); });
    Layout->addWidget(pcTools, 1);
    return Page;
}

void TBuMainWindow::WireToolSeams(TToolTaskPage *P)
{
    // Defaults: the dialogs of the task editor, the runs of the program
    // control; tests replace members of the page's seams.
    TToolTaskSeams &S = P->Seams;
    // A task saved while its dialog is open is listed (and written) at once.
    const auto Listed = [P](auto Dialog, auto Open) -> std::function<QString(const QString &)> {
        // The dialog is fetched when a task is opened, not when the page is wired. TaskSaved is
        // set anew before each opening, so a save reaches the page that opened the dialog.
        return [P, Dialog, Open](const QString &File) {
            Dialog()->Seams.TaskSaved = [P](const QString &Saved) { P->InsertAtTop(Saved); };
            return Open(File);
        };
    };
    switch (P->Kind) {
    case TToolKind::Restore:
        S.NewTask = Listed(RestoreDialog, NewRestoreTask);
        S.EditTask = Listed(RestoreDialog, EditRestoreTask);
        break;
    case TToolKind::Verify:
        S.NewTask = Listed(VerifyDialog, NewVerifyTask);
        S.EditTask = Listed(VerifyDialog, EditVerifyTask);
        break;
    case TToolKind::Cleanup:
        S.NewTask = Listed(CleanupDialog, NewCleanupTask);
        S.EditTask = Listed(CleanupDialog, EditCleanupTask);
        break;
    }
    const TToolKind Kind = P->Kind;
    // The kind is captured by value, as P's reference S and the other locals are gone when a task
    // is run.
    S.RunTask = [this, Kind](const QString &File) {
        constexpr int NoEndAction = 0;
        const QString Name = OneTaskName(File);
        Form.BackupIsRunning = true;
        const TBuResult R = Kind == TToolKind::Restore  ? Form.RunRestoreTasks(Name, NoEndAction, iaPrompt)
                            : Kind == TToolKind::Verify ? Form.RunVerifyTasks(Name, NoEndAction, iaPrompt)
                                                        : Form.RunCleanupTasks(Name, NoEndAction, iaPrompt);
        // The flag is cleared before EndIfRequested, so that a request to end made during the run
        // meets a program that is no longer busy.
        Form.BackupIsRunning = false;
        Form.EndIfRequested();
        return R;
    };
    S.CurrentBackupTask = [this] { return CurrentTask(); };
    S.SchedulerError = [this] { return SchedulerError(); };
    S.ScheduleTask = [this, Kind](const QString &File) {
        if (Seams.ScheduleToolTask)
            Seams.ScheduleToolTask(Kind, File);
    };
    S.PerformAction = [this](TBuResult R) { Form.PerformAction(R); };
    S.ListChanged = [this] { SaveSettings(); };
    S.LogFileChanged = [this](const QString &LogFile) {
        // One log file is kept for the three pages: the last one reported is what sbViewLog opens.
        // An empty name disables the button.
        ToolLogFile = LogFile;
        sbViewLog->setToolTip(LogFile.isEmpty() ? Tr("Show log file")
                                                : Tr("Show log file") + QStringLiteral(":\r\n") + LogFile);
        sbViewLog->setEnabled(!LogFile.isEmpty());
    };
}

// Sets the texts and also brings the scheduler's controls up to date. That is why ConnectScheduler
// calls it although the language hasn't changed.
void TBuMainWindow::RetranslateTools()
{
    sbRestore->setText(Tr("Restore"));
    sbRestore->setToolTip(Tr("Restore files"));
    sbVerify->setText(Tr("Verify"));
    sbVerify->setToolTip(Tr("Verify files"));
    sbCleanup->setText(Tr("Clean up"));
    sbCleanup->setToolTip(Tr("Clean up backup directory"));
    sbViewLog->setText(Tr("Show log"));
    for (TToolTaskPage *P : {pgCleanup, pgRestore, pgVerify})
        P->retranslate();
    const QString Error = SchedulerError();
    sbScheduler->setEnabled(Error.isEmpty());
    sbScheduler->setToolTip(Error);
    // The menu entry is looked up by its object name and skipped if there is none.
    if (QAction *Item = findChild<QAction *>(QStringLiteral("pmiTaskScheduler")))
        Item->setEnabled(Error.isEmpty());
    // The same rule as in EnableTaskButtons: the scheduler must be usable and a task shown, for
    // which bbBuStart's state stands.
    bbBuScheduler->setEnabled(Error.isEmpty() && bbBuStart->isEnabled());
    bbBuScheduler->setToolTip(Error.isEmpty() ? Tr("Add task to Task Scheduler") : Error);
}

// An empty text means the scheduler can be used; callers test for that. A seam's answer goes
// first, then the state before any connection was tried, then the outcome of the connection.
QString TBuMainWindow::SchedulerError() const
{
    if (Seams.SchedulerError)
        return Seams.SchedulerError();
    if (!FSchedulerAsked)
        return Tr("The desktop's task scheduler cannot be used by this version yet.");
    return FTaskScheduler ? QString() : FSchedulerError;
}

// Connects at most once. The flag is set before the attempt, so a failure is kept with its error
// text and not tried again. Without a seam the flag stays unset, and a later call can still
// connect.
void TBuMainWindow::ConnectScheduler()
{
    if (FSchedulerAsked || !Seams.ConnectScheduler)
        return;
    FSchedulerAsked = true;
    FTaskScheduler = Seams.ConnectScheduler(FSchedulerError);
    pgWinSched->SetScheduler(FTaskScheduler);
    RetranslateTools();
}

// TaskNames can hold several files, joined by commas as bbBuSchedulerClick does it. Returns false,
// without changing the page, if there is no scheduler or no task was created.
bool TBuMainWindow::NewScheduledTask(const QString &TaskNames)
{
    if (!pgWinSched->IsAvailable()) {
        ShowErrorMessage(SchedulerError());
        return false;
    }
    pgWinSched->TaskDir = TaskDir;
    if (!pgWinSched->NewScheduledTask(TaskNames))
        return false;
    // The page shows the new task (NewScheduledTask selected it).
    ShowPage(pgScheduler);
    return true;
}

void TBuMainWindow::ShowSchedulerPage(int Index)
{
    if (!pgWinSched->IsAvailable()) {
        ShowErrorMessage(SchedulerError());
        return;
    }
    ShowPage(pgScheduler);
    // A negative index just opens the page and leaves its selection alone.
    if (Index >= 0)
        pgWinSched->RefreshScheduledTasks(Index, 0);
}

// The handlers look up the window's seams when they are called, so those may be set after this
// wiring. A missing edit or delete seam answers mrCancel, as if the user had backed out.
void TBuMainWindow::WireSchedulerPage()
{
    TSchedulerPageSeams &S = pgWinSched->Seams;
    S.EditTask = [this](int AIndex, int ATrgIndex, const QString &ATask, int &ATaskNr, int &ATrgNr, bool Retry) {
        return Seams.EditScheduledTask ? Seams.EditScheduledTask(AIndex, ATrgIndex, ATask, ATaskNr, ATrgNr, Retry)
                                       : mrCancel;
    };
    S.DeleteTrigger = [this](int AIndex, int ATrgIndex) {
        return Seams.DeleteScheduleTrigger ? Seams.DeleteScheduleTrigger(AIndex, ATrgIndex) : mrCancel;
    };
    S.ChooseBackupTasks = [this] { return SelectTaskFiles(false); };
    S.CurrentTask = [this] { return CurrentTask(); };
    S.ShowLog = [this](const QString &LogFile) { ShowLogFile(LogFile); };
    // A task file opens in its editor; then the page of its kind shows.
    S.EditTaskFile = [this](const QString &File) {
        // The part after the last dot, without the dot; the comparisons ignore case, so "A.RSJ" is
        // a restore task too.
        const QString Ext = QFileInfo(File).suffix();
        const struct
        {
            const char *Ext;
            TToolKind Kind;
            TToolsPage Page;
        } Tools[] = {{"rsj", TToolKind::Restore, tpRestore},
                     {"vfj", TToolKind::Verify, tpVerify},
                     {"cuj", TToolKind::Cleanup, tpCleanup}};
        for (const auto &T : Tools)
            if (Ext.compare(QLatin1String(T.Ext), Qt::CaseInsensitive) == 0) {
                ToolPage(T.Kind)->EditFile(File);
                pcTools->setCurrentIndex(T.Page);
                ShowPage(pgTools);
                return;
            }
        // Any other name is taken as a backup task: "home.buj" stays, while "home" becomes
        // "home.buj". EditCurrentTask works on FCurrentTask, so it is set first.
        FCurrentTask = Ext.compare(QLatin1String("buj"), Qt::CaseInsensitive) == 0 ? File
                                                                                   : File + QStringLiteral(".buj");
        EditCurrentTask(0);
        ShowPage(pgBackup);
    };
}

TToolTaskPage *TBuMainWindow::ToolPage(TToolKind Kind) const
{
    switch (Kind) {
    case TToolKind::Restore: return pgRestore;
    case TToolKind::Verify: return pgVerify;
    // Stands for Cleanup, so that every path returns a page.
    default: return pgCleanup;
    }
}

bool TBuMainWindow::ShowToolsPage(TToolKind Kind)
{
    TToolTaskPage *P = ToolPage(Kind);
    pcTools->setCurrentWidget(P);
    // Indexed by the kind's number, so the order has to match TToolKind.
    QToolButton *const Buttons[] = {sbRestore, sbVerify, sbCleanup};
    // setChecked emits no clicked signal, so this doesn't lead back into ShowToolsPage.
    Buttons[int(Kind)]->setChecked(true);
    if (CurrentPage() != pgTools) {
        pcMain->setCurrentIndex(pgTools);
        sbTools->setChecked(true);
    }
    return P->ShowPage();
}

// Opens the file on the page its extension belongs to and returns that page's result. If no kind
// has the extension, nothing is opened and the result is 4.
int TBuMainWindow::EditToolFile(const QString &FileName)
{
    // Lower case makes "X.VFJ" match the extension of a verify task.
    const QString Ext = QFileInfo(FileName).suffix().toLower();
    for (TToolKind Kind : {TToolKind::Restore, TToolKind::Verify, TToolKind::Cleanup})
        if (Ext == ToolExtension(Kind)) {
            const int Result = ToolPage(Kind)->EditFile(FileName);
            // The panel then shows the task among its kind's.
            ShowToolsPage(Kind);
            return Result;
        }
    return 4;
}
