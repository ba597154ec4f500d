// The directory processor: one folder of a source folder entry, its
// subfolders first, then its files, each compared with its copy at the
// destination and copied when needed.
#include "engine/run/BackupRunPrivate.h"
#include "engine/run/CopyFileRule.h"
#include "engine/run/StoredForms.h"

#include "core/transfer/DecryptThread.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/text/NameBytes.h"
#include "core/transfer/GZipThread.h"
#include "core/fs/NewFileMode.h"
#include "core/fs/PathUtils.h"
#include "core/sys/RunFolders.h"
#include "core/fs/StagingFiles.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/transfer/WinCopyThread.h"
#include "core/fs/WinDevUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipWrite.h"
#include "net/FtpNames.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>

namespace {

// QString::toCaseFolded without its table look-ups for names of plain ASCII
// (most names): those only lower their capitals.
QString FoldedName(const QString &Name)
{
    bool capitals = false;
    for (const QChar c : Name) {
        if (c.unicode() >= 0x80)
            return Name.toCaseFolded();
        capitals = capitals || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    }
    if (!capitals)
        return Name;
    QString folded = Name;
    for (QChar &c : folded)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return folded;
}

// IncludeTrailingDelimiter(Folder) + Name, made in one allocation (paths
// made for every copy).
QString NameInFolder(const QString &Folder, const QString &Name)
{
    const bool delimiter = !Folder.isEmpty() && !Folder.endsWith(PathDelimiter);
    QString path(Folder.size() + (delimiter ? 1 : 0) + Name.size(), Qt::Uninitialized);
    QChar *out = std::copy(Folder.cbegin(), Folder.cend(), path.data());
    if (delimiter)
        *out++ = PathDelimiter;
    std::copy(Name.cbegin(), Name.cend(), out);
    return path;
}

// A name ending in the extension of a stored form or of a temporary copy
// that earlier versions left.
bool FormOrTempExt(const QString &Name)
{
    static const QStringList exts =
        OtherStoredFormExts(QString(), false, false) + QStringList{QStringLiteral(".tmp"), QStringLiteral(".~tmp")};
    for (const QString &ext : exts)
        if (!ext.isEmpty() && Name.endsWith(ext, Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

// ---- Small helpers of the processor ----

TCopyOptions TBackupRun::GetCopyOptions(bool Compress) const
{
    TCopyOptions options;
    if (Compress)
        options.Include(coCompress);
    if (Task.cbZipCompress)
        options.Include(coZipCompress);
    if (Task.cbVerify)
        options.Include(coVerify);
    if (Task.NoWriteCache)
        options.Include(coNoCache);
    return options;
}

QString TBackupRun::GetCopyFlagsText(bool Compress) const
{
    QString s = Compress ? QStringLiteral("C") : QStringLiteral("N");
    const std::pair<bool, char> flags[] = {
        {Encryption != nullptr, 'E'}, {Task.cbVerify, 'V'},      {Task.cbCopySummary, 'S'},   {Task.cbAltStreams, 'A'},
        {Task.cbCopyPerms, 'P'},      {Task.cbCreationTime, 'T'}, {Task.cbNoAttributes, 'X'},
    };
    for (const auto &[set, letter] : flags)
        if (set)
            s += QLatin1Char(letter);
    return s;
}

std::int64_t TBackupRun::GetStoredFileSize(const QString &FileName, std::int64_t ListedSize) const
{
    TGzFileInfo info;
    if (IsGzFileName(FileName) || IsGzeFileName(FileName))
        return GetGzFileInfo(FileName, info) ? info.USize : 0;
    if (IsEncFileName(FileName))
        return GetEncFileInfo(FileName, info) ? info.USize : 0;
    if (IsZipFileName(FileName))
        return GetZipFileInfo(FileName, info) == 0 ? info.USize : 0;
    return ListedSize;
}

void TBackupRun::UpdateTotalProgress(const TDirCounters &Counters)
{
    if (TotalSize <= 0)
        return;
    const std::int64_t value =
        ProgSettings.ViewSettings.SizeProgress ? Counters.ProcessedBytes : std::int64_t(Counters.ProcessedCount);
    const int percent = int(std::llround(100.0 / double(TotalSize) * double(value)));
    if (SetProgressInfo)
        SetProgressInfo(Tr("Backup"), RemoveExtension(ExtractLastDir(Task.LoadedTaskName)), percent);
    Sink()->SetTotalProgress(percent);
}

void TBackupRun::UpdateTotalAmount(const TDirCounters &Counters)
{
    if (ProgSettings.ViewSettings.SizeProgress) {
        if (Counters.ProcessedBytes > TotalSize) {
            TotalSize = Counters.ProcessedBytes;
            Sink()->SetTotalAmount(SizeToStr(Counters.ProcessedBytes));
        }
    } else if (Counters.ProcessedCount > TotalSize) {
        TotalSize = Counters.ProcessedCount;
        Sink()->SetTotalAmount(FileCountText(Counters.ProcessedCount, false));
    }
}

QString LastPathPart(const QString &Path, const QString &Known)
{
    const qsizetype cut = Path.size() - Known.size();
    if (!Known.isEmpty() && cut > 0 && Path.at(cut - 1) == PathDelimiter && QStringView(Path).mid(cut) == Known)
        return Known;
    return ExtractLastDir(Path);
}

std::unique_ptr<TCopyThread> TBackupRun::NewCopyThread(const TCopyProps &Props, TCopyOptions Options)
{
    if (!FSpareWorkers.empty()) {
        std::unique_ptr<TWinCopyThread> worker = std::move(FSpareWorkers.back());
        FSpareWorkers.pop_back();
        worker->Renew(Props.RName, Props.TName, Encryption, Options, BufferSize());
        return worker;
    }
    return std::make_unique<TWinCopyThread>(Props.RName, Props.TName, Encryption, Options, BufferSize(),
                                            CopyPriority);
}

// ---- The processor ----

void TBackupRun::ProcessDirectory(const QString &SourceBase, const QString &DestBase, const QString &FtpBase,
                                  const QString &SubDir, const QStringList &LinkChain,
                                  const TFileTimestamps &DirTimestamps, int DirAttr, bool Included, bool Interactive,
                                  TDirCounters &Counters, TExtensionList &Entry, std::optional<mode_t> DirMode)
{
    Q_UNUSED(FtpBase); // the remote folder of each level follows from DestBase
    TDirCall c(Counters, Entry);
    c.SourceBase = SourceBase;
    c.DestBase = DestBase;
    c.SubDir = SubDir;
    c.DirTimestamps = DirTimestamps;
    c.DirAttr = DirAttr;
    c.DirMode = DirMode;
    c.IsTop = SubDir.isEmpty();
    c.Included = Included;
    c.Interactive = Interactive;
    c.SourceDir = IncludeTrailingDelimiter(IncludeTrailingDelimiter(SourceBase) + SubDir);
    // Folders below the destination folder get the names files get (case
    // and character rules), as synchronisation expects them.
    c.DestDir = IncludeTrailingDelimiter(DestBase);
    if (!c.IsTop) {
        QStringList names = SubDir.split(PathDelimiter);
        for (QString &name : names)
            name = Task.DestinationName(name);
        c.DestDir += names.join(PathDelimiter);
    }

    // Selection of the folder.
    if (Entry.IncludeDirs) {
        if (c.IsTop) {
            c.Selected = true;
        } else {
            c.Selected = Included || Entry.SubDirList.Contains(c.SourceDir);
            c.Included = c.Selected;
        }
    } else {
        c.Selected = !Entry.SubDirList.Contains(c.SourceDir);
    }

    QStringList chain = LinkChain;
    if (!HandleLink(c, chain))
        return;
    PrepareDestDir(c);
    ProcessSubDirs(c, chain);
    const bool finished = ProcessFiles(c) && FinishDir(c);
    // Nor do uploads waiting for their names.
    SettleFtpUploads(c);
    // Pooled copies never outlive their folder's walk: any left by an end
    // not foreseen are settled here, not told with another folder.
    if (!FPooledCopies.empty())
        for (const TCopyProps &p : SettlePooledCopies(c))
            Unprocess(c, p);
    ShowHeldStatusLine(Counters);
    if (finished)
        UpdateTotalAmount(Counters);
}

bool TBackupRun::HandleLink(TDirCall &C, QStringList &Chain)
{
    QString target;
    int linkType = 0;
    C.IsLink = !C.IsTop && GetLinkInfo(C.SourceDir, C.DirAttr, target, linkType);
    if (!C.IsLink) {
        if (!Chain.isEmpty())
            Chain.append(JoinPath(Chain.last(), ExtractLastDir(C.SubDir)));
        else if (!TopSourceReal.isEmpty() && C.SourceDir == TopSource)
            Chain.append(TopSourceReal);
        else
            Chain.append(RealDir(C.SourceDir));
        return true;
    }
    if (!C.Selected)
        return true; // an unselected folder, never entered
    const QString shownDir = ExcludeTrailingDelimiter(C.SourceDir);
    const QString msg = SafeFormat(linkType == 1 ? Tr("Directory junction: \"%s\" => \"%s\"")
                                                 : Tr("Symbolic link: \"%s\" => \"%s\""),
                                   {shownDir, target});
    if (Task.UseJunctions) {
        // A link passed over is named where skipped files are.
        if (IsLinkLoop(target, Chain)) {
            Task.WriteToLog(llLong, FileIndent + msg + QStringLiteral(" - ") + Tr("recursive (skipped)"));
            return false;
        }
        Task.WriteToLog(llLong, FileIndent + msg);
        Chain.append(target);
        if (Task.FollowJunctions && Task.DestMode == DestModeByDrive && IsAbsolutePath(target)) {
            // The link's content goes where its target folder itself would
            // be backed up.
            if (!Task.IgnoreJunctions) {
                const int rc = WriteLinkInfo(ExcludeTrailingDelimiter(C.DestDir), target, linkType);
                if (rc != 0) {
                    ++C.Counters.ErrorCount;
                    Task.WriteErrorToLog(BackupGroup,
                                         SafeFormat(Tr("Error writing to \"%s\""),
                                                    {ExcludeTrailingDelimiter(C.DestDir) + LinkInfoExt}),
                                         rc);
                }
            }
            C.SourceBase = target;
            C.SubDir.clear();
            C.DestBase = ExcludeTrailingDelimiter(Task.CreatedDirName(MakeDestDirName(0, Task.DriveId, BaseDir, target)));
            C.SourceDir = IncludeTrailingDelimiter(target);
            C.DestDir = IncludeTrailingDelimiter(C.DestBase);
            C.DirAttr = XlFileGetAttr(target);
            C.DirMode = FolderModeOf(target);
            XlGetDirTimestamps(target, true, C.DirTimestamps);
        }
        return true;
    }
    if (Task.IgnoreJunctions || target.isEmpty() || Task.DestMode >= FirstZipDestMode) {
        Task.WriteToLog(llLong, FileIndent + msg + QStringLiteral(" - ") + Tr("ignored"));
        return false;
    }
    const int rc = WriteLinkInfo(ExcludeTrailingDelimiter(C.DestDir), target, linkType);
    if (rc == 0) {
        Task.WriteToLog(llVerbose, FileIndent + msg + QStringLiteral(" - ") + Tr("write info"));
    } else {
        ++C.Counters.ErrorCount;
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("Error writing to \"%s\""), {ExcludeTrailingDelimiter(C.DestDir) + LinkInfoExt}),
                             rc);
    }
    return false;
}

void TBackupRun::PrepareDestDir(TDirCall &C)
{
    C.Ok = C.Selected;
    const QString attrs = QStringLiteral(" (") + FileAttrToStr(std::uint32_t(C.DirAttr)) + QLatin1Char(')');
    if (!C.Selected) {
        const QString text = C.Entry.IncludeDirs ? Tr("Not selected: \"%s\"") : Tr("Excluded directory: \"%s\"");
        Task.WriteToLog(llVerbose, FileIndent + SafeFormat(text, {C.SourceDir}) + attrs);
        return;
    }
    Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Current directory: \"%s\""), {C.SourceDir}) + attrs);
    if (Simulating())
        return;
    if (IsRunZip()) {
        if (!C.IsTop || !Task.cbDelDir) {
            try {
                if (!ZipArchive)
                    throw EZipError(Tr("Error writing to zip archive"), esError | eoZip | errWrite);
                ZipArchive->AddDir(C.SourceDir);
            } catch (const EZipError &e) {
                Task.WriteErrorToLog(BackupGroup, Tr("Error writing to zip archive"), e.Message(), e.SysErrorMsg());
                C.Ok = false;
                if ((e.ZipError() & emNumber) == errDiskFull)
                    ReportVolumeFull(C);
                else
                    ++C.Counters.ErrorCount;
            }
        }
        return;
    }
    // With "delete empty directories" a folder is made only for its first
    // file.
    if (Task.BuFtp) {
        // Its files are refused one by one (ProcessFtpFile).
        if (!Task.cbDelDir && !IsUnlistableFtpDest(C, QString()) && !MakeFtpDir(C)) {
            ++C.Counters.ErrorCount;
            C.Ok = false;
            C.DestMissing = true;
        }
        return;
    }
    if (Task.cbDelDir)
        return;
    // Nothing is made through a folder that is a link.
    const int rc = OpenDestFolder(C);
    if (rc != 0 && rc != ENOENT) {
        ReportDestFolderError(C, rc);
        C.Ok = false;
        C.DestMissing = true;
    } else if (rc == 0 && C.DestFolder) {
        // Opened: it is there.
    } else if (const int made = rc == ENOENT ? MakeDestFolder(C) : -1; made == 0) {
        MarkDestFolderMade(C);
    } else if (made == ELOOP || made == ENOTDIR) {
        ReportDestFolderError(C, made);
        C.Ok = false;
        C.DestMissing = true;
    } else if (!Task.CreateDirLogged(C.DestDir, true)) {
        // No room for one more folder is a full volume: the run stops, or
        // goes on with the medium the user puts in.
        if ((NoFreeFileSlots(C.DestBase) || GetDiskFree(C.DestBase) == 0) && ReportVolumeFull(C) == rrRepeat) {
            if (OpenDestFolder(C, true) == 0)
                MarkDestFolderMade(C);
            return;
        }
        ++C.Counters.ErrorCount;
        C.Ok = false;
        C.DestMissing = true;
    } else if (rc == ENOENT && OpenDestFolder(C, true) == 0) {
        MarkDestFolderMade(C);
    }
}

