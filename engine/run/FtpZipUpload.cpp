// The upload of a finished zip archive with its volumes to an FTP server,
// and the security copies of the run's archive there.
// The previous set of parts stays complete until every new part is on the
// server; a failure on the way puts it back whole.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/FtpCopyRule.h"
#include "engine/run/FtpZipParts.h"

#include "engine/run/ArchiveCopies.h"
#include "engine/run/RunDestination.h"

#include "core/fs/NewFileMode.h"
#include "core/fs/XlFileUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/Translate.h"
#include "core/transfer/ZipFiles.h"
#include "net/ExtFtpCopyUtils.h"
#include "net/FtpNames.h"

#include <QHash>
#include <QSet>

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
                                  std::int64_t &Size, int &Segments, const QString &ZipName, bool *CopyMade)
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
    // The parts of the set on the server before this upload.
    const int oldCount = ListedZipPartCount(ZipName, listed);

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
        std::optional<mode_t> mode;
        result = WaitForFtpThread(errText, sent, false, &mode);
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
        // The part takes the local archive's mode before its name, asked
        // once more where the server gave no answer (the connection broke).
        const std::optional<mode_t> partMode = FtpCopyMode(mode, ProcessFileUmask(), false);
        if (!SetFtpCopyMode(part.Upload, partMode) && !SetFtpCopyMode(part.Upload, partMode))
            Task.WriteErrorToLog(llLongWarning, BackupGroup,
                                 FormatFileError(esWarning | eoCopy | errPermissions, part.Final, QString()),
                                 FtpError(), QString());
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

    // The new set is complete: the old set becomes the newest security
    // copy, or its parts put aside and the volumes of a larger old set go
    // with what earlier runs left.
    QSet<QString> kept;
    if (CopyMade)
        *CopyMade = true;
    if (CopyMade && oldCount > 0) {
        QStringList oldParts;
        for (int j = 0; j < oldCount; ++j) {
            const bool last = j == oldCount - 1;
            const int i = last ? Segments - 1 : j;
            // A volume beyond the new set's was not touched.
            const bool aside = (last || j < Segments - 1) && parts[i].HadOld;
            oldParts.append(aside ? parts[i].Aside : ZipPartName(ZipName, j, oldCount));
        }
        if (!MakeFtpArchiveCopy(RemoteDir, ZipName, oldParts)) {
            *CopyMade = false;
            for (const QString &name : std::as_const(oldParts))
                kept.insert(Ftp->ModifyName(name));
        }
        if (!EnterZipUploadDir(RemoteDir)) {
            deleteLocal();
            return 0;
        }
    }
    TFileList now;
    if (Ftp->GetFileList(&now)) {
        QStringList remote;
        for (int i = 0; i < now.Count(); ++i)
            remote.append(now.Info(i).FileName);
        const QStringList stale = StaleZipParts(Ftp->ModifyName(ZipName), Segments, remote);
        for (int i = 0; i < now.Count(); ++i)
            if (stale.contains(now.Info(i).FileName) && !kept.contains(now.Info(i).FileName)
                && !Ftp->DeleteFile(now.Name(i), true))
                Task.WriteErrorToLog(llLongWarning, BackupGroup,
                                     SafeFormat(Tr("Error deleting file: \"%s\""), {now.Name(i)}), FtpError(),
                                     QString());
    }
    deleteLocal();
    return 0;
}

