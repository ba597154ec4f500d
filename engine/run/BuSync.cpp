/*
 * Removes from a destination what its source no longer has, by walking the destination tree and
 * looking up the sources of its entries. SyncDestStep checks both ends, counts files for the
 * progress display and starts SyncLocalTree, which handles subfolders before files. A file's
 * source name is derived from its destination name, matched against the source folder and judged;
 * the file is then kept, moved away as a synchronisation copy, or removed. SyncLocalTree sets the
 * state the helpers share: destination root, cached source listings and pointers to the running
 * counters. A source that cannot be read counts as an error and its copy stays.
 */
#include "engine/run/BuSync.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/FileUtils.h"
#include "core/transfer/GZipThread.h"
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/settings/SecSuffix.h"
#include "core/text/StringUtils.h"
#include "core/settings/SyncSuffix.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinNet.h"
#include "core/sys/WinShell.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipFiles.h"
#include "engine/run/RunChecks.h"

#include <QCoreApplication>

namespace {

const QString Indent6 = QStringLiteral("      ");
const QString GroupSync = QStringLiteral("S");

// One entry of a listed folder; the name as the folder holds it.
struct TSyncEntry
{
    QString Name;
    QString Path;
};
using TSyncEntries = QList<TSyncEntry>;

// Entries of Dir in listing order: folders (never a link) and the rest,
// also special files and entries whose status cannot be read.
void ListDir(const QString &Dir, TSyncEntries &Dirs, TSyncEntries &Files)
{
    TSearchRec f;
    // The whole folder is read into the two lists before a caller acts on them, so moving or
    // deleting entries cannot disturb a search still in progress.
    for (int rc = FindFirstAll(JoinPath(Dir, QStringLiteral("*")), faFullScan, f); rc == 0; rc = FindNext(f)) {
        if (!IsRealDirName(f.Name))
            continue;
        const TSyncEntry e{f.Name, JoinPath(Dir, f.Name)};
        // A link to a folder goes into Files. Callers recurse into Dirs only, so no walk or
        // deletion can leave its tree through a link.
        if ((f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0)
            Dirs.append(e);
        else
            Files.append(e);
    }
    FindClose(f);
}

// The system error of a shell operation (its low word), 0 on success.
int TrashError(HRESULT Result)
{
    return Result == S_OK ? 0 : int(Result & 0xFFFF);
}

// The error of a look-up that found nothing: the entry or a folder on its
// way is not there. Every other error leaves open whether it is.
bool IsNotFoundError(int Error)
{
    return Error == int(ERROR_FILE_NOT_FOUND) || Error == int(ERROR_PATH_NOT_FOUND);
}

// Builds the relative paths the recursions hand down: "a" and "b" give "a/b", and at the top,
// where SubDir is empty, "b" alone without a leading slash.
QString JoinSub(const QString &SubDir, const QString &Name)
{
    return SubDir.isEmpty() ? Name : SubDir + QLatin1Char('/') + Name;
}

// Dir/Sub without a trailing delimiter (Dir alone for an empty Sub).
QString DirOf(const QString &Dir, const QString &Sub)
{
    return Sub.isEmpty() ? ExcludeTrailingDelimiter(Dir) : JoinPath(Dir, Sub);
}

// Folders of GetParentDir(DirMask) whose names match its last part.
QStringList MatchingDirs(const QString &DirMask)
{
    const QString parent = GetParentDir(ExcludeTrailingDelimiter(DirMask));
    const QString mask = ExtractLastDir(ExcludeTrailingDelimiter(DirMask));
    QStringList result;
    TSyncEntries dirs, files;
    // The files list is dropped, and with it the linked folders that ListDir puts there, so a link
    // never matches. The mask applies to the last path part only; wildcards further up would be
    // taken literally.
    ListDir(parent, dirs, files);
    for (const TSyncEntry &d : dirs)
        if (MatchesFileMask(mask, d.Name))
            result.append(d.Path);
    return result;
}

// A task without a folder suffix of its own falls back to the program-wide one, so the mask built
// from it fits the folders such a task uses.
QString ExpandDirSuffixMask(const QString &Suffix)
{
    return Suffix.isEmpty() ? ProgSettings.SecCopySettings.BakSuffix : Suffix;
}

// The first folder of a relative path and the rest.
void SplitFirst(const QString &Rel, QString &First, QString &Rest)
{
    // "a/b/c" gives First "a" and Rest "b/c"; "a" or "a/" gives First "a" and an empty Rest.
    const QString r = ExcludeTrailingDelimiter(Rel);
    const qsizetype p = r.indexOf(QLatin1Char('/'));
    First = p < 0 ? r : r.left(p);
    Rest = p < 0 ? QString() : r.mid(p + 1);
}

} // namespace

QString DeletedCountText(int Count)
{
    return FormatCount(Tr("No files deleted"), Tr("1 file deleted"), Tr("%u files deleted"), Count, true);
}

TBuSync::TBuSync(TBuTask &Task) : FTask(Task) {}

bool TBuSync::IsStopped() const
{
    return GetProgressSink()->RunControl().Canceled();
}

// Unlike IsStopped this runs pending event handlers, which may change state elsewhere. It is
// therefore asked directly ahead of a removal, once the decision to remove has been made.
bool TBuSync::StoppedBeforeRemoval() const
{
    // A termination signal, like the window's cancel, comes as an event:
    // served before every removal, none follows it.
    QCoreApplication::processEvents();
    return IsStopped();
}

void TBuSync::AddMail(const QString &Line)
{
    if (Seams.AddMailLine)
        Seams.AddMailLine(Line);
}

void TBuSync::ShowDeleted(int Count)
{
    GetProgressSink()->WriteStatus(1, DeletedCountText(Count));
}

// The message is written once, in the form that suits the current log mode: at the verbose level
// with an arrow, as a detail below the lines on the examined file, or else at the long level with
// a plain indent.
void TBuSync::LogRemoved(const QString &Msg)
{
    if (FTask.CurrentLogMode() >= llVerbose)
        FTask.WriteToLog(llVerbose, QStringLiteral("     -> ") + Msg);
    else
        FTask.WriteToLog(llLong, Indent6 + Msg);
}

// FDestRoot is set by SyncLocalTree at the top of a walk. A task without BaseDest thus gets a
// meaningful answer here, and from the copy folder methods built on it, only once a walk has
// begun.
QString TBuSync::BaseDir() const
{
    return FTask.BaseDest.isEmpty() ? FDestRoot : FTask.BaseDest;
}

// ---- Tree deletion ----

bool TBuSync::DeleteLoggedDirTree(const QString &ADir, const QString &ASubDir, const QString &GMsg, bool DelRoot,
                                  bool DelFiles, bool LogIt, int Total, int Offset, int &FCount, int &ErrCount)
{
    // The last guard of every tree deletion of a run, whatever the checks
    // before it let through.
    const QString tree = DirOf(ADir, ASubDir);
    // A refusal happens before anything is touched: it is logged, counted as one error and
    // returned as a failure. Callers should come through here and not call DeleteTree directly,
    // which makes no such check itself.
    if (!MayDelete(tree)) {
        FTask.WriteErrorToLog(GMsg, SafeFormat(Tr("Overlapping directory was not deleted: \"%s\""), {tree}));
        ++ErrCount;
        return false;
    }
    return DeleteTree(ADir, ASubDir, GMsg, DelRoot, DelFiles, LogIt, Total, Offset, FCount, ErrCount);
}

// The explicit list of sources wins when one is set; otherwise the tree is compared with the
// task's own sources.
bool TBuSync::MayDelete(const QString &Tree) const
{
    return Sources ? MayDeleteTree(*Sources, Tree) : MayDeleteTree(FTask, Tree);
}

// ADir stays the same through the recursion while ASubDir grows, so logged file paths remain
// relative to the starting folder. FCount and ErrCount are added to, never reset, which lets a
// caller sum up several trees.
bool TBuSync::DeleteTree(const QString &ADir, const QString &ASubDir, const QString &GMsg, bool DelRoot,
                         bool DelFiles, bool LogIt, int Total, int Offset, int &FCount, int &ErrCount)
{
    const QString dir = DirOf(ADir, ASubDir);
    // DelRoot matters only for a call with an empty ASubDir. The recursion passes false for it,
    // yet every nested folder is removed because its ASubDir is not empty.
    const bool removeSelf = DelRoot || !ASubDir.isEmpty();
    if (XlIsReparsePoint(dir)) {
        // A linked folder is never entered: only the link goes.
        if (!removeSelf)
            return true;
        const int error = XlDeleteFile(dir, true);
        if (error != 0 && LogIt)
            FTask.WriteErrorToLog(GMsg, SafeFormat(Tr("Error deleting directory: \"%s\""), {dir}), error);
        ErrCount += error != 0 ? 1 : 0;
        return error == 0;
    }
    // A folder that is already gone counts as success, since the wanted state is reached.
    if (!XlDirectoryExists(dir))
        return true;

    TSyncEntries dirs, files;
    ListDir(dir, dirs, files);
    bool result = true;
    for (const TSyncEntry &d : dirs) {
        // The first subfolder that fails ends the descent, so its later siblings are left as they
        // are. The files of this folder are still handled below, unless the run was stopped.
        if (!result || IsStopped())
            break;
        result = DeleteTree(ADir, JoinSub(ASubDir, d.Name), GMsg, false, DelFiles, LogIt, Total, Offset,
                            FCount, ErrCount);
    }
    if (IsStopped())
        return result;

    int deleted = 0;
    for (const TSyncEntry &f : files) {
        if (!DelFiles)
            continue;
        const QString path = f.Path;
        const int error = XlDeleteFile(path, true);
        if (error == 0) {
            ++FCount;
            ++deleted;
            TProgressSink *sink = GetProgressSink();
            sink->WriteStatus(1, DeletedCountText(FCount + Offset));
            // With Total 200 the 50th deleted file gives 100.0 / 200 * 50 = 25 percent. Total 0
            // means the caller knows no total, and the bar is left alone. Offset enters the status
            // text only, not the percentage.
            if (Total > 0)
                sink->SetTotalProgress(qRound(100.0 / Total * FCount));
            if (LogIt)
                FTask.WriteToLog(llVerbose, QStringLiteral("     -> ")
                                        + SafeFormat(Tr("File was deleted: \"%s\""), {MakeRelativePath(ADir, path)}));
        } else {
            ++ErrCount;
            if (LogIt)
                FTask.WriteErrorToLog(GMsg, SafeFormat(Tr("Error deleting file: \"%s\""), {path}), error);
            result = false;
        }
        if (IsStopped())
            return result;
    }

    // The folder goes only if all its files went: with three files and one failure 2 differs from
    // 3 and it stays. Without DelFiles the count remains 0, so just folders holding no files
    // match, which turns the call into a removal of empty folders.
    if (deleted == files.size() && removeSelf) {
        const int error = XlRemoveDirEx(dir, true);
        if (error != 0) {
            if (LogIt)
                FTask.WriteErrorToLog(GMsg, SafeFormat(Tr("Error deleting directory: \"%s\""), {dir}), error);
            result = false;
        } else if (LogIt) {
            FTask.WriteToLog(llVerbose, QStringLiteral("     -> ") + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {dir}));
        }
    }
    return result;
}

