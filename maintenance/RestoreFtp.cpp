// The restore from an FTP server: the scan of the remote folders into the
// transfer list, the write phase that downloads every file to a staging
// name beside its target, and the links described on the server.
//
// The client maps no name: every file and folder is asked for exactly as
// the server lists it, whatever case the backup's name rules gave its
// escapes. The local name of a listed one is its escapes undone, and
// targets are found through the same mapping the backup made of them
// (RemoteNames).
#include "maintenance/RestoreRun.h"
#include "maintenance/EncryptedFolders.h"

#include "core/fs/FileUtils.h"
#include "core/fs/HandleStream.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/CopyForms.h"
#include "maintenance/KeptAsStored.h"
#include "maintenance/RemoteNames.h"
#include "maintenance/RunLeftoverFiles.h"
#include "maintenance/WorkerWait.h"
#include "engine/run/FtpRunLog.h"
#include "net/ExtFtpCopyUtils.h"
#include "net/FtpNames.h"
#include "net/FtpUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

const QString RestoreGroup = QStringLiteral("R");
const QString DirIndent = QStringLiteral("   => ");
constexpr int DefaultFtpBufferSize = 262144;
// A link description is a few lines; a larger file is not downloaded.
constexpr qint64 MaxRemoteLinkSize = 64 * 1024;

int FtpBufferSize()
{
    const int setting = ProgSettings.CopySettings.FTPBufferSize;
    return setting > 0 ? setting : DefaultFtpBufferSize;
}

// The local entry of Dir (with "/") that the listed name Name (escapes
// undone) stands for, else Name itself.
QString LocalNameOf(TRemoteNameMap &Names, const QString &Dir, const QString &Name, bool IsDir)
{
    QString local;
    return Names.Find(Dir, Name, IsDir, local) == TRemoteMatch::Found ? local : Name;
}

QString FoundText(int Selected)
{
    return Tr("Found: ") + FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), Selected, true);
}

} // namespace

TBuResult TRestoreRun::RestoreFromFtp(const std::shared_ptr<TExtFtp> &Ftp, bool Prompt, bool Quiet, int Wait)
{
    FMayAsk = Prompt;
    FFtp = Ftp;
    // Names are taken as listed; the task's name rules only find targets.
    FFtp->SetCaseMode(tcNone);
    FFtp->SetReplaceChars(QString());
    const QString remoteRoot = FFtp->CurrentDir();
    FFtpRoot = remoteRoot;
    const QString location = MakeFtpUrl(Task.FtpPar, remoteRoot);

    Task.RestMode = rmSeparateFiles; // the only layout on a server
    Task.UpdateOptions(QString());
    BeginScan(Quiet, Tr("Scanning directories"));
    FMasks = TSecCopyMasks();
    FFilter.SetMode(fmOff);

    TFileTransferList list;
    FTargets.Reset(list);
    FFtpKeptNames.clear();
    FFtpStamps.emplace(TFtpStampRecord::Of(IniDir, Task.FtpPar));
    bool rootBackup = false;
    if (Task.Origin) {
        // As from a folder: the backup of the root "/" holds only folders
        // that exist there (under the names the backup gave them).
        QList<TFolderEntry> entries;
        TFileList files;
        TDirectoryList dirs;
        if (FFtp->ChangeToDir(FFtpRoot) && FFtp->GetFileList(&files) && FFtp->GetDirList(&dirs)) {
            for (int i = 0; i < files.Count(); ++i)
                entries.append({LocalFtpName(files.Name(i)), false});
            for (int i = 0; i < dirs.Count(); ++i)
                entries.append({LocalFtpName(dirs.Name(i)), true});
        }
        TRemoteNameMap rootNames(Task.FtpPar.InvalidChars, Task.FtpPar.CaseMode);
        rootBackup = IsRootBackup(entries, [&rootNames](const QString &Dir) {
            const QString name = LocalNameOf(rootNames, QStringLiteral("/"), Dir.mid(1), true);
            return IsPlainEntryName(name) && DirectoryExists(QLatin1Char('/') + name);
        });
    }
    QString targetRoot, targetText, targetFs;
    const int targets = ChooseTarget(rootBackup, LocalFtpName(FFtpRoot), list, targetRoot, targetText, targetFs);
    if (targets > 0)
        ScanFtpDir(targetRoot, QString(), QString(), list);
    FFtpTls = FFtp->TlsInUse();
    // The user may take long over the list: the write phase connects anew.
    FFtp->Disconnect();
    if (!EndScan(Prompt, Quiet, targets, targetFs, false))
        return brError;

    TRestorePlan plan;
    plan.Targets = targets;
    plan.Wait = FinalWait(Prompt, Quiet, Wait);
    plan.TargetRoot = targetRoot;
    plan.TargetText = targetText;
    plan.SourceText = location;
    plan.FromPlace = location;
    return FinishRestore(Prompt, list, plan);
}

