// Internals shared by the file-system units: errors, names, status,
// attribute emulation and local-time conversion of FILETIMEs.

#include "core/fs/FileUtilsPrivate.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"

#include <QDir>
#include <QFile>

#include <atomic>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fsdetail {

QString ErrorMessage(int Code)
{
    return SystemMessageText(static_cast<std::uint32_t>(Code));
}

QByteArray Native(const QString &Path)
{
    return NameToBytes(Path);
}

QByteArray NativeLeaf(const QString &Path)
{
    const QStringView path(Path);
    if (path.endsWith(PathDelimiter))
        return Native(ExtractLastDir(Path));
    const QStringView leaf = path.mid(path.lastIndexOf(PathDelimiter) + 1);
    for (const QChar c : leaf)
        if (c.unicode() >= 0x80)
            return Native(leaf.toString());
    return leaf.toLatin1();
}

QString FromNative(const char *Path)
{
    return BytesToName(QByteArrayView(Path));
}

QString DirPart(const QString &Path)
{
    return Path.left(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExpandFileName(const QString &Path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(Path));
}

timespec ToTimespec(const FILETIME &FileTime)
{
    const std::int64_t ns = FileTimeToUnixNs(FileTime);
    timespec ts;
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        --ts.tv_sec;
    }
    return ts;
}

FILETIME CheckedFileTime(const FILETIME &FileTime, const FILETIME &Now)
{
    TDateTime dt;
    if (!TryFileTimeToDateTime(FileTime, dt) || IsFutureFileTime(FileTime, Now))
        return Now;
    return FileTime;
}

namespace {

FILETIME FromStatx(const statx_timestamp &T)
{
    return UnixNsToFileTime(std::int64_t(T.tv_sec) * 1000000000 + T.tv_nsec);
}

} // namespace

int StatPath(const QByteArray &Path, bool FollowLink, TStat &St)
{
    if (Path.isEmpty())
        return ENOENT;
    return StatAt(AT_FDCWD, Path.constData(), FollowLink, St);
}