bool TBackupRun::MakeFtpArchiveCopy(const QString &RemoteDir, const QString &ZipName, const QStringList &OldParts)
{
    const TSecSettings &sec = Task.BakSec;
    if (!EnterZipUploadDir(RemoteDir))
        return false;
    const QString dirAbs = Ftp->CurrentDir();
    QString secAbs = dirAbs;
    QString shown; // the copies' folder as the log names it, with "/"
    if (sec.DirMode != sdNone) {
        const QString folder = sec.DirPrefix + sec.DirSuffix;
        const QString secDir = JoinFtpPath(RemoteDir, folder);
        if (!Ftp->ChangeToDir(secDir) && !Ftp->ForceDir(secDir)) {
            Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Could not create directory: \"%s\""), {secDir}),
                                 FtpError(), QString());
            return false;
        }
        secAbs = Ftp->CurrentDir();
        shown = folder + QLatin1Char('/');
        if (!Ftp->ChangeToDir(RemoteDir))
            return false;
    }
    // The copies' folder as the steps below leave it, by server names.
    QHash<QString, TDateTime> listed;
    {
        QList<TFtpListItem> items;
        if (!Ftp->ListRemoteFolder(secAbs, items)) {
            Task.WriteErrorToLog(BackupGroup, Tr("Error changing to subdirectory on FTP server: ") + secAbs,
                                 FtpError(), QString());
            return false;
        }
        for (const TFtpListItem &item : std::as_const(items))
            if (!item.IsDir && !item.IsLink)
                listed.insert(item.Name, item.Modified);
    }
    const auto isListed = [&](const QString &Name) { return listed.contains(Ftp->ModifyName(Name)); };
    const auto remote = [&](const QString &Folder, const QString &Name) {
        return ChildFtpPath(Folder, Ftp->ModifyName(Name));
    };
    // The parts of a present copy by their names.
    const auto partsOf = [&](const QString &Name) {
        const int count = ListedZipPartCount(Name, isListed);
        QStringList names;
        for (int j = 0; j < count; ++j)
            names.append(ZipPartName(Name, j, count));
        return names;
    };
    const auto rename = [&](const QString &FromAbs, const QString &From, const QString &To) {
        if (Ftp->RenameRemoteFile(FromAbs, remote(secAbs, To))) {
            listed.remove(Ftp->ModifyName(From));
            listed.insert(Ftp->ModifyName(To), 0);
            LogFtpRename(From, shown + To);
            return true;
        }
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), From, shown + To}),
                             FtpError(), QString());
        return false;
    };
    // Moves the parts From (their names now, in the folder FromAbs) to the
    // parts of the copy To, all or none.
    const auto moveSet = [&](const QString &FromAbs, const QStringList &From, const QString &To) {
        for (int j = 0; j < From.size(); ++j) {
            if (rename(ChildFtpPath(FromAbs, Ftp->ModifyName(From[j])), From[j],
                       ZipPartName(To, j, int(From.size()))))
                continue;
            for (int k = 0; k < j; ++k) {
                const QString moved = ZipPartName(To, k, int(From.size()));
                if (Ftp->RenameRemoteFile(remote(secAbs, moved), ChildFtpPath(FromAbs, Ftp->ModifyName(From[k])))) {
                    listed.remove(Ftp->ModifyName(moved));
                    if (FromAbs == secAbs)
                        listed.insert(Ftp->ModifyName(From[k]), 0);
                }
            }
            return false;
        }
        return true;
    };

    const TDateTime limit = SecurityCopyAgeLimit(*this, sec.AgeInWeeks);
    TArchiveCopyStore store;
    store.Present = [&](const QString &Name, bool OrVolumes) {
        return isListed(Name) || (OrVolumes && isListed(ZipPartName(Name, 0, 2)));
    };
    store.PastAge = [&](const QString &Name) {
        const TDateTime time = listed.value(Ftp->ModifyName(Name));
        return time > 0 && time <= limit;
    };
    store.Remove = [&](const QString &Name, const QString &) {
        // Every volume under the name goes, so no stale one joins the set
        // that takes it.
        const QStringList names = StaleZipParts(Ftp->ModifyName(Name), 0, listed.keys());
        bool ok = true;
        for (const QString &server : names) {
            if (Ftp->DeleteRemoteFile(ChildFtpPath(secAbs, server))) {
                listed.remove(server);
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File was deleted: \"%s\""), {shown + server}));
            } else {
                ok = false;
                Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {shown + server}),
                                     FtpError(), QString());
            }
        }
        return ok;
    };
    store.Move = [&](const QString &From, const QString &To) { moveSet(secAbs, partsOf(From), To); };
    RotateArchiveCopies(ZipName, sec, store);

    const QString first = ArchiveCopyName(ZipName, sec, 1);
    if (store.Present(first, true) && !store.Remove(first, QString()))
        return false;
    return moveSet(dirAbs, OldParts, first);
}
