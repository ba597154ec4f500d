// The batch and automatic start of a backup task file: load, log, run,
// counters, log closed.
#include "engine/run/BackupRunPrivate.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/FileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "engine/run/DirScan.h"
#include "engine/run/RunDestination.h"
#include "platform/EventLog.h"
#include "core/text/NameBytes.h"

#include <QFileInfo>

#include <cstdio>

namespace {

constexpr std::uint32_t TaskFileMissingEvent = 0xC000000E;

} // namespace

// There are three outcomes. If the lock is not held elsewhere, its object stays in HeldRunLock and
// the run goes on; if it is and the run may prompt, HeldRunLock is emptied and the run goes on; if
// it is and the run is unattended, the refusal is reported and the result is true.
bool TBackupRun::TaskRunsElsewhere(int Nr, bool Prompt, const QString &ATaskPath)
{
    // Before the log is opened: the other run holds it, and this one would
    // write into a log of its own beside it.
    HeldRunLock = std::make_unique<TTaskRunLock>(ATaskPath);
    if (HeldRunLock->TryTake() != TTaskRunLock::TState::HeldElsewhere)
        return false;
    // Read before the reset, which frees the lock object.
    const qint64 holder = HeldRunLock->HolderPid();
    HeldRunLock.reset();
    if (Prompt)
        return false; // the run waits for the other one
    // The error log's entry names this run (no log is open to write to).
    Task.InitLog(Tr("Data backup"));
    // Nr 2 gives "Automatic backup 2: " before the relative path; 0 or a negative Nr gives "Backup
    // task: ".
    const QString desc = (Nr > 0 ? SafeFormat(Tr("Automatic backup %u: "), {Nr}) : Tr("Backup task") + QStringLiteral(": "))
                         + MakeRelativePath(TaskDir, ATaskPath);
    Task.BeginLog(Now(), desc);
    RefuseRunningTask(Nr, ATaskPath, holder);
    return true;
}

QString TBackupRun::RefuseRunningTask(int Nr, const QString &TaskPath, qint64 HolderPid)
{
    // The id is inserted as text, so that an unknown holder can be named in words.
    const QString holder = HolderPid > 0 ? QString::number(HolderPid) : Tr("unknown");
    const QString text = SafeFormat(Tr("Task \"%s\" is already running in another process (process id %s)"),
                                    {MakeRelativePath(TaskDir, TaskPath), holder});
    // ShownText shapes only the console line; the error log and the return value keep the text as
    // built.
    std::fprintf(stderr, "%s\n", ShownText(text).toLocal8Bit().constData());
    std::fflush(stderr);
    Task.ErrorLogText = text;
    SetExitCode(ecNoDestination, Nr);
    return text;
}

// The result stays brError unless RunBackup is reached. A missing file, a failed load and a
// refused run skip it, but all paths meet at the closing of the log.
TBuResult TBackupRun::DoBackupJob(int Nr, TInteraction InterAct, QThread::Priority Priority, const QString &ATaskPath)
{
    // The task object may still hold the folders of an earlier task.
    Task.DirList.clear();
    DoBackup = true;
    BuStatus = bsOK;
    // Assumed failed until the run says otherwise, so that the counters are not written back after
    // an early end.
    LastRunFailed = true;
    const bool prompt = InterAct == iaPrompt || InterAct == iaErrorPrompt;
    TBuResult result = brError;
    if (FileExists(ATaskPath)) {
        // Each folder's access is checked when the run comes to it.
        if (!Task.LoadTaskFile(ATaskPath, true, InterAct, false)) {
            // A refused source volume is a cancel; a task that cannot be
            // read is an invalid task.
            if (Task.LoadCanceled)
                BuStatus = bsCanceled;
            // An exit state set earlier, for instance while loading, is not overwritten by this
            // general one.
            if (TaskErrorStatus == ecOK)
                SetExitCode(Task.LoadCanceled ? ecCanceled : ecInvalidTask, Nr);
        } else if (TaskRunsElsewhere(Nr, prompt, ATaskPath)) {
            result = brError;
        } else {
            Task.ActTaskName = ATaskPath;
            // One selected folder marked for update is enough for a rescan; ScanDirs is passed on
            // separately and decides whether all folders are scanned or just the marked ones.
            bool rescan = Task.ScanDirs;
            for (const auto &entry : Task.DirList)
                rescan = rescan || (entry->Selected && entry->DoUpdate);
            if (rescan) {
                if (RunSeams.RescanDirs)
                    RunSeams.RescanDirs(Task, Task.ScanDirs, !IsQuietMode(InterAct));
                else
                    RescanDirs(Task, Task.ScanDirs, !IsQuietMode(InterAct));
            }
            // The log is kept for the mail only if the task sends mail and its mail data asks for
            // a log.
            const bool mailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
            const QString logName = ExpandBackupLogName(Task.TaskLogName, ATaskPath, GetExpandedDestination(Task));
            Task.CheckLogError(Task.OpenLogFile(Task.TaskProtMode, logName, mailLog), prompt);
            // A non-empty CmdZip takes precedence over the task's own ZipNameEdit.
            Task.ActZipName = MakeZipName(Task, Task.CmdZip.isEmpty() ? Task.ZipNameEdit : Task.CmdZip);
            // Set before the run starts, because its workers take their priority from here.
            CopyPriority = Priority;
            result = RunBackup(Nr, ATaskPath, InterAct);
            // Drops the lock if the run left it here; does nothing when the pointer is already
            // empty.
            HeldRunLock.reset();
            // Counters go back to the task file only after a successful real backup, not after a
            // simulation or a run with a replaced source folder.
            if (!LastRunFailed && DoBackup && Task.ReplSourceDir.isEmpty())
                Task.UpdateTaskCounters(ATaskPath);
        }
    } else {
        SetExitCode(ecTaskNotFound, Nr);
        // No task was loaded, so the log is opened with fixed values instead of the task's log
        // mode and name.
        Task.CheckLogError(Task.OpenLogFile(1, QString(), false), prompt);
        Task.InitLog(Tr("Data backup"));
        const QString prefix = Nr > 0 ? SafeFormat(Tr("Automatic backup %u: "), {Nr}) : QString();
        QString desc;
        if (Nr > 0)
            desc = prefix + (RunSeams.AutoTask ? [&] {
                TAutoTaskRunInfo info;
                return RunSeams.AutoTask(Nr, info) ? info.TaskName : QString();
            }() : QString());
        else
            desc = Tr("Backup task") + QStringLiteral(": ") + MakeRelativePath(TaskDir, ATaskPath);
        // Taken once, so that the log's start and the error line show the same time.
        const TDateTime now = Now();
        Task.BeginLog(now, desc);
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + LogDateTimeText(now) + QStringLiteral(" - ") + Tr("File not found")
                               + QStringLiteral(": ") + ATaskPath);
        // A quiet run shows no message: it writes to the event log where there is one.
        if (InterAct == iaQuiet) {
            if (EventLogAvailable)
                WriteEventLog(QStringLiteral("Voskara"), 1, 1, TaskFileMissingEvent, {ATaskPath});
        } else {
            // The two prompting modes pass 0 as the waiting time, other modes the program's
            // AutoWaitTime.
            ShowErrorMessage(prefix + SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {ATaskPath}),
                             prompt ? 0 : ProgSettings.ViewSettings.AutoWaitTime);
        }
    }
    // Reached also by runs that were refused or could not be loaded and so did not open a log
    // here.
    Task.CloseLogFile(true);
    return result;
}
