// Shared internals of the file-system units (FileUtils, XlFileUtils,
// WinDevUtils, WinNet). Not for other units.
//
// In FileUtilsPrivate.cpp, except the copy helpers (NoXattrSupport,
// CopyData, CopyXattrs, SetModeOrReadOnly): in FileCopy.cpp.
#pragma once

#include "core/fs/ArchiveMark.h"
#include "core/fs/FileUtils.h"
#include "core/text/SystemErrors.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <ctime>
#include <sys/stat.h>

namespace fsdetail {

// errno as the suite's system error code; with the failed call's path, a
// missing parent folder gives ERROR_PATH_NOT_FOUND instead of
// ERROR_FILE_NOT_FOUND.
inline int ErrorFromErrno(int Err, const QString &Path = QString())
{
    return int(ErrnoToSystemError(Err, Path));
}
inline int LastError(const QString &Path = QString()) { return ErrorFromErrno(errno, Path); }
// The system message text of a code (no code appended).
QString ErrorMessage(int Code);

QByteArray Native(const QString &Path);
// Native(ExtractLastDir(Path)); a last part of plain ASCII without a copy
// of it made first (names looked up for every copied file).
QByteArray NativeLeaf(const QString &Path);
QString FromNative(const char *Path);
// Folder part of Path with its trailing "/" ("" when there is none).
QString DirPart(const QString &Path);
// Absolute and cleaned, links not resolved.
QString ExpandFileName(const QString &Path);

// statx of Path (AT_SYMLINK_NOFOLLOW unless FollowLink); 0 or errno.
struct TStat
{
    std::uint32_t Mode = 0;
    std::int64_t Size = 0;
    std::int64_t MTimeNs = 0; // since 1970
    std::int64_t CTimeNs = 0;
    std::uint64_t Inode = 0;
    FILETIME Birth, Access, Write;
};
TArchiveStamp StampOf(const TStat &St);
int StatPath(const QByteArray &Path, bool FollowLink, TStat &St);
// The same for Name in the open folder DirFd: the kernel walks no path.
int StatAt(int DirFd, const char *Name, bool FollowLink, TStat &St);
// The same for the open file Fd.
int StatOpen(int Fd, TStat &St);

// Attribute bits of the entry Path with status St (of the link itself
// unless Followed), hidden taken from Name. Without ReadArchive the archive
// bit is not read but reported set.
std::uint32_t AttrOf(const QByteArray &Path, const QString &Name, const TStat &St, bool Followed,
                     bool ReadArchive = true);
// True when the file has the archive bit (the stored mark does not match it).
bool HasArchiveBit(const QByteArray &Path, const TStat &St, bool FollowLink);
// The same for the open file Fd.
bool HasArchiveBitOpen(int Fd, const TStat &St);
// A mark of Size bytes (the result of reading it) leaves the bit set.
bool MarkLeavesArchiveBit(const char *Mark, ssize_t Size, const TStat &St);
// AttrOf of the open file or folder Fd (never a link).
std::uint32_t AttrOfOpen(int Fd, const QString &Name, const TStat &St);
// Folder, read-only and (Archive) archive bits of St; the hidden bit of
// Name added to Attr, and faNormal for no bit.
std::uint32_t EntryAttr(const TStat &St, bool Archive);
std::uint32_t NamedAttr(const QString &Name, std::uint32_t Attr);
// Removes the mark (Set), or writes the mark for the file as Copied with
// the clock time MarkedNs, read before the file's state was; 0 or the error
// code.
int SetArchiveBit(const QByteArray &Path, const TArchiveStamp &Copied, std::int64_t MarkedNs, bool Set);
// After the last status change of a clearing: a mark that the file's own
// later status changes (the write bit lent and taken back, a final mode)
// made look older than the file is written again with a fresh clock time
// while the file is still as Copied; 0 or the error code.
int RenewLateMark(const QByteArray &Path, const TArchiveStamp &Copied);
// Clears the archive bit of the file Path (link followed): the mark of its
// state now, or, with Copied, only while it is still in that state (else
// Kept is set and nothing is written). Write permission is lent for the
// mark where the file has none. 0 or the error code (errno kept).
int ClearArchiveMark(const QByteArray &Path, const TArchiveStamp *Copied, bool &Kept);
// Applies the read-only and archive bits of Attr to the file (followed);
// 0 or the error code (with ErrorPath, a missing folder tells as such).
int ApplyAttr(const QByteArray &Path, std::uint32_t Attr, const QString &ErrorPath = QString());
// The write bits that "not read-only" gives back: the read bits moved to
// the write position, less the process umask.
std::uint32_t RestoredWriteBits(std::uint32_t Mode);
// The permission bits Perm becomes with the read-only bit ReadOnly.
mode_t ModeWithReadOnly(mode_t Perm, bool ReadOnly);

timespec ToTimespec(const FILETIME &FileTime);
// FileTime, or Now when it cannot be converted or lies more than a day
// after Now.
FILETIME CheckedFileTime(const FILETIME &FileTime, const FILETIME &Now);

// The process umask, read once; RereadProcessUmask reads it again (a run
// does at its start).
std::uint32_t ProcessUmask();
std::uint32_t RereadProcessUmask();
bool NoXattrSupport(int Err);

// Stage of CopyData at which it failed.
enum class TCopyStage { Open, Create, Read, Write };

// Copies the data of Source into a new temporary file beside Dest, calls
// Finish with its descriptor (time stamps, attributes: 0 or an error code),
// then renames it onto Dest (with NoReplace never over an existing name).
// On failure Dest is untouched and the temporary file removed. 0 or the
// error code; Stage tells where it failed.
int CopyData(const QString &Source, const QString &Dest, int BufferSize, bool NoReplace,
             const std::function<int(int Fd, const QByteArray &TempPath)> &Finish, TCopyStage &Stage);
// Copies the user extended attributes (UserOnly) or those and the ACLs,
// never the archive-bit mark; 0 or the error code.
int CopyXattrs(const QByteArray &Source, const QByteArray &Dest, bool UserOnly);
// Mode of the open file; where the file system refuses the mode, at least
// its read-only state. 0 or the error code.
int SetModeOrReadOnly(int Fd, std::uint32_t Mode);

} // namespace fsdetail
