// The run of a backup task from its first log line to its result: checks,
// lock file, password, headers, the program before the backup, the
// destination, the loop over the source folders with their synchronisation,
// the archive of the run, the time-stamp file, the program after the backup,
// the final status, the closing lines and the mail.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/RunSequence.h"

#include "core/fs/FolderHandle.h"
#include "core/fs/FolderHandover.h"
#include "core/fs/NewFileMode.h"
#include "core/fs/MountTable.h"
#include "core/fs/PathMoment.h"
#include "core/transfer/AesLib.h"
#include "core/text/DateTimeFormat.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/sys/RunFolders.h"
#include "core/seams/SecretPrompt.h"
#include "core/fs/StagingFiles.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/fs/FullVolume.h"
#include "core/fs/WinDevUtils.h"
#include "core/sys/WinNet.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipWrite.h"
#include "engine/run/BuSync.h"
#include "engine/run/FtpSync.h"
#include "engine/run/RunChecks.h"
#include "engine/run/VssThread.h"
#include "platform/ShadowCopy.h"
#include "platform/SleepInhibitor.h"
#include "engine/run/DirDescription.h"
#include "engine/run/RunDestination.h"
#include "engine/run/TaskChecks.h"
#include "platform/EventLog.h"
#include "net/FtpNames.h"
#include "net/FtpUtils.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString EventSource = QStringLiteral("Voskara");
constexpr int RunLockPollMs = 200; // how often a waiting run tries the task's run lock
constexpr std::uint32_t BackupFailedEvent = 0xC0000011;
constexpr int StatusColorOk = 0x503000;
constexpr int StatusColorRed = 255;

// Mode texts of the mode selector.
QString ModeItemText(int Index)
{
    switch (Index) {
    case BackupModeFull: return Tr("Full (new)");
    case BackupModeDiff: return Tr("Differential");
    case BackupModeIncr: return Tr("Incremental");
    // Every other index lands here too, so an unknown mode shows as an update.
    default: return Tr("Update");
    }
}

// An origin without a text gives an empty string, and WriteHeaders then leaves the line out.
QString StartOriginText(int Origin)
{
    switch (Origin) {
    case StartedByTaskScheduler: return Tr("Started by Task Scheduler");
    case StartedByMerulox: return Tr("Started by Merulox");
    case StartedByStarter: return Tr("Started by VxStarter");
    case StartedByPlaner: return Tr("Started by VxPlaner");
    case StartedByMon: return Tr("Started by VxMon");
    default: return QString();
    }
}

// The window title has room for a short mark only; StartProgressAndPreProgram appends it, and an
// empty result leaves the title as it is.
QString StartOriginShortName(int Origin)
{
    switch (Origin) {
    case StartedByTaskScheduler: return QStringLiteral("WS");
    case StartedByMerulox: return QStringLiteral("ML");
    case StartedByStarter: return QStringLiteral("VS");
    case StartedByPlaner: return QStringLiteral("VP");
    case StartedByMon: return QStringLiteral("VM");
    default: return QString();
    }
}

// The mail line of a program run before or after the backup; a rejected
// error level shows LevelCommand.
QString ProgramOutcomeLine(const TExtProgResult &Res, const QString &Command, const QString &LevelCommand)
{
    const QString head = QStringLiteral("  ### ");
    switch (Res.Status) {
    case ExtProgDone:
        return head + SafeFormat(Tr("External program was successful: %s"), {Command});
    // The program did run here, but its error level was not accepted, so the line ends with the
    // code, as in "(Returned errorlevel = 3)".
    case ExtProgRejected:
        return head + SafeFormat(Tr("Error executing:%s%s"), {QStringLiteral(" "), LevelCommand}) + QStringLiteral(" (")
               + SafeFormat(Tr("Returned errorlevel = %u"), {Res.Code}) + QLatin1Char(')');
    case ExtProgNotFound:
        return head + SafeFormat(Tr("External program not found:%s%s"), {QStringLiteral(" "), Command});
    default:
        return head + SafeFormat(Tr("Error executing:%s%s"), {QStringLiteral(" "), Command});
    }
}

// The trailing delimiter has to go first: QFileInfo gives an empty file name for "/data/photos/"
// but "photos" for "/data/photos". The root folder has no last component and yields an empty
// string, for which PrepareArchive has its own fallback.
QString LastComponent(const QString &Path)
{
    return QFileInfo(ExcludeTrailingDelimiter(Path)).fileName();
}

} // namespace

// ---- Entry ----

TBuResult TBackupRun::RunBackup(int Nr, const QString &ATaskName, TInteraction IaMode)
{
    // The copies' modes follow the umask as it is now.
    ReadProcessFileUmask();
    // The sequence holds references to this run and its task and keeps the state of one run, so a
    // new one is made for each call.
    TRunSequence seq(*this, Nr, ATaskName, IaMode);
    const TBuResult result = seq.Execute();
    // Kept apart from the returned result, which ClosingLines derives from the answer of the
    // status window and not from how the copying went.
    LastRunFailed = seq.Failed();
    // The source folders as this run read them are not the next run's.
    Sources.reset();
    return result;
}

// The mode index that the mode selector shows for the task's settings.
int TaskModeIndex(const TBuTask &Task)
{
    // Archive modes show as a full backup whatever the clearing and archive-bit settings say.
    if (Task.DestMode >= FirstZipDestMode)
        return BackupModeFull;
    // The two archive-bit settings are joined as flags into one index. PrepareBaseDir takes
    // SpecMode apart again with the same two flags, so both places must agree on them.
    if (Task.ClearDest && (Task.UseArchivCB || Task.ResArchivCB))
        return (Task.UseArchivCB ? BackupModeUsesArchiveBit : 0) | (Task.ResArchivCB ? BackupModeClearsArchiveBit : 0);
    return Task.ClearDest ? BackupModeFull : BackupModeUpdate;
}

// Connects the synchronisation to this run through callbacks. They capture this object, so it must
// stay where it is for as long as Sync may call them.
TRunSequence::TRunSequence(TBackupRun &ARun, int ANr, const QString &ATaskName, TInteraction AIaMode)
    : Run(ARun), Task(ARun.Task), Nr(ANr), TaskName(ATaskName), IaMode(AIaMode), Sync(ARun.Task), Mail(ARun.Task)
{
    Mail.Caption = MakeCaption(Tr("Backup task"), ATaskName);
    Sync.Seams.AddMailLine = [this](const QString &Line) { AddMail(Line); };
    Sync.Seams.FileSelected = [this](const TExtensionList &Entry, const QString &Name, const QString &SrcFile) {
        QString ext;
        // The tests on the name come first, because they need no look at the disk. Only a name
        // that passes the type list and the name filter has its source file examined.
        if (!TBackupRun::MatchesFileType(Name, Entry, ext) || !Entry.FFilter.MatchesFilter(Name))
            return false;
        TFileInfo info;
        if (!GetFileInfo(SrcFile, info, false))
            return true; // the source is gone: only its name can be tested
        return Run.MatchesFilters(Name, info, Entry);
    };
    Sync.Seams.ShowErrorMessage = [](const QString &Text) { GetProgressSink()->ShowError(Text); };
    Sync.Seams.SyncFtpDir = [this](const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined,
                                   int &Deleted) {
        // The walk below works on *Run.Ftp itself, so the connection is tested before that
        // reference is formed. Returning false reports the step as not done.
        if (!Run.FtpConnected()) {
            Task.WriteErrorToLog(QStringLiteral("S"), Tr("FTP connection lost!"));
            return false;
        }
        TFtpSync walk(Task, *Run.Ftp, Sync);
        return walk.SyncFtpDir(Source, Dest, Entry, Examined, Deleted);
    };
}

// The sink is asked for anew on each call, so the sequence keeps no pointer to one that might be
// replaced during the run.
TProgressSink *TRunSequence::Sink() const
{
    return GetProgressSink();
}

void TRunSequence::AddMail(const QString &Line)
{
    // A mail line is one line, like the log's: a name in it cannot add one.
    const QString shown = ShownText(Line);
    // Run.MailLines gets the line in both cases below; after that it goes either to the AddToMail
    // seam or to the sequence's own Mail object, not to both.
    Run.MailLines.append(shown);
    if (Run.RunSeams.AddToMail)
        Run.RunSeams.AddToMail(shown);
    else
        Mail.AddToMail(Task.MailMode, Line); // shows it the same way
}

// The mail gets the line whatever Level is; Level decides about the log alone.
void TRunSequence::LogMail(int Level, const QString &Line)
{
    AddMail(Line);
    Task.WriteToLog(Level, Line);
}

// Writes the log entry only. A caller that wants the failure in the mail or in N.ErrorCount adds
// both itself, as DestHeldByOtherSource does.
void TRunSequence::ErrorEntry(const QString &Text, int Code)
{
    Task.WriteErrorToLog(BackupGroup, Text, Code);
}

void TRunSequence::ErrorEntry(const QString &Text, const QString &Detail)
{
    Task.WriteErrorToLog(BackupGroup, Text, Detail, QString());
}

int TRunSequence::ExitCode() const
{
    return TaskErrorStatus;
}

void TRunSequence::SetExit(int Code)
{
    SetExitCode(Code, Nr);
}

bool TRunSequence::Stopped() const
{
    return Run.Stopped();
}

void TRunSequence::ProcessMessages()
{
    Run.ProcessMessages();
}

// Gives back what the run holds: network path, lock file, run lock, encryption, FTP connection and
// wake lock. Several endings lead here, among them StopPath, ClosingLines and the handler in
// Execute, so a second call must do nothing.
void TRunSequence::Cleanup()
{
    if (CleanedUp)
        return;
    // Set before the work starts: if one of the steps below throws, the handler in Execute calls
    // this method again, and that call then returns at once.
    CleanedUp = true;
    DisconnectNetPath();
    // The lock file is released only when RunSteps created it or took it over; otherwise it
    // belongs to someone else.
    if (LockTaken)
        ReleaseLockFile();
    RunLock.reset();
    Run.Encryption.reset();
    DisconnectFtp();
    Inhibitor.Release();
}

