/*
 * Reads inotify records on a thread of its own and turns them into batches of named changes, which
 * reach the watcher as queued calls on its own thread. A start opens the event source and watches
 * the root in the caller's thread, so failures there raise an exception; the reader then walks the
 * subfolders and sleeps in poll until events or a stop arrive. The map from watch descriptor to
 * relative path gives each event its name, and only the reader touches it once it runs. Changing a
 * property of a running watcher joins the old reader before a new one is made.
 */
#include "platform/DirectoryWatch.h"

#include "core/text/Exceptions.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t NameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t ContentEvents = IN_MODIFY | IN_CLOSE_WRITE;
constexpr std::uint32_t ChangeEvents = ContentEvents | IN_ATTRIB | IN_ACCESS;
constexpr std::uint32_t GoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
// Change times of many file systems lag the clock by up to a tick.
constexpr std::int64_t CoarseTimeSlackNs = 2'000'000'000;
// A read fails when the next record does not fit, so the buffer must hold at least one header with
// the longest name. At 16 + 256 bytes each, 64 KiB holds 240 such records.
constexpr size_t ReadBufferSize = 64 * 1024;
// Records per posted batch: a burst never holds the receiving thread long.
constexpr int MaxBatch = 1000;

std::int64_t NowNs()
{
    // The wall clock, since the result is compared with change times of files; a monotonic clock
    // has another zero point.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QByteArray JoinRel(const QByteArray &Dir, const QByteArray &Name)
{
    // An empty Dir is the watched root: "x" there stays "x", while "x" in "a" becomes "a/x".
    return Dir.isEmpty() ? Name : Dir + '/' + Name;
}

bool IsBelowOrAt(const QByteArray &Path, const QByteArray &Dir)
{
    // The slash test keeps "ab" from counting as below "a", and the size test keeps the index in
    // range.
    return Path == Dir || (Path.startsWith(Dir) && Path.size() > Dir.size() && Path[Dir.size()] == '/');
}

QString LimitText(const QString &Folder)
{
    return SafeFormat(Tr("The folder \"%s\" is not watched: the system's limit of watched folders "
                         "(fs.inotify.max_user_watches) is reached"),
                      {Folder});
}

} // namespace

std::uint32_t WatchOptionsToMask(TWatchOptions Options)
{
    std::uint32_t mask = 0;
    // The kernel cannot limit these events to files or to folders, so one option brings in both
    // kinds; Process sorts them out by IN_ISDIR.
    if (Options.Contains(woFileName) || Options.Contains(woDirName))
        mask |= NameEvents;
    if (Options.Contains(woSize) || Options.Contains(woLastWrite))
        mask |= ContentEvents;
    if (Options.Contains(woAttributes) || Options.Contains(woSecurity))
        mask |= IN_ATTRIB;
    if (Options.Contains(woLastAccess))
        mask |= IN_ACCESS;
    return mask;
}

// ---- inotify -------------------------------------------------------------------

TInotifySource::~TInotifySource()
{
    if (FFd >= 0)
        ::close(FFd);
}

int TInotifySource::Open()
{
    // Drain reads until the queue is empty, so a blocking descriptor would hang it there, out of
    // reach of a stop request.
    FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return FFd < 0 ? errno : 0;
}

int TInotifySource::AddWatch(const QByteArray &Path, std::uint32_t Mask)
{
    // Adding a folder that is already watched returns its existing descriptor. Overflow and
    // AddFolderWatch rely on this to recognise a folder.
    return ::inotify_add_watch(FFd, Path.constData(), Mask);
}

void TInotifySource::RemoveWatch(int Wd)
{
    ::inotify_rm_watch(FFd, Wd);
}

ssize_t TInotifySource::Read(char *Buffer, size_t Size)
{
    return ::read(FFd, Buffer, Size);
}

// ---- Reader thread ----------------------------------------------------------------

class TDirWatchThread : public QThread
{
public:
    // Opens the source and watches the folder itself; raises Exception.
    TDirWatchThread(TDirectoryWatch *AOwner, const QString &ADirectory, TWatchOptions AOptions, bool AWatchSubTree,
                    std::unique_ptr<TWatchEventSource> ASource, std::int64_t AChangedSince);
    ~TDirWatchThread() override;

