#include "core/fs/FolderHandle.h"

#include "core/fs/FileUtilsPrivate.h"
#include "core/text/NameBytes.h"

#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path handle: the folder needs no read permission, only what a path
// through it needs.
constexpr int FolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// What mkdir makes a folder with, less the umask.
constexpr mode_t NewFolderBits = S_IRWXU | S_IRWXG | S_IRWXO;

// One part below the folder Fd, never followed; -1 with errno.
int OpenPart(int Fd, const QString &Part)
{
    if (Part == QLatin1String("..")) {
        errno = EINVAL; // never above the base
        return -1;
    }
    return ::openat(Fd, NameToBytes(Part).constData(), FolderFlags | O_NOFOLLOW);
}

// The same, made first where it is missing (Made counts it).
int MakePart(int Fd, const QString &Part, int &Made)
{
    const int fd = OpenPart(Fd, Part);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    // mkdirat never follows a link in the last part; one made meanwhile is
    // refused by the open.
    if (::mkdirat(Fd, NameToBytes(Part).constData(), NewFolderBits) == 0)
        ++Made;
    else if (errno != EEXIST)
        return -1;
    return OpenPart(Fd, Part);
}

} // namespace

TFolderHandle::~TFolderHandle()
{
    ::close(FFd);
}

int TFolderHandle::OpenBelow(const QString &Base, const QString &Sub, std::shared_ptr<TFolderHandle> &Out)
{
    return WalkBelow(Base, Sub, Out, nullptr);
}

int TFolderHandle::MakeBelow(const QString &Base, const QString &Sub, std::shared_ptr<TFolderHandle> &Out, int *Made)
{
    int made = 0;
    const int rc = WalkBelow(Base, Sub, Out, &made);
    if (Made)
        *Made = made;
    return rc;
}

int TFolderHandle::WalkBelow(const QString &Base, const QString &Sub, std::shared_ptr<TFolderHandle> &Out, int *Made)
{
    Out.reset();
    if (Base.isEmpty())
        return ENOENT;
    int fd = ::open(NameToBytes(Base).constData(), FolderFlags);
    if (fd < 0)
        return errno;
    for (const QString &part : Sub.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const int next = Made ? MakePart(fd, part, *Made) : OpenPart(fd, part);
        const int err = errno;
        ::close(fd);
        if (next < 0)
            return err;
        fd = next;
    }
    Out.reset(new TFolderHandle(fd));
    return 0;
}

std::shared_ptr<TFolderHandle> TFolderHandle::Adopt(int Fd)
{
    return std::shared_ptr<TFolderHandle>(new TFolderHandle(Fd));
}

int TFolderHandle::OpenChild(const QString &Name, std::shared_ptr<TFolderHandle> &Out) const
{
    Out.reset();
    if (Name.isEmpty() || Name.contains(QLatin1Char('/')))
        return EINVAL;
    const int fd = OpenPart(FFd, Name);
    if (fd < 0)
        return errno;
    Out.reset(new TFolderHandle(fd));
    return 0;
}

bool TFolderHandle::IsAt(const QString &Path) const
{
    struct stat mine, there;
    return ::fstat(FFd, &mine) == 0 && ::lstat(NameToBytes(Path).constData(), &there) == 0 && S_ISDIR(there.st_mode)
           && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

int TFolderHandle::UnmarkedAttrAt(const TFolderHandle &Parent, const QString &Name, mode_t *Mode) const
{
    if (Name.isEmpty() || Name.contains(QLatin1Char('/')))
        return -1;
    const QByteArray leaf = NameToBytes(Name);
    struct stat mine, there;
    if (::fstat(FFd, &mine) != 0 || ::fstatat(Parent.Fd(), leaf.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISDIR(there.st_mode) || mine.st_dev != there.st_dev || mine.st_ino != there.st_ino)
        return -1;
    if (Mode)
        *Mode = there.st_mode & ALLPERMS;
    fsdetail::TStat st;
    st.Mode = there.st_mode;
    return int(fsdetail::AttrOf(leaf, Name, st, false, false));
}
