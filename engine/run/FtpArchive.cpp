// The run's own archives on an FTP destination (methods 4 and 5): written
// into the private temporary folder under the run's own name while the
// connection is closed, then uploaded. The sources of their entries are
// touched only once the archive is on the server.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/RunSequence.h"

#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/seams/FolderChoice.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/settings/VxUtils.h"
#include "core/sys/RunFolders.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "core/transfer/ZipFiles.h"
#include "net/FtpNames.h"
#include "net/FtpUtils.h"

#include <QStandardPaths>

// The paths and the display are set before the simulation test, so a simulated run still shows the
// destination. False then means nothing is to be written: no old files are removed and the
// connection stays as it is.
bool TRunSequence::PrepareFtpArchive()
{
    ZipFinal = JoinFtpPath(BaseDir, ArchiveName);
    const QString tempDir = GetRunTempDir();
    ZipTemp = ArchiveStagingName(tempDir + QStringLiteral("VxTemp.zip"), Run.StagingTag);
    Sink()->SetDestination(Tr("Destination"), ZipFinal + StepText);
    if (Run.Simulating())
        return false;
    // Archives of runs that were killed; never one still being written.
    Run.RemoveOrphanedStaging(ExcludeTrailingDelimiter(tempDir));
    // The server is not kept waiting while the archive is written.
    if (Run.Ftp)
        Run.Ftp->Disconnect();
    return true;
}

bool TRunSequence::ReconnectForArchive()
{
    return Run.FtpConnected() && Run.Ftp->ReConnect(BaseDir, true, false);
}

// Each way out calls CommitZipEntries exactly once, with true after a completed upload and false
// otherwise. A new exit must do the same, or the entries of this archive stay unsettled. Failures
// add to ErrorCount here instead of setting ErrText as UploadRunArchive does.
void TRunSequence::UploadFolderArchive()
{
    if (!ReconnectForArchive()) {
        Sink()->SetPrompt(Tr("Connection to FTP server failed"));
        LogMail(llShort, QStringLiteral("  *** ") + Tr("Connection to FTP server failed"));
        ++N.ErrorCount;
        // The number of segments is not passed to this method, so -1 stands where UploadRunArchive
        // gives its count less one.
        DeleteZipSegments(ZipTemp, -1);
        Run.CommitZipEntries(false, N);
        return;
    }
    Sink()->UpdatePrompt(ssTempZip, QString(), QString(), 0);
    std::int64_t size = 0;
    int segments = 1;
    const int result = Run.UploadZipSegments(ZipTemp, BaseDir, true, size, segments, ArchiveName);
    if (result != 0) {
        AddMail(QStringLiteral("  *** ") + FormatFileError(result, ArchiveName, QString()));
        Task.WriteToLog(llShort, QStringLiteral("  *** ") + Tr("Error writing to FTP server: ") + ArchiveName
                                     + TBackupRun::ZipUploadInfo(segments, size));
        ++N.ErrorCount;
        Run.CommitZipEntries(false, N);
        return;
    }
    Task.WriteToLog(llLong, QStringLiteral("   => ")
                                + SafeFormat(Tr("Zip archive \"%s\" was copied to FTP server"), {ArchiveName})
                                + (Task.cbVerify ? Tr(" and verified") : QString())
                                + TBackupRun::ZipUploadInfo(segments, size));
    Run.CommitZipEntries(true, N);
}