bool TBuSync::RemoveDirTree(const QString &ADir, const QString &ASubDir, const QString &GMsg, bool DelRoot,
                            bool DelFiles, bool LogIt, int &FCount)
{
    // The single errors are not passed on; the caller learns from the result alone that something
    // failed. Total 0 keeps the progress bar untouched.
    int errors = 0;
    return DeleteLoggedDirTree(ADir, ASubDir, GMsg, DelRoot, DelFiles, LogIt, 0, 0, FCount, errors);
}

// ---- Folder operations ----

bool TBuSync::SourceDirExists(const QString &Dir) const
{
    const QString dir = ExcludeTrailingDelimiter(Dir);
    // A linked source folder exists for the synchronisation only if the task follows junctions.
    // Otherwise it is treated as absent, even though its target may be there.
    return XlDirectoryExists(dir) && (FTask.UseJunctions || !XlIsReparsePoint(dir));
}

bool TBuSync::IsSyncableSubDir(const QString &, int) const
{
    // Every folder takes part. The walk asks this ahead of each subfolder, and a false answer
    // would leave that subfolder with all its contents alone.
    return true;
}

// Gives the folder for the synchronisation copy of a file in Cur. With base "/b", Cur
// "/b/src/doc/" and n "sync", sdSubDir gives "/b/src/doc/sync", sdRootDrive "/b/src/sync/doc" and
// the default "/b/sync/src/doc". The part after n repeats the original folders, so files of equal
// name from different folders do not collide.
QString TBuSync::SyncCopyDir(const QString &Cur, const QString &Dest, const QString &SubDir) const
{
    const TSecSettings &sec = FTask.SyncSec;
    const QString n = sec.DirPrefix + ProgSettings.SecCopySettings.SyncSuffix;
    const QString rel = MakeRelativePath(IncludeTrailingDelimiter(BaseDir()), ExcludeTrailingDelimiter(Cur));
    switch (sec.DirMode) {
    case sdNone:
        return ExcludeTrailingDelimiter(Cur);
    case sdSubDir:
        return JoinPath(Cur, n);
    case sdSepDir:
        return DirOf(JoinPath(Dest, n), SubDir);
    case sdRootDrive: {
        QString first, rest;
        SplitFirst(rel, first, rest);
        return DirOf(JoinPath(JoinPath(BaseDir(), first), n), rest);
    }
    default:
        return DirOf(JoinPath(BaseDir(), n), rel == QLatin1String(".") ? QString() : rel);
    }
}

// Splits the place of the security copies in two: the result is a folder pattern with wildcards in
// its last part at most, and Sub the path below each folder that matches. Both belong together and
// go to DeleteSecurityCopies or RemoveEmptySecurityDirs, which expand the pattern through
// MatchingDirs.
QString TBuSync::SecDirPattern(const TSecSettings &Sec, const QString &Cur, const QString &Dest,
                               const QString &SubDir, QString &Sub) const
{
    // Named as the backup names them: an empty suffix is the program's.
    const QString name = Sec.DirPrefix + SuffixToMask(ExpandDirSuffixMask(Sec.DirSuffix));
    QString rel = MakeRelativePath(IncludeTrailingDelimiter(BaseDir()), ExcludeTrailingDelimiter(Cur));
    // Cur is the base itself. A "." left in place would end up as a folder name in the paths
    // joined below.
    if (rel == QLatin1String("."))
        rel.clear();
    switch (Sec.DirMode) {
    case sdSubDir:
        Sub.clear();
        return JoinPath(Cur, name);
    case sdSepDir:
        Sub = SubDir;
        return JoinPath(Dest, name);
    case sdRootDate:
    case sdRootDrive: {
        QString first;
        SplitFirst(rel, first, Sub);
        return JoinPath(JoinPath(BaseDir(), first),
                        name + (Sec.DirMode == sdRootDate ? QStringLiteral("-\?\?\?\?-\?\?-\?\?") : QString()));
    }
    default:
        Sub = rel;
        return JoinPath(BaseDir(), name);
    }
}

TSyncDirRemovalRules TBuSync::DirRemovalRules() const
{
    TSyncDirRemovalRules rules;
    rules.KeepSyncCopies = FTask.KeepSyncCB;
    rules.SyncDirMode = FTask.SyncSec.DirMode;
    rules.SyncDirPrefix = FTask.SyncSec.DirPrefix;
    rules.SyncSuffix = ProgSettings.SecCopySettings.SyncSuffix;
    rules.KeepBackupCopies = FTask.KeepBakCB;
    rules.BackupDirMode = FTask.BakSec.DirMode;
    rules.BackupDirPrefix = FTask.BakSec.DirPrefix;
    rules.Recycle = FTask.cbSyncRecycle;
    rules.RemoteTarget = FTask.TargetType == fsRemote;
    return rules;
}

