// The directory processor on an FTP destination: remote folders, the
// comparison with the remote listing, uploads in every single-file form and
// the replacement of a remote copy, which never leaves a name without a
// complete copy.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/FtpCopyRule.h"
#include "engine/run/FtpRunLog.h"

#include "core/fs/NewFileMode.h"
#include "core/seams/ProgressSink.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/settings/SecSuffix.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/NumberUtils.h"
#include "core/text/DateTime.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "net/ExtFtpCopyUtils.h"
#include "net/FtpNames.h"
#include "net/FtpStampRecord.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <cmath>

namespace {

// A broken upload is tried once more after this wait.
constexpr int FtpRetryWaitMs = 2000;
// Uploads wait for one listing of their folder in batches of at least this
// many, or of as many as the folder listed files; in a folder that listed
// more, each is asked for by itself (the listing would cost more).
constexpr int FtpBatchLeast = 256;
constexpr int FtpBatchListedMost = 4096;
// A fresh name's rename waits for others to go in one stream, up to this
// many (a round trip each stream).
constexpr std::size_t FtpRenamesTogether = 128;
// ReplaceFtpFile stopped before the rename, which waits for others.
constexpr int FtpRenameDue = -1;

} // namespace

QString TBackupRun::FtpError()
{
    return Ftp ? Ftp->IndyError() : QString();
}

bool TBackupRun::FtpLost(TDirCounters &Counters, const QString &Detail)
{
    if (Ftp && Ftp->ServerStalled()) {
        FtpEndText = Ftp->StalledText();
        FtpStalled = true;
    }
    Task.WriteErrorToLog(BackupGroup, FtpStalled ? FtpEndText : Tr("FTP connection lost!"),
                         FtpStalled ? QString() : Detail, QString());
    ++Counters.ErrorCount;
    StopRun();
    BuStatus = bsBroken;
    return false;
}

bool TBackupRun::FtpConnected()
{
    if (Ftp && !FFtpAbandoned)
        return true;
    // A worker left behind may still use the old client: a new one, which
    // goes on counting the time-outs in a row.
    FFtpAbandoned = false;
    ++FFtpClient;
    Ftp = OpenFtp ? OpenFtp() : nullptr;
    if (Ftp)
        Ftp->SetTimeoutsInARow(FFtpTimeoutsCarried);
    return Ftp != nullptr;
}

bool TBackupRun::FtpServing(const QString &Dir)
{
    QString end = Tr("FTP connection lost!");
    // A new client (the old one stayed with a worker) starts in the run's
    // folder, not in this one.
    const bool renewed = FFtpAbandoned || !Ftp;
    if (FtpConnected()
        && Ftp->KeepsServing(
            [this, &Dir, renewed] { return Ftp->ReConnect(Dir, true, true) && (!renewed || Ftp->ChangeToDir(Dir)); },
            end))
        return true;
    FtpEndText = end;
    FtpStalled = Ftp && Ftp->ServerStalled();
    Task.WriteErrorToLog(BackupGroup, end, FtpStalled ? QString() : FtpError(), QString());
    StopRun();
    BuStatus = bsBroken;
    return false;
}

bool TBackupRun::FtpStalledNow(const QString &Dir)
{
    if (!Ftp || FFtpAbandoned || !Ftp->ServerStalled() || Stopped())
        return false;
    FtpServing(Dir);
    return true;
}

bool TBackupRun::EnterFtpDir(TDirCall &C, bool Create)
{
    if (C.FtpReady)
        return true;
    if (!FtpConnected())
        return FtpLost(C.Counters, QString());
    const QString dir = ExcludeTrailingSlash(C.DestDir);
    // A folder found missing for an earlier file is not looked for again.
    bool entered = !C.FtpMissing && Ftp->ChangeToDir(dir);
    if (!entered && Create) {
        entered = Ftp->MakeMissingDir(dir, C.FtpMade);
        if (entered)
            Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Creating subdirectory: \"%s\""), {dir}));
    }
    C.FtpFiles.Clear();
    if (!entered) {
        if (!Create) {
            C.FtpMissing = true;
            return true; // not there yet: nothing is stored there
        }
        Task.WriteErrorToLog(BackupGroup, Tr("Error changing to subdirectory on FTP server: ") + dir, FtpError(), QString());
        ++C.Counters.ErrorCount;
        C.Ok = false;
        return false;
    }
    // A folder the server made for this run holds nothing to list.
    if (!C.FtpMade && (!Ftp->GetFileList(&C.FtpFiles) || (!Simulating() && !RemoveFtpLeftovers(C))))
        return FtpLost(C.Counters, FtpError());
    Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Current FTP directory: \"%s\""), {Ftp->CurrentDir()}));
    C.FtpReady = true;
    if (!C.FtpMade && StampRecord().Usable()) {
        // Only the entries of the copies listed here.
        StampRecord().Read(Ftp->CurrentDir(), [&C] {
            QSet<QString> names;
            for (int i = 0; i < C.FtpFiles.Count(); ++i)
                names.insert(C.FtpFiles.Info(i).FileName);
            return names;
        });
        LogFtpTimesProblems();
    }
    return true;
}

bool TBackupRun::MakeFtpDir(TDirCall &C)
{
    if (Simulating())
        return true;
    if (!FtpConnected())
        return FtpLost(C.Counters, QString());
    const QString dir = ExcludeTrailingSlash(C.DestDir);
    if (Ftp->ChangeToDir(dir))
        return true;
    if (Ftp->MakeMissingDir(dir, C.FtpMade)) {
        Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Creating subdirectory: \"%s\""), {dir}));
        return true;
    }
    Task.WriteErrorToLog(BackupGroup, Tr("Error changing to subdirectory on FTP server: ") + dir, FtpError(), QString());
    return false;
}