// Sends the report through the seam when there is one, else through the sequence's own Mail
// object. A mail that fails with Exception is only logged; neither the exit code nor the result of
// the backup changes by it.
void TRunSequence::SendMail(TDateTime End, const QString &Text, const QString &Status, bool Error)
{
    try {
        if (Run.RunSeams.SendMail)
            Run.RunSeams.SendMail(Task.MailMode, Task.MailData, Task.StartTime, End, Task.LoadedTaskName,
                                  Tr("Backup on "), Text, ShownText(Status), Error, IaMode);
        else
            Mail.SendMail(Task.MailMode, Task.MailData, Task.StartTime, End, Task.LoadedTaskName, Tr("Backup on "),
                          Text, ShownText(Status), Error, IaMode);
    } catch (const Exception &e) {
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Sending mail (") + e.Message() + QLatin1Char(')'));
    }
}

// FinalStatus calls this where no window may show the failure (Wait is WaitNoWindow), so that an
// unattended run still leaves a trace outside its log.
void TRunSequence::WriteEvent(const QString &Text)
{
    if (EventLogAvailable)
        WriteEventLog(EventSource, 1, 1, BackupFailedEvent, {Text});
}

// The last net below RunSteps: an exception not handled there still gives back the locks and
// connections before it goes on to the caller.
TBuResult TRunSequence::Execute()
{
    try {
        return RunSteps();
    } catch (...) {
        Cleanup();
        throw;
    }
}

// Leads the run through its steps in a fixed order. There are four ways out: an invalid task or a
// refused password returns early, StopPath ends a run refused before any file work, ClosingLines
// ends one that reached its destination step, whether that worked or not, and the handler at the
// end reports an EInOutError.
TBuResult TRunSequence::RunSteps()
{
    // Step 1: opening.
    Task.SaveDirCounters();
    Run.ZipArchive.reset();
    Task.InitLog(Tr("Data backup"));
    Task.StartTime = Now();
    Run.InitRun();
    Run.ActPwd.clear();

    if (Nr > 0) {
        // HasAutoTask stays false when the seam is missing or does not know the number. DecideMode
        // and PrepareBaseDir then ignore the schedule and treat the run as one without a cycle.
        HasAutoTask = Run.RunSeams.AutoTask && Run.RunSeams.AutoTask(Nr, Auto);
        Desc = SafeFormat(Tr("Automatic backup %u: "), {Nr}) + Auto.TaskName;
    } else if (!TaskName.isEmpty()) {
        Desc = Tr("Backup task") + QStringLiteral(": ") + MakeRelativePath(TaskDir, TaskName);
    } else {
        Desc = Tr("New backup task");
    }
    const QString destText = Task.BuFtp ? Task.FtpPar.Host : Task.BuZiel;
    // Asked before the lock file, the password and the wake lock, so a task that cannot run
    // disturbs nobody.
    const QString reason = InvalidTaskReason();
    if (destText.trimmed().isEmpty() || Task.DirList.empty() || !reason.isEmpty()) {
        Task.BeginLog(Task.StartTime, Desc);
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Invalid task configuration: ") + TaskName);
        if (!reason.isEmpty())
            Task.WriteToLog(llShort, QStringLiteral("      -> ") + reason);
        // Nothing has been acquired at this point, so this return needs no Cleanup, unlike the one
        // after the password.
        SetExit(ecInvalidTask);
        Failed_ = true;
        return brError;
    }
    Inhibitor.Acquire(Task.DisplayOff);

    // Step 2: lock file and encryption password.
    LockTaken = CreateOrTakeOverLockFile(IniDir, TaskName);
    // The lock file and the wake lock are already held here, which is why the refusal goes through
    // Cleanup.
    if (!AskPassword()) {
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Canceled by user"));
        // A refused password leaves the backup undone: that is a cancel,
        // and the tasks after it are not run either.
        Run.BuStatus = bsCanceled;
        SetExit(ecCanceled);
        Cleanup();
        Failed_ = true;
        return brError;
    }

    try {
        // Step 3: run parameters.
        switch (IaMode) {
        case iaDelay: Wait = ProgSettings.ViewSettings.AutoWaitTime; break;
        case iaQuiet: Wait = WaitNoWindow; break;
        // The flag is added to the waiting time, so this one number carries both the time and the
        // different treatment after errors.
        case iaErrorPrompt: Wait = ProgSettings.ViewSettings.AutoWaitTime + WaitAfterErrorsFlag; break;
        case iaQuietError: Wait = WaitErrorsOnly; break;
        default: Wait = WaitUntilClosed; break;
        }
        // Interactive means that someone is expected at the screen. MayPrompt is wider:
        // iaQuietError may also ask for a medium or show an error, but with that mode TakeRunLock
        // refuses a task already running instead of waiting for it.
        Interactive = IaMode == iaPrompt || IaMode == iaErrorPrompt;
        MayPrompt = Interactive || IaMode == iaQuietError;
        // Synchronising compares one source folder with one destination folder. With
        // DestModeOneDir several sources share the folder and each would see the others' files as
        // surplus, so there it is allowed for a single source folder only. Archive modes are not
        // in the list at all.
        SyncRun = Task.SyncMode != SyncModeOff
                  && (Task.DestMode == DestModeByDrive || Task.DestMode == DestModeFullPath || Task.DestMode == DestModeByRootDir
                      || (Task.DestMode == DestModeOneDir && Task.DirList.size() < 2));
        Sync.Prompting = Interactive;

        // Must come before the headers and the progress window, which show the Title and ModeText
        // put together here.
        DecideMode();
        // A refusal by WriteHeaders skips the progress window and the program before the backup,
        // since the second call is then not made.
        if (!WriteHeaders() || !StartProgressAndPreProgram())
            return StopPath();
        // Made before the source folders are opened, because OpenSourceFolder decides for each
        // folder whether it is read from the snapshot.
        CreateSnapshot();
        PrepareCounters();
        if (Task.BuFtp)
            ConnectFtpDestination();
        else
            ConnectLocalDestination();
        // Ok comes from the connecting step. PrepareBaseDir can clear it again when the folder of
        // a cycle step cannot be made, so it is tested a second time below.
        if (Ok)
            PrepareBaseDir();
        if (Ok) {
            ProcessSourceFolders();
            // The summary, the archive and the time stamp come after the loop, because they need
            // the results of all folders. The archive of the whole run is completed first, so that
            // the destination folder has its final content when its time is set.
            Task.WriteErrorSummary();
            Task.WriteToLog(llVerbose, QString());
            if (Task.DestMode == DestModeZipAll)
                FinishRunArchive();
            WriteTimestampAndTimes();
        } else if (DestFull) {
            // CheckDestWrite found no room before any copy was made; the run then ends in the same
            // way as one whose volume fills up during copying.
            Run.BuStatus = bsFull;
        } else if (!TaskInvalid && !Stopped()) {
            // TaskInvalid is left out because PathsPass has already told that reason and set the
            // exit code; a stopped run is told by FinalStatus.
            ReportDestinationFailure();
        }
        // Finished and failed runs go on together from here: the snapshot must be deleted, the
        // program after the backup may be wanted for errors too, and the closing lines and the
        // mail are due in both cases.
        EndFileWork();
        FinalStatus();
        return ClosingLines();
    } catch (const EInOutError &e) {
        // An archive that is still open is incomplete, so its file is removed before the error is
        // shown.
        if (Run.ZipArchive) {
            try {
                // Deleting may fail for the same reason as the run. That second error is dropped,
                // so that the first one still reaches the log and the window.
                Run.ZipArchive->DeleteZipFile();
            } catch (const Exception &) {
            }
            Run.ZipArchive.reset();
        }
        Sink()->ShowStatus(psError, Tr("Backup failed"), Tr("Unexpected error during backup"), QStringLiteral(" "),
                           StatusColorRed, Wait);
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Unexpected error during backup") + QStringLiteral(" (")
                               + GetSystemErrorText(e.ErrorCode()) + QLatin1Char(')'));
        SetExit(ecErrors);
        Cleanup();
        Failed_ = true;
        return RunResult;
    }
}

// Returns false when the backup must not run. On success Encrypt and the run's password are set;
// both stay off when the task does not encrypt or when the user agreed to go on with an empty
// password.
bool TRunSequence::AskPassword()
{
    Run.ActPwd.clear();
    QByteArray pwd;
    if (Task.cbEncrypt) {
        // A password stored with the task is tried first; only when it is missing or empty does
        // the run ask.
        if (Task.cbFixPwd)
            pwd = Task.CryptPwd;
        if (pwd.isEmpty()) {
            // A run cancelled before it began (a signal in the start delay)
            // asks nobody: no one may be there to answer.
            if (Sink()->RunControl().Canceled())
                return false;
            const TModalResult answer =
                InputPasswordAnsi(Tr("File encryption"), Desc + QStringLiteral("\r\n") + Tr("uses file encryption!"),
                                  false, pwd);
            if (answer != mrOk)
                return false;
            // An empty answer is no cancel by itself. It needs a second, explicit confirmation,
            // and the backup then runs without encryption.
            if (pwd.isEmpty()
                && !AskConfirmation(Tr("No encryption password specified!\r\nContinue backup without encryption?")))
                return false;
        }
    }
    Encrypt = Task.cbEncrypt && !pwd.isEmpty();
    Run.SetEncryptionPassword(Encrypt ? pwd : QByteArray());
    return true;
}

// Works out the mode index for placeholders, the mode text, the title suffix and the cycle flags.
// A schedule with a cycle wins, then any other automatic run, then SpecMode, then synchronisation;
// if none applies, the task's own settings stand.
void TRunSequence::DecideMode()
{
    const int selector = TaskModeIndex(Task);
    ModeIndex = selector;
    ModeText = ModeItemText(selector);
    QString suffix;
    auto letter = [](int Mode) {
        switch (Mode) {
        case BackupModeFull: return QStringLiteral(" (F)");
        case BackupModeDiff: return QStringLiteral(" (D)");
        case BackupModeIncr: return QStringLiteral(" (I)");
        default: return QString();
        }
    };
    const TSchedule &sched = Auto.SchedProps;
    if (Nr > 0 && HasAutoTask && sched.StepMode > 0 && sched.SchedMode != TSchedMode::smNormal) {
        CycleRun = true;
        // For cycles of whole weeks the count starts after FullZyk: with NumZyk 7 and FullZyk 2,
        // step 3 gives k = 1 and is the full one. Other lengths count from the first step, so with
        // NumZyk 10 step 1 is full.
        const int k = sched.NumZyk % 7 == 0 ? sched.AktZyk - sched.FullZyk : sched.AktZyk;
        const bool diff = sched.SchedMode == TSchedMode::smDiff || sched.SchedMode == TSchedMode::smDiff2;
        // These two modes place a second full backup in the middle of the cycle, but only from six
        // steps on. With NumZyk 14 and FullZyk 0 the full steps are 1 and 14 / 2 + 1 = 8; with
        // NumZyk 5 just the first is left.
        const bool twoFull = sched.SchedMode == TSchedMode::smDiff2 || sched.SchedMode == TSchedMode::smIncr2;
        int mode = diff ? BackupModeDiff : BackupModeIncr;
        if (k == 1 || (twoFull && sched.NumZyk >= 6 && k == sched.NumZyk / 2 + 1))
            mode = BackupModeFull;
        suffix = letter(mode);
        ModeIndex = mode;
        // A full step is shown with the text of the task's own mode, while the other steps are
        // shown as differential or incremental.
        ModeText = mode == BackupModeFull ? ModeItemText(selector) : ModeItemText(mode);
        CycleFull = mode == BackupModeFull;
        CycleDiff = diff;
    } else if (Nr > 0) {
        // An automatic run without a cycle shows only what the task itself says; letter() returns
        // nothing for an update, so such a title gets no mark.
        suffix = SyncRun ? QStringLiteral(" (S)") : letter(selector);
    } else if (Task.SpecMode > BackupModeUpdate) {
        // SpecMode counts only for runs without an automatic number. A value above
        // BackupModeUpdate that is neither differential nor incremental gets the mark of a full
        // backup.
        suffix = Task.SpecMode == BackupModeDiff   ? letter(BackupModeDiff)
                 : Task.SpecMode == BackupModeIncr ? letter(BackupModeIncr)
                                                   : letter(BackupModeFull);
        ModeIndex = Task.SpecMode;
        ModeText = Task.SpecMode == BackupModeFull ? ModeItemText(selector) : ModeItemText(Task.SpecMode);
        CycleFull = Task.SpecMode == BackupModeFull;
        CycleDiff = Task.SpecMode == BackupModeDiff;
    } else if (SyncRun) {
        suffix = QStringLiteral(" (S)");
    }
    // Joined with "+" after another mark, as in " (D)+(Encrypted)", or with a blank when it stands
    // alone.
    if (!Run.ActPwd.isEmpty())
        suffix += (suffix.isEmpty() ? QStringLiteral(" ") : QStringLiteral("+")) + Tr("(Encrypted)");
    Title = Desc + suffix;
}

// Opens the mail and the log with the same title and writes the head lines. It returns false when
// the time slot of the command line was refused or is invalid, and the run then ends in StopPath.
bool TRunSequence::WriteHeaders()
{
    if (Run.RunSeams.InitMail)
        Run.RunSeams.InitMail(Task.MailMode, Task.StartTime, Tr("Data backup"), Title);
    else
        Mail.InitMail(Task.MailMode, Task.StartTime, Tr("Data backup"), Title);
    Task.BeginLog(Task.StartTime, Title);
    // A run without an automatic number names its file in the log only, together with the program
    // that started it. An automatic run names the file in the mail too and adds its schedule.
    if (Nr < 1) {
        Task.WriteToLog(llVerbose, QStringLiteral("  ") + Tr("Filename: ") + TaskName);
        const QString origin = StartOriginText(StartedBy);
        if (!origin.isEmpty())
            Task.WriteToLog(llShort, QStringLiteral("  ->  ") + origin);
    } else {
        LogMail(llLong, QStringLiteral("      ") + Tr("Filename: ") + Task.LoadedTaskName);
        Task.WriteToLog(llLong, QStringLiteral("      ") + Tr("Time schedule") + QStringLiteral(": ") + TriggerText());
    }
    LogMail(llLong, QStringLiteral("  ") + Tr("Computer: ") + GetLocalComputerName());
    Task.WriteToLog(llShort, QStringLiteral("  ") + Tr("Method: ") + GetBackupMethodText(Task.DestMode, Task.MaxZipSize));
    if (Task.CurrentLogMode() > llShort)
        WriteSettingsLines();
    Task.LogTime = true;

    // Time slot from the command line.
    if (Task.CmdTmPeriod.Mode == tmPrompt) {
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Canceled by user"));
        return false;
    }
    if (Task.CmdTmPeriod.Mode == tmError) {
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Invalid time slot from command line!"));
        return false;
    }
    return true;
}

// Puts the trigger of the automatic task into words. The default case also covers triggers that
// have no text of their own, so those read as deactivated.
QString TRunSequence::TriggerText() const
{
    const QString days = WeekdaysToStr(int(Auto.WeekDay));
    const QString at = FormatDateTime(QStringLiteral("hh:nn"), Auto.NextTime);
    switch (Auto.BuProcess) {
    case asLogon: return Tr("Always on logon");
    case asDaily: return Tr("Once per day on logon");
    case asDailyAt: return SafeFormat(Tr("At %s on %s"), {at, days});
    case asLogoff: return SafeFormat(Tr("On logoff not before %s"), {at});
    case asWeekly: return Tr("On first logon on ") + days;
    case asWeekDay: return Tr("On first logoff on ") + days;
    case asByRequest: return Tr("By request");
    default: return Tr("Deactivated");
    }
}

// Gathers the switched-on settings and options in two lists first and writes them at the end,
// because only the first line of each list carries the heading.
void TRunSequence::WriteSettingsLines()
{
    QStringList settings;
    // Some settings have an effect only where files are copied one by one; for archives they are
    // left out, even when the task has them switched on.
    const bool files = Task.DestMode < FirstZipDestMode;
    if (files && Task.cbCompress)
        settings << Tr("Compress files") + (Task.cbZipCompress ? QLatin1Char(' ') + Tr("as zip") : QString());
    // N_ only marks the texts for translation. The table keeps the untranslated text, and Tr in
    // the loop below looks it up in the current language.
    const struct
    {
        bool On;
        const char *Text;
    } items[] = {
        {files && Task.cbAltStreams, N_("Copy alternate data streams")},
        {files && Task.cbCopySummary, N_("Copy document summary")},
        {files && Task.cbCopyPerms, N_("Copy file permissions")},
        {files && Task.cbCreationTime, N_("Copy creation time")},
        {Task.cbNoAttributes, N_("Do not copy file attributes")},
        {Encrypt, N_("Encrypt files")},
        {Task.cbEncNames, N_("Encrypt filenames")},
        {Task.cbVerify, N_("Verify copied files")},
        {Task.cbDelDir, N_("Delete empty directories at destination")},
        {Task.cbSourceDelete, N_("Delete source files after backup")},
    };
    for (const auto &item : items)
        if (item.On)
            settings << Tr(item.Text);

    QStringList options;
    if (Task.SyncMode != SyncModeOff) {
        static const char *const syncItems[] = {N_("Off"), N_("All files"), N_("Selected files, retain other"),
                                                N_("Selected files, delete other")};
        // The mode comes from the task, so it is held inside the four texts: a value of 7 shows
        // the last one instead of reading past the table.
        options << Tr("Synchronize") + QStringLiteral(" - ") + Tr(syncItems[std::clamp(Task.SyncMode, 0, 3)]);
    }
    if (Task.KeepBakCB || Task.KeepSyncCB) {
        QString text = Tr("Security backup of old file versions") + QStringLiteral(": ");
        if (Task.KeepBakCB)
            text += Tr("During backup");
        if (Task.KeepSyncCB)
            text += (Task.KeepBakCB ? QStringLiteral(" and ") : QString()) + Tr("During synchronization");
        options << text;
    }
    if (Task.MailMode != mmNone)
        options << Tr("Send mail after backup");
    const bool pre = Task.BuPreCmd.Wait & ExtProgEnabled;
    const bool post = Task.BuPostCmd.Wait & ExtProgEnabled;
    if (pre || post) {
        const QString head = Tr("External programs: ");
        QString text = head;
        if (pre)
            text += SafeFormat(Tr("before Backup (%s)"), {Sync.GetCommandLogText(Task.BuPreCmd.Command, -2)});
        // With both programs present the second gets a line of its own, indented by the width of
        // the heading so that the two texts stand below each other.
        if (post) {
            if (pre) {
                options << text;
                text = QString(head.size(), QLatin1Char(' '));
            }
            text += SafeFormat(Tr("after Backup (%s)"), {Sync.GetCommandLogText(Task.BuPostCmd.Command, -2)});
        }
        options << text;
    }
    // The heading appears on the first line only and later lines get blanks of the same width. An
    // empty list writes nothing, not even its heading.
    auto writeList = [this](const QString &Head, const QStringList &Items) {
        for (int i = 0; i < Items.size(); ++i)
            Task.WriteToLog(llLong, (i == 0 ? Head : QString(Head.size(), QLatin1Char(' '))) + Items[i]);
    };
    writeList(QStringLiteral("  ") + Tr("Settings: "), settings);
    writeList(QStringLiteral("  ") + Tr("Options: "), options);
}

// Shows the window, takes the run lock, expands the destination and runs the program before the
// backup. False sends the run to StopPath; each such return closes the window first.
bool TRunSequence::StartProgressAndPreProgram()
{
    TProgressOptions options{poBackup, poMinimize, poPause};
    if (Nr < 0)
        options.Include(poAction);
    if (Nr > 0) {
        options.Include(poAutoTask);
        if (Auto.LastLogonTask)
            options.Include(poAction);
    }
    // The origin mark is added to a copy, so the log and the mail keep the plain Title.
    QString title = Title;
    const QString origin = StartOriginShortName(StartedBy);
    if (!origin.isEmpty())
        title += QStringLiteral(" - ") + origin;
    Sink()->ShowProgress(title, Tr("Destination"), options, Run.BuAction, Wait,
                         Run.ClearDest || (SyncRun && Task.SyncBefore));
    ProcessMessages();
    // Taken with the window already open, since waiting for another run shows its status there and
    // can be cancelled there. It also comes before the external program, so that two runs of one
    // task do not both start it.
    if (!TakeRunLock()) {
        Sink()->CloseProgress();
        return false;
    }
    const bool downTask = Run.RunSeams.DownTask && Run.RunSeams.DownTask();
    if (!downTask && Run.RunSeams.LastAppToFront)
        Run.RunSeams.LastAppToFront();

    // The mode placeholder is replaced first, with the index found by DecideMode; only then are
    // the volume name, the environment variables and the backup count filled in.
    QString dest = ReplaceModePlaceholder(Task.BuFtp ? Task.FtpPar.Directory : Task.BuZiel, ModeIndex);
    BaseDest = ExpandVolumeAndEnvVars(dest, GetSourceVolumeName(Task), Task.BackupCount);
    Task.BaseDest = BaseDest;

    if (Task.BuPreCmd.Wait & ExtProgEnabled) {
        const QString command = Sync.GetCommandLogText(Task.BuPreCmd.Command, -1);
        Sink()->SetDestination(Tr("Destination"), BaseDest);
        Task.ShowExtProgPrompt(Tr("External program before backup"), command);
        TExtProgResult res;
        // A simulated run does not start the program. The outcome is set to done, so that the
        // simulation goes on as if the program had succeeded.
        if (!Run.DoBackup) {
            Task.WriteToLog(llShort, QStringLiteral("  ### ") + Tr("External program before backup") + QLatin1Char(' ')
                                   + Tr("was skipped") + QStringLiteral(" (") + Tr("Simulate backup") + QLatin1Char(')'));
            res.Status = ExtProgDone;
        } else {
            Task.RunExternalProgram(Task.BuPreCmd, IaMode, -1, res);
        }
        Sink()->RunControl().SetLockStatus(0);
        AddMail(ProgramOutcomeLine(res, command, command));
        // A program that was not found does not stop the backup, while every other outcome except
        // success does. Both kinds set PreFailed, which ClosingLines adds to the status in the
        // mail.
        const bool stop = res.Status != ExtProgDone && res.Status != ExtProgNotFound;
        PreFailed = res.Status != ExtProgDone;
        if (stop) {
            Sink()->CloseProgress();
            return false;
        }
    }
    return true;
}

// Returns an empty string when nothing is wrong. Only archive modes are examined, since the name
// and the split size have no meaning for plain copies.
QString TRunSequence::InvalidTaskReason() const
{
    if (Task.DestMode < FirstZipDestMode)
        return QString();
    // Checked before anything is written: an archive name that leads out of
    // the destination folder would replace a file elsewhere.
    QString name;
    if (!ValidArchiveNames(Task, name))
        return SafeFormat(Tr("Invalid name of zip archive: \"%s\""), {name});
    if (!ValidZipSplitSize(Task.MaxZipSize))
        return SafeFormat(Tr("Invalid split size of zip archives: %s"), {QString::number(Task.MaxZipSize)});
    return QString();
}

// Keeps two runs of one task apart. True means that the run may go on, which includes a task
// without a name and a lock that could not be used. On false StopExit is set, and for a refusal
// StopText as well, for StopPath to report.
bool TRunSequence::TakeRunLock()
{
    if (TaskName.isEmpty())
        return true; // a task without a file has no second run
    // A lock taken for this run beforehand is moved over, not taken a second time; from here on it
    // lives and ends with this sequence.
    if (Run.HeldRunLock && Run.HeldRunLock->Held()) {
        RunLock = std::move(Run.HeldRunLock);
        return true;
    }
    RunLock = std::make_unique<TTaskRunLock>(TaskName);
    TTaskRunLock::TState state = RunLock->TryTake();
    // A lock that cannot be used says nothing about another run, so the backup is made all the
    // same and the log names the reason.
    if (state == TTaskRunLock::TState::Unavailable) {
        Task.WriteToLog(llShort, QStringLiteral("  *** ")
                               + SafeFormat(Tr("The run lock of the task could not be taken: %s"),
                                            {QString::fromLocal8Bit(std::strerror(RunLock->Error()))}));
        return true;
    }
    if (state == TTaskRunLock::TState::Taken)
        return true;
    const QString task = MakeRelativePath(TaskDir, TaskName);
    const QString holder = RunLock->HolderPid() > 0 ? QString::number(RunLock->HolderPid()) : Tr("unknown");
    // Nobody is expected to watch this run, so it gives up at once instead of waiting for an end
    // that may be hours away.
    if (!Interactive) {
        StopText = Run.RefuseRunningTask(Nr, TaskName, RunLock->HolderPid());
        LogMail(llShort, QStringLiteral("  *** ") + StopText);
        StopExit = ecNoDestination;
        return false;
    }
    Task.WriteToLog(llShort, QStringLiteral("  ->  ")
                           + SafeFormat(Tr("Task \"%s\" is running in another process (process id %s): waiting until it ends"),
                                        {task, holder}));
    Sink()->WriteStatus(1, Tr("Waiting for the other run of this task"));
    // Leaves the loop on any other state, not only on Taken, so a lock that becomes unusable
    // during the wait does not hold the run for ever.
    while (state == TTaskRunLock::TState::HeldElsewhere) {
        if (Sink()->RunControl().Canceled()) {
            Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Canceled by user"));
            StopExit = ecCanceled;
            return false;
        }
        Run.Sleep(RunLockPollMs);
        // Lets the window work between two tries; a click on cancel is then seen at the top of the
        // next round.
        ProcessMessages();
        state = RunLock->TryTake();
    }
    Task.WriteToLog(llShort, QStringLiteral("  ->  ") + Tr("The other run of the task has ended"));
    return true;
}

// The ending of a run refused before its file work. The program after the backup is not started
// and the destination is not touched, but the log and the mail still get their closing lines.
// Without a StopText the mail names the user's cancel as the reason.
TBuResult TRunSequence::StopPath()
{
    Task.WriteToLog(llVerbose, QString());
    LogMail(llShort, QStringLiteral("  ==> ") + Tr("End: ") + LogDateTimeText(Now()) + QStringLiteral(" - ") + Title);
    SendMail(Now(), Tr("Backup was canceled!"), StopText.isEmpty() ? Tr("Canceled by user") : StopText, true);
    SetExit(StopExit);
    Cleanup();
    Failed_ = true;
    return brError;
}

// Makes one snapshot, for the volume of the first source folder. A failure is reported but does
// not end the run: the mapping stays empty and the files are read from the live volume.
void TRunSequence::CreateSnapshot()
{
    if (!Task.UseVss)
        return;
    // RunSteps has refused a task with an empty folder list, so the first entry exists.
    const QString first = Task.DirList.front()->SPath;
    QString drive = AddTrailingDelimiter(GetVolumeMountPoint(first));
    if (drive.isEmpty())
        drive = QStringLiteral("/");
    LogMail(llShort, QStringLiteral("  ### ") + SafeFormat(Tr("Creating a Volume Shadow Copy for drive %s"), {drive}));
    Sink()->SetDestination(Tr("Destination"), BaseDest);
    Sink()->SetActionHint(SafeFormat(Tr("Creating a Volume Shadow Copy for drive %s"), {drive}));
    Sink()->SetStepStyle(2);
    Snapshot = std::make_unique<TSnapshotStep>();
    if (Snapshot->Create(drive, Task.StartTime)) {
        // The mapping has the form drive, "=", device. OpenSourceFolder switches it on or off for
        // each source folder by comparing the folder's volume with SnapshotDrive.
        SnapshotMap = drive + QLatin1Char('=') + Snapshot->DeviceName();
        Run.ReplSourceDrv = SnapshotMap;
        DocPath = Snapshot->DocumentPath();
        Task.WriteToLog(llShort, QStringLiteral("  ### ")
                               + SafeFormat(Tr("Volume Shadow Copy was created: %s"), {Snapshot->DeviceName()}));
        SnapshotDrive = drive;
    } else {
        LogMail(llShort, QStringLiteral("  *** ") + SafeFormat(Tr("Creating of Volume Shadow Copy for drive %s failed!"), {drive}));
        // Everything that could point to a snapshot is cleared, so that neither the copying nor
        // the later saving of the snapshot document relies on one.
        Snapshot.reset();
        Run.ReplSourceDrv.clear();
        DocPath.clear();
    }
    Sink()->SetStepStyle(0);
}

// Sets the counters to zero and estimates the size of the run from the numbers each folder had
// last time, which CopyFolderFiles stores in ICount and IBytes.
void TRunSequence::PrepareCounters()
{
    N = TDirCounters();
    SyncDeleted = 0;
    ClearDeleted = 0;
    Run.TotalSize = 0;
    const bool bytes = ProgSettings.ViewSettings.SizeProgress;
    // The counters come from the task file: the sum stops at the largest number.
    for (const auto &entry : Task.DirList)
        if (entry->Selected) {
            // A negative number from the task file counts as zero, so it cannot make the total
            // smaller.
            const std::int64_t amount = bytes ? std::max<std::int64_t>(0, entry->IBytes) : std::max(0, entry->ICount);
            // The free room is computed first, because adding and then testing could already
            // overflow. With 5 left up to the limit and an amount of 10, the total is set to the
            // limit.
            const std::int64_t room = std::numeric_limits<std::int64_t>::max() - Run.TotalSize;
            Run.TotalSize = amount > room ? std::numeric_limits<std::int64_t>::max() : Run.TotalSize + amount;
        }
    Sink()->SetTotalAmount(bytes ? SizeToStr(Run.TotalSize) : FileCountText(int(Run.TotalSize), false));
    ErrText.clear();
    SyncWarn = false;
}

// On failure DestFull and DestError tell the caller more than the result does: RunSteps uses
// DestFull to end the run as one with a full volume and not as one with an unreachable
// destination.
bool TRunSequence::CheckDestWrite(const QString &Path)
{
    int error = 0;
    if (CheckDestWriteAccess(Task, Path, Task.DirList.front()->SPath, &error))
        return true;
    // No room for data or for another file: a full volume, as met by a copy.
    DestFull = IsDiskFullError(ErrnoToSystemError(error, Path));
    DestError = DestFull ? FullVolumeText(Path) : SafeFormat(Tr("Could not write to path \"%s\"!"), {Path});
    return false;
}

// Tests once without asking, then again after each retry the user agrees to. Where no prompt is
// allowed the first answer is final. DestError is set only when the medium stays away.
bool TRunSequence::WaitForMedium(const QString &Drive, const std::function<bool()> &Ready)
{
    bool ready = Ready();
    while (!ready && MayPrompt
           && AskRetry(SafeFormat(Tr("Drive \"%s\" not ready!\r\nPlease insert medium!"), {Drive})))
        ready = Ready();
    if (!ready)
        DestError = SafeFormat(Tr("Drive \"%s\" not ready!"), {Drive});
    return ready;
}

// Resolves the typed destination, brings its volume or network share within reach and makes the
// folder. It leaves the outcome in Ok, DestPath and DestError; RunSteps goes on only when Ok is
// set.
void TRunSequence::ConnectLocalDestination()
{
    QString path = WithBackupDir(BaseDest, Task.BuDir);
    Sink()->RunControl().SetLockStatus(1);
    DestError.clear();
    QString label;
    const int resolved = ResolveVolumePath(path, label, MayPrompt);
    if (resolved == 0 && IsUnmountedSharePath(path)) {
        // "//host/share" is no local folder: never made on the system volume.
        Ok = false;
        DestPath = path;
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + SafeFormat(Tr("The network share of \"%s\" is not mounted"), {path}));
        return;
    }
    // The check of the paths comes before the write test, the network logon and the making of the
    // folder, so a destination that overlaps a source is refused before anything is written there.
    if (resolved != 2 && !PathsPass(path)) {
        Ok = false;
        DestPath = path;
        return;
    }
    if (resolved == 1) {
        Ok = CheckDestWrite(path);
    } else if (resolved == 2) {
        Ok = false;
    } else {
        int cls = GetDriveClass(path);
        // Asked before the drive class is used, because the folder of a missing medium lies on
        // another volume and would be judged by that one. The write test runs only after the
        // medium has appeared.
        if (IsMissingMediumPath(path)) {
            // The folder of a medium that is not mounted: never written to
            // the system volume below its mount point.
            Ok = WaitForMedium(path, [&] { return !IsMissingMediumPath(path); }) && CheckDestWrite(path);
        } else if (cls == 4 && !Task.UserAccount.isEmpty()) {
            TUserAccount account{Task.UserAccount, Task.UserPwd};
            QString pwd = Task.UserPwd;
            Ok = true;
            // A missing password is asked for only when the window waits until it is closed, that
            // is, when someone is there to type it.
            if (pwd.isEmpty() && Wait == WaitUntilClosed)
                Ok = QueryPassword(QPoint(), Title,
                                   SafeFormat(Tr("Network connection to \"%s\" for user \"%s\" requires a password!"),
                                              {path, Task.UserAccount}),
                                   pwd);
            if (Ok) {
                // The password may come from the prompt; it goes into the local account only, and
                // the task keeps the one it had.
                account.Password = pwd;
                const int code = ConnectNetPath(path, UserName, account, false, Wait == WaitUntilClosed);
                Ok = code == 0;
                if (!Ok)
                    DestError = Tr("Error connecting to network resource: ") + GetSystemErrorText(code);
            }
        } else if (cls == 3) {
            QString name;
            // The waiting asks for the volume name again on each retry and takes an answer as the
            // sign that the medium is in.
            Ok = WaitForMedium(GetVolumeMountPoint(path), [&] { return GetVolumeName(path, name); });
        } else {
            Ok = CheckDestWrite(path);
        }
    }
    // The destination keeps the names the user gave it (Task.BaseDest); the
    // case rule is for the names the run makes below it.
    if (Ok)
        path = Task.CreatedDirName(path);
    // A simulated run leaves a missing folder missing and still counts the destination as reached.
    if (Ok && Run.DoBackup && !Task.CreateDirLogged(ExcludeTrailingDelimiter(path), BackupGroup, false)) {
        Ok = false;
        DestError = SafeFormat(Tr("Could not write to path \"%s\"!"), {path});
    }
    if (!DestError.isEmpty())
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + DestError);
    // Set on failure too, so that ReportDestinationFailure can name the folder that was meant.
    DestPath = path;
    if (Ok) {
        Task.TargetType = GetFileSystemType(path);
        QString volume;
        QString remote;
        GetConnectedRemoteName(remote);
        // For a connected share its remote name says more than the label of a mount point, so the
        // label is only the second choice.
        volume = remote.isEmpty() ? GetVolumeLabel(GetVolumeMountPoint(path)) : remote;
        if (!volume.isEmpty())
            volume += QStringLiteral(" - ");
        volume += SizeToStr(GetDiskFree(path)) + Tr(" free of ") + SizeToStr(GetDiskSize(path));
        LogMail(llShort, QStringLiteral("  ") + Tr("Destination volume: ") + volume);
        Task.WriteToLog(llLong, QStringLiteral("  ") + Tr("File system: ") + GetFileSystemName(Task.TargetType));
        QString user;
        if (GetConnectedUser(user))
            Task.WriteToLog(llShort, QStringLiteral("  ==> ") + SafeFormat(Tr("Connected as \"%s\""), {user}));
        else
            Task.WriteToLog(llLong, QStringLiteral("  ") + UserNameText());
    }
}

