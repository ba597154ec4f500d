// What a start runs, the batch runs of backup tasks, the exit state and the
// end actions.
#include "app/BuMainForm.h"
#include "app/InstanceStart.h"

#include "core/text/ExtSysUtils.h"
#include "core/sys/InitProg.h"
#include "core/fs/FileUtils.h"
#include "core/fs/HandleStream.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "maintenance/CleanupRun.h"
#include "maintenance/RestoreRun.h"
#include "maintenance/VerifyRun.h"
#include "platform/EventLog.h"
#include "platform/PowerActions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <utility>

namespace {

// Event numbers of the program's entries in the system log.
constexpr std::uint32_t EvBatchStart = 0x4000000A;
constexpr std::uint32_t EvCleanupTaskMissing = 0xC0000010;
constexpr std::uint32_t EvRestoreTaskMissing = 0xC000000F;
constexpr std::uint32_t EvVerifyTaskMissing = 0xC0000014;
constexpr std::uint32_t EvShutdownFailed = 0xC0000012;
constexpr std::uint32_t EvSuspendFailed = 0xC0000013;

// The bit of the error mask that forbids the end action after an exit code.
unsigned ErrorMaskBit(int ExitCode)
{
    // A mask of 0x12 forbids the end action after ecNoSource's neighbours ecNoDestination (0x02)
    // and ecErrors (0x10), while ecNoSource itself (0x04) still allows it.
    switch (ExitCode) {
    case ecTaskNotFound: return 0x01;
    case ecNoDestination: return 0x02;
    case ecNoSource: return 0x04;
    case ecInvalidTask: return 0x08;
    case ecErrors: return 0x10;
    // A code without a bit of its own gives 0, so no mask can hold back the end action for it.
    default: return 0;
    }
}

} // namespace

void TBuMainForm::ReportNotAvailable(const QString &What)
{
    // The flag outlives the message: FormDestroy then returns NotAvailableExitCode and skips the
    // shutdown, whatever the task state says.
    NotAvailable = true;
    ShowErrorMessage(SafeFormat(Tr("%s: not available in this version yet."), {What}));
}

void TBuMainForm::ReportNoDisplay()
{
    NotAvailable = true;
    ShowErrorMessage(Tr("No display found: the main window and the task editor need a desktop. "
                        "Start a backup with -force and a task file."));
}

void TBuMainForm::LogBatchStart()
{
    // An interactive start by the user leaves no entry; a quiet run or any other origin does,
    // provided the event log can be used.
    if (EventLogAvailable && (IsQuietMode(Opt.InterActiveMode) || StartedBy != StartedByUser))
        WriteEventLog(VoskaraEventSource, EVENTLOG_INFORMATION_TYPE, 1, EvBatchStart, {Opt.CmdTasks});
}

void TBuMainForm::tmStartTimer()
{
    // While this is set, tasks and show requests handed over by another instance are remembered
    // instead of opened; see OpenInstanceTask and ShowInstance.
    BackupIsRunning = true;
    // Taken before anything runs, because SetEndAction clears Opt.LogOffMode and needs this flag
    // to turn a brShutdown result back into dmIdleOff.
    FWasIdleOff = Opt.LogOffMode == dmIdleOff;
    // The order of the branches is the precedence of the options: the first match wins and the
    // rest are ignored. With both ProtTask and ForceTask set, the log is shown and no backup runs.
    if (Opt.ProtTask)
        ShowCmdLog();
    else if (Opt.CleanTask)
        RunMaintenanceBatch(&TBuMainForm::RunCleanupTasks);
    else if (Opt.VerifyTask)
        RunMaintenanceBatch(&TBuMainForm::RunVerifyTasks);
    else if (Opt.RestTask)
        RunMaintenanceBatch(&TBuMainForm::RunRestoreTasks);
    else if (Opt.ForceTask || DownTask)
        RunForcedTasks();
    else if (Opt.StartTask)
        RunAutomaticStart();
    else if ((StartFlags & sfRunHere) != 0)
        RunHandedBackTask();
    else if (Opt.DoEdit && Opt.CmdTasks.isEmpty() && Seams.EditTask && !NoDisplay)
        Seams.EditTask(QString()); // a new task
    else if (Opt.DoEdit && !IsToolTaskFile(ResolveCmdTaskName(SplitCmdTasks(Opt.CmdTasks).value(0), QString())))
        RunBackupTasks(Opt.CmdTasks, 4, Opt.InterActiveMode, Opt.BuThPr);
    else if (NoDisplay)
        ReportNoDisplay();
    else if (!Opt.CmdTasks.isEmpty() && Seams.ShowControlPanel)
        OpenStartTask();
    else if (Seams.ShowControlPanel)
        ControlPanel = true;
    else
        ReportNotAvailable(Tr("The main window (start with -force and a task file to run a backup)"));
    // Cleared before the panel is shown, since OpenHandedOverTask returns at once while the flag
    // is set and a remembered task would stay unopened.
    BackupIsRunning = false;
    // Shown after the dispatch, so a name handed over meanwhile opens at once.
    if (ControlPanel)
        Seams.ShowControlPanel();
}

