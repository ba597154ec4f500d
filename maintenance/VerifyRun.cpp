// The run of a verify task from its start to its result.
#include "maintenance/VerifyRun.h"

#include "core/transfer/AesLib.h"
#include "core/text/AnsiStrings.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/ExtFileTools.h"
#include "core/transfer/ZipRead.h"
#include "maintenance/BackupArchives.h"
#include "maintenance/RunLeftoverFiles.h"
#include "maintenance/VerifyRules.h"
#include "engine/run/FtpRunLog.h"
#include "net/FtpConnection.h"
#include "platform/SleepInhibitor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <cmath>
#include <exception>

namespace {

const QString VerifyGroup = QStringLiteral("V");
const QString FileIndent = QStringLiteral("      ");
constexpr int DefaultVerifyBufferSize = 4194304;
constexpr int BlueColour = 0xA07000;
constexpr int RedColour = 255;

// Without a slash lastIndexOf gives -1, so the whole text is returned. A path ending in a slash
// gives an empty name, which is why RunLocalVerify strips the delimiter first.
QString FileNameOf(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A setting of zero or less counts as not set and gives way to the default size.
int BufferSize()
{
    const int setting = ProgSettings.CopySettings.BufferSize;
    return setting > 0 ? setting : DefaultVerifyBufferSize;
}

// A server holds the copies of separate files only: zip archives on it are
// files like any other.
QString FtpZipLayoutText()
{
    return Tr("Only a backup of separate files can be verified on an FTP server: download the folder of the zip "
              "archive and verify it there");
}

QString ErrorsText(int N)
{
    return FormatCount(QString(), Tr("1 error"), Tr("%u errors"), N, true);
}

} // namespace

// The count texts are translated once here and reused by VerifiedText at each refresh of the
// counters.
TVerifyRun::TVerifyRun(TVerifyTask &ATask) : Task(ATask), FMail(Log), FFilter(false, true)
{
    FMail.Caption = Tr("Verify task");
    FTexts.NoneVerified = Tr("No files verified");
    FTexts.OneVerified = Tr("1 file verified");
    FTexts.ManyVerified = Tr("%u files verified");
    FTexts.WasVerified = Tr("was verified");
}

TVerifyRun::~TVerifyRun() = default;

TProgressSink *TVerifyRun::Sink() const
{
    return GetProgressSink();
}

// The cancel state lives in the sink's run control. ItemPassword sets it there too, so a cancelled
// password prompt ends the run the same way as a cancel in the progress window.
bool TVerifyRun::Stopped() const
{
    return Sink()->RunControl().Canceled();
}

// Each line is kept in MailLines as well as passed on, whether the seam or FMail takes it.
// BeginRun empties the list for the next run.
void TVerifyRun::MailLine(const QString &Line)
{
    MailLines.append(Line);
    if (Seams.AddToMail)
        Seams.AddToMail(Line);
    else
        FMail.AddToMail(Task.MailMode, Line);
}

void TVerifyRun::LogError(int Mode, const QString &Message, const QString &Detail)
{
    Log.WriteErrorToLog(Mode, VerifyGroup, Message, Detail, QString());
}

TBuResult RunVerifyTask(const QString &tn, int PMode, int WtDel, TInteraction IaMode, int SelAction,
                        const TVerifyRunSeams &Seams)
{
    // The task is declared before the run that is built on it, so it is destroyed after it. The
    // seams must be in place before StartVerify, which uses them from its first steps.
    TVerifyTask task;
    TVerifyRun run(task);
    run.Seams = Seams;
    return run.StartVerify(tn, PMode, WtDel, SelAction, IaMode);
}

// Loads the task, checks what can be checked beforehand and then hands over to the FTP or the
// local run. A non-empty message at the end means that no run took place; the log header and the
// mail are then made here instead of in BeginRun and FinishRun.
TBuResult TVerifyRun::StartVerify(const QString &tn, int PMode, int WtDel, int SelAction, TInteraction IaMode)
{
    FCryptPwd.clear();
    Task.ProtMode = PMode;
    TaskErrorStatus = ecOK;
    const bool quiet = IsQuietMode(IaMode);
    if (quiet && Seams.StartIconAnimation)
        Seams.StartIconAnimation(QLatin1Char('V'));
    FSelAction = SelAction;
    FIaMode = IaMode;
    TKeepAwake awake(false);
    QString loadError;
    if (!Task.LoadTask(tn, &loadError)) {
        // A file that exists but does not load is an invalid task; any other path counts as not
        // found. This exit comes before the log file is opened and before any mail is set up, so
        // only the icon animation has to be ended.
        TaskErrorStatus = QFileInfo(tn).isFile() ? ecInvalidTask : ecTaskNotFound;
        Log.WriteToLog(llShort, LogErrorPrefix + loadError);
        if (Seams.StopIconAnimation)
            Seams.StopIconAnimation();
        return brError;
    }
    const bool mailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
    Log.CheckLogError(Log.OpenLogFile(Task.ProtMode, ExpandTaskLogName(Task.TaskLogName, Task.VJobName), mailLog),
                      !quiet);
    Log.InitLog(Tr("Verify backed-up files"));
    const bool prompt = IaMode == iaPrompt;
    TBuResult result = brError;
    // message goes to the dialog, line replaces it in log and mail when the dialog text has line
    // breaks, and detail becomes a second log line.
    QString message, line;
    QString detail;
    // Refused before any connection is made, since the layout alone rules the task out.
    if (Task.VfFtp && (Task.FtpZipLayoutAsked || Task.VerifyMode != vmSeparateFiles)) {
        message = FtpZipLayoutText();
        TaskErrorStatus = ecInvalidTask;
    } else if (Task.VfFtp) {
        // The local reference folder is checked before the connection is opened, so a wrong folder
        // is reported without waiting for the server. RunFtpVerify is reached only when ftp, null
        // at first, holds a connection.
        std::shared_ptr<TExtFtp> ftp;
        LogFtpConnectNotes(Log, Task.FtpPar);
        if (!Task.Origin && Task.DestDir.isEmpty()) {
            message = Tr("Please specify the directory used for verification!");
            TaskErrorStatus = ecNoSource;
        } else if (!Task.Origin && !DirectoryExists(Task.DestDir)) {
            message = SafeFormat(Tr("Could not find directory: \"%s\""), {Task.DestDir}) + QStringLiteral(" (D)");
            TaskErrorStatus = ecNoSource;
        } else if (!OpenFtpConnection(Task.FtpPar, ftp, detail, TMissingFtpDir::Refuse) && Stopped()) {
            // The cancel ended the wait for the server.
            message = Tr("Canceled by user");
            TaskErrorStatus = ecCanceled;
        } else if (!ftp) {
            message = Tr("Connection to FTP server failed") + QStringLiteral(": ") + GetFtpUrl(Task.FtpPar);
            TaskErrorStatus = ecNoSource;
        } else {
            result = RunFtpVerify(ftp, prompt, quiet, WtDel);
        }
    } else if (Task.Source.isEmpty()) {
        message = Tr("Please specify the directory to be verified!");
        TaskErrorStatus = ecNoSource;
    } else if (!Task.Origin && Task.DestDir.isEmpty()) {
        message = Tr("Please specify the directory used for verification!");
        TaskErrorStatus = ecNoSource;
    } else {
        // RunLocalVerify sets 1 when the backup folder or archive is missing and 2 when the
        // reference folder is. With brError and err still 0 the run did take place and FinishRun
        // has reported it, so no message is added.
        int err = 0;
        result = RunLocalVerify(prompt, quiet, Task.VerifyMode, WtDel, err);
        if (result == brError && err != 0) {
            if (err != 1) {
                message = SafeFormat(Tr("Could not find directory: \"%s\""), {Task.DestDir}) + QStringLiteral(" (D)");
            } else if (Task.VerifyMode != vmSeparateFiles) {
                const QString pattern = Tr("File\r\n\"%s\"\r\nnot found!");
                message = SafeFormat(pattern, {Task.Source});
                // The breaks are replaced in the pattern before the path is put in, so the path
                // itself stays as it is.
                line = SafeFormat(QString(pattern).replace(QStringLiteral("\r\n"), QStringLiteral(" ")),
                                  {Task.Source});
            } else {
                message = SafeFormat(Tr("Could not find directory: \"%s\""), {Task.Source}) + QStringLiteral(" (S)");
            }
            TaskErrorStatus = ecNoSource;
        }
    }
    // Only an interaction mode of iaPrompt opens a dialog; in the others the failure shows in the
    // log, the mail and TaskErrorStatus.
    if (prompt && !message.isEmpty())
        ShowErrorMessage(message);
    // The log and the mail take the message as one line.
    if (!line.isEmpty())
        message = line;
    if (Seams.StopIconAnimation)
        Seams.StopIconAnimation();
    if (!message.isEmpty()) {
        result = brError;
        const QString taskText = Tr("Verify task") + QStringLiteral(": ") + FileNameOf(tn);
        const TDateTime now = Now();
        // BeginRun was not reached on this path, so the log section and the mail are started here.
        // Doing the same after a completed run would add a second header.
        Log.BeginLog(now, taskText);
        Log.WriteToLog(llShort, LogErrorPrefix + message);
        if (!detail.isEmpty())
            Log.WriteToLog(llShort, QStringLiteral("      -> ") + detail);
        MailLines.clear();
        if (Seams.InitMail)
            Seams.InitMail(Task.MailMode, now, Tr("Verify backed-up files"), taskText);
        else
            FMail.InitMail(Task.MailMode, now, Tr("Verify backed-up files"), taskText);
        // Must be set before SendRunMail, which passes it on: when a check failed early,
        // RunLocalVerify has not set it.
        FMailError = true;
        SendRunMail(now, LogErrorPrefix + message, message);
    }
    Log.CloseLogFile(false);
    return result;
}

// Verifies the task as it already stands, without loading it. In contrast to StartVerify, a failed
// check before the run is shown in a dialog and sends no mail; of these failures only a refused
// FTP connection is also logged.
TBuResult TVerifyRun::StartInteractive(int Wait)
{
    // A password left from an earlier run would be used without asking, because ItemPassword
    // prompts only while FCryptPwd is empty.
    FCryptPwd.clear();
    FKeyMode = 0;
    FSelAction = 0;
    FIaMode = iaPrompt;
    TaskErrorStatus = ecOK;
    TKeepAwake awake(false);
    const bool mailLog = Task.MailMode != mmNone && Task.MailData.LogMode != mmNone;
    Log.CheckLogError(Log.OpenLogFile(Task.ProtMode, ExpandTaskLogName(Task.TaskLogName, Task.VJobName), mailLog),
                      true);
    Log.InitLog(Tr("Verify backed-up files"));
    TBuResult result = brError;
    QString message;
    if (Task.VfFtp && (Task.FtpZipLayoutAsked || Task.VerifyMode != vmSeparateFiles)) {
        TaskErrorStatus = ecInvalidTask;
        message = FtpZipLayoutText();
    } else if (Task.VfFtp) {
        std::shared_ptr<TExtFtp> ftp;
        QString detail;
        LogFtpConnectNotes(Log, Task.FtpPar);
        if (!Task.Origin && Task.DestDir.isEmpty())
            message = Tr("Please specify the directory used for verification!");
        else if (!Task.Origin && !DirectoryExists(Task.DestDir))
            message = SafeFormat(Tr("Could not find directory: \"%s\""), {Task.DestDir});
        else if (!OpenFtpConnection(Task.FtpPar, ftp, detail, TMissingFtpDir::Refuse)) {
            // The server's detail goes into the message itself here, as "... (detail)", and the
            // parentheses are dropped when there is none.
            message = Tr("Connection to FTP server failed") + QStringLiteral(": ") + GetFtpUrl(Task.FtpPar)
                      + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'));
            LogFtpConnectFailure(Log, Task.LoadedTask ? Tr("Verify task") + QStringLiteral(": ") + FileNameOf(Task.VJobName)
                                                      : Tr("Verifying"),
                                 message);
        } else {
            result = RunFtpVerify(ftp, true, false, Wait);
        }
    } else if (Task.Source.isEmpty()) {
        message = Tr("Please specify the directory to be verified!");
    } else if (!Task.Origin && Task.DestDir.isEmpty()) {
        message = Tr("Please specify the directory used for verification!");
    } else {
        int err = 0;
        result = RunLocalVerify(true, false, Task.VerifyMode, Wait, err);
        // An err of 0 with brError comes from a run that FinishRun has already reported, so no
        // dialog follows.
        if (result == brError && err == 2)
            message = SafeFormat(Tr("Could not find directory: \"%s\""), {Task.DestDir});
        else if (result == brError && err == 1)
            message = Task.VerifyMode == vmSeparateFiles
                          ? SafeFormat(Tr("Could not find directory: \"%s\""), {Task.Source})
                          : SafeFormat(Tr("File\r\n\"%s\"\r\nnot found!"), {Task.Source});
    }
    if (!message.isEmpty()) {
        result = brError;
        ShowErrorMessage(message);
    }
    FDecryption.reset();
    Log.CloseLogFile(false);
    return result;
}

// Hands the finished run to the seam or to FMail. FMailError must hold the final state before the
// call.
void TVerifyRun::SendRunMail(TDateTime Start, const QString &Text, const QString &Status)
{
    if (Seams.SendMail) {
        Seams.SendMail(Task.MailMode, Task.MailData, Start, Now(), Task.VJobName, Tr("Verified on "), Text, Status,
                       FMailError, FIaMode);
        return;
    }
    // A mail that cannot be sent is noted in the log and goes no further, so it changes neither
    // the result of the verify nor the closing steps of the caller.
    try {
        FMail.SendMail(Task.MailMode, Task.MailData, Start, Now(), Task.VJobName, Tr("Verified on "), Text, Status,
                       FMailError, FIaMode);
    } catch (const std::exception &e) {
        Log.WriteToLog(llShort, LogErrorPrefix + Tr("Unexpected error") + QStringLiteral(" (")
                                    + QString::fromUtf8(e.what()) + QLatin1Char(')'));
    }
}

// Checks the folders, sets up the filters and then walks the backup inside FinishRun. Err is
// non-zero only when a check failed; the function then returns before BeginRun, and the caller
// words the message.
TBuResult TVerifyRun::RunLocalVerify(bool Prompt, bool Quiet, int Mode, int Wait, int &Err)
{
    Err = 0;
    // Failure is assumed until the OK branch of FinishRun clears it, so a cancel, a difference or
    // an exception is mailed as an error without further care.
    FMailError = true;
    FDecryption.reset();
    QString location = Task.Source, volume;
    // location, not Task.Source, is the path used for the checks and the walk from here on, as
    // resolving the volume may change it.
    if (ResolveVolumePath(location, volume, Prompt) == 2)
        Err = 1;
    else if (!Task.Origin && !DirectoryExists(Task.DestDir))
        Err = 2;
    QString folder, zipName;
    if (Err == 0) {
        if (Mode == vmSeparateFiles) {
            folder = IncludeTrailingDelimiter(location);
        } else {
            // For the zip layouts Source names a file: "/b/x.zip" is split into the folder "/b/"
            // and the name "x.zip".
            const QString file = ExcludeTrailingDelimiter(location);
            folder = IncludeTrailingDelimiter(GetParentDir(file));
            zipName = FileNameOf(file);
        }
        // The connection comes first, so that the existence tests after it run with the given
        // account already in use. A failed connection is reported like a missing source.
        if (!ConnectDestinationAs(Tr("Verify files"), Task.UserAccount, Task.UserPwd, folder, Quiet))
            Err = 1;
        else if (Mode == vmSeparateFiles
                     ? !DirectoryExists(folder)
                     // A name with a date is a mask: one archive at least.
                     : zipName.isEmpty() || NamedArchive(folder, zipName, Mode == vmZipPerFolder).isEmpty())
            Err = 1;
    }
    if (Err != 0)
        return brError;

    // floor drops the time of day, so the age limit is counted from the start of today, not from
    // the moment the run began.
    FAge = GetAgeFilter(Task.AgeMode, Task.TimeCount, Task.Date, std::floor(Now()));
    // Quiet wins over Prompt and Prompt over Wait, so the caller's Wait counts only when neither
    // is set.
    const int wait = Quiet ? WaitNoWindow : Prompt ? WaitUntilClosed : Wait;
    FMasks = MakeVerifySecMasks(Task.BakSec, Task.SyncSec);
    // An empty mask list turns the filter off; otherwise the masks name the security copies to
    // leave out.
    FFilter.SetMode(FMasks.FileMasks.isEmpty() ? fmOff : fmExclude);
    FFilter.SetFilter(FMasks.FileMasks);
    const QString desc = Task.LoadedTask ? Tr("Verify task") + QStringLiteral(": ") + FileNameOf(Task.VJobName)
                                         : Tr("Verifying");
    // The order matters: BeginRun clears the counters and opens the log section, so the folder
    // line lands below its header, and the progress window must be open before the walk writes to
    // it.
    BeginRun(desc);
    Log.WriteToLog(llShort, QStringLiteral("  ") + Tr("Directory") + QStringLiteral(": ") + folder);
    OpenProgress(desc, wait);
    // The walk answers whether a source to compare with was known, not whether the files matched.
    // FinishRun calls it inside its try block, so an exception thrown at any depth still ends with
    // a status, a closing log and a mail.
    return FinishRun(wait, [&] {
        bool found = false;
        if (!Task.Origin) {
            found = true;
            QString reference = IncludeTrailingDelimiter(Task.DestDir);
            if (Mode == vmSeparateFiles) {
                LogComparePair(folder, reference, false);
                // Counted beforehand because ShowCounters needs the total for its percentage. A
                // total of 0 skips the reference check too, and FinishRun then decides what an
                // empty folder means.
                FTotalFiles = CountFolderFiles(folder);
                if (FTotalFiles > 0 && CheckReferenceDir(reference, Quiet))
                    VerifyFolderFiles(folder, reference, QString());
            } else if (Mode == vmZipPerFolder) {
                LogComparePair(Task.Source, reference, false);
                // The password is settled before the entries are counted, and any answer but 1
                // leaves the archives unread.
                if (CheckZipPassword(folder, zipName) == 1) {
                    FTotalFiles = CountFolderZipEntries(folder, zipName);
                    if (FTotalFiles > 0 && CheckReferenceDir(reference, Quiet))
                        VerifyFolderZips(folder, zipName, reference, QString());
                } else {
                    // Not read is never verified: an unanswered prompt ends the run.
                    Sink()->RunControl().Cancel();
                }
            } else {
                // Of several dated archives, the one a restore takes.
                const QString archive = NamedArchive(folder, zipName, false);
                // Log and mail name the archive that was chosen, while Task.Source may hold a name
                // with a date that fits several.
                LogComparePair(archive, reference, true);
                if (CheckReferenceDir(reference, Quiet))
                    VerifySingleZip(folder, FileNameOf(archive), reference);
            }
        } else if (Mode == vmSeparateFiles) {
            // Backups made here keep the full source path below the
            // destination: the source is the root "/" when every first-level
            // folder of the backup is one of the root's.
            QList<TFolderEntry> entries;
            // Only the first level is read. A folder that is a reparse point is listed as no
            // directory, so it cannot pass for one of the root's own folders.
            TSearchRec f;
            for (int rc = FindFirstAll(folder + QLatin1Char('*'), faFullScan, f); rc == 0; rc = FindNext(f))
                if (f.Name != QLatin1String(".") && f.Name != QLatin1String(".."))
                    entries.append({f.Name, (f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0});
            FindClose(f);
            // When this fails, found stays false and FinishRun reports that nothing tells which
            // source to compare with. The zip layouts get there too when Task.Origin is set, since
            // they have no branch of their own.
            if (IsRootBackup(entries, [](const QString &Dir) { return DirectoryExists(Dir); })) {
                found = true;
                QString reference = QStringLiteral("/");
                LogComparePair(folder, reference, false);
                FTotalFiles = CountFolderFiles(folder);
                if (FTotalFiles > 0 && CheckReferenceDir(reference, Quiet))
                    VerifyFolderFiles(folder, reference, QString());
            }
        }
        return found;
    });
}

// Gives each run a fresh start: nothing counted, no mail lines and one start time shared by the
// log header and the mail. It has to precede the walk, whose results are added to these counters.
void TVerifyRun::BeginRun(const QString &Desc)
{
    Counters = {};
    FTotalFiles = 0;
    FHeldItems = 0;
    FStartTime = Now();
    Log.BeginLog(FStartTime, Desc);
    MailLines.clear();
    if (Seams.InitMail)
        Seams.InitMail(Task.MailMode, FStartTime, Tr("Verify backed-up files"), Desc);
    else
        FMail.InitMail(Task.MailMode, FStartTime, Tr("Verify backed-up files"), Desc);
}

void TVerifyRun::OpenProgress(const QString &Desc, int Wait)
{
    Sink()->ShowProgress(Desc, Tr("Compare to"), {poAction, poPause}, FSelAction, Wait, false);
    Sink()->SetDestination(Tr("Compare to"), QString());
    // Lets the new window be drawn before the walk keeps the thread busy.
    QCoreApplication::processEvents();
    if (Seams.LastAppToFront)
        Seams.LastAppToFront();
}

// Runs the walk and turns the counters into one outcome, tested in this order: no source known,
// differences, cancel, nothing found, OK. Whatever the outcome, the closing log lines and the mail
// follow, so a new branch has to set statusText, statusResult and TaskErrorStatus.
TBuResult TVerifyRun::FinishRun(int Wait, const std::function<bool()> &Walk)
{
    QString statusText;
    int statusResult = StatusCodeOK;
    // What was passed over is said beside every outcome.
    const auto withPassed = [this](const QString &Text) {
        // Joins without a stray separator: "No errors" becomes "No errors - " plus the passed-over
        // text, an empty text becomes the passed-over text alone, and with nothing passed over the
        // text stays unchanged.
        const QString passed = PassedOverText(Counters.PassedOver);
        return passed.isEmpty() ? Text : Text.isEmpty() ? passed : Text + QStringLiteral(" - ") + passed;
    };
    try {
        const bool found = Walk();
        Sink()->SetSpeed(QString());
        const QString heading = Tr("Verification completed");
        if (!found) {
            const QString info = Tr("No information found concerning with which source the files are to be compared!");
            Log.WriteToLog(llShort, LogErrorPrefix + info);
            statusResult = Sink()->ShowStatus(psError, heading, info, QString(), RedColour, Wait);
            statusText = Tr("Verification failed") + QStringLiteral(" - ") + info;
            TaskErrorStatus = ecNoSource;
        } else if (Counters.NotFound + Counters.Errors > 0) {
            // Tested before the cancel, so differences found before the user stopped the run are
            // still reported as errors.
            statusResult =
                Sink()->ShowStatus(psError, heading, VerifiedText(),
                                   withPassed(FormatVerifySummary(Counters.NotFound, Counters.Errors)), RedColour, Wait);
            // The status line adds both counters up: 2 files not found and 1 error read "3 errors
            // during verification", while the window shows them apart.
            statusText = SafeFormat(Tr("%s during verification"), {ErrorsText(Counters.NotFound + Counters.Errors)});
            TaskErrorStatus = ecErrors;
        } else if (Stopped()) {
            // No status page is shown after a cancel, so there is no answer from the window and
            // the code for OK stands in. Callers must tell a cancel by TaskErrorStatus, not by the
            // result.
            Sink()->CloseProgress();
            statusText = Tr("Canceled by user");
            TaskErrorStatus = ecCanceled;
            statusResult = StatusCodeOK;
        } else if (Counters.Verified == 0 && FHeldItems == 0) {
            // An empty backup is not a backup that matches its source.
            const QString info = Tr("No files found");
            Log.WriteToLog(llShort, LogErrorPrefix + Tr("Verification failed") + QStringLiteral(" - ") + info);
            statusResult = Sink()->ShowStatus(psError, heading, info, withPassed(QString()), RedColour, Wait);
            statusText = Tr("Verification failed") + QStringLiteral(" - ") + info;
            TaskErrorStatus = ecNoSource;
        } else {
            // Nothing verified can still be OK: FHeldItems is then above 0, and the window says
            // "No files found" without failing the run.
            if (Counters.Verified > 0)
                statusResult =
                    Sink()->ShowStatus(psOK, heading, VerifiedText(), withPassed(Tr("No errors")), BlueColour, Wait);
            else
                statusResult =
                    Sink()->ShowStatus(psOK, heading, Tr("No files found"), withPassed(QString()), BlueColour, Wait);
            statusText = QStringLiteral("OK");
            // The one place that clears the flag set at the start of the run.
            FMailError = false;
        }
    } catch (const std::exception &e) {
        // The reason goes to the log only; the status line and the mail say "Unexpected error".
        // The counters keep their values, so the number of files verified up to then is still
        // given.
        Sink()->CloseProgress();
        statusText = Tr("Unexpected error");
        Log.WriteToLog(llShort, LogErrorPrefix + statusText + QStringLiteral(" (") + QString::fromUtf8(e.what())
                                    + QLatin1Char(')'));
        TaskErrorStatus = ecErrors;
        statusResult = StatusCodeOK;
    }

    // From here on the steps are common to all outcomes. The error summary has to come after the
    // last item has been logged and before the end line.
    Log.WriteErrorSummary();
    const QString end = LogStartPrefix + Tr("End") + QStringLiteral(": ");
    MailLine(end + LogDateTimeText(Now()));
    Log.WriteToLog(llShort, end + LogDateTimeText(Now()));
    // Reads for example "  Status: OK (5 files verified)", with any passed-over files named inside
    // the parentheses.
    const QString statusLine = QStringLiteral("  ") + Tr("Status: ") + statusText + QStringLiteral(" (")
                               + withPassed(VerifiedText()) + QLatin1Char(')');
    Log.WriteToLog(llShort, statusLine);
    if ((statusResult & StatusShowLogFlag) != 0 && Seams.ShowLog) {
        // Flushed first, so that the viewer also finds the lines just written.
        Log.FlushLogFile(1);
        Seams.ShowLog(Log.LastLogFile);
    }
    // The status line is handed over as its own argument and is not part of MailLines.
    SendRunMail(FStartTime, statusLine, statusText);
    FDecryption.reset();
    return ModalResultToBuResult(statusResult);
}

QString TVerifyRun::VerifiedText() const
{
    return FormatCount(FTexts.NoneVerified, FTexts.OneVerified, FTexts.ManyVerified, Counters.Verified, true);
}

// Writes the pair of paths to both log and mail, then sets the window to scanning, because the
// files are usually counted next.
void TVerifyRun::LogComparePair(const QString &Source, const QString &Reference, bool IsZip)
{
    const QString compare = QStringLiteral("  ") + Tr("Compare: ") + Source;
    const QString with = QStringLiteral("  ") + Tr("With: ") + Reference;
    for (const QString &line : {compare, with}) {
        MailLine(line);
        Log.WriteToLog(llShort, line);
    }
    Sink()->SetDestination(Tr("Compare to"), Reference);
    Sink()->UpdatePrompt(IsZip ? ssZip : ssDir, QString(), QString(), 0);
    Sink()->SetAction(acScan);
    QCoreApplication::processEvents();
}

// Connects before looking for the folder. Dir is passed by reference, and the callers walk with
// the value it has afterwards.
bool TVerifyRun::CheckReferenceDir(QString &Dir, bool Quiet)
{
    if (ConnectDestination(Tr("Verify files"), Dir, Quiet) && DirectoryExists(Dir))
        return true;
    Log.WriteToLog(llLong, LogSummaryPrefix + SafeFormat(Tr("Directory \"%s\" not found!"), {Dir}));
    // Counted as an error so that FinishRun reports a failed verify; with all counters at 0 it
    // would say that no files were found.
    ++Counters.Errors;
    return false;
}

// Makes a password and, for anything but a Zip, the decryption object ready for the next
// comparison. A password once obtained is kept in FCryptPwd and used for later files without
// asking, until CompareSeparateFile clears it. The task's own password, if there is one, replaces
// the prompt.
TVerifyRun::TPwdStep TVerifyRun::ItemPassword(const QString &Path, QString &Prompt, TZipRead *Zip)
{
    if (FCryptPwd.isEmpty()) {
        TModalResult answer = mrOk;
        if (!Task.DefPwd.isEmpty()) {
            FCryptPwd = Task.DefPwd;
        } else {
            int encMode = 0;
            answer = InputPasswordAnsiEx(QPoint(-1, -1), Tr("Verify backed-up files"),
                                         SafeFormat(Prompt, {ShortenPath(Path, 50)}), true, false, FCryptPwd, encMode);
        }
        if (answer == mrCancel) {
            // Stops the whole run, where the answer handled next gives up this one file only.
            Sink()->RunControl().Cancel();
            return TPwdStep::Cancel;
        }
        if (answer != mrOk) {
            // A skipped file is counted as not found, so a run with a skipped file does not end as
            // OK.
            ++Counters.NotFound;
            return TPwdStep::Skip;
        }
        if (Zip) {
            Zip->InitEncryption(FCryptPwd, FKeyMode);
        } else {
            // The old object goes first: if the password entered is empty, none is left behind
            // with a former key.
            FDecryption.reset();
            if (!FCryptPwd.isEmpty())
                FDecryption = std::make_shared<TEncryption>(FCryptPwd, GetKeyModeFromPassword(AnsiToString(FCryptPwd)),
                                                            BufferSize());
        }
    } else if (!Zip && !FDecryption) {
        // CompareSeparateFile drops the object for files without encryption but keeps the
        // password, so it is built again here without asking.
        FDecryption = std::make_shared<TEncryption>(FCryptPwd, GetKeyModeFromPassword(AnsiToString(FCryptPwd)),
                                                    BufferSize());
    }
    return TPwdStep::Go;
}

// Compares one file and repeats while the password proves wrong. Compare does the actual work and
// may run twice in one pass. The result is 0 for a match, OutcomeNotFound, OutcomeSkipped or an
// error code, and RecordOutcome expects just these.
int TVerifyRun::CompareSeparateFile(const QString &Path, const QString &Ref, bool Encrypted, bool LocalCopy,
                                    QString &ErrMsg,
                                    const std::function<int(bool Decrypt, QString &ErrMsg)> &Compare)
{
    QString prompt = Tr("To verify encrypted file:\r\n%s\r\nrequires a password!");
    // Only a positive outcome is an error word; its number is masked out, as severity and
    // operation bits may be set beside it.
    const auto wrongPassword = [](int Outcome) { return Outcome > 0 && (Outcome & emNumber) == errDecrypt; };
    const auto notFound = [this] {
        ++Counters.NotFound;
        return OutcomeNotFound;
    };
    for (;;) {
        ErrMsg.clear();
        // A file whose name does not tell it is encrypted (an AES zip)
        // needs a password once another such file did.
        const bool decrypt = Encrypted || FZipEnc;
        // No password is asked (nor a file fetched) for a file without
        // reference; else a local reference's absence is told by the
        // comparison that failed.
        if ((decrypt || !LocalCopy) && !FileExists(Ref))
            return notFound();
        if (decrypt) {
            if (ItemPassword(Path, prompt, nullptr) != TPwdStep::Go)
                return OutcomeSkipped;
        } else {
            // Leaves no decryption object from the file before; ItemPassword builds it again when
            // one is needed.
            FDecryption.reset();
        }
        int outcome = Compare(decrypt, ErrMsg);
        // The comparison failed because there was nothing to compare with, so its message is
        // dropped and the file counts as missing its reference.
        if (!decrypt && LocalCopy && outcome > 0 && !FileExists(Ref)) {
            ErrMsg.clear();
            return notFound();
        }
        // Decryption was tried only because FZipEnc is set. This file may not be encrypted at all,
        // so it gets a second comparison without a password before the password is blamed.
        if (!Encrypted && decrypt && wrongPassword(outcome))
            outcome = Compare(false, ErrMsg);
        if (!wrongPassword(outcome))
            return outcome;
        // Example: "a.zip" is compared plainly and fails with errDecrypt. FZipEnc is set, the next
        // pass gets a password through ItemPassword and calls Compare with decryption. Later files
        // start with decryption at once.
        if (!decrypt)
            FZipEnc = true;
        // With a fixed password, a file first compared without any is
        // compared once more with it.
        if (!Task.DefPwd.isEmpty() && decrypt)
            return outcome;
        // Without clearing, ItemPassword would take the same password again and the loop would
        // never end.
        FCryptPwd.clear();
        FDecryption.reset();
        prompt = Tr("The password entered for\r\n%s\r\nis invalid! Please try again!");
    }
}

// Turns the outcome of one comparison into log lines, a hint in the window and, for a failure, a
// count. Errors is raised only here; files skipped or without reference were counted when
// CompareSeparateFile gave that result. Layout chooses the log level and the form of the error
// line.
void TVerifyRun::RecordOutcome(int Layout, int Outcome, const QString &RelName, const QString &Path,
                               const QString &Ref, qint64 Size, bool Compressed, bool Encrypted,
                               const QString &ErrMsg)
{
    QString hint;
    if (Outcome == OutcomeSkipped) {
        hint = Tr("was skipped");
        Log.WriteToLog(llLong, FileIndent + Tr("Skipped: ") + RelName);
    } else if (Outcome == OutcomeNotFound) {
        hint = Tr("not verified - reference file not found");
        const int code = VerifyErrorCode(true, Compressed, Encrypted, Layout == vmZipPerFolder || Layout == vmSingleZip);
        // A missing reference for an entry of a single zip reaches the short log; for the other
        // layouts it is written at the level of long-log warnings.
        LogError(Layout == vmSingleZip ? llShort : llLongWarning, FormatFileError(code, RelName, QStringLiteral("N")));
        Log.WriteToLog(llLong, LogSummaryPrefix + Tr("Reference file not found: ") + Ref);
    } else if (Outcome == 0) {
        hint = FTexts.WasVerified;
        // The lines of a verified file are built only where they are written.
        if (Log.WillLog(llLong))
            Log.WriteToLog(llLong, FileIndent + Tr("Verified: ") + RelName + QStringLiteral(" (") + SizeToStr(Size)
                                       + QLatin1Char(')'));
        if (Log.WillLog(llVerbose))
            Log.WriteToLog(llVerbose, LogSummaryPrefix + Tr("Reference file: ") + Ref);
    } else if ((Outcome & emNumber) == errUserBreak) {
        // An interrupted comparison says nothing about the file, so it is neither counted nor
        // logged. FinishRun reports the cancel.
        return;
    } else {
        ++Counters.Errors;
        hint = Tr("verification failed");
        if (Layout == FtpLayout) {
            LogError(llShort, FormatFileError(Outcome, RelName, QStringLiteral("D")), ErrMsg);
            Log.WriteToLog(llLong, LogSummaryPrefix + Tr("Verification failed") + QStringLiteral(": ") + Ref);
        } else if (Layout == vmSeparateFiles) {
            // The error word is built from the file's treatment, not from Outcome, whose number
            // follows on the next line as the cause. The FTP and zip layouts log Outcome itself.
            LogError(llShort, FormatFileError(VerifyErrorCode(false, Compressed, Encrypted, false), RelName,
                                              QStringLiteral("D")));
            Log.WriteToLog(llLong, LogSummaryPrefix + FormatFileError(Outcome & emNumber, QString(), QString())
                                       + (ErrMsg.isEmpty() ? QString() : QStringLiteral(" (") + ErrMsg + QLatin1Char(')'))
                                       + QStringLiteral(" - ") + Tr("Reference file: ") + Ref);
        } else {
            LogError(Layout == vmZipPerFolder ? llLongWarning : llShort, FormatFileError(Outcome, RelName, QString()),
                     ErrMsg);
            Log.WriteToLog(llLong, LogSummaryPrefix + Tr("Difference to reference file: ") + Ref
                                       + QStringLiteral(" (D)"));
        }
    }
    Sink()->UpdatePrompt(ssFile, hint, Path, Size);
    ShowCounters();
}

// For an item that could not be read, so there is no reference and no outcome to hand to
// RecordOutcome. It counts as an error and thus keeps the run from ending as OK.
void TVerifyRun::RecordUnreadable(const QString &Message, const QString &Detail)
{
    ++Counters.Errors;
    LogError(llShort, Message, Detail);
    ShowCounters();
}

// The task's filter is asked with the reference name, the name the file would have in the source.
// A leftover outside the filter is not mentioned at all; one inside is logged and counted, but not
// as an error.
void TVerifyRun::PassOverLeftover(const QString &Path, const QString &RefName)
{
    if (!Task.RFilter.MatchesFilter(RefName))
        return;
    LogPassedOverLeftover(Log, Path, llShort);
    ++Counters.PassedOver;
}

// Brings the window up to date after each recorded item. FEvents is served last, when all the
// figures shown already agree.
void TVerifyRun::ShowCounters()
{
    Sink()->WriteStatus(1, VerifiedText());
    Sink()->WriteStatus(2, FormatVerifySummary(Counters.NotFound, Counters.Errors));
    Sink()->FileProgress(acVerify, 0, false);
    // Only Verified moves the bar: 30 of 120 gives 25. As long as FTotalFiles is 0 it stays at 0.
    const int percent = VerifyPercent(Counters.Verified, FTotalFiles);
    Sink()->SetTotalProgress(percent);
    if (Seams.SetProgressInfo)
        Seams.SetProgressInfo(Tr("Verify files"), RemoveExtension(FileNameOf(Task.VJobName)), percent);
    FEvents.Serve();
}