// ---- Checks of the paths ----

bool TRunSequence::PathsPass(const QString &Dest)
{
    TRunPaths paths;
    paths.DestMode = Task.DestMode;
    paths.Dest = Dest;
    // Links are resolved and sources collected only for an absolute destination. For any other one
    // the check below has to judge by the text alone.
    if (IsAbsolutePath(Dest)) {
        // The watch starts before the sources are read, so a volume that comes or goes during the
        // reading is noticed as a change as well.
        StartSourcesWatch = std::make_unique<TMountChangeWatch>();
        paths.RealDest = RealPathOf(Dest);
        paths.Sources = CollectRunSources(Task, Dest);
    }
    const TRunPathCheck check = CheckRunPaths(paths);
    if (check == TRunPathCheck::Passed) {
        // Kept for FolderPathsPass, which would otherwise read every source folder a second time.
        if (StartSourcesWatch)
            StartSources = std::move(paths.Sources);
        return true;
    }
    const QString text = RunPathCheckText(check, Dest);
    if (MayPrompt)
        Sink()->ShowError(text);
    ErrText = MakeSingleLine(text, QLatin1Char(' '));
    AddMail(QStringLiteral("  *** ") + ErrText);
    ErrorEntry(ErrText, check == TRunPathCheck::Overlap ? Dest : QString());
    // Tells RunSteps that the reason has been reported, so that no second message about an
    // unavailable destination follows.
    TaskInvalid = true;
    SetExit(ecInvalidTask);
    return false;
}

