#include "core/sys/RunFolders.h"
#include "core/sys/TaskRunLock.h"

#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
    // Never deleted: a new file under the name while another process still
    // waits on the old one would let two runs in.
    const int fd = ::open(NameToBytes(FPath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        FError = errno;
        return TState::Unavailable;
    }
    if (!SetWriteLock(fd)) {
        FError = errno;
        const bool busy = FError == EAGAIN || FError == EACCES;
        if (busy)
            FHolder = ReadPid(fd);
        ::close(fd);
        return busy ? TState::HeldElsewhere : TState::Unavailable;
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
    ::close(FFd);
    FFd = -1;
}