bool TBackupRun::RemoveFtpLeftovers(TDirCall &C)
{
    const TFtpLeftovers left = FtpLeftovers(
        C.FtpFiles.Count(), [&C](int Index) { return C.FtpFiles.Name(Index); },
        [&C](const QString &Name) { return FtpNameTaken(C, Name); }, FtpMachineMark(), ProcessAlive);
    for (const QString &name : left.Suspect)
        C.FtpSuspect.insert(name);
    if (left.Steps.isEmpty())
        return true;
    const QString dir = Ftp->CurrentDir();
    for (const TFtpLeftoverStep &step : left.Steps) {
        // The name as listed, of the last entry of that local name (a step
        // is rare: looked up, not indexed).
        int listed = C.FtpFiles.Count() - 1;
        while (listed >= 0 && C.FtpFiles.Name(listed) != step.Name)
            --listed;
        const QString from = ChildFtpPath(dir, listed >= 0 ? C.FtpFiles.Info(listed).FileName : QString());
        if (step.RestoreAs.isEmpty()) {
            if (Ftp->DeleteRemoteFile(from))
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File was deleted: \"%s\""), {step.Name}));
            else
                Task.WriteErrorToLog(llLongWarning, BackupGroup,
                                     SafeFormat(Tr("Error deleting file: \"%s\""), {step.Name}), FtpError(), QString());
        } else if (Ftp->RenameRemoteFile(from, ChildFtpPath(dir, Ftp->ModifyName(step.RestoreAs)))) {
            LogFtpRename(step.Name, step.RestoreAs);
        } else {
            Task.WriteErrorToLog(
                BackupGroup,
                SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), step.Name, step.RestoreAs}),
                FtpError(), QString());
        }
    }
    return Ftp->GetFileList(&C.FtpFiles);
}

int TBackupRun::FtpIndexOf(const TDirCall &C, const QString &Name) const
{
    return C.FtpFiles.IndexOfRemote(Ftp->ModifyName(Name));
}

bool TBackupRun::FtpInline(const TCopyProps &Props) const
{
    // A limited rate waits between blocks, which keeps a worker.
    return !FPauseApplied && Props.SInfo.Size <= InlineCopySize && Task.MaxRate == 0;
}

int TBackupRun::SendFtpFile(TDirCall &C, const QString &Dir)
{
    TCopyProps &p = C.Props;
    TCopyOptions options;
    if (p.Compress)
        options.Include(coCompress);
    if (Task.cbZipCompress)
        options.Include(coZipCompress);
    qint64 size = 0;
    int result = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A new connection (the old one stayed with a worker) starts in the
        // run's folder, not in this one.
        const bool renewed = FFtpAbandoned || !Ftp;
        if (!FtpConnected() || !Ftp->ReConnect(Dir, true, true) || (renewed && !Ftp->ChangeToDir(Dir)))
            return esError | errFtpClosed;
        if (attempt > 0) {
            Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Current FTP directory: \"%s\""), {Dir}));
            Ftp->DeleteExistingFile(p.TName);
        }
        const bool append = PrepareFtpUpload(p);
        // Its empty upload found a server that stopped answering: the data
        // would only cost the time-outs once more.
        if (Ftp->ServerStalled()) {
            result = esError | errFtpTimeout;
            break;
        }
        auto upload = std::make_unique<TWriteFtpThread>(Ftp, p.RName, Dir, p.TName, Encryption, options, BufferSize(),
                                                        CopyPriority);
        upload->SetAppendToEmpty(append);
        FFtpSent = -1;
        CopyThread = std::move(upload);
        CopyThread->SetTempDir(Ftp->TempDir());
        result = WaitForFtpThread(p.ErrMsg, size, FtpInline(p), &p.SourceMode, &p.SourceAfter);
        if (append && Ftp && Ftp->AppendRefused()) {
            // The data replaced the empty file: its mode may be the
            // server's again.
            p.ModeSetFirst.reset();
            TellFtpModeAfterData(Ftp ? Ftp->IndyError() : QString());
        }
        if ((result & emNumber) != errFtpClosed || attempt > 0 || Stopped())
            break;
        // The connection broke: once more after a pause.
        for (int waited = 0; waited < FtpRetryWaitMs; waited += EventInterval) {
            Sleep(EventInterval);
            ProcessMessages();
        }
        Task.WriteToLog(llVerbose, QStringLiteral("   => ") + Tr("FTP connection broken - try to reconnect")
                                       + QStringLiteral(" (") + LogDateTimeText(Now()) + QLatin1Char(')'));
        if (!FtpConnected() || !Ftp->ReConnect(Dir, false, true))
            break;
    }
    // The time the upload is to get, before anything is named or stamped.
    if (result == 0)
        NoteChangedSource(p, p.SourceAfter);
    if (result == 0 && Task.cbVerify && !Stopped()) {
        Task.WriteToLog(llVerbose, FileIndent + Tr("Verifying") + QStringLiteral(": \"") + p.TName + QLatin1Char('"'));
        auto compare = std::make_unique<TCompareFtpThread>(Ftp, p.TName, p.RName, size, Encryption,
                                                           p.Compress && !Task.cbZipCompress, Task.cbZipCompress,
                                                           BufferSize(), CopyPriority);
        // A zip's upload counts its source's bytes, not those it sent.
        if (Task.cbZipCompress)
            compare->SetWholeSize(-1);
        CopyThread = std::move(compare);
        CopyThread->SetTempDir(Ftp->TempDir());
        qint64 compared = 0;
        result = WaitForFtpThread(p.ErrMsg, compared, FtpInline(p));
    }
    // Each file keeps its retries, but a server that stopped answering or
    // is gone would cost every later file its time-outs: the run ends.
    if ((result & esError) != 0 && !Stopped() && !FtpServing(Dir))
        return result;
    if ((result & emNumber) == errFtpClosed)
        Task.WriteErrorToLog(BackupGroup, Tr("FTP connection lost!"), p.ErrMsg, QString());
    return result;
}