// Tests the destination of one folder against all source folders of the task. A failure concerns
// this folder alone: it is reported and counted, and the loop goes on with the next one. SrcReal
// must be set already, which OpenSourceFolder does.
bool TRunSequence::FolderPathsPass(const TExtensionList &Entry, const QString &Folder)
{
    // The task's folders are read once per run; the current one as the run
    // found it (its volume, its links now) besides.
    if (!Run.Sources) {
        // Those of the destination's checks serve while no volume came or
        // went since: only a medium could make a source appear.
        const bool keep = StartSources && StartSourcesWatch && !StartSourcesWatch->Changed();
        // The index is shared with the synchronisation, and RunBackup drops it after the run. The
        // list kept from the start is no longer needed once the index exists, so it is released
        // together with its watch.
        Run.Sources = std::make_shared<const TRunSourceIndex>(keep ? *StartSources
                                                                   : CollectRunSources(Task, QString()));
        Sync.Sources = Run.Sources;
        StartSources.reset();
        StartSourcesWatch.reset();
    }
    const QString folder = RealPathOf(Folder);
    const bool sourceInside = Task.DestMode != DestModeZipAll;
    // The folder in hand is tested separately with its real path of this moment, because the index
    // may have been read before its links or its volume changed.
    const TRunSources current{{SrcReal, Entry.SubDirMode == sdmFiles, QString(), QString()}};
    if (!Run.Sources->Overlaps(folder, sourceInside) && !OverlapsSource(folder, current, sourceInside))
        return true;
    const QString text = RunPathCheckText(TRunPathCheck::Overlap, Folder);
    AddMail(QStringLiteral("  *** ") + text);
    ErrorEntry(text, ExcludeTrailingDelimiter(Folder));
    ++N.ErrorCount;
    SetExit(ecInvalidTask);
    return false;
}

// Turns the destination into the folder this run writes to. It applies SpecMode or the step of a
// cycle to the archive-bit settings, makes the folder of the step and reads the old time stamp.
// The loop over the folders relies on BaseDir, Run.ClearDest and LastStamp as set here.
void TRunSequence::PrepareBaseDir()
{
    BaseDir = DestPath;
    if (Nr < 1 && Task.SpecMode > BackupModeUpdate) {
        // The chosen mode replaces the task's own archive-bit settings for the work that follows.
        Task.UseArchivCB = Task.SpecMode & BackupModeUsesArchiveBit;
        Task.ResArchivCB = Task.SpecMode & BackupModeClearsArchiveBit;
        if (Task.SpecMode > BackupModeFull && Task.DestMode < FirstZipDestMode)
            Run.ClearDest = true;
    }
    const TSchedule &sched = Auto.SchedProps;
    if (Nr > 0 && HasAutoTask && sched.StepMode >= 1) {
        // Digits are padded so that the folders sort by step: step 3 of 14 becomes "BD03", of 100
        // "BD003", and week 3 becomes "BW03". A cycle mode adds a letter, as in "BD01F", "BD02D"
        // or "BD02I".
        const int digits = sched.NumZyk >= 100 ? 3 : 2;
        QString sub = (sched.StepMode == 1 ? QStringLiteral("BD") : QStringLiteral("BW"))
                      + QString::number(sched.AktZyk).rightJustified(digits, QLatin1Char('0'));
        if (sched.SchedMode != TSchedMode::smNormal) {
            if (CycleFull) {
                sub += QLatin1Char('F');
                // Tested before the next assignment clears the setting; the order of these lines
                // matters.
                if (Task.UseArchivCB)
                    Run.ClearDest = false;
                Task.UseArchivCB = false;
                // A full step copies without asking for the archive bit but resets it, so that the
                // later steps find the bit only on files changed since.
                Task.ResArchivCB = true;
            } else {
                Run.ClearDest = Task.DestMode < FirstZipDestMode;
                Task.UseArchivCB = true;
                // An incremental step resets the bit, so the next one takes only newer changes. A
                // differential step leaves it set, so each one copies everything since the last
                // full step again.
                Task.ResArchivCB = !CycleDiff;
                sub += CycleDiff ? QLatin1Char('D') : QLatin1Char('I');
            }
        }
        if (Task.BuFtp) {
            Ok = Run.Ftp->ForceDir(JoinFtpPath(BaseDir, sub));
            // The server's own answer replaces the joined path, so the later steps work with the
            // folder as the server names it.
            if (Ok)
                BaseDir = Run.Ftp->CurrentDir();
        } else {
            // Below the destination as typed, never through a link.
            const QString typed = BaseDir;
            BaseDir = Task.CreatedDirName(JoinPath(BaseDir, sub));
            Ok = !Run.DoBackup || MakeFolderBelow(typed, BaseDir, false);
        }
        StepText = QStringLiteral(" (") + CycleStepText() + QLatin1Char(')');
    }
    if (!Ok)
        return;
    // Set before the folders below are made: MakeFolderBelow compares its root with Run.BaseDir to
    // choose its way of working.
    Run.BaseDir = BaseDir;
    QString line = Tr("Backup mode") + QStringLiteral(": ");
    if (Task.DestMode >= FirstZipDestMode)
        line += Tr("Create new zip archives");
    else
        line += ModeText + Tr(" to ") + QLatin1Char('"') + BaseDir + QLatin1Char('"');
    // Read now, because WriteTimestampAndTimes replaces the file at the end. EmptyDestination
    // compares whole days: stamps 45000.1 and 45000.9 are the same day, so a second differential
    // run that day keeps the folder's content, while a run at 45001.2 empties it.
    if (Run.ClearDest)
        LastStamp = Task.BuFtp ? ReadFtpTimestampFile(*Run.Ftp) : ReadTimestampFile(BaseDir);
    LogMail(llShort, QStringLiteral("  ") + line);
    // The line about archive bits is of use only where the mode text does not already tell how
    // files are chosen.
    if (Task.CurrentLogMode() == llVerbose && !Run.ClearDest
        && (TaskModeIndex(Task) == BackupModeUpdate || Task.DestMode >= FirstZipDestMode)) {
        QString bits;
        if (Task.UseArchivCB) {
            bits = Tr("Archive bit:") + QLatin1Char(' ') + Tr("Use");
            if (Task.ResArchivCB)
                bits += QStringLiteral(" + ") + Tr("Reset");
            if (Task.cbArchFile)
                bits += QStringLiteral(" (") + Tr("Only files with archive bit set") + QLatin1Char(')');
        } else if (Task.DestMode < FirstZipDestMode) {
            bits = Tr("Compare timestamps");
            if (Task.ResArchivCB)
                bits += QStringLiteral(" (") + Tr("Archive bit:") + QLatin1Char(' ') + Tr("Reset") + QLatin1Char(')');
        }
        if (!bits.isEmpty())
            Task.WriteToLog(llShort, QString(Tr("Backup mode").size() + 4, QLatin1Char(' ')) + bits);
    }
    Sink()->RunControl().SetLockStatus(0);
}

// Names the step for the window, as "week 3", "day 5" or a weekday. Weekday names are used only
// when the cycle is made of whole weeks, since only then does a step fall on the same day each
// time.
QString TRunSequence::CycleStepText() const
{
    const TSchedule &sched = Auto.SchedProps;
    if (sched.StepMode != 1)
        return Tr("week") + QLatin1Char(' ') + QString::number(sched.AktZyk);
    if (sched.NumZyk % 7 != 0)
        return Tr("day") + QLatin1Char(' ') + QString::number(sched.AktZyk);
    // Step 10 of 14 gives (10 - 1) % 7 + 1 = 3, which Qt counts from Monday as Wednesday, and 9 /
    // 7 + 1 = 2, so the text is "2. Wednesday".
    const int day = (sched.AktZyk - 1) % 7 + 1;
    const QString name = QLocale().dayName(day, QLocale::LongFormat);
    if (sched.NumZyk == 7)
        return name;
    return QString::number((sched.AktZyk - 1) / 7 + 1) + QStringLiteral(". ") + name;
}

// ---- Loop over the source folders ----

void TRunSequence::ProcessSourceFolders()
{
    // Volumes, labels and drive types of the folders are read once, and
    // again only when the kernel reports a change of the mounts.
    const TMountTableScope mounts;
    const int count = int(Task.DirList.size());
    for (int i = 0; i < count; ++i) {
        TExtensionList &entry = *Task.DirList[size_t(i)];
        Run.CheckRunRequests();
        // After a stop the loop runs on to its end but no folder is opened and no header is
        // written.
        if (Stopped())
            continue;
        if (!entry.Selected) {
            // The negative number tells the header apart from that of a folder which is backed up:
            // the third folder is passed as -3 when it is not selected.
            if (Task.CurrentLogMode() >= llLong)
                Sync.WriteSourceHeader(-(i + 1), entry.SPath, entry.VName);
            continue;
        }
        if (!ProcessSourceFolder(i, entry))
            break;
    }
}

