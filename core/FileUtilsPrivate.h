// Shared internals of the file-system units (FileUtils, XlFileUtils,
// WinDevUtils, WinNet). Not for other units.
#pragma once

#include "core/FileUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <sys/stat.h>

namespace fsdetail {

// errno to the suite's system error code: the one place the file units ask.
int ErrorFromErrno(int Err);
inline int LastError() { return ErrorFromErrno(errno); }
// The system message text of a code (no code appended).
QString ErrorMessage(int Code);

QByteArray Native(const QString &Path);
QString FromNative(const char *Path);
// Dir + "/" + Name, without doubling a trailing "/".
QString JoinName(const QString &Dir, const QString &Name);
// Last component of Path ("" for "/").
QString BaseName(const QString &Path);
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
    FILETIME Birth, Access, Write;
};
int StatPath(const QByteArray &Path, bool FollowLink, TStat &St);

FILETIME UnixNsToFileTime(std::int64_t Ns);
std::int64_t FileTimeToUnixNs(const FILETIME &FileTime);

// Attribute bits of the entry Path whose own status is St (not followed),
// hidden taken from Name.
std::uint32_t AttrOf(const QByteArray &Path, const QString &Name, const TStat &St);
// True when the file has the archive bit (the stored mark does not match it).
bool HasArchiveBit(const QByteArray &Path, const TStat &St, bool FollowLink);
// Writes or removes the mark; 0 or the error code.
int SetArchiveBit(const QByteArray &Path, const TStat &St, bool Set);
// Applies the read-only and archive bits of Attr to the file (followed);
// 0 or the error code.
int ApplyAttr(const QByteArray &Path, std::uint32_t Attr);
// The write bits that "not read-only" gives back: the read bits moved to
// the write position, less the process umask.
std::uint32_t RestoredWriteBits(std::uint32_t Mode);

// Local wall-clock parts of a UTC FILETIME and back.
bool FileTimeToLocalFileTime(const FILETIME &Utc, FILETIME &Local);
bool LocalFileTimeToFileTime(const FILETIME &Local, FILETIME &Utc);

} // namespace fsdetail