// Returns false only if a removal was tried and failed. A kept folder and a stopped run both give
// true, so neither shows up as a synchronisation error.
bool TBuSync::RemoveLocalSyncDir(const QString &DestRoot, const QString &SubDir, const QString &Name)
{
    const QString path = JoinPath(DirOf(DestRoot, SubDir), Name);
    if (StoppedBeforeRemoval())
        return true;
    GetProgressSink()->UpdatePrompt(ssDir, Tr("is being synchronized"), path, 0);
    // SyncDirRemoval decides from the name and the settings alone. Folders that hold security or
    // synchronisation copies have no source either, and without this step they would be taken for
    // orphans and removed with their contents.
    const TSyncDirRemoval removal = SyncDirRemoval(Name, DirRemovalRules());
    switch (removal) {
    case TSyncDirRemoval::KeepCopyFolder:
        LogKeptCopyFolder(Name);
        return true;
    case TSyncDirRemoval::KeepSecurityFolder:
        LogKeptCopyFolder(JoinSub(SubDir, Name));
        return true;
    case TSyncDirRemoval::MakeSyncCopy:
        return MoveDirToSyncCopy(DestRoot, SubDir, Name);
    case TSyncDirRemoval::Trash:
    case TSyncDirRemoval::Delete:
        break;
    }
    // Only Trash and Delete get this far; the other decisions have returned above.
    return DeleteSyncDir(path, removal == TSyncDirRemoval::Trash);
}

void TBuSync::LogKeptCopyFolder(const QString &Shown)
{
    const QString text = Tr("Directory \"%s\" contains security copies and was not deleted");
    FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(text, {Shown}));
}

// The walk does not visit the files of a folder removed as a whole, so they are added to both
// counters in one go. The pointers lead to the counters of the running walk and are checked
// because they may not be set.
void TBuSync::CountRemovedDir(int Files)
{
    if (FDeleted)
        *FDeleted += Files;
    if (FExamined)
        *FExamined += Files;
}

// Besides working out the new name this creates the folder that is to hold the copy, except with
// sdNone, so call it only when the move is really intended.
QString TBuSync::SyncCopyDirTarget(const QString &DestRoot, const QString &SubDir, const QString &Name)
{
    const TSecSettings &sec = FTask.SyncSec;
    const QString parent = DirOf(DestRoot, SubDir);
    const QString path = JoinPath(parent, Name);
    TFileInfo info;
    FILETIME time{};
    // If the folder's time cannot be read, the suffix is built from a zero time and the move still
    // goes ahead.
    if (GetFileInfo(path, info, true))
        time = info.FileTime;
    const QString suffix = MakeSyncDirSuffix(sec.DirSuffix, time);
    // Without a copy folder the copy stays beside the original, and prefix and suffix are all that
    // tells them apart. If both are empty the result equals the original path, which
    // MoveDirToSyncCopy checks for.
    if (sec.DirMode == sdNone)
        return JoinPath(parent, sec.DirPrefix + Name + suffix);
    const QString prefix = SyncCopyFolderPrefix(sec.DirMode, sec.DirPrefix, ProgSettings.SecCopySettings.SyncSuffix);
    QString targetDir;
    if (sec.DirMode == sdSubDir)
        targetDir = JoinPath(parent, prefix);
    else if (sec.DirMode == sdSepDir)
        targetDir = DirOf(JoinPath(DestRoot, prefix), SubDir);
    else {
        QString rel = MakeRelativePath(IncludeTrailingDelimiter(BaseDir()), parent);
        targetDir = DirOf(JoinPath(BaseDir(), prefix), rel == QLatin1String(".") ? QString() : rel);
    }
    FTask.CreateDirLogged(targetDir, GroupSync, true);
    return JoinPath(targetDir, Name + suffix);
}

bool TBuSync::MoveDirToSyncCopy(const QString &DestRoot, const QString &SubDir, const QString &Name)
{
    const QString path = JoinPath(DirOf(DestRoot, SubDir), Name);
    const QString target = SyncCopyDirTarget(DestRoot, SubDir, Name);
    if (target == path) {
        // Neither prefix nor suffix: the folder already has its copy's name.
        LogKeptCopyFolder(Name);
        return true;
    }
    // An older copy under the same name has to make way first. If it cannot be cleared completely,
    // the move is given up and the folder stays where it is.
    if (!XlPathNotFound(target)) {
        int count = 0;
        if (!RemoveDirTree(target, QString(), GroupSync, true, true, false, count)) {
            ReportNotDeleted(SafeFormat(Tr("Error deleting directory: \"%s\""), {target}), 0);
            return true;
        }
    }
    // Counted ahead of the move, because nothing is left under the old path afterwards.
    const int files = CountFiles(path, true, QString());
    const int error = XlMoveFile(path, target);
    const QString relPath = JoinSub(SubDir, Name);
    const QString relTarget = MakeRelativePath(IncludeTrailingDelimiter(DestRoot), target);
    if (error == 0) {
        CountRemovedDir(files);
        ShowDeleted(FDeleted ? *FDeleted : files);
        FTask.WriteToLog(llLong, GetLogIndent(FTask.CurrentLogMode())
                                + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""),
                                             {Tr("Directory"), relPath, relTarget})
                                + FileCountText(files, true));
        return true;
    }
    FTask.WriteErrorToLog(llLong, GroupSync,
                          SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""), {Tr("Directory"), relPath, relTarget}),
                          error);
    return false;
}

bool TBuSync::DeleteSyncDir(const QString &Path, bool Trash)
{
    int files = 0;
    int error = 0;
    QString msg;
    if (Trash) {
        // The files must be counted while the folder is still in place; the shell call moves it as
        // a whole and gives back only a result code.
        files = CountFiles(Path, true, QString());
        error = TrashError(ShellDeleteDir(0, Path, true, true));
        msg = SafeFormat(Tr("Directory was moved to Recycle Bin: \"%s\""), {Path});
    } else {
        // Here the count comes from the deletion itself, so after a partial failure it holds the
        // files that really went. The -1 says that there is no single system code to show, and
        // ReportNotDeleted then leaves the code out.
        if (!RemoveDirTree(Path, QString(), GroupSync, true, true, false, files))
            error = -1;
        msg = SafeFormat(Tr("Directory was deleted: \"%s\""), {Path});
    }
    CountRemovedDir(files);
    if (error == 0) {
        ShowDeleted(FDeleted ? *FDeleted : files);
        LogRemoved(msg + FileCountText(files, true));
        return true;
    }
    ReportNotDeleted(SafeFormat(Tr("Error deleting directory: \"%s\""), {Path}), error);
    return false;
}

// Deletes the security copies of one file in all folders matching DirMask and returns how many
// went. A copy that cannot be deleted is not counted and does not stop the rest.
int TBuSync::DeleteSecurityCopies(const QString &DirMask, const QString &SubDir, const QString &FileName,
                                  const QString &VariantExt)
{
    // Read as names, never as a mask: a "*" or "[" in a file's name must
    // not take the copies of other files along.
    const QString suffix = FTask.BakSec.FileSuffix;
    int count = 0;
    for (const QString &dir : MatchingDirs(DirMask)) {
        TSyncEntries dirs, files;
        ListDir(DirOf(dir, SubDir), dirs, files);
        for (const TSyncEntry &f : files) {
            // The variant extension is cut off first and the remainder compared. With VariantExt
            // ".gz" a file "x.gz" is tested as "x", while a plain "x" is passed over. An empty
            // VariantExt fits every name and cuts nothing.
            if (!f.Name.endsWith(VariantExt)
                || !IsSecurityCopyName(f.Name.chopped(VariantExt.size()), FileName, suffix))
                continue;
            if (XlDeleteFile(f.Path, true) == 0)
                ++count;
        }
    }
    return count;
}