    // Called from the owner's thread while run is at work; it only asks, and the caller still has
    // to wait for the thread.
    void RequestStop();

protected:
    void run() override;

private:
    // One watched folder: its path relative to the root and the names of
    // the entries in it that are no folders (reported when the folder
    // leaves the tree).
    struct TFolder
    {
        QByteArray Path;
        QSet<QByteArray> Files;
    };
    using TFolders = QHash<int, TFolder>;

    // False ends the reader: a stop was requested, the root is gone or the read failed.
    bool Drain();
    // False when the watched folder itself is gone.
    bool Process(const char *Buffer, size_t Size);
    void Overflow();
    // Watches the folders below Rel (already watched in Folders) and fills
    // their file lists; with Report every entry is reported as added, with
    // ModifiedSince >= 0 every file changed since then as modified.
    void Walk(TFolders &Folders, int Wd, bool Report, std::int64_t ModifiedSince);
    // The new watch, or -1 (the error is reported where it matters).
    int AddFolderWatch(TFolders &Folders, const QByteArray &Rel);
    void AddTree(const QByteArray &Rel);
    void DropTree(const QByteArray &Rel);
    void RenameTree(const QByteArray &From, const QByteArray &To);

    void Add(TWatchAction Action, const QByteArray &Rel);
    void Flush();
    void PostError(int Code, const QString &Text);
    QByteArray Full(const QByteArray &Rel) const
    {
        // Only the root "/" still ends with a slash here, so "/" and "etc" give "/etc", not
        // "//etc".
        return Rel.isEmpty() ? FRoot : FRoot.endsWith('/') ? FRoot + Rel : FRoot + '/' + Rel;
    }
    QString FullName(const QByteArray &Rel) const { return BytesToName(Full(Rel)); }

    // Outlives the reader, because the owner's destructor joins the thread first.
    TDirectoryWatch *FOwner;
    QString FDirectory; // as the owner names it: records carry it
    QByteArray FRoot;
    TWatchOptions FOptions;
    bool FWatchSubTree;
    std::uint32_t FFolderMask;
    std::unique_ptr<TWatchEventSource> FSource;
    int FStopFd = -1;
    std::atomic<bool> FStop{false};
    int FRootWd = -1;
    // Keyed by watch descriptor. The constructor adds the root with an empty path; everything
    // later happens on the reader thread.
    TFolders FFolders;
    QList<TWatchRecord> FBatch;
    // The time before the last read that found the queue empty: whatever a
    // queue overflow lost happened after it.
    std::int64_t FQuietSince = 0;
    // Set by the first folder refused for the limit; AddTree and Overflow clear it before they
    // walk.
    bool FLimitReported = false;
    std::int64_t FChangedSince;
    alignas(inotify_event) char FBuffer[ReadBufferSize];
};

TDirWatchThread::TDirWatchThread(TDirectoryWatch *AOwner, const QString &ADirectory, TWatchOptions AOptions,
                                 bool AWatchSubTree, std::unique_ptr<TWatchEventSource> ASource,
                                 std::int64_t AChangedSince)
    : FOwner(AOwner), FDirectory(ADirectory), FRoot(NameToBytes(ADirectory)), FOptions(AOptions),
      FWatchSubTree(AWatchSubTree), FSource(std::move(ASource)), FChangedSince(AChangedSince)
{
    // Folders are always followed as far as the tree needs it, whatever
    // the options report.
    FFolderMask = WatchOptionsToMask(FOptions) | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
    // Without name events new subfolders would go unnoticed. With woLastWrite alone, a new folder
    // "a" yields no added record but still gets its watch.
    if (FWatchSubTree)
        FFolderMask |= NameEvents;
    // "/data//" becomes "/data", while a lone "/" stays, so that Full puts exactly one slash
    // before a name.
    while (FRoot.size() > 1 && FRoot.endsWith('/'))
        FRoot.chop(1);

    // The destructor does not run when the constructor throws, so the eventfd is closed by hand;
    // FSource frees itself as a member. The error number comes in as an argument because close may
    // change errno.
    auto fail = [this](int Errno) {
        if (FStopFd >= 0)
            ::close(FStopFd);
        if (Errno == ENOSPC)
            throw Exception(LimitText(FDirectory), int(ErrnoToSystemError(Errno)));
        const std::uint32_t code = ErrnoToSystemError(Errno, FDirectory);
        throw Exception(SafeFormat(Tr("Error trying to create file handle for \"%s\". Error code: %d"),
                                   {FDirectory, int(code)}),
                        int(code));
    };
    if (int rc = FSource->Open())
        fail(rc);
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FStopFd < 0)
        fail(errno);
    // The folder itself may be reached through a link.
    FRootWd = FSource->AddWatch(FRoot, FFolderMask);
    if (FRootWd < 0)
        fail(errno);
    FFolders.insert(FRootWd, TFolder{});
}

