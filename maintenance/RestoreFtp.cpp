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
#include <QScopeGuard>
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
    FFtpWalk = FtpWritesAsItWalks(Prompt);
    FFtpLarge.clear();
    if (targets > 0) {
        ScanFtpDir(targetRoot, QString(), QString(), list);
        // Up to the first file to restore; the write phase scans on.
        while (Counters.Selected == 0 && ScanNextFtpPiece(list)) {
        }
    }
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

    auto scan = std::make_unique<TFtpFolderScan>(Task.FtpPar.InvalidChars, Task.FtpPar.CaseMode);
    TFtpFolderScan &S = *scan;
    S.Files = std::move(files);
    S.RemoteDir = remoteDir;
    S.TargetDir = targetDir;
    S.Folders = std::make_shared<const TEntryFolders>(TEntryFolders{ChildFtpPath(remoteDir, QString()), targetDir});
    S.RecordDir = FFtp->CurrentDir();
    TRemoteNameMap &localNames = S.LocalNames;
    TEncryptedFormNames storedForms;
    ForEachStoredName(S, [&storedForms](const QString &Name) { storedForms.Add(Name); });
    S.EncryptedNames = storedForms.All();
    // The times meant for these copies and the modes meant for the
    // subfolders only, however large the record.
    FFtpStamps->Read(S.RecordDir, [&] {
        QSet<QString> recorded;
        ForEachStoredName(S, [&recorded](const QString &Name) { recorded.insert(Name); });
        for (int i = 0; i < dirs.Count(); ++i)
            recorded.insert(dirs.Name(i));
        return recorded;
    });
    LogFtpTimesProblems(Log, *FFtpStamps, RestoreGroup);
    // Taken now: the subfolders' scans read their own records.
    QList<std::optional<mode_t>> dirModes;
    dirModes.reserve(dirs.Count());
    for (int i = 0; i < dirs.Count(); ++i) {
        const std::optional<TFtpStampEntry> meant = FFtpStamps->Meant(S.RecordDir, dirs.Name(i), FtpFolderSeen);
        dirModes.append(meant && meant->Mode ? meant->Mode : dirs.Info(i).Mode);
    }
    bool inPieces = false;
    if (FFtpWalk && S.Files.Count() > FtpPiece) {
        // Too many files to hold as entries: the write phase scans them in
        // pieces. Every file of a target is scanned with the first, so the
        // choice between two forms of one file is made as for a whole
        // folder, and the folder's staging leftovers are told by the same
        // table.
        S.Targets = std::make_unique<TListedTargets>([this, &S](int I) { return ReadListedFile(S, I).Name; });
        for (int i = 0; i < S.Files.Count(); ++i) {
            const TFtpListedFile f = ReadListedFile(S, i);
            if (f.Why != TFtpListedFile::Taken)
                continue;
            if (const int first = S.Targets->Add(i, f.Name); first != i)
                S.Later[first].push_back(i);
        }
        inPieces = S.Targets->Any();
    }
    if (inPieces) {
        FFtpLarge.push_back(std::move(scan));
    } else {
        for (int i = 0; i < S.Files.Count(); ++i)
            AddFtpFile(S, i, ReadListedFile(S, i), List);
    }
    status->SetInfo(FoundText(Counters.Selected));
    if (dirIndex == List.Count() - 1 && !inPieces)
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

bool TRestoreRun::FtpWritesAsItWalks(bool Prompt) const
{
    // As from a folder: a target emptied first must have been scanned whole.
    return !Prompt && !Task.SecurityCopies && !Task.ClearDest;
}

void TRestoreRun::ForEachStoredName(TFtpFolderScan &S, const std::function<void(const QString &)> &Take)
{
    for (int i = 0; i < S.Files.Count(); ++i)
        if (!FtpPassedOver(S, i))
            Take(S.Files.Name(i));
        else if (const QString f = AsideCopyStandsFor(S, i); !f.isEmpty())
            Take(f);
}

