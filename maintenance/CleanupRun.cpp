// The run of a cleanup task from its start to its result.
#include "maintenance/CleanupRun.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "engine/run/FtpRunLog.h"
#include "engine/run/RunChecks.h"
#include "net/FtpConnection.h"
#include "platform/SleepInhibitor.h"

#include <QFileInfo>

#include <cmath>
#include <exception>

namespace {

// Colour of a successful final status.
constexpr int OkColour = 0xA07000;
constexpr int ErrorColour = 0x0000FF;

// Without a slash lastIndexOf gives -1, so the whole text comes back. "/jobs/photos.cu" gives
// "photos.cu", and a path ending in a slash gives an empty name.
QString FileNameOf(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FilesDeletedText(int N)
{
    return FormatCount(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), N, true);
}

QString DirsDeletedText(int N)
{
    return FormatCount(Tr("No directory deleted"), Tr("1 directory deleted"), Tr("%u directories deleted"), N, true);
}

QString FileCountText(int N)
{
    return FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), N, true);
}

} // namespace

// Task is held by reference, not copied: the caller's object must outlive the run, and settings
// the run changes, such as ProtMode or FreeSpace, change in that object.
TCleanupRun::TCleanupRun(TCleanupTask &ATask)
    : TMaintenanceRun(Tr("Cleanup task"), Tr("Clean up backup directory"), Tr("Cleanup on ")), Task(ATask),
      FBakFilter(false, true), FSyncFilter(false, true)
{
}

TCleanupRun::~TCleanupRun() = default;

// Besides writing the log line this raises Counters.Errors, and a count above 0 is what makes
// ConfirmAndDelete end the run with ecErrors.
void TCleanupRun::LogError(const QString &Message, int Code)
{
    ++Counters.Errors;
    Log.WriteErrorToLog(QStringLiteral("C"), Message, Code);
}

TBuResult RunCleanupTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode,
                         const TCleanupRunSeams &Seams)
{
    // Declared before the run because the run keeps a reference to it. Locals are destroyed in
    // reverse order, so the task is still there when the run goes.
    TCleanupTask task;
    TCleanupRun run(task);
    run.Seams = Seams;
    return run.StartClean(tn, WtDel, SelAction, IaMode);
}

