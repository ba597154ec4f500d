// The FTP destination of a run: the connection with its log lines, the
// remote folder of the run.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/FtpRunLog.h"
#include "engine/run/RunDestination.h"
#include "engine/run/RunSequence.h"

#include "core/fs/PathUtils.h"
#include "core/settings/Placeholders.h"
#include "core/settings/VxUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "net/FtpConnection.h"
#include "net/FtpNames.h"

// Ok stays false until the last line, so each early return leaves the destination unusable. A
// cancel returns without an error report. A failed connection sets the exit code and DestError,
// and a folder that cannot be entered sets ErrText and DestError. Only success fills DestPath,
// Run.Ftp and Run.OpenFtp.
void TRunSequence::ConnectFtpDestination()
{
    Ok = false;
    const TFtpParams &par = Task.FtpPar;
    // The mode placeholder is replaced first, so the second expansion works on a path that already
    // names the mode.
    QString folder = ExpandVolumeAndEnvVars(ReplaceModePlaceholder(par.Directory, ModeIndex),
                                            GetSourceVolumeName(Task), Task.BackupCount);
    Sink()->SetDestination(Tr("Destination"), BaseDest);
    Sink()->SetPrompt(Tr("Trying to connect to FTP server"));
    ProcessMessages();
    Task.WriteToLog(llLong, QStringLiteral("   => ") + Tr("Trying to connect to FTP server: ") + GetFtpUrl(par));
    LogFtpConnectNotes(Task, par);
    // The folder is entered here, so that a failure to make it is told apart.
    TFtpParams connectPar = par;
    connectPar.Directory.clear();
    std::shared_ptr<TExtFtp> ftp;
    QString reason;
    if (!OpenFtpConnection(connectPar, ftp, reason)) {
        if (CanceledWhileConnecting())
            return;
        SetExit(ecNoDestination);
        Sink()->SetPrompt(Tr("Connection to FTP server failed"));
        AddMail(QStringLiteral("  *** ") + Tr("Connection to FTP server failed"));
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Connection to FTP server failed") + QStringLiteral(" (")
                                     + reason + QLatin1Char(')'));
        DestError = Tr("Connection to FTP server failed");
        return;
    }
    Sink()->SetPrompt(Tr("Connection to FTP server established"));
    if (par.SecureMode > 0) {
        if (ftp->TlsInUse()) {
            Task.WriteToLog(llLong, QStringLiteral("   => ") + Tr("Using secure connection (TLS)"));
        } else {
            // The first %s is the gap between the two halves of the sentence: a space keeps the
            // log entry on one line, a line break splits it in the mail.
            const QString text = Tr("Requested secure connection is not available%son connection with \"%s\"!");
            Task.WriteToLog(llShort, QStringLiteral("  *** ") + SafeFormat(text, {QStringLiteral(" "), par.Host}));
            AddMail(QStringLiteral("  *** ") + SafeFormat(text, {QStringLiteral("\r\n"), par.Host}));
        }
    }
    Task.WriteToLog(llLong, QStringLiteral("   => ") + Tr("Connection to FTP server established"));
    Task.WriteToLog(llLong, QStringLiteral("   => ") + Tr("User name: ") + FtpLoginName(par));
    bool entered = ftp->SetRemoteDir(folder);
    if (entered && !Task.BuDir.isEmpty()) {
        if (IsAbsolutePath(Task.BuDir) || IsAbsoluteFtpPath(Task.BuDir)) {
            Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Invalid FTP destination directory: ") + Task.BuDir);
        } else {
            // Below the folder as entered: the case rule applies to the backup folder only.
            folder = IncludeTrailingSlash(ftp->CurrentDir()) + MakeFtpPath(Task.BuDir);
            // BaseDest gets the same subfolder as the remote path, with a slash added only where
            // it does not end in one.
            if (!BaseDest.endsWith(QLatin1Char('/')))
                BaseDest += QLatin1Char('/');
            BaseDest += MakeFtpPath(Task.BuDir);
            entered = ftp->ForceDir(folder);
        }
    }
    // Asked before the failure is reported, since a cancel can also be why the folder was not
    // entered. Run.Ftp is not set yet, so the local client is closed here.
    if (!entered && CanceledWhileConnecting()) {
        ftp->Disconnect();
        return;
    }
    if (!entered) {
        // By now folder is the path last tried: the joined one if the step into BuDir failed, else
        // the expanded setting.
        const QString text = SafeFormat(Tr("Could not create directory: \"%s\""), {folder});
        AddMail(QStringLiteral("  *** ") + text);
        ErrorEntry(text, Tr("Response code: ") + ftp->ChangeDirResponse());
        ErrText = SafeFormat(Tr("Could not create directory:\r\n\"%s\""), {folder});
        DestError = ErrText;
        ftp->Disconnect();
        return;
    }
    Task.WriteToLog(llVerbose, QStringLiteral("      => ") + Tr("Directory: ") + ftp->CurrentDir());
    DestPath = ftp->CurrentDir();
    Run.Ftp = ftp;
    // A new connection after a worker was left holding this one: the same
    // settings (with the password given now) in the same folder.
    connectPar.Password = par.Password;
    // Copies for the function below, which outlives this call. Capturing ftp instead would keep
    // the old client alive.
    const QString root = DestPath;
    const QString kept = ftp->KeptDir();
    // Null means no connection or no way into the run's folder. TBackupRun::FtpConnected stores
    // the result as its client, and callers that work in another folder must change to it
    // themselves.
    Run.OpenFtp = [connectPar, root, kept]() -> std::shared_ptr<TExtFtp> {
        std::shared_ptr<TExtFtp> client;
        QString why;
        if (!OpenFtpConnection(connectPar, client, why))
            return nullptr;
        client->SetKeptDir(kept);
        if (!client->ChangeToDir(root))
            return nullptr;
        return client;
    };
    Ok = true;
}