void TBackupRun::ReportDestFolderError(TDirCall &C, int Errno)
{
    // A part of the path that is a link or a file is never written through.
    if (Errno == ELOOP || Errno == ENOTDIR)
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("The target path meets a link or a file, nothing is written through it: \"%s\""),
                                        {C.DestDir}));
    else
        Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Could not create directory: \"%s\""), {C.DestDir}),
                             int(ErrnoToSystemError(Errno, C.DestDir)));
    ++C.Counters.ErrorCount;
}

void TBackupRun::OpenReadOnlyCopy(const TDirCall &C)
{
    // The copy of a read-only folder is read-only: this run's copies and
    // folders go in all the same. The folder's end gives the copy its
    // source's bits again, whoever made it read-only and whether or not the
    // source still is, so its files need not wait for a second run.
    if (!C.DestMade && ((C.DirAttr & int(faReadOnly)) != 0 || C.DirMode) && !Simulating())
        GiveOwnerFolderAccess(C.DestDir);
}

void TBackupRun::ProcessSubDirs(TDirCall &C, const QStringList &Chain)
{
    if (!((C.Entry.IncludeDirs && !C.IsLink) || C.Ok || C.DestMissing) || Stopped())
        return;
    OpenReadOnlyCopy(C);
    struct TSubDir
    {
        QString Name;
        int Attr;
        mode_t Mode;
        TFileTimestamps Timestamps;
    };
    QList<TSubDir> subDirs;
    TSearchRec f;
    QString last;
    int rc = FindFirstDir(C.SourceDir + QStringLiteral("*"), faFullScan, f, false, &C.SourceNames);
    while (rc == 0) {
        if ((f.Attr & int(faDirectory)) != 0 && IsRealDirName(f.Name)) {
            TSubDir d{f.Name, f.Attr, mode_t(f.Mode), {}};
            GetTimestampsFromFindData(f.FindData, d.Timestamps);
            subDirs.append(d);
        }
        last = f.Name;
        rc = FindNext(f);
    }
    FindClose(f);
    if (IsListingError(rc) && !Stopped()) {
        if (C.Ok || !C.Entry.IncludeDirs) {
            const QString where = last.isEmpty() ? C.SourceDir : C.SourceDir + QStringLiteral(" (") + last + ')';
            Task.WriteErrorToLog(BackupGroup, SafeFormat(GetDirErrorText(rc), {where}), rc);
        }
        ++C.Counters.ErrorCount;
        C.Ok = false;
    }
    // Folders whose names meet under one destination name (the name rules,
    // on FTP the server's too) would share one copy folder: the first by
    // name keeps it, as its synchronisation finds it. Links stored as
    // descriptions take no folder.
    const bool separate = !IsRunZip();
    const auto takesFolder = [this](const TSubDir &D) {
        return (D.Attr & int(faReparsePoint)) == 0 || Task.UseJunctions;
    };
    TFolderStoredNames folderNames(MeetingNames());
    if (separate)
        for (const TSubDir &d : std::as_const(subDirs))
            folderNames.Add(d.Name, Task.DestinationName(d.Name), takesFolder(d));
    const TParentDest outer = FParentDest;
    FParentDest = {C.DestFolder, C.DestBase, IncludeTrailingDelimiter(C.DestDir), FMediumChanges};
    for (const TSubDir &d : subDirs) {
        if (Stopped())
            break;
        const QString made = Task.DestinationName(d.Name);
        const QString meeting = MeetingName(made);
        const QString owner = folderNames.OtherOwner(d.Name, made);
        if (!owner.isEmpty()) {
            Task.WriteErrorToLog(BackupGroup,
                                 SafeFormat(Tr("Not copied: \"%s\" has the same destination name \"%s\" as \"%s\""),
                                            {IncludeTrailingDelimiter(JoinPath(C.SubDir, d.Name)),
                                             IncludeTrailingDelimiter(meeting),
                                             IncludeTrailingDelimiter(JoinPath(C.SubDir, owner))}));
            ++C.Counters.ErrorCount;
            continue;
        }
        const bool folder = separate && takesFolder(d);
        if (folder
            && !ClaimDestName(C, IncludeTrailingDelimiter(C.DestDir) + made,
                              IncludeTrailingDelimiter(C.SourceDir + d.Name)))
            continue;
        ProcessDirectory(C.SourceBase, C.DestBase, QString(), JoinPath(C.SubDir, d.Name), Chain, d.Timestamps,
                         d.Attr, C.Included, C.Interactive, C.Counters, C.Entry, d.Mode);
        if (folder)
            C.FolderNames.insert(meeting, d.Name);
        // Its folder, or the description of a link in its place.
        AddDestName(C, made);
        AddDestName(C, made + LinkInfoExt);
    }
    FParentDest = outer;
}