bool TRestoreRun::FtpPassedOver(const TFtpFolderScan &S, int I) const
{
    return StoredFileUse(LocalFtpName(S.Files.Name(I)), S.Files.Info(I).Size, TLeftoverPlace::Ftp)
        == TStoredFileUse::PassOverLeftover;
}

QString TRestoreRun::AsideCopyStandsFor(TFtpFolderScan &S, int I)
{
    // A copy a killed run set aside stands in for its final name where
    // that is missing: the last whole version of the file. The set of the
    // listed names is made only for a folder that holds such a copy.
    const auto isListed = [&S](const QString &F) {
        if (!S.ListedSet) {
            S.ListedSet.emplace();
            S.ListedSet->reserve(S.Files.Count());
            for (int i = 0; i < S.Files.Count(); ++i)
                S.ListedSet->insert(S.Files.Name(i));
        }
        return S.ListedSet->contains(F);
    };
    return FtpAsideStandsFor(S.Files.Name(I), isListed, FtpMachineMark(), ProcessAlive);
}

TRestoreRun::TFtpListedFile TRestoreRun::ReadListedFile(TFtpFolderScan &S, int I)
{
    TFtpListedFile f;
    f.Listed = S.Files.Name(I);
    if (FtpPassedOver(S, I)) {
        f.Listed = AsideCopyStandsFor(S, I);
        if (f.Listed.isEmpty()) {
            f.Why = TFtpListedFile::Leftover;
            return f;
        }
        f.Aside = true;
    }
    f.Item = FtpRestoreItem(LocalFtpName(f.Listed), Task.GzUnpack, Task.ZipUnpack, FLinksAllowed);
    if (!f.Item.Taken) {
        f.Why = TFtpListedFile::NotTaken;
        return f;
    }
    f.Name = f.Item.Name;
    if (!IsPlainEntryName(f.Name)) {
        f.Why = TFtpListedFile::BadName;
    } else {
        // Never one of several of the user's entries chosen by order.
        S.LocalNames.FindAll(S.TargetDir, f.Item.Name, false, f.Candidates);
        f.Name = ChooseRestoreTarget(f.Item.Name, f.Candidates, false);
        // Its own name is read with the download: none is chosen here.
        if (f.Name.isEmpty() && !f.Item.IsLink && TargetToldByCopy(f.Item.Compressed))
            f.Name = f.Item.Name;
        if (!Task.RFilter.MatchesFilter(f.Name.isEmpty() ? f.Item.Name : f.Name))
            f.Why = TFtpListedFile::Filtered;
        else if (f.Name.isEmpty())
            f.Why = TFtpListedFile::Ambiguous;
    }
    if (f.Why != TFtpListedFile::Taken)
        f.Name.clear();
    return f;
}

