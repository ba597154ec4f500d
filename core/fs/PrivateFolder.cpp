/*
 * Limits files and folders to their owner, in two ways. MakeFolderPrivate takes the group and
 * other rights from an existing folder and the regular files directly in it, working through
 * descriptors and collecting a line for each reported failure instead of stopping.
 * SetPrivateFolder stores one folder for the whole process, and has to run before new files are
 * made there; NewFileModeIn compares a file's folder with it to choose the mode.
 */
#include "core/fs/PrivateFolder.h"

#include "core/fs/PathUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t GroupAndOthers = S_IRWXG | S_IRWXO;

// Set by the start-up, read by every writer of a new file.
QString &PrivateDir()
{
    static QString dir;
    return dir;
}

// Tightens what Fd (opened O_PATH, no link followed) names, a folder only
// when Folder is set; 0 or an errno.
int Tighten(int Fd, bool Folder)
{
    struct stat st;
    if (::fstat(Fd, &st) != 0)
        return errno;
    // The type is taken from the descriptor, as a directory listing may not know it and the name
    // may since stand for something else.
    if (S_ISDIR(st.st_mode) != Folder)
        return 0;
    if (PrivateEntryAction(st.st_mode, st.st_uid == ::geteuid()) != TPrivateAction::Tighten)
        return 0;
    // fchmod refuses an O_PATH descriptor; its /proc name is the entry
    // itself, whatever its name became meanwhile.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(Fd);
    // The owner's rights and the set-id and sticky bits stay: 02755 becomes 02700.
    return ::chmod(self.constData(), st.st_mode & ALLPERMS & ~GroupAndOthers) == 0 ? 0 : errno;
}

QString FailureLine(const QString &Path, int Error)
{
    return SafeFormat(Tr("The rights of \"%s\" could not be limited to its owner: %s"),
                      {Path, GetSystemErrorText(ErrnoToSystemError(Error, Path))});
}

} // namespace

TPrivateAction PrivateEntryAction(mode_t Mode, bool Owned)
{
    if (!Owned || (!S_ISDIR(Mode) && !S_ISREG(Mode)) || (Mode & GroupAndOthers) == 0)
        return TPrivateAction::Leave;
    return TPrivateAction::Tighten;
}

QStringList MakeFolderPrivate(const QString &Dir)
{
    QStringList failed;
    const QString dir = ExcludeTrailingDelimiter(Dir);
    const int dirFd = ::open(NameToBytes(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        // Missing, or a link the user chose: nothing of ours to change.
        if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            failed << FailureLine(dir, errno);
        return failed;
    }
    if (const int e = Tighten(dirFd, true); e != 0)
        failed << FailureLine(dir, e);
    // closedir also closes the descriptor of its stream, so the stream gets a duplicate and dirFd
    // stays open for openat.
    DIR *d = ::fdopendir(::dup(dirFd));
    if (d) {
        while (const dirent *e = ::readdir(d)) {
            if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)
                continue;
            // O_PATH needs no read permission on the file and does not block on a FIFO; with
            // O_NOFOLLOW a link is opened as itself, and PrivateEntryAction then leaves it alone.
            const int fd = ::openat(dirFd, e->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue; // gone meanwhile
            if (const int error = Tighten(fd, false); error != 0)
                failed << FailureLine(JoinPath(dir, BytesToName(QByteArray(e->d_name))), error);
            ::close(fd);
        }
        ::closedir(d);
    }
    ::close(dirFd);
    return failed;
}

void SetPrivateFolder(const QString &Dir)
{
    PrivateDir() = Dir.isEmpty() ? QString() : ExcludeTrailingDelimiter(Dir);
}

mode_t NewFileModeIn(const QString &FilePath)
{
    constexpr mode_t Private = S_IRUSR | S_IWUSR;
    constexpr mode_t Shared = Private | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    const QString &privateDir = PrivateDir();
    if (privateDir.isEmpty())
        return Shared;
    const qsizetype cut = FilePath.lastIndexOf(PathDelimiter);
    // Only files directly in the folder match: with /d/p stored, /d/p/f gets 0600 and /d/p/sub/f
    // gets 0666.
    return cut >= 0 && QStringView(FilePath).left(cut) == privateDir ? Private : Shared;
}

QFileDevice::Permissions NewFilePermissionsIn(const QString &FilePath)
{
    // Read and write bits are enough, as NewFileModeIn returns no exec bit.
    static const struct
    {
        mode_t Bit;
        QFileDevice::Permission Right;
    } Rights[] = {{S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner},
                  {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup},
                  {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}};
    const mode_t mode = NewFileModeIn(FilePath);
    QFileDevice::Permissions rights;
    for (const auto &r : Rights)
        if (mode & r.Bit)
            rights |= r.Right;
    return rights;
}