// Goes through load, log, optional server connection and the run proper. What fails on the way
// leaves result at brError with a text in message, and the block near the end turns that into log
// lines and a mail.
TBuResult TCleanupRun::StartClean(const QString &tn, int WtDel, int SelAction, TInteraction IaMode)
{
    Task.ProtMode = GetDefaultLogMode(CleanupLogKind);
    const bool quiet = IsQuietMode(IaMode);
    if (quiet && Seams.StartIconAnimation)
        Seams.StartIconAnimation(QLatin1Char('C'));
    FSelAction = SelAction;
    FIaMode = IaMode;
    TaskErrorStatus = ecOK;
    // Lives until the method returns, so it also covers the failure report and the closing of the
    // log.
    TKeepAwake awake(false);
    QString message, detail;
    TBuResult result = brError;
    if (!Task.LoadCleanupTask(tn, &message)) {
        TaskErrorStatus = ecInvalidTask;
    } else {
        const bool mailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
        // Opened only after the load, since the log's name is built from the task's TaskLogName
        // and CJobName.
        Log.CheckLogError(Log.OpenLogFile(Task.ProtMode, ExpandTaskLogName(Task.TaskLogName, Task.CJobName), mailLog),
                          !quiet);
        Log.InitLog(Tr("Clean up backup directory"));
        std::shared_ptr<TExtFtp> ftp;
        if (Task.CuFtp)
            LogFtpConnectNotes(Log, Task.FtpPar);
        // Stopped() is asked only after a connection attempt has failed. This case has to come
        // before the next one, which would report a cancelled wait as a failed connection.
        if (Task.CuFtp && !OpenFtpConnection(Task.FtpPar, ftp, detail, TMissingFtpDir::Refuse) && Stopped()) {
            // The cancel ended the wait for the server.
            message = Tr("Canceled by user");
            detail.clear();
            TaskErrorStatus = ecCanceled;
        } else if (Task.CuFtp && !ftp) {
            message = Tr("Connection to FTP server failed") + QStringLiteral(": ") + GetFtpUrl(Task.FtpPar);
            TaskErrorStatus = ecNoSource;
        } else {
            // Only iaPrompt asks for confirmation. Both methods return brError when the run could
            // not start, with the reason in TaskErrorStatus or FFailure.
            result = Task.CuFtp ? CleanFtp(ftp, IaMode == iaPrompt, quiet, WtDel)
                                : CleanLocal(IaMode == iaPrompt, quiet, WtDel);
            // A run that started has reported its own end, so a text the load may have left must
            // not bring up an error box.
            if (result != brError)
                message.clear();
            else if (TaskErrorStatus == ecCanceled)
                message = Tr("Canceled by user");
            else if (TaskErrorStatus == ecInvalidTask)
                message = Tr("Invalid task configuration");
            else {
                // An empty FFailure stands for the folder to clean itself: CleanLocal clears the
                // field first and fills it only for other causes, such as a missing comparison
                // folder.
                message = !FFailure.isEmpty() ? FFailure
                                              : SafeFormat(Tr("Could not find directory: \"%s\""), {Task.Directory});
                TaskErrorStatus = ecNoSource;
            }
        }
    }
    if (IaMode == iaPrompt && !message.isEmpty())
        ShowErrorMessage(message);
    if (Seams.StopIconAnimation)
        Seams.StopIconAnimation();
    // The log header and the mail normally come from ConfirmAndDelete. A run that ended before it
    // gets them here, with the mail marked as an error.
    if (result == brError) {
        const QString taskText = Tr("Cleanup task: ") + FileNameOf(tn);
        const TDateTime now = Now();
        Log.BeginLog(now, taskText);
        Log.WriteToLog(llShort, LogErrorPrefix + message);
        if (!detail.isEmpty())
            Log.WriteToLog(llShort, QStringLiteral("      -> ") + detail);
        InitRunMail(Task.MailMode, now, taskText);
        SendRunMail(Task.MailMode, Task.MailData, Task.CJobName, now, LogErrorPrefix + message, message, true, IaMode);
    }
    Log.CloseLogFile(false);
    return result;
}

// Works on Task as it stands, without loading anything. In contrast to StartClean, a run that
// could not start is told in a message box and sends no mail.
TBuResult TCleanupRun::StartInteractive(int Wait)
{
    FSelAction = 0;
    FIaMode = iaPrompt;
    TaskErrorStatus = ecOK;
    // Tested before the log is opened, so this early return has nothing to close.
    if (!Task.CuFtp && Task.Directory.isEmpty()) {
        ShowErrorMessage(Tr("No directory specified!"));
        return brOK;
    }
    TKeepAwake awake(false);
    const bool mailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
    Log.CheckLogError(Log.OpenLogFile(Task.ProtMode, ExpandTaskLogName(Task.TaskLogName, Task.CJobName), mailLog),
                      true);
    Log.InitLog(Tr("Clean up backup directory"));
    TBuResult result = brError;
    QString message, detail;
    if (Task.CuFtp) {
        std::shared_ptr<TExtFtp> ftp;
        LogFtpConnectNotes(Log, Task.FtpPar);
        const bool connected = OpenFtpConnection(Task.FtpPar, ftp, detail, TMissingFtpDir::Refuse);
        if (connected)
            result = CleanFtp(ftp, true, false, Wait);
        else if (Stopped())
            TaskErrorStatus = ecCanceled; // the cancel ended the wait for the server
        // Also applies when the connection stood but CleanFtp returned brError without giving a
        // reason in FFailure. A cancel is left out here and gets its own text below.
        if (result == brError && TaskErrorStatus != ecCanceled && FFailure.isEmpty())
            message = Tr("Connection to FTP server failed") + QStringLiteral(": ") + GetFtpUrl(Task.FtpPar)
                      + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
        // Only a connection that never stood is logged this way. After a successful connect the
        // message is just shown.
        if (!connected && !message.isEmpty())
            LogFtpConnectFailure(Log, !Task.CJobName.isEmpty() ? Tr("Cleanup task: ") + FileNameOf(Task.CJobName)
                                                               : Tr("Cleanup"),
                                 message);
    } else {
        result = CleanLocal(true, false, Wait);
        if (result == brError && TaskErrorStatus != ecCanceled && TaskErrorStatus != ecInvalidTask
            && FFailure.isEmpty())
            message = SafeFormat(Tr("Could not find directory: \"%s\""), {Task.Directory});
    }
    // A cancel replaces whatever text was prepared. FFailure is used only where no text exists
    // yet, and with ecInvalidTask the message stays empty because CleanLocal has already shown
    // one.
    if (result == brError) {
        // The run has shown an invalid task itself.
        if (TaskErrorStatus == ecCanceled)
            message = Tr("Canceled by user");
        else if (message.isEmpty() && TaskErrorStatus != ecInvalidTask)
            message = FFailure;
        if (!message.isEmpty())
            ShowErrorMessage(message);
    }
    Log.CloseLogFile(false);
    return result;
}

