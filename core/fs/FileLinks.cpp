// Links, junctions (directory links here) and final paths.

#include "core/fs/FileUtils.h"
#include "core/fs/FileUtilsPrivate.h"
#include "core/fs/PathMoment.h"
#include "core/text/SystemErrors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace fsdetail;

namespace {

// Path (absolute) with "." and ".." and repeated "/" taken out by name.
QByteArray LexicallyClean(const QByteArray &Path)
{
    // Most paths are clean already.
    if (!Path.contains("//") && !Path.contains("/.") && (Path.size() == 1 || !Path.endsWith('/')))
        return Path;
    QByteArray result;
    qsizetype at = 0;
    while (at < Path.size()) {
        qsizetype end = Path.indexOf('/', at);
        if (end < 0)
            end = Path.size();
        const QByteArrayView part(Path.constData() + at, end - at);
        if (part == "..")
            result.truncate(qMax<qsizetype>(result.lastIndexOf('/'), 0));
        else if (!part.isEmpty() && part != ".")
            result.append('/').append(part);
        at = end + 1;
    }
    return result.isEmpty() ? QByteArray("/") : result;
}

// The name of Native, the bytes of Path, cleaned by name: Path itself where
// nothing was to clean and its bytes read back as it (no NUL, no character
// that is a byte or half a pair), without reading the bytes again.
QString CleanNameOf(const QString &Path, const QByteArray &Native)
{
    const QByteArray clean = LexicallyClean(Native);
    if (clean.constData() == Native.constData()
        && std::none_of(Path.cbegin(), Path.cend(), [](QChar C) { return C.isNull() || C.isSurrogate(); }))
        return Path;
    return FromNative(clean.constData());
}

enum class TLinkFreeWalk { NoLinks, Missing, Other };

// Walks the absolute Path as the kernel does but refuses every link on the
// way: when it gets through, no part is a link and the path is real as it
// is named. One walk instead of one per part (realpath reads each part as
// a link). Missing: a part does not exist or is no folder, found before
// any link, so realpath fails there too. The walk opens no folder for
// reading, so it mounts no automount point at its end.
TLinkFreeWalk WalkNow(const QByteArray &Path)
{
    static std::atomic<bool> unsupported{false};
    if (unsupported.load(std::memory_order_relaxed))
        return TLinkFreeWalk::Other;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, Path.constData(), &how, sizeof how);
    if (fd >= 0) {
        ::close(int(fd));
        return TLinkFreeWalk::NoLinks;
    }
    if (errno == ENOSYS)
        unsupported.store(true, std::memory_order_relaxed);
    return errno == ENOENT || errno == ENOTDIR ? TLinkFreeWalk::Missing : TLinkFreeWalk::Other;
}

// WalkNow, answered once per path within a moment.
TLinkFreeWalk WalkWithoutLinks(const QByteArray &Path)
{
    TPathMoment *moment = TPathMoment::Current();
    if (moment)
        if (const std::optional<int> kept = moment->Walk(Path))
            return TLinkFreeWalk(*kept);
    const TLinkFreeWalk answer = WalkNow(Path);
    if (moment)
        moment->KeepWalk(Path, int(answer));
    return answer;
}

} // namespace

int GetLinkType(const QString &Path)
{
    std::int64_t size;
    FILETIME time;
    std::uint32_t tag = 0, attr = 0;
    if (!GetFileSizeTimeAttr(Path, size, time, true, tag, attr) || !(attr & faReparsePoint))
        return 0;
    if (tag == IO_REPARSE_TAG_MOUNT_POINT)
        return 1;
    if (tag == IO_REPARSE_TAG_SYMLINK)
        return 2;
    return 0;
}

bool GetLinkFinalPath(const QString &Path, QString &Target)
{
    if (!IsReparsePoint(Path))
        return false;
    char buf[PATH_MAX];
    if (!::realpath(Native(Path).constData(), buf))
        return false;
    Target = FromNative(buf);
    return true;
}

QString GetRealPath(const QString &Path)
{
    const QByteArray native = Native(Path);
    if (native.startsWith('/')) {
        switch (WalkWithoutLinks(native)) {
        case TLinkFreeWalk::NoLinks:
            return CleanNameOf(Path, native);
        case TLinkFreeWalk::Missing:
            return QString();
        case TLinkFreeWalk::Other:
            break;
        }
    }
    char *real = ::realpath(native.constData(), nullptr);
    if (!real)
        return QString();
    const QString result = FromNative(real);
    std::free(real);
    return result;
}

bool GetLinkFreePath(const QString &Path, QString &Real)
{
    const QByteArray native = Native(Path);
    if (!native.startsWith('/') || WalkWithoutLinks(native) != TLinkFreeWalk::NoLinks)
        return false;
    Real = CleanNameOf(Path, native);
    return true;
}

bool GetReparseTarget(const QString &Path, QString &Target)
{
    if (GetLinkFinalPath(Path, Target))
        return true;
    Target.clear();
    return false;
}

bool GetLinkInfo(const QString &Path, int Attr, QString &Target, int &LinkType)
{
    Target.clear();
    LinkType = 0;
    if (!HasReparseAttr(Attr))
        return false;
    QString p = Path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    LinkType = GetLinkType(p);
    GetReparseTarget(p, Target);
    return LinkType != 0;
}

bool GetLinkTarget(const QString &Path, int Attr, QString &Target)
{
    int linkType;
    return GetLinkInfo(Path, Attr, Target, linkType);
}

bool GetFileNameFromHandle(int Handle, QString &Name)
{
    Name = GetHandleObjectName(Handle);
    return !Name.isEmpty();
}

QString DevicePathToDosPath(const QString &Path)
{
    return Path;
}

QString GetHandleObjectName(int Handle)
{
    if (Handle < 0)
        return QString();
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(Handle);
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    if (n <= 0)
        return QString();
    buf[n] = 0;
    return FromNative(buf);
}

int CreateJunction(const QString &Dir, const QString &Target)
{
    if (Dir.isEmpty())
        return int(ERROR_PATH_NOT_FOUND);
    // A link to nothing is refused before anything is made.
    const QString target = ExpandFileName(Target);
    if (Target.isEmpty() || !DirectoryExists(target, true))
        return int(ERROR_PATH_NOT_FOUND);

    const QByteArray dir = Native(Dir);
    struct stat st;
    bool removedDir = false;
    if (::lstat(dir.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return int(ERROR_ALREADY_EXISTS);
        if (!IsDirEmpty(Dir))
            return int(ERROR_DIR_NOT_EMPTY);
        // The link takes the empty folder's place.
        if (::rmdir(dir.constData()) != 0)
            return LastError(Dir);
        removedDir = true;
    } else {
        const QString parent = DirPart(ExpandFileName(Dir));
        if (!parent.isEmpty() && !ForceDirectories(parent))
            return int(ERROR_PATH_NOT_FOUND);
    }
    if (::symlink(Native(target).constData(), dir.constData()) != 0) {
        const int rc = int(ErrnoToObjectError(errno, Dir));
        if (removedDir)
            ::mkdir(dir.constData(), st.st_mode & 07777);
        return rc;
    }
    return 0;
}

bool IsReparsePoint(const QString &FileName)
{
    struct stat st;
    return ::lstat(Native(FileName).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool HasReparseAttr(int Attr)
{
    return Attr != -1 && (Attr & faReparsePoint);
}