QString TBackupRun::MeetingName(const QString &DestName) const
{
    return Task.BuFtp ? ModifyFtpName(DestName, Task.FtpPar.InvalidChars, Task.FtpPar.CaseMode) : DestName;
}

TFolderStoredNames::TMeetingName TBackupRun::MeetingNames() const
{
    if (!Task.BuFtp)
        return {};
    return [this](const QString &DestName) { return MeetingName(DestName); };
}

bool TBackupRun::ProcessFiles(TDirCall &C)
{
    if ((!C.Ok && !C.DestMissing) || Stopped())
        return true;
    if (IsFolderZip() && !Simulating() && !CreateFolderZip(C))
        return true;
    // "Tagged only" takes no file of the entry's own folder (its archive is
    // written all the same).
    if (C.Entry.IncludeDirs && C.IsTop)
        return true;
    Sink()->UpdatePrompt(ssDir, QString(), C.SourceDir, 0);
    Sink()->SetAction(acScan);
    Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Scan for files in \"%s\""), {C.SourceDir}));

    C.ArchiveListed = ListsArchiveBit(C.Entry);
    TRunControl &control = Sink()->RunControl();
    // 0 go on, 1 the call ends. A destination folder that cannot be made
    // (ProcessFile 2) ends no walk: the rest of the files are counted as not
    // copied (DestMissing).
    const auto process = [&](const TSearchRec &F, const TSourceFile *Listed) {
        if (control.Paused()) {
            CheckRunRequests();
            control.WaitWhilePaused(true);
            CheckRunRequests();
            // Anything may have changed meanwhile: no status read before.
            C.AheadItems = nullptr;
        }
        const int r = ProcessFile(C, F, Listed);
        ProcessMessages();
        if (r == 1 || Stopped()) {
            C.Listing = nullptr;
            // A cancelled copy is waited for, so that it leaves no partial
            // file behind; the folder's archive is not written.
            if (r != 1)
                CompletePendingCopy(C);
            if (IsFolderZip())
                DiscardFolderZip(C.Counters);
            return 1;
        }
        return 0;
    };

    int rc = 0;
    if (Task.DestMode < FirstZipDestMode) {
        // One listing serves the stored names and the walk.
        std::vector<TListedFile> entries;
        // The copies' statuses are read while the sources' are.
        std::vector<TStatusReadAhead::TItem> ahead;
        bool readingAhead = !C.DestMissing && ReadCopiesAhead(C, ahead);
        // Whatever way the walk of the folder ends, the reading ends with it.
        const auto endReading = [&] {
            if (readingAhead)
                FCopyStatuses->Stop();
            readingAhead = false;
            C.AheadItems = nullptr;
            C.AheadIndex = -1;
        };
        struct TEnd
        {
            decltype(endReading) &End;
            ~TEnd() { End(); }
        } const ended{endReading};
        rc = ListStoredNames(C, entries);
        std::vector<int> aheadOf;
        if (readingAhead)
            aheadOf = MatchReadAhead(entries, ahead);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TListedFile &e = entries[i];
            C.AheadIndex = readingAhead ? aheadOf[i] : -1;
            C.LeftAlone = false;
            const int r = process(e.F, e.Judged ? &e.S : nullptr);
            // Anything done in the folder of the copies (a copy, mended
            // attributes, a link's description, security copies pruned), or
            // a pause: what was read ahead may be no more, the rest are read
            // as the walk comes to them.
            if (readingAhead && (!C.LeftAlone || !C.AheadItems))
                endReading();
            if (r == 1)
                return false;
        }
    } else {
        TSearchRec f;
        C.Listing = &f;
        rc = FindFirstAll(C.SourceDir + QStringLiteral("*"), faFileScan, f, C.ArchiveListed, false, &C.SourceNames);
        while (rc == 0) {
            const int r = process(f, nullptr);
            if (r == 1) {
                FindClose(f);
                return false;
            }
            rc = FindNext(f);
        }
        FindClose(f);
        C.Listing = nullptr;
    }
    if (IsListingError(rc)) {
        Task.WriteErrorToLog(BackupGroup, Tr("Error scanning directory: ") + C.SourceDir, rc);
        ++C.Counters.ErrorCount;
    }
    return true;
}

bool TBackupRun::TakesFile(const TSearchRec &F, const TFileInfo &Info, const TExtensionList &Entry,
                           QString &Ext) const
{
    return MatchesFileType(F.Name, Entry, Ext) && MatchesFileFilters(Info, Entry);
}

QString TBackupRun::FormExtOf(const QString &Ext, bool &Compress) const
{
    Compress = Task.cbCompress && !Task.NeverCompressed(Ext);
    return StoredFormExt(Task.cbZipCompress, Compress, Encryption != nullptr);
}

bool TBackupRun::ListsArchiveBit(const TExtensionList &Entry) const
{
    // An extended-attribute read per file, only where the bit is asked for:
    // the archive-bit options, a filter on it, its letter in verbose lines,
    // and the zip and FTP ways, which store it. Mended attributes of a
    // current copy read it then (SourceAttr).
    return Task.UseArchivCB || Task.ResArchivCB || Entry.Attributes.Archive != amIgnore || Task.WillLog(llVerbose)
        || Task.DestMode >= FirstZipDestMode || Task.BuFtp;
}

std::uint32_t TBackupRun::SourceAttr(const TDirCall &C, const QString &Path, std::uint32_t Listed) const
{
    if (C.ArchiveListed)
        return Listed;
    const int now = XlFileGetAttr(Path, false);
    return now == -1 ? Listed : (Listed & ~faArchive) | (std::uint32_t(now) & faArchive);
}

void TBackupRun::JudgeSourceFile(const TDirCall &C, const TSearchRec &F, TSourceFile &S) const
{
    SearchRecToFileInfo(F, S.Info);
    S.Selected = TakesFile(F, S.Info, C.Entry, S.Ext);
    S.DestName = Task.DestinationName(F.Name);
    S.FormExt = FormExtOf(S.Ext, S.Compress);
    S.StoredName = S.FormExt.isEmpty() ? S.DestName : S.DestName + S.FormExt;
}

bool TBackupRun::ReadCopiesAhead(TDirCall &C, std::vector<TStatusReadAhead::TItem> &Items)
{
    // In a folder this run made nothing is read; a folder of copies that
    // will not open is read by full names, one by one.
    if (Task.BuFtp || Simulating() || C.DestMade || !C.DestFolder || !C.SourceNames.Read)
        return false;
    // The stored names follow from the names alone.
    for (const TFolderNames::TEntry &e : C.SourceNames.Entries) {
        if (e.Type == DT_DIR || e.Name == "." || e.Name == "..")
            continue;
        const QString name = BytesToName(e.Name);
        QString ext;
        bool compress = false;
        MatchesFileType(name, C.Entry, ext);
        const QString formExt = FormExtOf(ext, compress);
        Items.push_back({Task.DestinationName(name) + formExt, false, TFileInfo()});
    }
    if (Items.size() < 2)
        return false;
    if (!FCopyStatuses)
        FCopyStatuses = std::make_unique<TStatusReadAhead>();
    FCopyStatuses->Start(C.DestFolder, C.DestDir, &Items, Task.WillLog(llVerbose));
    C.AheadItems = &Items;
    return true;
}

std::vector<int> TBackupRun::MatchReadAhead(const std::vector<TListedFile> &Entries,
                                            const std::vector<TStatusReadAhead::TItem> &Items)
{
    // Both in the listing's order; an entry without its item is read when
    // the walk comes to it.
    std::vector<int> aheadOf(Entries.size(), -1);
    std::size_t next = 0;
    for (std::size_t i = 0; i < Entries.size() && next < Items.size(); ++i) {
        const TListedFile &e = Entries[i];
        if (!e.Judged || e.F.Error != 0 || !e.S.Selected)
            continue;
        std::size_t at = next;
        while (at < Items.size() && Items[at].Name != e.S.StoredName)
            ++at;
        if (at < Items.size()) {
            aheadOf[i] = int(at);
            next = at + 1;
        }
    }
    return aheadOf;
}