void TRestoreRun::ScanFtpDir(const QString &TargetRoot, const QString &Rel, const QString &RemoteRel,
                             TFileTransferList &List, int Depth)
{
    TStatusSink *status = GetStatusSink();
    if (status->Stopped() || Stopped())
        return;
    const QString targetDir = TargetRoot + Rel;
    const QString remoteDir = RemoteRel.isEmpty() ? FFtpRoot : ChildFtpPath(FFtpRoot, RemoteRel);
    status->SetStatus(remoteDir);

    TFileList files;
    TDirectoryList dirs;
    if (!FFtp->ChangeToDir(remoteDir) || !FFtp->GetFileList(&files) || !FFtp->GetDirList(&dirs)) {
        // A folder that cannot be read is not empty: its files stay unrestored.
        ScanError(List, remoteDir, SafeFormat(Tr("Cannot read \"%s\""), {remoteDir}), FFtp->IndyError());
        return;
    }
    for (const QString &name : FFtp->LeftOutNames())
        if (name != QLatin1String(".") && name != QLatin1String("..")) // listed by some servers
            ScanError(List, remoteDir, SafeFormat(Tr("Invalid name \"%s\" listed in \"%s\""), {name, remoteDir}));

    if (RemoteRel.isEmpty())
        List.AddItem(ShortenPath(Task.FtpPar.Directory, 50), ftRoot, remoteDir, TargetRoot, 0, 0);
    else if (Counters.Selected == 0)
        List.AddItem(ShortenPath(RemoteRel, 50), ftSubRoot, remoteDir, targetDir, 0, 0);
    const int dirIndex = List.AddAndSelectItem(QStringLiteral("./") + Rel, ftDir, remoteDir, targetDir, 0, 0);

    const auto folders =
        std::make_shared<const TEntryFolders>(TEntryFolders{ChildFtpPath(remoteDir, QString()), targetDir});
    // The folder as the backup run named it in its record.
    const QString recordDir = FFtp->CurrentDir();
    TRemoteNameMap localNames(Task.FtpPar.InvalidChars, Task.FtpPar.CaseMode);
    // A folder of encrypted names only: a file among them with every mark
    // of the run overwritten is told once the folder's other copies are in.
    const auto passedOver = [&](int I) {
        return StoredFileUse(LocalFtpName(files.Name(I)), files.Info(I).Size, TLeftoverPlace::Ftp)
            == TStoredFileUse::PassOverLeftover;
    };
    // A copy a killed run set aside stands in for its final name where
    // that is missing: the last whole version of the file. The set of the
    // listed names is made only for a folder that holds such a copy.
    std::optional<QSet<QString>> listedSet;
    const auto isListed = [&](const QString &F) {
        if (!listedSet) {
            listedSet.emplace();
            listedSet->reserve(files.Count());
            for (int i = 0; i < files.Count(); ++i)
                listedSet->insert(files.Name(i));
        }
        return listedSet->contains(F);
    };
    const auto standsFor = [&](int I) {
        return FtpAsideStandsFor(files.Name(I), isListed, FtpMachineMark(), ProcessAlive);
    };
    // The names the copies stand for; a folder may list millions, so they
    // are told one by one, never kept in a list.
    const auto forEachStored = [&](const std::function<void(const QString &)> &Take) {
        for (int i = 0; i < files.Count(); ++i)
            if (!passedOver(i))
                Take(files.Name(i));
            else if (const QString f = standsFor(i); !f.isEmpty())
                Take(f);
    };
    TEncryptedFormNames storedForms;
    forEachStored([&storedForms](const QString &Name) { storedForms.Add(Name); });
    const bool encryptedNames = storedForms.All();
    // The times meant for these copies and the modes meant for the
    // subfolders only, however large the record.
    FFtpStamps->Read(recordDir, [&] {
        QSet<QString> recorded;
        forEachStored([&recorded](const QString &Name) { recorded.insert(Name); });
        for (int i = 0; i < dirs.Count(); ++i)
            recorded.insert(dirs.Name(i));
        return recorded;
    });
    LogFtpTimesProblems(Log, *FFtpStamps, RestoreGroup);
    // Taken now: the subfolders' scans read their own records.
    QList<std::optional<mode_t>> dirModes;
    dirModes.reserve(dirs.Count());
    for (int i = 0; i < dirs.Count(); ++i) {
        const std::optional<TFtpStampEntry> meant = FFtpStamps->Meant(recordDir, dirs.Name(i), FtpFolderSeen);
        dirModes.append(meant && meant->Mode ? meant->Mode : dirs.Info(i).Mode);
    }
    for (int i = 0; i < files.Count(); ++i) {
        const TFtpFileInfo &info = files.Info(i);
        const QString source = ChildFtpPath(remoteDir, files.Name(i));
        QString listed = files.Name(i); // the name the file stands for
        if (passedOver(i)) {
            listed = standsFor(i);
            if (listed.isEmpty()) {
                // An upload or a replaced copy of a backup run, never the backup.
                PassOverLeftover(source, LocalFtpName(files.Name(i)));
                continue;
            }
            LogTakenAsideCopy(Log, source, ChildFtpPath(remoteDir, listed));
        }
        const TFtpRestoreItem item = FtpRestoreItem(LocalFtpName(listed), Task.GzUnpack, Task.ZipUnpack, FLinksAllowed);
        if (!item.Taken)
            continue;
        const QString name = IsPlainEntryName(item.Name) ? LocalNameOf(localNames, targetDir, item.Name, false) : item.Name;
        if (!IsPlainEntryName(name)) {
            // Never a name that leaves its folder.
            ScanError(List, source, SafeFormat(Tr("Invalid name \"%s\" listed in \"%s\""), {listed, remoteDir}));
            continue;
        }
        if (!Task.RFilter.MatchesFilter(name))
            continue;
        // The server's time of the copy (UTC), to the second where it tells
        // it: a listing without MLSD tells a minute or only a day. Where the
        // server kept no time or mode, the ones meant as this machine kept
        // them.
        const TDateTime listedTime = FFtp->ModifiedTimeGMT(files.Name(i), info);
        const std::int64_t listedSecs = listedTime > 0 ? DateTimeToUnixTime(listedTime) : 0;
        const TFtpCopyFacts copy = FtpCopyFacts(
            listedTime, info.Mode,
            listedSecs != 0 ? FFtpStamps->Meant(recordDir, listed, listedSecs) : std::nullopt);
        const TDateTime stamp = copy.Time;
        const std::int64_t t = stamp > 0 ? DateTimeToUnixTime(stamp) : 0;
        if (!MatchesAge(FAge.Kind, t, FAge.Limit))
            continue;
        ++Counters.Found;
        const QString target = targetDir + name;
        if (!OverwritesTarget(target, t))
            continue;
        const TFileType kind = item.IsLink ? ftLink : ftFile;
        // A name of a form is told by its bytes once downloaded: encrypted
        // or not, and whether it is a copy at all.
        const bool byContent = !item.IsLink && TellsFormByContent(listed);
        const bool encrypted = item.Encrypted && !byContent;
        // The folders are shared, and the listed name too where the target
        // keeps it: a folder of a million files holds each name once.
        TFileTransferInfo entry(kind, folders, files.Name(i), name, stamp, 0, 0, info.Size, info.Size,
                                item.Compressed, item.ZipCompressed, encrypted, true);
        entry.SetListedMode(copy.Mode);
        entry.ProvableCopy = encryptedNames && byContent && IsEncryptedFormName(listed);
        if (byContent) {
            // Kept as it is, it replaces the target its name stands for.
            const QString kept = LocalNameOf(localNames, targetDir, LocalFtpName(listed), false);
            if (IsPlainEntryName(kept) && kept != name + listed.mid(listed.lastIndexOf(QLatin1Char('.'))))
                FFtpKeptNames.insert(source, kept);
        }
        if (const int found = FTargets.Find(targetDir, name); found >= 0) {
            TFileTransferInfo &e = List.GetFileTransferInfo(found);
            if (byContent || (e.FType == ftFile && TellsFormByContent(FtpNameOf(e.FSource())))) {
                // "x" beside "x.gz", or "x.gz" beside "x.zip": one may be a
                // file of the user that comes back under its own name, so
                // both are taken; the newer is written last.
                if (entry.FTimeStamp < e.FTimeStamp)
                    std::swap(entry, e);
                List.AddEntry(name, std::move(entry));
                ++Counters.Selected;
                continue;
            }
            // Two forms of one file (a copy and a ".gz" of it): the newer.
            if (e.FType == kind && e.FTimeStamp < stamp)
                e = std::move(entry);
            continue;
        }
        // Kept as the list index alone: the target is read from the entry.
        FTargets.Insert(List.AddEntry(name, std::move(entry)));
        ++Counters.Selected;
        QCoreApplication::processEvents();
    }
    status->SetInfo(FoundText(Counters.Selected));
    if (dirIndex == List.Count() - 1)
        List.SetFileType(dirIndex, ftEmpty);

    for (int i = 0; i < dirs.Count(); ++i) {
        if (status->Stopped() || Stopped())
            return;
        const QString sub = JoinFtpPath(RemoteRel, dirs.Name(i));
        const QString name = LocalNameOf(localNames, targetDir, LocalFtpName(dirs.Name(i)), true);
        if (!IsPlainEntryName(name)) {
            ScanError(List, ChildFtpPath(FFtpRoot, sub),
                      SafeFormat(Tr("Invalid name \"%s\" listed in \"%s\""), {dirs.Name(i), remoteDir}));
            continue;
        }
        if (Depth + 1 >= TExtFtp::DefaultMaxTreeDepth) {
            // A server that lists a new folder in every folder ends here.
            ScanError(List, ChildFtpPath(FFtpRoot, sub),
                      SafeFormat(Tr("Folders nested deeper than %d levels: %s"),
                                 {TExtFtp::DefaultMaxTreeDepth, ChildFtpPath(FFtpRoot, sub)}));
            continue;
        }
        const int first = List.Count();
        ScanFtpDir(TargetRoot, Rel + name + QLatin1Char('/'), sub, List, Depth + 1);
        // The folder made of it takes the bits it is listed with, or those
        // meant for it where the server keeps none.
        const std::optional<mode_t> listed = dirModes.at(i);
        for (int k = first; k < List.Count() && listed; ++k) {
            TFileTransferInfo &e = List.GetFileTransferInfo(k);
            if (e.FType == ftDir || e.FType == ftEmpty) {
                e.SetListedMode(listed);
                break;
            }
        }
        List.AddItem(QStringLiteral(".."), ftDirUp, remoteDir, targetDir, 0, 0);
    }
}

