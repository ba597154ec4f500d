#include "core/fs/WholeFile.h"

#include "core/fs/PrivateFolder.h"
#include "core/fs/StagingFiles.h"
#include "core/text/NameBytes.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a chain of links ends at (Path itself where it is no link), so
// that a settings file kept elsewhere through a link stays a link.
QByteArray LinkedFile(QByteArray Path)
{
    constexpr int MaxHops = 40; // as the system's own bound for a loop
    for (int hop = 0; hop < MaxHops; ++hop) {
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(Path.constData(), buf, sizeof buf);
        if (n <= 0 || size_t(n) >= sizeof buf)
            break;
        QByteArray next(buf, n);
        if (!next.startsWith('/'))
            next = Path.left(Path.lastIndexOf('/') + 1) + next;
        Path = next;
    }
    return Path;
}

} // namespace

int ReplaceFileWhole(const QString &Path, const QByteArray &Data, bool OwnerOnly)
{
    return ReplaceFileWhole(
        Path, [&Data](const TWholeFileWrite &Write) { return Write(Data.constData(), Data.size()); }, OwnerOnly);
}

int ReplaceFileWhole(const QString &Path, const std::function<int(const TWholeFileWrite &Write)> &Produce,
                     bool OwnerOnly)
{
    const QByteArray target = LinkedFile(NameToBytes(Path));
    // What a killed writer of this file left beside it goes first.
    RemoveOrphanedMachineStaging(BytesToName(target));
    const QByteArray staging = NameToBytes(CopyStagingName(BytesToName(target), NewMachineStagingTag()));
    // A new file in the settings folder stays as private as the folder.
    const mode_t NewMode = NewFileModeIn(BytesToName(target));
    const int fd = ::open(staging.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewMode);
    if (fd < 0)
        return errno;
    const auto fail = [&](int Error = 0) {
        const int e = Error != 0 ? Error : errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlink(staging.constData());
        return e;
    };
    struct stat st{};
    if (::stat(target.constData(), &st) == 0 && ::fchmod(fd, st.st_mode & ALLPERMS) != 0)
        return fail();
    constexpr mode_t GroupAndOthers = S_IRWXG | S_IRWXO;
    if (OwnerOnly && (::fstat(fd, &st) != 0 || ::fchmod(fd, st.st_mode & ~GroupAndOthers) != 0))
        return fail();
    const TWholeFileWrite write = [fd](const char *Data, qsizetype Size) {
        for (qsizetype done = 0; done < Size;) {
            errno = 0;
            const ssize_t n = ::write(fd, Data + done, size_t(Size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return errno != 0 ? errno : EIO;
            done += n;
        }
        return 0;
    };
    if (const int e = Produce(write); e != 0)
        return fail(e);
    errno = 0;
    if (::fsync(fd) != 0 || ::rename(staging.constData(), target.constData()) != 0)
        return fail();
    ::close(fd);
    // The rename itself made durable.
    const int dirFd = ::open(NameToBytes(QFileInfo(BytesToName(target)).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}