int TBackupRun::ListStoredNames(TDirCall &C, std::vector<TListedFile> &Entries)
{
    // The whole folder is known before its first copy: which file a stored
    // name belongs to must not depend on the listing's order.
    C.StoredNames = TFolderStoredNames(MeetingNames());
    if (C.SourceNames.Read)
        Entries.reserve(C.SourceNames.Entries.size());
    TSearchRec f;
    int rc = FindFirstAll(C.SourceDir + QStringLiteral("*"), faFileScan, f, C.ArchiveListed, false, &C.SourceNames);
    while (rc == 0) {
        // The entry moves into the list; the scan keeps its handle.
        TListedFile &e = Entries.emplace_back();
        e.F = std::move(f);
        f.FindHandle = std::move(e.F.FindHandle);
        if (IsRealDirName(e.F.Name) && (e.F.Attr & int(faDevice)) == 0) {
            JudgeSourceFile(C, e.F, e.S);
            e.Judged = true;
            // A link stored as a description file takes no stored name.
            const bool taken = e.S.Selected && ((e.S.Info.Attr & faReparsePoint) == 0 || Task.UseJunctions)
                            && e.F.Name.compare(LockFileName, Qt::CaseInsensitive) != 0;
            C.StoredNames.Add(e.F.Name, e.S.StoredName, taken);
        }
        rc = FindNext(f);
    }
    FindClose(f);
    if (IsListingError(rc))
        C.StoredNames.MarkIncomplete(); // the walk reports the listing error
    return rc;
}

int TBackupRun::ProcessFile(TDirCall &C, const TSearchRec &F, const TSourceFile *Listed)
{
    // Nothing written until the copy or a link's description: the statuses
    // read ahead still hold after a file passed over.
    C.LeftAlone = true;
    if (!IsRealDirName(F.Name) || F.Name.compare(LockFileName, Qt::CaseInsensitive) == 0)
        return 0;
    // Paths only for the lines and steps that need them.
    const auto shownName = [&C, &F] { return JoinPath(C.SubDir, F.Name); };
    const auto sourcePath = [&C, &F] { return C.SourceDir + F.Name; };
    if ((F.Attr & int(faDevice)) != 0) {
        // Reading a FIFO or a device would never end or never stop.
        Task.WriteToLog(llLong, FileIndent + SafeFormat(Tr("Skipped - no regular file: \"%s\""), {shownName()}));
        return 0;
    }

    if (F.Error != 0) {
        // Unreadable is not gone: a file the name filters take is an error.
        QString ext;
        if (MatchesFileType(F.Name, C.Entry, ext) && C.Entry.FFilter.MatchesFilter(F.Name)) {
            ++C.Counters.ErrorCount;
            Task.WriteErrorToLog(BackupGroup, FormatFileError(esError | errOpen, sourcePath(), QString()), F.Error);
        }
        return 0;
    }

    // Names, type and filters: as the listing of the stored names found them.
    TSourceFile own;
    if (!Listed) {
        JudgeSourceFile(C, F, own);
        Listed = &own;
    }
    const TSourceFile &s = *Listed;
    const TFileInfo &info = s.Info;
    // Shown only in lines of level verbose.
    const bool verbose = Task.WillLog(llVerbose);
    const QString attrText = verbose ? QLatin1Char(' ') + FileAttrToStr(info.Attr) : QString();
    const bool archive = (info.Attr & faArchive) != 0;

    // Selection.
    if (!s.Selected) {
        if (verbose)
            Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Not selected: \"%s\""), {shownName()}) + QStringLiteral(" (")
                               + SizeToStr(info.Size) + attrText + QLatin1Char(')'));
        ShowElapsedTime();
        return 0;
    }
    // Files made after the snapshot are not in it.
    if (!ReplSourceDrv.isEmpty() && !XlFileExists(MapSourceDrive(sourcePath(), ReplSourceDrv)))
        return 0;
    if (Task.UseArchivCB && (Task.cbArchFile || ClearDest || Task.DestMode >= FirstZipDestMode) && !archive) {
        ++C.Counters.ProcessedCount;
        C.Counters.ProcessedBytes += info.Size;
        Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Skipped - archive bit not set at source: \"%s\""), {shownName()}));
        ShowElapsedTime();
        return 0;
    }

    // A link to a file is a link like a folder link: its content is taken
    // only when the task includes the content of links.
    if ((info.Attr & faReparsePoint) != 0 && !Task.UseJunctions) {
        C.LeftAlone = false;
        const QString path = sourcePath();
        QString target;
        GetLinkFinalPath(path, target);
        const QString msg = SafeFormat(Tr("Symbolic link: \"%s\" => \"%s\""), {path, target});
        // Neither copied nor recorded: named where skipped files are.
        if (Task.IgnoreJunctions || target.isEmpty() || Task.DestMode >= FirstZipDestMode) {
            Task.WriteToLog(llLong, FileIndent + msg + QStringLiteral(" - ") + Tr("ignored"));
            return 0;
        }
        const QString linkDest = IncludeTrailingDelimiter(C.DestDir) + s.DestName;
        // The description goes up by itself: the uploads before it take
        // their names first, in the folder they were made in.
        if (Task.BuFtp && !SettleFtpUploads(C))
            return 1;
        const int rc = Task.BuFtp || ReadyDestDir(C) ? WriteLinkInfo(linkDest, target, 2) : int(ERROR_PATH_NOT_FOUND);
        AddDestName(C, s.DestName + LinkInfoExt);
        if (rc == 0) {
            Task.WriteToLog(llVerbose, FileIndent + msg + QStringLiteral(" - ") + Tr("write info"));
        } else {
            ++C.Counters.ErrorCount;
            Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Error writing to \"%s\""), {linkDest + LinkInfoExt}), rc);
        }
        return 0;
    }

    if (C.DestMissing) {
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("Not copied: \"%s\", its destination directory could not be created"),
                                        {shownName()}));
        ++C.Counters.ErrorCount;
        C.Counters.ErrorBytes += info.Size;
        ++C.Counters.ProcessedCount;
        C.Counters.ProcessedBytes += info.Size;
        return 0;
    }
    if (Task.DestMode >= FirstZipDestMode)
        return ProcessZipFile(C, F, info, s.DestName, sourcePath(), s.Compress);
    const auto notCopied = [&](const QString &Owner, const QString &Name) {
        if (!Owner.isEmpty()) {
            Task.WriteErrorToLog(BackupGroup,
                                 SafeFormat(Tr("Not copied: \"%s\" has the same destination name \"%s\" as \"%s\""),
                                            {shownName(), Name, Owner}));
            ++C.Counters.ErrorCount;
        }
        C.Counters.ErrorBytes += info.Size;
        ++C.Counters.ProcessedCount;
        C.Counters.ProcessedBytes += info.Size;
        return 0;
    };
    // A subfolder of this name was walked first and has its copy folder.
    if (!C.FolderNames.isEmpty()) {
        const QString meeting = MeetingName(s.StoredName);
        const QString folder = C.FolderNames.value(meeting);
        if (!folder.isEmpty())
            return notCopied(IncludeTrailingDelimiter(JoinPath(C.SubDir, folder)), meeting);
    }
    // Also where only the server's name rules make the names one.
    const QString owner = C.StoredNames.OtherOwner(F.Name, s.StoredName);
    if (!owner.isEmpty()) // either copy would overwrite the other's
        return notCopied(JoinPath(C.SubDir, owner), MeetingName(s.StoredName));
    if (FSharedDest && !ClaimDestName(C, IncludeTrailingDelimiter(C.DestDir) + s.StoredName, sourcePath()))
        return notCopied(QString(), QString());
    C.LeftAlone = false; // until the copy is found current and left so
    return ProcessLocalFile(C, F, s, attrText);
}

bool TBackupRun::ClaimDestName(TDirCall &C, const QString &DestPath, const QString &SourcePath)
{
    // Only "one folder" copies several source folders into one folder;
    // in every other method a folder holds the copies of one source folder.
    if (!FSharedDest)
        return true;
    // Paths below one root: the server's form of the whole path meets as
    // the form of each of its parts.
    const QString meeting = MeetingName(DestPath);
    const auto it = DestClaims.constFind(meeting);
    if (it == DestClaims.constEnd()) {
        DestClaims.insert(meeting, SourcePath);
        return true;
    }
    if (*it == SourcePath)
        return true;
    // Folders of one name merge: their copy folder is theirs together.
    if (it->endsWith(PathDelimiter) && SourcePath.endsWith(PathDelimiter))
        return true;
    // The first source folder of the task keeps its copy.
    Task.WriteErrorToLog(BackupGroup, SafeFormat(Tr("Not copied: \"%s\" has the same destination name \"%s\" as \"%s\""),
                                                 {SourcePath, DestPath, *it}));
    ++C.Counters.ErrorCount;
    return false;
}

