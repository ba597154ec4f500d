// Reading and setting the times of files and folders.

#include "core/fs/FileUtils.h"
#include "core/fs/FileUtilsPrivate.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace fsdetail;

namespace {

// The name whose times are set: with FollowLink a link's final target.
QString TimeTarget(const QString &FileName, bool FollowLink)
{
    QString target;
    // A link that cannot be resolved, such as one to a missing file, keeps its own name; setting
    // the times with FollowLink then fails and reports the error.
    if (FollowLink && IsReparsePoint(FileName) && GetLinkFinalPath(FileName, target))
        return target;
    return FileName;
}

// Sets last-access (when given) and last-write time of Entry in DirFd;
// 0 or the error code (for Name).
int SetTimesAt(int DirFd, const char *Entry, const QString &Name, const FILETIME *Access, const FILETIME &Write,
               bool FollowLink)
{
    timespec ts[2];
    ts[0].tv_sec = 0;
    // UTIME_OMIT tells the kernel to leave the access time as it is; tv_sec is then ignored.
    ts[0].tv_nsec = UTIME_OMIT;
    if (Access)
        ts[0] = ToTimespec(*Access);
    ts[1] = ToTimespec(Write);
    // Without the flag the kernel follows a link at the end of the name; with it, the link itself
    // gets the times.
    if (::utimensat(DirFd, Entry, ts, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return LastError(Name);
    return 0;
}

// AT_FDCWD makes a relative Name count from the current folder; an absolute one is used as it is.
int SetTimes(const QString &Name, const FILETIME *Access, const FILETIME &Write, bool FollowLink)
{
    return SetTimesAt(AT_FDCWD, Native(Name).constData(), Name, Access, Write, FollowLink);
}

// The times SetFileTimestamps gives a file.
void TimesToSet(const TFileTimestamps &Timestamps, bool CheckFuture, FILETIME &Access, FILETIME &Write)
{
    // The clock is read once, so both times are equal when Timestamps is not valid, and both are
    // checked against the same moment otherwise.
    const FILETIME now = CurrentFileTime();
    Access = now;
    Write = now;
    if (Timestamps.Valid) {
        Access = CheckFuture ? CheckedFileTime(Timestamps.LastAccessTime, now) : Timestamps.LastAccessTime;
        Write = CheckFuture ? CheckedFileTime(Timestamps.LastWriteTime, now) : Timestamps.LastWriteTime;
    }
}

// Whether an entry's access and write times are those to set (the access
// time only where it is set too).
bool TimesStand(const FILETIME &Access, const FILETIME &Write, const FILETIME &ToAccess, const FILETIME &ToWrite,
                bool AllTimes)
{
    // Both sides are compared as whole 64-bit counts of 100 ns, with no tolerance: a difference of
    // one unit means the times do not stand.
    return FileTimeToUInt64(Write) == FileTimeToUInt64(ToWrite)
           && (!AllTimes || FileTimeToUInt64(Access) == FileTimeToUInt64(ToAccess));
}

} // namespace

// --- Reading -------------------------------------------------------------------

void GetLastWriteFileTime(const QString &FileName, FILETIME &FileTime)
{
    // A failure is not reported; the caller just gets a cleared time.
    TWin32FileAttributeData data;
    if (GetFileAttributeData(FileName, data, true) == 0)
        FileTime = data.ftLastWriteTime;
    else
        ClearFileTime(FileTime);
}

// Returns 0 both when the file cannot be read and when its time does not convert. Unlike FileAge,
// the result is not turned into local time.
TDateTime GetFileDateTimeUtc(const QString &FileName)
{
    TWin32FileAttributeData data;
    TDateTime result = 0;
    if (GetFileAttributeData(FileName, data, true) != 0 || !TryFileTimeToDateTime(data.ftLastWriteTime, result))
        return 0;
    return result;
}

TDateTime GetFileAge(const QString &FileName, bool FollowLink)
{
    return FileAge(FileName, FollowLink);
}

// The result is in local time, and 0 stands for a failed lookup or conversion. Without FollowLink
// a link's own write time is used.
TDateTime FileAge(const QString &FileName, bool FollowLink)
{
    TStat st;
    TDateTime result = 0;
    if (StatPath(Native(FileName), FollowLink, st) != 0 || !TryFileTimeToLocalDateTime(st.Write, result))
        return 0;
    return result;
}

// An entry of the wrong kind counts as missing: a file found while WantDir is true clears
// Timestamps, just as a failed lookup does.
void GetFileTimestamps(const QString &Name, bool WantDir, bool FollowLink, TFileTimestamps &Timestamps)
{
    // The times and the folder bit: no archive mark read.
    TWin32FileAttributeData data;
    if (GetFileAttributeData(Name, data, FollowLink, false) == 0
        && bool(data.dwFileAttributes & faDirectory) == WantDir)
        GetTimestampsFromFindData(data, Timestamps);
    else
        ClearTimestamps(Timestamps);
}

void GetDirTimestamps(const QString &Dir, bool FollowLink, TFileTimestamps &Timestamps)
{
    GetFileTimestamps(Dir, true, FollowLink, Timestamps);
}

// Data is taken to come from a successful lookup, so Valid is set without a test.
void GetTimestampsFromFindData(const TWin32FileAttributeData &Data, TFileTimestamps &Timestamps)
{
    Timestamps.Valid = true;
    Timestamps.CreationTime = Data.ftCreationTime;
    Timestamps.LastAccessTime = Data.ftLastAccessTime;
    Timestamps.LastWriteTime = Data.ftLastWriteTime;
}

bool TryGetDirDateTime(const QString &Dir, TDateTime &DateTime)
{
    TWin32FileAttributeData data;
    // The order matters: the attributes are looked at only after a successful read, and DateTime
    // is not touched unless Dir is a folder.
    return GetFileAttributeData(Dir, data, true) == 0 && (data.dwFileAttributes & faDirectory)
        && TryFileTimeToLocalDateTime(data.ftLastWriteTime, DateTime);
}

TDateTime GetDirDateTime(const QString &Dir)
{
    TDateTime result = 0;
    // The caller cannot tell a missing folder from a failed conversion; TryGetDirDateTime gives
    // the success separately.
    return TryGetDirDateTime(Dir, result) ? result : 0;
}

int GetDirFileDate(const QString &Dir)
{
    TWin32FileAttributeData data;
    // Failure is -1 here, not 0 as in GetDirDateTime, and a plain file counts as failure too.
    if (GetFileAttributeData(Dir, data, true) != 0 || !(data.dwFileAttributes & faDirectory))
        return -1;
    return FileTimeToLocalFileDate(data.ftLastWriteTime);
}

// --- Setting -------------------------------------------------------------------

int SetFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture, bool AllTimes,
                      bool FollowLink)
{
    FILETIME access, write;
    // Timestamps that are not valid do not stop the call: the file then gets the current time. The
    // creation time in the record is ignored.
    TimesToSet(Timestamps, CheckFuture, access, write);
    // The creation time cannot be set on this platform.
    return SetTimes(TimeTarget(FileName, FollowLink), AllTimes ? &access : nullptr, write, FollowLink);
}

// Like SetFileTimestamps, but reads the entry first and returns 0 without writing when nothing
// would change. Timestamps that are not valid stand for the current time, so they practically
// always lead to a write.
int SetChangedFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                             bool AllTimes, bool FollowLink)
{
    FILETIME access, write;
    TimesToSet(Timestamps, CheckFuture, access, write);
    const QString target = TimeTarget(FileName, FollowLink);
    // Times that stand are not written again: a run over an unchanged tree
    // dirties no folder of its copies. The access time counts only where it
    // is to be set.
    TStat st;
    // If the times cannot be read, the write is tried all the same, and its error is what the
    // caller gets.
    if (StatPath(Native(target), FollowLink, st) == 0 && TimesStand(st.Access, st.Write, access, write, AllTimes))
        return 0;
    return SetTimes(target, AllTimes ? &access : nullptr, write, FollowLink);
}