void TBuMainForm::ShowCmdLog()
{
    // One log is shown, that of the first item. value(0) yields an empty string for an empty list,
    // which leads to DefLogName further down.
    const QString Name = ResolveCmdLogName(SplitCmdTasks(Opt.CmdTasks).value(0), GetLogDir());
    if (Seams.ViewLog && !NoDisplay) {
        Seams.ViewLog(Name);
        return;
    }
    // Nobody could answer the viewer: the text for a terminal or a script,
    // a missing log as a missing file.
    const QString File = Name.isEmpty() ? DefLogName : Name;
    // OpenRead fills this in when it returns no stream, and the value decides between the "not
    // found" text and the system's reason.
    std::uint32_t Error = 0;
    const std::unique_ptr<THandleStream> Log = THandleStream::OpenRead(File, Error);
    if (!Log) {
        // A log that is there but cannot be read says why.
        const bool Missing = Error == ERROR_FILE_NOT_FOUND || Error == ERROR_PATH_NOT_FOUND;
        ShowErrorMessage(Missing ? SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {ShownText(File)})
                                 : SafeFormat(Tr("Cannot open file \"%s\". %s"),
                                              {ShownText(File), GetSystemErrorText(Error)}));
        // A script sees the same exit code for a missing log and for one that cannot be read; the
        // two differ in the message alone.
        SetExitCode(ecTaskNotFound, 0);
        return;
    }
    QFile Out;
    if (Out.open(stdout, QIODevice::WriteOnly)) {
        // The log is copied in blocks of 65536 bytes, so its size does not matter for memory. An
        // empty block ends the loop, which also means an empty log writes nothing.
        for (QByteArray Block = Log->read(1 << 16); !Block.isEmpty(); Block = Log->read(1 << 16))
            Out.write(Block);
        Out.flush();
    }
}

void TBuMainForm::RunForcedTasks()
{
    // Logged before an empty list is replaced by "#", so the entry carries the tasks as they were
    // given.
    LogBatchStart();
    // With neither a task nor SDir, the run falls back to the schedules. With SDir set the list
    // stays empty, and RunBackupTasks looks for the default task instead.
    if (Opt.CmdTasks.isEmpty() && Opt.SDir.isEmpty())
        Opt.CmdTasks = QStringLiteral("#");
    if (Opt.LockDown)
        GetPowerActions()->Execute(TPowerAction::LockSession, false, false);
    // The delay follows the lock request, so the session need not stay open while the start is
    // waiting.
    Wait(Opt.StartDelay);
    // Settled before the parallel branch, because ChildArguments passes this mode on to the child
    // processes.
    if (Opt.InterActiveMode == iaNone)
        Opt.InterActiveMode = iaDelay;
    // The first character decides for the whole list: a leading "#" makes every item a schedule
    // request.
    const bool Schedules = Opt.CmdTasks.startsWith(QLatin1Char('#'));
    // Parallel running needs at least two task files. A single task, or a list of schedules, takes
    // the sequential path below in this process.
    if (Opt.BuParallel && !Schedules && SplitCmdTasks(Opt.CmdTasks).size() >= 2) {
        RunParallelTasks(Opt.CmdTasks);
        // The end action of the command line, unless the error mask forbids
        // it after the children's exit state.
        if (Opt.AllowAction && !ActionAllowedAfterError()) {
            // Both modes are cleared, so the test below neither suspends nor sets DownTask.
            Opt.LogOffMode = dmNone;
            Opt.SuspendMode = TSuspendMode::smNone;
        }
        // Suspending is carried out here at once, whereas a shutdown or logoff just sets DownTask
        // and waits for FormDestroy. If both are requested, suspending wins.
        if (Opt.SuspendMode != TSuspendMode::smNone)
            SuspendComputer();
        else
            DownTask = Opt.LogOffMode != dmNone;
        return;
    }
    // With AllowAction off, SetEndAction is skipped and Opt.LogOffMode keeps its value. That
    // matters for dmRestart and dmHybrid: SetEndAction clears the mode and rebuilds it from a
    // TBuResult, and none of its cases leads back to these two.
    if (Schedules)
        Opt.AllowAction = false;
    else if (Opt.AllowAction && (Opt.LogOffMode == dmRestart || Opt.LogOffMode == dmHybrid))
        Opt.AllowAction = false; // carried out at the end in any case
    // Must follow the changes to AllowAction above, since GetEndAction returns brOK as soon as
    // that flag is off.
    FBuAction = GetEndAction();
    const TBuResult Result = RunBackupTasks(Opt.CmdTasks, 1, Opt.InterActiveMode, Opt.BuThPr);
    if (Opt.AllowAction)
        SetEndAction(Result);
}