int TBackupRun::ReplaceFtpFile(TDirCall &C, TFtpFinalStamp *Due)
{
    TCopyProps &p = C.Props;
    const QString dir = ExcludeTrailingSlash(p.DDir);
    const auto taken = [&C](const QString &Name) { return FtpNameTaken(C, Name); };
    const FILETIME now = CurrentFileTime();
    TFtpFinalStamp S;
    S.Time = FileTimeToDateTime(
        ChecksFutureTimes(Task.UseArchivCB, Task.CompareMode) && IsFutureFileTime(p.Timestamps.LastWriteTime, now)
            ? now
            : p.Timestamps.LastWriteTime);
    // Its mode, too, before it takes the name: a private file is never
    // readable by others on the server under its final name. Not asked
    // where the upload has it already: given before its data, or the one
    // the server gives a new file.
    S.Mode = FtpCopyMode(p.SourceMode, ProcessFileUmask(), Task.cbCopyPerms);
    const std::optional<mode_t> &mode = S.Mode;
    // An upload takes the name only whole: a server may keep less than it
    // was sent and still confirm it. Told by the folder's listing after its
    // uploads, else asked first, with what else the answer tells: the time
    // of an upload the server will not stamp, and on the first upload of a
    // connection the mode the server gives a new file. A listed size of 0
    // for bytes sent may be a size the listing left out: asked.
    const bool learnMode = mode && !p.ModeSetFirst && !Ftp->ModesRefused();
    const bool listed = C.FtpListed && !(C.FtpListed->Size == 0 && FFtpSent > 0);
    const TExtFtp::TStoredEntry stored = listed
        ? *C.FtpListed
        : Ftp->StoredEntry(p.TName, Ftp->StampsRefused() && StampRecord().Usable(), learnMode);
    if (listed && learnMode)
        Ftp->LearnNewFileMode(stored);
    if (stored.Size >= 0 && FFtpSent >= 0 && stored.Size != FFtpSent) {
        p.ErrMsg = SafeFormat(Tr("The size of \"%s\" on the server does not fit the data sent"),
                              {JoinFtpPath(dir, p.TName)})
            + QStringLiteral(" (%1 / %2)").arg(stored.Size).arg(FFtpSent);
        return esError | errFtpWrite;
    }
    if (learnMode)
        Ftp->LearnNewFileMode(p.TName);
    const bool modeDue = p.ModeSetFirst
        ? mode && *mode != *p.ModeSetFirst
        : FtpModeStep(mode, Ftp->NewFileMode(), Ftp->ModesRefused()) != TFtpModeStep::None;
    S.ModeSet = !modeDue || SetFtpCopyMode(p.TName, mode);
    // A server that keeps no modes: the one meant is kept here.
    S.UnkeptMode = Ftp->ModesRefused() ? mode : std::nullopt;
    // The upload gets its time before it takes the name: a run that ends
    // in between never leaves a copy stamped with the time of its upload.
    S.Stamped = Ftp->SetTimeStamp(p.TName, S.Time, true);
    if (S.Stamped)
        FFtpKeepsTimes = true;
    // Where it cannot, the time it was meant to have is recorded for the
    // time the upload bears before that takes the name, beside the entry of
    // the replaced copy, which holds for that copy until then: the time told
    // with its size (unstamped, it has not changed), else asked.
    const bool seenDue = (!S.Stamped || S.UnkeptMode) && StampRecord().Usable();
    S.Seen = !seenDue                            ? 0
             : !S.Stamped && stored.TimeGMT > 1.0 ? DateTimeToUnixTime(stored.TimeGMT)
                                                  : FtpSeenTime(p.TName);
    // A step the cancel cut short (the time, the mode, the record) never
    // stands as done: the upload keeps its upload name and the old copy
    // its name; the next run removes the upload.
    if (Sink()->RunControl().Canceled())
        return errUserBreak;
    if (Due && !p.DExist) {
        S.Sent = FFtpSent;
        *Due = std::move(S);
        return FtpRenameDue;
    }
    const bool recorded = S.Seen != 0 && RecordFtpTime(p.EName, S.Seen, S.Time, S.UnkeptMode);
    LogFtpTimesProblems();
    int result = 0;
    // Where the server renames onto a present name the upload replaces the
    // copy at once, so the name never lacks a whole copy. Not where the old
    // copy becomes a security copy, nor for a copy that would bear its
    // upload's time unrecorded (an aside copy left by a kill tells that).
    TExtFtp::TRenameOver over = TExtFtp::TRenameOver::NotReplaced;
    if (p.DExist && !Task.KeepBakCB && (S.Stamped || recorded))
        over = Ftp->RenameOver(p.TName, p.EName);
    if (over == TExtFtp::TRenameOver::Failed) {
        Task.WriteErrorToLog(llVerbose, BackupGroup,
                             SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), p.TName, p.EName}),
                             FtpError(), QString());
        return esError | errRenameTemp;
    }
    if (over == TExtFtp::TRenameOver::Done)
        return CompleteFtpRename(C, S);
    if (p.DExist) {
        // The old copy steps aside until the new one has its name, and comes
        // back when that fails.
        const QString aside = FtpAsideName(p.EName, FtpRunTag(), taken);
        if (FtpIndexOf(C, aside) >= 0)
            Ftp->DeleteFile(aside, true);
        if (!Ftp->RenameFile(p.EName, aside, true)) {
            Task.WriteErrorToLog(llVerbose, BackupGroup,
                                 SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), p.EName, aside}),
                                 FtpError(), QString());
            return esError | errRenameTemp;
        }
        if (!Ftp->RenameFile(p.TName, p.EName, true)) {
            const QString errText = FtpError();
            Task.WriteErrorToLog(llVerbose, BackupGroup,
                                 SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), p.TName, p.EName}),
                                 errText, QString());
            if (!Ftp->RenameFile(aside, p.EName, true))
                Task.WriteErrorToLog(BackupGroup,
                                     SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), aside, p.EName}),
                                     FtpError(), QString());
            return esError | errRenameTemp;
        }
        LogFtpRename(p.TName, p.EName);
        if (!StampFtpFinal(C, S))
            result = esWarning;
        // The new copy has its name: the old one becomes its security copy
        // or goes.
        if (Task.KeepBakCB) {
            if (!MakeFtpSecurityCopy(C, dir, aside))
                result = esWarning;
        } else if (!Ftp->DeleteFile(aside, true)) {
            Task.WriteErrorToLog(llLongWarning, BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {aside}),
                                 FtpError(), QString());
        }
        RemoveLegacyFtpCopies(C);
        DeleteOtherFtpForms(C);
        return result;
    }
    if (!Ftp->RenameFile(p.TName, p.EName, true)) {
        Task.WriteErrorToLog(llVerbose, BackupGroup,
                             SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), p.TName, p.EName}),
                             FtpError(), QString());
        return esError | errRenameTemp;
    }
    return CompleteFtpRename(C, S);
}

