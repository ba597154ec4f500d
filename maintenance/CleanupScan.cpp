// The scan of a folder to clean: which files, security copies or root
// folders a cleanup selects, and the amount to free.
#include "maintenance/CleanupRun.h"
#include "maintenance/RunLeftoverFiles.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/StagingFiles.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/StatusSink.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"
#include "core/transfer/CopyForms.h"
#include "core/transfer/GZipThread.h"
#include "core/transfer/ZipFiles.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

bool IsDotName(const QString &Name)
{
    return Name == QLatin1String(".") || Name == QLatin1String("..");
}

bool HasExt(const QString &Name, const QString &Ext)
{
    return Name.endsWith(Ext, Qt::CaseInsensitive) && Name.size() > Ext.size();
}

// The extension without dot, upper case.
QString TypeOf(const QString &Name)
{
    return GetExtension(Name).toUpper();
}

} // namespace

bool TCleanupRun::SourceFileMissing(const QStringList &SrcDirs, const QString &Name)
{
    // Only a name that is certainly not there counts as missing: a source
    // that cannot be looked at keeps its copy.
    for (const QString &dir : SrcDirs) {
        struct stat st;
        if (::lstat(NameToBytes(dir + Name).constData(), &st) == 0)
            return false;
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
    }
    return FtpSourceMissing(SrcDirs, Name);
}

QStringList TCleanupRun::SourceSubFolders(const QString &SrcRoot, const QStringList &SrcSubs, const QString &Sub)
{
    return SourceFoldersOf(SrcSubs, Sub, [&](const QString &Parent) {
        QStringList found;
        FindSources(SrcRoot + Parent, Sub, true, found);
        return found;
    });
}

void TCleanupRun::OpenSourceNames(TTextChange Rule, const QString &ReplaceChars)
{
    FNames = std::make_unique<TRemoteNameMap>(ReplaceChars, Rule);
    // A local cleanup task holds no case rule, nor do tasks made from a
    // backup task on a server by earlier versions: a copy whose name is a
    // case form of a source entry's is taken for that entry's, never
    // deleted as stale.
    if (Rule == tcNone) {
        FLowerNames = std::make_unique<TRemoteNameMap>(ReplaceChars, tcLower);
        FUpperNames = std::make_unique<TRemoteNameMap>(ReplaceChars, tcUpper);
    }
}

void TCleanupRun::CloseSourceNames()
{
    FNames.reset();
    FLowerNames.reset();
    FUpperNames.reset();
}

TRemoteMatch TCleanupRun::FindSources(const QString &SrcDir, const QString &Name, bool Dirs, QStringList &Locals)
{
    Locals.clear();
    bool unknown = false;
    for (TRemoteNameMap *names : {FNames.get(), FLowerNames.get(), FUpperNames.get()}) {
        QStringList found;
        if (names && names->FindAll(SrcDir, Name, Dirs, found) == TRemoteMatch::Unknown)
            unknown = true;
        for (const QString &name : std::as_const(found))
            if (!Locals.contains(name))
                Locals.append(name);
    }
    return !Locals.isEmpty() ? TRemoteMatch::Found : unknown ? TRemoteMatch::Unknown : TRemoteMatch::Missing;
}

void TCleanupRun::ScanError(TFileTransferList &List, const QString &Folder, int Code)
{
    const QString message = SafeFormat(Tr("Cannot read \"%s\""), {Folder});
    List.AddError(message);
    LogError(message, Code);
}

void TCleanupRun::ScanRootDirs(const QString &Root, TFileTransferList &List)
{
    TStatusSink *status = GetStatusSink();
    TSearchRec f;
    int rc = FindFirstAll(Root + QLatin1Char('*'), faFullScan, f);
    if (IsListingError(rc))
        ScanError(List, Root, rc);
    for (; rc == 0; rc = FindNext(f)) {
        if (status->Stopped() || Stopped())
            break;
        // Links to folders are never taken for the folders they point to.
        if (IsDotName(f.Name) || f.Error != 0 || (f.Attr & int(faDirectory)) == 0
            || (f.Attr & int(faReparsePoint)) != 0)
            continue;
        const std::int64_t t = FileTimeToUnixTime(f.FindData.ftLastWriteTime);
        if (MatchesAge(FAge.Kind, t, FAge.Limit) && Task.DFilter.MatchesFilter(RemoveExtension(f.Name))) {
            ++Counters.Found;
            List.AddAndSelectItem(f.Name, ftDir, Root + f.Name, QString(), f.UtcTimeStamp(), f.Attr);
        }
        QCoreApplication::processEvents();
    }
    FindClose(f);
}