void TRestoreRun::AddFtpFile(TFtpFolderScan &S, int I, const TFtpListedFile &f, TFileTransferList &List)
{
    const TFileList &files = S.Files;
    const QString &remoteDir = S.RemoteDir;
    const QString &targetDir = S.TargetDir;
    const TFtpFileInfo info = files.Info(I);
    const QString source = ChildFtpPath(remoteDir, files.Name(I));
    if (f.Why == TFtpListedFile::Leftover) {
        // An upload or a replaced copy of a backup run, never the backup.
        PassOverLeftover(source, LocalFtpName(files.Name(I)));
        return;
    }
    const QString &listed = f.Listed;
    if (f.Aside)
        LogTakenAsideCopy(Log, source, ChildFtpPath(remoteDir, listed));
    if (f.Why == TFtpListedFile::NotTaken || f.Why == TFtpListedFile::Filtered)
        return;
    if (f.Why == TFtpListedFile::Ambiguous) {
        ScanError(List, source, AmbiguousTargetText(source, targetDir, f.Candidates));
        return;
    }
    if (f.Why == TFtpListedFile::BadName) {
        // Never a name that leaves its folder.
        ScanError(List, source, SafeFormat(Tr("Invalid name \"%s\" listed in \"%s\""), {listed, remoteDir}));
        return;
    }
    const TFtpRestoreItem &item = f.Item;
    const QString &name = f.Name;
    // The server's time of the copy (UTC), to the second where it tells
    // it: a listing without MLSD tells a minute or only a day. Where the
    // server kept no time or mode, the ones meant as this machine kept
    // them.
    const TDateTime listedTime = FFtp->ModifiedTimeGMT(files.Name(I), info);
    const std::int64_t listedSecs = listedTime > 0 ? DateTimeToUnixTime(listedTime) : 0;
    const TFtpCopyFacts copy = FtpCopyFacts(
        listedTime, info.Mode, listedSecs != 0 ? FFtpStamps->Meant(S.RecordDir, listed, listedSecs) : std::nullopt);
    const TDateTime stamp = copy.Time;
    const std::int64_t t = stamp > 0 ? DateTimeToUnixTime(stamp) : 0;
    if (!MatchesAge(FAge.Kind, t, FAge.Limit))
        return;
    ++Counters.Found;
    const QString target = targetDir + name;
    if (!(!item.IsLink && TargetToldByCopy(item.Compressed)) && !OverwritesTarget(target, t))
        return;
    const TFileType kind = item.IsLink ? ftLink : ftFile;
    // A name of a form is told by its bytes once downloaded: encrypted
    // or not, and whether it is a copy at all.
    const bool byContent = !item.IsLink && TellsFormByContent(listed);
    const bool encrypted = item.Encrypted && !byContent;
    // The folders are shared, and the listed name too where the target
    // keeps it: a folder of a million files holds each name once.
    TFileTransferInfo entry(kind, S.Folders, files.Name(I), name, stamp, 0, 0, info.Size, info.Size, item.Compressed,
                            item.ZipCompressed, encrypted, true);
    entry.SetListedMode(copy.Mode);
    entry.ProvableCopy = S.EncryptedNames && byContent && IsEncryptedFormName(listed);
    if (byContent) {
        // Kept as it is, it replaces the target its name stands for.
        const QString kept = LocalNameOf(S.LocalNames, targetDir, LocalFtpName(listed), false);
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
            return;
        }
        // Two forms of one file (a copy and a ".gz" of it): the newer.
        if (e.FType == kind && e.FTimeStamp < stamp)
            e = std::move(entry);
        return;
    }
    // Kept as the list index alone: the target is read from the entry.
    FTargets.Insert(List.AddEntry(name, std::move(entry)));
    ++Counters.Selected;
    QCoreApplication::processEvents();
}

bool TRestoreRun::ScanNextFtpPiece(TFileTransferList &List)
{
    while (!FFtpLarge.empty()) {
        if (GetStatusSink()->Stopped() || Stopped()) {
            FFtpLarge.clear();
            return false;
        }
        TFtpFolderScan &S = *FFtpLarge.front();
        if (S.Next >= S.Files.Count()) {
            FFtpLarge.pop_front();
            continue;
        }
        // Times asked of the server are asked in the folder; the record
        // read last may be a subfolder's.
        if (!FFtp->ChangeToDir(S.RemoteDir)) {
            ScanError(List, S.RemoteDir, SafeFormat(Tr("Cannot read \"%s\""), {S.RemoteDir}), FFtp->IndyError());
            FFtpLarge.pop_front();
            continue;
        }
        if (!S.Started) {
            FFtpStamps->Read(S.RecordDir, [&] {
                QSet<QString> recorded;
                ForEachStoredName(S, [&recorded](const QString &Name) { recorded.insert(Name); });
                return recorded;
            });
            LogFtpTimesProblems(Log, *FFtpStamps, RestoreGroup);
            S.Started = true;
        }
        const int end = std::min(S.Files.Count(), S.Next + FtpPiece);
        for (; S.Next < end; ++S.Next) {
            const int i = S.Next;
            const TFtpListedFile f = ReadListedFile(S, i);
            // A later file of a target was scanned with its first.
            if (f.Why == TFtpListedFile::Taken && S.Targets->Find(f.Name) != i)
                continue;
            AddFtpFile(S, i, f, List);
            if (const auto later = S.Later.constFind(i); later != S.Later.cend())
                for (const int k : *later)
                    AddFtpFile(S, k, ReadListedFile(S, k), List);
        }
        return true;
    }
    return false;
}