namespace {

int StatxInto(int DirFd, const char *Name, int Flags, TStat &St)
{
    struct statx sx;
    if (::statx(DirFd, Name, Flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return errno;
    St.Mode = sx.stx_mode;
    St.Size = std::int64_t(sx.stx_size);
    St.MTimeNs = std::int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    St.CTimeNs = std::int64_t(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
    St.Inode = sx.stx_ino;
    St.Write = FromStatx(sx.stx_mtime);
    St.Access = FromStatx(sx.stx_atime);
    St.Birth = (sx.stx_mask & STATX_BTIME) ? FromStatx(sx.stx_btime) : St.Write;
    return 0;
}

} // namespace

int StatAt(int DirFd, const char *Name, bool FollowLink, TStat &St)
{
    return StatxInto(DirFd, Name, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW, St);
}

int StatOpen(int Fd, TStat &St)
{
    return StatxInto(Fd, "", AT_EMPTY_PATH, St);
}

TArchiveStamp StampOf(const TStat &St)
{
    return {St.Size, St.MTimeNs, St.CTimeNs, St.Inode};
}

bool HasArchiveBit(const QByteArray &Path, const TStat &St, bool FollowLink)
{
    if (S_ISLNK(St.Mode))
        return true;
    char buf[128];
    const ssize_t n = FollowLink ? ::getxattr(Path.constData(), ArchivedXattrName, buf, sizeof buf)
                                 : ::lgetxattr(Path.constData(), ArchivedXattrName, buf, sizeof buf);
    return MarkLeavesArchiveBit(buf, n, St);
}

bool HasArchiveBitOpen(int Fd, const TStat &St)
{
    char buf[128];
    return MarkLeavesArchiveBit(buf, ::fgetxattr(Fd, ArchivedXattrName, buf, sizeof buf), St);
}

bool MarkLeavesArchiveBit(const char *Mark, ssize_t Size, const TStat &St)
{
    // No mark, no xattr support or an unreadable mark: the bit is set, so a
    // change is never missed.
    if (Size <= 0)
        return true;
    return !ArchiveMarkHolds(QByteArray(Mark, int(Size)), StampOf(St));
}

namespace {

// Rewrites of a mark whose own write came late; more would only hide a
// machine too busy for the margin.
constexpr int LateMarkRewrites = 3;

} // namespace

int SetArchiveBit(const QByteArray &Path, const TArchiveStamp &Copied, std::int64_t MarkedNs, bool Set)
{
    if (Set) {
        if (::removexattr(Path.constData(), ArchivedXattrName) != 0 && errno != ENODATA)
            return LastError();
        return 0;
    }
    QByteArray mark = EncodeArchiveMark(Copied, MarkedNs);
    if (::setxattr(Path.constData(), ArchivedXattrName, mark.constData(), size_t(mark.size()), 0) != 0)
        return LastError();
    // A thread held up between reading the clock and the write leaves a mark
    // whose own write looks like a later change, and the file would be
    // copied again for nothing: written again with a fresh clock time while
    // nothing but that write changed the file. A change in between is then
    // taken for the mark's own, as a change within the margin always is.
    for (int attempt = 0; attempt < LateMarkRewrites; ++attempt) {
        TStat st;
        if (StatPath(Path, true, st) != 0 || !ArchiveMarkCameLate(mark, Copied, StampOf(st)))
            break;
        mark = EncodeArchiveMark(Copied, ArchiveClockNs());
        if (::setxattr(Path.constData(), ArchivedXattrName, mark.constData(), size_t(mark.size()), 0) != 0)
            return LastError();
    }
    return 0;
}

namespace {

// Runs Op (0 or an error code) with the owner's write bit, which user
// extended attributes need: lent where Perm lacks it, taken back afterwards
// when TakeBack.
int WithWriteBit(const QByteArray &Path, mode_t Perm, bool TakeBack, const std::function<int()> &Op)
{
    const bool lend = !(Perm & S_IWUSR);
    if (lend && ::chmod(Path.constData(), Perm | S_IWUSR) != 0)
        return LastError();
    const int rc = Op();
    const int opErrno = errno;
    if (lend && TakeBack && ::chmod(Path.constData(), Perm) != 0 && rc == 0)
        return LastError();
    errno = opErrno;
    return rc;
}

} // namespace

int RenewLateMark(const QByteArray &Path, const TArchiveStamp &Copied)
{
    for (int attempt = 0; attempt < LateMarkRewrites; ++attempt) {
        const std::int64_t markedNs = ArchiveClockNs();
        TStat st;
        if (StatPath(Path, true, st) != 0)
            return 0;
        char buf[128];
        const ssize_t n = ::getxattr(Path.constData(), ArchivedXattrName, buf, sizeof buf);
        if (n <= 0 || !ArchiveMarkCameLate(QByteArray(buf, int(n)), Copied, StampOf(st)))
            return 0;
        if (int rc = WithWriteBit(Path, st.Mode & 07777, true,
                                  [&] { return SetArchiveBit(Path, Copied, markedNs, false); }))
            return rc;
    }
    return 0;
}

int ClearArchiveMark(const QByteArray &Path, const TArchiveStamp *Copied, bool &Kept)
{
    Kept = false;
    // Read before the file's state: a change after the state was read has a
    // later status change time than this.
    const std::int64_t markedNs = ArchiveClockNs();
    TStat st;
    if (int e = StatPath(Path, true, st)) {
        errno = e;
        return ErrorFromErrno(e);
    }
    const TArchiveStamp now = StampOf(st);
    if (Copied && now != *Copied) {
        Kept = true;
        return 0;
    }
    if (int rc = WithWriteBit(Path, st.Mode & 07777, true, [&] { return SetArchiveBit(Path, now, markedNs, false); }))
        return rc;
    return RenewLateMark(Path, now);
}

std::uint32_t AttrOf(const QByteArray &Path, const QString &Name, const TStat &St, bool Followed, bool ReadArchive)
{
    std::uint32_t attr = 0;
    if (S_ISLNK(St.Mode)) {
        attr |= faReparsePoint | faArchive;
        struct stat target;
        if (::stat(Path.constData(), &target) == 0 && S_ISDIR(target.st_mode))
            attr |= faDirectory;
    } else {
        attr |= EntryAttr(St, !ReadArchive || HasArchiveBit(Path, St, Followed));
    }
    return NamedAttr(Name, attr);
}

std::uint32_t AttrOfOpen(int Fd, const QString &Name, const TStat &St)
{
    return NamedAttr(Name, EntryAttr(St, HasArchiveBitOpen(Fd, St)));
}

std::uint32_t EntryAttr(const TStat &St, bool Archive)
{
    std::uint32_t attr = Archive ? std::uint32_t(faArchive) : 0;
    if (S_ISDIR(St.Mode))
        attr |= faDirectory;
    if (!(St.Mode & S_IWUSR))
        attr |= faReadOnly;
    return attr;
}

std::uint32_t NamedAttr(const QString &Name, std::uint32_t Attr)
{
    if (Name.startsWith(QLatin1Char('.')) && Name != QLatin1String(".") && Name != QLatin1String(".."))
        Attr |= faHidden;
    return Attr ? Attr : faNormal;
}

namespace {

// Unset until first read.
constexpr std::uint32_t UmaskUnread = ~std::uint32_t(0);
std::atomic<std::uint32_t> CachedUmask{UmaskUnread};

std::uint32_t ReadProcessUmask()
{
    // Read without changing it (umask(2) would race with other threads).
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint v = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return std::uint32_t(v);
            }
        }
    }
    return std::uint32_t(022);
}

} // namespace