QStringList TBuMainForm::ChildArguments() const
{
    // The children get "-noaction" because the end action belongs to the parent, which carries it
    // out once after all of them have finished.
    QStringList Args{QStringLiteral("-force"), QStringLiteral("-noaction"), QStringLiteral("-ini:") + IniName,
                     QStringLiteral("-hide")};
    Args << ChildOptions(Opt.BuThPr, Opt.InterActiveMode, Opt.StartOrigin);
    if (!Opt.LDir.isEmpty())
        Args << QStringLiteral("-logdir:") + CmdLogDir;
    return Args;
}

void TBuMainForm::RunParallelTasks(const QString &ATasks)
{
    // The children run under the control of a thread object, while this method keeps the event
    // loop alive and afterwards condenses their exit codes into one.
    TRunTasks Runner(ProgramDir + ProgramName, ChildArguments(), Seams.ChildStarter);
    // Per item of the list: its child's index, or -1 for a missing file.
    QList<int> Items;
    // For the list A, a missing B, C and A again, Items becomes 0, -1, 1, 0: a missing file gets
    // no child, and a repeated path finds the index of its first entry.
    for (const QString &Item : SplitCmdTasks(ATasks)) {
        const QString TaskPath = ResolveCmdTaskName(Item);
        if (!FileExists(TaskPath)) {
            Items << -1;
            continue;
        }
        Runner.AddTask(TaskPath);
        Items << int(Runner.Tasks().indexOf(TaskPath));
    }
    // The signal comes from the runner's thread. The queued connection delivers it in the thread
    // that created Runner, where a message box may be shown.
    QObject::connect(&Runner, &TRunTasks::startFailed, &Runner, [](const QString &Message) { ShowErrorMessage(Message); },
                     Qt::QueuedConnection);
    Runner.start();
    // wait gives up after 100 ms and returns false, so events are handled between the attempts. A
    // plain wait would freeze the windows and hold back the queued failure messages.
    while (!Runner.wait(QDeadlineTimer(100)))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // The start failures the thread posted last.
    QCoreApplication::processEvents();

    // An error state that is already set stays; the children's codes count only while the state is
    // ecOK.
    if (TaskErrorStatus != ecOK)
        return;
    const std::vector<int> Codes = Runner.ExitCodes();
    // The first failure in list order wins, not the first in time. If the first child ends with
    // ecOK, the second file is missing and the third ends with ecErrors, the state becomes
    // ecTaskNotFound.
    for (const int Index : Items) {
        const int Code = Index < 0 ? ecTaskNotFound : Codes[size_t(Index)];
        if (Code != ecOK) {
            SetExitCode(Code, 0);
            return;
        }
    }
}