bool TCleanupRun::CheckComparisonFolder(const QString &Root, QString &SyncRoot)
{
    // Compared with a folder that is not there, every file would look
    // stale: such a run deletes nothing.
    const QString given = Task.SyncDir;
    // Trimming serves this test only. A path with blanks at its ends is used below exactly as
    // given.
    if (given.trimmed().isEmpty()) {
        FFailure = Tr("No directory for synchronizing specified!");
        return false;
    }
    QString path = given, volume;
    // The order counts: the volume is resolved first, and the later tests work on the resulting
    // path. The mount test is needed besides DirectoryExists because an unmounted mount point is
    // still an existing folder, usually an empty one, and every file would seem to have lost its
    // source.
    if (ResolveVolumePath(path, volume, false) == 2 || IsUnmountedMountPath(path) || !DirectoryExists(path)) {
        FFailure = SafeFormat(Tr("Could not find directory: \"%s\""), {given});
        return false;
    }
    // One inside the other, the folder to clean would delete its own
    // source: there is nothing to compare with.
    TRunSource compared;
    // Real paths are compared so that a link cannot hide an overlap. Cleaning /data/bak against
    // /data/bak/src is refused, for example. An empty Root skips this test.
    compared.Path = RealPathOf(path);
    if (!Root.isEmpty() && OverlapsSource(RealPathOf(Root), {compared}, true)) {
        FFailure = SafeFormat(Tr("The directory for synchronizing \"%s\" overlaps the directory to clean!"), {given});
        return false;
    }
    // Set only on success. The trailing delimiter lets the scan append relative names directly.
    SyncRoot = IncludeTrailingDelimiter(path);
    return true;
}