std::uint32_t ProcessUmask()
{
    std::uint32_t mask = CachedUmask.load(std::memory_order_relaxed);
    if (mask == UmaskUnread) {
        mask = ReadProcessUmask();
        CachedUmask.store(mask, std::memory_order_relaxed);
    }
    return mask;
}

std::uint32_t RereadProcessUmask()
{
    const std::uint32_t mask = ReadProcessUmask();
    CachedUmask.store(mask, std::memory_order_relaxed);
    return mask;
}

std::uint32_t RestoredWriteBits(std::uint32_t Mode)
{
    return (((Mode & 0444) >> 1) & ~ProcessUmask()) | S_IWUSR;
}

mode_t ModeWithReadOnly(mode_t Perm, bool ReadOnly)
{
    const bool isReadOnly = !(Perm & S_IWUSR);
    if (ReadOnly && !isReadOnly)
        return Perm & ~mode_t(0222);
    if (!ReadOnly && isReadOnly)
        return Perm | RestoredWriteBits(Perm);
    return Perm;
}

int ApplyAttr(const QByteArray &Path, std::uint32_t Attr, const QString &ErrorPath)
{
    // Read before the state the mark records (see ClearArchiveMark).
    const std::int64_t markedNs = ArchiveClockNs();
    TStat st;
    if (int e = StatPath(Path, true, st))
        return ErrorFromErrno(e, ErrorPath);
    const mode_t perm = st.Mode & 07777;
    const mode_t finalMode = ModeWithReadOnly(perm, Attr & faReadOnly);

    const bool wantArchive = Attr & faArchive;
    if (wantArchive != HasArchiveBit(Path, st, true)) {
        if (int rc = WithWriteBit(Path, perm, finalMode == perm,
                                  [&] { return SetArchiveBit(Path, StampOf(st), markedNs, wantArchive); }))
            return rc;
    }
    if (finalMode != perm && ::chmod(Path.constData(), finalMode) != 0)
        return LastError();
    return wantArchive ? 0 : RenewLateMark(Path, StampOf(st));
}

} // namespace fsdetail