void TRestoreRun::WriteFtpFiles(TFileTransferList &List)
{
    const int total = BeginWrite(List);
    Log.WriteToLog(llVerbose, DirIndent + SafeFormat(Tr("FTP root directory: \"%s\""), {IncludeTrailingSlash(FFtpRoot)}));
    FFtpEncryptedDirs.clear();
    FFtpSecondPass = false;
    std::vector<int> heldBack;
    for (int i = 0; i < List.Count() && !Stopped(); ++i) {
        TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (!e.IsSelected)
            continue;
        if (e.FType == ftDir || (e.FType == ftEmpty && Task.EmptyDirs)) {
            MakeTargetFolder(e);
            Log.WriteToLog(llVerbose, DirIndent + SafeFormat(Tr("Current FTP directory: \"%s\""), {e.FSource()}));
        } else if (e.FType == ftFile) {
            const int errors = Counters.Errors;
            FHeldBack = false;
            WriteFileEntry(e, total);
            if (FHeldBack)
                heldBack.push_back(i);
            if (Counters.Errors > errors && !KeepConnection())
                return;
        }
    }
    // Files held back until the other copies of their folders were in.
    FFtpSecondPass = true;
    for (const int i : heldBack) {
        if (Stopped())
            break;
        const int errors = Counters.Errors;
        WriteFileEntry(List.GetFileTransferInfo(i), total);
        if (Counters.Errors > errors && !KeepConnection())
            return;
    }
    if (Stopped())
        return;
    MakeLinks(List);
    // Folders take their modes once their files are in.
    FolderModes(List);
}