int TRestoreRun::CountPendingFtpFiles() const
{
    int n = 0;
    for (const auto &s : FFtpLarge)
        n += s->Files.Count() - s->Next;
    return n;
}

void TRestoreRun::WriteFtpFiles(TFileTransferList &List)
{
    const int total = BeginWrite(List) + CountPendingFtpFiles();
    // Folders of the user opened up for the downloads get their bits back,
    // however the phase ends, as from a folder.
    const auto putBack = qScopeGuard([this] { FFolders.PutBackModes(); });
    Log.WriteToLog(llVerbose, DirIndent + SafeFormat(Tr("FTP root directory: \"%s\""), {IncludeTrailingSlash(FFtpRoot)}));
    FFtpEncryptedDirs.clear();
    FFtpSecondPass = false;
    // A server that stopped answering while the backup was read ends the
    // run here, not with a time-out for every file.
    if (FFtp->ServerStalled()) {
        KeepConnection();
        return;
    }
    std::vector<int> heldBack;
    // Large folders come in pieces after the rest: the files of a piece go
    // once written, folders, links and the files held back stay.
    for (int from = 0;;) {
        int files = int(heldBack.size());
        for (int i = from; i < List.Count(); ++i)
            files += List.GetFileType(i) == ftFile ? 1 : 0;
        Counters.MostHeld = std::max(Counters.MostHeld, files);
        for (int i = from; i < List.Count() && !Stopped(); ++i) {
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
                if ((Counters.Errors > errors || FFtp->ServerStalled()) && !KeepConnection())
                    return;
            }
        }
        if (FFtpLarge.empty() || Stopped())
            break;
        auto next = heldBack.begin();
        while (next != heldBack.end() && *next < from)
            ++next;
        List.DropFrom(from, [&](int Old, int New) {
            if (next != heldBack.end() && *next == Old) {
                *next++ = New;
                return true;
            }
            return List.GetFileType(Old) != ftFile;
        });
        // Their indexes are gone with them.
        FTargets.Reset(List);
        from = List.Count();
        if (!ScanNextFtpPiece(List))
            break;
        for (int i = from; i < List.Count(); ++i)
            List.SetSelected(i, true);
    }
    FFtpLarge.clear();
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

bool TRestoreRun::TargetToldByCopy(bool Compressed) const
{
    return Compressed && Task.FtpPar.CaseMode != tcNone;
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
    } else if (const QString own = thread.OwnName(); !own.isEmpty()) {
        // The name its header or entry holds, as a restore from a folder
        // writes it: never one of the user's other entries.
        if (!IsPlainEntryName(own)) {
            ErrMsg = SafeFormat(Tr("Invalid file name \"%s\" in backup file \"%s\""), {own, Entry.FSource()});
            return esError | errCorrupt;
        }
        const QString dest = Entry.FDest();
        const QString ownDest = dest.left(dest.lastIndexOf(QLatin1Char('/')) + 1) + own;
        const bool renamed = ownDest != dest;
        if (renamed)
            Entry.SetDest(ownDest);
        if ((renamed || TargetToldByCopy(Entry.Compressed))
            && !OverwritesTarget(Entry.FDest(), DateTimeToUnixTime(Entry.FTimeStamp)))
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
    // A server that stopped answering is not logged into again: the
    // write phase ends the run with the line naming it.
    if (FFtp && FFtp->ServerStalled())
        return true;
    // The same client: its settings, password and certificate check.
    if (!FFtp || !FFtp->DoConnect(Task.FtpPar.ConnAttempts, true))
        return false;
    if (FFtp->ChangeToDir(FFtpRoot))
        return true;
    FFtp->Disconnect();
    return false;
}