void TBuMainForm::RunHandedBackTask()
{
    // A run started from here has a user in front of it, hence the prompting mode instead of the
    // iaDelay that batch runs use.
    if (Opt.InterActiveMode == iaNone)
        Opt.InterActiveMode = iaPrompt;
    // Neither "-noaction" nor the error mask applies to a run the user
    // started here.
    Opt.AllowAction = true;
    // Reads AllowAction, DownTask and SuspendMode, so it has to come after the line above and
    // before the two are cleared below.
    FBuAction = GetEndAction();
    const TBuResult Result = RunBackupTasks(Opt.CmdTasks, 1, Opt.InterActiveMode, Opt.BuThPr);
    // The end action of the command line has already gone into FBuAction. It is cleared here so
    // that the result of the run alone decides, through PerformAction, what happens next.
    DownTask = false;
    Opt.SuspendMode = TSuspendMode::smNone;
    PerformAction(Result);
}

void TBuMainForm::OpenStartTask()
{
    // Schedules have no task file to show in the question, so they run without asking.
    if (Opt.CmdTasks.startsWith(QLatin1Char('#'))) {
        RunHandedBackTask();
        return;
    }
    const QString Item = SplitCmdTasks(Opt.CmdTasks).value(0);
    // A tool task opens in its dialog over the control panel, as one handed
    // over to the running program does.
    const QString AsGiven = ResolveCmdTaskName(Item, QString());
    if (IsToolTaskFile(AsGiven)) {
        // Nothing opens yet: tmStartTimer shows the panel after the dispatch, and the name waits
        // in OpenTaskName until OpenHandedOverTask takes it.
        ControlPanel = true;
        OpenTaskName = AsGiven;
        OpenTaskMode = TInstanceMode::Edit;
        return;
    }
    const QString TaskPath = ResolveCmdTaskName(Item);
    // Without a dialog to ask with, the task is treated as if the control panel had been chosen.
    const int Answer = Seams.AskStartTask ? Seams.AskStartTask(TaskPath) : StartAnswerPanel;
    switch (Answer) {
    case StartAnswerStart:
        RunHandedBackTask();
        break;
    case StartAnswerEdit:
    case StartAnswerPanel:
        // Both answers lead to the panel with the task remembered; the mode alone tells whether it
        // is to be edited or just shown there.
        ControlPanel = true;
        OpenTaskName = TaskPath;
        OpenTaskMode = Answer == StartAnswerEdit ? TInstanceMode::Edit : TInstanceMode::ControlPanel;
        break;
    default: // Cancel: the program ends
        break;
    }
}

TInstanceTaskAction InstanceTaskAction(bool IdleBackup, bool BackupIsRunning, bool EditorVisible)
{
    // The order of the tests matters: an idle backup outranks a running one, and a running backup
    // outranks an open editor. With a backup running and the editor visible, the task is
    // remembered rather than refused.
    if (IdleBackup)
        return TInstanceTaskAction::Ignore;
    if (BackupIsRunning)
        return TInstanceTaskAction::Remember;
    return EditorVisible ? TInstanceTaskAction::EditorBusy : TInstanceTaskAction::Open;
}

void TBuMainForm::OpenInstanceTask(TInstanceMode Mode, const QString &Name)
{
    // The question stays in front: the task waits for its answer.
    if (!IdleBackup && Seams.AwaitOpenQuestion && Seams.AwaitOpenQuestion([this] { OpenHandedOverTask(); })) {
        // OpenHandedOverTask, passed as the callback above, picks the name up from here. There is
        // one slot, so a later name replaces an earlier one.
        OpenTaskName = Name;
        OpenTaskMode = Mode;
        return;
    }
    switch (InstanceTaskAction(IdleBackup, BackupIsRunning, Seams.EditorVisible && Seams.EditorVisible())) {
    case TInstanceTaskAction::Ignore:
        return;
    case TInstanceTaskAction::Remember:
        // Kept until the run is over. A second task handed over during the same run overwrites
        // this one.
        OpenTaskName = Name;
        OpenTaskMode = Mode;
        return;
    case TInstanceTaskAction::EditorBusy:
        ShowErrorMessage(Tr("The editor window is already opened for another task!"));
        return;
    case TInstanceTaskAction::Open:
        break;
    }
    if (Seams.BringToFront)
        Seams.BringToFront();
    // Drops an older remembered name, which would otherwise open after this task. Name must
    // therefore not be a reference to OpenTaskName itself.
    OpenTaskName.clear();
    if (Mode == TInstanceMode::ControlPanel) {
        if (Seams.ShowTaskInPanel)
            Seams.ShowTaskInPanel(Name);
    } else if (Seams.OpenTaskByType) {
        Seams.OpenTaskByType(Name);
    }
}

