// The lock file of a running backup.
//
// The lock is an open-file-description lock (F_OFD_SETLK): it belongs to the
// one open file, so closing some other descriptor of the same file (as a
// classic fcntl lock would have it) cannot drop it. The file is written and
// locked under a temporary name and renamed into place without replacing,
// so nobody ever sees it unlocked. On Linux a file can be deleted while
// another process holds it; every deletion here therefore first proves that
// nobody holds the lock and that the name still names the file that was
// checked.

#include "core/text/NameBytes.h"
#include "core/settings/VxUtils.h"

#include "core/fs/PathUtils.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr off_t LockedBytes = 10;

std::mutex LockMutex;
int LockFd = -1;       // the held lock file, or -1
QByteArray LockPath;   // the lock file CreateLockFile was asked for

QByteArray LockFilePath(const QString &Dir)
{
    return NameToBytes(IncludeTrailingDelimiter(Dir) + LockFileName);
}

bool SetLock(int Fd, short Type)
{
    struct flock fl {};
    fl.l_type = Type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = LockedBytes;
    int r;
    do
        r = ::fcntl(Fd, F_OFD_SETLK, &fl);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool Exists(const QByteArray &Path)
{
    struct stat st;
    return ::lstat(Path.constData(), &st) == 0;
}

// Path still names the file open at Fd.
bool NamesFile(const QByteArray &Path, int Fd)
{
    struct stat a, b;
    return ::fstat(Fd, &a) == 0 && ::lstat(Path.constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

bool WriteAll(int Fd, const QByteArray &Data)
{
    qsizetype done = 0;
    while (done < Data.size()) {
        const ssize_t n = ::write(Fd, Data.constData() + done, size_t(Data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

bool ReadAll(int Fd, QByteArray &Data)
{
    Data.clear();
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(Fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        Data.append(buf, n);
    }
}

QByteArray EncodeInfo(const QString &Info)
{
    QByteArray data(Info.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(Info.utf16(), Info.size(), data.data());
    return data;
}

QString DecodeInfo(const QByteArray &Data)
{
    QString info(Data.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(Data.constData(), info.size(), info.data());
    return info;
}

// Opens the lock file at Path and takes a shared lock on its bytes, which
// succeeds only when no other open file holds them. -1 when it cannot be
// opened or somebody holds it.
int OpenUnheld(const QByteArray &Path)
{
    const int fd = ::open(Path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (!SetLock(fd, F_RDLCK)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Deletes the lock file open at Fd (shared-locked by OpenUnheld) when Path
// still names it; closes Fd.
void DeleteAndClose(const QByteArray &Path, int Fd)
{
    if (NamesFile(Path, Fd))
        ::unlink(Path.constData());
    ::close(Fd);
}

// Creates Path with Data, locked, when it does not exist. A file system
// without renaming that never replaces gets the file created in place.
int CreateLocked(const QByteArray &Path, const QByteArray &Data)
{
    QByteArray tmp = Path;
    const int slash = int(tmp.lastIndexOf('/'));
    tmp.insert(slash + 1, '.');
    tmp += ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd >= 0) {
        if (SetLock(fd, F_WRLCK) && WriteAll(fd, Data)
            && ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, Path.constData(), RENAME_NOREPLACE) == 0)
            return fd;
        const int e = errno;
        ::unlink(tmp.constData());
        ::close(fd);
        if (e != EINVAL && e != ENOSYS && e != ENOTSUP)
            return -1;
    }
    fd = ::open(Path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (SetLock(fd, F_WRLCK) && WriteAll(fd, Data))
        return fd;
    ::unlink(Path.constData());
    ::close(fd);
    return -1;
}

// Writes Data to a new file beside Path, locked, and renames it over Path.
// The locked file, or -1.
int ReplaceLocked(const QByteArray &Path, const QByteArray &Data, unsigned Flags)
{
    QByteArray tmp = Path;
    const int slash = int(tmp.lastIndexOf('/'));
    tmp.insert(slash + 1, '.');
    tmp += ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (SetLock(fd, F_WRLCK) && WriteAll(fd, Data)
        && ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, Path.constData(), Flags) == 0) {
        if (Flags == RENAME_EXCHANGE) {
            // What stood at Path is at tmp now: only a link may go.
            struct stat st;
            if (::lstat(tmp.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
                ::unlink(tmp.constData());
                return fd;
            }
            ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, Path.constData(), RENAME_EXCHANGE);
        } else {
            return fd;
        }
    }
    ::unlink(tmp.constData());
    ::close(fd);
    return -1;
}

// Takes over the lock file at Path that nobody holds, or a link planted
// there, by a new locked file; -1 when somebody holds it or it is anything
// else.
int TakeOver(const QByteArray &Path, const QByteArray &Data)
{
    struct stat st;
    if (::lstat(Path.constData(), &st) != 0)
        return errno == ENOENT ? CreateLocked(Path, Data) : -1;
    if (S_ISLNK(st.st_mode))
        return ReplaceLocked(Path, Data, RENAME_EXCHANGE); // the link goes, never written through
    if (!S_ISREG(st.st_mode))
        return -1;
    // The old file's own write lock is the right to replace it: two runs
    // taking over at once cannot both have it, and one that gets it after
    // the other replaced the file finds the name taken by a new one.
    const int old = ::open(Path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (old < 0)
        return -1;
    int fd = -1;
    if (SetLock(old, F_WRLCK) && NamesFile(Path, old))
        fd = ReplaceLocked(Path, Data, 0);
    ::close(old);
    return fd;
}

} // namespace

bool CreateLockFile(const QString &Dir, const QString &Info)
{
    const std::lock_guard<std::mutex> guard(LockMutex);
    if (LockFd >= 0)
        return false;
    LockPath = LockFilePath(Dir);
    if (Exists(LockPath))
        return false;
    LockFd = CreateLocked(LockPath, EncodeInfo(Info));
    return LockFd >= 0;
}

bool CreateOrTakeOverLockFile(const QString &Dir, const QString &Info)
{
    const std::lock_guard<std::mutex> guard(LockMutex);
    if (LockFd >= 0)
        return false;
    LockPath = LockFilePath(Dir);
    LockFd = TakeOver(LockPath, EncodeInfo(Info));
    return LockFd >= 0;
}

void ReleaseLockFile()
{
    const std::lock_guard<std::mutex> guard(LockMutex);
    if (LockFd >= 0) {
        // Deleted while still locked, so nobody sees it unlocked first.
        if (NamesFile(LockPath, LockFd))
            ::unlink(LockPath.constData());
        SetLock(LockFd, F_UNLCK);
        ::close(LockFd);
        LockFd = -1;
    } else if (!LockPath.isEmpty()) {
        const int fd = OpenUnheld(LockPath);
        if (fd >= 0)
            DeleteAndClose(LockPath, fd);
    }
    LockPath.clear();
}

bool ReadLockFile(const QString &Dir, QString &Info, TDateTime &FileTime)
{
    Info.clear();
    FileTime = FileTimeToDateTime(CurrentFileTime());
    const QByteArray path = LockFilePath(Dir);
    const int fd = OpenUnheld(path);
    if (fd < 0)
        return false;
    FileTime = GetFileDateTimeUtc(BytesToName(path));
    QByteArray data;
    const bool ok = ReadAll(fd, data);
    if (ok)
        Info = DecodeInfo(data);
    DeleteAndClose(path, fd);
    return ok;
}

bool LockFileExists(const QString &Dir)
{
    return Exists(LockFilePath(Dir));
}

bool LockFileHeld(const QString &Dir)
{
    const QByteArray path = LockFilePath(Dir);
    if (!Exists(path))
        return false;
    // Our own lock conflicts with the test lock too: it is another open
    // file description.
    const int fd = OpenUnheld(path);
    if (fd < 0)
        return Exists(path);
    ::close(fd);
    return false;
}