void TCleanupRun::ScanLocalDir(const QString &Root, const QString &SyncRoot, TFileTransferList &List, int Kind,
                               const QString &SubDir, const QStringList &SrcSubs)
{
    TStatusSink *status = GetStatusSink();
    if (status->Stopped() || Stopped())
        return;
    const QString folder = Root + SubDir;
    if (!SubDir.isEmpty() && IsReparsePoint(ExcludeTrailingDelimiter(folder)))
        return;
    if (SubDir.isEmpty()) {
        List.AddItem(ShortenPath(folder, 50), ftRoot, folder, QString(), 0, 0);
        List.AddAndSelectItem(ExcludeTrailingDelimiter(folder), ftDir, folder, QString(), 0, 0);
    } else {
        List.AddAndSelectItem(QStringLiteral("./") + ExcludeTrailingDelimiter(SubDir), ftDir, folder, QString(), 0, 0);
    }
    const int dirIndex = List.Count() - 1;
    status->SetStatus(folder);

    QStringList srcDirs;
    for (const QString &sub : SrcSubs)
        srcDirs.append(SyncRoot + sub);
    TSearchRec f;
    QStringList subDirs;
    int rc = FindFirstAll(folder + QLatin1Char('*'), faFullScan, f);
    // Its files are not gone: nothing of it is selected, and the run says so.
    if (IsListingError(rc))
        ScanError(List, folder, rc);
    for (; rc == 0; rc = FindNext(f)) {
        if (IsDotName(f.Name) || f.Error != 0)
            continue;
        // Links and special files are never selected: deleting leaves the
        // user's links alone.
        if ((f.Attr & int(faReparsePoint)) != 0 || (f.Attr & int(faDevice)) != 0)
            continue;
        if ((f.Attr & int(faDirectory)) != 0)
            subDirs.append(f.Name);
        else
            AddScannedFile(folder, srcDirs, Kind, f, List);
        QCoreApplication::processEvents();
    }
    FindClose(f);
    if (dirIndex == List.Count() - 1)
        List.RemoveEntry(dirIndex);
    status->SetInfo(Tr("Found: ") + FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), Counters.Found, true));

    const bool expiredOption = Task.Subject == cuSecCopies && Task.SecOption;
    for (const QString &sub : subDirs) {
        if (status->Stopped() || Stopped())
            return;
        const int kind = SubFolderKind(Kind, sub, FBakDirMask, FSyncDirMask, expiredOption, FSecLimit);
        // Subject files never enters a security-copy folder.
        if (Task.Subject == cuFiles && kind != fkNormal)
            continue;
        // A folder a case rule named stands for every source folder it may
        // have come from.
        const QStringList srcSubs = FCompares ? SourceSubFolders(SyncRoot, SrcSubs, sub) : QStringList();
        ScanLocalDir(Root, SyncRoot, List, kind, SubDir + sub + QLatin1Char('/'), srcSubs);
    }
}

void TCleanupRun::AddScannedFile(const QString &Folder, const QStringList &SrcDirs, int Kind, const TSearchRec &F,
                                 TFileTransferList &List)
{
    const QString path = Folder + F.Name;
    // A run that still writes there would lose its file (the leftovers of
    // runs that are gone are the filter's to take).
    if (IsLiveStagingFile(F.Name)) {
        LogPassedOverLeftover(Log, path);
        return;
    }
    QString name = F.Name;
    QString header;
    bool compressed = false, zipped = false;
    if (Task.Compressed) {
        TGzFileInfo info;
        const bool gz = (HasExt(F.Name, QStringLiteral(".gz")) || HasExt(F.Name, QStringLiteral(".gze")))
                     && GetGzFileInfo(path, info);
        const bool zip = !gz && HasExt(F.Name, QStringLiteral(".zip")) && GetZipFileInfo(path, info) == 0;
        if (gz || zip) {
            compressed = true;
            zipped = zip;
            // A stored name that is no plain name is not taken.
            if (IsPlainEntryName(info.Filename))
                header = info.Filename;
            name = Task.Subject == cuSecCopies || header.isEmpty() ? RemoveExtension(F.Name) : header;
        }
    }
    if (!compressed && Task.IgnoreEnc && HasExt(F.Name, QStringLiteral(".enc")))
        name = F.Name.left(F.Name.size() - 4);

    if (Kind != fkExpired) {
        if (!PassesSecCopyTest(Kind, Task.Subject == cuFiles, FBakFilter, FSyncFilter, F.Name))
            return;
        if (!Task.DFilter.MatchesFilter(name))
            return;
        if (!MatchesAge(FAge.Kind, FileTimeToUnixTime(F.FindData.ftLastWriteTime), FAge.Limit))
            return;
        if (Task.TypeMode != tmAllTypes && FTypeList.contains(TypeOf(name)) != (Task.TypeMode == tmOnlyTypes))
            return;
        if (Task.Subject == cuSecCopies && Task.SecOption) {
            if (!SecCopyDateExpired(name, Task.BakSec, Task.SyncSec, FSecLimit))
                return;
        } else if (FCompares) {
            // The user's own "logs.tar.gz" is no copy of a "logs.tar".
            if (!SyncTakesCopy(F.Name, header, Task.Compressed, Task.IgnoreEnc,
                               [&](const QString &Source) { return SourceFileMissing(SrcDirs, Source); }))
                return;
            if (MayBeZipArchive(F.Name) && IsZipArchive(F.Name, CopyFormOfFile(path, F.Name, ZipFormRules))) {
                ++FArchivesKept;
                return;
            }
        }
    }
    ++Counters.Found;
    List.AddItem(name, ftFile, path, QString(), F.UtcTimeStamp(), F.Attr, 0, F.Size, F.Size, compressed, zipped, false,
                 true);
}

void TCleanupRun::SelectOldestToFree(TFileTransferList &List, std::int64_t Amount)
{
    const std::vector<TFileTransferInfo *> sorted = List.SortByDate();
    std::vector<TFileTransferInfo *> files;
    std::vector<std::int64_t> sizes;
    for (TFileTransferInfo *e : sorted)
        if (e->FType == ftFile) {
            files.push_back(e);
            sizes.push_back(e->FSize);
        }
    if (files.empty())
        return;
    const int keep = OldestFilesToFree(sizes, Amount);
    const std::vector<TFileTransferInfo *> chosen(files.begin(), files.begin() + keep);
    for (int i = List.Count() - 1; i >= 0; --i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType == ftFile && std::find(chosen.begin(), chosen.end(), &e) == chosen.end())
            List.RemoveEntry(i);
    }
}