TBackupRun::TLocalFile::TLocalFile(const TDirCall &C, const TSearchRec &AF, const TSourceFile &S,
                                   const QString &AAttrText)
    : F(AF), Info(S.Info), DestName(S.DestName), Compress(S.Compress), FormExt(S.FormExt), AttrText(AAttrText),
      FCall(C), FStoredName(S.StoredName)
{
}

const QString &TBackupRun::TLocalFile::SourcePath() const
{
    if (FSourcePath.isEmpty())
        FSourcePath = FCall.SourceDir + F.Name;
    return FSourcePath;
}

const QString &TBackupRun::TLocalFile::ShownName() const
{
    if (FShownName.isEmpty())
        FShownName = JoinPath(FCall.SubDir, F.Name);
    return FShownName;
}

const QString &TBackupRun::TLocalFile::DestPath() const
{
    if (FDestPath.isEmpty())
        FDestPath = NameInFolder(FCall.DestDir, DestName);
    return FDestPath;
}

const QString &TBackupRun::TLocalFile::EName() const
{
    if (FEName.isEmpty())
        FEName = NameInFolder(FCall.DestDir, FStoredName);
    return FEName;
}

int TBackupRun::ProcessLocalFile(TDirCall &C, const TSearchRec &F, const TSourceFile &S, const QString &AttrText)
{
    TLocalFile L(C, F, S, AttrText);
    const TFileInfo &Info = S.Info;
    if (Task.BuFtp)
        return ProcessFtpFile(C, L);
    // One status read in the open folder; the copy's archive bit only for
    // its verbose letters. A folder that is a link holds no copy of ours.
    const int folderError = OpenDestFolder(C);
    // In a folder this run made, a name it did not put there is not there.
    if (C.DestMade && C.DestFolder && !MayBeInDest(C, S.StoredName))
        L.DestExists = false;
    else if (C.DestFolder && C.AheadItems && C.AheadIndex >= 0 && FCopyStatuses->Wait(std::size_t(C.AheadIndex))) {
        const TStatusReadAhead::TItem &read = (*C.AheadItems)[std::size_t(C.AheadIndex)];
        L.DestExists = read.Found;
        L.DestInfo = read.Info;
    } else if (C.DestFolder)
        L.DestExists = XlGetFileInfoAt(C.DestFolder->Fd(), C.DestDir, S.StoredName, L.DestInfo, Task.WillLog(llVerbose));
    else
        L.DestExists = XlGetFileInfo(folderError == 0 || folderError == ENOENT ? L.EName() : QString(), L.DestInfo,
                                     false);

    TCopyFileFacts facts;
    facts.Attr = Info.Attr;
    facts.Time = FileTimeToUnixTime(Info.FileTime);
    facts.Size = Info.Size;
    facts.DestExists = L.DestExists;
    if (L.DestExists) {
        facts.DestAttr = L.DestInfo.Attr;
        facts.DestTime = FileTimeToUnixTime(L.DestInfo.FileTime);
        facts.StoredSize = [this, &L] { return GetStoredFileSize(L.EName(), L.DestInfo.Size); };
        if (L.FormExt.isEmpty())
            facts.PlainSize = L.DestInfo.Size;
        facts.EncryptionChanged = [this, &L] { return ZipEncryptionChanged(L.EName()); };
    }
    TCopyFileRules rules = TimeCompareRules();
    rules.ByArchiveBit = Task.UseArchivCB;
    rules.OnlyMarked = Task.cbArchFile || ClearDest;
    rules.IgnoreAttributes = Task.cbNoAttributes;
    if (ChecksFutureTimes(Task.UseArchivCB, Task.CompareMode))
        rules.FutureFrom = CurrentUnixTime() + FutureMarginSecs;
    rules.ZipCopies = Task.cbZipCompress;
    rules.Compress = S.Compress;
    rules.FatLimit = Task.TargetType == fsNotAvail || Task.TargetType == fsFat;
    const TCopyFileDecision decision = CopyFileAction(facts, rules);
    // A log with a line per file tells the files in list order: the copies
    // before this file are told before anything of it.
    if (decision.Action != TCopyFileAction::Copy && !FPooledCopies.empty() && Task.CurrentLogMode() >= llLong
        && !CompletePooledCopies(C, true))
        return 1;

    switch (decision.Action) {
    case TCopyFileAction::Copy:
        if (const int rc = CopyLocalFile(C, L, decision); rc != 0)
            return rc;
        break;
    case TCopyFileAction::FixAttributes:
        if (!Simulating()) {
            if (Task.WillLog(llVerbose))
                Task.WriteToLog(llVerbose, QStringLiteral("         ") + AttrText + QLatin1Char(' ')
                                   + TimeStampToStr(Info.DateTime) + QStringLiteral(" -> ")
                                   + FileAttrToStr(L.DestInfo.Attr) + QLatin1Char(' ')
                                   + TimeStampToStr(L.DestInfo.DateTime));
            Task.SetAttributesLogged(L.EName(), int(SourceAttr(C, L.SourcePath(), Info.Attr)), BackupGroup, false);
            break;
        }
        // A simulated run mends nothing: the copy counts as current.
        LeaveLocalFile(C, L, decision);
        break;
    case TCopyFileAction::TooLarge:
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("File size exceeds maximum of 4GB for FAT32 destinations: \"%s\""),
                                        {L.ShownName()})
                                 + QStringLiteral(" (") + SizeToStr(Info.Size) + QLatin1Char(')'));
        C.Counters.ErrorBytes += Info.Size;
        ++C.Counters.ErrorCount;
        break;
    case TCopyFileAction::UpToDate:
        LeaveLocalFile(C, L, decision);
        break;
    }
    ++C.Counters.ProcessedCount;
    C.Counters.ProcessedBytes += Info.Size;
    return 0;
}

void TBackupRun::LogCopyLine(const TLocalFile &L, const TCopyFileDecision &Decision, const QString &TName)
{
    const TFileInfo &info = L.Info;
    QString detail;
    switch (Decision.Reason) {
    case TCopyReason::Missing:
        detail = Tr("not present");
        break;
    case TCopyReason::Archive:
        detail = Tr("Archive bit is set");
        break;
    case TCopyReason::Size:
        detail = QLatin1Char('(') + SizeToStr(Decision.StoredSize) + QLatin1Char(')');
        break;
    case TCopyReason::Time:
        detail = TimeStampToStr(L.DestInfo.DateTime);
        break;
    }
    Task.WriteToLog(llVerbose, FileIndent
                           + SafeFormat(GetCopyActionText(false, L.Compress, Encryption != nullptr),
                                        {L.ShownName(), SizeToStr(info.Size), TName})
                           + QStringLiteral(" [") + GetCopyFlagsText(L.Compress) + QLatin1Char(']'));
    Task.WriteToLog(llVerbose, QStringLiteral("         ") + L.AttrText + QLatin1Char(' ')
                           + TimeStampToStr(info.DateTime) + QStringLiteral(" -> ") + detail);
}