TDirWatchThread::~TDirWatchThread()
{
    // The thread must have ended by now, since its loop polls this descriptor.
    if (FStopFd >= 0)
        ::close(FStopFd);
}

void TDirWatchThread::RequestStop()
{
    // The flag is set before the wake-up, so a reader woken by the eventfd finds it set. The
    // eventfd is never read and stays readable, which means a request made before the first poll
    // is not lost either.
    FStop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(FStopFd, &one, sizeof(one));
}

void TDirWatchThread::run()
{
    FQuietSince = NowNs();
    // Subfolders are watched only once the walk reaches them: what changed
    // there since the start (or the time asked for) is reported by its
    // change time.
    std::int64_t since = FQuietSince - CoarseTimeSlackNs;
    // The earlier time wins: a start at 100 s gives 98 s, and a requested 40 s moves it back to 40
    // s, while a requested 99 s changes nothing.
    if (FChangedSince > 0)
        since = std::min(since, FChangedSince);
    // Without subfolders the root's watch is already in place, so a walk is needed only to find
    // files changed since the requested time.
    if (FWatchSubTree || FChangedSince > 0)
        Walk(FFolders, FRootWd, false, since);
    // Records left in the batch would otherwise wait until the next event.
    Flush();
    while (!FStop) {
        // There is no timeout, so only an event, the stop descriptor or a signal ends the wait.
        pollfd fds[2] = {{FSource->Descriptor(), POLLIN, 0}, {FStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            const std::uint32_t code = GetLastSystemError();
            PostError(int(code), SystemMessageText(code));
            return;
        }
        if (FStop || fds[1].revents != 0)
            return;
        // The condition would persist and make each poll return at once, so the reader ends
        // instead of spinning.
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            PostError(int(ERROR_INVALID_HANDLE), SystemMessageText(ERROR_INVALID_HANDLE));
            return;
        }
        if ((fds[0].revents & POLLIN) && !Drain())
            return;
    }
}

bool TDirWatchThread::Drain()
{
    while (!FStop) {
        const std::int64_t before = NowNs();
        const ssize_t got = FSource->Read(FBuffer, sizeof(FBuffer));
        if (got <= 0) {
            if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                // Taken before the read, so a change that arrives while the read runs still counts
                // as later than this time.
                FQuietSince = before;
                return true;
            }
            if (errno == EINTR)
                continue;
            const std::uint32_t code = GetLastSystemError();
            PostError(int(code), SystemMessageText(code));
            return false;
        }
        bool goOn = true;
        // An exception costs the remaining records of this buffer, but goOn stays true and the
        // reader carries on. Leaving run with an exception would end the program.
        try {
            goOn = Process(FBuffer, size_t(got));
        } catch (const std::exception &e) {
            PostError(int(GetLastSystemError()), QString::fromUtf8(e.what()));
        }
        Flush();
        if (!goOn)
            return false;
    }
    return false;
}

