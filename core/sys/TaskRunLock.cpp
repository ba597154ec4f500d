#include "core/sys/RunFolders.h"
#include "core/sys/TaskRunLock.h"

#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxOpenAttempts = 100;

bool SetWriteLock(int Fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int r;
    do
        r = ::fcntl(Fd, F_OFD_SETLK, &fl);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Fd is open on the file that Path names now (not one removed or replaced).
bool IsFileAtPath(int Fd, const QByteArray &Path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(Fd, &opened) == 0 && ::lstat(Path.constData(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

qint64 ReadPid(int Fd)
{
    char buf[32] = {};
    const ssize_t n = ::pread(Fd, buf, sizeof buf - 1, 0);
    return n > 0 ? QByteArray(buf, int(n)).trimmed().toLongLong() : 0;
}

} // namespace

QString TaskLockFileName(const QString &CanonicalTaskFile)
{
    const QByteArray hash = QCryptographicHash::hash(NameToBytes(CanonicalTaskFile), QCryptographicHash::Sha256);
    return QStringLiteral("task-") + QString::fromLatin1(hash.left(16).toHex()) + QStringLiteral(".lock");
}

TTaskRunLock::TTaskRunLock(const QString &TaskFile, const QString &LockDir)
{
    // A task file reached through a link or by another spelling is the same task.
    QString canonical = QFileInfo(TaskFile).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QFileInfo(TaskFile).absoluteFilePath();
    const QString dir = LockDir.isEmpty() ? GetUserRunDir() : LockDir;
    if (!dir.isEmpty())
        FPath = JoinPath(dir, TaskLockFileName(canonical));
}

TTaskRunLock::~TTaskRunLock()
{
    Release();
}

TTaskRunLock::TState TTaskRunLock::TryTake()
{
    if (FFd >= 0)
        return TState::Taken;
    FHolder = 0;
    if (FPath.isEmpty()) {
        FError = EACCES;
        return TState::Unavailable;
    }
    const QByteArray path = NameToBytes(FPath);
    int fd = -1;
    // The holder removes the file while it still holds the lock: a lock taken
    // on a file that is no longer at the name came too late, and the name is
    // opened again (bounded, should others keep taking and removing it).
    for (int attempt = 0; fd < 0; ++attempt) {
        if (attempt == MaxOpenAttempts) {
            FError = EAGAIN;
            return TState::HeldElsewhere;
        }
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            FError = errno;
            return TState::Unavailable;
        }
        AfterOpen();
        if (!SetWriteLock(fd)) {
            FError = errno;
            const bool busy = FError == EAGAIN || FError == EACCES;
            if (busy)
                FHolder = ReadPid(fd);
            ::close(fd);
            return busy ? TState::HeldElsewhere : TState::Unavailable;
        }
        if (!IsFileAtPath(fd, path)) {
            ::close(fd);
            fd = -1;
        }
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // The pid only names the holder to a second run: not writing it is no failure.
    const bool written = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
    Q_UNUSED(written);
    FFd = fd;
    return TState::Taken;
}

void TTaskRunLock::Release()
{
    if (FFd < 0)
        return;
    // Removed before the lock goes, so nobody takes a lock on it in between
    // that a later run would not see.
    ::unlink(NameToBytes(FPath).constData());
    ::close(FFd);
    FFd = -1;
}