void TBuMainForm::ShowInstance()
{
    if (NoDisplay || IdleBackup)
        return;
    // The request is just noted during a run, and OpenHandedOverTask makes up for it later.
    if (BackupIsRunning) {
        ShowRequested = true;
        return;
    }
    ShowRequested = false;
    ControlPanel = true;
    if (Seams.ShowControlPanel)
        Seams.ShowControlPanel();
}

void TBuMainForm::OpenHandedOverTask()
{
    // Returning early loses nothing, since the name and ShowRequested stay set for the next call.
    if (BackupIsRunning)
        return;
    // The panel comes first, so that a remembered task opens on top of it.
    if (ShowRequested)
        ShowInstance();
    // std::exchange empties the slot before the call and hands over a separate string.
    // OpenInstanceTask may thus clear OpenTaskName, or store the name there again, without
    // damaging its own argument.
    if (!OpenTaskName.isEmpty())
        OpenInstanceTask(OpenTaskMode, std::exchange(OpenTaskName, QString()));
}

void TBuMainForm::RunMaintenanceBatch(TBuResult (TBuMainForm::*RunTasks)(const QString &, int, TInteraction))
{
    // Set before LogBatchStart, whose test for a quiet mode reads it.
    if (Opt.InterActiveMode == iaNone)
        Opt.InterActiveMode = iaDelay;
    LogBatchStart();
    // GetEndAction gives the action requested at the start. The run returns the one that is to be
    // carried out, and SetEndAction replaces the options with it.
    const TBuResult Result = (this->*RunTasks)(Opt.CmdTasks, int(GetEndAction()), Opt.InterActiveMode);
    SetEndAction(Result);
}

TBuResult TBuMainForm::RunRestoreTasks(const QString &Names, int SelAction, TInteraction IaMode)
{
    // A runner set in Seams replaces the built-in one for the whole batch; the lambda is built
    // only when there is none.
    return RunTaskFiles(Names, RestoreTaskExt, EvRestoreTaskMissing,
                        Seams.RunRestore ? Seams.RunRestore : TTaskFileRunner([this](const QString &Path, int WtDel, int Action, TInteraction Ia) {
                            return RunRestoreTask(Path, WtDel, Action, Ia, MaintenanceSeams());
                        }),
                        SelAction, IaMode);
}

TBuResult TBuMainForm::RunCleanupTasks(const QString &Names, int SelAction, TInteraction IaMode)
{
    return RunTaskFiles(Names, CleanupTaskExt, EvCleanupTaskMissing,
                        Seams.RunCleanup ? Seams.RunCleanup : TTaskFileRunner([this](const QString &Path, int WtDel, int Action, TInteraction Ia) {
                            return RunCleanupTask(Path, WtDel, Action, Ia, MaintenanceSeams());
                        }),
                        SelAction, IaMode);
}

TBuResult TBuMainForm::RunVerifyTasks(const QString &Names, int SelAction, TInteraction IaMode)
{
    // Read once, so every task of the batch uses the same log mode.
    const int LogMode = GetDefaultLogMode(VerifyLogKind);
    return RunTaskFiles(Names, VerifyTaskExt, EvVerifyTaskMissing,
                        TTaskFileRunner([this, LogMode](const QString &Path, int WtDel, int Action, TInteraction Ia) {
                            // The two calls take their last arguments in a different order: the
                            // seam expects the action before the interaction mode, RunVerifyTask
                            // the other way round.
                            return Seams.RunVerify ? Seams.RunVerify(Path, LogMode, WtDel, Action, Ia)
                                                   : RunVerifyTask(Path, LogMode, WtDel, Ia, Action, MaintenanceSeams());
                        }),
                        SelAction, IaMode);
}

TMaintenanceRunSeams TBuMainForm::MaintenanceSeams() const
{
    // Built anew for each task by the runner lambdas, so a run gets the callbacks that are set
    // when it starts.
    TMaintenanceRunSeams S;
    S.LastAppToFront = Seams.LastAppToFront;
    S.ShowLog = Seams.ShowLog;
    S.ConfirmFileList = Seams.ConfirmFileList;
    S.SetProgressInfo = Seams.SetProgressInfo;
    return S;
}

