// The deletion of what a cleanup selected: files, root folders and their
// trees, emptied folders. Nothing here follows a link: a link is removed
// as an entry of its own, and a folder reached through one is never walked.
#include "maintenance/CleanupRun.h"

#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/Trash.h"
#include "core/fs/XlFileUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/StringUtils.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QCoreApplication>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString FileIndent = QStringLiteral("      ");

enum class TEntryKind { Missing, Link, Dir, Other };

// Looks at the entry itself, not at a link's target. The trailing delimiter has to go first, since
// lstat on "link/" would follow the link. Any failure of lstat, not just an absent entry, gives
// Missing.
TEntryKind KindOf(const QString &Path)
{
    struct stat st;
    if (::lstat(NameToBytes(ExcludeTrailingDelimiter(Path)).constData(), &st) != 0)
        return TEntryKind::Missing;
    if (S_ISLNK(st.st_mode))
        return TEntryKind::Link;
    return S_ISDIR(st.st_mode) ? TEntryKind::Dir : TEntryKind::Other;
}

QString ItemsText(int N)
{
    return FormatCount(Tr("No files"), Tr("1 file"), Tr("%u files"), N, true);
}

} // namespace

// Returns 0 or an error code. A DeleteFile hook, when set, replaces everything below it, the
// folder check included.
int TCleanupRun::DeleteOneFile(const QString &Path)
{
    if (DeleteFile)
        return DeleteFile(Path);
    // A folder is no file to delete.
    if (KindOf(Path) == TEntryKind::Dir)
        return int(ERROR_ACCESS_DENIED);
    return RemoveInReadOnlyFolder(Path, false);
}

int TCleanupRun::RemoveOneDir(const QString &Path)
{
    // The callers read the result differently: RemoveCleanupTree does not count
    // ERROR_DIR_NOT_EMPTY as a failure, while RemoveEmptyDirs logs any code but 0.
    return RemoveInReadOnlyFolder(Path, true);
}

void TCleanupRun::DeleteSelectedFiles(const QString &Dir, TFileTransferList &List)
{
    const int total = List.Count();
    for (int i = 0; i < total; ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType != ftFile || !e.IsSelected)
            continue;
        // Asked before each deletion, so a stop never interrupts one halfway; what is already
        // deleted stays deleted and counted.
        if (Stopped()) {
            FCanceled = true;
            return; // without the step for empty folders
        }
        const QString path = e.FSource();
        const QString rel = MakeRelativePath(Dir, path);
        Sink()->UpdatePrompt(ssFile, Tr("is being deleted"), rel, 0);
        QCoreApplication::processEvents();
        int err = 0;
        QString message;
        if (Task.UseRecycler) {
            // What the trash refuses stays: never deleted for good instead.
            err = TrashEntry ? TrashEntry(path) : int(::MoveToTrash(path));
            message = Tr("File was moved to Recycle Bin: \"%s\"");
        } else {
            err = DeleteOneFile(path);
            message = Tr("File was deleted: \"%s\"");
        }
        // A failure is logged and the loop goes on, so one locked file does not keep the others
        // from being deleted.
        if (err == 0) {
            ++Counters.Deleted;
            Log.WriteToLog(llLong, FileIndent + SafeFormat(message, {rel}));
        } else {
            LogError(SafeFormat(Tr("Error deleting file: \"%s\""), {rel}), err);
        }
        // The position counts all list entries, the text only successes: if entry 7 of 10 is the
        // second file deleted, the progress is at index 6 with the number 2.
        ShowProgressOf(i, total, SafeFormat(Tr("%u files deleted"), {Counters.Deleted}));
    }
    // Has to follow the loop, because the deletions above may be what emptied a folder. The pass
    // covers all of Dir, not just the folders touched, and takes Dir itself only with EmptyRoot.
    if (Task.EmptyDirs) {
        Log.WriteToLog(llLong, QStringLiteral("   => ") + Tr("Delete empty directories"));
        RemoveEmptyDirs(Dir, QString(), Task.EmptyRoot);
    }
}

