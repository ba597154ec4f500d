// A monitored folder of the watchdog: one source folder of a backup task,
// whose destination, method, compression and file selection it borrows.
// Besides the task and the folder it keeps only the number of older
// versions to retain, whether it is switched on and the changed files not
// yet copied.
#pragma once

#include "core/settings/TextFilter.h"
#include "platform/DirectoryWatch.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class TBackupThread;

// A sorted list without duplicates. Extensions and folder names are
// compared without case; pending files with case, as two names differing in
// case are two files here.
class TMatchList
{
public:
    explicit TMatchList(Qt::CaseSensitivity ACase = Qt::CaseInsensitive) : FCase(ACase) {}

    // False when an equal item is there already.
    bool Add(const QString &Item);
    bool Remove(const QString &Item);
    bool Contains(const QString &Item) const { return IndexOf(Item) >= 0; }
    int IndexOf(const QString &Item) const;
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.isEmpty(); }
    const QStringList &Items() const { return FItems; }
    void Clear() { FItems.clear(); }
    // Items separated by ","; blanks around items and empty items dropped.
    void SetCommaText(const QString &Text);
    QString CommaText() const { return FItems.join(QLatin1Char(',')); }

private:
    // Position of Item, or where it would be inserted.
    int LowerBound(const QString &Item) const;

    QStringList FItems;
    Qt::CaseSensitivity FCase;
};

struct TMonFilter
{
    bool IncludeSubDirs = false; // SubDirList and SubDirFilter name folders to include
    bool IncludeExts = false;    // ExtList names extensions to include
    TMatchList SubDirList;       // relative folder paths ("a/b")
    TMatchList ExtList;          // extensions without dot
    TTextFilter SubDirFilter{false, true};
    TTextFilter FileFilter{true, true};
};

// Whether the file RelPath (relative to the monitored folder, "/" between
// folders) passes the selection of Filter: its extension, its name, its
// folder path against the subfolder list (an entry covers its subfolders)
// and every folder name of that path against the folder filter.
bool AcceptsFile(const TMonFilter &Filter, const QString &RelPath);

enum TMonTaskStatus { mtEnabled, mtDisabled, mtInvalid };
enum TRunStatus { rsOff, rsWatch, rsBackup, rsNone };

// The options a monitor's watcher is started with: names of files and
// folders, size, last write and creation.
inline constexpr TWatchOptions DefaultMonWatches = TWatchOptions::FromBits(91);

class TMonTask
{
public:
    TMonTask(const QString &ATask, const QString &ADir);
    ~TMonTask();
    TMonTask(const TMonTask &) = delete;
    TMonTask &operator=(const TMonTask &) = delete;

    TMonTaskStatus MonStatus = mtEnabled;
    // The user's tick: kept while the monitor cannot be used (a task on a
    // medium not mounted yet), so it is watched again once it can.
    bool Wanted = true;
    QString BuTask;
    QString Dir;
    QString DestDir;         // with a trailing "/"
    QString DrvId;           // per-drive folder pattern; "" unless DestMode is 0
    QString NoCompCommaText; // extensions never compressed
    int ErrCount = 0;        // timed runs in a row whose destination was unavailable
    int DestMode = 0;        // 0 per drive, 1 full folder structure
    int Compress = 0;        // 0 none, 1 gzip, 2 zip
    int RetainBak = 0;       // 0..3
    TMonFilter MonFilter;
    TMatchList FileList{Qt::CaseSensitive}; // pending files relative to Dir
    TWatchOptions Watches = DefaultMonWatches;
    std::unique_ptr<TDirectoryWatch> DirWatch;
    std::unique_ptr<TBackupThread> BuThread;
    // The watcher lost the folder while monitoring (unmounted, deleted):
    // pending files wait until it is back. LostId names what stood at the
    // folder's path then (device and inode, 0 for nothing), LostSinceNs when.
    bool SourceLost = false;
    std::pair<std::uint64_t, std::uint64_t> LostId{0, 0};
    std::int64_t LostSinceNs = 0;
    // The old name of a move whose new name the watcher reports next.
    QString RenamedFrom;
    // Until when (nanoseconds since 1970) every change of the folder was
    // known to the saved settings: pending there, or copied. 0: unknown.
    // The next start looks again at what changed after it.
    std::int64_t SeenUntilNs = 0;

    TRunStatus GetRunStatus() const;
};

// The highest number of monitors kept in the settings file.
inline constexpr int MaxMonitors = 25;

// Results of CheckTaskFile.
enum TTaskFileCheck { tcUsable = 0, tcUnusable = 1, tcMissing = 2, tcUnreadable = 3 };

// Whether the task FileName can be used: no FTP, method 0 or 1, no
// encryption, no placeholder in the destination. With Sources, its source
// folders that exist (in index order) are collected, and a task without
// any folder is unusable.
int CheckTaskFile(const QString &FileName, QStringList *Sources = nullptr);

// The explanation shown when a task cannot be used.
QString GetInvalidTaskText(const QString &FileName);

// "Separate directories for drives", "Full original directory structure"
// or "Invalid task configuration".
QString MethodText(int DestMode);

// The watchdog-wide defaults a task may leave to the watchdog.
struct TWatchdogDefaults
{
    QString DriveId;    // per-drive folder pattern
    QString NoCompress; // extensions never compressed
};

// Reads the task settings of Mon from its task file: 0, or 2 when the
// monitor cannot be used (then mtInvalid; the reason goes to Log). A
// destination whose copies would land in the monitored folder is unusable:
// every copy would be a new change.
int ReadTaskSettings(TMonTask &Mon, const TWatchdogDefaults &Defaults, const std::function<void(const QString &)> &Log);

// MonStatus from the tick: mtEnabled or mtDisabled.
inline void SetMonitorTick(TMonTask &Mon, bool Ticked)
{
    Mon.Wanted = Ticked;
    Mon.MonStatus = Ticked ? mtEnabled : mtDisabled;
}

// What a change reported for the monitored folder does to the pending list
// of Mon: the number of files added less those removed. A folder renamed
// inside the monitored folder (its old name, then its new one) takes its
// pending files to the new path where the selection still takes them; any
// other name that is a folder now is ignored.
int ApplyFileChange(TMonTask &Mon, TWatchAction Action, const QString &FileName);

// Pending files of Mon no longer there at the start (removed or renamed
// while nothing watched; a renamed one is found again under its new name)
// leave the list; while the folder itself is missing (a drive not mounted)
// all stay. The number dropped.
int DropVanishedPending(TMonTask &Mon);