QString TRestoreRun::LocalFtpName(const QString &Listed) const
{
    return RetrieveFtpName(Listed, Task.FtpPar.InvalidChars);
}

bool TRestoreRun::KeepConnection()
{
    QString end;
    if (FFtp->KeepsServing([this] { return FFtp->Connected() || FFtp->ReConnect(FFtpRoot, false, false); }, end))
        return true;
    Sink()->WriteStatus(2, Tr("FTP connection lost!"));
    // The server is named on the error line itself, at every log level.
    LogError(RestoreGroup, end, FFtp->IndyError());
    ++Counters.Errors;
    return false;
}

bool TRestoreRun::TellsFormByContent(const QString &ListedName) const
{
    return HasCopyFormName(ListedName, {Task.GzUnpack, Task.ZipUnpack, !Task.NoDecrypt});
}

QString TRestoreRun::FtpNameOf(const QString &RemotePath)
{
    return RemotePath.mid(RemotePath.lastIndexOf(QLatin1Char('/')) + 1);
}

int TRestoreRun::RunFtpThread(TFileTransferInfo &Entry, const TTargetFolder &Folder, const QString &StagingLeaf,
                              std::unique_ptr<THandleStream> Created, QString &ErrMsg)
{
    ErrMsg.clear();
    const QString Staging = Folder.PathOf(StagingLeaf);
    const QString listedName = FtpNameOf(Entry.FSource());
    const QString remoteDir = Entry.FSource().left(Entry.FSource().lastIndexOf(QLatin1Char('/')));
    const bool byContent = TellsFormByContent(listedName);
    TReadFtpThread thread(FFtp, Entry.FSource(), Staging, Entry.FSize,
                          Entry.Encrypted || byContent ? FDecryption : nullptr, Entry.Compressed,
                          Entry.ZipCompressed, FtpBufferSize());
    thread.SetCreatedDest(std::move(Created));
    if (byContent) {
        // The copy's name as the backup meant it, escapes undone.
        const QString dest = Entry.FDest();
        thread.TellFormByContent(QString(), dest.mid(dest.lastIndexOf(QLatin1Char('/')) + 1) +
                                                listedName.mid(listedName.lastIndexOf(QLatin1Char('.'))));
    }
    const int code = RunFtpWorkerToEnd(thread, *FFtp, ErrMsg, Entry.FSize);
    if (code != 0) {
        if (ErrMsg.isEmpty() && (code & emNumber) != errDecrypt && (code & emNumber) != errUserBreak)
            ErrMsg = FFtp->IndyError();
        if ((code & emNumber) == errCorrupt)
            ErrMsg = DamagedCopyText(Entry.FSource(), ErrMsg);
        return code;
    }
    if (thread.WholeEncrypted())
        FFtpEncryptedDirs.insert(remoteDir);
    if (thread.KeptAsStored() && thread.Ambiguous() && Entry.ProvableCopy) {
        // No mark of the run in a folder of encrypted names: a damaged copy
        // once another copy there is whole; until then it waits.
        if (FFtpEncryptedDirs.contains(remoteDir)) {
            ErrMsg = DamagedCopyText(Entry.FSource(), NotEncryptedCopy().Damage);
            return esError | eoDecrypt | errCorrupt;
        }
        if (!FFtpSecondPass) {
            FHeldBack = true;
            return StateHeldBack; // the staging file goes
        }
    }
    if (thread.KeptAsStored()) {
        // No copy of the run: the file comes back under its own name.
        if (thread.Ambiguous())
            LogKeptAsStored(Log, Entry.FSource(), thread.NoStart());
        const QString dest = Entry.FDest();
        const auto kept = FFtpKeptNames.constFind(Entry.FSource());
        Entry.SetDest(kept == FFtpKeptNames.cend()
                          ? dest + listedName.mid(listedName.lastIndexOf(QLatin1Char('.')))
                          : dest.left(dest.lastIndexOf(QLatin1Char('/')) + 1) + *kept);
        Entry.Compressed = Entry.ZipCompressed = Entry.Encrypted = false;
        if (!OverwritesTarget(Entry.FDest(), DateTimeToUnixTime(Entry.FTimeStamp)))
            return 1; // skipped: the staging file goes
    }
    // The time in the file's own header, or the server's one.
    const TDateTime restored = RestoredFtpTime(thread.ModTime(), Entry.FTimeStamp, Entry.ZipCompressed);
    if (restored <= 0)
        return 0; // no time known: the file keeps that of its download
    TFileTimestamps times{};
    times.Valid = true;
    times.LastWriteTime = DateTimeToFileTime(restored);
    const int e = Seams.SetFileTime ? Seams.SetFileTime(Staging, times.LastWriteTime)
                                    : SetFileTimestampsAt(Folder.Handle->Fd(), Staging, times, false, false);
    if (e != 0) {
        // The content is whole: it takes its place, the time is a warning.
        ErrMsg = FormatSystemError(std::uint32_t(e));
        return esWarning | errTimeStamp;
    }
    return 0;
}