void TCleanupRun::DeleteSelectedDirs(const QString &Dir, TFileTransferList &List)
{
    const int total = List.Count();
    for (int i = 0; i < total; ++i) {
        const TFileTransferInfo &e = List.GetFileTransferInfo(i);
        if (e.FType != ftDir || !e.IsSelected)
            continue;
        if (Stopped()) {
            FCanceled = true;
            return;
        }
        const QString path = e.FSource();
        const QString rel = MakeRelativePath(Dir, path);
        Sink()->UpdatePrompt(ssDir, Tr("is being deleted"), rel, 0);
        QCoreApplication::processEvents();
        Log.WriteToLog(llVerbose, QStringLiteral("   => Subdirectory: ") + rel);
        ++Counters.Dirs;
        // Remembered to see after a failure whether something inside has already raised the error
        // count.
        const int errorsBefore = Counters.Errors;
        bool ok = false;
        int files = 0;
        QString message;
        if (Task.UseRecycler) {
            // Counted before the move, since afterwards the path no longer holds the files. The
            // tree moves as a whole, so the count is added only on success.
            files = CountFiles(path, true, QString());
            const int err = TrashEntry ? TrashEntry(path) : int(::MoveToTrash(path));
            ok = err == 0;
            if (ok)
                Counters.Deleted += files;
            message = Tr("Directory was moved to Recycle Bin: \"%s\"");
        } else {
            // RemoveCleanupTree raises Counters.Deleted itself through the reference, so the
            // difference is this folder's share: 12 before and 17 after make 5 files. Files
            // deleted before a failure inside stay counted.
            const int before = Counters.Deleted;
            ok = RemoveCleanupTree(Dir, path, Counters.Deleted, Task.EmptyRoot);
            files = Counters.Deleted - before;
            message = Tr("Directory was deleted: \"%s\"");
        }
        if (ok) {
            Log.WriteToLog(llLong, FileIndent + SafeFormat(message, {rel}) + QStringLiteral(" (") + ItemsText(files)
                                       + QLatin1Char(')'));
        } else {
            // Counted once: the entries that failed inside were counted.
            if (Counters.Errors == errorsBefore)
                ++Counters.Errors;
            Log.WriteErrorToLog(QStringLiteral("C"), SafeFormat(Tr("Error deleting directory: \"%s\""), {rel}));
            TaskErrorStatus = ecErrors;
        }
        ShowProgressOf(i, total, SafeFormat(Tr("%u directories deleted"), {Counters.Dirs}));
    }
}

