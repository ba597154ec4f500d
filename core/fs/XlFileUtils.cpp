// The file layer of the runs: thin wrappers over the system and FileUtils.

#include "core/fs/XlFileUtils.h"
#include "core/fs/FileUtilsPrivate.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fsdetail;

// Tries the plain removal first and touches the parent folder only when that is refused for lack
// of rights. With a parent of mode 0555, unlink fails with EACCES, the owner gets access, the
// second unlink succeeds and 0555 is set again.
int RemoveInReadOnlyFolder(const QString &Path, bool Folder)
{
    // Without a trailing "/" the name stands for the entry itself, also where it is a link, and
    // the parent is worked out from the same form.
    const QString path = ExcludeTrailingDelimiter(Path);
    const QByteArray name = Native(path);
    const auto remove = [&] { return (Folder ? ::rmdir(name.constData()) : ::unlink(name.constData())) == 0; };
    if (remove())
        return 0;
    int err = errno;
    // A bare name without "/" carries no parent folder that could be changed, so its first error
    // stands.
    if ((err == EACCES || err == EPERM) && path.contains(QLatin1Char('/'))) {
        const QString parent = GetParentDir(path);
        // The mode is read before it is changed, as it is needed to put the folder back. If it
        // cannot be read or access cannot be given, the error of the first attempt is returned.
        const std::optional<mode_t> held = FolderModeOf(parent);
        if (held && GiveOwnerFolderAccess(parent)) {
            // errno is saved before SetFolderMode, whose own calls could overwrite it. The old
            // mode goes back whether or not the second attempt worked.
            err = remove() ? 0 : errno;
            SetFolderMode(parent, *held);
        }
    }
    return err == 0 ? 0 : ErrorFromErrno(err, Path);
}

QString MakeLongPath(const QString &Path)
{
    if (Path.startsWith(QLatin1String("\\\\"))) {
        if (Path.mid(2, 2) == QLatin1String("?\\"))
            return Path;
        // The two leading backslashes are dropped before the prefix: "\\server\share" becomes
        // "\\?\UNC\server\share".
        return QStringLiteral("\\\\?\\UNC\\") + Path.mid(2);
    }
    // Only a name with ":" as its second character goes on to the length test, so a long POSIX
    // path leaves here. At 247 characters a drive path stays as it is, at 248 it gets the prefix.
    if (Path.size() >= 2 && Path.at(1) != QLatin1Char(':'))
        return Path;
    if (Path.size() >= 248)
        return QStringLiteral("\\\\?\\") + Path;
    return Path;
}

bool XlForceDirectories(const QString &Dir)
{
    return ForceDirectories(Dir);
}

// Removes an empty folder only, and without the retry of RemoveInReadOnlyFolder: a parent without
// write access makes it fail.
int XlRemoveDir(const QString &Dir)
{
    if (::rmdir(Native(Dir).constData()) != 0)
        return LastError(Dir);
    return 0;
}

int XlRemoveDirEx(const QString &Dir, bool ClearReadOnly)
{
    if (ClearReadOnly) {
        if (int rc = XlChangeFileAttr(Dir, faReadOnly, true, false))
            return rc;
        return RemoveInReadOnlyFolder(Dir, true);
    }
    return XlRemoveDir(Dir);
}

bool XlDirectoryExists(const QString &Dir, bool FollowLink)
{
    return DirectoryExists(Dir, FollowLink);
}

bool XlIsDirEmpty(const QString &Dir)
{
    return IsDirEmpty(Dir);
}

bool XlFileExists(const QString &FileName, bool FollowLink)
{
    return FileExists(FileName, FollowLink);
}

bool XlPathNotFound(const QString &Path)
{
    return PathNotFound(Path);
}

// Two ways to delete: with ClearReadOnly the read-only attribute is removed and the parent folder
// may be opened for a moment, without it one unlink decides. lstat does not follow links, so a
// link to a folder is deleted as a link.
int XlDeleteFile(const QString &FileName, bool ClearReadOnly)
{
    if (ClearReadOnly) {
        if (int rc = XlChangeFileAttr(FileName, faReadOnly, true, false))
            return rc;
    }
    const QByteArray name = Native(FileName);
    struct stat st;
    // A folder is no file to delete.
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return int(ERROR_ACCESS_DENIED);
    if (ClearReadOnly)
        return RemoveInReadOnlyFolder(FileName, false);
    if (::unlink(name.constData()) != 0)
        return LastError(FileName);
    return 0;
}

int XlDeleteFileIfExists(const QString &FileName, bool ClearReadOnly)
{
    if (!XlFileExists(FileName, true))
        return 0;
    return XlDeleteFile(FileName, ClearReadOnly);
}

bool XlTryDeleteFile(const QString &FileName, bool ClearReadOnly)
{
    return XlDeleteFile(FileName, ClearReadOnly) == 0;
}