TBuResult TBuMainForm::RunTaskFiles(const QString &Names, const QString &Ext, std::uint32_t MissingEvent,
                                    const TTaskFileRunner &Run, int SelAction, TInteraction IaMode)
{
    // Result ends up as that of the last task that ran. An empty list, or one with nothing but
    // missing files, leaves it at brOK, and the failure shows in the exit state alone.
    TBuResult Result = brOK;
    int FirstExit = ecOK;
    for (const QString &Item : SplitCmdTasks(Names)) {
        const QString TaskPath = ResolveCmdTaskName(Item, Ext);
        if (!FileExists(TaskPath)) {
            // Nobody may be there to close a message box in a quiet or automatic run, so the
            // missing file goes to the system log instead.
            if (IsQuietMode(IaMode) || StartedBy != 0) {
                if (EventLogAvailable)
                    WriteEventLog(VoskaraEventSource, EVENTLOG_ERROR_TYPE, 1, MissingEvent, {TaskPath});
            } else {
                ShowErrorMessage(SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {TaskPath}));
            }
            // Reported, and never a success.
            if (FirstExit == ecOK)
                FirstExit = ecTaskNotFound;
            // A missing file does not end the batch; the tasks after it still run.
            continue;
        }
        const bool Animate = IsQuietMode(IaMode);
        if (Animate && Seams.StartIconAnimate)
            Seams.StartIconAnimate(Ext == RestoreTaskExt ? QLatin1Char('R')
                                   : Ext == VerifyTaskExt ? QLatin1Char('V')
                                                          : QLatin1Char('C'));
        // The run control belongs to the shared progress sink, so the finished mark has to be
        // taken back before the next task uses it.
        GetProgressSink()->RunControl().SetFinished(false);
        Result = Run(TaskPath, ProgSettings.ViewSettings.AutoWaitTime, SelAction, IaMode);
        if (Animate && Seams.StopIconAnimate)
            Seams.StopIconAnimate(false);
        if (Seams.ProgressEnded)
            Seams.ProgressEnded();
        // Each run starts its exit state anew; the batch keeps the first
        // failure.
        if (FirstExit == ecOK)
            FirstExit = TaskErrorStatus;
        // An error result, a cancel or a request to end the program stops the batch. A task that
        // merely leaves an exit code does not.
        if (Result == brError || GetProgressSink()->RunControl().Canceled() || EndRequested)
            break;
    }
    // Exit states of ecOK, ecErrors and ecOK leave ecErrors here. SetEndAction tests this value
    // against the error mask, and FormDestroy returns it as the exit code.
    TaskErrorStatus = FirstExit;
    return Result;
}