int TBackupRun::CompleteFtpRename(TDirCall &C, const TFtpFinalStamp &S)
{
    const TCopyProps &p = C.Props;
    LogFtpRename(p.TName, p.EName);
    const int result = StampFtpFinal(C, S) ? 0 : esWarning;
    RemoveLegacyFtpCopies(C);
    DeleteOtherFtpForms(C);
    return result;
}

void TBackupRun::RemoveLegacyFtpCopies(TDirCall &C)
{
    // What earlier versions left under their upload and aside names; the
    // copy under the final name is the newer one.
    for (const QString &name : C.StoredNames.Removable(LegacyFtpRunNames(C.Props.EName)))
        if (FtpIndexOf(C, name) >= 0)
            Ftp->DeleteFile(name, true);
}

void TBackupRun::DeleteOtherFtpForms(TDirCall &C)
{
    // The other forms of the file go once the new copy has its name.
    for (const QString &other : std::as_const(C.Props.OtherForms))
        if (!Ftp->DeleteFile(other, true))
            Task.WriteErrorToLog(llLongWarning, BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {other}),
                                 FtpError(), QString());
}

// Where the server stamps only the final name, that follows the rename:
// the time meant is recorded by then, or, unrecorded, the replaced copy
// is still aside, which tells the next run not to trust the time.
bool TBackupRun::StampFtpFinal(TDirCall &C, const TFtpFinalStamp &S)
{
    const TCopyProps &p = C.Props;
    const QString dir = ExcludeTrailingSlash(p.DDir);
    bool fine = true;
    // A mode the server did not answer for (the connection broke) is
    // asked for once more under the final name; still unset, it is a
    // warning, as an unset time is.
    if (!S.ModeSet && !SetFtpCopyMode(p.EName, S.Mode)) {
        fine = false;
        Task.WriteErrorToLog(llLongWarning, BackupGroup,
                             QStringLiteral("   => ")
                                 + FormatFileError(esWarning | eoCopy | errPermissions, JoinFtpPath(dir, p.EName),
                                                   QString()),
                             FtpError(), QString());
    }
    if (S.Stamped || Ftp->SetTimeStamp(p.EName, S.Time, true)) {
        FFtpKeepsTimes = true;
        // Its time is its own now; a mode not kept stays recorded for it.
        const qint64 given = !S.UnkeptMode ? 0 : S.Stamped ? S.Seen : FtpSeenTime(p.EName);
        if (given != 0)
            StageFtpTime(p.EName, given, S.Time, S.UnkeptMode);
        else
            StampRecord().StageForget(Ftp->CurrentDir(), Ftp->ModifyName(p.EName));
        return fine;
    }
    // Not asked again, the server's refusal tells why: the last reply
    // is another command's.
    const QString last = FtpError();
    const QString why = Ftp->StampsRefused() ? QStringLiteral("Reported error: ") + Ftp->StampRefusal() : last;
    const QString file = JoinFtpPath(dir, p.EName);
    Task.WriteErrorToLog(llLongWarning, BackupGroup,
                         QStringLiteral("   => ") + FormatFileError(esWarning | eoCopy | errTimeStamp, file, QString()),
                         why, QString());
    return false;
}

void TBackupRun::LogFtpRename(const QString &From, const QString &To)
{
    Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""), {Tr("File"), From, To}));
}

bool TBackupRun::SetFtpCopyMode(const QString &Name, std::optional<mode_t> Mode)
{
    if (!Mode || !Ftp || Ftp->ModesRefused())
        return true;
    if (Ftp->SetFileMode(Name, *Mode))
        return true;
    if (!Ftp->ModesRefused())
        return false;
    Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("The FTP server keeps no file permissions (SITE CHMOD): %s"),
                                                       {Ftp->LastResponseString()}));
    return true;
}

bool TBackupRun::PrepareFtpUpload(TCopyProps &P)
{
    P.ModeSetFirst.reset();
    if (!Ftp || Ftp->ModesRefused())
        return false;
    struct stat st {};
    if (::stat(NameToBytes(P.RName).constData(), &st) != 0)
        return false; // the upload tells its error
    const std::optional<mode_t> wanted = FtpCopyMode(mode_t(st.st_mode), ProcessFileUmask(), Task.cbCopyPerms);
    if (FtpModeStep(wanted, Ftp->NewFileMode(), Ftp->ModesRefused()) != TFtpModeStep::BeforeData)
        return false;
    if (Ftp->AppendRefused()) {
        TellFtpModeAfterData(QString());
        return false;
    }
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    if (Ftp->Flush(&empty, P.TName, false) != 0)
        return false; // the upload itself tries again
    Ftp->LearnNewFileMode(P.TName);
    if (FtpModeStep(wanted, Ftp->NewFileMode(), Ftp->ModesRefused()) != TFtpModeStep::BeforeData)
        return false; // the data replaces the empty file; its mode follows
    if (!SetFtpCopyMode(P.TName, wanted) || Ftp->ModesRefused())
        return false;
    P.ModeSetFirst = wanted;
    return true;
}

void TBackupRun::TellFtpModeAfterData(const QString &Why)
{
    if (FFtpModeAfterDataTold)
        return;
    FFtpModeAfterDataTold = true;
    Task.WriteToLog(llShort, FileIndent
                                 + SafeFormat(Tr("The FTP server takes no data after a file's permissions (APPE): a "
                                                 "private file is readable by others while its data arrives: %s"),
                                              {Why}));
}

