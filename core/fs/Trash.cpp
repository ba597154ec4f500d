// The freedesktop trash, by rename within one file system.

#include "core/fs/Trash.h"

#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t PrivateDirMode = S_IRWXU;
constexpr mode_t InfoFileMode = S_IRUSR | S_IWUSR;

// Makes Dir (bytes) a folder of its own when missing; true when it is a
// real folder (never a link) afterwards.
bool EnsurePrivateDir(const QByteArray &Dir)
{
    if (::mkdir(Dir.constData(), PrivateDirMode) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(Dir.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Dir (bytes, absolute) with every missing level made private, as the
// user's data folders are; false, with errno, when it is not a folder then.
bool MakePrivatePath(const QByteArray &Dir)
{
    struct stat st;
    if (::stat(Dir.constData(), &st) == 0) {
        errno = ENOTDIR;
        return S_ISDIR(st.st_mode);
    }
    const qsizetype cut = Dir.lastIndexOf('/');
    if (cut > 0 && !MakePrivatePath(Dir.left(cut)))
        return false;
    if (::mkdir(Dir.constData(), PrivateDirMode) == 0)
        return true;
    const int err = errno;
    // Made meanwhile by another process.
    const bool there = ::stat(Dir.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    errno = err;
    return there;
}

// Trash folder Trash with its "files" and "info" folders; false when it
// cannot be made.
bool EnsureTrash(const QByteArray &Trash)
{
    return EnsurePrivateDir(Trash) && EnsurePrivateDir(Trash + "/files") && EnsurePrivateDir(Trash + "/info");
}

QByteArray HomeTrashBase()
{
    return NameToBytes(GetXdgDir("XDG_DATA_HOME", ".local/share"));
}

// The top folder of the file system that holds Dir (bytes, absolute).
QByteArray TopDir(const QByteArray &Dir, dev_t Device)
{
    QByteArray top = Dir;
    while (top.size() > 1) {
        const qsizetype cut = top.lastIndexOf('/');
        const QByteArray parent = cut > 0 ? top.left(cut) : QByteArray("/");
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != Device)
            break;
        top = parent;
    }
    return top;
}

// The trash on the volume whose top is Top: ".Trash/<uid>" when the
// administrator made ".Trash" (sticky, no link), else ".Trash-<uid>".
bool VolumeTrash(const QByteArray &Top, QByteArray &Trash)
{
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray shared = (Top == "/" ? QByteArray() : Top) + "/.Trash";
    struct stat st;
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        Trash = shared + '/' + uid;
        if (EnsureTrash(Trash))
            return true;
    }
    Trash = (Top == "/" ? QByteArray() : Top) + "/.Trash-" + uid;
    if (!EnsureTrash(Trash))
        return false;
    if (::lstat(Trash.constData(), &st) != 0 || st.st_uid != ::getuid()) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Writes the record of Original under a free name in Trash/info; Name is
// the name it took (the entry's own, else with ".2", ".3" ...).
int WriteTrashInfo(const QByteArray &Trash, const QByteArray &BaseName, const QByteArray &Original, QByteArray &Name)
{
    const QByteArray text = "[Trash Info]\nPath=" + Original.toPercentEncoding("/") + "\nDeletionDate="
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
                          + '\n';
    for (int n = 1;; ++n) {
        Name = n == 1 ? BaseName : BaseName + '.' + QByteArray::number(n);
        const QByteArray info = Trash + "/info/" + Name + ".trashinfo";
        const int fd = ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, InfoFileMode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno;
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        const int err = written ? 0 : (errno ? errno : ENOSPC);
        if (::close(fd) != 0 || !written) {
            ::unlink(info.constData());
            return err ? err : EIO;
        }
        return 0;
    }
}

} // namespace

std::uint32_t MoveToTrash(const QString &Path)
{
    const QString absolute = ExcludeTrailingDelimiter(QDir::cleanPath(QDir::current().absoluteFilePath(Path)));
    const QByteArray path = NameToBytes(absolute);
    const QByteArray dir = NameToBytes(GetParentDir(absolute));
    struct stat entry, folder;
    if (::lstat(path.constData(), &entry) != 0)
        return ErrnoToSystemError(errno, Path);
    if (::stat(dir.constData(), &folder) != 0)
        return ErrnoToSystemError(errno, Path);

    // The user's trash when it is on the same file system, else the
    // volume's own: a trash is always reached by a rename.
    QByteArray trash;
    QByteArray original = path;
    const QByteArray home = HomeTrashBase();
    struct stat homeSt;
    if (!MakePrivatePath(home))
        return ErrnoToSystemError(errno, BytesToName(home));
    if (::stat(home.constData(), &homeSt) == 0 && homeSt.st_dev == folder.st_dev) {
        trash = home + "/Trash";
        if (!EnsureTrash(trash))
            return ErrnoToSystemError(errno, BytesToName(trash));
    } else {
        const QByteArray top = TopDir(dir, folder.st_dev);
        if (!VolumeTrash(top, trash))
            return ErrnoToSystemError(errno, BytesToName(trash));
        original = path.mid(top == "/" ? 1 : top.size() + 1);
    }

    QByteArray name;
    const QByteArray baseName = path.mid(path.lastIndexOf('/') + 1);
    if (const int err = WriteTrashInfo(trash, baseName, original, name))
        return ErrnoToSystemError(err, BytesToName(trash));
    if (::rename(path.constData(), (trash + "/files/" + name).constData()) != 0) {
        const int err = errno;
        ::unlink((trash + "/info/" + name + ".trashinfo").constData());
        return ErrnoToSystemError(err, Path);
    }
    return 0;
}

bool CanMoveToTrash(const QString &Dir)
{
    QString existing = ExcludeTrailingDelimiter(QDir::cleanPath(QDir::current().absoluteFilePath(Dir)));
    struct stat folder;
    while (::stat(NameToBytes(existing).constData(), &folder) != 0) {
        if (existing == QStringLiteral("/"))
            return false;
        existing = GetParentDir(existing);
    }
    QString home = BytesToName(HomeTrashBase());
    struct stat homeSt;
    while (::stat(NameToBytes(home).constData(), &homeSt) != 0 && home != QStringLiteral("/"))
        home = GetParentDir(home);
    if (homeSt.st_dev == folder.st_dev)
        return true;
    const QByteArray top = TopDir(NameToBytes(existing), folder.st_dev);
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(::getuid());
    struct stat st;
    if (::lstat((base + "/.Trash").constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)
        && ::access((base + "/.Trash").constData(), W_OK | X_OK) == 0)
        return true;
    const QByteArray own = base + "/.Trash-" + uid;
    if (::lstat(own.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && ::access(own.constData(), W_OK | X_OK) == 0;
    return ::access(top.constData(), W_OK | X_OK) == 0;
}