TBuResult TBuMainForm::RunBackupTasks(const QString &ATasks, int Mode, TInteraction InterAct,
                                      QThread::Priority Priority)
{
    // Mode selects the work: 0 runs the automatic start, 1 the given tasks or schedules, 2 the
    // logoff schedules and 4 opens the editor. Other values do nothing and return brOK.
    QString Tasks = ATasks;
    if (!Opt.SDir.isEmpty() && Tasks.isEmpty()) {
        const QString Default = ProgSettings.OtherSettings.DefaultTask;
        if (!Default.isEmpty() && FileExists(ResolveCmdTaskName(Default)))
            Tasks = Default;
        else if (AskConfirmation(Tr("Until now, no default task for one-click backup was specified!\r\n"
                                    "Select a task?")))
            ReportNotAvailable(Tr("Choosing the default task"));
    }
    // Evaluated after the default task may have been filled in, so it describes the list that is
    // really used.
    const bool Schedules = Tasks.startsWith(QLatin1Char('#'));
    const QStringList Items = SplitCmdTasks(Tasks);
    // Clears what an earlier run left behind, before any path below can set a new state.
    SetExitCode(ecOK, 0);
    // Editing takes the first item alone and returns brOK in every case. What cannot be opened is
    // reported through the NotAvailable flag instead.
    if (Mode == 4) {
        if (NoDisplay)
            ReportNoDisplay();
        else if (Items.isEmpty() || Schedules)
            ReportNotAvailable(Tr("The main window (start with -force and a task file to run a backup)"));
        else if (!Seams.EditTask)
            ReportNotAvailable(Tr("The task editor"));
        else
            Seams.EditTask(ResolveCmdTaskName(Items.first()));
        return brOK;
    }
    if (Mode == 0) {
        bool Stay = false;
        return MakeScheduleRunner().RunAutoStart(Stay);
    }
    if (Mode == 2)
        return MakeScheduleRunner().RunLogoff(Main.LastError);
    if (Mode != 1)
        return brOK;
    if (Items.isEmpty())
        return brOK;
    if (Schedules) {
        // One runner serves all requested items. An error is kept in the result but does not stop
        // the remaining items; only CancelAll does.
        TScheduleRunner Runner = MakeScheduleRunner();
        TBuResult Result = brOK;
        for (const QString &Item : Items) {
            bool CancelAll = false;
            if (Runner.RunRequested(Item, InterAct, CancelAll) == brError)
                Result = brError;
            if (CancelAll)
                break;
        }
        return Result;
    }
    const TInteraction Ia = InterAct == iaNone ? iaDelay : InterAct;
    // Depends on AllowAction, so callers have to settle that flag before they call.
    const int Nr = Opt.AllowAction ? -1 : 0;
    TBuResult Result = brOK;
    for (const QString &Item : Items) {
        const QString TaskPath = ResolveCmdTaskName(Item);
        // Declared outside the loop because its condition reads it: the same task runs again for
        // as long as RunTask returns brRepeat.
        TBuResult r;
        do
            r = RunTask(Nr, Ia, Priority, TaskPath);
        while (r == brRepeat);
        // The first result other than brOK is kept: brOK, brShutdown, brOK gives brShutdown.
        if (Result == brOK)
            Result = r;
        // Checked after the result is stored, so the task that ends the list still contributes its
        // own.
        if (FLastStatus != bsOK)
            break;
    }
    return Result;
}

TScheduleRunner TBuMainForm::MakeScheduleRunner()
{
    // The callbacks capture this form, so the runner must not outlive it.
    TScheduleRunner Runner(Main.AutoTasks);
    Runner.Seams.RunJob = [this](int Nr, TInteraction Ia, const QString &TaskPath, int Priority, TBuStatus &Status) {
        const TBuResult Result = RunTask(Nr, Ia, static_cast<QThread::Priority>(Priority), TaskPath);
        // FLastStatus describes the latest RunTask, so it is read right after that call and before
        // another job can change it.
        Status = FLastStatus;
        return Result;
    };
    Runner.Seams.SaveState = [this](int Index, int ExitCode, bool Succeeded) {
        SaveScheduleState(IniName, Index, Main.AutoTasks[static_cast<size_t>(Index)], ExitCode, Succeeded);
    };
    Runner.Seams.LogonTime = [] {
        TDateTime Logon = 0;
        // A logon time that cannot be converted is passed on as 0.
        return TryQDateTimeToDateTime(GetLogonTime(), Logon) ? Logon : 0;
    };
    return Runner;
}

TBuResult TBuMainForm::GetEndAction() const
{
    // With actions forbidden the answer is brOK, whatever the options ask for.
    if (!Opt.AllowAction)
        return brOK;
    // DownTask outranks SuspendMode. Every mode except dmLogOff counts as a shutdown here,
    // dmRestart and dmIdleOff included.
    if (DownTask)
        return Opt.LogOffMode == dmLogOff ? brLogOff : brShutdown;
    switch (Opt.SuspendMode) {
    case TSuspendMode::smStandby: return brStandby;
    case TSuspendMode::smHibernate: return brHibernate;
    default: return brOK;
    }
}

bool TBuMainForm::ActionAllowedAfterError() const
{
    // A canceled run does not count as an error for the mask, and a mask of 0 forbids nothing.
    if (TaskErrorStatus == ecCanceled || Opt.NoActionOnError == 0)
        return true;
    // With a mask of 0x14, ecErrors gives 0x10 & 0x14 = 0x10 and forbids the action; ecInvalidTask
    // gives 0x08 & 0x14 = 0 and allows it.
    return (ErrorMaskBit(TaskErrorStatus) & Opt.NoActionOnError) == 0;
}