// The test of SetChangedFileTimestamps for times already at hand, without touching the file. If
// the write times match and the access times differ, the answer is true without AllTimes and false
// with it.
bool FileTimestampsStand(const TFileTimestamps &Current, const TFileTimestamps &Timestamps, bool CheckFuture,
                         bool AllTimes)
{
    // Unknown current times never count as standing, so the caller goes on to set them.
    if (!Current.Valid)
        return false;
    FILETIME access, write;
    TimesToSet(Timestamps, CheckFuture, access, write);
    return TimesStand(Current.LastAccessTime, Current.LastWriteTime, access, write, AllTimes);
}

int SetFileTimestampsAt(int DirFd, const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                        bool AllTimes)
{
    FILETIME access, write;
    TimesToSet(Timestamps, CheckFuture, access, write);
    // Just the last part of FileName is looked up, inside DirFd, so the folder's path is not
    // walked again. A link gets the times itself; the full name serves for the error.
    return SetTimesAt(DirFd, NativeLeaf(FileName).constData(), FileName, AllTimes ? &access : nullptr,
                      write, false);
}

// Works on the open file, whatever its name is by now. Writing through Fd afterwards would change
// the write time again, so this belongs after the last write.
int SetOpenFileTimestamps(int Fd, const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture,
                          bool AllTimes)
{
    FILETIME access, write;
    TimesToSet(Timestamps, CheckFuture, access, write);
    timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    if (AllTimes)
        ts[0] = ToTimespec(access);
    ts[1] = ToTimespec(write);
    if (::futimens(Fd, ts) != 0)
        return LastError(FileName);
    return 0;
}