// Checks first, then scan, then confirmation and deletion. Every brError return lies before
// ConfirmAndDelete, so a run that could not start has deleted nothing.
TBuResult TCleanupRun::CleanLocal(bool Prompt, bool Quiet, int WaitTime)
{
    FFailure.clear();
    // Counts belong to one run; a second call on the same object must not add to the first one's.
    Counters = {};
    FArchivesKept = 0;
    if (Task.Directory.isEmpty())
        return brError;
    std::int64_t amount = 0;
    // Freeing a given amount works only without synchronising. In the other cases the switch is
    // turned off in the task itself, so the step after the scan needs to test FreeSpace alone.
    if (Task.SyncMode == csOff && Task.FreeSpace) {
        if (!Task.SpaceSize(amount)) {
            // Shown in every mode: the task cannot run as it is.
            ShowErrorMessage(Tr("Invalid size value!"));
            // Tells the callers that this is not a missing folder. StartInteractive relies on it
            // to avoid a second message.
            TaskErrorStatus = ecInvalidTask;
            return brError;
        }
    } else {
        Task.FreeSpace = false;
    }
    // A working copy: Task.Directory stays as typed for the messages, the dialog and the log.
    QString folder = Task.Directory;
    if (!ConnectDestinationAs(Tr("Delete files"), Task.UserAccount, Task.UserPwd, folder, Quiet)
        || !DirectoryExists(folder))
        return brError;
    const QString root = IncludeTrailingDelimiter(folder);

    // Root folders, and security copies with SecOption set, are never compared with a source,
    // whatever SyncMode says. The comparison folder is then not checked either.
    FCompares = Task.SyncMode != csOff && Task.Subject != cuRootDirs
             && !(Task.Subject == cuSecCopies && Task.SecOption);
    QString syncRoot;
    if (FCompares && Task.SyncMode == csFolder && !CheckComparisonFolder(root, syncRoot))
        return brError;

    // Has to come before the scan, because the age, type and mask fields it fills are what entries
    // are selected by.
    PrepareSelection(false);
    // Names the backup made under a case rule are looked for by their case forms.
    OpenSourceNames(tcNone, QString());
    // A quiet run opens no final window and a prompted one keeps it until it is closed, so
    // WaitTime counts only for a visible run without prompting.
    const int wait = Quiet ? WaitNoWindow : Prompt ? WaitUntilClosed : WaitTime;

    TStatusSink *status = GetStatusSink();
    // Clears a stop left in the status sink; otherwise ScanGoesOn would take it for a cancel of
    // this scan.
    status->SetStopped(false);
    if (!Quiet)
        status->ShowStatus(QPoint(-1, -1), Tr("Scanning directories"), QString(), true, 10);

    TFileTransferList list;
    // Becomes 0 only when the origin of the backup cannot be told, which ScanGoesOn turns into a
    // failure.
    int sources = 1;
    if (Task.Subject == cuRootDirs) {
        ScanRootDirs(root, list);
    } else if (FCompares && Task.SyncMode == csOrigin) {
        // Backups made here keep the full source path below the folder:
        // their origin is the root "/" when every first-level folder of
        // the backup is one of the root's.
        QList<TFolderEntry> entries;
        // Collects the first level only. A link to a folder carries the reparse bit and so is not
        // entered as a folder, which keeps it from counting as one when the origin is judged.
        TSearchRec f;
        for (int rc = FindFirstAll(root + QLatin1Char('*'), faFullScan, f); rc == 0; rc = FindNext(f))
            if (f.Name != QLatin1String(".") && f.Name != QLatin1String(".."))
                entries.append({f.Name, (f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0});
        FindClose(f);
        if (IsRootBackup(entries, [](const QString &Dir) { return DirectoryExists(Dir); })) {
            // Puts a heading ahead of the scanned files. With "/" as the source root, home/a.txt
            // below the backup folder is compared with /home/a.txt.
            list.AddItem(QStringLiteral("/ <=>"), ftTarget, QString(), QString(), 0, 0);
            ScanLocalDir(root, QStringLiteral("/"), list, fkNormal, QString(), {QString()});
        } else {
            sources = 0;
        }
    } else {
        // The list with one empty name means the source root itself: syncRoot plus "" is the
        // folder that the top level is compared with.
        ScanLocalDir(root, syncRoot, list, fkNormal, QString(), {QString()});
    }
    CloseSourceNames();
    if (!ScanGoesOn(Quiet, sources))
        return brError;
    // Needs the finished list, since the oldest files can be told only once all are known.
    if (Task.FreeSpace)
        SelectOldestToFree(list, amount);
    // The lambda uses list and root by reference, which holds because ConfirmAndDelete calls it
    // before returning. It returns true because a local deletion has no connection to make first.
    return ConfirmAndDelete(Prompt, wait, list, Task.Directory, nullptr, [&] {
        if (Task.Subject == cuRootDirs)
            DeleteSelectedDirs(root, list);
        else
            DeleteSelectedFiles(root, list);
        return true;
    });
}

// Closes the status window before any test, so no way out leaves it open. A cancel is reported
// ahead of a missing source.
bool TCleanupRun::ScanGoesOn(bool Quiet, int Sources)
{
    TStatusSink *status = GetStatusSink();
    if (!Quiet)
        status->Close();
    if (status->Stopped() || Stopped()) {
        TaskErrorStatus = ecCanceled;
        return false;
    }
    if (Sources == 0) {
        // Nothing to compare with: never a success.
        FFailure = Tr("No info found for synchronizing with origin!");
        return false;
    }
    return true;
}

void TCleanupRun::PrepareSelection(bool Ftp)
{
    // Read once, so that both age limits rest on the same day even when midnight passes in
    // between.
    const TDateTime today = Today();
    FAge = GetCleanupAgeFilter(Task.AgeMode, Task.TimeCount, Task.Date, today, Task.Subject == cuRootDirs);
    FSecLimit = GetSecAgeLimit(Task.SecUnit, Task.SecCount, today);
    FTypeText = Tr("all");
    FTypeList.clear();
    if (Task.TypeMode != tmAllTypes) {
        FTypeText = SafeFormat(Task.TypeMode == tmExceptTypes ? Tr("except for types \"%s\"") : Tr("of type \"%s\""),
                              {Task.TypeList});
        // Entries are trimmed and put in upper case, and empty ones dropped: "jpg,, Png" becomes
        // JPG and PNG.
        for (const QString &t : Task.TypeList.split(QLatin1Char(','), Qt::SkipEmptyParts))
            FTypeList.append(t.trimmed().toUpper());
    }

    const bool subjectFiles = Task.Subject == cuFiles;
    // The same masks serve two purposes: a run for ordinary files leaves security copies out, the
    // other subjects take only names that match.
    const TFilterMode secMode = subjectFiles ? fmExclude : fmInclude;
    // On a server only a run for security copies tells them apart.
    const bool masks = !Ftp || Task.Subject == cuSecCopies;
    const QString bakMask = masks ? SecFileMask(Task.BakSec) : QString();
    const QString syncMask = masks ? SecFileMask(Task.SyncSec) : QString();
    // An empty mask switches the filter off instead of leaving it in include or exclude mode with
    // nothing to match.
    FBakFilter.SetMode(bakMask.isEmpty() ? fmOff : secMode);
    FBakFilter.SetFilter(bakMask);
    FSyncFilter.SetMode(syncMask.isEmpty() ? fmOff : secMode);
    FSyncFilter.SetFilter(syncMask);
    FBakDirMask = masks ? SecDirMask(Task.BakSec) : QString();
    FSyncDirMask = masks ? SecDirMask(Task.SyncSec) : QString();
}

// Settles whether to delete, writes the header, calls Delete and reports the end. Log header and
// mail are also produced when nothing was found or the user declined.
TBuResult TCleanupRun::ConfirmAndDelete(bool Prompt, int Wait, TFileTransferList &List, const QString &DirText,
                                        const std::function<void()> &HeaderLines,
                                        const std::function<bool()> &Delete)
{
    TFileTransferList &list = List;
    QString syncText;
    if (FCompares)
        syncText = Task.SyncMode == csOrigin
                     ? Tr("will be synchronized with source directory")
                     : SafeFormat(Tr("will be synchronized with \"%s\""), {ShortenPath(Task.SyncDir, 40)});

    // What to do.
    const bool rootDirs = Task.Subject == cuRootDirs;
    const QString filterText = FilterToStr(Task.DFilter);
    bool doIt = false;
    QString endText;
    if (Counters.Found == 0) {
        endText = rootDirs ? Tr("No matching directories found!") : Tr("No matching files for Cleanup found!");
        if (Prompt)
            ShowInfoMessage(endText);
    } else if (Prompt) {
        TConfirmRequest r;
        r.Mode = rootDirs ? cmCleanUpDirs : cmCleanupFiles;
        // Files on a server cannot be viewed from the list.
        r.Context = rootDirs || Task.CuFtp ? cmNone : cmView;
        r.TaskName = Task.CJobName;
        r.SourceText = DirText;
        r.DestText = syncText;
        r.ModeText = rootDirs ? Tr("Directories only") : SafeFormat(Tr("Mode: %s"), {FTypeText});
        r.AgeText = SafeFormat(Tr("Age: %s"), {FAge.Text});
        r.FilterText = SafeFormat(Tr("Filter: %s"), {filterText});
        r.Selected = Counters.Found;
        // Until the dialog exists, a run that may ask does not go on unasked.
        doIt = Seams.ConfirmFileList && Seams.ConfirmFileList(r, list);
        if (!doIt)
            endText = Tr("Canceled by user");
    } else {
        // Deletion takes only selected entries, and without a dialog nobody selects them, so every
        // entry is marked here.
        doIt = true;
        for (int i = 0; i < list.Count(); ++i)
            list.SetSelected(i, true);
    }

    // Header of log and mail.
    FStartTime = Now();
    const QString taskText = !Task.CJobName.isEmpty() ? Tr("Cleanup task: ") + FileNameOf(Task.CJobName) : Tr("Cleanup");
    Log.BeginLog(FStartTime, taskText);
    InitRunMail(Task.MailMode, FStartTime, taskText);
    if (HeaderLines)
        HeaderLines();
    const QString dirLine = QStringLiteral("  ") + Tr("Directory: ") + DirText;
    MailLine(Task.MailMode, dirLine);
    Log.WriteToLog(llShort, QStringLiteral("  ") + Tr("Mode: ")
                                + (rootDirs                        ? Tr("Delete root directories")
                                   : Task.Subject == cuSecCopies ? Tr("Delete security backups")
                                                                 : Tr("Delete files")));
    QString selection = QStringLiteral("  ") + Tr("Selection: ") + FAge.Text;
    if (Task.DFilter.Mode() != fmOff)
        selection += QStringLiteral(" [") + filterText + QLatin1Char(']');
    if (Task.TypeMode != tmAllTypes)
        selection += QLatin1Char(' ') + FTypeText;
    Log.WriteToLog(llShort, selection);
    Log.WriteToLog(llShort, dirLine);
    if (!syncText.isEmpty())
        Log.WriteToLog(llShort, QStringLiteral("    ") + syncText);
    // Said once: an archive holds many files and stands for none.
    if (FArchivesKept > 0)
        Log.WriteToLog(llShort, QStringLiteral("    ")
                                    + SafeFormat(Tr("Zip archives are left to their own age and date limits: %s"),
                                                 {FormatCount(QString(), Tr("1 archive kept"), Tr("%u archives kept"),
                                                              FArchivesKept, true)}));

    QString statusText = QStringLiteral("OK"), mailText;
    bool mailError = false;
    int finalResult = 0;
    if (doIt) {
        // Assumed until proven otherwise: only the branch without errors or cancel resets it, so
        // an exception or a failed start also sends an error mail.
        mailError = true;
        Sink()->ShowProgress(taskText, Tr("Directory"), {poAction}, FSelAction, Wait, false);
        Sink()->SetDestination(Tr("Directory"), DirText);
        if (Seams.LastAppToFront)
            Seams.LastAppToFront();
        FCanceled = false;
        bool unexpected = false, started = true;
        try {
            started = Delete();
            const QString errorsText =
                Counters.Errors > 0 ? QStringLiteral(" - ") + FormatCount(QString(), Tr("1 error"), Tr("%u errors"), Counters.Errors, true)
                                    : QString();
            // Built after Delete, when the counters are final. With 2 folders, 1 error and 15
            // files the English text is "2 directories deleted - 1 error (15 files)".
            const QString first = rootDirs ? DirsDeletedText(Counters.Dirs) + errorsText + QStringLiteral(" (")
                                                 + FileCountText(Counters.Deleted) + QLatin1Char(')')
                                           : FilesDeletedText(Counters.Deleted) + errorsText;
            // The order of these branches sets the priority: a run that was cancelled after an
            // error ends as ecErrors, not as ecCanceled.
            if (!started) {
                // No deletion could begin: nothing shown, the failure stands.
                Sink()->CloseProgress();
                statusText = FFailure;
                TaskErrorStatus = ecNoSource;
            } else if (Counters.Errors > 0) {
                finalResult = Sink()->ShowStatus(psError, Tr("Cleanup completed"), first, QString(), ErrorColour, Wait);
                statusText = SafeFormat(Tr("%u error(s) on deleting"), {Counters.Errors});
                TaskErrorStatus = ecErrors;
            } else if (FCanceled || Stopped()) {
                Sink()->CloseProgress();
                statusText = Tr("Canceled by user");
                TaskErrorStatus = ecCanceled;
            } else {
                Sink()->SetTotalProgress(100);
                finalResult = Sink()->ShowStatus(psOK, Tr("Cleanup completed"), first, QString(), OkColour, Wait);
                mailError = false;
            }
        } catch (const std::exception &e) {
            // Skips the closing lines and counts below. The mail still goes out, with an empty
            // mailText and this status.
            unexpected = true;
            Sink()->CloseProgress();
            statusText = Tr("Unexpected error");
            Log.WriteToLog(llShort, LogErrorPrefix + statusText + QStringLiteral(" (") + QString::fromUtf8(e.what())
                                        + QLatin1Char(')'));
            TaskErrorStatus = ecErrors;
        }
        if (!unexpected) {
            Log.WriteErrorSummary();
            const QString end = LogStartPrefix + Tr("End") + QStringLiteral(": ") + LogDateTimeText(Now());
            MailLine(Task.MailMode, end);
            Log.WriteToLog(llShort, end);
            const QString counts = rootDirs ? DirsDeletedText(Counters.Dirs) + QStringLiteral(" - ")
                                                  + FilesDeletedText(Counters.Deleted)
                                            : FilesDeletedText(Counters.Deleted);
            // Reaches the mail as an argument of SendRunMail, unlike the lines added through
            // MailLine.
            mailText = QStringLiteral("  ") + Tr("Status: ") + statusText + QStringLiteral(" (") + counts
                     + QLatin1Char(')');
            Log.WriteToLog(llShort, mailText);
        }
        if ((finalResult & StatusShowLogFlag) != 0 && Seams.ShowLog) {
            // Written out first so that the log shown includes the closing lines of this run.
            Log.FlushLogFile(1);
            Seams.ShowLog(Log.LastLogFile);
        }
    } else {
        const QString line = LogStartPrefix + endText;
        MailLine(Task.MailMode, line);
        Log.WriteToLog(llShort, line);
        // The cancel is recognised by its text, so this must stay the same string as the one set
        // when the confirmation was refused. Nothing found and no scan errors leaves the status at
        // "OK".
        if (endText == Tr("Canceled by user")) {
            statusText = endText;
            TaskErrorStatus = ecCanceled;
        } else if (Counters.Errors > 0) {
            // Folders the scan could not read: never an "OK".
            statusText = SafeFormat(Tr("%u error(s) on deleting"), {Counters.Errors});
            mailError = true;
            TaskErrorStatus = ecErrors;
        }
    }
    SendRunMail(Task.MailMode, Task.MailData, Task.CJobName, FStartTime, mailText, statusText, mailError, FIaMode);
    // Carries only the answer from the final status window, or 0 when none was shown. Errors and
    // cancels reach the caller through TaskErrorStatus.
    return ModalResultToBuResult(finalResult);
}

void TCleanupRun::ShowProgressOf(int Index, int Total, const QString &Status)
{
    Sink()->WriteStatus(1, Status);
    // Entry 3 of 8 gives 37.5, rounded to 38. A total of 0 gives 0 instead of a division by zero.
    const int percent = Total > 0 ? int(std::lround(100.0 / Total * Index)) : 0;
    Sink()->SetTotalProgress(percent);
    if (Seams.SetProgressInfo)
        Seams.SetProgressInfo(Tr("Cleanup"), RemoveExtension(FileNameOf(Task.CJobName)), percent);
    // TDateTime counts in days, and a day has 86400000 milliseconds: a difference of 0.001 is
    // shown as 86400 ms.
    Sink()->SetElapsedTime(qint64(std::llround((Now() - FStartTime) * 86400000.0)));
}