void TBuMainForm::SetEndAction(TBuResult Result)
{
    // The options are cleared first and rebuilt from the result, so an action from the command
    // line survives only if the run returned it.
    Opt.LogOffMode = dmNone;
    Opt.SuspendMode = TSuspendMode::smNone;
    if (ActionAllowedAfterError() && Result != brOK && Opt.AllowAction) {
        switch (Result) {
        // An idle shutdown also arrives as brShutdown. The flag saved at the start restores its
        // mode, and with it the session check in FormDestroy.
        case brShutdown: Opt.LogOffMode = FWasIdleOff ? dmIdleOff : dmShutdown; break;
        case brLogOff: Opt.LogOffMode = dmLogOff; break;
        case brStandby: Opt.SuspendMode = TSuspendMode::smStandby; break;
        case brHibernate: Opt.SuspendMode = TSuspendMode::smHibernate; break;
        default: break;
        }
    }
    // A suspend happens right now, while the program goes on. For everything else DownTask is set
    // or taken back, and FormDestroy acts on it.
    if (Opt.SuspendMode != TSuspendMode::smNone)
        SuspendComputer();
    else
        DownTask = Opt.LogOffMode != dmNone;
}

void TBuMainForm::PerformAction(TBuResult br)
{
    // Tests neither AllowAction nor the error mask, unlike SetEndAction; a result without an
    // action leaves all options as they are.
    switch (br) {
    case brShutdown:
    case brLogOff:
        DownTask = true;
        Opt.LogOffMode = br == brShutdown ? dmShutdown : dmLogOff;
        GoStandby = false;
        break;
    case brStandby:
    case brHibernate:
        Opt.SuspendMode = br == brStandby ? TSuspendMode::smStandby : TSuspendMode::smHibernate;
        SuspendComputer();
        break;
    default:
        break;
    }
}

void TBuMainForm::ShutdownComputer()
{
    // Modes not listed below, dmLogOff among them, end in a logoff.
    TPowerAction Action = TPowerAction::LogOff;
    switch (Opt.LogOffMode) {
    case dmPowerOff:
    case dmShutdown:
    case dmIdleOff:
    case dmHybrid: Action = TPowerAction::PowerOff; break;
    case dmRestart: Action = TPowerAction::Reboot; break;
    default: break;
    }
    // Planned: other programs are not asked, and nor is the user.
    ReportPowerFailure(GetPowerActions()->Execute(Action, true, false), Tr("Error on shutting down or logging off!\r\n%s"),
                       EvShutdownFailed);
}

void TBuMainForm::SuspendComputer()
{
    // Any mode other than smHibernate suspends, smNone too, so callers set or check the mode
    // before they call.
    const bool Hibernate = Opt.SuspendMode == TSuspendMode::smHibernate;
    ReportPowerFailure(GetPowerActions()->Execute(Hibernate ? TPowerAction::Hibernate : TPowerAction::Suspend, false,
                                                  false),
                       Tr("Error on suspending system!\r\n%s"), EvSuspendFailed);
}

void TBuMainForm::ReportPowerFailure(std::uint32_t Error, const QString &Pattern, std::uint32_t EventID)
{
    // 0 means the action was accepted, and nothing is reported.
    if (Error == 0)
        return;
    const QString Text = GetSystemErrorText(Error);
    // The message box depends on the interaction mode, the log entry does not, so one failure can
    // appear in both places.
    if (IsErrorPromptMode(Opt.InterActiveMode))
        ShowErrorMessage(SafeFormat(Pattern, {Text}));
    if (EventLogAvailable)
        WriteEventLog(VoskaraEventSource, EVENTLOG_ERROR_TYPE, 1, EventID, {Text});
}

int TBuMainForm::FormDestroy()
{
    // Comes first, so a start that could not do its work never shuts the computer down.
    if (NotAvailable)
        return NotAvailableExitCode;
    // An idle shutdown goes ahead only if no logon session is counted; every other mode proceeds
    // regardless of sessions.
    if (DownTask && (Opt.LogOffMode != dmIdleOff || GetLogonSessionCount() <= 0))
        ShutdownComputer();
    return TaskErrorStatus;
}