bool TDirWatchThread::Process(const char *Buffer, size_t Size)
{
    struct TMove
    {
        QByteArray Path;
        bool IsDir;
    };
    // Moves out of the tree pair with moves into it by cookie within one read.
    QSet<std::uint32_t> movesIn;
    // The header has to fit before its len may be read, hence the order of the two tests. With a
    // 16-byte header and len 16, a record at 0 needs 32 bytes and the next one starts at 32.
    const auto complete = [Buffer, Size](size_t Pos) {
        return Pos + sizeof(inotify_event) <= Size
               && Pos + sizeof(inotify_event) + reinterpret_cast<const inotify_event *>(Buffer + Pos)->len <= Size;
    };
    // A first pass collects the cookies of arrivals, because a departure comes before its arrival
    // and must already be reported as either a rename or a removal.
    for (size_t pos = 0; complete(pos);) {
        const auto *e = reinterpret_cast<const inotify_event *>(Buffer + pos);
        if (e->mask & IN_MOVED_TO)
            movesIn.insert(e->cookie);
        pos += sizeof(inotify_event) + e->len;
    }
    QHash<std::uint32_t, TMove> movesOut;

    for (size_t pos = 0; complete(pos);) {
        const auto *e = reinterpret_cast<const inotify_event *>(Buffer + pos);
        pos += sizeof(inotify_event) + e->len;
        // This record belongs to no folder, so it is handled before the lookup by descriptor. The
        // records after it are looked up in the rebuilt map.
        if (e->mask & IN_Q_OVERFLOW) {
            Overflow();
            continue;
        }
        // Must come before the general IN_IGNORED case, which would only drop the map entry and
        // leave a reader with no root.
        if (e->wd == FRootWd && (e->mask & (GoneEvents | IN_IGNORED))) {
            Flush();
            PostError(int(ERROR_PATH_NOT_FOUND),
                      SafeFormat(Tr("The watched folder \"%s\" is no longer available"), {FDirectory}));
            return false;
        }
        // The kernel sends this once a watch is gone, through RemoveWatch or because the folder
        // was deleted. For an entry already taken out, the removal does nothing.
        if (e->mask & IN_IGNORED) {
            FFolders.remove(e->wd);
            continue;
        }
        // AddTree and DropTree change the map and invalidate this iterator, so each branch below
        // updates Files before it calls them. Events of a folder already dropped find no entry and
        // are skipped.
        auto folder = FFolders.find(e->wd);
        // A folder's own end arrives with its parent's event.
        if (folder == FFolders.end() || (e->mask & GoneEvents))
            continue;
        // The kernel pads names with zero bytes: "a.txt" may come with len 16 and is cut to 5
        // bytes.
        const QByteArray name(e->name, qsizetype(::strnlen(e->name, e->len)));
        // An event without a name is about the folder itself; for a subfolder, the parent's watch
        // reports the same change with a name.
        if (name.isEmpty())
            continue;
        const QByteArray rel = JoinRel(folder->Path, name);
        const bool isDir = (e->mask & IN_ISDIR) != 0;
        const bool reportName = FOptions.Contains(isDir ? woDirName : woFileName);
        const bool tree = isDir && FWatchSubTree;
        if (e->mask & IN_CREATE) {
            if (!isDir)
                folder->Files.insert(name);
            // The folder is reported before AddTree reports what it holds, so a receiver knows the
            // parent first.
            if (reportName)
                Add(waAdded, rel);
            if (tree)
                AddTree(rel);
        } else if (e->mask & IN_DELETE) {
            // A deleted folder needs no DropTree: it had to be empty, and IN_IGNORED removes its
            // map entry.
            folder->Files.remove(name);
            if (reportName)
                Add(waRemoved, rel);
        } else if (e->mask & IN_MOVED_FROM) {
            folder->Files.remove(name);
            // Moving folder "a" to "b/a" gives a renamed-old record for "a" here; the arrival with
            // the same cookie adds renamed-new "b/a" and corrects the stored paths.
            if (movesIn.contains(e->cookie)) {
                movesOut.insert(e->cookie, TMove{rel, isDir});
                if (reportName)
                    Add(waRenamedOld, rel);
            } else {
                // The contents are reported as removed before the folder itself, the reverse of
                // the order for an added tree.
                if (tree)
                    DropTree(rel);
                if (reportName)
                    Add(waRemoved, rel);
            }
        } else if (e->mask & IN_MOVED_TO) {
            if (!isDir)
                folder->Files.insert(name);
            const auto from = movesOut.constFind(e->cookie);
            if (from != movesOut.cend()) {
                if (reportName)
                    Add(waRenamedNew, rel);
                if (tree)
                    RenameTree(from->Path, rel);
                movesOut.erase(from);
            } else {
                // The entry came from outside the tree, or its departure was in an earlier read
                // and was reported as removed there.
                if (reportName)
                    Add(waAdded, rel);
                if (tree)
                    AddTree(rel);
            }
        } else if (e->mask & ChangeEvents) {
            // No option is checked here, because the mask asks the kernel only for the change
            // events the options need.
            Add(waModified, rel);
        }
    }
    return true;
}