void TBuSync::RemoveEmptySecurityDirs(const QString &DirMask, const QString &SubDir)
{
    for (const QString &dir : MatchingDirs(DirMask)) {
        const QString d = DirOf(dir, SubDir);
        // Only the folder SubDir leads to is removed, and only when empty; the folders above it
        // stay, even if this was their last entry.
        if (IsDirectory(d) && XlIsDirEmpty(d))
            XlRemoveDir(d);
    }
}

// ---- Synchronisation ----

QString TBuSync::DestinationName(const QString &SourceName) const
{
    return FTask.DestinationName(SourceName);
}

// Reads each source folder once per walk and keeps the outcome, a failed listing included, so an
// unreadable folder is not tried again for every entry. The reference points into the cache and
// ends when SyncLocalTree clears it at the start of the next walk.
const TBuSync::TSourceListing &TBuSync::SourceListing(const QString &Dir) const
{
    auto it = FSourceNames.find(Dir);
    if (it != FSourceNames.end())
        return *it;
    TSourceListing listing;
    QStringList names;
    // The name table is needed only if names are changed on their way to the destination.
    // Otherwise just the error is of use, and FindSourceName looks at the disk directly.
    if (ListNames(Dir, names, listing.Error) && (FTask.FnMode != tcNone || FTask.ReplMode != cpNot)) {
        // Several source names may become the same destination name. They are all kept, and
        // sorting gives them a fixed order, so the look-up does not depend on the order in which
        // the system lists them.
        names.sort();
        for (const QString &name : std::as_const(names))
            listing.Names[DestinationName(name)].append(name);
    }
    return *FSourceNames.insert(Dir, listing);
}

TBuSync::TSourceLookup TBuSync::FindSourceName(const QString &Dir, const QString &DestName, bool IsDir) const
{
    QStringList candidates;
    // Names are the same on both sides, so one look at the expected path is enough.
    if (FTask.FnMode == tcNone && FTask.ReplMode == cpNot) {
        candidates.append(DestName);
    } else {
        // Names were changed on the way: compare with the source names after
        // the same rules.
        const TSourceListing &listing = SourceListing(Dir);
        // If the folder itself is missing, its entries are gone too; any other error leaves that
        // open. The name stays empty, and callers take this as a sign to report the folder in
        // place of an entry.
        if (listing.Error != 0)
            return {IsNotFoundError(listing.Error) ? TSourceState::Gone : TSourceState::Unreadable, QString(),
                    listing.Error};
        candidates = listing.Names.value(DestName);
    }
    return FindSourceAmong(Dir, candidates, IsDir);
}

TBuSync::TSourceLookup TBuSync::FindSourceAmong(const QString &Dir, const QStringList &Names, bool IsDir) const
{
    TSourceLookup result;
    for (const QString &name : Names) {
        // The entry itself, a link not followed: only "not there" is gone.
        TWin32FileAttributeData data;
        const int error = GetFileAttributeData(JoinPath(Dir, name), data, false);
        if (error != 0) {
            // The first unreadable candidate is remembered but does not end the search: a later
            // candidate that is present still wins. Without this an entry that merely cannot be
            // read would pass for deleted, and its copy would be removed.
            if (!IsNotFoundError(error) && result.State == TSourceState::Gone)
                result = {TSourceState::Unreadable, name, error};
            continue;
        }
        const bool dir = data.dwFileAttributes & faDirectory;
        const bool link = data.dwFileAttributes & faReparsePoint;
        // For a folder look-up a link counts only if junctions are followed. For a file look-up a
        // link counts whatever it leads to, in line with ListDir, which puts links among the files
        // of the destination. An entry of the wrong kind is no source: a folder "a" does not keep
        // a file "a".
        if (IsDir ? dir && (FTask.UseJunctions || !link) : link || !dir)
            return {TSourceState::Present, name, 0};
    }
    return result;
}

void TBuSync::ReportUnreadable(const QString &Path, bool IsDir, int Error)
{
    const QString text = IsDir ? SafeFormat(GetDirErrorText(Error), {Path})
                               : SafeFormat(Tr("Error accessing file: \"%s\""), {Path});
    FTask.WriteErrorToLog(GroupSync,
                          Tr("Synchronize") + QStringLiteral(" - ") + text + QLatin1Char(' ')
                              + Tr("Its copy at the destination was kept."),
                          Error);
    ++ErrorCount;
}

void TBuSync::ReportNotDeleted(const QString &Text, const QString &Detail)
{
    FTask.WriteErrorToLog(GroupSync, Text, Detail, QString());
    ++ErrorCount;
}

// Callers without a system code pass 0 or a negative value; the line is then written without one.
// The error is counted either way.
void TBuSync::ReportNotDeleted(const QString &Text, int Error)
{
    if (Error > 0)
        FTask.WriteErrorToLog(GroupSync, Text, Error);
    else
        FTask.WriteErrorToLog(GroupSync, Text);
    ++ErrorCount;
}

bool TBuSync::IsSelected(const TExtensionList &Entry, const QString &Name, const QString &SrcFile) const
{
    // A selection supplied from outside replaces the filter altogether. SrcFile is of use only to
    // it, as the filter looks at the name alone.
    if (Seams.FileSelected)
        return Seams.FileSelected(Entry, Name, SrcFile);
    return Entry.FFilter.MatchesFilter(Name);
}

bool TBuSync::SyncLocalDir(const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined,
                           int &Deleted, bool Forced, bool Included, const QString &SubDir)
{
    // At the start the path below both roots is the same. Further down the two part wherever the
    // name rules changed a folder's name.
    return SyncLocalTree(Source, Dest, Entry, Examined, Deleted, Forced, Included, SubDir, SubDir);
}

// One folder pair of the walk and what was done in it.
struct TBuSync::TSyncLevel
{
    // Source, Dest, SubDir and SrcSub are references to the arguments of SyncLocalTree, so a level
    // must not outlive that call. Examined and Deleted refer to the totals of the whole walk.
    const QString &Source;
    const QString &Dest;
    TExtensionList &Entry;
    int &Examined;
    int &Deleted;
    bool Forced;
    bool Included;
    const QString &SubDir; // below Dest, in the destination's names
    const QString &SrcSub; // below Source, in the source's names
    QString Cur;           // the destination folder, with a trailing delimiter
    QString SrcDir;        // the source folder, without
    // These two count this folder only, unlike Examined and Deleted. FinishSyncLevel compares them
    // to tell whether the walk has emptied the folder.
    int FilesExamined = 0;
    int FilesRemoved = 0;
};

// A destination file, the name its source has and what was found there.
struct TBuSync::TDestFile : TSyncDestName
{
    QString Name; // as the destination holds it
    QString Path;
    FILETIME Time{};
    QString Ext;         // of Name
    TSourceLookup Found; // the source of Derived
    TSourceLookup Same;  // a source of Name itself, looked up only for a gzip copy that may have come compressed
    QString SrcFile;     // the source file
};

