// The upload of a finished zip archive with its volumes to an FTP server.
// The previous set of parts stays complete until every new part is on the
// server; a failure on the way puts it back whole.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/FtpZipParts.h"

#include "core/fs/XlFileUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "core/transfer/ZipFiles.h"
#include "net/ExtFtpCopyUtils.h"

namespace {

// One part of the archive on its way to the server.
struct TZipPart
{
    QString Local;  // the local volume or archive
    QString Final;  // its name on the server
    QString Upload; // the name it goes up under
    QString Aside;  // the name the old part takes meanwhile
    bool Uploaded = false;
    bool HadOld = false;  // an old part was put aside
    bool Renamed = false; // the upload has the final name
};

} // namespace

bool TBackupRun::EnterZipUploadDir(const QString &RemoteDir)
{
    // A worker left behind holds the old connection: a new one, which starts
    // in the run's folder.
    if (!FtpConnected())
        return false;
    return Ftp->ChangeToDir(RemoteDir) || Ftp->ForceDir(RemoteDir);
}

int TBackupRun::UploadZipSegments(const QString &LocalZip, const QString &RemoteDir, bool DeleteLocal,
                                  std::int64_t &Size, int &Segments, const QString &ZipName)
{
    const int volumes = GetZipSegmentCount(LocalZip);
    Size = GetZipTotalSize(LocalZip);
    Segments = volumes + 1;
    QList<TZipPart> parts;
    for (int i = 0; i < Segments; ++i) {
        TZipPart part;
        part.Local = i < volumes ? GetZipSegmentName(LocalZip, i) : LocalZip;
        part.Final = ZipPartName(ZipName, i, Segments);
        part.Upload = ZipPartUploadName(part.Final);
        part.Aside = ZipPartAsideName(part.Final);
        parts.append(part);
    }
    const auto deleteLocal = [&] {
        if (DeleteLocal)
            DeleteZipSegments(LocalZip, volumes);
    };
    TFileList listing;
    if (!EnterZipUploadDir(RemoteDir) || !Ftp->GetFileList(&listing)) {
        Task.WriteErrorToLog(BackupGroup, Tr("Error changing to subdirectory on FTP server: ") + RemoteDir, FtpError(),
                             QString());
        deleteLocal();
        return esError | errFtpClosed;
    }
    const auto listed = [&](const QString &Name) { return listing.IndexOfRemote(Ftp->ModifyName(Name)) >= 0; };

    int result = 0;
    QString failedName;
    QString errText;
    for (TZipPart &part : parts) {
        if (Stopped()) {
            result = esError | errUserBreak;
            break;
        }
        Sink()->UpdatePrompt(ssTempZip, QString(), part.Final, XlGetFileSize(part.Local));
        failedName = part.Upload;
        // Left by a run that ended before its parts had their names.
        if (listed(part.Upload) && !Ftp->DeleteFile(part.Upload, true)) {
            errText = FtpError();
            result = esError | errDelete;
            break;
        }
        CopyThread = std::make_unique<TWriteFtpThread>(Ftp, part.Local, RemoteDir, part.Upload, nullptr,
                                                       TCopyOptions(), BufferSize(), CopyPriority);
        CopyThread->SetTempDir(Ftp->TempDir());
        qint64 sent = 0;
        result = WaitForFtpThread(errText, sent);
        part.Uploaded = true;
        if (result == 0 && Task.cbVerify && !Stopped()) {
            CopyThread = std::make_unique<TCompareFtpThread>(Ftp, part.Upload, part.Local, sent, nullptr, false,
                                                             false, BufferSize(), CopyPriority);
            CopyThread->SetTempDir(Ftp->TempDir());
            qint64 compared = 0;
            result = WaitForFtpThread(errText, compared);
        }
        if (result != 0)
            break;
    }

    // Every part is up: each takes its name, the old part aside until then.
    if (result == 0) {
        for (TZipPart &part : parts) {
            failedName = part.Final;
            part.HadOld = listed(part.Final);
            if (part.HadOld) {
                if (listed(part.Aside))
                    Ftp->DeleteFile(part.Aside, true);
                if (!Ftp->RenameFile(part.Final, part.Aside, true)) {
                    part.HadOld = false;
                    errText = FtpError();
                    result = esError | errRenameTemp;
                    break;
                }
            }
            if (!Ftp->RenameFile(part.Upload, part.Final, true)) {
                errText = FtpError();
                result = esError | errRenameTemp;
                break;
            }
            part.Renamed = true;
        }
    }

    if (result != 0) {
        Task.WriteErrorToLog(BackupGroup, FormatFileError(result, failedName, QString()), errText, QString());
        // The old set comes back whole; this run's uploads go.
        if (EnterZipUploadDir(RemoteDir)) {
            for (TZipPart &part : parts) {
                if (part.Renamed && !Ftp->RenameFile(part.Final, part.Upload, true))
                    Task.WriteErrorToLog(BackupGroup,
                                         SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""),
                                                    {Tr("File"), part.Final, part.Upload}),
                                         FtpError(), QString());
                if (part.HadOld && !Ftp->RenameFile(part.Aside, part.Final, true))
                    Task.WriteErrorToLog(BackupGroup,
                                         SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""),
                                                    {Tr("File"), part.Aside, part.Final}),
                                         FtpError(), QString());
                if (part.Uploaded && Ftp->DeleteExistingFile(part.Upload) < 0)
                    Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {part.Upload}),
                                         FtpError(), QString());
            }
        }
        deleteLocal();
        return result;
    }

    // The new set is complete: the old parts put aside, the volumes of a
    // larger old set and what earlier runs left go last.
    TFileList now;
    if (Ftp->GetFileList(&now)) {
        QStringList remote;
        for (int i = 0; i < now.Count(); ++i)
            remote.append(now.Info(i).FileName);
        const QStringList stale = StaleZipParts(Ftp->ModifyName(ZipName), Segments, remote);
        for (int i = 0; i < now.Count(); ++i)
            if (stale.contains(now.Info(i).FileName) && !Ftp->DeleteFile(now.Name(i), true))
                Task.WriteErrorToLog(llLongWarning, BackupGroup,
                                     SafeFormat(Tr("Error deleting file: \"%s\""), {now.Name(i)}), FtpError(),
                                     QString());
    }
    deleteLocal();
    return 0;
}