// Without a connection the temporary archive is deleted at once; after a failed upload it is kept
// long enough for SaveTemporaryArchive to offer it to the user. In both cases the entries are
// committed as failed.
void TRunSequence::UploadRunArchive(int Segments)
{
    if (!ReconnectForArchive()) {
        ErrText = Tr("Connection to FTP server failed");
        LogMail(llShort, QStringLiteral("  *** ") + ErrText);
        // The argument is the count less one: an archive of three segments passes 2.
        DeleteZipSegments(ZipTemp, Segments - 1);
        Run.CommitZipEntries(false, N);
        return;
    }
    Sink()->UpdatePrompt(ssTempZip, QString(), QString(), 0);
    std::int64_t size = 0;
    int segments = Segments;
    // Starts as true because the upload gets the pointer only with KeepBakCB on; otherwise the
    // value stays true and adds no error. A backup copy that could not be made counts as one
    // error, yet the upload remains a success and the entries are committed.
    bool copyMade = true;
    const int result =
        Run.UploadZipSegments(ZipTemp, BaseDir, false, size, segments, ArchiveName, Task.KeepBakCB ? &copyMade : nullptr);
    if (result == 0) {
        if (!copyMade)
            ++N.ErrorCount;
        Task.WriteToLog(llShort, QStringLiteral("   => ")
                                     + SafeFormat(Tr("Zip archive \"%s\" was copied to FTP server"), {ArchiveName})
                                     + (Task.cbVerify ? Tr(" and verified") : QString())
                                     + TBackupRun::ZipUploadInfo(segments, size));
        DeleteZipSegments(ZipTemp, segments - 1);
        Run.CommitZipEntries(true, N);
        return;
    }
    ErrText = Tr("Error writing to FTP server: ") + ArchiveName;
    StatusText = Tr("Failed");
    AddMail(QStringLiteral("  *** ") + FormatFileError(result, ArchiveName, QString()));
    Task.WriteToLog(llShort, QStringLiteral("  *** ") + ErrText + TBackupRun::ZipUploadInfo(segments, size));
    // The entries are settled before the user is asked anything. A copy saved locally does not
    // turn the failed upload into a success, so their sources are still treated as not backed up.
    Run.CommitZipEntries(false, N);
    SaveTemporaryArchive(segments);
}

// Whatever the user decides, the temporary segments are deleted at the end unless they were moved
// to their final name within the same folder. A run that is not interactive asks nothing and goes
// straight to the deletion.
void TRunSequence::SaveTemporaryArchive(int Segments)
{
    bool kept = false;
    if (Interactive) {
        // The lock status stays at 1 while the dialogs are open and is put back to 0 after them.
        // An early return added in between would leave it set.
        Sink()->RunControl().SetLockStatus(1);
        QString dir = GetRunTempDir();
        const QString home = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        bool saved = false;
        if (AskConfirmation(Tr("Error copying zip archive to FTP server!\r\nSave temporary zip archive?"))) {
            // A folder that cannot take the archive: the choice again, until
            // one can or the user gives up; the archive is gone only then.
            while (!saved && ChooseFolder(Tr("Copy temporary zip archive file to"), home, dir)) {
                const QString target = IncludeTrailingDelimiter(dir) + ArchiveName;
                // Choosing the temporary folder itself needs just a rename, so the archive is
                // moved and must escape the deletion below. Trailing delimiters are stripped
                // because either path may carry one. For another folder the archive is copied, and
                // the original is still deleted afterwards.
                const bool here = ExcludeTrailingDelimiter(dir) == ExcludeTrailingDelimiter(GetRunTempDir());
                const int code = here ? MoveZipFile(ZipTemp, target, ProgSettings.OtherSettings.MaxWaitTime)
                                      : CopyZipFile(ZipTemp, target);
                if (code == 0) {
                    saved = true;
                    kept = here;
                    Task.WriteToLog(llVerbose,
                                    QStringLiteral("      => ")
                                        + SafeFormat(Tr("Temporary zip archive saved as \"%s\""), {target})
                                        + (Segments >= 2 ? QStringLiteral(" (%1 S)").arg(Segments) : QString()));
                } else {
                    // After an error saved stays false, so the loop opens the folder choice again
                    // once the message is closed. Cancelling that choice ends the loop with the
                    // archive unsaved.
                    const QString text = SafeFormat(Tr("Error writing to \"%s\""), {target});
                    ErrorEntry(text, code);
                    ShowErrorMessage(text + QStringLiteral("\r\n") + GetSystemErrorText(std::uint32_t(code)));
                }
            }
        }
        Sink()->RunControl().SetLockStatus(0);
    }
    if (!kept)
        DeleteZipSegments(ZipTemp, Segments - 1);
}