TFtpStampRecord &TBackupRun::StampRecord()
{
    if (!FStampRecord)
        FStampRecord = std::make_shared<TFtpStampRecord>(TFtpStampRecord::Of(IniDir, Task.FtpPar));
    return *FStampRecord;
}

qint64 TBackupRun::FtpSeenTime(const QString &Name)
{
    // Asked for under its name on the server, as the listing names it.
    const TDateTime seen = Ftp->GetModTime(Ftp->ModifyName(Name), true);
    return seen > 1.0 ? DateTimeToUnixTime(seen) : 0;
}

namespace {

TFtpStampEntry MeantEntry(TDateTime Time, std::optional<mode_t> Mode)
{
    TFtpStampEntry entry;
    // To the millisecond: a restore never dates the file after its source.
    entry.MeantMs = DateTimeToUnixMs(Time);
    entry.Mode = Mode;
    return entry;
}

} // namespace

bool TBackupRun::RecordFtpTime(const QString &Final, qint64 Seen, TDateTime Time, std::optional<mode_t> Mode)
{
    return StampRecord().Add(Ftp->CurrentDir(), Ftp->ModifyName(Final), Seen, MeantEntry(Time, Mode));
}

void TBackupRun::StageFtpTime(const QString &Final, qint64 Seen, TDateTime Time, std::optional<mode_t> Mode)
{
    StampRecord().Stage(Ftp->CurrentDir(), Ftp->ModifyName(Final), Seen, MeantEntry(Time, Mode));
    LogFtpTimesProblems(); // a folder with many changes is written at once
}

void TBackupRun::KeepFtpFolderMode(const QString &Dir, const FILETIME &Time, mode_t Mode)
{
    if (!Ftp || !StampRecord().Usable())
        return;
    // In the record of the folder above, under the folder's name as the
    // server lists it.
    const QString path = AbsoluteFtpPath(Ftp->CurrentDir(), Ftp->ModifyName(ExcludeTrailingSlash(Dir)));
    const QString parent = FtpParentDir(path);
    const QString name = ExtractLastFtpName(QStringLiteral("/"), path);
    if (Ftp->ModesRefused())
        StampRecord().Stage(parent, name, FtpFolderSeen, MeantEntry(FileTimeToDateTime(Time), Mode));
    else
        StampRecord().StageForget(parent, name);
}

void TBackupRun::FlushFtpTimes()
{
    if (!FStampRecord)
        return;
    FStampRecord->Flush();
    LogFtpTimesProblems();
}

void TBackupRun::LogFtpTimesProblems()
{
    if (FStampRecord)
        ::LogFtpTimesProblems(Task, *FStampRecord, BackupGroup);
}

bool TBackupRun::FtpKeepsNoTimes(TDirCall &C, const QString &Name, TDateTime Time)
{
    if (Ftp->StampsRefused())
        return true;
    if (FFtpKeepsTimes)
        return !*FFtpKeepsTimes;
    if (Simulating())
        return false; // nothing is written to find out
    // An empty upload of this run's name for the copy: a killed run leaves
    // it to the next, which removes it.
    const QString upload = FtpUploadName(Name, FtpRunTag(), [&C](const QString &N) { return FtpNameTaken(C, N); });
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    if (Ftp->Flush(&empty, upload, false) != 0)
        return true; // nothing learnt: the copy goes up again, which is never wrong
    const bool kept = Ftp->SetTimeStamp(upload, Time, true);
    Ftp->DeleteFile(upload, true);
    if (kept || Ftp->Connected())
        FFtpKeepsTimes = kept;
    return !kept;
}

bool TBackupRun::MakeFtpSecurityCopy(TDirCall &C, const QString &Dir, const QString &Old)
{
    const TCopyProps &p = C.Props;
    const TSecSettings &sec = Task.BakSec;
    const QString ext = p.EName.mid(p.DName.size());
    const bool noSuffix = sec.DirMode != sdNone && sec.FileSuffix.isEmpty();
    const QString suffix = noSuffix ? QString() : QLatin1Char('.') + ExpandDirSuffix(sec.FileSuffix);
    if (!Ftp->ChangeToDir(Dir))
        return FtpLost(C.Counters, FtpError());
    const QString dirAbs = Ftp->CurrentDir();
    // Every server call below names its entry by its whole remote path.
    QString secAbs = dirAbs;
    QString shown; // the security folder as the log names it, with "/"
    if (sec.DirMode != sdNone) {
        const QString folder = sec.DirPrefix + sec.DirSuffix;
        const QString secDir = JoinFtpPath(Dir, folder);
        bool entered = Ftp->ChangeToDir(secDir);
        if (!entered && Ftp->ForceDir(secDir)) {
            entered = true;
            Task.WriteToLog(llVerbose,
                            FileIndent + SafeFormat(Tr("Creating subdirectory: \"%s\""), {folder + QLatin1Char('/')}));
        }
        if (entered) {
            secAbs = Ftp->CurrentDir();
            shown = folder + QLatin1Char('/');
        } else {
            Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Could not create directory: \"%s\""), {secDir}),
                                 FtpError(), QString());
        }
        if (!Ftp->ChangeToDir(Dir))
            return FtpLost(C.Counters, FtpError());
    }
    QList<TFtpListItem> items;
    if (!Ftp->ListRemoteFolder(secAbs, items))
        return FtpLost(C.Counters, FtpError());
    QSet<QString> listed;
    for (const TFtpListItem &item : std::as_const(items))
        if (!item.IsDir)
            listed.insert(item.Name);
    const auto isListed = [&](const QString &Name) { return listed.contains(Ftp->ModifyName(Name)); };
    const auto remote = [&](const QString &Folder, const QString &Name) {
        return ChildFtpPath(Folder, Ftp->ModifyName(Name));
    };
    const auto name = [&](int N, int Digits) {
        QString s = suffix;
        s.replace(QLatin1Char('#'), IntToStrZero(Digits, N));
        return InsertSuffix(p.DName, s) + ext;
    };
    const auto remove = [&](const QString &Name) {
        if (Ftp->DeleteRemoteFile(remote(secAbs, Name)))
            Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File was deleted: \"%s\""), {shown + Name}));
        else
            Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {shown + Name}), FtpError(),
                                 QString());
    };

    QString copyName = name(1, HistoryDigits(sec.MaxHist));
    if (sec.MaxHist < 2) {
        copyName = InsertSuffix(p.DName, suffix) + ext;
        if (isListed(copyName))
            remove(copyName);
    } else {
        for (const TFtpRotationStep &step : FtpHistoryRotation(sec.MaxHist, name, isListed)) {
            if (step.From.isEmpty()) {
                remove(step.Name);
                continue;
            }
            const QString from = shown + step.From;
            const QString to = shown + step.Name;
            if (Ftp->RenameRemoteFile(remote(secAbs, step.From), remote(secAbs, step.Name)))
                LogFtpRename(from, to);
            else
                Task.WriteErrorToLog(BackupGroup,
                                     SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), from, to}),
                                     FtpError(), QString());
        }
    }
    if (Ftp->RenameRemoteFile(remote(dirAbs, Old), remote(secAbs, copyName))) {
        LogFtpRename(p.EName, shown + copyName);
        return true;
    }
    // The replaced copy stays under its aside name until the next upload of
    // the file.
    Task.WriteErrorToLog(BackupGroup,
                         SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("File"), Old, shown + copyName}),
                         FtpError(), QString());
    return false;
}