// Synchronises one folder and, through SyncSubDir and DescendSync, those below it. SubDir follows
// the names at the destination and SrcSub those at the source. Returns false if this folder or one
// below it had a failure.
bool TBuSync::SyncLocalTree(const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined,
                            int &Deleted, bool Forced, bool Included, const QString &SubDir, const QString &SrcSub)
{
    // Never against a source that cannot be reached: a missing folder or a
    // volume-label path whose volume is not mounted (left unresolved).
    if (!IsAbsolutePath(Source) || !CanAccessVolume(Source) || !SourceDirExists(Source)) {
        FTask.WriteErrorToLog(llLongWarning, GroupSync,
                              SafeFormat(GetDirErrorText(ERROR_PATH_NOT_FOUND), {Source}) + QLatin1Char(' ')
                                  + Tr("Nothing was synchronized."));
        return false;
    }
    // Only the top call starts afresh. Clearing the listings further down would throw away those
    // of folders still being worked on, and the destination root has to stay the same for the
    // whole walk.
    if (SubDir.isEmpty()) {
        FDestRoot = Dest;
        FSourceNames.clear();
    }
    // RemoveLocalSyncDir and the methods it uses get no level passed; they reach the counters
    // through these pointers.
    FExamined = &Examined;
    FDeleted = &Deleted;
    TSyncLevel level{Source, Dest, Entry, Examined, Deleted, Forced, Included, SubDir, SrcSub,
                     IncludeTrailingDelimiter(DirOf(Dest, SubDir)), DirOf(Source, SrcSub)};
    FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(Tr("Current directory: \"%s\""), {level.Cur}));
    const bool examineFiles = SubDir.isEmpty() || Included;
    // A source folder that cannot be listed may hold every entry still.
    const int listError = SourceListing(level.SrcDir).Error;
    // A missing source folder is let through: the walk also enters destination folders whose
    // source is gone, to search them for files that are to be removed.
    if (listError != 0 && !IsNotFoundError(listError)) {
        ReportUnreadable(level.SrcDir, true, listError);
        return false;
    }

    TSyncEntries dirs, files;
    ListDir(level.Cur, dirs, files);
    bool result = true;
    for (const TSyncEntry &d : dirs) {
        if (IsStopped())
            break;
        if (!IsSyncableSubDir(level.Cur, 0))
            continue;
        // The call stands first on purpose. With result in front, a single failure would make the
        // && skip all folders that follow.
        result = SyncSubDir(level, d.Name, d.Path) && result;
    }
    FExamined = &Examined;
    FDeleted = &Deleted;

    // After a failure in a subfolder the files of this folder are left alone. As the failure is
    // handed upwards, the same holds for all folders above it.
    if (result && !IsStopped() && examineFiles) {
        FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(Tr("Scan for files in \"%s\""), {level.Cur}));
        GetProgressSink()->UpdatePrompt(ssDir, Tr("is being synchronized"), level.Cur, 0);
        for (const TSyncEntry &f : files) {
            // The run's own files and link descriptions are never removed.
            if (IsBackupInfoFile(true, f.Name) || IsLinkInfoFile(f.Name))
                continue;
            const TEntryOutcome outcome = SyncDestFile(level, f.Name, f.Path);
            if (outcome == TEntryOutcome::PassedOver)
                continue;
            result = outcome == TEntryOutcome::Done && result;
            if (IsStopped())
                break;
        }
    }
    // FinishSyncLevel comes ahead of result so that the cleaning up is done after a failure as
    // well.
    return FinishSyncLevel(level, !dirs.isEmpty()) && result;
}

bool TBuSync::FinishSyncLevel(const TSyncLevel &Level, bool HadSubDirs)
{
    // Empty security folders can arise only where RemoveDestFile deletes security copies, that is,
    // when removed files are not themselves kept as copies. A folder whose own name carries the
    // security prefix is left out.
    if (!FTask.KeepSyncCB && FTask.KeepBakCB && FTask.BakSec.DirMode != sdNone
        && !MatchesFileMask(FTask.BakSec.DirPrefix + QLatin1Char('*'),
                            ExtractLastDir(ExcludeTrailingDelimiter(Level.Cur)))) {
        QString sub;
        const QString dirMask = SecDirPattern(FTask.BakSec, Level.Cur, Level.Dest, Level.SubDir, sub);
        RemoveEmptySecurityDirs(dirMask, sub);
    }
    // An emptied folder goes with "delete empty folders"; one whose files
    // were not examined is removed only when it is empty.
    if (Level.SubDir.isEmpty() || HadSubDirs || Level.FilesExamined != Level.FilesRemoved || !FTask.cbDelDir
        || !XlIsDirEmpty(Level.Cur))
        return true;
    // Reached only below the top, for an empty folder that had no subfolders when listed. Three
    // files examined and three removed qualify, three and two do not. In a folder that was not
    // examined both counts are 0 and agree, which is why the folder's being empty is tested as
    // well.
    const int error = XlRemoveDirEx(ExcludeTrailingDelimiter(Level.Cur), true);
    if (error == 0) {
        FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {Level.Cur}));
        return true;
    }
    ReportNotDeleted(SafeFormat(Tr("Error deleting directory: \"%s\""), {Level.Cur}), error);
    return false;
}

bool TBuSync::SyncSubDir(const TSyncLevel &Level, const QString &Name, const QString &Path)
{
    const TSourceLookup found = FindSourceName(Level.SrcDir, Name, true);
    // Without a source the destination's name is carried on, so that the folders below still get a
    // source path to look up and to compare with the selected ones.
    const QString srcChild = JoinSub(Level.SrcSub, found.State == TSourceState::Present ? found.Name : Name);
    TSyncDirFacts facts;
    facts.Source = found.State;
    // The list is searched with a full source path ending in a delimiter; without the delimiter
    // the entry would not be found.
    facts.Listed = Level.Entry.SubDirList.Contains(IncludeTrailingDelimiter(JoinPath(Level.Source, srcChild)));
    facts.Included = Level.Included;
    const QString child = JoinSub(Level.SubDir, Name);
    switch (SyncDirAction(facts, {FTask.SyncMode, Level.Entry.IncludeDirs})) {
    case TSyncDirAction::KeepUnreadable:
        // An empty name means that the listing of the parent failed, so the parent is reported.
        ReportUnreadable(found.Name.isEmpty() ? Level.SrcDir : JoinPath(Level.SrcDir, found.Name), true,
                         found.Error);
        return false;
    case TSyncDirAction::Keep:
        return true;
    case TSyncDirAction::Remove:
        return RemoveLocalSyncDir(Level.Dest, Level.SubDir, Name);
    case TSyncDirAction::Descend:
        return DescendSync(Level, true, child, srcChild);
    case TSyncDirAction::SearchTagged:
        return DescendSync(Level, false, child, srcChild);
    case TSyncDirAction::SearchTaggedThenRemove: {
        // The search runs first, so that tagged files are handled one by one. Its result is kept
        // and combined with that of the removal, and a failure in either reaches the caller.
        const bool ok = DescendSync(Level, false, child, srcChild);
        TSyncEntries subDirs, subFiles;
        // Listed anew because the descent may have changed the folder or removed it. A subfolder
        // still there was kept for a reason and saves its parent; remaining files do not, and go
        // with the folder.
        ListDir(Path, subDirs, subFiles);
        if (subDirs.isEmpty() && XlDirectoryExists(Path))
            return RemoveLocalSyncDir(Level.Dest, Level.SubDir, Name) && ok;
        return ok;
    }
    }
    return true;
}

bool TBuSync::DescendSync(const TSyncLevel &Level, bool Included, const QString &SubDir, const QString &SrcSub)
{
    // The counters and the entry are passed by reference, so all levels add to the same totals.
    // Only Included and the two paths differ from level to level.
    return SyncLocalTree(Level.Source, Level.Dest, Level.Entry, Level.Examined, Level.Deleted, Level.Forced, Included,
                         SubDir, SrcSub);
}