int SetLastWriteFileTime(const QString &FileName, const FILETIME &FileTime, bool CheckFuture)
{
    const FILETIME write = CheckFuture ? CheckedFileTime(FileTime, CurrentFileTime()) : FileTime;
    // The access time is left alone, and a link is followed by the kernel itself, without
    // TimeTarget.
    return SetTimes(FileName, nullptr, write, true);
}

int SetLocalFileTime(const QString &Path, const FILETIME &FileTime, bool FollowLink)
{
    FILETIME utc;
    // A time that does not convert is refused before the file is touched.
    if (!LocalFileTimeToFileTime(FileTime, utc))
        return int(ERROR_INVALID_PARAMETER);
    return SetTimes(TimeTarget(Path, FollowLink), nullptr, utc, FollowLink);
}

int SetFileDate(const QString &Path, int FileDate, bool FollowLink)
{
    FILETIME utc;
    if (!LocalFileDateToFileTime(FileDate, utc))
        return int(ERROR_INVALID_PARAMETER);
    return SetTimes(TimeTarget(Path, FollowLink), nullptr, utc, FollowLink);
}

int SetOpenFileDate(int Fd, const QString &FileName, int FileDate)
{
    FILETIME utc;
    if (!LocalFileDateToFileTime(FileDate, utc))
        return int(ERROR_INVALID_PARAMETER);
    // Only the write time is set; the first entry leaves the access time unchanged.
    const timespec ts[2] = {{0, UTIME_OMIT}, ToTimespec(utc)};
    if (::futimens(Fd, ts) != 0)
        return LastError(FileName);
    return 0;
}

int SetDirLocalFileTime(const QString &Dir, const FILETIME &FileTime, bool FollowLink)
{
    // A drive root is skipped and counts as success, so callers need no special case for it.
    if (IsDriveRoot(Dir))
        return 0;
    return SetLocalFileTime(Dir, FileTime, FollowLink);
}

// --- Record builders -------------------------------------------------------------

void ClearTimestamps(TFileTimestamps &Timestamps)
{
    // Assigning a fresh record also resets the times, so no old value stays behind.
    Timestamps = TFileTimestamps();
}

// Both times are given as local time. No access time is passed in, so it takes the write time.
void SetTimestampsFromDateTimes(TFileTimestamps &Timestamps, TDateTime CreationTime, TDateTime WriteTime)
{
    Timestamps.Valid = true;
    Timestamps.CreationTime = LocalDateTimeToFileTime(CreationTime);
    Timestamps.LastWriteTime = LocalDateTimeToFileTime(WriteTime);
    Timestamps.LastAccessTime = Timestamps.LastWriteTime;
}