bool TRunSequence::ProcessSourceFolder(int Index, TExtensionList &Entry)
{
    // The source folder opened by its access check is the one listed.
    const TFolderHandover handover;
    // Next leaves out this one folder and returns true, so the loop goes on; Stop returns false
    // and ends the loop. PrepareFolderDest below is read in the same way.
    if (const TFolderStep step = OpenSourceFolder(Index, Entry); step != TFolderStep::Go)
        return step == TFolderStep::Next;
    if (const TFolderStep step = PrepareFolderDest(Index, Entry); step != TFolderStep::Go)
        return step == TFolderStep::Next;
    // Comes only after both steps said Go; by now SrcDir, FolderDest and the folder's times and
    // mode describe this folder and no longer the one before.
    CopyFolderFiles(Entry);
    return FinishFolder(Entry);
}

// Finds the folder on its volume, tests the access and fills SrcDir, SrcBase, SrcRel and SrcReal,
// on which all later steps of this folder depend. A folder that cannot be read is an error of the
// run, but the other folders are still backed up.
TRunSequence::TFolderStep TRunSequence::OpenSourceFolder(int Index, TExtensionList &Entry)
{
    // The folder's volume, links and access in one look.
    const TPathMoment moment;
    Sink()->RunControl().SetLockStatus(1);
    QString rel, base, src;
    int code = Task.CheckSourceVolume(Entry.SPath, Entry.VName, rel, base, src, MayPrompt);
    Sink()->RunControl().SetLockStatus(0);
    if (code == VolumeCheckCanceled) {
        // The rest of the backup was refused: the run counts as cancelled.
        Run.BuStatus = bsCanceled;
        return TFolderStep::Stop;
    }
    const bool skip = code == VolumeCheckSkipped;
    bool ok = code == 0;
    // The check may give no path when it fails; the path of the task then serves for the header
    // and the error text.
    if (src.isEmpty())
        src = Entry.SPath;
    SrcDir = IncludeTrailingDelimiter(src);
    SrcBase = base.isEmpty() ? QStringLiteral("/") : base;
    SrcRel = rel;
    SrcReal.clear();
    // The access test replaces code with its own error. For a volume the user skipped there is no
    // system error, so the log gets the one for a missing path.
    if (ok)
        ok = XlCheckDirAccess(SrcDir, code);
    else if (code == VolumeCheckSkipped)
        code = ERROR_PATH_NOT_FOUND;
    // Filled only for a folder that can be reached and left empty otherwise, so no path of an
    // earlier folder remains.
    if (ok)
        SrcReal = RealPathOf(SrcDir);
    Entry.IsAvailable = ok;

    // Only folders on the snapshot's own volume are read from it; a folder
    // on another mount below it would be missing there.
    if (!SnapshotMap.isEmpty())
        Run.ReplSourceDrv = AddTrailingDelimiter(GetVolumeMountPoint(SrcDir)) == SnapshotDrive ? SnapshotMap : QString();
    Run.SourceType = GetFileSystemType(SrcDir);
    if (Task.DstIgnore & 2) {
        const bool fat = Run.SourceType == fsExtFat || Run.SourceType == fsFat || Task.TargetType == fsExtFat
                         || Task.TargetType == fsFat;
        // The value is worked out for each source folder, since the sources may lie on different
        // file systems. From ext4 to FAT it is 3; from FAT to FAT, or where FAT is on neither
        // side, it is 2.
        Run.DstIgnore = Run.SourceType != Task.TargetType && fat ? 3 : 2;
    }
    Sync.WriteSourceHeader(Index + 1, SrcDir, Entry.VName);
    if (Task.CurrentLogMode() >= llLong)
        Task.WriteToLog(llShort, QStringLiteral("    ") + SafeFormat(Tr("Filter: %s"), {GetDirFilterText(Entry, false)}));

    if (!ok) {
        const QString text = SafeFormat(GetDirErrorText(code), {SrcDir});
        SetExit(ecNoSource);
        // No box appears for a folder the user has just skipped, or when the task says that
        // missing folders are to be passed over; the mail and the log still name it.
        if (MayPrompt && !skip && !Task.SkipDir)
            Sink()->ShowError(text);
        AddMail(QStringLiteral("  *** ") + text);
        ErrorEntry(text, code);
        ++N.ErrorCount;
        return TFolderStep::Next;
    }
    return TFolderStep::Go;
}

// Decides where the copies of this folder go and makes that place ready, in one of three ways: an
// archive, a folder on a server or a local folder. The order is the same for both kinds of
// folders: check, empty if wanted, then synchronise if that comes before the backup.
TRunSequence::TFolderStep TRunSequence::PrepareFolderDest(int Index, TExtensionList &Entry)
{
    const bool runZip = Task.DestMode == DestModeZipAll || Task.DestMode == DestModeZipByRootDir;
    FolderDest.clear();
    const QString destName =
        runZip ? QString() : MakeDestDirName(Task.DestMode, Task.DriveId, IncludeTrailingDelimiter(BaseDir), SrcDir);
    // Stands before every step that creates or empties something, so an overlapping destination is
    // left as it was.
    if (!FolderPathsPass(Entry, runZip ? BaseDir : destName))
        return TFolderStep::Next;
    if (runZip) {
        // An archive that cannot be created ends the whole loop, not only this folder.
        if (!PrepareArchive())
            return TFolderStep::Stop;
        Sync.WriteDestLine(ZipFinal);
        ProcessMessages();
        // Reset because these fields belong to the sequence and would otherwise still hold the
        // times and mode of an earlier folder.
        DirAttr = 0;
        DirTimes = TFileTimestamps();
        DirMode.reset();
        FolderDest = IncludeTrailingDelimiter(BaseDir);
    } else if (Task.BuFtp) {
        // Remote folders are made by the directory processor.
        FolderDest = MakeDestDirName(Task.DestMode, Task.DriveId, IncludeTrailingSlash(BaseDir), SrcDir);
        // Must come before EmptyDestination, which would otherwise delete the copies another
        // source folder has just put there.
        if (DestHeldByOtherSource())
            return TFolderStep::Next;
        Sink()->SetDestination(Tr("Destination"), BaseDir + StepText);
        ProcessMessages();
        Sync.WriteDestLine(FolderDest);
        if (Run.ClearDest)
            EmptyDestination(Index, FolderDest);
        DirAttr = 0;
        DirTimes = TFileTimestamps();
        DirMode.reset();
        // Emptying a large folder takes time and can be cancelled; without this test the run would
        // go on to synchronise or copy.
        if (Stopped())
            return TFolderStep::Stop;
        if (SyncRun && !Run.ClearDest && Task.SyncBefore) {
            // The call stands on the left so that it is made every time. With SyncWarn first, one
            // warning would keep all later folders from being synchronised.
            SyncWarn = !SyncFolder(Entry) || SyncWarn;
            LogMail(llShort, QStringLiteral("  ->  ") + Tr("Data backup"));
        }
    } else {
        if (Task.cbCopyPerms && Run.SourceType != fsNtfs && Run.SourceType != fsExt4 && Run.SourceType != fsBTRFS
            && Run.SourceType != fsReFS && Run.SourceType != fsRemote && Run.SourceType != fsLtfs)
            Task.WriteToLog(llLong, QStringLiteral("  *** ")
                                   + SafeFormat(Tr("The file system at the %s does not support file permissions!"),
                                                {Tr("source")}));
        FolderDest = Task.CreatedDirName(destName);
        // Both tests come before the folder is emptied: neither another source's copies nor the
        // target of a link may be cleared.
        if (DestHeldByOtherSource() || DestBehindLink())
            return TFolderStep::Next;
        Sink()->SetDestination(Tr("Destination"), BaseDir + StepText);
        ProcessMessages();
        Sync.WriteDestLine(FolderDest);
        if (Run.ClearDest)
            EmptyDestination(Index, FolderDest);
        // A source folder below its volume's root passes on its attributes, times and mode. For
        // the root itself they are not taken, and the destination is treated as a plain folder.
        if (!SrcRel.isEmpty() && ExcludeTrailingDelimiter(SrcDir) != ExcludeTrailingDelimiter(SrcBase)) {
            TFileInfo info;
            DirAttr = GetDirInfoAndTimestamps(ExcludeTrailingDelimiter(SrcDir), info, DirTimes) ? int(info.Attr)
                                                                                                : faDirectory;
            DirMode = FolderModeOf(SrcDir);
        } else {
            DirAttr = faDirectory;
            DirTimes = TFileTimestamps();
            DirMode.reset();
        }
        if (Stopped())
            return TFolderStep::Stop;
        // Made after the emptying and before the synchronisation, both of which expect the folder
        // in its final place. If it cannot be made, the run goes on with the next source folder.
        if (Run.DoBackup && !MakeFolderBelow(BaseDir, FolderDest, true)) {
            ++N.ErrorCount;
            return TFolderStep::Next;
        }
        if (SyncRun && !Run.ClearDest && Task.SyncBefore) {
            SyncWarn = !SyncFolder(Entry) || SyncWarn;
            LogMail(llShort, QStringLiteral("  ->  ") + Tr("Data backup"));
        }
    }
    // Entered only now: had it been entered before EmptyDestination, the folder would have
    // overlapped itself there and would not have been emptied.
    WrittenDests.append(ExcludeTrailingDelimiter(FolderDest));
    DestOwners.Add(Run.MeetingName(WrittenDests.last()), ExcludeTrailingDelimiter(SrcDir));
    return TFolderStep::Go;
}

// Looks whether an earlier source folder of this run already owns the destination name. If so it
// reports the clash, counts an error and returns true, and the caller passes over this source
// folder.
bool TRunSequence::DestHeldByOtherSource()
{
    // "One folder" puts every source folder there; its files meet one by one.
    if (Task.DestMode == DestModeOneDir)
        return false;
    // The copies there, or of its folder holding them or inside it, are the
    // other's: neither emptied nor synchronised.
    const QString dest = ExcludeTrailingDelimiter(FolderDest);
    // Names are compared in the form MeetingName gives them, the same form in which
    // PrepareFolderDest enters them in DestOwners.
    const QString holder = DestOwners.Holder(Run.MeetingName(dest), ExcludeTrailingDelimiter(SrcDir));
    if (holder.isEmpty())
        return false;
    const QString text = SafeFormat(Tr("Not copied: \"%s\" has the same destination name \"%s\" as \"%s\""),
                                    {ExcludeTrailingDelimiter(SrcDir), dest, holder});
    AddMail(QStringLiteral("  *** ") + text);
    ErrorEntry(text, 0);
    ++N.ErrorCount;
    return true;
}

// Looks for a link or a plain file in the way between the base folder and this destination. It
// reports and counts what it finds, so the caller only has to go on to the next folder.
bool TRunSequence::DestBehindLink()
{
    const QString base = IncludeTrailingDelimiter(BaseDir);
    const QString dest = IncludeTrailingDelimiter(FolderDest);
    if (!dest.startsWith(base))
        return false;
    std::shared_ptr<TFolderHandle> folder;
    QString blocked;
    // Opens without creating. A folder that does not exist yet also gives an error here, but that
    // is the normal case before the first backup, so only ELOOP and ENOTDIR count.
    const int rc = Run.OpenBelowBase(dest, false, folder, blocked);
    if (rc != ELOOP && rc != ENOTDIR)
        return false;
    const QString text = SafeFormat(Tr("Could not create directory: \"%s\""), {ExcludeTrailingDelimiter(FolderDest)});
    AddMail(QStringLiteral("  *** ") + text);
    ErrorEntry(text, int(ErrnoToObjectError(rc, FolderDest)));
    ++N.ErrorCount;
    return true;
}

// Makes Dir step by step below Root and refuses links on the way. It reports its own failures but
// does not count them, which is left to the caller, as PrepareFolderDest shows.
bool TRunSequence::MakeFolderBelow(const QString &Root, const QString &Dir, bool SubDir)
{
    const QString root = IncludeTrailingDelimiter(Root);
    const QString dir = IncludeTrailingDelimiter(Dir);
    const QString shown = ExcludeTrailingDelimiter(Dir);
    // A folder that does not lie below Root cannot be walked to from there and is made in the
    // ordinary way.
    if (Root.isEmpty() || !dir.startsWith(root))
        return Task.CreateDirLogged(shown, BackupGroup, SubDir);
    std::shared_ptr<TFolderHandle> folder;
    int made = 0;
    int rc = 0;
    if (Root == Run.BaseDir) {
        // The copies' folders: walked on from the one made ready before.
        QString blocked;
        QStringList madeParts;
        rc = Run.OpenBelowBase(dir, true, folder, blocked, &madeParts);
        made = int(madeParts.size());
    } else {
        // Only the part below the root is handed over: for "/bak" and "/bak/BD03" that is "BD03/".
        rc = TFolderHandle::MakeBelow(Root, dir.mid(root.size()), folder, &made);
    }
    // A link or a file in the way must not be tried again by path, because an ordinary creation
    // could go through the link. All other errors may be.
    if (rc != 0 && rc != ELOOP && rc != ENOTDIR)
        return Task.CreateDirLogged(shown, BackupGroup, SubDir); // its retries and its error line
    if (rc == 0) {
        // Silent when the folder was already there. The detail of the line depends on whether it
        // is a subfolder or the folder of the run.
        if (made > 0 && SubDir)
            Task.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(Tr("Creating subdirectory: \"%s\""), {shown}));
        else if (made > 0)
            Task.WriteToLog(llLong, QStringLiteral("  ") + SafeFormat(Tr("Creating directory: \"%s\""), {shown}));
        return true;
    }
    const QString text = SafeFormat(Tr("Could not create directory: \"%s\""), {shown});
    AddMail(QStringLiteral("  *** ") + text);
    ErrorEntry(text, int(ErrnoToObjectError(rc, shown)));
    return false;
}