void TDirWatchThread::Overflow()
{
    Flush();
    PostError(int(ERROR_NOTIFY_ENUM_DIR),
              Tr("Too many changes at once: the list of changes was lost and the folder must be read again"));
    // Folders made among the lost events get their watches now; watches of
    // folders that are gone are given back.
    TFolders fresh;
    fresh.insert(FRootWd, TFolder{});
    FLimitReported = false;
    // With Report false nothing is reported as added; new files show up as modified through their
    // change time. If the queue was last empty at 100 s, files changed at 98 s or later are
    // reported.
    Walk(fresh, FRootWd, false, FQuietSince - CoarseTimeSlackNs);
    // Folders still in the tree got their old descriptors back, so a key absent from the new map
    // belongs to a folder that left the tree.
    for (auto it = FFolders.cbegin(); it != FFolders.cend(); ++it)
        if (!fresh.contains(it.key()))
            FSource->RemoveWatch(it.key());
    FFolders = std::move(fresh);
    Flush();
}

void TDirWatchThread::Walk(TFolders &Folders, int Wd, bool Report, std::int64_t ModifiedSince)
{
    const bool reportFiles = FOptions.Contains(woFileName);
    const bool reportDirs = FOptions.Contains(woDirName);
    // A file created or renamed while unobserved reveals itself only by its change time, so
    // woFileName alone also asks for these records.
    const bool reportChanges = (WatchOptionsToMask(FOptions) & ChangeEvents) != 0 || reportFiles;
    // Breadth first, so no folder stays open while its subfolders are read.
    QList<int> pending{Wd};
    // The stop flag is tested once per folder, so a stop waits for at most the folder being read.
    while (!pending.isEmpty() && !FStop) {
        const int wd = pending.takeFirst();
        // A copy, because AddFolderWatch inserts into the same map further down and would
        // invalidate a reference.
        const QByteArray rel = Folders.value(wd).Path;
        DIR *dir = ::opendir(Full(rel).constData());
        if (!dir)
            continue;
        QList<QByteArray> subDirs;
        QSet<QByteArray> files;
        while (const dirent *entry = ::readdir(dir)) {
            const char *n = entry->d_name;
            if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
                continue;
            // The link itself is examined, so a link to a folder is listed as a file and never
            // entered. A name that vanished since readdir fails here and is skipped.
            struct stat st{};
            if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QByteArray name(n);
            if (S_ISDIR(st.st_mode)) {
                subDirs.append(name);
                continue;
            }
            files.insert(name);
            const QByteArray childRel = JoinRel(rel, name);
            if (Report && reportFiles)
                Add(waAdded, childRel);
            // The status change time also moves on renames and attribute changes, and a copy that
            // keeps an old modification time still counts as new.
            const std::int64_t changed = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
            if (ModifiedSince >= 0 && reportChanges && changed >= ModifiedSince)
                Add(waModified, childRel);
        }
        ::closedir(dir);
        Folders[wd].Files = std::move(files);
        if (!FWatchSubTree)
            continue;
        // readdir returns names in no fixed order; sorting makes the order of folders and their
        // records repeatable.
        std::sort(subDirs.begin(), subDirs.end());
        for (const QByteArray &name : subDirs) {
            const QByteArray childRel = JoinRel(rel, name);
            // Reported before the watch is tried, so a folder that cannot be watched is still
            // announced.
            if (Report && reportDirs)
                Add(waAdded, childRel);
            const int child = AddFolderWatch(Folders, childRel);
            if (child >= 0)
                pending.append(child);
        }
    }
}