bool TRestoreRun::CreateLinkFromFtp(const QString &RemoteFile, qint64 Size, const QString &LinkName)
{
    QBuffer data;
    data.open(QIODevice::ReadWrite);
    // A link is listed with its own size, not its target's: the server's
    // size of what it sends bounds the download.
    if (Size > MaxRemoteLinkSize || FFtp->Fill(RemoteFile, &data) != 0 || data.size() > MaxRemoteLinkSize) {
        Log.WriteErrorToLog(RestoreGroup, SafeFormat(Tr("File not found: \"%s\""), {LinkName}), FFtp->IndyError(),
                            QString());
        return false;
    }
    return CreateLinkFromDescription(data.data(), LinkName);
}

void TRestoreRun::LogSecureConnection()
{
    if (Task.FtpPar.SecureMode <= FtpSecureNone)
        return;
    if (FFtpTls) {
        Log.WriteToLog(llLong, QStringLiteral("      => ") + Tr("Using secure connection (TLS)"));
        return;
    }
    const QString pattern = Tr("Requested secure connection is not available%son connection with \"%s\"!");
    Log.WriteToLog(llShort, LogErrorPrefix + SafeFormat(pattern, {QStringLiteral(" "), Task.FtpPar.Host}));
    MailLine(SafeFormat(pattern, {QStringLiteral("\r\n"), Task.FtpPar.Host}));
}

bool TRestoreRun::ConnectForWrite()
{
    // The same client: its settings, password and certificate check.
    if (!FFtp || !FFtp->DoConnect(Task.FtpPar.ConnAttempts, true))
        return false;
    if (FFtp->ChangeToDir(FFtpRoot))
        return true;
    FFtp->Disconnect();
    return false;
}