// Copies one source folder and writes its status line. It tells ProcessDirectory through the Run
// fields where the top of the walk is, and clears the source ones afterwards so that they do not
// outlive the folder.
void TRunSequence::CopyFolderFiles(TExtensionList &Entry)
{
    Run.CopyThread.reset();
    Run.CurDir = FolderDest;
    // N counts for the whole run, so the numbers of this folder are the difference to this copy:
    // 120 copied before and 150 after make "30 files copied".
    const TDirCounters before = N;
    Run.TopSource = IncludeTrailingDelimiter(SrcDir);
    Run.TopSourceReal = SrcReal;
    Run.TopDestHeld = false;
    // The copy of a read-only source folder, or of one that was and is no
    // longer, takes this run's files; the folder's end sets its mode again.
    if (Run.DoBackup && DirMode && Task.DestMode != DestModeOneDir)
        GiveOwnerFolderAccess(FolderDest);
    Run.ProcessDirectory(SrcDir, FolderDest, QString(), QString(), QStringList(), DirTimes, 0, false, Interactive, N,
                         Entry);
    Run.TopSource.clear();
    Run.TopSourceReal.clear();
    // A walk that was cancelled or lost its connection saw only part of the folder. Its numbers
    // are not stored, since PrepareCounters uses them for the progress of the next run.
    if (Run.BuStatus == bsOK || Run.BuStatus == bsFull) {
        Entry.ICount = N.ProcessedCount - before.ProcessedCount;
        Entry.IBytes = N.ProcessedBytes - before.ProcessedBytes;
    }
    // Entries of an earlier folder leave the count when the run's archive
    // is given up here.
    const int copied = std::max(0, N.CopiedCount - before.CopiedCount);
    const int errors = N.ErrorCount - before.ErrorCount;
    QString status = QStringLiteral("    => ") + Tr("Status: ")
                     + FormatCount(Tr("No files copied"), Tr("1 file copied"), Tr("%u files copied"), copied, true);
    if (Task.cbVerify)
        status += Tr(" and verified");
    // The mail gets the line without the number of errors, which is added afterwards for the log.
    AddMail(status);
    if (errors > 0)
        status += QStringLiteral(" (") + FormatCount(QString(), Tr("1 error"), Tr("%u errors"), errors, true)
                  + QLatin1Char(')');
    Task.WriteToLog(llShort, status);
    // Synchronising after the backup deletes files at the destination, so it is done only when the
    // run has not been stopped. An emptied destination holds nothing old and needs none.
    if (Run.BuStatus == bsOK && SyncRun && !Task.SyncBefore && !Run.ClearDest) {
        Run.TopDestHeld = false; // what it removes is not known here
        SyncWarn = !SyncFolder(Entry) || SyncWarn;
    }
}

// Runs one synchronisation step and adds its results to those of the run. False means that the
// step had problems, which the callers remember in SyncWarn. A simulated run writes a line only
// and counts as successful.
bool TRunSequence::SyncFolder(TExtensionList &Entry)
{
    // Set to zero because the number is added to N.ErrorCount at the end; without this the errors
    // of earlier folders would be counted again.
    Sync.ErrorCount = 0;
    Sync.ReplSourceDrv = Run.ReplSourceDrv;
    // Unlike the errors, the deleted files add up over the folders, so the share of this step is
    // taken as a difference.
    const int before = Sync.DeletedFiles;
    bool ok = true;
    if (!Run.DoBackup) {
        Task.WriteToLog(llShort, QStringLiteral("  ->  ") + Tr("Synchronize") + QStringLiteral(": ") + FolderDest
                               + QStringLiteral(" (") + Tr("Simulate backup") + QLatin1Char(')'));
    } else {
        ok = Task.BuFtp ? Sync.SyncFtpDestStep(ExcludeTrailingDelimiter(SrcDir), ExcludeTrailingSlash(FolderDest), Entry)
                        : Sync.SyncLocalDestStep(ExcludeTrailingDelimiter(SrcDir), ExcludeTrailingDelimiter(FolderDest),
                                                 Entry);
    }
    SyncDeleted += Sync.DeletedFiles - before;
    // A cancel that stopped the synchronisation (the window's, or a
    // termination signal) ends the run as cancelled.
    ProcessMessages();
    // A source that could not be looked at is an error of the run, not only
    // a warning of the synchronisation: its copies were kept unchecked.
    N.ErrorCount += Sync.ErrorCount;
    return ok;
}

// Clears the destination of one source folder for runs that start afresh. It does nothing but
// report when other fresh copies would be hit, and nothing at all when a differential or
// incremental run has already begun its folder that day.
void TRunSequence::EmptyDestination(int Index, const QString &Folder)
{
    const QString dir = ExcludeTrailingDelimiter(Folder);
    // A folder emptied or written earlier in this run (or one holding such
    // a folder) keeps the fresh copies of the other source folders.
    bool overlap = !NoEarlierSourceInside(Task, SrcDir, Index);
    // Tested both ways: "/bak/a" must stay whole when "/bak/a/b" was written before, and also when
    // "/bak" itself was.
    for (const QString &done : std::as_const(WrittenDests))
        if (IsParentPath(dir, done) || IsParentPath(done, dir))
            overlap = true;
    if (overlap) {
        const QString text = SafeFormat(Tr("Overlapping directory was not deleted: \"%s\""), {dir});
        AddMail(QStringLiteral("  *** ") + text);
        ErrorEntry(text, 0);
        return;
    }
    // Differential and incremental runs start a fresh folder once a day.
    if (Task.UseArchivCB && std::floor(Task.StartTime) <= std::floor(LastStamp))
        return;
    // Branches off before the tests below, which look at the local file system and would say
    // nothing about a folder on a server.
    if (Task.BuFtp) {
        EmptyFtpDestination(dir);
        return;
    }
    if (!QFileInfo::exists(dir))
        return;
    // The simulation logs the line of a real run with an addition and deletes nothing.
    if (!Run.DoBackup) {
        Task.WriteToLog(llShort, QStringLiteral("  ->  ") + SafeFormat(Tr("Contents of directory was deleted: \"%s\""), {dir})
                               + QStringLiteral(" (") + Tr("Simulate backup") + QLatin1Char(')'));
        return;
    }
    Sink()->UpdatePrompt(ssDir, Tr("is being deleted"), dir, 0);
    int count = 0;
    int errors = 0;
    const int entryCount = std::max(0, Task.DirList[size_t(Index)]->ICount);
    const bool ok = Sync.DeleteLoggedDirTree(dir, QString(), BackupGroup, false, true, true, entryCount, ClearDeleted,
                                             count, errors);
    // The errors count for the run even if most of the folder was cleared; ReportEmptied writes
    // only one line for the whole folder.
    N.ErrorCount += errors;
    ReportEmptied(ok, dir, count, QString());
}

// Adds the count first, also after a failure, because the files deleted up to then are gone. A
// folder that was already empty gives no line.
void TRunSequence::ReportEmptied(bool Done, const QString &Dir, int Count, const QString &Detail)
{
    ClearDeleted += Count;
    if (Done) {
        if (Count > 0) {
            const QString text = SafeFormat(Tr("Contents of directory was deleted: \"%s\""), {Dir});
            AddMail(QStringLiteral("  ->  ") + text);
            Task.WriteToLog(llShort, QStringLiteral("  ->  ") + text + FileCountText(Count, true));
        }
    } else {
        const QString text = SafeFormat(Tr("Error deleting contents of directory: \"%s\""), {Dir});
        AddMail(QStringLiteral("  *** ") + text);
        ErrorEntry(text, Detail);
    }
}

// Opens the archive that takes the copies of this folder. True does not promise an open archive: a
// simulated run has none, and neither has one for which PrepareFtpArchive returned false. Only an
// archive that could not be created returns false.
bool TRunSequence::PrepareArchive()
{
    const bool perFolder = Task.DestMode == DestModeZipByRootDir;
    // The archive of the whole run is opened with the first folder that gets this far and then
    // serves all later ones; an archive per folder is opened each time.
    if (Run.ZipArchive && !perFolder)
        return true;
    const QString folder = IncludeTrailingDelimiter(BaseDir);
    QString baseFolder;
    if (perFolder) {
        // The archive is named after the source folder, so "/home/data/photos" gives "photos" plus
        // the suffix. A volume's root has no such name and takes the one of its drive folder, and
        // "root" if that is empty too.
        QString name = LastComponent(SrcDir);
        if (SrcRel.isEmpty() || name.isEmpty())
            name = ExcludeTrailingDelimiter(MakeDriveDirName(Task.DriveId, SrcBase));
        if (name.isEmpty())
            name = QStringLiteral("root");
        name += RootZipNameSuffix(Task);
        ArchiveName = AddExtension(name, QStringLiteral("zip"), 0);
        baseFolder = SrcDir;
    } else {
        ArchiveName = Task.ActZipName;
        // The archive of one folder is based on that folder, the archive of all folders on the
        // root of the volume.
        baseFolder = SrcBase;
    }
    if (Task.BuFtp) {
        if (!PrepareFtpArchive())
            return true;
    } else {
        ZipFinal = folder + ArchiveName;
        // The archive grows under a staging name, so the previous one stays usable until
        // MoveArchiveIntoPlace replaces it.
        ZipTemp = ArchiveStagingName(ZipFinal, Run.StagingTag);
        Sink()->SetDestination(Tr("Destination"), ZipFinal + StepText);
        if (Run.Simulating())
            return true;
        Task.CreateDirLogged(ExcludeTrailingDelimiter(BaseDir), BackupGroup, false);
        // Archives left by runs that were killed; never one still being written.
        Run.RemoveOrphanedStaging(ExcludeTrailingDelimiter(BaseDir));
    }
    try {
        Run.ZipArchive = std::make_unique<TZipWrite>(ZipTemp, baseFolder, Task.MaxZipSize, Run.ActPwd,
                                                     Run.GetCryptKeyMode(), Run.BufferSize());
    } catch (const EZipError &e) {
        ErrorEntry(FormatFileError(e.ZipError(), QString(), QString()), e.SysErrorMsg());
        // Remembered because the loop only ends here; FinishRunArchive later turns the flag into
        // the error text of the run.
        ArchiveCreateFailed = true;
        return false;
    }
    Run.SetupZipArchive();
    return true;
}

// Closes what belongs to one source folder: its archive, the state of its destination folder, an
// emptied source folder and old dated security copies. False ends the loop, which is the case as
// soon as the run is no longer in order.
bool TRunSequence::FinishFolder(TExtensionList &Entry)
{
    Q_UNUSED(Entry);
    // Comes first, so that the archive is complete or given up before the source folder itself may
    // be removed below.
    if (Task.DestMode == DestModeZipByRootDir)
        FinishFolderArchive();
    const QString dest = ExcludeTrailingDelimiter(FolderDest);
    const bool zip = Task.DestMode >= FirstZipDestMode;
    if ((!zip || Task.DestMode > DestModeZipByRootDir) && !Task.BuFtp) {
        // The base folder is left out because WriteTimestampAndTimes deals with it at the end;
        // with one folder for all files it is the destination itself and is handled here.
        if (dest != ExcludeTrailingDelimiter(BaseDir) || Task.DestMode == DestModeOneDir)
            FinishDestFolder(dest);
    }
    if (Task.cbSourceDelete && (Task.DelSourceDelDir & 2) && QFileInfo::exists(SrcDir) && Run.DoBackup) {
        const QString dir = ExcludeTrailingDelimiter(SrcDir);
        // Only an empty folder goes.
        if (XlIsDirEmpty(dir)) {
            // The setting about source folders is a bit in DelSourceDelDir. A failed removal is
            // logged and leaves the backup as it is.
            const int code = XlRemoveDir(dir);
            if (code == 0)
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {dir}));
            else
                ErrorEntry(SafeFormat(Tr("Error deleting directory: \"%s\""), {dir}), code);
        }
    }
    // Tested after the work above, since the archive and the folder of a stopped run need their
    // ending too.
    if (Run.BuStatus != bsOK)
        return false;
    if (Task.KeepBakCB && !zip && !Task.BuFtp && Run.DoBackup && Task.BakSec.DirMode == sdRootDate
        && Task.BakSec.AgeInWeeks > 0) {
        // Where this folder's dated copies are made; each place once a run.
        QStringList places;
        for (const QString &place : SecurityDateDirParents(BaseDir, FolderDest))
            if (!SecDatePlacesDone.contains(place)) {
                SecDatePlacesDone.insert(place);
                places.append(place);
            }
        N.ErrorCount += CleanupSecurityDirs(Run, places);
    }
    return true;
}

