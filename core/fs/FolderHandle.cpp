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

// One part below the folder Fd, never followed; -1 with errno.
int OpenPart(int Fd, const QString &Part)
{
    if (Part == QLatin1String("..")) {
        errno = EINVAL; // never above the base
        return -1;
    }
    return ::openat(Fd, NameToBytes(Part).constData(), FolderFlags | O_NOFOLLOW);
}

} // namespace

TFolderHandle::~TFolderHandle()
{
    ::close(FFd);
}

int TFolderHandle::OpenBelow(const QString &Base, const QString &Sub, std::shared_ptr<TFolderHandle> &Out)
{
    Out.reset();
    if (Base.isEmpty())
        return ENOENT;
    int fd = ::open(NameToBytes(Base).constData(), FolderFlags);
    if (fd < 0)
        return errno;
    for (const QString &part : Sub.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const int next = OpenPart(fd, part);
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