int TBackupRun::CopyLocalFile(TDirCall &C, const TLocalFile &L, const TCopyFileDecision &Decision)
{
    const TFileInfo &info = L.Info;
    if (!CompleteStartedCopy(C))
        return 1;
    UpdateTotalProgress(C.Counters);
    if (Stopped())
        return 0;
    // Every copy, the first one too, is written under a hidden name of this
    // run and renamed into place only when complete.
    const QString tName = CopyStagingName(L.EName(), StagingTag);
    if (Task.WillLog(llVerbose))
        LogCopyLine(L, Decision, tName);
    Sink()->UpdatePrompt(ssFile, QString(), L.SourcePath(), info.Size);

    if (Simulating()) {
        // What a real run would copy, and nothing written: no copy, no
        // clean-up of staging files in the destination.
        Task.WriteToLog(llShort, FileIndent + SafeFormat(Tr("Would be copied: \"%s\" to \"%s\""), {L.ShownName(), L.EName()}));
        ++C.Counters.CopiedCount;
        C.Counters.CopiedBytes += info.Size;
        return 0;
    }
    // A folder below the destination that is a link, or no folder: nothing
    // is made or copied through it to another place.
    int folderError = OpenDestFolder(C, true);
    if (folderError == 0 || folderError == ENOENT) {
        if (!ReadyDestDir(C)) {
            ++C.Counters.ErrorCount;
            ++C.Counters.ProcessedCount;
            C.Counters.ProcessedBytes += info.Size;
            C.DestMissing = true;
            return 2;
        }
        const bool made = folderError == ENOENT;
        folderError = OpenDestFolder(C, true);
        if (made && folderError == 0)
            MarkDestFolderMade(C);
    }
    if (folderError != 0) {
        ReportDestFolderError(C, folderError);
        ++C.Counters.ProcessedCount;
        C.Counters.ProcessedBytes += info.Size;
        C.DestMissing = true;
        return 2;
    }
    if (!L.Compress && info.Size > MaxFatFileSize && GetDiskFree(C.DestDir) <= info.Size) {
        Task.WriteErrorToLog(BackupGroup,
                             SafeFormat(Tr("Not enough free space on \"%s\" to copy file \"%s\""),
                                        {GetVolumeMountPoint(L.DestPath()), L.EName()})
                                 + QStringLiteral(" (") + SizeToStr(info.Size) + QLatin1Char(')'));
        ++C.Counters.ErrorCount;
        return 0;
    }
    // Once per folder: the run's list of cleared folders is not asked for
    // every copy.
    if (!C.StagingCleared) {
        RemoveOrphanedStaging(C.DestDir, &C.StoredNames);
        C.StagingCleared = true;
    }
    ListDestNames(C);
    // The copy's name is case folded once: its other forms differ from it
    // only by their extensions.
    const QString folded = C.DestNames ? FoldedName(L.DestName) : QString();
    // Every extension asked below but the empty one ends in such an
    // extension.
    const auto mayBeInDest = [&](const QString &Ext) {
        if (!C.DestNames)
            return true;
        if (!Ext.isEmpty() && !C.DestFormNames)
            return false;
        return C.DestNames->contains(folded + FoldedName(Ext));
    };
    // Temporary copies that earlier versions left under this copy's name,
    // unless a source file is stored there.
    QStringList left;
    for (const QString &ext : {QStringLiteral(".tmp"), QStringLiteral(".~tmp")})
        if (mayBeInDest(L.FormExt + ext))
            left.append(L.EName() + ext);
    if (!left.isEmpty())
        for (const QString &name : C.StoredNames.Removable(left))
            if (XlFileExists(name, false))
                FileDelete(C.DestDir, name);
    TCopyProps &p = C.Props;
    FillCopyProps(C, L, L.DestPath(), tName);
    if (L.DestExists)
        p.LwTime = L.DestInfo.FileTime;
    // Removed only once the new copy has its final name: a failed copy leaves
    // the file with the backup it had. Never the copy of another source file
    // of the folder.
    QStringList forms;
    for (const QString &ext : OtherStoredFormExts(L.FormExt, L.Compress, Encryption != nullptr))
        if (mayBeInDest(ext))
            forms.append(L.DestPath() + ext);
    if (!forms.isEmpty())
        p.OtherForms = C.StoredNames.Removable(forms);
    p.SStamp = StampForArchiveBit(L.SourcePath());
    p.DestFolder = C.DestFolder;
    if (!FPooledCopies.empty() && (!PoolTakes(p) || PooledNameInUse(p.EName))) {
        // A copy made the run's way, or one of a name already given to the
        // pool (a case or character the destination folds), waits until
        // those before it are completed, in their order.
        TCopyProps next = std::move(C.Props);
        if (!CompletePooledCopies(C, true))
            return 1;
        C.Props = std::move(next);
    }
    if (!PoolTakes(C.Props)) {
        StartCopy(C);
        return 0;
    }
    StartPooledCopy(C);
    if (CompletePooledCopies(C, false))
        return 0;
    // Given to the pool and settled with the copies before it: counted as
    // processed as they are (and taken off again if left).
    ++C.Counters.ProcessedCount;
    C.Counters.ProcessedBytes += info.Size;
    return 1;
}

void TBackupRun::ListDestNames(TDirCall &C)
{
    if (C.DestListed)
        return;
    C.DestListed = true;
    C.DestNames.reset();
    QStringList names;
    int error = 0;
    if (!ListNames(ExcludeTrailingDelimiter(C.DestDir), names, error))
        return;
    QSet<QString> folded;
    folded.reserve(names.size());
    for (const QString &name : std::as_const(names))
        folded.insert(FoldedName(name));
    C.DestFormNames = std::any_of(names.cbegin(), names.cend(), FormOrTempExt);
    C.DestNames = std::move(folded);
}

void TBackupRun::MarkDestFolderMade(TDirCall &C)
{
    C.DestMade = true;
    C.DestListed = true;
    C.DestNames = QSet<QString>();
    // Room for the folder's copies from the start: no table grown copy by
    // copy.
    if (C.SourceNames.Read)
        C.DestNames->reserve(qsizetype(C.SourceNames.Entries.size()));
    C.DestFormNames = false;
    StagingChecked.insert(ExcludeTrailingDelimiter(C.DestDir));
}

void TBackupRun::AddDestName(TDirCall &C, const QString &Name)
{
    if (C.DestNames) {
        C.DestNames->insert(FoldedName(Name));
        C.DestFormNames = C.DestFormNames || FormOrTempExt(Name);
    }
}

bool TBackupRun::MayBeInDest(const TDirCall &C, const QString &Name)
{
    // Case folded: a case-blind destination finds the name in either case.
    return !C.DestNames || C.DestNames->contains(FoldedName(Name));
}

void TBackupRun::LeaveLocalFile(TDirCall &C, const TLocalFile &L, const TCopyFileDecision &Decision)
{
    const TFileInfo &info = L.Info;
    const bool byArchive = Decision.Reason == TCopyReason::Archive;
    const bool prunes = L.DestExists && !Task.BuFtp && Task.KeepBakCB && Task.BakSec.AgeInWeeks > 0
                        && Task.BakSec.DirMode != sdRootDate && !Simulating();
    if (prunes)
        PruneSecurityCopies(C, C.DestDir, L.DestName, L.FormExt);
    const bool clears = !byArchive && Task.ResArchivCB && (info.Attr & faArchive) != 0 && !Simulating();
    C.LeftAlone = !prunes && !clears;
    if (C.IsTop && L.DestExists && !Task.BuFtp)
        TopDestHeld = true;
    QString mark;
    if (clears) {
        // The copy there is of the file as listed; a file changed since keeps
        // its bit.
        const std::optional<TArchiveStamp> stamp = StampForArchiveBit(L.SourcePath(), &info);
        bool cleared = false;
        const int rc = stamp ? ClearArchiveBitAsCopied(L.SourcePath(), *stamp, cleared) : 0;
        if (cleared) {
            mark = QStringLiteral(" (A)");
        } else {
            if (rc != 0) {
                Task.WriteErrorToLog(llLongWarning, BackupGroup,
                                     FormatFileError(esWarning | errAttributes, L.SourcePath(), FileAttrToStr(info.Attr)),
                                     rc);
                ++C.Counters.ErrorCount;
            }
            C.KeptArchive = true;
        }
    }
    const bool verbose = Task.WillLog(llVerbose);
    if (verbose && byArchive) {
        Task.WriteToLog(llVerbose,
                        FileIndent + SafeFormat(Tr("Skipped - archive bit not set at source: \"%s\""), {L.ShownName()}));
    } else if (verbose) {
        Task.WriteToLog(llVerbose, FileIndent
                                   + SafeFormat(Tr("File at destination is up to date: \"%s\""), {L.ShownName()})
                                   + QStringLiteral(" (") + SizeToStr(info.Size) + QLatin1Char(')') + mark);
        Task.WriteToLog(llVerbose, QStringLiteral("         ") + L.AttrText + QLatin1Char(' ')
                                   + TimeStampToStr(info.DateTime) + QStringLiteral(" <-> ")
                                   + TimeStampToStr(L.DestInfo.DateTime));
    }
    if (Task.CurrentLogMode() == llLong && (Task.ActMode & LogWarnings) != 0)
        Task.WriteToLog(llLong, QStringLiteral("      * ")
                                   + SafeFormat(Tr("File at destination is up to date: \"%s\""), {L.ShownName()})
                                   + QStringLiteral(" (") + SizeToStr(info.Size) + QLatin1Char(')') + mark);
    ShowElapsedTime();
    UpdateTotalProgress(C.Counters);
}

int TBackupRun::OpenDestFolder(TDirCall &C, bool Again)
{
    if (C.DestFolder || (C.DestFolderError >= 0 && !Again) || Simulating())
        return C.DestFolder ? 0 : std::max(C.DestFolderError, 0);
    const QString base = IncludeTrailingDelimiter(C.DestBase);
    const QString dir = IncludeTrailingDelimiter(C.DestDir);
    if (!dir.startsWith(base)) {
        C.DestFolderError = 0; // by full names
        return 0;
    }
    // A subfolder of the folder open above: one part from there.
    QString leaf;
    if (const TFolderHandle *parent = ParentDestFolder(C, leaf)) {
        C.DestFolderError = parent->OpenChild(leaf, C.DestFolder);
        return C.DestFolderError;
    }
    // From the destination folder the user named: no link on the way to
    // the copy's own folder is followed either.
    const QString named = IncludeTrailingDelimiter(BaseDir);
    if (!BaseDir.isEmpty() && base.startsWith(named))
        C.DestFolderError = OpenBaseWalk(dir, false, C.DestFolder, nullptr);
    else
        C.DestFolderError = TFolderHandle::OpenBelow(C.DestBase, dir.mid(base.size()), C.DestFolder);
    return C.DestFolderError;
}