int TDirWatchThread::AddFolderWatch(TFolders &Folders, const QByteArray &Rel)
{
    // If a link has taken the folder's place since it was listed, the call fails instead of
    // watching the link's target.
    const int wd = FSource->AddWatch(Full(Rel), FFolderMask | IN_DONT_FOLLOW);
    if (wd < 0) {
        const int err = errno;
        if (err == ENOSPC) {
            // One report per walk: every further folder fails alike.
            if (!FLimitReported)
                PostError(int(ErrnoToSystemError(err)), LimitText(FullName(Rel)));
            FLimitReported = true;
        } else if (err != ENOENT && err != ENOTDIR) {
            // ENOENT and ENOTDIR stay silent: the folder was removed or replaced between its
            // listing and this call. Other errors leave a gap in the watched tree and are
            // reported.
            const std::uint32_t code = ErrnoToSystemError(err);
            PostError(int(code), SafeFormat(Tr("The folder \"%s\" cannot be watched: %s"),
                                            {FullName(Rel), SystemMessageText(code)}));
        }
        return -1;
    }
    // A folder reached twice (a bind mount inside the tree) is walked once.
    if (Folders.contains(wd))
        return -1;
    // The check above uses the map passed in, so during Overflow a folder watched earlier is still
    // entered once into the new map.
    Folders.insert(wd, TFolder{Rel, {}});
    return wd;
}

void TDirWatchThread::AddTree(const QByteArray &Rel)
{
    FLimitReported = false;
    // The watch is set before the folder is listed, so an entry made in between appears in the
    // listing, as an event or in both. A folder an earlier walk already reached gives -1 and is
    // not reported again.
    const int wd = AddFolderWatch(FFolders, Rel);
    if (wd >= 0)
        Walk(FFolders, wd, true, -1);
}

void TDirWatchThread::DropTree(const QByteArray &Rel)
{
    // Collected first, because taking entries out while iterating would break the loop.
    QList<int> gone;
    for (auto it = FFolders.cbegin(); it != FFolders.cend(); ++it)
        if (it.key() != FRootWd && IsBelowOrAt(it->Path, Rel))
            gone.append(it.key());
    // Sorting by path puts parents before children. If "a" holds file "x" and folder "b" with file
    // "y", the removals are "a/x", "a/b", "a/b/y", and then the caller adds "a".
    std::sort(gone.begin(), gone.end(),
              [this](int A, int B) { return FFolders.value(A).Path < FFolders.value(B).Path; });
    for (int wd : gone) {
        const TFolder folder = FFolders.take(wd);
        if (folder.Path != Rel && FOptions.Contains(woDirName))
            Add(waRemoved, folder.Path);
        if (FOptions.Contains(woFileName)) {
            QList<QByteArray> files = folder.Files.values();
            std::sort(files.begin(), files.end());
            for (const QByteArray &name : files)
                Add(waRemoved, JoinRel(folder.Path, name));
        }
        // The folder still exists elsewhere and its watch would follow it there, so it has to be
        // removed explicitly.
        FSource->RemoveWatch(wd);
    }
}

void TDirWatchThread::RenameTree(const QByteArray &From, const QByteArray &To)
{
    // Watches stay with their folders across a rename, so only paths change: from "a" to "b/c",
    // "a/x" keeps its tail "/x" and becomes "b/c/x".
    for (auto it = FFolders.begin(); it != FFolders.end(); ++it)
        if (it.key() != FRootWd && IsBelowOrAt(it->Path, From))
            it->Path = To + it->Path.mid(From.size());
}

void TDirWatchThread::Add(TWatchAction Action, const QByteArray &Rel)
{
    QString name = BytesToName(Rel);
    // A write comes as several events; one record says it.
    if (!FBatch.isEmpty() && FBatch.constLast().Action == Action && FBatch.constLast().FileName == name)
        return;
    // Only the last record of the batch is compared: two writes to "f" in a row give one record,
    // but f, g, f give three.
    FBatch.append(TWatchRecord{Action, std::move(name)});
    if (FBatch.size() >= MaxBatch)
        Flush();
}

void TDirWatchThread::Flush()
{
    if (FBatch.isEmpty())
        return;
    // The call carries its own copy of the folder name and owns the records, so it stays valid
    // after the reader is deleted. Qt discards it if the owner is destroyed first.
    QMetaObject::invokeMethod(
        FOwner, [owner = FOwner, folder = FDirectory, records = std::move(FBatch)] { owner->Deliver(folder, records); },
        Qt::QueuedConnection);
    // A moved-from list has no guaranteed content, so it is reset explicitly.
    FBatch = {};
}