TBuSync::TEntryOutcome TBuSync::SyncDestFile(TSyncLevel &Level, const QString &Name, const QString &Path)
{
    TFileInfo info;
    // An entry whose status cannot be read is still judged. It goes on as a link with size and
    // time zero, and nothing of a partly filled record is used.
    if (!GetFileInfo(Path, info, false)) {
        info = TFileInfo();
        info.Attr = faReparsePoint;
    }
    FTask.WriteToLog(llVerbose, Indent6 + SafeFormat(Tr("File at destination is being examined: \"%s\""), {Path}));
    FTask.WriteToLog(llVerbose, QStringLiteral("        ") + SizeToStr(info.Size) + QLatin1Char(' ')
                                + FileAttrToStr(info.Attr) + QLatin1Char(' ') + TimeStampToStr(info.DateTime));
    ++Level.Examined;
    ++Level.FilesExamined;

    TDestFile file;
    file.Name = Name;
    file.Path = Path;
    file.Time = info.FileTime;
    // The order is fixed: the derived name is what MatchSourceFile looks up, and the look-up
    // results it stores in file are what the decision and the messages below rely on.
    DeriveSourceName(file);
    const TSyncFileFacts facts = MatchSourceFile(Level, file);
    switch (DecideDestFile(Level, file, facts)) {
    case TSyncFileAction::KeepUnreadable: {
        // Either look-up may have failed. Same is consulted only if the source of the derived name
        // was gone, so the two are never unreadable together.
        const TSourceLookup &failed = file.Found.State == TSourceState::Unreadable ? file.Found : file.Same;
        ReportUnreadable(failed.Name.isEmpty() ? Level.SrcDir : JoinPath(Level.SrcDir, failed.Name),
                         failed.Name.isEmpty(), failed.Error);
        return TEntryOutcome::Failed;
    }
    case TSyncFileAction::Keep:
        FTask.WriteToLog(llVerbose, QStringLiteral("        ")
                                        + SafeFormat(Tr("Existing source file: \"%s\""), {file.SrcFile}));
        return TEntryOutcome::Done;
    case TSyncFileAction::Remove:
        break;
    }
    // A stop is no failure, so the file counts as done; the loop in SyncLocalTree then sees the
    // stop and ends.
    if (StoppedBeforeRemoval())
        return TEntryOutcome::Done;
    if (FTask.KeepSyncCB)
        return MoveFileToSyncCopy(Level, file);
    return RemoveDestFile(Level, file) ? TEntryOutcome::Done : TEntryOutcome::Failed;
}

void TBuSync::TakeStoredName(TDestFile &File, const QString &Stored)
{
    // The previous name has to be saved before Derived is overwritten. MatchSourceFile falls back
    // to it if the stored name leads to no source.
    if (Stored != File.Derived)
        File.OwnName = File.Derived;
    File.Derived = Stored;
}

void TBuSync::DeriveSourceName(TDestFile &File) const
{
    const QString &name = File.Name;
    File.Ext = GetExtension(name);
    // Assigns only the name part shared with TSyncDestName; Name, Path, Time and Ext of the file
    // stay as they are.
    static_cast<TSyncDestName &>(File) = DeriveSyncDestName(name, FTask);
    if (File.Gzip && FTask.KeepBakCB) {
        // A security copy carries a suffix in its own name but the
        // source's name inside; a name that is no plain file name is
        // not taken.
        TGzFileInfo gz;
        // Only the last part of the stored path is taken, "b.txt" from "a/b.txt". Folders named
        // inside the archive must not lead the look-up out of the source folder.
        const QString stored = GetGzFileInfo(File.Path, gz) ? gz.Filename.section(QLatin1Char('/'), -1) : QString();
        if (stored.isEmpty() || stored == QLatin1String(".") || stored == QLatin1String("..")) {
            // Without a usable stored name the file is treated as an ordinary one under its full
            // name. The flags must be cleared first, since RemoveBackupSuffix returns at once for
            // a gzip or zip name.
            File.Gzip = File.Encrypted = false;
            File.Derived = name;
            File.VariantExt.clear();
            RemoveBackupSuffix(File, FTask);
        } else {
            // The name inside is the source's own: the name rules apply as
            // to every destination name.
            TakeStoredName(File, DestinationName(stored));
        }
    }
    if (File.Zip && FTask.KeepBakCB) {
        // The same for a single-file zip of ours: its entry names the
        // source; any other zip keeps its own name.
        TGzFileInfo zi;
        const QString stored =
            GetZipFileInfo(File.Path, zi) == 0 ? zi.Filename.section(QLatin1Char('/'), -1) : QString();
        if (!stored.isEmpty() && stored != QLatin1String(".") && stored != QLatin1String(".."))
            TakeStoredName(File, DestinationName(stored));
    }
    // VxWatchdog's older versions beside the copies of a task it may watch
    // belong to their copy's source: kept while it is there, removed with
    // it. A source file of the version's own name is still that name's.
    if (File.OwnName.isEmpty() && !FTask.cbEncrypt
        && (FTask.DestMode == DestModeByDrive || FTask.DestMode == DestModeFullPath)) {
        // An empty answer means that the name is not that of a version. Otherwise the version's
        // own name is kept as the second candidate, tried if the copy's source is not found.
        const QString file = WatchdogVersionOf(File.Derived);
        if (!file.isEmpty()) {
            File.OwnName = File.Derived;
            File.Derived = file;
        }
    }
}

// Works on the name and settings only, without touching the disk. With cbCompress "a.txt.gz" gives
// Derived "a.txt" and VariantExt ".gz"; without it the name is an ordinary one and stays whole.
TSyncDestName DeriveSyncDestName(const QString &Name, const TBuTaskSettings &Task)
{
    TSyncDestName n;
    n.Derived = Name;
    const QString ext = GetExtension(Name);
    const auto is = [&ext](const char *Variant) {
        return ext.compare(QLatin1String(Variant), Qt::CaseInsensitive) == 0;
    };
    if (Task.cbZipCompress && is("zip"))
        n.Zip = true;
    else if (Task.cbCompress && is("gz"))
        n.Gzip = true;
    else if (Task.cbCompress && is("gze"))
        n.Gzip = n.Encrypted = true;
    else if (is("enc"))
        n.Encrypted = true;
    // "a.enc" in a task that does not encrypt keeps its full name though Encrypted is set, because
    // a source file may be called just that.
    if (n.Zip || n.Gzip || (n.Encrypted && Task.cbEncrypt)) {
        n.Derived = RemoveExtension(Name);
        // Cut from the name itself, so the spelling is kept: ".GZ" stays ".GZ" when the name of a
        // copy is put together again.
        n.VariantExt = Name.mid(n.Derived.size());
    }
    RemoveBackupSuffix(n, Task);
    return n;
}

void RemoveBackupSuffix(TSyncDestName &Name, const TBuTaskSettings &Task)
{
    // Zip and gzip copies are left out, as DeriveSourceName takes their source's name from inside
    // the file.
    if (Name.Zip || Name.Gzip || !Task.KeepBakCB || !HasSuffix(Name.Derived, Task.BakSec.FileSuffix, false))
        return;
    Name.OwnName = Name.Derived;
    Name.Derived = RemoveSuffix(Name.Derived, Task.BakSec.FileSuffix);
}

TSyncFileFacts TBuSync::MatchSourceFile(const TSyncLevel &Level, TDestFile &File) const
{
    File.Found = FindSourceName(Level.SrcDir, File.Derived, false);
    // A name that only looks like a security copy ("photo.2.jpg" under the
    // suffix "#"), or a compressed copy whose stored name reads otherwise
    // (bytes that are no UTF-8), is the copy of its own source when that
    // is there.
    if (File.Found.State != TSourceState::Present && !File.OwnName.isEmpty()) {
        const TSourceLookup Own = FindSourceName(Level.SrcDir, File.OwnName, false);
        if (Own.State == TSourceState::Present) {
            File.Found = Own;
            File.Derived = File.OwnName;
        }
    }
    // When no source was found this is the path where it would be, for the selection test and the
    // messages.
    File.SrcFile =
        JoinPath(Level.SrcDir, File.Found.State == TSourceState::Present ? File.Found.Name : File.Derived);
    TSyncFileFacts facts;
    facts.Source = File.Found.State;
    facts.Zip = File.Zip;
    facts.Gzip = File.Gzip;
    facts.Encrypted = File.Encrypted;
    facts.DerivedNeverCompressed = FTask.NeverCompressed(GetExtension(File.Derived));
    facts.NameNeverCompressed = FTask.NeverCompressed(File.Ext);
    // With "a.gz" at the destination, "a" is looked up first. If that is gone and "gz" is an
    // extension the task never compresses, the file may be the plain copy of a source that is
    // itself called "a.gz", so this name is tried too.
    if (File.Gzip && facts.NameNeverCompressed && File.Found.State == TSourceState::Gone)
        File.Same = FindSourceName(Level.SrcDir, File.Name, false);
    facts.SameName = File.Same.State;
    return facts;
}