// Gives the destination folder its final state once its files are in. An empty one is removed if
// the task wants that; any other takes attributes, times, permissions and mode from its source.
void TRunSequence::FinishDestFolder(const QString &Dest)
{
    // A folder the walk found a copy in is not listed again.
    const TFolderFill fill = Run.TopDestHeld ? TFolderFill::Filled : FolderFill(Dest);
    if (fill == TFolderFill::NoFolder)
        return;
    if (fill == TFolderFill::Empty) {
        if (!Task.cbDelDir || Task.DestMode >= FirstZipDestMode || !Run.DoBackup)
            return;
        QString dir = Dest;
        const QString base = ExcludeTrailingDelimiter(BaseDir);
        // Climbs from the folder towards the base as long as each level is empty. With base "/bak"
        // and "/bak/a/b", first b goes, then a if nothing else is in it; "/bak" itself stays.
        while (dir.size() > base.size() && IsParentPath(base, dir) && dir != base && XlIsDirEmpty(dir)) {
            // Sets plain attributes before the removal, which takes away a read-only mark that
            // could stand in its way.
            if (!Task.cbNoAttributes)
                XlFileSetAttr(dir, faArchive | faDirectory);
            if (const int code = XlRemoveDir(dir); code != 0) {
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Error deleting directory: \"%s\""), {dir}));
                Task.WriteToLog(llVerbose, QStringLiteral("      => ")
                                       + SafeFormat(Tr("System error: %s"), {GetSystemErrorText(code)}));
                // If this level stays, the one above it is not empty, so there is nothing more to
                // climb for.
                break;
            }
            Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {dir}));
            dir = ExcludeTrailingDelimiter(QFileInfo(dir).path());
        }
        return;
    }
    if (!Run.DoBackup)
        return;
    // Where attributes are set, one look at the folder (no link) serves the
    // attribute and the time checks: setting attributes leaves its times.
    const bool attributes = !Task.cbNoAttributes && Task.DestMode != DestModeOneDir;
    TFileInfo now;
    TFileTimestamps nowTimes;
    // Stays false for a link or when the look failed; the steps below then work without the saved
    // attributes and times.
    const bool looked = attributes && GetDirInfoAndTimestamps(Dest, now, nowTimes) && (now.Attr & faDirectory) != 0
                        && (now.Attr & faReparsePoint) == 0;
    if (attributes)
        // A read-only folder could not take the next run's files.
        Task.SetAttributesLogged(Dest, DirAttr & ~int(faReadOnly | faReparsePoint), BackupGroup, false, -1, QString(),
                                 looked ? int(now.Attr) : -1);
    if (DirTimes.Valid) {
        // Times that already agree are not written again, which spares a change of the folder on
        // every run.
        const bool stand = looked && FileTimestampsStand(nowTimes, DirTimes, true, Task.cbCreationTime);
        if (const int code = stand ? 0 : XlSetDirTimestamps(Dest, DirTimes, true, Task.cbCreationTime); code != 0)
            Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(527, Dest, QString()), code);
        else if (Task.WillLog(llVerbose)) // the line is built only where it is written
            Task.WriteToLog(llVerbose, FileIndent
                                   + SafeFormat(Tr("Set timestamp: \"%s\" => %s"),
                                                {Dest, TimeStampToStr(FileTimeToLocalDateTime(DirTimes.LastWriteTime))}));
    }
    // Follows after the times, which is possible because changing permissions leaves a folder's
    // modification time alone.
    if (Task.cbCopyPerms)
        if (const int code = XlCopyPermissions(ExcludeTrailingDelimiter(SrcDir), Dest); code != 0)
            Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(531, Dest, QString()), code);
    // The folder's permission bits as its source's, once its files are in;
    // one folder for all files takes none.
    if (DirMode && Task.DestMode != DestModeOneDir) {
        // Done last of all: a source folder without write permission gives its copy the same mode,
        // and nothing could be put into the folder after that. The mode is worked out with the
        // umask read at the start of the run.
        const mode_t wanted = NewFolderMode(*DirMode, ProcessFileUmask(), Task.cbCopyPerms);
        if (const int code = SetFolderMode(Dest, wanted); code != 0)
            Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(531, Dest, QString()), code);
    }
}

// Completes the archive of one source folder, tests it if wanted and hands it on to the upload or
// to its final name. A failure costs this archive only: its parts are deleted, its entries leave
// the count and the run goes on.
void TRunSequence::FinishFolderArchive()
{
    if (!Run.ZipArchive)
        return;
    if (Run.BuStatus != bsOK) {
        // A stopped run has only part of the folder in the archive, which must not replace the
        // complete one from before.
        DiscardArchive();
        return;
    }
    int code = 0;
    QString detail;
    try {
        if (Run.ZipArchive->ErrorFlag()) {
            code = 0x4000;
        } else {
            // The directory stands at the end of a zip file and lists its entries, so it has to be
            // written before the archive can be read back by Verify.
            Run.ZipArchive->WriteDirectory();
            // An archive for a server is compared part by part once uploaded.
            if (Task.cbVerify && !Task.BuFtp) {
                Sink()->UpdatePrompt(ssZip, QString(), QString(), 0);
                Sink()->SetAction(acZipVerify);
                ProcessMessages();
                Run.ZipArchive->Verify();
                Task.WriteToLog(llLong, FileIndent + SafeFormat(Tr("Zip archive \"%s\" was verified"), {ZipFinal}));
            }
        }
    } catch (const EZipError &e) {
        code = e.ZipError();
        detail = e.SysErrorMsg();
        ErrorEntry(e.Message(), detail);
    }
    // Read before the object goes, as the number is needed for deleting. The last part is not in
    // NumSeg, so NumSeg 2 means three files.
    const int segments = Run.ZipArchive->NumSeg() + 1;
    // Closes the archive. Its files are deleted, renamed or uploaded after this, so it must not be
    // open any longer.
    Run.ZipArchive.reset();
    if (code != 0) {
        DeleteZipSegments(ZipTemp, segments);
        Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Zip archive \"%s\" was not created!"), {ZipFinal}), code);
        ++N.ErrorCount;
        // The files were counted as copied when they went into the archive; passing false takes
        // them back, since no archive holds them now.
        Run.CommitZipEntries(false, N);
        return;
    }
    // The archive of one source folder replaces its predecessor.
    if (Task.BuFtp)
        UploadFolderArchive();
    else
        MoveArchiveIntoPlace(false);
}

// Gives the finished archive its final name. With Rotate the previous one first becomes a security
// copy; otherwise it is replaced. Only when the new archive has its name do its entries count as
// copied.
void TRunSequence::MoveArchiveIntoPlace(bool Rotate)
{
    if (Rotate && QFileInfo::exists(ZipFinal))
        RotateArchiveSecurityCopies(Run, ZipFinal, N.ErrorCount, N.WarningCount);
    const TZipReplaceResult replaced = ReplaceZipFile(ZipTemp, ZipFinal, ProgSettings.OtherSettings.MaxWaitTime);
    // An old archive that could not be deleted is an error of its own; whether the new one got its
    // name is judged separately below.
    if (replaced.DeleteError != 0) {
        Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {ZipFinal}),
                             replaced.DeleteError);
        ++N.ErrorCount;
    }
    // The sign tells how bad it was: a positive code counts as an error, a negative one as a
    // warning. The log gets the plain code in both cases, and in both the entries are not counted
    // as copied.
    const int res = replaced.MoveError;
    if (res != 0) {
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), ZipTemp, ZipFinal}),
                             std::abs(res));
        if (res > 0)
            ++N.ErrorCount;
        else
            ++N.WarningCount;
        Run.CommitZipEntries(false, N);
        return;
    }
    Run.CommitZipEntries(true, N);
}

// Gives up an archive that is not worth finishing. The number of parts is read while the object
// still exists, and all of them are deleted once it is closed.
void TRunSequence::DiscardArchive()
{
    if (!Run.ZipArchive)
        return;
    const int segments = Run.ZipArchive->NumSeg() + 1;
    try {
        // An exception on closing is dropped, since the files are deleted right after it anyway.
        Run.ZipArchive.reset();
    } catch (const Exception &) {
    }
    DeleteZipSegments(ZipTemp, segments);
    Run.CommitZipEntries(false, N);
}

// ---- After the loop ----

void TRunSequence::FinishRunArchive()
{
    // A simulated run has opened no archive, so there is nothing to finish.
    if (Run.Simulating())
        return;
    // One archive holds all folders, so a run that was stopped gives up everything, including
    // folders that had been read completely.
    if (Run.BuStatus != bsOK) {
        if (Run.ZipArchive)
            DiscardArchive();
        ErrorEntry(SafeFormat(Tr("Zip archive \"%s\" was not created!"), {ZipFinal}), 0);
        return;
    }
    if (ArchiveCreateFailed || Run.ZipFailed || !Run.ZipArchive
        || (Run.ZipArchive && Run.ZipArchive->ErrorFlag())) {
        if (ArchiveCreateFailed || Run.ZipFailed || Run.ZipArchive)
            ErrText = Tr("Error writing to zip archive");
    }
    bool empty = false;
    int segments = 1;
    if (ErrText.isEmpty() && Run.ZipArchive) {
        try {
            if (Task.UseVss && !DocPath.isEmpty()) {
                // A handler of its own keeps a failure with this one document from giving up the
                // whole archive; it is logged and the archive is still completed.
                try {
                    Run.ZipArchive->AddFile(DocPath, QStringLiteral("VssBackupDoc.xml"), true);
                } catch (const EZipError &e) {
                    ErrorEntry(FormatFileError(e.ZipError(), QStringLiteral("VssBackupDoc.xml"), QString()), e.SysErrorMsg());
                }
            }
            Run.ZipArchive->WriteDirectory();
            if (Task.cbVerify && !Task.BuFtp) {
                Sink()->UpdatePrompt(ssZip, QString(), QString(), 0);
                Sink()->SetAction(acZipVerify);
                Run.ZipArchive->Verify();
                Task.WriteToLog(llLong, FileIndent + SafeFormat(Tr("Zip archive \"%s\" was verified"), {ZipTemp}));
            }
            // Asked here because the object is closed below, before the answer is used.
            empty = Run.ZipArchive->IsEmpty();
        } catch (const EZipError &e) {
            const QString text = e.Message() + QStringLiteral(" (") + ZipFinal + QLatin1Char(')');
            AddMail(QStringLiteral("  *** ") + text);
            ErrorEntry(text, e.SysErrorMsg());
            // Setting ErrText has two effects: the parts are deleted below, and FinalStatus
            // reports the whole run as failed.
            ErrText = e.ZipError() == 12 ? Tr("Error verifying zip archive!") : Tr("Error writing to zip archive");
        }
    }
    if (Run.ZipArchive) {
        segments = Run.ZipArchive->NumSeg() + 1;
        Run.ZipArchive.reset();
    }
    if (!ErrText.isEmpty()) {
        StatusText = ErrText;
        // Without an open archive the number of parts is unknown and segments is still 1, so up to
        // 99 are looked for.
        const int res = DeleteZipSegments(ZipTemp, std::max(segments, 99));
        Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Zip archive \"%s\" was not created!"), {ZipFinal}),
                             res);
        Run.CommitZipEntries(false, N);
        return;
    }
    // An archive without entries is dropped when empty folders are not wanted either. This is no
    // error, and the previous archive stays in place.
    if (Task.cbDelDir && empty) {
        DeleteZipSegments(ZipTemp, segments);
        Run.CommitZipEntries(false, N);
        return;
    }
    if (Task.BuFtp)
        UploadRunArchive(segments);
    else
        MoveArchiveIntoPlace(Task.KeepBakCB);
}

// Leaves the marks of the run at the destination: time stamp, snapshot document and the time of
// the base folder. A simulated run leaves none, and for a server the FTP methods do the same work.
void TRunSequence::WriteTimestampAndTimes()
{
    if (!Run.DoBackup)
        return;
    if (Task.BuFtp) {
        WriteFtpTimestamp();
        WriteFtpVssDocument();
        return;
    }
    // Steps of a cycle keep even an empty folder, as it shows that the step was made. Otherwise
    // the folder goes if the run made it for itself, that is, below the typed destination or under
    // a name with a date; a fixed destination stays.
    if (!CycleRun && IsDestDirEmpty(BaseDir)) {
        QFile::remove(IncludeTrailingDelimiter(BaseDir) + TimestampFileName);
        if (ExcludeTrailingDelimiter(BaseDir) != ExcludeTrailingDelimiter(DestPath) || HasDatePlaceholder(Task.BuZiel))
            XlRemoveDir(BaseDir);
        return;
    }
    // Runs that empty their destination need the file next time, when PrepareBaseDir reads it to
    // see whether the folder was already started that day.
    if (CycleRun || Run.ClearDest || Task.WriteTsFile) {
        try {
            WriteTimestampFile(BaseDir, Task.StartTime);
        } catch (const EInOutError &e) {
            ErrorEntry(e.Message(), e.ErrorCode());
        }
    }
    if (Task.UseVss && Task.DestMode != DestModeZipAll && !DocPath.isEmpty()) {
        // Written under a second name and then renamed, so a copy that breaks off does not stand
        // under the final name.
        const QString target = IncludeTrailingDelimiter(BaseDir) + QStringLiteral("VssBackupDoc.xml");
        if (!QFile::copy(DocPath, target + QStringLiteral(".tmp")) || !QFile::rename(target + QStringLiteral(".tmp"), target))
            ErrorEntry(FormatFileError(esError | errWrite, target, QString()), 0);
    }
    if (ExcludeTrailingDelimiter(FolderDest) != ExcludeTrailingDelimiter(BaseDir) || Task.DestMode == DestModeOneDir) {
        // The last step on purpose of order: each file written into the folder would change its
        // time again. It is left out when the last source folder was copied straight into the base
        // folder, which then has that folder's times.
        if (const int code = SetDirLocalFileTime(BaseDir, DateTimeToFileTime(Task.StartTime), true); code != 0)
            Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(527, BaseDir, TimeStampToStr(Task.StartTime)), code);
    }
}

// Puts the reason where FinalStatus finds it: a filled ErrText makes the run a failed one. The
// typed destination is named when no path had been worked out yet.
void TRunSequence::ReportDestinationFailure()
{
    SetExit(ecNoDestination);
    const QString text = SafeFormat(Tr("Directory \"%s\" not available for backup!"), {DestPath.isEmpty() ? BaseDest : DestPath});
    LogMail(llShort, QStringLiteral("  *** ") + text);
    ErrText = text;
    // For a local destination DestError is already in the log; for a server it replaces the
    // general text in the final status.
    if (!DestError.isEmpty() && Task.BuFtp)
        ErrText = DestError;
}