int TBackupRun::MakeDestFolder(TDirCall &C)
{
    const QString base = IncludeTrailingDelimiter(C.DestBase);
    const QString dir = IncludeTrailingDelimiter(C.DestDir);
    if (Simulating() || !dir.startsWith(base))
        return -1;
    // Each part made in the one above it, as it is opened, from the folder
    // the user named.
    const QString named = IncludeTrailingDelimiter(BaseDir);
    int made = 0;
    if (!BaseDir.isEmpty() && base.startsWith(named)) {
        C.DestFolderError = OpenBaseWalk(dir, true, C.DestFolder, &made);
    } else {
        C.DestFolderError = TFolderHandle::MakeBelow(C.DestBase, dir.mid(base.size()), C.DestFolder, &made);
    }
    if (made > 0)
        Task.WriteToLog(llVerbose, QStringLiteral("      ")
                                       + SafeFormat(Tr("Creating subdirectory: \"%s\""), {ExcludeTrailingDelimiter(dir)}));
    return C.DestFolderError;
}

int TBackupRun::OpenBelowBase(const QString &Dir, bool Create, std::shared_ptr<TFolderHandle> &Out, QString &Blocked,
                              QStringList *Made)
{
    if (FBaseWalkMedium != FMediumChanges || FBaseWalkBase != BaseDir) {
        FBaseWalk.Reset(BaseDir);
        FBaseWalkBase = BaseDir;
        FBaseWalkMedium = FMediumChanges;
    }
    return FBaseWalk.Open(Dir, Create, Out, Blocked, Made);
}

int TBackupRun::OpenBaseWalk(const QString &Dir, bool Create, std::shared_ptr<TFolderHandle> &Out, int *Made)
{
    QString blocked;
    QStringList made;
    const int rc = OpenBelowBase(Dir, Create, Out, blocked, &made);
    if (Made)
        *Made = int(made.size());
    return rc;
}

const TFolderHandle *TBackupRun::ParentDestFolder(const TDirCall &C, QString &Leaf) const
{
    const TParentDest &parent = FParentDest;
    const QString dir = IncludeTrailingDelimiter(C.DestDir);
    if (!parent.Folder || parent.Medium != FMediumChanges || parent.Base != C.DestBase
        || dir.size() <= parent.Dir.size() || !dir.startsWith(parent.Dir))
        return nullptr;
    Leaf = ExcludeTrailingDelimiter(dir.mid(parent.Dir.size()));
    return Leaf.contains(PathDelimiter) ? nullptr : parent.Folder.get();
}

bool TBackupRun::ReadyDestDir(TDirCall &C)
{
    if (Simulating())
        return true;
    // Asked for every copy: the same text needs no paths made to compare.
    if (C.DestDir == CurDir || SamePath(C.DestDir, CurDir))
        return true;
    // An open folder is there: no check by its full name.
    if (!C.DestFolder) {
        const int made = MakeDestFolder(C);
        if (made == ELOOP || made == ENOTDIR) {
            ReportDestFolderError(C, made);
            return false;
        }
        if (made != 0 && !Task.CreateDirLogged(C.DestDir, true))
            return false;
    }
    OpenReadOnlyCopy(C);
    StampDestDirs(C);
    CurDir = C.DestDir;
    return true;
}

void TBackupRun::StampDestDirs(TDirCall &C)
{
    // From the folder up to the part it shares with the folder made ready
    // before, never above the entry's destination folder.
    const QString common = CurDir.isEmpty()
                             ? QString()
                             : ExtractCommonPath(IncludeTrailingDelimiter(C.DestDir), IncludeTrailingDelimiter(CurDir));
    QString dest = ExcludeTrailingDelimiter(C.DestDir);
    QString source = ExcludeTrailingDelimiter(C.SourceDir);
    while (IsParentPath(C.DestBase, dest) && !SamePath(dest, C.DestBase) && !SamePath(dest, common)
           && (common.isEmpty() || IsParentPath(common, dest))) {
        TFileTimestamps ts;
        XlGetDirTimestamps(source, true, ts);
        if (ts.Valid) {
            const int rc = XlSetDirTimestamps(dest, ts, false, Task.cbCreationTime);
            if (rc == 0)
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Set timestamp: \"%s\" => %s"),
                                                          {dest, FileTimeToStr(ts.LastWriteTime)}));
            else
                Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(esWarning | errTimeStamp, dest, QString()), rc);
        }
        const QString parent = GetParentDir(dest);
        if (parent == dest)
            break;
        dest = parent;
        source = GetParentDir(source);
    }
}

void TBackupRun::StartCopy(TDirCall &C)
{
    PrepareCopy(C);
    ConnectWorker();
    if (CopyInline(C.Props)) {
        // One pair of buffers for the run: a copy made here ends before the
        // next one starts, and is never left running.
        if (!FBuffers || FBuffers->Size() != BufferSize())
            FBuffers = std::make_unique<TTransferBuffers>(BufferSize());
        CopyThread->ShareBuffers(*FBuffers);
        CopyThread->RunHere();
    } else {
        CopyThread->Start();
    }
}

void TBackupRun::PrepareCopy(TDirCall &C)
{
    TCopyProps &p = C.Props;
    p.Valid = true;
    p.CRatio = -1;
    p.ErrMsg.clear();
    p.AttrStamped = p.TimesStamped = -1;
    p.Named = false;
    CopyThread = NewCopyThread(p, GetCopyOptions(p.Compress));
    if (p.DestFolder)
        CopyThread->SetDestFolder(p.DestFolder, ExtractLastDir(p.TName));
    if (StampsOpenCopy(p)) {
        // What FinishPendingCopy would set by name, in its order.
        TCopyThread::TOpenStamp stamp;
        stamp.Attr = p.SInfo.Attr;
        stamp.SetAttr = !Task.cbNoAttributes;
        stamp.Timestamps = p.Timestamps;
        stamp.CheckFuture = ChecksFutureTimes(Task.UseArchivCB, Task.CompareMode);
        stamp.AllTimes = Task.cbCreationTime;
        CopyThread->SetOpenStamp(stamp);
        // A new copy, complete and stamped, is linked under its name: no
        // staging name to make and rename. Verification reads the copy by
        // its staging name, and a detailed log tells the rename.
        if (!p.DExist && !Task.cbVerify && !Task.WillLog(llVerbose))
            CopyThread->SetFinalLeaf(LastPathPart(p.EName, p.ELeaf));
    }
    // A plain copy stores none of the source's attributes: the listing's
    // data serve, and the source is not read again before it is opened.
    if (!p.Compress && !Encryption && !Task.cbZipCompress && ReplSourceDrv.isEmpty()) {
        TFileData listed;
        listed.FileName = LastPathPart(p.SName, p.SLeaf);
        listed.FileSize = p.SInfo.Size;
        listed.FileAttr = p.SInfo.Attr;
        listed.TimeStamps = p.Timestamps;
        CopyThread->SetListedSource(listed);
        if (!C.SourceFolderTried) {
            C.SourceFolderTried = true;
            TFolderHandle::OpenBelow(ExcludeTrailingDelimiter(C.SourceDir), QString(), C.SourceFolder);
        }
        if (C.SourceFolder && p.SName.size() == C.SourceDir.size() + listed.FileName.size()
            && p.SName.startsWith(C.SourceDir) && p.SName.endsWith(listed.FileName))
            CopyThread->SetSourceFolder(C.SourceFolder);
    }
    // Checked once per run, not for every copy.
    if (FResolvedTempDir.isEmpty())
        FResolvedTempDir = TCopyThread::ResolveTempDir(TempDir);
    CopyThread->SetResolvedTempDir(FResolvedTempDir);
    CopyThread->FMaxWait = std::uint32_t(std::max(0, ProgSettings.OtherSettings.MaxWaitTime));
}

bool TBackupRun::StampsOpenCopy(const TCopyProps &Props) const
{
    // Options copied by name come before attributes and times; a network
    // file system may change the time again when the file is closed.
    return Props.DestFolder && !Props.Compress && !Encryption && !Task.cbZipCompress && !Task.cbAltStreams
        && !Task.cbCopySummary && !(Task.cbCopyPerms && KeepsPermissions(SourceType))
        && Task.TargetType != fsRemote && Task.TargetType != fsNotAvail;
}

void TBackupRun::FillCopyProps(TDirCall &C, const TLocalFile &L, const QString &DName, const QString &TName)
{
    TCopyProps &p = C.Props;
    p = TCopyProps();
    p.SName = L.SourcePath();
    p.RName = ReplSourceDrv.isEmpty() ? L.SourcePath() : MapSourceDrive(L.SourcePath(), ReplSourceDrv);
    p.DName = DName;
    p.EName = L.EName();
    p.TName = TName;
    p.DDir = C.DestDir;
    p.SLeaf = LastPathPart(p.SName, L.F.Name);
    p.ELeaf = LastPathPart(p.EName, L.StoredName());
    p.SInfo = L.Info;
    GetTimestampsFromFindData(L.F.FindData, p.Timestamps);
    p.DExist = L.DestExists;
    p.Compress = L.Compress;
}