// Facts is a copy, because the selection is filled in here and only if the rules need it. The
// decision itself is left to SyncFileAction.
TSyncFileAction TBuSync::DecideDestFile(const TSyncLevel &Level, const TDestFile &File, TSyncFileFacts Facts) const
{
    const int mode = FTask.SyncMode;
    const bool top = Level.SubDir.isEmpty();
    TSyncFileRules rules;
    rules.Mode = mode;
    rules.Compress = FTask.cbCompress;
    rules.Encrypt = FTask.cbEncrypt;
    rules.RemoveWithoutTest = Level.Forced || (mode == SyncModeSelectedDelete && Level.Entry.IncludeDirs && top);
    rules.TopOfTaggedOnly = top && Level.Entry.IncludeDirs;
    if (!rules.RemoveWithoutTest) {
        const int total = int(Level.Entry.SyncCount);
        // At 50 of 200 files the bar shows 25 percent. The cap is needed because SyncCount was
        // taken beforehand, and the walk may examine more files than were counted.
        if (total > 0)
            GetProgressSink()->SetTotalProgress(qMin(100, qRound(100.0 * Level.Examined / total)));
        if (mode >= SyncModeSelectedRetain)
            Facts.Selected = IsSelected(Level.Entry,
                                        File.Found.State == TSourceState::Present ? File.Found.Name : File.Derived,
                                        File.SrcFile);
    }
    return SyncFileAction(Facts, rules);
}

TBuSync::TEntryOutcome TBuSync::MoveFileToSyncCopy(TSyncLevel &Level, const TDestFile &File)
{
    const TSecSettings &sec = FTask.SyncSec;
    // With sdNone the copies lie among the files themselves. One made earlier has no source and
    // would otherwise be renamed again on each run.
    if (sec.DirMode == sdNone && !IsNoSyncCopy(File.Name, sec.FileSuffix, File.Zip, File.Gzip, File.Encrypted))
        return TEntryOutcome::PassedOver;
    const QString targetDir = SyncCopyDir(Level.Cur, Level.Dest, Level.SubDir);
    if (sec.DirMode != sdNone)
        FTask.CreateDirLogged(targetDir, GroupSync, true);
    // A security copy or version keeps its own name: under its file's name
    // it would take the place of that file's synchronisation copy.
    const QString &name = File.OwnName.isEmpty() ? File.Derived : File.OwnName;
    // The suffix goes in ahead of the variant extension: for "a.txt.gz" the copy name is made from
    // "a.txt" and ".gz" is put back at the end, so the copy can still be recognised as compressed.
    const QString target = JoinPath(targetDir, MakeSyncCopyName(name, sec.FileSuffix, File.Time) + File.VariantExt);
    // Without a suffix the copy in place would be the file itself.
    if (target == File.Path)
        return TEntryOutcome::PassedOver;
    // An older copy of the same name is replaced. This must come after the comparison above, or
    // the file itself would be deleted when target and path are equal.
    XlDeleteFileIfExists(target, true);
    const int error = XlMoveFile(File.Path, target);
    const QString relF = MakeRelativePath(IncludeTrailingDelimiter(Level.Dest), File.Path);
    const QString relT = MakeRelativePath(IncludeTrailingDelimiter(Level.Dest), target);
    if (error == 0) {
        ++Level.Deleted;
        ShowDeleted(Level.Deleted);
        FTask.WriteToLog(llLong, GetLogIndent(FTask.CurrentLogMode())
                                     + SafeFormat(Tr("%s was renamed: \"%s\" to \"%s\""), {Tr("File"), relF, relT}));
        // With sdNone or sdSubDir the copy remains inside the current folder, which is then not
        // emptied. Leaving FilesRemoved unchanged keeps FinishSyncLevel from trying to remove it.
        if (sec.DirMode != sdNone && sec.DirMode != sdSubDir)
            ++Level.FilesRemoved;
        return TEntryOutcome::Done;
    }
    TFileInfo tInfo;
    const QString attr = GetFileInfo(target, tInfo, true) ? FileAttrToStr(tInfo.Attr) : QString();
    FTask.WriteErrorToLog(
        llLong, GroupSync,
        SafeFormat(Tr("Error renaming %s: \"%s\" to \"%s\""),
                   {Tr("File"), relF, relT + QStringLiteral(" (") + attr + QLatin1Char(')')}),
        error);
    return TEntryOutcome::Failed;
}

bool TBuSync::RemoveDestFile(TSyncLevel &Level, const TDestFile &File)
{
    // Once a file goes, its security copies have nothing left to belong to, so they go with it.
    // With sdNone there is no separate folder to search; copies beside the file are met by the
    // walk as files of their own.
    if (FTask.KeepBakCB && FTask.BakSec.DirMode != sdNone) {
        QString sub;
        const QString dirMask = SecDirPattern(FTask.BakSec, Level.Cur, Level.Dest, Level.SubDir, sub);
        DeleteSecurityCopies(dirMask, sub, File.Derived, File.VariantExt);
    }
    const QString rel = MakeRelativePath(IncludeTrailingDelimiter(Level.Dest), File.Path);
    int error = 0;
    QString msg;
    if (FTask.cbSyncRecycle) {
        error = TrashError(ShellDeleteFile(0, File.Path, true, true));
        msg = SafeFormat(Tr("File was moved to Recycle Bin: \"%s\""), {rel});
    } else {
        error = XlDeleteFile(File.Path, true);
        msg = SafeFormat(Tr("File was deleted: \"%s\""), {rel});
    }
    if (error != 0) {
        ReportNotDeleted(SafeFormat(Tr("Error deleting file: \"%s\""), {rel}), error);
        return false;
    }
    // Counted only after success. FilesRemoved must match what really left the folder, as the
    // removal of emptied folders depends on it.
    ++Level.FilesRemoved;
    ++Level.Deleted;
    ShowDeleted(Level.Deleted);
    LogRemoved(msg);
    return true;
}

void TBuSync::CountSyncFiles(const QString &SourceDir, const QString &DestDir, TExtensionList &Entry,
                             const QString &SubDir)
{
    CountSyncTree(SourceDir, DestDir, Entry, SubDir, SubDir);
}

// Adds to Entry.SyncCount the files the walk is expected to examine. The number only serves the
// progress display; no file is removed or kept because of it.
void TBuSync::CountSyncTree(const QString &SourceDir, const QString &DestDir, TExtensionList &Entry,
                            const QString &SubDir, const QString &SrcSub)
{
    const QString d = IncludeTrailingDelimiter(DirOf(DestDir, SubDir));
    const QString srcDir = DirOf(SourceDir, SrcSub);
    TSyncEntries dirs, files;
    ListDir(d, dirs, files);
    for (const TSyncEntry &sub : dirs) {
        if (IsStopped())
            break;
        const TSourceLookup found = FindSourceName(srcDir, sub.Name, true);
        const QString srcChild =
            JoinSub(SrcSub, found.State == TSourceState::Present ? found.Name : sub.Name);
        const QString src = IncludeTrailingDelimiter(JoinPath(SourceDir, srcChild));
        // In the modes without a selection every folder counts. Otherwise the folder must be
        // listed if the list names those to include, and must not be listed if it names those to
        // leave out.
        if (FTask.SyncMode < SyncModeSelectedRetain || Entry.SubDirList.Contains(src) == Entry.IncludeDirs)
            CountSyncTree(SourceDir, DestDir, Entry, JoinSub(SubDir, sub.Name), srcChild);
    }
    if (IsStopped())
        return;
    for (const TSyncEntry &f : files) {
        const QString name = f.Name;
        if (name.compare(QLatin1String("$TimeStamp.vxu"), Qt::CaseInsensitive) == 0)
            continue;
        const QString ext = GetExtension(name).toLower();
        const bool variant = (FTask.cbCompress && (ext == QLatin1String("gz") || ext == QLatin1String("gze")))
                             || (FTask.cbZipCompress && ext == QLatin1String("zip"))
                             || (FTask.cbEncrypt && ext == QLatin1String("enc"));
        // The selection is made for source names, so the extension added by compression or
        // encryption is taken off first: "a.txt.gz" is tested as "a.txt" if the task compresses.
        const QString srcName = variant ? RemoveExtension(name) : name;
        if (FTask.SyncMode < SyncModeSelectedRetain || IsSelected(Entry, srcName, JoinPath(srcDir, srcName)))
            ++Entry.SyncCount;
        if (IsStopped())
            break;
    }
    GetProgressSink()->UpdatePrompt(ssDir, Tr("is being synchronized"),
                                    DestDir + QStringLiteral(" - ") + Tr("Found: ")
                                        + FileCountText(int(Entry.SyncCount), false),
                                    0);
}