// Ends the work with files: deletes the snapshot, fixes the end time, works out the status number
// and runs the program after the backup with it.
void TRunSequence::EndFileWork()
{
    // Deleted before the external program and the final window, either of which may take long, so
    // the snapshot is not kept for that time. The mapping is cleared first, so nothing is looked
    // up in a snapshot that is going.
    if (Snapshot) {
        Run.ReplSourceDrv.clear();
        Task.WriteToLog(llShort, QStringLiteral("  ### ")
                               + SafeFormat(Tr("Deleting Volume Shadow Copy for drive %s"), {SnapshotDrive}));
        Snapshot->Delete();
        Snapshot.reset();
    }
    EndTime = Now();
    // The number serves the conditions below and is passed to the program: 5 for a run that was
    // stopped, otherwise the exit code, and 4 when that is 0 although errors or warnings were met.
    if (Run.BuStatus != bsOK)
        RunStatus = 5;
    else {
        RunStatus = ExitCode();
        if (RunStatus == 0 && (!ErrText.isEmpty() || N.ErrorCount + N.WarningCount > 0))
            RunStatus = 4;
    }
    LogMail(llShort, QStringLiteral("  ==> ") + Tr("End: ") + LogDateTimeText(EndTime) + QStringLiteral(" - ") + Title);

    if (Task.BuPostCmd.Wait & ExtProgEnabled) {
        // The flags name cases in which the program is left out, so without any flag it runs each
        // time. A run with status 0 that copied nothing skips it only if PostCondIdle is set; a
        // status of 4 skips it if PostCondError is set.
        const int flags = Task.BuPostCmd.ErrorLevel;
        bool runIt;
        if (RunStatus == 0)
            runIt = !(N.CopiedCount == 0 && (flags & PostCondIdle));
        else if (RunStatus == 2 || RunStatus == 5)
            runIt = !(flags & PostCondCanceled);
        else
            runIt = !(flags & PostCondError);
        if (runIt && Run.DoBackup) {
            Sink()->SetDestination(Tr("Destination"), BaseDest);
            Task.ShowExtProgPrompt(Tr("External program after backup"),
                                   Sync.GetCommandLogText(Task.BuPostCmd.Command, -1));
            TExtProgResult res;
            Task.RunExternalProgram(Task.BuPostCmd, IaMode, RunStatus, res);
            AddMail(ProgramOutcomeLine(res, Sync.GetCommandLogText(Task.BuPostCmd.Command, RunStatus),
                                       Sync.GetCommandLogText(Task.BuPostCmd.Command, -1)));
            // Despite its name the field also takes a failure of this program, so the mail's
            // status mentions either one.
            PreFailed = PreFailed || res.Status != ExtProgDone;
            Sink()->RunControl().SetLockStatus(0);
        } else {
            Task.WriteToLog(llShort, QStringLiteral("  ### ") + Tr("External program after backup") + QLatin1Char(' ')
                                   + Tr("was skipped") + QStringLiteral(" [") + QString::number(RunStatus)
                                   + QLatin1Char(']'));
        }
    }
    // Released before the final window, which may stay open for hours and must not keep the
    // machine awake.
    Inhibitor.Release();
    // The action chosen during the run is the answer for endings without a window; a window in
    // FinalStatus replaces it with the user's answer.
    ShowCode = BuResultToModalResult(Run.BuAction);
}

// Tells the outcome in the window or in the event log and fixes StatusText, RunResult and the exit
// code for ClosingLines. It knows a stopped run, one without any problem, one with errors or
// warnings in single files, and one that failed as a whole.
void TRunSequence::FinalStatus()
{
    const QString copiedText = FilesCopiedText(N.CopiedCount, N.ProcessedCount, N.CopiedBytes, N.ProcessedBytes);
    if (Run.BuStatus != bsOK) {
        Sink()->CloseProgress();
        QString text;
        if (Run.BuStatus == bsFull)
            text = Tr("Canceled because of full destination volume");
        else if (Run.BuStatus == bsBroken)
            text = Run.FtpEndText.isEmpty() ? Tr("FTP connection lost!") : Run.FtpEndText;
        else
            text = Tr("Canceled by user");
        StatusText = text;
        AddMail(QStringLiteral("  *** ") + text);
        // A server that stopped answering is an error of the run.
        SetExit(Run.BuStatus == bsBroken && Run.FtpStalled ? ecErrors : ecCanceled);
        // A full volume or a lost connection ended the run, not the user.
        const bool failed = Run.BuStatus == bsFull || Run.BuStatus == bsBroken;
        if (Wait != WaitNoWindow)
            ShowCode = Sink()->ShowStatus(psCancel, failed ? Tr("Backup failed") : Tr("Backup canceled"),
                                          text + QStringLiteral(" - ") + copiedText, QStringLiteral(" "),
                                          StatusColorRed, Wait);
        else
            WriteEvent(text);
        // Leaves RunResult as it was, so a stopped run is not marked as done.
        return;
    }
    const QString second = SyncWarn ? Tr("Warning: There were errors during synchronization!") : QStringLiteral(" ");
    if (ErrText.isEmpty() && N.ErrorCount + N.WarningCount == 0) {
        QString first = copiedText;
        if (SyncRun && SyncDeleted > 0)
            first += QStringLiteral(" (") + DeletedCountText(SyncDeleted) + QLatin1Char(')');
        if (Wait != WaitNoWindow)
            ShowCode = Sink()->ShowStatus(psOK, Tr("Backup completed"), first, second, StatusColorOk, Wait);
        else
            Sink()->CloseProgress();
        // Becomes the StatusText of the log and the mail at the end of this method.
        ErrText = Tr("OK");
        RunResult = brOK;
    } else if (ErrText.isEmpty()) {
        if (N.ErrorCount == 0) {
            ErrText = FormatCount(QString(), Tr("1 warning"), Tr("%u warnings"), N.WarningCount, true)
                      + Tr(" during backup");
        } else {
            ErrText = FormatCount(QString(), Tr("1 error"), Tr("%u errors"), N.ErrorCount, true) + Tr(" during backup");
            if (N.ErrorBytes > 0)
                ErrText += QStringLiteral(" (") + SizeToStr(N.ErrorBytes) + QLatin1Char(')');
            // An exit code set earlier, such as the one for a missing source folder, says more and
            // is kept. Warnings alone set none.
            if (ExitCode() == ecOK)
                SetExit(ecErrors);
        }
        if (Wait == WaitNoWindow) {
            WriteEvent(ErrText);
            ShowCode = Sink()->Terminate();
        } else {
            ShowCode = Sink()->ShowStatus(N.ErrorCount == 0 ? psWarning : psError,
                                          N.ErrorCount == 0 ? Tr("Backup completed with warnings")
                                                            : Tr("Backup completed with errors"),
                                          ErrText + QStringLiteral(" - ") + copiedText, second, StatusColorRed, Wait);
        }
        // Errors in single files do not make the run a failed one: the backup was made, so its
        // counters are kept and an automatic task counts as done.
        RunResult = brOK;
    } else {
        // Here ErrText was already filled before this method, for instance by a failed archive or
        // destination, so the run failed as a whole and RunResult is not set to done.
        if (ExitCode() == ecOK)
            SetExit(ecErrors);
        if (Wait != WaitNoWindow) {
            ShowCode = Sink()->ShowStatus(psError, Tr("Backup failed"), ErrText, QString(), StatusColorRed, Wait);
        } else {
            Sink()->CloseProgress();
            WriteEvent(ErrText);
        }
    }
    StatusText = ErrText;
}

// Writes the last lines, restores or reports the state of the task, sends the mail and releases
// everything. The returned value says what is to happen next according to the window, not whether
// the backup succeeded.
TBuResult TRunSequence::ClosingLines()
{
    QString remote, user;
    const int disc = DisconnectNetPathEx(remote, user);
    // Zero means that a connection was ended and a positive value is the error met; a negative
    // value writes no line.
    if (disc == 0)
        Task.WriteToLog(llShort, QStringLiteral("  ==> ")
                               + SafeFormat(Tr("Connection as \"%1:s\" to \"%0:s\" was terminated"), {remote, user}));
    else if (disc > 0)
        Task.WriteToLog(llShort, QStringLiteral("  *** ")
                               + SafeFormat(Tr("Error on terminating the connection as \"%1:s\" to \"%0:s\": %2:s"),
                                            {remote, user, GetSystemErrorText(disc)}));

    // Times are in days, so the difference is multiplied by the seconds of a day. A clock set back
    // during the run would give a negative time and counts as zero.
    const double elapsed = std::max(0.0, EndTime - Task.StartTime) * SecsPerDay;
    const qint64 secs = qint64(std::llround(elapsed));
    // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown as "01:02:05". The
    // hours are not limited to a day.
    const QString time = QString::number(secs / 3600).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
                         + QString::number(secs / 60 % 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
                         + QString::number(secs % 60).rightJustified(2, QLatin1Char('0'));
    const QString statusHead = QStringLiteral("  ") + Tr("Status: ");
    const QString lineA = statusHead + StatusText + QStringLiteral(" - ") + Tr("Elapsed time: ") + time;
    // As wide as the heading, so the lines for backup and synchronisation stand below the status
    // text.
    const QString blanks(statusHead.size(), QLatin1Char(' '));
    const QString copiedText = FilesCopiedText(N.CopiedCount, N.ProcessedCount, N.CopiedBytes, N.ProcessedBytes);
    const QString lineB = blanks + Tr("Backup: ") + copiedText;
    Task.WriteToLog(llShort, lineA);
    Task.WriteToLog(llShort, lineB);
    // The mail text keeps its own line breaks; only its lines are escaped.
    QString mailText = ShownText(lineA) + QStringLiteral("\r\n") + ShownText(lineB);
    if (SyncRun) {
        const QString lineC = blanks + Tr("Synchronization: ") + DeletedCountText(SyncDeleted);
        Task.WriteToLog(llShort, lineC);
        mailText += QStringLiteral("\r\n") + ShownText(lineC);
    }
    // The wish to see the log is a flag beside the action, so both can be set at once; the switch
    // below masks it out.
    if (ShowCode & StatusShowLogFlag) {
        if (Task.CurrentLogMode() != llOff) {
            // The lines just written may still be held back, and the log shown must contain them.
            Task.FlushLogFile(llShort);
            if (Run.RunSeams.ShowLog)
                Run.RunSeams.ShowLog(Task.LastLogFile);
        } else {
            ShowInfoMessage(Tr("No log available!"));
        }
    }
    QString action;
    switch (ShowCode & ~StatusShowLogFlag) {
    case StatusCodeShutdown: action = Tr("The system will be shut down!"); break;
    case StatusCodeLogOff: action = Tr("The user will be logged off!"); break;
    case StatusCodeStandby: action = Tr("The system will enter the standby state!"); break;
    case StatusCodeHibernate: action = Tr("The system will enter the hibernate state!"); break;
    default: break;
    }
    if (!action.isEmpty())
        LogMail(llShort, QStringLiteral("  ==> ") + action);

    if (RunResult == brError) {
        // Puts back the folder counters saved at the start, so a failed run does not spoil the
        // estimate for the next one.
        Task.RestoreDirCounters();
        Failed_ = true;
    } else if (Nr >= 1 && Run.RunSeams.AutoTaskDone) {
        // Reported only for a run that was done, so the schedule does not move on after a failure.
        Run.RunSeams.AutoTaskDone(Nr, Task.StartTime, Auto.SchedProps.StepMode > 0);
    }
    // Added after the log lines were written, so this remark reaches the mail only.
    if (PreFailed)
        StatusText += QStringLiteral(" (") + Tr("External program failed") + QLatin1Char(')');
    SendMail(EndTime, mailText, StatusText, N.ErrorCount > 0 || RunResult == brError);
    // Taken before Cleanup, while all that belongs to the run is still in place; the locks go only
    // after the mail has been sent.
    const TBuResult result = ModalResultToBuResult(ShowCode);
    Cleanup();
    Run.ZipArchive.reset();
    return result;
}

// ---- Snapshot and wake lock ----

TSnapshotStep::~TSnapshotStep() = default;

// Starts the snapshot thread and waits for it. On success the thread object is kept, since Delete
// needs it to remove the snapshot; on failure it is dropped and Delete has nothing to do.
bool TSnapshotStep::Create(const QString &Drive, TDateTime Start)
{
    FThread = CreateVssThread(Drive, true);
    FThread->SetLogFileName(GetLogDir() + QStringLiteral("VxVss.log"));
    FThread->SetWriteLog(ProgSettings.OtherSettings.VssLog);
    FThread->SetOnStatusMessage([](const QString &Text) { GetProgressSink()->SetPrompt(Text); });
    FThread->Start();
    FThread->WriteLineToLog(QStringLiteral("Voskara is creating a Volume Shadow Copy: ") + LogDateTimeText(Start));
    // Running out of time and ending without success are treated alike: the caller gets false and
    // reads the live files.
    if (!FThread->WaitUntilDone(VssCreateTimeOutMs) || !FThread->Success()) {
        FThread->WriteLineToLog(QStringLiteral("\r\nSnapshot creation failed"));
        FThread.reset();
        return false;
    }
    FDeviceName = FThread->ShadowDeviceName();
    FDocPath = IncludeTrailingDelimiter(TempDir) + QStringLiteral("VssBackupDoc.xml");
    // A missing document does not spoil the snapshot. The empty path tells FinishRunArchive and
    // WriteTimestampAndTimes to leave the document out.
    if (!FThread->SaveBackupComponentsDocument(FDocPath))
        FDocPath.clear();
    return true;
}

// Does nothing without a thread, so it may follow a failed Create or be called twice.
void TSnapshotStep::Delete()
{
    if (FThread)
        FThread->DeleteShadowCopy();
    FThread.reset();
}

// Defined here, where TKeepAwake is a complete type, as the unique_ptr behind FHold needs for
// destroying it.
TRunInhibitor::~TRunInhibitor() = default;

// The hold lasts as long as the object in FHold; a second call replaces the first one.
void TRunInhibitor::Acquire(bool AllowDisplayOff)
{
    FHold = std::make_unique<TKeepAwake>(AllowDisplayOff);
}

// May be called again without harm: EndFileWork releases the hold early and Cleanup does so for
// every other ending.
void TRunInhibitor::Release()
{
    FHold.reset();
}