void TBackupRun::ConnectWorker()
{
    CopyThread->SetOnProgress(
        [this](TFileAction Action, qint64 Count, bool SpeedLimit) { CopyProgress(Action, Count, SpeedLimit); });
    LastTick = TickCount();
    LastCount = 0;
    CopySpeed = 0;
    if (FPauseApplied)
        CopyThread->SetPaused(true);
}

bool TBackupRun::CopyInline(const TCopyProps &Props) const
{
    // A network destination keeps its worker, whose wait watches the copy
    // time-out; so does a limited rate, whose waits keep the window alive.
    return !FPauseApplied && Props.SInfo.Size <= InlineCopySize && Task.MaxRate == 0
           && Task.TargetType != fsRemote && Task.TargetType != fsNotAvail;
}

bool TBackupRun::CompletePendingCopy(TDirCall &C)
{
    // A copy started in the run's own way waits until the pooled ones
    // before it are completed: there is either one or the other.
    return SettleFtpUploads(C) && CompletePooledCopies(C, true) && CompleteStartedCopy(C);
}

bool TBackupRun::CompleteStartedCopy(TDirCall &C)
{
    if (!C.Props.Valid || !CopyThread)
        return true;
    const int r = RepeatOnNewMedium(C, ReportFileResult(FinishPendingCopy(C), C));
    C.Props.Valid = false;
    return r != rrStop;
}

int TBackupRun::RepeatOnNewMedium(TDirCall &C, int Answer)
{
    while (Answer == rrRepeat) {
        // A new medium: the same file once more.
        StartCopy(C);
        Answer = ReportFileResult(FinishPendingCopy(C), C);
    }
    return Answer;
}

bool TBackupRun::FinishMadeDir(TDirCall &C)
{
    QString leaf;
    const TFolderHandle *parent = C.DestMade && C.DestFolder ? ParentDestFolder(C, leaf) : nullptr;
    if (!parent)
        return false;
    // Made by this run, so it has no archive mark; gone or replaced, it is
    // left as the full name's check would leave it.
    mode_t mode = 0;
    const int current = C.DestFolder->UnmarkedAttrAt(*parent, leaf, &mode);
    if (current < 0)
        return true;
    const QString destDir = ExcludeTrailingDelimiter(C.DestDir);
    // Its read-only bit goes with the other permission bits below.
    if (!Task.cbNoAttributes) {
        const int wanted = C.DirAttr & ~int(faReadOnly | faReparsePoint);
        if ((current & int(faReadOnly)) != 0 ? (wanted | int(faReadOnly)) != current : wanted != current)
            Task.SetAttributesLogged(destDir, wanted, BackupGroup, false);
    }
    SetDestDirTimestamps(C, destDir, parent->Fd());
    SetDestDirMode(C, destDir, mode, parent->Fd(), leaf);
    return true;
}

void TBackupRun::SetDestDirTimestamps(const TDirCall &C, const QString &DestDir, int ParentFd)
{
    if (C.DirTimestamps.Valid) {
        const int rc = ParentFd >= 0
                         ? XlSetFileTimestampsAt(ParentFd, DestDir, C.DirTimestamps, true, Task.cbCreationTime)
                         : XlSetDirTimestamps(DestDir, C.DirTimestamps, true, Task.cbCreationTime, true);
        if (rc != 0)
            Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(esWarning | errTimeStamp, DestDir, QString()),
                                 rc);
    }
    if (Task.cbCopyPerms && KeepsPermissions(SourceType)) {
        const int rc = XlCopyPermissions(ExcludeTrailingDelimiter(C.SourceDir), DestDir);
        if (rc != 0)
            Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(esWarning | errPermissions, DestDir, QString()),
                                 rc);
        else
            XlChangeFileAttr(DestDir, faReadOnly, true, true);
    }
}

void TBackupRun::SetDestDirMode(const TDirCall &C, const QString &DestDir, std::optional<mode_t> Current, int ParentFd,
                                const QString &Leaf)
{
    if (!C.DirMode)
        return;
    const bool copyPerms = Task.cbCopyPerms && KeepsPermissions(SourceType);
    const mode_t wanted = NewFolderMode(*C.DirMode, ProcessFileUmask(), copyPerms);
    // Copied permissions may have changed it since it was read.
    if (!copyPerms && Current && *Current == wanted)
        return;
    const int rc = ParentFd >= 0 && !Leaf.isEmpty() ? SetFolderModeAt(ParentFd, Leaf, wanted, DestDir)
                                                    : SetFolderMode(DestDir, wanted);
    if (rc != 0)
        Task.WriteErrorToLog(llLongWarning, BackupGroup, FormatFileError(esWarning | errPermissions, DestDir, QString()),
                             rc);
}

bool TBackupRun::FinishDir(TDirCall &C)
{
    if (Simulating())
        return true;
    // The times meant for the folder's new copies, once for all of them,
    // when the last uploads have their names.
    if (Task.BuFtp && !SettleFtpUploads(C))
        return false;
    if (Task.BuFtp)
        FlushFtpTimes();
    if (IsRunZip() && Task.cbDelDir && C.ZipCount == 0 && ZipArchive) {
        // The folder entry of an empty folder goes again.
        const QString removed = ZipArchive->RemLastDir();
        if (!removed.isEmpty())
            Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {removed}));
    }
    if (IsFolderZip())
        FinishFolderZip(C);

    // The folder's last copy is completed first, so that its archive bit
    // counts for the folder's.
    if (!CompletePendingCopy(C))
        return false;

    const QString source = ExcludeTrailingDelimiter(C.SourceDir);
    if (Task.ResArchivCB && !C.IsTop && C.Ok && !C.KeptArchive) {
        if (IsRunZip()) {
            // Waits for the run's archive like the folder's files.
            FZipActions.append({source, true, true, false, std::nullopt});
        } else {
            ClearArchiveBit(source, C.Counters);
        }
    }

    const QString destDir = ExcludeTrailingDelimiter(C.DestDir);
    // Never through a link that took the opened folder's place.
    if (!IsRunZip() && !Task.BuFtp && !C.IsTop && !Task.cbDelDir && FinishMadeDir(C)) {
        // finished through the open folders
    } else if (!IsRunZip() && !Task.BuFtp && !C.IsTop && XlDirectoryExists(destDir)
        && (!C.DestFolder || C.DestFolder->IsAt(destDir))) {
        if (Task.cbDelDir && XlIsDirEmpty(destDir)) {
            if (!Task.cbNoAttributes)
                XlFileSetAttr(destDir, int(faArchive));
            const int rc = XlRemoveDir(destDir);
            if (rc == 0) {
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {destDir}));
                if (IsParentPath(destDir, CurDir))
                    CurDir.clear();
            } else {
                Task.WriteErrorToLog(BackupGroup,
                                     SafeFormat(Tr("Error deleting directory: \"%s\""), {destDir}) + QStringLiteral(" (")
                                         + FileAttrToStr(std::uint32_t(C.DirAttr)) + QLatin1Char(')'),
                                     rc);
                if (!Task.cbNoAttributes)
                    XlFileSetAttr(destDir, C.DirAttr);
            }
        } else {
            // Its read-only bit goes with the other permission bits.
            if (!Task.cbNoAttributes)
                Task.SetAttributesLogged(destDir, C.DirAttr & ~int(faReadOnly | faReparsePoint), BackupGroup, false);
            SetDestDirTimestamps(C, destDir, -1);
            SetDestDirMode(C, destDir, std::nullopt);
        }
    } else if (!IsRunZip() && Task.BuFtp && !C.IsTop && C.Ok && C.DirMode && FtpConnected()) {
        // A server's folder takes its source's bits as its files do, once
        // they are in; its owner keeps writing in it, as in a file's copy.
        const bool copyPerms = Task.cbCopyPerms && KeepsPermissions(SourceType);
        const mode_t mode = NewFolderMode(*C.DirMode, ProcessFileUmask(), copyPerms) | S_IWUSR;
        if (!SetFtpCopyMode(destDir, mode))
            Task.WriteErrorToLog(llLongWarning, BackupGroup,
                                 FormatFileError(esWarning | errPermissions, destDir, QString()), FtpError(), QString());
        else
            KeepFtpFolderMode(destDir, C.DirTimestamps.LastWriteTime, mode);
    }

    // Source folders emptied by the backup; never through a link, and only
    // folders whose files the backup handled.
    if (Task.cbSourceDelete && (Task.DelSourceDelDir & 1) != 0 && !C.IsTop && !C.IsLink && C.Ok) {
        if (IsRunZip()) {
            FZipActions.append({source, true, false, true, std::nullopt});
        } else {
            const int rc = XlRemoveDir(source);
            if (rc == 0)
                Task.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {C.SourceDir}));
            else if (rc != int(ERROR_DIR_NOT_EMPTY))
                Task.WriteErrorToLog(BackupGroup,
                                     SafeFormat(Tr("Error deleting directory: \"%s\""), {C.SourceDir})
                                         + QStringLiteral(" (") + FileAttrToStr(std::uint32_t(C.DirAttr))
                                         + QLatin1Char(')'),
                                     rc);
        }
    }
    return true;
}
