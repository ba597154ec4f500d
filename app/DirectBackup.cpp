// The start of a backup task from a window: its questions, the log, the
// run repeated while its final status asks for it, the counters and the
// end action.
#include "app/BuMainForm.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "engine/run/BackupRun.h"
#include "engine/run/RunDestination.h"
#include "schedule/AutoTaskList.h"

namespace {

// The program's error counter is cleared however the start ends once its
// questions are answered.
class TErrorCountReset
{
public:
    ~TErrorCountReset() { ErrorCount = 0; }
};

} // namespace

bool TBuMainForm::ConfirmTaskStart(QPoint APos)
{
    return AskConfirmationAt(APos, Tr("Do you really want to execute this task?"), mbYes);
}

bool TBuMainForm::AskZipName(QPoint APos, const TBuTask &Task, QString &ZipName)
{
    const QString title = Tr("Backup to zip archive");
    if (Task.DestMode >= DestModeZipByRootDir) {
        ZipName = MakeZipName(Task, Task.ZipNameEdit);
        return true;
    }
    if (Task.DestMode != DestModeZipAll)
        return true;
    if (Task.ZipNameEdit.isEmpty()) {
        QString entered;
        if (!InputTextLine(APos, title, Tr("Filename:"), entered))
            return false;
        ZipName = MakeZipName(Task, entered);
        return true;
    }
    ZipName = MakeZipName(Task, Task.ZipNameEdit);
    if (Task.BuFtp)
        return AskConfirmationAt(APos, title + QStringLiteral("\r\n") + Tr("Write to zip archive: ") + ZipName, mbYes);
    // Where the run writes: the destination with its placeholders expanded.
    const QString existing = IncludeTrailingDelimiter(GetExpandedDestination(Task)) + ZipName;
    if (!Task.KeepBakCB && FileExists(existing))
        return AskConfirmationAt(
            APos,
            title + QStringLiteral("\r\n")
                + SafeFormat(Tr("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {ZipName}),
            mbNo);
    return true;
}

TBuResult TBuMainForm::StartDirectBackup(QPoint APos, const QString &ATaskName)
{
    if (ATaskName.isEmpty())
        return brOK; // the task of the editor's window comes with the editor
    TBuTask Task;
    if (!Task.LoadTaskFile(ATaskName, true, iaPrompt))
        return brOK; // the loader has said why
    Task.ActTaskName = ATaskName;
    return StartDirectBackup(APos, Task, true, {});
}

TBuResult TBuMainForm::StartDirectBackup(QPoint APos, TBuTask &Task, bool DoBackup,
                                         const std::function<bool()> &Confirm, const std::function<bool()> &SaveNew)
{
    if (CheckSchedule(Main.AutoTasks, Task.ActTaskName)) {
        ShowErrorMessageAt(APos, Tr("This backup task is in use as automatic task for alternating schedules!\r\n"
                                    "Starting manually is not allowed!"));
        return brOK;
    }
    if (Confirm ? !Confirm() : !ConfirmTaskStart(APos))
        return brOK;
    const TErrorCountReset ClearErrors;
    if (Task.ActTaskName.isEmpty()) {
        switch (AskYesNoCancelAt(APos, Tr("Save new backup task?"), mbYes)) {
        case mrYes:
            if (SaveNew && !SaveNew())
                return brOK;
            break;
        case mrNo: break; // runs unsaved
        default: return brOK;
        }
    }
    QString ZipName;
    if (!AskZipName(APos, Task, ZipName))
        return brOK;
    Task.ActZipName = ZipName;

    const bool MailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
    const QString LogName = ExpandBackupLogName(Task.TaskLogName, Task.ActTaskName,
                                                Task.BuFtp ? QString() : GetExpandedDestination(Task));
    Task.CheckLogError(Task.OpenLogFile(Task.TaskProtMode, LogName, MailLog), true);

    TBackupRun Run(Task);
    Run.DoBackup = DoBackup;
    Run.CopyPriority = static_cast<QThread::Priority>(Task.TaskPriority);
    Run.BuAction = 0;
    Run.RunSeams.DownTask = [this] { return DownTask; };
    Run.RunSeams.LastAppToFront = Seams.LastAppToFront;
    Run.RunSeams.ShowLog = Seams.ShowLog;
    Run.SetProgressInfo = Seams.SetProgressInfo;
    SetExitCode(ecOK, 0);
    TBuResult Result;
    do {
        // A new start: a pause or cancel of the run before is over.
        GetProgressSink()->RunControl().Reset();
        Result = Run.RunBackup(-1, Task.ActTaskName, iaPrompt);
    } while (Result == brRepeat);
    if (Seams.ProgressEnded)
        Seams.ProgressEnded();
    // A simulation changes nothing, the task file neither.
    if (Result != brError && DoBackup)
        Task.UpdateTaskCounters(Task.ActTaskName);
    Task.CloseLogFile(true);

    switch (Result) {
    case brShutdown:
    case brLogOff:
    case brStandby:
    case brHibernate: PerformAction(Result); break;
    default: break;
    }
    return Result;
}