// Both callers ask only after a step failed, so a cancel during steps that succeed does not end
// the setup here.
bool TRunSequence::CanceledWhileConnecting()
{
    // The cancel ended the wait for the server: the run ends as cancelled,
    // not as one whose destination cannot be reached.
    ProcessMessages();
    return Stopped();
}

void TRunSequence::WriteFtpTimestamp()
{
    // Run.Ftp is tested first because FtpConnected() would open a new client where there is none.
    if (!Run.DoBackup || !Run.Ftp || !Run.FtpConnected())
        return;
    if (CycleRun || Run.ClearDest || Task.WriteTsFile)
        WriteFtpTimestampFile(*Run.Ftp, BaseDir, Task.StartTime);
}

void TRunSequence::WriteFtpVssDocument()
{
    // FtpConnected() comes last, as it may open a connection, and once it is true Run.Ftp can be
    // used without a further test.
    if (!Task.UseVss || Task.DestMode == DestModeZipAll || DocPath.isEmpty() || !Run.FtpConnected())
        return;
    TExtFtp &ftp = *Run.Ftp;
    const QString name = QStringLiteral("VssBackupDoc.xml");
    const QString upload = name + QStringLiteral(".tmp");
    const QString aside = name + QStringLiteral(".~old");
    bool ok = ftp.ChangeToDir(BaseDir) && ftp.CopyFile(DocPath, upload) == 0;
    if (ok) {
        const bool present = ftp.FtpFileExists(name);
        if (present) {
            // A leftover aside copy goes first, since servers differ on a rename onto a present
            // name.
            ftp.DeleteExistingFile(aside);
            ok = ftp.RenameFile(name, aside, true);
        }
        // If setting the old document aside failed, ok is false and neither branch runs. If the
        // upload's rename fails, the old document gets its name back; its aside copy is deleted
        // only after that rename succeeded.
        if (ok && !ftp.RenameFile(upload, name, true)) {
            ok = false;
            if (present)
                ftp.RenameFile(aside, name, true);
        } else if (ok && present) {
            ftp.DeleteFile(aside, true);
        }
    }
    if (!ok) {
        ErrorEntry(FormatFileError(esError | errWrite, name, QString()), Run.FtpError());
        ftp.DeleteExistingFile(upload);
    }
}

void TRunSequence::EmptyFtpDestination(const QString &Dir)
{
    if (!Run.DoBackup) {
        Task.WriteToLog(llShort, QStringLiteral("  ->  ") + SafeFormat(Tr("Contents of directory was deleted: \"%s\""), {Dir})
                                     + QStringLiteral(" (") + Tr("Simulate backup") + QLatin1Char(')'));
        return;
    }
    if (!Run.FtpConnected() || !Run.Ftp->ChangeToDir(Dir))
        return; // nothing there yet
    Sink()->UpdatePrompt(ssDir, Tr("is being deleted"), Dir, 0);
    int count = 0;
    const bool ok = Run.Ftp->DeleteTree(Dir, true, count);
    // Taken before ForceDir, whose own reply could replace the reason the deletion failed.
    const QString detail = ok ? QString() : Run.FtpError();
    // The folder has to exist for the backup that follows, even if the deletion removed it.
    Run.Ftp->ForceDir(Dir);
    ReportEmptied(ok, Dir, count, detail);
    // One error for the whole clearing, however many entries could not be deleted.
    if (!ok)
        ++N.ErrorCount;
}

void TRunSequence::DisconnectFtp()
{
    // Times staged by the uploads are still only in memory, so they are written out before the
    // client goes.
    Run.FlushFtpTimes();
    if (Run.Ftp)
        Run.Ftp->Disconnect();
    Run.Ftp.reset();
    // With Run.Ftp empty, a later FtpConnected() would use this function to connect again.
    // Cleared, it makes that call return false.
    Run.OpenFtp = nullptr;
}