bool TBuSync::SyncLocalDestStep(const QString &Source, const QString &Dest, TExtensionList &Entry)
{
    return SyncDestStep(Source, Dest, Entry, false);
}

bool TBuSync::SyncFtpDestStep(const QString &Source, const QString &Dest, TExtensionList &Entry)
{
    return SyncDestStep(Source, Dest, Entry, true);
}

bool TBuSync::SyncDestStep(const QString &Source, const QString &Dest, TExtensionList &Entry, bool Ftp)
{
    const QString sync = Tr("Synchronize");
    int code = 0;
    bool reachable = true;
    // A source given by volume label counts only while that volume is
    // mounted.
    if ((!Entry.VName.isEmpty() && !VolumePathAvailable(QLatin1Char(':') + Entry.VName + QStringLiteral(":/")))
        || !IsAbsolutePath(Source) || !IsPathDriveAvailable(Source) || IsUnmountedMountPath(Source)) {
        reachable = false;
        code = ERROR_PATH_NOT_FOUND;
    } else if (!XlCheckDirAccess(Source, code)) {
        reachable = false;
    }
    if (!reachable) {
        const QString text = SafeFormat(GetDirErrorText(code), {Source});
        // The message box is for attended runs that do not skip missing folders. Mail line, log
        // entry and error count follow in every case.
        if (Prompting && !FTask.SkipDir && Seams.ShowErrorMessage)
            Seams.ShowErrorMessage(sync + QStringLiteral(" - ") + text);
        AddMail(QStringLiteral("  *** ") + sync + QStringLiteral(" - ") + text);
        FTask.WriteErrorToLog(GroupSync, sync + QStringLiteral(" - ") + text, code);
        ++ErrorCount;
        return false;
    }
    // Everything the walk deletes lies below Dest.
    if (!Ftp && !MayDelete(Dest)) {
        const QString text = sync + QStringLiteral(" - ")
                             + Tr("Overlapping of source and destination directories is not allowed!")
                             + QLatin1Char(' ') + Tr("Nothing was synchronized.");
        AddMail(QStringLiteral("  *** ") + text);
        FTask.WriteErrorToLog(GroupSync, text, Dest, QString());
        ++ErrorCount;
        return false;
    }

    const QString head = QStringLiteral("  ->  ") + sync + QStringLiteral(": ") + Dest;
    AddMail(head);
    FTask.WriteToLog(llShort, head);
    TProgressSink *sink = GetProgressSink();
    sink->UpdatePrompt(ssDir, Tr("is being synchronized"), Dest, 0);
    sink->SetTotalProgress(0);
    // Counting walks the whole destination, so it is done only if no number is known yet.
    if (!Ftp && Entry.SyncCount == 0) {
        sink->UpdatePrompt(ssDir, Tr("is being synchronized"), Tr("Found: ") + Tr("No files"), 0);
        CountSyncFiles(Source, Dest, Entry, QString());
    }
    // DeletedFiles runs on over several steps, so the status line reports the difference: 7 before
    // and 10 after give 3.
    const int before = DeletedFiles;
    sink->SetSpeed(QString());
    if (!Ftp || Entry.SyncCount != 0)
        sink->UpdatePrompt(ssDir,
                           Tr("is being synchronized") + QStringLiteral(" (")
                               + FileCountText(int(Entry.SyncCount), false) + QLatin1Char(')'),
                           Dest, 0);
    int examined = 0;
    // Stays false for an FTP step when no handler is set, so that step ends with the warning
    // below.
    bool result = false;
    if (!Ftp)
        result = SyncLocalDir(Source, Dest, Entry, examined, DeletedFiles, false, false, QString());
    else if (Seams.SyncFtpDir)
        result = Seams.SyncFtpDir(Source, Dest, Entry, examined, DeletedFiles);
    // The estimate is replaced by the number really examined. If it is not 0, a later step with
    // the same entry takes it as its total and skips the counting.
    Entry.SyncCount = std::uint32_t(examined);
    const QString status =
        QStringLiteral("    => ") + Tr("Status: ") + DeletedCountText(DeletedFiles - before);
    AddMail(status);
    FTask.WriteToLog(llShort, status);
    if (!result) {
        const QString warn = QStringLiteral("  *** ") + Tr("Warning: There were errors during synchronization!");
        AddMail(warn);
        FTask.WriteToLog(llShort, warn);
    }
    sink->SetTotalProgress(0);
    return result;
}

// ---- Report lines ----

void TBuSync::WriteSourceHeader(int Number, const QString &Path, const QString &VolumeName)
{
    // The lines of this block are written without a time. WriteDestLine closes the block and
    // switches it on again, so it has to follow the header.
    FTask.LogTime = false;
    if (FTask.CurrentLogMode() >= llVerbose)
        FTask.WriteToLog(llVerbose, QString());
    QString line = QStringLiteral("  ") + OrdinalStr(qAbs(Number)) + Tr("Directory") + QStringLiteral(": ");
    // The sign of Number carries a meaning: a negative one marks a folder that is not selected,
    // and its absolute value is shown. Only a positive one is followed by the source lines.
    if (Number < 0)
        line += SafeFormat(Tr("Not selected: \"%s\""), {Path});
    FTask.WriteToLog(llShort, line);
    if (Number <= 0)
        return;
    const QString source = QStringLiteral("  ") + Tr("Source: ")
                           + (VolumeName.isEmpty() ? Path
                                                   : DriveToVolumePath(Path, VolumeName) + QStringLiteral(" (")
                                                         + Path + QLatin1Char(')'));
    AddMail(source);
    FTask.WriteToLog(llShort, QStringLiteral("  ") + source);
    // The padding puts the bracket under the path above: a label "  Source: " has 10 characters,
    // and 2 more make up for the indent of the log line. It is measured, not fixed, because the
    // label is translated.
    if (!ReplSourceDrv.isEmpty())
        FTask.WriteToLog(llShort, QString((QStringLiteral("  ") + Tr("Source: ")).size() + 2, QLatin1Char(' '))
                                + QLatin1Char('(') + MapSourceDrive(Path, ReplSourceDrv) + QLatin1Char(')'));
}

void TBuSync::WriteDestLine(const QString &Dest)
{
    AddMail(QStringLiteral("  ") + Tr("Dest.: ") + Dest);
    FTask.WriteToLog(llShort, QStringLiteral("    ") + Tr("Dest.: ") + Dest);
    FTask.LogTime = true;
}

QString TBuSync::GetCommandLogText(const QString &Command, int Status) const
{
    // Such a status returns the command as it was given, unless CmdEnc is 1; in all other cases
    // ExtProgDisplayText builds the text from command and status.
    if (FTask.CmdEnc != 1 && Status < -1)
        return Command;
    TExternalProg prog;
    prog.Command = Command;
    return FTask.ExtProgDisplayText(prog, Status);
}