bool TBackupRun::FtpNameTaken(const TDirCall &C, const QString &Name)
{
    return C.StoredNames.Removable({Name}).isEmpty();
}

bool TBackupRun::IsUnlistableFtpDest(const TDirCall &C, const QString &Name)
{
    const QString below = C.DestDir.mid(IncludeTrailingDelimiter(C.DestBase).size());
    return below.contains(QLatin1Char('\\')) || Name.contains(QLatin1Char('\\'));
}

int TBackupRun::ProcessFtpFile(TDirCall &C, const TLocalFile &LocalFile)
{
    TLocalFile L = LocalFile;
    const TFileInfo &info = L.Info;
    if (BreaksFtpCommand(L.F.Name) || IsUnlistableFtpDest(C, L.DestName)) {
        // No command line carries such a name, or no listing gives it back.
        Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Invalid character in file name \"%s\""), {L.ShownName()}));
        ++C.Counters.ErrorCount;
        C.Counters.ErrorBytes += info.Size;
        ++C.Counters.ProcessedCount;
        C.Counters.ProcessedBytes += info.Size;
        return 0;
    }
    if (!EnterFtpDir(C, false))
        return 1;
    const QString dir = ExcludeTrailingSlash(C.DestDir);
    if (FtpStalledNow(dir))
        return 1;
    L.SetEName(L.DestName + L.FormExt);
    const int index = C.FtpReady ? FtpIndexOf(C, L.EName()) : -1;
    L.DestExists = index >= 0;
    TCopyFileFacts facts;
    bool recorded = false; // the copy's time meant is known from the record
    facts.Attr = info.Attr;
    facts.Time = FileTimeToUnixTime(info.FileTime);
    facts.Size = info.Size;
    facts.DestExists = L.DestExists;
    if (L.DestExists) {
        const TFtpFileInfo &remote = C.FtpFiles.Info(index);
        // To the second where the times decide (sizes alone decide only for
        // a copy stored as it is): a listing without MLSD tells a minute or
        // only a day.
        const bool byTime = !Task.UseArchivCB && (Task.CompareMode != CompareOtherSize || !L.FormExt.isEmpty());
        const TDateTime remoteUtc = byTime ? Ftp->ModifiedTimeGMT(remote.FileName, remote)
                                  : remote.ModifiedDateGMT > 1.0 ? remote.ModifiedDateGMT
                                                                 : 0;
        facts.DestTime = remoteUtc > 1.0 ? DateTimeToUnixTime(remoteUtc) : 0;
        L.DestInfo.DateTime = remoteUtc > 1.0 ? UtcToLocalDateTime(remoteUtc) : 0;
        // A copy the server could not stamp bears its upload's time: the
        // time it was meant to have is the one to compare.
        if (const std::optional<TFtpStampEntry> meant = facts.DestTime != 0
                ? StampRecord().Meant(Ftp->CurrentDir(), remote.FileName, facts.DestTime)
                : std::nullopt) {
            facts.DestTime = DateTimeToUnixTime(meant->Time());
            L.DestInfo.DateTime = UtcToLocalDateTime(meant->Time());
            recorded = true;
        }
        L.DestInfo.Size = remote.Size;
        facts.StoredSize = [size = remote.Size] { return size; };
    }
    TCopyFileRules rules;
    rules.ByArchiveBit = Task.UseArchivCB;
    rules.OnlyMarked = Task.cbArchFile || ClearDest;
    rules.CompareMode = Task.CompareMode;
    rules.DeltaTime = Task.DeltaTime;
    if (ChecksFutureTimes(Task.UseArchivCB, Task.CompareMode))
        rules.FutureFrom = CurrentUnixTime() + FutureMarginSecs;
    rules.ZipCopies = Task.cbZipCompress;
    rules.Compress = L.Compress;
    TCopyFileDecision decision = FtpCopyFileAction(facts, rules, L.FormExt.isEmpty());
    if (L.DestExists && decision.Action != TCopyFileAction::Copy && C.FtpSuspect.contains(C.FtpFiles.Name(index))) {
        // A killed run may have left it with the time of its upload.
        decision.Action = TCopyFileAction::Copy;
        decision.Reason = TCopyReason::Time;
    }
    if (decision.Action != TCopyFileAction::Copy && FtpListedTimeInDoubt(facts, rules, L.FormExt.isEmpty(), recorded)
        && FtpKeepsNoTimes(C, L.EName(), FileTimeToDateTime(info.FileTime))) {
        // Its listed time is its upload's, which says nothing of its source.
        Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("The FTP server keeps no times and \"%s\" holds none "
                                                              "meant for \"%s\": it is uploaded again"),
                                                           {StampRecord().FileOf(Ftp->CurrentDir()), L.EName()}));
        decision.Action = TCopyFileAction::Copy;
        decision.Reason = TCopyReason::Time;
    }
    Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File at FTP destination is being examined: \"%s\""),
                                                       {JoinFtpPath(dir, L.EName())}));
    if (decision.Action != TCopyFileAction::Copy) {
        LeaveLocalFile(C, L, decision);
        ++C.Counters.ProcessedCount;
        C.Counters.ProcessedBytes += info.Size;
        return 0;
    }
    const int r = UploadFtpFile(C, L, decision);
    ++C.Counters.ProcessedCount;
    C.Counters.ProcessedBytes += info.Size;
    return r;
}

