// File copies: data through a temporary file that replaces the destination
// only when complete, then time stamps, attributes, permissions and extended
// attributes.

#include "core/fs/FileUtils.h"
#include "core/fs/FileUtilsPrivate.h"
#include "core/fs/StagingFiles.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace fsdetail;

namespace fsdetail {

namespace {

// CopyPermissions treats both names alike: set on the destination when the source has the ACL,
// removed there when it has none. Only folders have a default ACL, so a plain file takes the
// removal branch for the second name.
const char *const AclXattrs[] = {"system.posix_acl_access", "system.posix_acl_default"};

// Value of one extended attribute (followed); false with errno on failure.
bool ReadXattr(const QByteArray &Path, const char *Name, QByteArray &Value)
{
    // The size is asked first and the value read second. If another process makes the value larger
    // in between, the read fails with ERANGE and both steps run again.
    for (;;) {
        const ssize_t size = ::getxattr(Path.constData(), Name, nullptr, 0);
        if (size < 0)
            return false;
        Value.resize(qsizetype(size));
        const ssize_t n = ::getxattr(Path.constData(), Name, Value.data(), size_t(size));
        if (n >= 0) {
            // The value may have shrunk since its size was asked, so only the bytes really read
            // are kept.
            Value.resize(qsizetype(n));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

// Names of the extended attributes of Path (followed); false with errno.
bool ListXattrs(const QByteArray &Path, QList<QByteArray> &Names)
{
    QByteArray list;
    for (;;) {
        const ssize_t size = ::listxattr(Path.constData(), nullptr, 0);
        if (size < 0)
            return false;
        list.resize(qsizetype(size));
        const ssize_t n = ::listxattr(Path.constData(), list.data(), size_t(size));
        if (n >= 0) {
            list.resize(qsizetype(n));
            break;
        }
        if (errno != ERANGE)
            return false;
    }
    // Each name in the list ends with a NUL, so "user.a\0user.b\0" splits into "user.a", "user.b"
    // and an empty piece, which is dropped. Names is added to, not cleared.
    for (const QByteArray &name : list.split('\0')) {
        if (!name.isEmpty())
            Names.append(name);
    }
    return true;
}

} // namespace

// Callers pass errno itself, so nothing that could change it may run between the failed call and
// this test.
bool NoXattrSupport(int Err)
{
    return Err == ENOTSUP || Err == EOPNOTSUPP || Err == ENOSYS;
}

// Returns 0 or an error code, with Stage naming the step that failed. Finish gets the complete
// temporary file before the rename, so Dest never shows up under its name with the wrong mode or
// times. A failure in Finish leaves Stage at Create; a caller that needs to tell the two apart
// must note it itself.
int CopyData(const QString &Source, const QString &Dest, int BufferSize, bool NoReplace,
             const std::function<int(int Fd, const QByteArray &TempPath)> &Finish, TCopyStage &Stage)
{
    Stage = TCopyStage::Open;
    const int in = ::open(Native(Source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return LastError(Source);
    struct stat st;
    // Opening a folder for reading succeeds, so the type is checked here, on the open descriptor
    // rather than on a name that could change meanwhile.
    if (::fstat(in, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(in);
        return int(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED);
    }

    // A short name beside Dest, so it fits wherever Dest fits. It carries
    // the process id: a later run deletes it once this process is gone.
    Stage = TCopyStage::Create;
    const QByteArray suffix = ".tmp";
    QByteArray temp = Native(DirPart(Dest)) + '.' + StagingProcessPrefix().toLatin1() + "XXXXXX" + suffix;
    // mkostemps writes the chosen name back into temp, which is the real name from here on. It
    // creates the file with mode 0600, so Finish has to set the final mode.
    const int out = ::mkostemps(temp.data(), int(suffix.size()), O_CLOEXEC);
    if (out < 0) {
        // The error is taken before close, which may overwrite errno.
        const int rc = LastError(Dest);
        ::close(in);
        return rc;
    }

    int rc = 0;
    std::vector<char> buffer(size_t(BufferSize > 0 ? BufferSize : 65536));
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            Stage = TCopyStage::Read;
            rc = LastError(Source);
            break;
        }
        if (n == 0)
            break;
        const char *p = buffer.data();
        // A write may accept only part of the data: with 65536 bytes read and 40000 written, p
        // moves on by 40000 and the loop goes round for the other 25536.
        while (n > 0) {
            const ssize_t w = ::write(out, p, size_t(n));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                Stage = TCopyStage::Write;
                // A write of 0 bytes sets no errno, so it gets a fixed error code instead of
                // looping forever.
                rc = w < 0 ? LastError(Dest) : int(ERROR_DISK_FULL);
                break;
            }
            p += w;
            n -= w;
        }
        // The break above leaves only the inner loop; this one ends the reading.
        if (rc)
            break;
    }
    ::close(in);
    // Must follow the last write, since writing would replace the modification time that Finish
    // sets.
    if (rc == 0 && Finish)
        rc = Finish(out, temp);
    // The descriptor is closed in either case. Some file systems report a failed write only at
    // this point, so an error here stops the rename; an earlier error is not overwritten.
    if (::close(out) != 0 && rc == 0) {
        Stage = TCopyStage::Write;
        rc = LastError(Dest);
    }
    if (rc == 0) {
        Stage = TCopyStage::Create;
        const QByteArray dest = Native(Dest);
        if (NoReplace) {
            // The kernel checks for the name and renames in one step, so a file created by someone
            // else at the last moment is not lost.
            if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, dest.constData(), RENAME_NOREPLACE) != 0) {
                if (errno == EINVAL || errno == ENOSYS) {
                    // No atomic no-replace rename here: a new link fails on an
                    // existing name just as well.
                    if (::link(temp.constData(), dest.constData()) != 0)
                        rc = int(ErrnoToObjectError(errno, Dest));
                } else {
                    rc = int(ErrnoToObjectError(errno, Dest));
                }
            }
        } else if (::rename(temp.constData(), dest.constData()) != 0) {
            rc = LastError(Dest);
        }
    }
    ::unlink(temp.constData()); // gone after a rename, the leftover otherwise
    // After the link fallback the file has two names, and the unlink leaves just Dest. Its own
    // result is ignored because rc is already settled.
    return rc;
}

// With UserOnly just the "user." attributes are copied; without it the POSIX ACLs as well. Others,
// such as "security.selinux", are left out in both cases. The archive mark is skipped too, because
// it describes the source's own inode and times and could not hold for the copy.
int CopyXattrs(const QByteArray &Source, const QByteArray &Dest, bool UserOnly)
{
    QList<QByteArray> names;
    if (!ListXattrs(Source, names))
        return NoXattrSupport(errno) ? 0 : LastError();
    for (const QByteArray &name : names) {
        if (name == ArchivedXattrName || (UserOnly && !name.startsWith("user.")))
            continue;
        if (!UserOnly && !name.startsWith("user.") && !name.startsWith("system.posix_acl_"))
            continue;
        QByteArray value;
        if (!ReadXattr(Source, name.constData(), value)) {
            // The attribute was removed between listing and reading, so there is nothing to copy.
            if (errno == ENODATA)
                continue;
            return LastError();
        }
        // Flags of 0 create or replace. Attributes that only Dest has stay, and those set before a
        // failure are not taken back.
        if (::setxattr(Dest.constData(), name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            return LastError();
    }
    return 0;
}

int SetModeOrReadOnly(int Fd, std::uint32_t Mode)
{
    if (::fchmod(Fd, mode_t(Mode)) == 0)
        return 0;
    // Kept now because the calls below change errno; if the fallback fails too, this first error
    // is the one reported.
    const int rc = LastError();
    // File systems with fixed permission masks still keep a read-only flag:
    // set at least that.
    struct stat st;
    if (::fstat(Fd, &st) != 0)
        return rc;
    const mode_t current = st.st_mode & 07777;
    // Only write bits change here. With 0755 in place, a Mode of 0444 gives 0555; with 0555 in
    // place, a Mode of 0644 gives 0755.
    const mode_t wanted = (Mode & S_IWUSR) ? (current | S_IWUSR) : (current & ~mode_t(0222));
    if (wanted == current || ::fchmod(Fd, wanted) == 0)
        return 0;
    return rc;
}

} // namespace fsdetail

// A negative Attr means the source's own attributes. An existing Dest is replaced, and failures
// are thrown as ECopyError.
void CopyFileWithAttributes(const QString &Source, const QString &Dest, int Attr, int BufferSize)
{
    // Names that differ only in case are different files here.
    if (Source == Dest)
        return;
    const QByteArray source = Native(Source);
    TStat st;
    if (Dest.isEmpty() || StatPath(source, true, st) != 0 || S_ISDIR(st.Mode))
        throw ECopyError(SafeFormat(Tr("File not found: \"%s\""), {Source}), int(ERROR_FILE_NOT_FOUND));

    FILETIME writeTime;
    GetLastWriteFileTime(Source, writeTime);
    const std::uint32_t attr = Attr < 0 ? std::uint32_t(FileGetAttr(Source, true)) : std::uint32_t(Attr);
    // Set-user-ID, set-group-ID and sticky bits are not carried over. A source of 0644 with
    // faReadOnly becomes 0444.
    std::uint32_t mode = st.Mode & 0777;
    if (attr & faReadOnly)
        mode &= ~std::uint32_t(0222);
    else if (!(mode & S_IWUSR))
        mode |= RestoredWriteBits(mode);

    // Written by finish and read when the message is chosen, since stage alone cannot show which
    // part of finish failed.
    enum { None, Times, Attributes } failed = None;
    auto finish = [&](int Fd, const QByteArray &) -> int {
        timespec ts[2];
        ts[0].tv_sec = 0;
        ts[0].tv_nsec = UTIME_OMIT;
        ts[1] = ToTimespec(CheckedFileTime(writeTime, CurrentFileTime()));
        if (::futimens(Fd, ts) != 0) {
            failed = Times;
            return LastError(Dest);
        }
        // Set before the attempt and reset after it, so the early return leaves the right value
        // behind.
        failed = Attributes;
        if (int rc = SetModeOrReadOnly(Fd, mode))
            return rc;
        failed = None;
        return 0;
    };

    TCopyStage stage;
    int rc = CopyData(Source, Dest, BufferSize, false, finish, stage);
    if (rc == 0 && !(attr & faArchive)) {
        // The mark goes on last: a later mode change or rename would count as
        // a change of the copy. A destination without extended attributes
        // reads the bit as set, which never hides a change.
        bool kept;
        // Dest is already in place, so an error from here is thrown although the copied data
        // stays. errno must still be the one ClearArchiveMark left.
        rc = ClearArchiveMark(Native(Dest), nullptr, kept);
        if (rc != 0 && NoXattrSupport(errno))
            rc = 0;
        failed = Attributes;
    }
    if (rc == 0)
        return;
    const char *pattern = N_("Error creating \"%s\"");
    QString name = Dest;
    if (failed == Times) {
        pattern = N_("Error setting timestamps of \"%s\"");
    } else if (failed == Attributes) {
        pattern = N_("Error setting attributes of \"%s\"");
    } else {
        // Reached only when finish did not fail. Open and Read concern the source, so they name it
        // instead of Dest.
        switch (stage) {
        case TCopyStage::Open:
            pattern = N_("Error opening \"%s\"");
            name = Source;
            break;
        case TCopyStage::Read:
            pattern = N_("Error reading from \"%s\"");
            name = Source;
            break;
        case TCopyStage::Write:
            pattern = N_("Error writing to \"%s\"");
            break;
        case TCopyStage::Create:
            break;
        }
    }
    throw ECopyError(SafeFormat(Tr(pattern), {name}), rc);
}

int CopyFileRaw(const QString &Source, const QString &Dest, int BufferSize)
{
    if (Source == Dest)
        return 0;
    TCopyStage stage;
    // Times and the archive mark are left alone. With a umask of 022 the mode is 0666 & ~022 =
    // 0644.
    return CopyData(Source, Dest, BufferSize, false,
                    [](int Fd, const QByteArray &) {
                        // The usual mode of a new file, not the temporary file's.
                        return SetModeOrReadOnly(Fd, 0666 & ~ProcessUmask());
                    },
                    stage);
}

int CopyPermissions(const QString &Source, const QString &Dest)
{
    const QByteArray source = Native(Source);
    const QByteArray dest = Native(Dest);
    struct stat st;
    if (::stat(source.constData(), &st) != 0)
        return LastError(Source);
    // The mode goes first: on a file with an access ACL, chmod alters the ACL's mask entry, so the
    // source's ACL is written after it.
    if (::chmod(dest.constData(), st.st_mode & 07777) != 0)
        return LastError(Dest);
    for (const char *name : AclXattrs) {
        QByteArray value;
        if (ReadXattr(source, name, value)) {
            if (::setxattr(dest.constData(), name, value.constData(), size_t(value.size()), 0) != 0)
                return LastError(Dest);
        } else if (errno == ENODATA || NoXattrSupport(errno)) {
            // No ACL on Source: none on Dest either.
            if (::removexattr(dest.constData(), name) != 0 && errno != ENODATA && !NoXattrSupport(errno))
                return LastError(Dest);
        } else {
            return LastError(Source);
        }
    }
    return 0;
}

// ACLs are not included; CopyPermissions handles those.
int CopyAltStreams(const QString &Source, const QString &Dest)
{
    return CopyXattrs(Native(Source), Native(Dest), true);
}
