// The run of a restore task from its start to its result.
#include "maintenance/RestoreRun.h"
#include "maintenance/BackupArchives.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/ZipReadAhead.h"
#include "core/transfer/ExtFileTools.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/ZipRead.h"
#include "engine/run/FtpRunLog.h"
#include "net/FtpConnection.h"
#include "maintenance/RunLeftoverFiles.h"
#include "platform/SleepInhibitor.h"

#include <QFileInfo>

#include <cmath>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a restore task: loads or takes over its settings, opens the log, scans the backup into a
// list of entries, writes them to the target and reports the outcome. StartRestore and
// StartInteractive are the two ways in; both send a server backup to RestoreFromFtp and a folder
// backup to RestoreFromDirectory. The latter picks the target, scans, and hands list and plan to
// FinishRestore, which asks, writes, synchronises and logs. The steps share Counters, Task and
// TaskErrorStatus, so the target must be chosen before the scan, and synchronisation comes only
// after an error-free write.
const QString RestoreGroup = QStringLiteral("R");
const QString NoteIndent = QStringLiteral("  ->  ");

// Without a "/" lastIndexOf gives -1, so mid starts at 0 and the whole text comes back. For
// "/a/b.txt" the last "/" is at 2 and mid(3) gives "b.txt"; a path ending in "/" gives an empty
// name.
QString FileNameOf(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString RestoredText(int N)
{
    return FormatCount(Tr("No files restored"), Tr("1 file restored"), Tr("%u files restored"), N, true);
}

// Texts joined by " - ", the empty ones left out.
QString JoinedCounts(const QStringList &Texts)
{
    QStringList shown;
    // Skipping the empty texts keeps a stray separator out: {"2 files restored", "", "1 file
    // deleted"} becomes "2 files restored - 1 file deleted".
    for (const QString &t : Texts)
        if (!t.isEmpty())
            shown.append(t);
    return shown.join(QStringLiteral(" - "));
}

// A server holds the copies of separate files only: zip archives on it are
// files like any other.
QString FtpZipLayoutText()
{
    return Tr("Only a backup of separate files can be restored from an FTP server: download the folder of the zip "
              "archive and restore it from there");
}

// lstat looks at the link itself, but a trailing "/" would make the system resolve it to its
// target, so the delimiter is cut first. A path that does not exist or cannot be examined counts
// as no link.
bool IsLinkPath(const QString &Path)
{
    struct stat st;
    return ::lstat(NameToBytes(ExcludeTrailingDelimiter(Path)).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

TRestoreRun::TRestoreRun(TRestoreTask &ATask)
    : TMaintenanceRun(Tr("Restore task"), Tr("Restore files from backup"), Tr("Restore on ")), Task(ATask),
      FFilter(false, true)
{
}

TRestoreRun::~TRestoreRun() = default;

void TRestoreRun::LogError(const QString &Group, const QString &Message, const QString &Detail)
{
    Log.WriteErrorToLog(Group, Message, Detail, QString());
}

// The task is declared before the run built on it and so outlives it. The seams are set before
// StartRestore, which already uses them for the icon animation.
TBuResult RunRestoreTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode,
                         const TRestoreRunSeams &Seams)
{
    TRestoreTask task;
    TRestoreRun run(task);
    run.Seams = Seams;
    return run.StartRestore(tn, WtDel, SelAction, IaMode);
}

// Runs a stored task by its name. Failures before FinishRestore come back as brError with
// TaskErrorStatus telling the kind; they are turned into one message here, which is shown only
// when the run may prompt and goes to log and mail in either case.
TBuResult TRestoreRun::StartRestore(const QString &tn, int WtDel, int SelAction, TInteraction IaMode)
{
    // A password of an earlier run on this object must not carry over to another task.
    FCryptPwd.clear();
    Task.ProtMode = GetDefaultLogMode(16);
    const bool quiet = IaMode == iaQuiet || IaMode == iaQuietError;
    if (quiet && Seams.StartIconAnimation)
        Seams.StartIconAnimation(QLatin1Char('R'));
    FSelAction = SelAction;
    FIaMode = IaMode;
    TaskErrorStatus = ecOK;
    // Lives until the method returns, so it covers scan, writing and the final report.
    TKeepAwake awake(false);
    QString loadError;
    if (!Task.LoadTask(tn, &loadError)) {
        TaskErrorStatus = ecInvalidTask;
        Log.WriteToLog(llShort, LogErrorPrefix + loadError);
        return brError;
    }
    // The log is collected for the mail only if the task sends mail at all and that mail is to
    // contain a log.
    const bool mailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
    Log.CheckLogError(Log.OpenLogFile(Task.ProtMode, ExpandTaskLogName(Task.TaskLogName, Task.RJobName), mailLog),
                      !quiet);
    Log.InitLog(Tr("Restore files from backup"));
    const bool prompt = IaMode == iaPrompt;
    TBuResult result = brError;
    QString message;
    int err = 0;
    // The checks go from wrong layout to missing target folder before a connection is tried, so a
    // task that cannot run does not contact the server.
    if (Task.RsFtp && Task.RestMode != rmSeparateFiles) {
        message = FtpZipLayoutText();
        TaskErrorStatus = ecInvalidTask;
    } else if (Task.RsFtp && !Task.Origin && Task.DestDir.isEmpty()) {
        message = SafeFormat(Tr("Could not find directory: \"%s\""), {Task.DestDir}) + QStringLiteral(" (D)");
        TaskErrorStatus = ecNoSource;
    } else if (Task.RsFtp) {
        std::shared_ptr<TExtFtp> ftp;
        QString reason;
        LogFtpConnectNotes(Log, Task.FtpPar);
        // On failure result keeps its initial brError, and reason may hold the server's or the
        // system's explanation for the message below.
        if (OpenFtpConnection(Task.FtpPar, ftp, reason, TMissingFtpDir::Refuse))
            result = RestoreFromFtp(ftp, prompt, quiet, WtDel);
        else if (Stopped())
            TaskErrorStatus = ecCanceled; // the cancel ended the wait for the server
        // The connection is given up here whatever the result, before the messages are shown and
        // the log is closed.
        FFtp.reset();
        // A cancel is told apart by TaskErrorStatus and keeps its own status; any other brError of
        // the server branch is reported as ecNoSource with the server's URL.
        if (result == brError) {
            if (TaskErrorStatus == ecCanceled)
                message = Tr("Canceled by user");
            else {
                message = Tr("Connection to FTP server failed") + QStringLiteral(": ") + GetFtpUrl(Task.FtpPar);
                if (!reason.isEmpty())
                    message += QStringLiteral(" (") + reason + QLatin1Char(')');
                TaskErrorStatus = ecNoSource;
            }
        }
    } else {
        result = RestoreFromDirectory(prompt, quiet, err, WtDel);
        // The wish to empty the target holds for one run. It is reset only now because
        // WritesAsItWalks and FinishRestore read it during the call above.
        Task.ClearDest = false;
        if (result == brError) {
            if (TaskErrorStatus == ecCanceled)
                message = Tr("Canceled by user");
            else if (err == 1 || err == 2) {
                message = SafeFormat(Tr("Could not find directory: \"%s\""),
                                     {err == 1 ? Task.Source : Task.DestDir})
                        + (err == 1 ? QStringLiteral(" (S)") : QStringLiteral(" (D)"));
                TaskErrorStatus = ecNoSource;
            } else
                message = FNotAvailable;
        }
    }
    if (prompt && !message.isEmpty())
        ShowErrorMessage(message);
    if (Seams.StopIconAnimation)
        Seams.StopIconAnimation();
    FDecryption.reset();
    // Such a run gets its log block and mail here: start line, error line, then the mail.
    // InitRunMail has to come before SendRunMail, and one time value serves all of them so that
    // log and mail agree.
    if (result == brError) {
        const QString taskText = Tr("Restore task: ") + FileNameOf(tn);
        const TDateTime now = Now();
        Log.BeginLog(now, taskText);
        Log.WriteToLog(llShort, LogErrorPrefix + message);
        InitRunMail(now, taskText);
        SendRunMail(now, LogErrorPrefix + message, message, true, IaMode);
    }
    Log.CloseLogFile(false);
    return result;
}

// Runs the task as it stands in Task, without loading it, and always with prompts. Errors are
// shown to the user directly, and unlike in StartRestore no mail is sent from here for a brError.
TBuResult TRestoreRun::StartInteractive(int Wait)
{
    FCryptPwd.clear();
    FKeyMode = 0;
    FSelAction = 0;
    FIaMode = iaPrompt;
    TaskErrorStatus = ecOK;
    // Missing input returns brOK before the log is opened: the user is told what to fill in, no
    // run has taken place, and there is nothing to close.
    if (!Task.RsFtp && Task.Source.isEmpty()) {
        ShowErrorMessage(Tr("Please select the location from which to restore files!"));
        return brOK;
    }
    if (!Task.Origin && Task.DestDir.isEmpty()) {
        ShowErrorMessage(Tr("Please specify the directory you want to restore"));
        return brOK;
    }
    TKeepAwake awake(false);
    const bool mailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
    Log.CheckLogError(Log.OpenLogFile(Task.ProtMode, ExpandTaskLogName(Task.TaskLogName, Task.RJobName), mailLog),
                      true);
    Log.InitLog(Tr("Restore files from backup"));
    TBuResult result = brError;
    if (Task.RsFtp && Task.RestMode != rmSeparateFiles) {
        TaskErrorStatus = ecInvalidTask;
        ShowErrorMessage(FtpZipLayoutText());
    } else if (Task.RsFtp) {
        std::shared_ptr<TExtFtp> ftp;
        QString reason;
        LogFtpConnectNotes(Log, Task.FtpPar);
        // Kept apart from result, because a brError can also come from RestoreFromFtp after the
        // connection stood; only a connection that never came about is logged as a connect failure
        // below.
        const bool connected = OpenFtpConnection(Task.FtpPar, ftp, reason, TMissingFtpDir::Refuse);
        if (connected)
            result = RestoreFromFtp(ftp, true, false, Wait);
        else if (Stopped())
            TaskErrorStatus = ecCanceled;
        FFtp.reset();
        // A cancel gets no message, since the user caused it; the other failures are shown.
        if (result == brError && TaskErrorStatus != ecCanceled) {
            QString message = Tr("Connection to FTP server failed") + QStringLiteral(": ") + GetFtpUrl(Task.FtpPar);
            if (!reason.isEmpty())
                message += QStringLiteral(" (") + reason + QLatin1Char(')');
            if (!connected)
                LogFtpConnectFailure(Log, Task.RJobName.isEmpty() ? Tr("Restoring")
                                                                  : Tr("Restore task: ") + FileNameOf(Task.RJobName),
                                     message);
            ShowErrorMessage(message);
        }
    } else {
        int err = 0;
        result = RestoreFromDirectory(true, false, err, Wait);
        // Err tells which folder is missing, as in StartRestore. With Err 0 a message appears only
        // if FNotAvailable holds one.
        if (result == brError && TaskErrorStatus != ecCanceled) {
            if (err == 1 || err == 2)
                ShowErrorMessage(
                    SafeFormat(Tr("Could not find directory: \"%s\""), {err == 1 ? Task.Source : Task.DestDir}));
            else if (!FNotAvailable.isEmpty())
                ShowErrorMessage(FNotAvailable);
        }
    }
    FDecryption.reset();
    Log.CloseLogFile(false);
    return result;
}

// Restores from a folder or zip archives on a mounted file system. Returns brError if the run
// ended before FinishRestore: Err is then 1 for an unusable source, 2 for an unset destination, or
// 0 for a cancelled scan or refused password, which EndScan marks as ecCanceled.
TBuResult TRestoreRun::RestoreFromDirectory(bool Prompt, bool Quiet, int &Err, int Wait)
{
    Err = 0;
    if (Task.Source.isEmpty())
        Err = 1;
    else if (!Task.Origin && Task.DestDir.isEmpty())
        Err = 2;
    if (Err != 0)
        return brError;
    FMayAsk = Prompt;
    // In the zip layouts the source names the archive: one per folder (its
    // name may hold wildcards) or the single one.
    const bool zipLayout = Task.RestMode != rmSeparateFiles;
    // For the zip layouts the last part of the source is a file name or mask, not a folder.
    // "/mnt/b/docs.zip" is split into the folder "/mnt/b" and the name "docs.zip"; with separate
    // files the whole source is the folder.
    QString backup = zipLayout ? GetParentDir(ExcludeTrailingDelimiter(Task.Source)) : Task.Source;
    const QString zipName = zipLayout ? ExtractLastDir(Task.Source) : QString();
    const bool wildcards = zipName.contains(QLatin1Char('*')) || zipName.contains(QLatin1Char('?'));
    // The order matters: the place has to be connected before the folder can be looked for, and
    // the folder must be there before the archive in it. A single archive is looked for now only
    // if its name has no wildcard; a mask without a match shows later as check 3.
    if (!ConnectDestinationAs(Tr("Restore files"), Task.UserAccount, Task.UserPwd, backup, Quiet)
        || !DirectoryExists(backup)
        || (Task.RestMode == rmSingleZip && !wildcards && NamedArchive(backup, zipName, false).isEmpty())) {
        Err = 1;
        return brError;
    }
    FBackupRoot = IncludeTrailingDelimiter(backup);
    // Emptied so that the plan below falls back to the backup folder when this scan names no
    // archive, instead of showing the one of an earlier run.
    FArchiveTaken.clear();
    // The same condition under which FinishRestore later calls Synchronize for a folder backup:
    // never for a restore to the origin.
    FSyncFollows = Task.SyncMode && !Task.Origin;

    // Done before the scan, because the options depend on the file system that holds the backup.
    Task.UpdateOptions(FileSystemTypeOf(FBackupRoot));
    BeginScan(Quiet, Task.RestMode == rmSingleZip ? Tr("Scanning zip archive") : Tr("Scanning directories"));

    FMasks = MakeSecCopyMasks(Task.SecurityCopies, Task.BakSec, Task.SyncSec);
    // With no masks the filter is switched off; otherwise it works as an exclusion, so the
    // security copies drop out and everything else stays.
    FFilter.SetMode(FMasks.FileMasks.isEmpty() ? fmOff : fmExclude);
    FFilter.SetFilter(FMasks.FileMasks);

    TFileTransferList list;
    FTargets.Reset(list);
    FEncryptedFolders = {};
    bool refusedPassword = false;
    bool rootBackup = false;
    // A single archive keeps no place of its own to restore to.
    if (Task.Origin && Task.RestMode != rmSingleZip) {
        // Backups made here keep the full source path below the
        // destination: the origin is the root "/" when every first-level
        // folder of the backup is one of the root's.
        QList<TFolderEntry> entries;
        // A link to a folder is recorded as no folder, and a single such entry keeps the backup
        // from being taken for that of the root. Entries "home", "etc" and "$TimeStamp.vxu" give a
        // root backup if "/home" and "/etc" exist. Both "." and ".." have to be left out, or they
        // would be tested like entries.
        TSearchRec f;
        for (int rc = FindFirstAll(FBackupRoot + QLatin1Char('*'), faFullScan, f); rc == 0; rc = FindNext(f))
            if (f.Name != QLatin1String(".") && f.Name != QLatin1String(".."))
                entries.append({f.Name, (f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0});
        FindClose(f);
        rootBackup = IsRootBackup(entries, [](const QString &Dir) { return DirectoryExists(Dir); });
    }
    QString targetRoot, targetText, targetFs;
    // Must precede the scans, which get targetRoot to build their targets. The count steers the
    // rest: 0 means no target is known and nothing is scanned, 1 means scan, and -1 is set below
    // when no archive matches.
    int targets = ChooseTarget(rootBackup, QString(), list, targetRoot, targetText, targetFs);
    FPendingDirs.clear();
    FZipWalk = {};
    if (targets > 0 && Task.RestMode == rmSeparateFiles) {
        if (WritesAsItWalks(Prompt)) {
            // Up to the first file to restore; the write phase walks on.
            StartBackupWalk(FBackupRoot, targetRoot, QString());
            // Stops at the first folder that yields something to restore, or when the walk has no
            // more folders. FinishRestore then only needs to know whether Selected is 0; the
            // number is not the total of the run.
            while (Counters.Selected == 0 && ScanNextBackupDir(list)) {
            }
        } else {
            ScanBackupDir(FBackupRoot, targetRoot, QString(), list);
        }
    } else if (targets > 0) {
        // 3: no archive of that name; anything else but 1: the password of
        // the names was refused.
        int check = 1;
        if (Task.RestMode == rmZipPerFolder) {
            check = CheckZipPassword(FBackupRoot, ChangeExtension(zipName, QStringLiteral("zip")));
            if (check == 1) {
                ScanZipFolders(FBackupRoot, zipName, targetRoot, QString(), list);
                // Several archives may hold the same name. The older entries lose their selection,
                // so the count of the scan is replaced by the number that remains.
                Counters.Selected = SelectNewestEntries(list);
            }
        } else if (WritesAsItWalks(Prompt)) {
            // Up to the first entry to restore; the write phase walks on.
            check = StartZipWalk(FBackupRoot, zipName, targetRoot, true, list);
            while (Counters.Selected == 0 && ScanNextZipPiece(list)) {
            }
        } else {
            check = ScanZipArchive(FBackupRoot, zipName, targetRoot, list);
        }
        // -1 makes FinishRestore report NoArchiveInfo rather than an empty selection.
        if (check == 3)
            targets = -1;
        else if (check != 1)
            refusedPassword = true;
    }

    // EndScan has already set TaskErrorStatus, and Err is still 0, so the caller reports a cancel
    // and not a missing folder.
    if (!EndScan(Prompt, Quiet, targets, targetFs, refusedPassword))
        return brError;

    TRestorePlan plan;
    plan.Targets = targets;
    plan.Wait = FinalWait(Prompt, Quiet, Wait);
    plan.TargetRoot = targetRoot;
    plan.TargetText = targetText;
    plan.SourceText = Task.RestMode == rmZipPerFolder ? backup : Task.Source;
    // The log names the archive read where a mask could match several.
    plan.FromPlace = FArchiveTaken.isEmpty() ? FBackupRoot : FArchiveTaken;
    plan.NoArchiveInfo = SafeFormat(Tr("No zip archive matching \"%s\" found in \"%s\""), {zipName, backup});
    const TBuResult result = FinishRestore(Prompt, list, plan);
    // Reset only after FinishRestore, since a run that writes as it walks still reads its archive
    // from this state.
    FZipWalk = {};
    return result;
}

// Tells whether files may be written while the backup is still being scanned. A run with prompts
// cannot, because the dialog shows the complete list; nor can archives per folder, where the
// newest entry of a name is known only once all have been read.
bool TRestoreRun::WritesAsItWalks(bool Prompt) const
{
    // Security copies may give files of several folders one target, and a
    // target emptied first must have been scanned before it was emptied:
    // both need the whole list.
    return !Prompt && (Task.RestMode == rmSeparateFiles || Task.RestMode == rmSingleZip) && !Task.RsFtp
        && !Task.SecurityCopies && !Task.ClearDest;
}

// Sets the target root, its text for log and dialog and its file system, and returns how many
// targets there are. A restore to the origin has one only if the backup is that of the root;
// otherwise 0 comes back and TargetRoot is left as passed in. A chosen folder always counts as
// one, even if it does not exist yet.
int TRestoreRun::ChooseTarget(bool RootBackup, const QString &Source, TFileTransferList &List, QString &TargetRoot,
                              QString &TargetText, QString &TargetFs)
{
    int targets = 0;
    if (Task.Origin) {
        if (RootBackup) {
            TargetRoot = QStringLiteral("/");
            List.AddItem(QStringLiteral("=> ") + TargetRoot, ftTarget, Source, TargetRoot, 0, 0);
            targets = 1;
        }
        TargetText = Tr("to source directory") + QStringLiteral(" (") + ShortenPath(TargetRoot, 80) + QLatin1Char(')');
    } else {
        TargetRoot = IncludeTrailingDelimiter(Task.DestDir);
        targets = 1;
        TargetText = Tr("to: ") + ShortenPath(Task.DestDir, 80);
    }
    // Below a chosen folder nothing is written through a link; the origin
    // keeps the system's links.
    FFolders.Reset(TargetRoot, !Task.Origin);
    TargetFs = targets > 0 ? FileSystemTypeOf(TargetRoot) : QString();
    // Links need both the task's permission and a file system that can hold them. EndScan compares
    // this value with the task's option to warn about the difference.
    FLinksAllowed = Task.AllowJunctions && FileSystemHoldsLinks(TargetFs);
    return targets;
}

void TRestoreRun::BeginScan(bool Quiet, const QString &Title)
{
    // floor cuts the time of day, so the age filter counts from today 00:00: 45000.75 becomes
    // 45000.
    FAge = GetAgeFilter(Task.AgeMode, Task.TimeCount, Task.Date, std::floor(Now()));
    TStatusSink *status = GetStatusSink();
    // Clears a stop left from an earlier scan, which would otherwise end this one in EndScan.
    status->SetStopped(false);
    if (!Quiet)
        status->ShowStatus(QPoint(-1, -1), Title, QString(), true, 10);
}

// Closes the scan and decides whether the run goes on. Warnings about the target's file system do
// not stop it; a stop by the user or a refused password does, and both are recorded as ecCanceled.
bool TRestoreRun::EndScan(bool Prompt, bool Quiet, int Targets, const QString &TargetFs, bool RefusedPassword)
{
    if (Targets > 0) {
        QStringList warnings;
        if (Task.CopyPermissions && !KeepsPosixPermissions(TargetFs))
            warnings.append(SafeFormat(Tr("The file system at the %s does not support file permissions!"), {Tr("destination")}));
        if (Task.AllowJunctions && !FLinksAllowed)
            warnings.append(SafeFormat(Tr("The file system at the %s does not support creating of symbolic links!"),
                                       {Tr("destination")}));
        for (const QString &w : warnings) {
            if (Prompt)
                ShowInfoMessage(w);
            Log.WriteToLog(llLong, LogErrorPrefix + w);
        }
    }
    TStatusSink *status = GetStatusSink();
    if (!Quiet)
        status->Close();
    if (status->Stopped() || Stopped() || RefusedPassword) {
        TaskErrorStatus = ecCanceled;
        return false;
    }
    return true;
}

// Any mode other than the two tested reads as overwriting all files.
QString TRestoreRun::OverwriteText() const
{
    return Task.Overwrite == owWhenOlder ? Tr("overwrite older files")
         : Task.Overwrite == owNone      ? Tr("overwrite no files")
                                         : Tr("overwrite all files");
}

// Quiet goes first, so a quiet run never keeps a window open. A run with prompts waits until the
// window is closed whatever Wait says; only an unattended run that is not quiet uses Wait.
int TRestoreRun::FinalWait(bool Prompt, bool Quiet, int Wait) const
{
    return Quiet ? WaitNoWindow : Prompt ? WaitUntilClosed : Wait;
}

// Takes the scanned list to the end of the run, for folder and server backups alike. First it
// settles whether anything is to be done, then writes the log header, then either restores and
// synchronises or logs why nothing was done. Both ways end with error summary, end line, status
// line and mail.
TBuResult TRestoreRun::FinishRestore(bool Prompt, TFileTransferList &list, const TRestorePlan &Plan)
{
    const int targets = Plan.Targets;
    const int wait = Plan.Wait;
    const QString &targetRoot = Plan.TargetRoot;
    const QString &targetText = Plan.TargetText;
    // No synchronisation from an FTP server.
    const bool maySync = Task.SyncMode && !Task.RsFtp;
    // What to do.
    bool doIt = false, refused = false;
    QString info;
    // A second line of the program's own under info: a line of its own in
    // the log, where info (which may hold names) stays one line.
    QString infoMore;
    // The state after the scan, kept because the decisions below must not shift if the counter
    // changes while files are written.
    const int selected = Counters.Selected;
    if (targets == 0) {
        info = Tr("No information found to which source the files are to be restored!");
        if (Prompt)
            ShowInfoMessage(info);
    } else if (targets < 0) {
        info = Plan.NoArchiveInfo;
        if (Prompt)
            ShowErrorMessage(info);
    } else if (Prompt && selected > 0) {
        TConfirmRequest r;
        r.Mode = Task.RestMode == rmSingleZip ? cmRestoreZip : cmRestore;
        r.TaskName = Task.RJobName;
        // Files on a server cannot be viewed from the list.
        r.Context = Task.RsFtp ? cmNone : cmAll;
        // A password already held by this run goes before the one preset in the task.
        r.CryptPwd = FCryptPwd.isEmpty() ? Task.DefPwd : FCryptPwd;
        r.KeyMode = FKeyMode;
        r.SourceText = Plan.SourceText;
        r.DestText = targetText;
        r.ModeText = SafeFormat(Tr("Mode: %s"), {OverwriteText()});
        r.AgeText = SafeFormat(Tr("Age: %s"), {FAge.Text});
        r.FilterText = SafeFormat(Tr("Filter: %s"), {FilterToStr(Task.RFilter)});
        r.ShowEmpty = Task.EmptyDirs;
        r.Selected = selected;
        // Until the dialog exists, a run that may ask does not go on unasked.
        doIt = Seams.ConfirmFileList && Seams.ConfirmFileList(r, list);
        if (!doIt) {
            info = Tr("Canceled by user");
            refused = true;
        }
    } else if (selected == 0) {
        info = Tr("No matching files for Restore found!");
        // Skipped files are named by the reason the overwrite mode implies. With 5 skipped and
        // owWhenOlder the second line says that 5 files are up to date, otherwise that they
        // already exist.
        if (Counters.Skipped > 0)
            infoMore = FormatCount(QString(), Tr("1 file is "), Tr("%u files are "), Counters.Skipped, true)
                  + (Task.Overwrite == owWhenOlder ? Tr("up to date!") : Tr("already existing!"));
        if (Prompt)
            ShowInfoMessage(infoMore.isEmpty() ? info : info + QStringLiteral("\r\n") + infoMore);
        // With nothing to restore the run still goes on if it is to synchronise, as the target may
        // hold files the backup no longer has.
        doIt = maySync;
    } else {
        doIt = true;
        // Of archives per folder only the newest entry of a name is taken.
        if (Task.RestMode != rmZipPerFolder)
            for (int i = 0; i < list.Count(); ++i)
                list.SetSelected(i, true);
    }

    FStartTime = Now();
    const QString taskText = Task.RJobName.isEmpty() ? Tr("Restoring") : Tr("Restore task: ") + FileNameOf(Task.RJobName);
    Log.BeginLog(FStartTime, taskText);
    InitRunMail(FStartTime, taskText);
    const QString layoutText = Task.RestMode == rmZipPerFolder ? Tr("Zip archives per directory")
                             : Task.RestMode == rmSingleZip    ? Tr("Zip archive(s)")
                                                               : Tr("Separate files");
    if (Task.RsFtp)
        LogSecureConnection();
    else
        Log.WriteToLog(llShort, QStringLiteral("  ") + Tr("Restore from") + QLatin1Char(' ') + layoutText);
    const QString fromLine = QStringLiteral("  ") + Tr("From: ") + Plan.FromPlace + QLatin1Char(' ') + targetText;
    Log.WriteToLog(llShort, fromLine);
    MailLine(fromLine);
    QString selection = QStringLiteral("  ") + Tr("Selection: ") + FAge.Text;
    if (Task.RFilter.Mode() != fmOff)
        selection += QStringLiteral(" [") + FilterToStr(Task.RFilter) + QLatin1Char(']');
    Log.WriteToLog(llShort, selection);
    if (Task.RsFtp && Task.FtpPar.CaseMode != tcNone)
        // The backup changed the case of the names: an existing target of
        // another case is found, a new file gets the name as stored.
        Log.WriteToLog(llShort, NoteIndent + Tr("Names are restored in the case stored on the server"));
    if (FLinksAllowed)
        Log.WriteToLog(llVerbose, NoteIndent
                                      + Tr("Links are made with the targets they had when backed up (absolute paths "
                                           "into the original tree)"));

    QString statusText, mailText;
    // Stays true until a branch ends well, so a path that sets nothing is mailed as an error.
    bool mailError = true;
    int finalResult = 0;
    if (doIt) {
        bool created = true;
        // The chosen folder is created with its missing parents. The origin needs none, as its
        // target is the root.
        if (!Task.Origin && !ForceDirectories(Task.DestDir))
            created = false;
        if (!created) {
            const QString line = SafeFormat(Tr("Could not create directory: \"%s\""), {Task.DestDir});
            if (Prompt)
                ShowErrorMessage(SafeFormat(Tr("Could not create directory:\r\n\"%s\""), {Task.DestDir}));
            Log.WriteToLog(llShort, LogErrorPrefix + line);
            TaskErrorStatus = ecNoDestination;
            mailText = LogErrorPrefix + line;
            statusText = line;
        } else {
            Sink()->ShowProgress(taskText, Tr("Destination"), {poAction, poPause}, FSelAction, wait, false);
            Sink()->SetDestination(Tr("Destination"), Task.Origin ? Tr("to source directory") : Task.DestDir);
            if (Seams.LastAppToFront)
                Seams.LastAppToFront();
            // Both flags hold back what follows: no file is written if emptying the target failed
            // or the server could not be reached. For a folder backup connected stays true.
            bool clearFailed = false, connected = true;
            QString clearError;
            // -1 means no synchronisation ran, 0 that it ran and deleted nothing. The status line
            // at the end therefore says "No files deleted" for 0 and leaves the count out for -1.
            int deleted = -1;
            try {
                if (Task.RsFtp)
                    connected = ConnectForWrite();
                else if (Task.ClearDest && !Task.Origin && DirectoryExists(Task.DestDir) && !IsLinkPath(Task.DestDir)) {
                    const QString dir = ExcludeTrailingDelimiter(Task.DestDir);
                    const QString text = SafeFormat(Tr("Contents of directory was deleted: \"%s\""), {dir});
                    if (RemoveDirTree(dir, false))
                        Log.WriteToLog(llLong, QStringLiteral("      ") + text);
                    else {
                        clearFailed = true;
                        clearError = text;
                        LogError(RestoreGroup, text);
                    }
                }
                if (!clearFailed && connected && selected > 0) {
                    if (Task.RsFtp)
                        WriteFtpFiles(list);
                    else
                        WriteFiles(list);
                }
                Sink()->SetSpeed(QString());
                // Deleting follows only a complete restore: one error or a stop is enough to skip
                // it. It also runs when selected is 0, which is why it is not tied to the writing
                // above.
                if (!clearFailed && maySync && Counters.Errors == 0 && !Stopped()) {
                    if (Task.Origin)
                        // The origin is the root: everything there not in the
                        // backup would go.
                        Log.WriteToLog(llShort, NoteIndent + Tr("No synchronization when restoring to the source directory"));
                    else {
                        Synchronize(targetRoot, Prompt);
                        deleted = Counters.Deleted;
                    }
                }
                // Read after Synchronize, so that files it could not delete count as errors in the
                // status.
                const int errors = Counters.Errors, warnings = Counters.Warnings;
                // No file left out goes unsaid, whatever the status.
                const QString second = JoinedCounts(
                    {deleted > 0 ? FormatCount(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"),
                                               deleted, true)
                                 : QString(),
                     PassedOverText(Counters.PassedOver)});
                if (!connected) {
                    Sink()->CloseProgress();
                    statusText = Tr("Connection to FTP server failed");
                    Log.WriteToLog(llShort, LogErrorPrefix + statusText);
                    TaskErrorStatus = ecNoSource;
                } else if (clearFailed) {
                    finalResult = Sink()->ShowStatus(psError, Tr("Restore finished"), clearError, QString(), 255, wait);
                    statusText = Tr(" - Error on restore!");
                    // The order sets the rank of the outcomes: failed connection, failed emptying,
                    // then a run without errors and warnings, then warnings, then errors. A cancel
                    // is the headline only in a clean run; with 3 errors a stopped run is reported
                    // by its errors.
                    TaskErrorStatus = ecErrors;
                } else if (errors == 0 && warnings == 0) {
                    if (Stopped()) {
                        finalResult = Sink()->ShowStatus(psCancel, Tr("Restore finished"),
                                                         Tr("Canceled by user") + QStringLiteral(" - ") + RestoredText(Counters.Restored),
                                                         second, 255, wait);
                        statusText = Tr("Canceled by user");
                        TaskErrorStatus = ecCanceled;
                    } else {
                        Sink()->SetTotalProgress(100);
                        finalResult = Sink()->ShowStatus(psOK, Tr("Restore finished"), RestoredText(Counters.Restored),
                                                         second, 0xA07000, wait);
                        statusText = QStringLiteral("OK");
                        // The one outcome of this chain that is mailed as a success.
                        mailError = false;
                    }
                } else if (errors == 0) {
                    const QString w = SafeFormat(Tr("%u warning(s) during restore"), {warnings});
                    finalResult = Sink()->ShowStatus(psError, Tr("Restore finished"),
                                                     w + QStringLiteral(" - ") + RestoredText(Counters.Restored), second, 255, wait);
                    statusText = w;
                    TaskErrorStatus = ecErrors;
                } else {
                    finalResult = Sink()->ShowStatus(psError, Tr("Restore finished"),
                                                     RestoredText(Counters.Restored) + QStringLiteral(" - ")
                                                         + FormatCount(QString(), Tr("1 error"), Tr("%u errors"), errors, true),
                                                     second, 255, wait);
                    statusText = SafeFormat(Tr("%u error(s) during restore"), {errors});
                    TaskErrorStatus = ecErrors;
                }
                // Catches a stop that came after the OK branch had tested for it. A status already
                // set, such as ecErrors, is kept.
                if (Stopped() && TaskErrorStatus == ecOK)
                    TaskErrorStatus = ecCanceled;
            } catch (const std::exception &e) {
                Sink()->CloseProgress();
                statusText = Tr("Unexpected error");
                Log.WriteToLog(llShort, LogErrorPrefix + statusText + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QLatin1Char(')'));
                TaskErrorStatus = ecErrors;
            }
            Log.WriteErrorSummary();
            const QString end = LogStartPrefix + Tr("End") + QStringLiteral(": ") + LogDateTimeText(Now());
            MailLine(end);
            Log.WriteToLog(llShort, end);
            // One text for mail and log, such as "Status: OK (12 files restored - 3 files
            // deleted)". Parts without a text are dropped by JoinedCounts.
            mailText = QStringLiteral("  ") + Tr("Status: ") + statusText + QStringLiteral(" (")
                     + JoinedCounts({RestoredText(Counters.Restored),
                                     deleted >= 0 ? FormatCount(Tr("No files deleted"), Tr("1 file deleted"),
                                                                Tr("%u files deleted"), deleted, true)
                                                  : QString(),
                                     PassedOverText(Counters.PassedOver)})
                     + QLatin1Char(')');
            MailLine(mailText);
            Log.WriteToLog(llShort, mailText);
            // Only this one bit of the result is tested. The log is flushed first, so that the
            // file shown holds the lines just written.
            if ((finalResult & StatusShowLogFlag) != 0 && Seams.ShowLog) {
                Log.FlushLogFile(1);
                Seams.ShowLog(Log.LastLogFile);
            }
        }
    } else {
        const QString line = LogStartPrefix + info;
        MailLine(line);
        Log.WriteToLog(llShort, line);
        if (!infoMore.isEmpty()) {
            // Under the text of the line above.
            const QString more = QString(LogStartPrefix.size(), QLatin1Char(' ')) + infoMore;
            MailLine(more);
            Log.WriteToLog(llShort, more);
        }
        if (Counters.PassedOver > 0) {
            const QString passed = NoteIndent + PassedOverText(Counters.PassedOver);
            MailLine(passed);
            Log.WriteToLog(llShort, passed);
        }
        // Having nothing to do counts as OK, for example when all files are up to date; the cases
        // below override it.
        statusText = QStringLiteral("OK");
        mailError = false;
        finalResult = 1;
        if (targets <= 0) {
            // Nothing could be restored: never a success.
            Log.WriteToLog(llShort, LogErrorPrefix + info);
            statusText = info;
            mailError = true;
            TaskErrorStatus = ecNoSource;
        } else if (refused) {
            statusText = info;
            TaskErrorStatus = ecCanceled;
        } else if (Counters.Errors > 0) {
            // Backup files the scan could not take are errors of the run.
            statusText = SafeFormat(Tr("%u error(s) during restore"), {Counters.Errors});
            mailError = true;
            TaskErrorStatus = ecErrors;
        }
        // A run with nothing to do ends as every run does.
        Log.WriteErrorSummary();
        const QString end = LogStartPrefix + Tr("End") + QStringLiteral(": ") + LogDateTimeText(Now());
        MailLine(end);
        Log.WriteToLog(llShort, end);
        const QString status = QStringLiteral("  ") + Tr("Status: ") + statusText + QStringLiteral(" (")
                             + RestoredText(Counters.Restored) + QLatin1Char(')');
        MailLine(status);
        Log.WriteToLog(llShort, status);
    }
    SendRunMail(FStartTime, mailText, statusText, mailError, FIaMode);
    return ModalResultToBuResult(finalResult);
}

// Deletes the files in the target that the backup does not hold. FinishRestore calls it after an
// error-free restore to a chosen folder. What is to go is collected first and deleted afterwards,
// so that the user can look at the list and refuse.
void TRestoreRun::Synchronize(const QString &TargetRoot, bool Prompt)
{
    if (Counters.Restored == 0)
        Log.WriteToLog(llShort, NoteIndent + Tr("No matching files for Restore found!"));
    Log.WriteToLog(llShort, NoteIndent + Tr("Synchronize") + QStringLiteral(": ") + TargetRoot);
    TFileTransferList list;
    int count = 0;
    Sink()->UpdatePrompt(ssDir, Tr("Scanning directories for synchronizing"), QString(), 0);
    Sink()->SetStepStyle(2);
    // Fills list with the candidates and count with their number; nothing is deleted yet.
    ScanSyncFiles(FBackupRoot, TargetRoot, QString(), list, count);
    if (count > 0 && Prompt) {
        TConfirmRequest r;
        r.Mode = cmCleanupFiles;
        r.Context = cmView;
        r.TaskName = Task.RJobName;
        r.SourceText = TargetRoot;
        r.DestText = SafeFormat(Tr("will be synchronized with \"%s\""), {ShortenPath(Task.Source, 40)});
        r.FilterText = SafeFormat(Tr("Filter: %s"), {FilterToStr(Task.RFilter)});
        r.Selected = count;
        // A refusal, or no dialog to ask with, sets the count to 0, and then neither files nor
        // empty folders are removed.
        if (!Seams.ConfirmFileList || !Seams.ConfirmFileList(r, list))
            count = 0;
    }
    if (count > 0) {
        Sink()->UpdatePrompt(ssFile, Tr("Deleting files"), QString(), 0);
        for (int i = 0; i < list.Count() && !Stopped(); ++i) {
            const TFileTransferInfo &e = list.GetFileTransferInfo(i);
            // Folder entries stay in the list only for display, and files the user deselected are
            // kept.
            if (e.FType != ftFile || !e.IsSelected)
                continue;
            const QString rel = MakeRelativePath(TargetRoot, e.FDest());
            Sink()->UpdatePrompt(ssFile, Tr("is being deleted"), rel, 0);
            // The system's error text is read directly after the failure, before another call can
            // replace it. A failed deletion does not end the loop, but it makes the run end with
            // ecErrors.
            if (ForceDeleteFile(e.FDest())) {
                ++Counters.Deleted;
                Log.WriteToLog(llLong, QStringLiteral("      ") + SafeFormat(Tr("File was deleted: \"%s\""), {rel}));
            } else {
                ++Counters.Errors;
                Log.WriteErrorToLog(RestoreGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {rel}),
                                    FormatLastSystemError(), QString());
            }
        }
        // Empty folders go only if the task does not restore them. Starting with an empty relative
        // path includes the target folder itself, which goes too if nothing is left in it.
        if (!Task.EmptyDirs)
            RemoveEmptyDirs(TargetRoot, QString());
    }
    // Puts back the step style changed before the scan, on every way through the method.
    Sink()->SetStepStyle(0);
}

// Removes empty folders from the bottom up: each subfolder is handled first, with path as its
// root, and a folder goes if nothing in it remained. With "a/b" and b empty, b is removed, then a.
// Returns false if something stays that keeps the parent from being empty.
bool TRestoreRun::RemoveEmptyDirs(const QString &Root, const QString &Rel)
{
    const QString path = ExcludeTrailingDelimiter(Rel.isEmpty() ? Root : JoinPath(ExcludeTrailingDelimiter(Root), Rel));
    struct stat st;
    // lstat keeps a link from being followed into another tree. A path that is missing or a link
    // is left alone and reported as no obstacle.
    if (::lstat(NameToBytes(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return true;
    if (!S_ISDIR(st.st_mode))
        return false;
    bool content = false;
    TSearchRec f;
    // With codes 2 and 18 content stays false and the loop is skipped, so the folder counts as
    // empty.
    int rc = FindFirstAll(path + QStringLiteral("/*"), faFullScan, f);
    if (rc != 0 && rc != 2 && rc != 18)
        content = true; // cannot be listed: kept
    for (; rc == 0; rc = FindNext(f)) {
        if (f.Name == QLatin1String(".") || f.Name == QLatin1String(".."))
            continue;
        // The search must be closed before this early return. False makes every folder above count
        // as having content, so a stop removes nothing more on the way up.
        if (Stopped()) {
            FindClose(f);
            return false;
        }
        // A linked folder is not entered and counts as content, as a file does, so the folder
        // holding it stays.
        if ((f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0) {
            if (!RemoveEmptyDirs(path, f.Name))
                content = true;
        } else {
            content = true;
        }
    }
    FindClose(f);
    // Past this test the folder was seen as empty. rmdir itself refuses a folder with content, so
    // a file that arrived after the listing is not lost.
    if (content)
        return false;
    ::rmdir(NameToBytes(path).constData());
    return true;
}