int TBackupRun::UploadFtpFile(TDirCall &C, const TLocalFile &L, const TCopyFileDecision &Decision)
{
    const TFileInfo &info = L.Info;
    UpdateTotalProgress(C.Counters);
    if (Stopped())
        return 0;
    const QString dir = ExcludeTrailingSlash(C.DestDir);
    const auto taken = [&C](const QString &Name) { return FtpNameTaken(C, Name); };
    const QString upload = FtpUploadName(L.EName(), FtpRunTag(), taken);
    if (Task.WillLog(llVerbose))
        LogCopyLine(L, Decision, upload);
    Sink()->UpdatePrompt(ssFile, QString(), L.SourcePath(), info.Size);
    if (Simulating()) {
        Task.WriteToLog(llShort, FileIndent + SafeFormat(Tr("Would be copied: \"%s\" to \"%s\""),
                                                         {L.ShownName(), JoinFtpPath(dir, L.EName())}));
        ++C.Counters.CopiedCount;
        C.Counters.CopiedBytes += info.Size;
        return 0;
    }
    if (!EnterFtpDir(C, true))
        return Stopped() ? 1 : 2;
    // An upload an earlier run left behind (no source file's copy).
    if (FtpIndexOf(C, upload) >= 0 && !Ftp->DeleteFile(upload, true))
        Task.WriteErrorToLog(llLongWarning, BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {upload}),
                             FtpError(), QString());

    TCopyProps &p = C.Props;
    FillCopyProps(C, L, L.DestName, upload);
    p.Valid = true;
    QStringList forms;
    for (const QString &ext : OtherStoredFormExts(L.FormExt, L.Compress, Encryption != nullptr))
        if (FtpIndexOf(C, L.DestName + ext) >= 0)
            forms.append(L.DestName + ext);
    p.OtherForms = C.StoredNames.Removable(forms);
    p.SStamp = StampForArchiveBit(L.SourcePath());

    int result = SendFtpFile(C, dir);
    // A cancelled upload may have ended at any byte: it never takes the name.
    const bool whole = result == 0 || ((result & esError) == 0 && (result & emNumber) < errUserBreak);
    // In a folder whose listing is short beside its uploads, one listing
    // after a batch of them tells their sizes: no command per file.
    const int listedFiles = C.FtpReady ? C.FtpFiles.Count() : 0;
    if (whole && listedFiles <= FtpBatchListedMost) {
        C.FtpPending.push_back({std::move(C.Props), FFtpSent, FFtpClient});
        C.Props = TCopyProps();
        if (C.FtpPending.size() >= std::size_t(std::max(FtpBatchLeast, listedFiles)))
            return SettleFtpUploads(C) && !Stopped() ? 0 : 1;
        return Stopped() ? 1 : 0;
    }
    if (whole)
        result = ReplaceFtpFile(C);
    return FinishFtpUpload(C, result, true) && !Stopped() ? 0 : 1;
}

bool TBackupRun::SettleFtpUploads(TDirCall &C)
{
    if (C.FtpPending.empty())
        return true;
    std::vector<TDirCall::TFtpPendingUpload> pending;
    pending.swap(C.FtpPending);
    // After a cancel no command holds the end: the uploads keep their
    // upload names, which the next run removes. A run ended otherwise (a
    // server that stopped taking uploads) completes them while the server
    // answers.
    const TRunControl &control = Sink()->RunControl();
    // A client other than the one of the last upload (that one stayed with
    // a worker) starts in the run's folder, not in this one.
    const QString dir = ExcludeTrailingSlash(C.DestDir);
    const bool renewed = FFtpAbandoned || !Ftp || FFtpClient != pending.back().Client;
    QHash<QString, TExtFtp::TStoredEntry> listed;
    bool answering = !control.Canceled() && FtpConnected() && Ftp->ReConnect(dir, true, true)
        && (!renewed || Ftp->ChangeToDir(dir));
    if (answering) {
        QStringList names;
        names.reserve(qsizetype(pending.size()));
        for (const TDirCall::TFtpPendingUpload &u : pending)
            names.append(u.Props.TName);
        listed = Ftp->ListedEntries(names);
        answering = !Stopped() || !listed.isEmpty();
    }
    // Uploads under names the server does not hold yet take them together.
    const bool together = answering && Ftp->RenamesTogether();
    std::vector<TFtpFinalStamp> due;
    bool goOn = true;
    for (TDirCall::TFtpPendingUpload &u : pending) {
        const bool deferred = together && !u.Props.DExist;
        // Reports keep the upload order.
        if (!deferred || !answering || control.Canceled())
            goOn = RenameFtpUploadsTogether(C, due, answering) && goOn;
        C.Props = std::move(u.Props);
        FFtpSent = u.Sent;
        if (!answering || control.Canceled()) {
            goOn = FinishFtpUpload(C, errUserBreak, false) && goOn;
            continue;
        }
        if (const auto found = listed.constFind(C.Props.TName); found != listed.cend())
            C.FtpListed = *found;
        TFtpFinalStamp stamp;
        const int result = ReplaceFtpFile(C, deferred ? &stamp : nullptr);
        C.FtpListed.reset();
        if (result == FtpRenameDue) {
            stamp.Props = std::move(C.Props);
            due.push_back(std::move(stamp));
            if (due.size() >= FtpRenamesTogether)
                goOn = RenameFtpUploadsTogether(C, due, answering) && goOn;
            continue;
        }
        if (!due.empty()) {
            TCopyProps props = std::move(C.Props);
            goOn = RenameFtpUploadsTogether(C, due, answering) && goOn;
            C.Props = std::move(props);
            FFtpSent = u.Sent;
        }
        answering = !Stopped() || (result & esError) == 0;
        goOn = FinishFtpUpload(C, result, true) && goOn;
    }
    goOn = RenameFtpUploadsTogether(C, due, answering) && goOn;
    C.Props = TCopyProps();
    // A cancel that came while the last uploads took their names counts
    // for the run, though nothing is left to stop.
    CheckRunRequests();
    return goOn;
}