void TDirWatchThread::PostError(int Code, const QString &Text)
{
    // Pending changes go out first, so the receiver sees the error after the changes that preceded
    // it.
    Flush();
    QMetaObject::invokeMethod(
        FOwner, [owner = FOwner, folder = FDirectory, Code, Text] { owner->DeliverError(folder, Code, Text); },
        Qt::QueuedConnection);
}

// ---- Watcher ------------------------------------------------------------------------

TDirectoryWatch::TDirectoryWatch(int AId, QObject *Parent) : QObject(Parent), FId(AId) {}

TDirectoryWatch::~TDirectoryWatch()
{
    // The reader posts to this object, so it must be joined before the members go.
    StopReader();
}

void TDirectoryWatch::SetDirectory(const QString &Value)
{
    // Only blanks: a name may end in any other character.
    qsizetype first = 0, last = Value.size();
    while (first < last && Value[first] == QLatin1Char(' '))
        ++first;
    while (last > first && Value[last - 1] == QLatin1Char(' '))
        --last;
    const QString folder = Value.mid(first, last - first);
    if (folder == FDirectory)
        return;
    FDirectory = folder;
    // A name of blanks only becomes empty: a running watcher then stops and Start's exception
    // reaches the caller, with the empty name kept.
    Restart();
}

void TDirectoryWatch::SetWatchSubTree(bool Value)
{
    if (Value == FWatchSubTree)
        return;
    FWatchSubTree = Value;
    Restart();
}

void TDirectoryWatch::SetWatchActions(TWatchActions Value)
{
    if (Value == FWatchActions)
        return;
    FWatchActions = Value;
    Restart();
}

void TDirectoryWatch::SetWatchOptions(TWatchOptions Value)
{
    if (Value == FWatchOptions)
        return;
    FWatchOptions = Value;
    Restart();
}

void TDirectoryWatch::Restart()
{
    if (!Running()) {
        Changed();
        return;
    }
    StopReader();
    // The old reader is already gone when Start fails, so listeners are told of the stop before
    // the exception goes on.
    try {
        Start();
    } catch (...) {
        Changed();
        throw;
    }
}

void TDirectoryWatch::Start()
{
    if (FDirectory.isEmpty())
        throw Exception(Tr("Please specify a directory to watch"));
    // This also holds for a reader that ended by itself: Stop has to come first before it can be
    // started again.
    if (Running())
        return;
    std::unique_ptr<TWatchEventSource> source = FSourceFactory ? FSourceFactory() : nullptr;
    if (!source)
        source = std::make_unique<TInotifySource>();
    // If the constructor throws, FThread stays null and the watcher still counts as stopped.
    FThread = new TDirWatchThread(this, FDirectory, FWatchOptions, FWatchSubTree, std::move(source), FChangedSince);
    FThread->start();
    Changed();
}

bool TDirectoryWatch::Ended() const
{
    return FThread && FThread->isFinished();
}

void TDirectoryWatch::Stop()
{
    if (!Running())
        return;
    StopReader();
    Changed();
}

void TDirectoryWatch::StopReader()
{
    if (!FThread)
        return;
    FThread->RequestStop();
    // The reader hands over its results by queued calls and never waits for this thread, so
    // joining it here cannot deadlock.
    FThread->wait();
    delete FThread;
    FThread = nullptr;
}

void TDirectoryWatch::Changed()
{
    emit changed();
}

void TDirectoryWatch::Notify(TWatchAction Action, const QString &FileName)
{
    if (FWatchActions.Contains(Action))
        emit notify(FId, Action, FileName);
}

void TDirectoryWatch::Deliver(const QString &Folder, const QList<TWatchRecord> &Records)
{
    // Only the folder name is compared, so records queued by an earlier reader of the same folder
    // are still delivered, even after a stop.
    for (const TWatchRecord &record : Records) {
        // A handler may have moved the watcher to another folder meanwhile.
        if (Folder != FDirectory)
            return;
        Notify(record.Action, record.FileName);
    }
}

void TDirectoryWatch::DeliverError(const QString &Folder, int ErrorCode, const QString &ErrorMessage)
{
    if (Folder == FDirectory)
        emit error(ErrorCode, ErrorMessage);
}