// Three ways in turn: an atomic rename that refuses an existing target, link and unlink where the
// file system lacks that rename, and a copy to another file system. After an error the file is
// still under OldName.
int XlMoveFile(const QString &OldName, const QString &NewName)
{
    const QByteArray oldName = Native(OldName);
    const QByteArray newName = Native(NewName);
    if (::renameat2(AT_FDCWD, oldName.constData(), AT_FDCWD, newName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    // EINVAL also comes from moving a folder into itself; folders take no hard link, so they skip
    // the block and keep this error.
    if (err == EINVAL || err == ENOSYS) {
        // No atomic no-replace rename on this file system: link, then unlink.
        struct stat st;
        if (::lstat(oldName.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            // link fails with EEXIST when the new name is taken, which keeps the rule that nothing
            // is replaced.
            if (::link(oldName.constData(), newName.constData()) == 0) {
                if (::unlink(oldName.constData()) == 0)
                    return 0;
                // The error is fetched before the new name is taken away again, because that
                // unlink may change errno.
                const int rc = LastError(OldName);
                ::unlink(newName.constData());
                return rc;
            }
            // The error of link replaces the one of the rename: EEXIST is then reported as such,
            // and EXDEV leads on to the copy.
            err = errno;
        }
    }
    if (err != EXDEV) {
        // ENOENT: the old name missing, or the new name's folder.
        struct stat st;
        const bool oldMissing = err == ENOENT && ::lstat(oldName.constData(), &st) != 0;
        return int(ErrnoToObjectError(err, oldMissing ? OldName : NewName));
    }

    // Another file system: copy with everything the file carries, then
    // delete the original. Folders do not move there.
    TStat st;
    if (int e = StatPath(oldName, false, st))
        return ErrorFromErrno(e, OldName);
    // Links and special files are refused here as well as folders; only the content of a regular
    // file can be copied.
    if (!S_ISREG(st.Mode))
        return int(ERROR_NOT_SAME_DEVICE);
    // Works on the open descriptor of the new file; CopyXattrs takes a path, so descriptor 7 is
    // passed as "/proc/self/fd/7". The mode comes last because a read-only one could forbid
    // setting user attributes.
    auto finish = [&](int Fd, const QByteArray &) -> int {
        if (int rc = CopyXattrs(oldName, QByteArray("/proc/self/fd/") + QByteArray::number(Fd), false))
            return rc;
        const timespec ts[2] = {ToTimespec(st.Access), ToTimespec(st.Write)};
        if (::futimens(Fd, ts) != 0)
            return LastError(NewName);
        // The mask drops the file type and keeps the rights with the setuid, setgid and sticky
        // bits: 0100644 becomes 0644.
        return SetModeOrReadOnly(Fd, st.Mode & 07777);
    };
    TCopyStage stage;
    if (int rc = CopyData(OldName, NewName, 262144, true, finish, stage))
        return rc;
    // If the original cannot be deleted, the copy is removed, so that a failed move does not leave
    // two files.
    if (::unlink(oldName.constData()) != 0) {
        const int rc = LastError(OldName);
        ::unlink(newName.constData());
        return rc;
    }
    return 0;
}

namespace {

// Common part of the two replacing wrappers. Both names are taken relative to DirFd; the full
// names are used only for the error code.
int ReplaceFileAt(int DirFd, const QByteArray &Old, const QByteArray &New, const QString &OldName,
                  const QString &NewName)
{
    if (::renameat(DirFd, Old.constData(), DirFd, New.constData()) == 0)
        return 0;
    const int err = errno;
    struct stat st;
    // ENOENT does not tell which name is at fault. If the old one exists, the error is put on the
    // new one; a link without a target counts as existing, as rename moves the link itself.
    const bool oldMissing = err == ENOENT && ::fstatat(DirFd, Old.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0;
    return int(ErrnoToObjectError(err, oldMissing ? OldName : NewName));
}

} // namespace

int XlReplaceFile(const QString &OldName, const QString &NewName)
{
    // With AT_FDCWD, renameat resolves names as a plain rename does: relative ones from the
    // current folder.
    return ReplaceFileAt(AT_FDCWD, Native(OldName), Native(NewName), OldName, NewName);
}

int XlReplaceFileAt(int DirFd, const QString &OldName, const QString &NewName)
{
    return ReplaceFileAt(DirFd, NativeLeaf(OldName), NativeLeaf(NewName), OldName, NewName);
}

int XlLinkFile(const QString &Existing, const QString &NewName)
{
    if (::link(Native(Existing).constData(), Native(NewName).constData()) == 0)
        return 0;
    // The error is reported for NewName even when Existing is the cause.
    return LastError(NewName);
}

int XlMoveFileWithAttr(const QString &OldName, const QString &NewName, int Attr)
{
    if (int rc = XlMoveFile(OldName, NewName))
        return rc;
    // The sign shows how far it got: 5 means the file was not moved, -5 that it is already under
    // NewName but its attributes could not be set.
    if (int rc = XlFileSetAttr(NewName, Attr, true))
        return -rc;
    return 0;
}

bool XlGetFileInfo(const QString &FileName, TFileInfo &Info, bool ReadArchive)
{
    return GetFileInfo(FileName, Info, false, ReadArchive);
}

bool XlGetFileInfoAt(int DirFd, const QString &Folder, const QString &Name, TFileInfo &Info, bool ReadArchive)
{
    return GetFileInfoAt(DirFd, Folder, Name, Info, ReadArchive);
}

bool XlGetFindData(const QString &FileName, TWin32FindData &FindData)
{
    return FindFileData(FileName, FindData);
}

std::int64_t XlGetFileSize(const QString &FileName)
{
    return GetFileSize64(FileName);
}

int XlFileGetAttr(const QString &FileName, bool FollowLink)
{
    return FileGetAttr(FileName, FollowLink);
}

int XlFileSetAttr(const QString &FileName, int Attr, bool FollowLink)
{
    return FileSetAttr(FileName, Attr, FollowLink);
}

int XlNewFileSetAttrAt(int DirFd, const QString &FileName, int Attr)
{
    return NewFileSetAttrAt(DirFd, FileName, Attr);
}

int XlChangeFileAttr(const QString &FileName, std::uint32_t Attr, bool Remove, bool FollowLink)
{
    return ChangeFileAttr(FileName, Attr, Remove, FollowLink);
}

FILETIME XlGetLastWriteFileTime(const QString &FileName)
{
    FILETIME ft;
    GetLastWriteFileTime(FileName, ft);
    return ft;
}

TDateTime XlFileAge(const QString &FileName, bool FollowLink)
{
    return FileAge(FileName, FollowLink);
}

TDateTime XlFileAgeDef(const QString &FileName, TDateTime Default)
{
    TStat st;
    // Looks at the entry first, without following a link, so that Default stands for a missing
    // file and not whatever FileAge returns for one.
    if (StatPath(Native(FileName), false, st) != 0)
        return Default;
    return FileAge(FileName, false);
}

int XlSetFileDate(const QString &Path, int FileDate, bool FollowLink)
{
    return SetFileDate(Path, FileDate, FollowLink);
}

int XlSetLocalFileTime(const QString &Path, const FILETIME &FileTime, bool FollowLink)
{
    return SetLocalFileTime(Path, FileTime, FollowLink);
}

TDateTime XlGetDirDateTime(const QString &Dir)
{
    return GetDirDateTime(Dir);
}

void XlGetDirTimestamps(const QString &Dir, bool FollowLink, TFileTimestamps &Timestamps)
{
    GetDirTimestamps(Dir, FollowLink, Timestamps);
}

int XlSetFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture, bool AllTimes,
                        bool FollowLink)
{
    return SetFileTimestamps(FileName, Timestamps, CheckFuture, AllTimes, FollowLink);
}

int XlSetFileTimestampsAt(int DirFd, const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                          bool AllTimes)
{
    return SetFileTimestampsAt(DirFd, FileName, Timestamps, CheckFuture, AllTimes);
}

int XlSetDirTimestamps(const QString &Dir, const TFileTimestamps &Timestamps, bool CheckFuture, bool AllTimes,
                       bool FollowLink)
{
    // The skipped root counts as success, so a caller that stops at an error goes on.
    if (IsDriveRoot(Dir))
        return 0;
    return SetChangedFileTimestamps(Dir, Timestamps, CheckFuture, AllTimes, FollowLink);
}

bool XlIsReparsePoint(const QString &FileName)
{
    return IsReparsePoint(FileName);
}

int XlCreateJunction(const QString &Dir, const QString &Target)
{
    return CreateJunction(Dir, Target);
}

// Unlike the other copying wrappers it returns no code, so the caller learns nothing of a failure
// from a result.
void XlCopyFileWithAttributes(const QString &Source, const QString &Dest, int Attr, int BufferSize)
{
    CopyFileWithAttributes(Source, Dest, Attr, BufferSize);
}

int XlCopyPermissions(const QString &Source, const QString &Dest)
{
    return CopyPermissions(Source, Dest);
}

int XlCopyAltStreams(const QString &Source, const QString &Dest)
{
    return CopyAltStreams(Source, Dest);
}

int XlDeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime Before)
{
    return DeleteOlderFiles(Dir, Mask, Before);
}

bool XlCheckDirAccess(const QString &Dir, int &ErrorCode)
{
    return CheckDirAccess(Dir, ErrorCode);
}

int XlFindFirst(const QString &Path, int Attr, TSearchRec &SearchRec)
{
    return FindFirst(Path, Attr, SearchRec);
}