bool TBackupRun::RenameFtpUploadsTogether(TDirCall &C, std::vector<TFtpFinalStamp> &Due, bool &Answering)
{
    if (Due.empty())
        return true;
    std::vector<TFtpFinalStamp> due;
    due.swap(Due);
    const TRunControl &control = Sink()->RunControl();
    bool goOn = true;
    // After a cancel nothing is recorded and no command holds the end: the
    // uploads keep their upload names, which the next run removes.
    if (!Answering || control.Canceled()) {
        for (TFtpFinalStamp &d : due) {
            C.Props = std::move(d.Props);
            FFtpSent = d.Sent;
            goOn = FinishFtpUpload(C, errUserBreak, false) && goOn;
        }
        C.Props = TCopyProps();
        return goOn;
    }
    // Each time meant is recorded before its rename is sent.
    QList<TExtFtp::TRenameStep> steps;
    steps.reserve(qsizetype(due.size()));
    for (const TFtpFinalStamp &d : due) {
        if (d.Seen != 0)
            RecordFtpTime(d.Props.EName, d.Seen, d.Time, d.UnkeptMode);
        steps.append({d.Props.TName, d.Props.EName, false, QString()});
    }
    LogFtpTimesProblems();
    const bool sentTogether = Ftp->RenameTogether(steps);
    for (std::size_t i = 0; i < due.size(); ++i) {
        C.Props = std::move(due[i].Props);
        FFtpSent = due[i].Sent;
        const TCopyProps &p = C.Props;
        TExtFtp::TRenameStep &step = steps[qsizetype(i)];
        if (!sentTogether) {
            step.Done = !control.Canceled() && Ftp->RenameFile(p.TName, p.EName, true);
            step.Error = step.Done ? QString() : FtpError();
        }
        int result = 0;
        if (step.Done && control.Canceled()) {
            // Renamed, but the run ends: what follows the rename is left to
            // the next run.
            LogFtpRename(p.TName, p.EName);
        } else if (step.Done) {
            result = CompleteFtpRename(C, due[i]);
        } else if (control.Canceled()) {
            goOn = FinishFtpUpload(C, errUserBreak, false) && goOn;
            continue;
        } else {
            // One line for the file, with the server's own reply to its
            // rename; the upload is of no use under its upload name.
            C.Props.ErrMsg = step.Error;
            result = esError | errRenameTemp;
            if (!Ftp->ServerStalled())
                Ftp->DeleteFile(p.TName, true);
        }
        Answering = !Stopped() || (result & esError) == 0;
        goOn = FinishFtpUpload(C, result, true) && goOn;
    }
    C.Props = TCopyProps();
    return goOn;
}

bool TBackupRun::FinishFtpUpload(TDirCall &C, int Result, bool Clean)
{
    TCopyProps &p = C.Props;
    int result = Result;
    const QString relName = MakeRelativePath(C.SourceBase, p.SName);
    if ((result & esError) != 0 || (result & emNumber) >= errUserBreak) {
        Task.WriteErrorToLog(llVerbose, BackupGroup, FormatUploadError(relName, p.TName, result), p.ErrMsg, QString());
        // The upload is this run's own; what had the final name stays. By
        // its name: the listing at hand may be older than the upload. A
        // refusal is an error only where the upload is listed (a transfer
        // that never began left none).
        if (Clean && !FFtpAbandoned && Ftp && Ftp->Connected() && (result & emNumber) != errRenameTemp
            && !Sink()->RunControl().Canceled() && !Ftp->ServerStalled() && !Ftp->DeleteFile(p.TName, true)) {
            const QString why = FtpError();
            if (Ftp->FtpFileExists(p.TName))
                Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error deleting file: \"%s\""), {p.TName}), why, QString());
        }
    } else if (result == 0) {
        result = frDone;
    }
    // A connection broken twice is this file's error; the next file
    // connects again.
    const int answer = ReportFileResult(result, C);
    p.Valid = false;
    if (FtpStalledNow(ExcludeTrailingSlash(C.DestDir)))
        return false;
    return answer != rrStop;
}

int TBackupRun::WriteFtpJunctionInfo(const QString &DestDir, const QString &Target, int LinkType)
{
    if (Simulating())
        return 0;
    const QString dest = ExcludeTrailingSlash(DestDir);
    const QString folder = ExtractFtpDir(dest);
    const QString name = ExtractLastFtpName(QStringLiteral("/"), dest) + LinkInfoExt;
    if (BreaksFtpCommand(name))
        return int(ERROR_INVALID_NAME);
    if (!FtpConnected() || !Ftp->ForceDir(folder.isEmpty() ? QStringLiteral("/") : folder))
        return int(ERROR_PATH_NOT_FOUND);
    QByteArray data = MakeJunctionInfo(Target, LinkType);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return Ftp->Flush(&buffer, name, false) == 0 ? 0 : int(ERROR_WRITE_FAULT);
}

int TBackupRun::WriteLinkInfo(const QString &DestDir, const QString &Target, int LinkType)
{
    return Task.BuFtp ? WriteFtpJunctionInfo(DestDir, Target, LinkType)
                      : WriteJunctionInfo(DestDir, Target, LinkType);
}