// Works from the bottom up, subfolders, then other entries, then the folder, because only an empty
// folder can be removed. Files grows by one per deleted entry across the whole recursion.
// RemoveSelf concerns only the topmost folder, as the recursion always passes true.
bool TCleanupRun::RemoveCleanupTree(const QString &Root, const QString &Dir, int &Files, bool RemoveSelf)
{
    const QString path = ExcludeTrailingDelimiter(Dir);
    if (KindOf(path) != TEntryKind::Dir)
        return true; // gone, or a link that is never walked
    bool ok = true;
    // All names are gathered and the search is closed before anything is deleted, so deletions
    // cannot disturb the listing and a deep tree does not hold one open search per level.
    QStringList subDirs, others;
    TSearchRec f;
    int rc = FindFirstAll(path + QStringLiteral("/*"), faFullScan, f);
    const bool unreadable = IsListingError(rc);
    if (unreadable) {
        // Not listed is not empty: it stays with what it holds, and the run says so.
        LogError(SafeFormat(Tr("Cannot read \"%s\""), {MakeRelativePath(Root, path)}), rc);
        ok = false;
    }
    for (; rc == 0; rc = FindNext(f)) {
        if (f.Name == QLatin1String(".") || f.Name == QLatin1String(".."))
            continue;
        // Links and entries with an error go to others and are never walked. DeleteOneFile then
        // removes a link as such and, without a hook, refuses a real folder.
        if (f.Error == 0 && (f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0)
            subDirs.append(f.Name);
        else
            others.append(f.Name);
    }
    FindClose(f);
    for (const QString &sub : subDirs) {
        if (Stopped())
            return ok;
        if (!RemoveCleanupTree(Root, path + QLatin1Char('/') + sub, Files, true))
            ok = false;
    }
    Sink()->UpdatePrompt(ssDir, QString(), MakeRelativePath(Root, path), 0);
    for (const QString &name : others) {
        if (Stopped())
            return ok;
        const QString file = path + QLatin1Char('/') + name;
        const QString rel = MakeRelativePath(Root, file);
        if (const int err = DeleteOneFile(file)) {
            LogError(SafeFormat(Tr("Error deleting file: \"%s\""), {rel}), err);
            ok = false;
        } else {
            ++Files;
            Log.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("File was deleted: \"%s\""), {rel}));
        }
    }
    if (RemoveSelf && !unreadable) {
        const QString rel = MakeRelativePath(Root, path);
        // Tried even if an entry inside failed. The folder then reports that it is not empty,
        // which is only noted, since the entry that stayed has already set ok to false.
        const int err = RemoveOneDir(path);
        if (err == 0)
            Log.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {rel}));
        else if (err == int(ERROR_DIR_NOT_EMPTY))
            Log.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Directory is not empty: \"%s\""), {rel}));
        else {
            LogError(SafeFormat(Tr("Error deleting directory: \"%s\""), {rel}), err);
            ok = false;
        }
    }
    return ok;
}

// Removes folders that hold nothing but empty folders, deepest first. The result tells the caller
// whether this folder no longer counts as content; an empty one that is kept because RemoveSelf is
// false also gives true.
bool TCleanupRun::RemoveEmptyDirs(const QString &Root, const QString &SubDir, bool RemoveSelf)
{
    const QString path = ExcludeTrailingDelimiter(SubDir.isEmpty() ? Root : JoinPath(ExcludeTrailingDelimiter(Root), SubDir));
    if (KindOf(path) != TEntryKind::Dir)
        return true; // counts as empty and is left alone
    int remaining = 0;
    TSearchRec f;
    int rc = FindFirstAll(path + QStringLiteral("/*"), faFullScan, f);
    // Codes 2 and 18 leave the count at 0, as for a folder without entries. Any other code counts
    // as one entry, which blocks the removal below.
    if (rc != 0 && rc != 2 && rc != 18)
        remaining = 1; // cannot be listed: kept
    for (; rc == 0; rc = FindNext(f)) {
        if (f.Name == QLatin1String(".") || f.Name == QLatin1String(".."))
            continue;
        // The search must be closed before this early return. The false result makes each parent
        // count this folder as remaining, so no folder above it is removed after a stop.
        if (Stopped()) {
            FindClose(f);
            return false;
        }
        const bool dir = f.Error == 0 && (f.Attr & int(faDirectory)) != 0 && (f.Attr & int(faReparsePoint)) == 0;
        // A file or link counts at once, a folder only if its own pass kept it. With an empty b
        // and a c holding one file, b is removed, c counts as 1 and the parent stays. The
        // recursion passes path as Root, so SubDir is always a single name.
        if (!dir || !RemoveEmptyDirs(path, f.Name, true))
            ++remaining;
    }
    FindClose(f);
    if (remaining == 0 && RemoveSelf) {
        // A folder that could not be removed is still an entry of its parent, so false keeps the
        // parent from being tried as well.
        if (const int err = RemoveOneDir(path)) {
            LogError(SafeFormat(Tr("Error deleting directory: \"%s\""), {path}), err);
            return false;
        }
        Log.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Empty directory was deleted: \"%s\""), {path}));
        return true;
    }
    Log.WriteToLog(llVerbose, FileIndent + SafeFormat(Tr("Directory is not empty: \"%s\" (%s)"), {path, ItemsText(remaining)}));
    return remaining == 0;
}
