// File times and the conversions between FILETIME, date-time, DOS date-time
// and Unix time.

#include "core/fs/FileUtils.h"
#include "core/fs/FileUtilsPrivate.h"
#include "core/fs/PathUtils.h"
#include "core/text/SystemErrors.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace fsdetail;

namespace {

constexpr std::int64_t TicksPerMSec = 10000;
constexpr TDateTime DosEpoch = 29221; // 1980-01-01

// Julian day of 1601-01-01 (FILETIME 0), made once: every listed time
// passes here.
qint64 FileTimeEpochJd()
{
    static const qint64 jd = QDate(1601, 1, 1).toJulianDay();
    return jd;
}

// FILETIME as calendar parts without zone conversion; false when its top bit
// is set.
bool FileTimeToParts(const FILETIME &FileTime, TDateTimeParts &Parts)
{
    const std::uint64_t v = FileTimeToUInt64(FileTime);
    if (v > 0x7FFFFFFFFFFFFFFFULL)
        return false;
    const std::int64_t ms = std::int64_t(v / TicksPerMSec);
    Parts.Date = QDate::fromJulianDay(FileTimeEpochJd() + ms / MSecsPerDay);
    Parts.MSecOfDay = ms % MSecsPerDay;
    return true;
}

bool PartsToFileTime(const QDate &Date, std::int64_t MSecOfDay, FILETIME &FileTime)
{
    if (!Date.isValid() || Date.year() < 1601 || Date.year() > 30827)
        return false;
    const std::int64_t days = Date.toJulianDay() - FileTimeEpochJd();
    FileTime = UInt64ToFileTime(std::uint64_t((days * MSecsPerDay + MSecOfDay) * TicksPerMSec));
    return true;
}


// DOS date-time (date in the high word) to calendar parts.
bool DosToParts(int FileDate, QDate &Date, QTime &Time)
{
    const std::uint32_t d = std::uint32_t(FileDate);
    const int year = int(d >> 25) + 1980;
    const int month = int(d >> 21) & 15;
    const int day = int(d >> 16) & 31;
    const int hour = int(d >> 11) & 31;
    const int minute = int(d >> 5) & 63;
    const int second = int(d & 31) * 2;
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return false;
    Date = QDate(year, month, day);
    Time = QTime(hour, minute, second);
    return true;
}

// Calendar parts to a DOS date-time; false outside 1980..2107.
bool PartsToDos(const TDateTimeParts &Parts, int &FileDate)
{
    int year = 0;
    int month = 0;
    int day = 0;
    Parts.Date.getDate(&year, &month, &day); // one calendar conversion, not three
    if (year < 1980 || year > 2107)
        return false;
    const int secs = int(Parts.MSecOfDay / 1000);
    const std::uint32_t d = (std::uint32_t(year - 1980) << 25) | (std::uint32_t(month) << 21)
        | (std::uint32_t(day) << 16) | (std::uint32_t(secs / 3600) << 11)
        | (std::uint32_t(secs / 60 % 60) << 5) | std::uint32_t(secs % 60 / 2);
    FileDate = int(d);
    return true;
}

bool DosToLocalFileTime(int FileDate, FILETIME &FileTime)
{
    QDate date;
    QTime time;
    return DosToParts(FileDate, date, time) && PartsToFileTime(date, time.msecsSinceStartOfDay(), FileTime);
}

// The name whose times are set: with FollowLink a link's final target.
QString TimeTarget(const QString &FileName, bool FollowLink)
{
    QString target;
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
    ts[0].tv_nsec = UTIME_OMIT;
    if (Access)
        ts[0] = ToTimespec(*Access);
    ts[1] = ToTimespec(Write);
    if (::utimensat(DirFd, Entry, ts, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return LastError(Name);
    return 0;
}

int SetTimes(const QString &Name, const FILETIME *Access, const FILETIME &Write, bool FollowLink)
{
    return SetTimesAt(AT_FDCWD, Native(Name).constData(), Name, Access, Write, FollowLink);
}

// The times SetFileTimestamps gives a file.
void TimesToSet(const TFileTimestamps &Timestamps, bool CheckFuture, FILETIME &Access, FILETIME &Write)
{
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
    return FileTimeToUInt64(Write) == FileTimeToUInt64(ToWrite)
           && (!AllTimes || FileTimeToUInt64(Access) == FileTimeToUInt64(ToAccess));
}

} // namespace

std::uint64_t FileTimeToUInt64(const FILETIME &FileTime)
{
    return (std::uint64_t(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime;
}

FILETIME UInt64ToFileTime(std::uint64_t Value)
{
    FILETIME ft;
    ft.dwLowDateTime = std::uint32_t(Value);
    ft.dwHighDateTime = std::uint32_t(Value >> 32);
    return ft;
}

FILETIME CurrentFileTime()
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return UnixNsToFileTime(std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec);
}

// --- Reading -------------------------------------------------------------------

void GetLastWriteFileTime(const QString &FileName, FILETIME &FileTime)
{
    TWin32FileAttributeData data;
    if (GetFileAttributeData(FileName, data, true) == 0)
        FileTime = data.ftLastWriteTime;
    else
        ClearFileTime(FileTime);
}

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

TDateTime FileAge(const QString &FileName, bool FollowLink)
{
    TStat st;
    TDateTime result = 0;
    if (StatPath(Native(FileName), FollowLink, st) != 0 || !TryFileTimeToLocalDateTime(st.Write, result))
        return 0;
    return result;
}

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
    return GetFileAttributeData(Dir, data, true) == 0 && (data.dwFileAttributes & faDirectory)
        && TryFileTimeToLocalDateTime(data.ftLastWriteTime, DateTime);
}

TDateTime GetDirDateTime(const QString &Dir)
{
    TDateTime result = 0;
    return TryGetDirDateTime(Dir, result) ? result : 0;
}

int GetDirFileDate(const QString &Dir)
{
    TDateTime dt;
    if (!TryGetDirDateTime(Dir, dt))
        return -1;
    const TDateTimeParts p = DecodeDateTime(dt);
    int result = -1;
    return PartsToDos(p, result) ? result : -1;
}

// --- Setting -------------------------------------------------------------------

int SetFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps, bool CheckFuture, bool AllTimes,
                      bool FollowLink)
{
    FILETIME access, write;
    TimesToSet(Timestamps, CheckFuture, access, write);
    // The creation time cannot be set on this platform.
    return SetTimes(TimeTarget(FileName, FollowLink), AllTimes ? &access : nullptr, write, FollowLink);
}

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
    if (StatPath(Native(target), FollowLink, st) == 0 && TimesStand(st.Access, st.Write, access, write, AllTimes))
        return 0;
    return SetTimes(target, AllTimes ? &access : nullptr, write, FollowLink);
}

bool FileTimestampsStand(const TFileTimestamps &Current, const TFileTimestamps &Timestamps, bool CheckFuture,
                         bool AllTimes)
{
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
    return SetTimesAt(DirFd, NativeLeaf(FileName).constData(), FileName, AllTimes ? &access : nullptr,
                      write, false);
}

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
    return SetTimes(FileName, nullptr, write, true);
}

int SetLocalFileTime(const QString &Path, const FILETIME &FileTime, bool FollowLink)
{
    FILETIME utc;
    if (!LocalFileTimeToFileTime(FileTime, utc))
        return int(ERROR_INVALID_PARAMETER);
    return SetTimes(TimeTarget(Path, FollowLink), nullptr, utc, FollowLink);
}

int SetFileDate(const QString &Path, int FileDate, bool FollowLink)
{
    FILETIME local;
    if (!DosToLocalFileTime(FileDate, local))
        return int(ERROR_INVALID_PARAMETER);
    return SetLocalFileTime(Path, local, FollowLink);
}

int SetOpenFileDate(int Fd, const QString &FileName, int FileDate)
{
    FILETIME local, utc;
    if (!DosToLocalFileTime(FileDate, local) || !LocalFileTimeToFileTime(local, utc))
        return int(ERROR_INVALID_PARAMETER);
    const timespec ts[2] = {{0, UTIME_OMIT}, ToTimespec(utc)};
    if (::futimens(Fd, ts) != 0)
        return LastError(FileName);
    return 0;
}

int SetDirLocalFileTime(const QString &Dir, const FILETIME &FileTime, bool FollowLink)
{
    if (IsDriveRoot(Dir))
        return 0;
    return SetLocalFileTime(Dir, FileTime, FollowLink);
}

// --- Record builders -------------------------------------------------------------

void ClearTimestamps(TFileTimestamps &Timestamps)
{
    Timestamps = TFileTimestamps();
}

void SetTimestampsFromDateTimes(TFileTimestamps &Timestamps, TDateTime CreationTime, TDateTime WriteTime)
{
    Timestamps.Valid = true;
    Timestamps.CreationTime = LocalDateTimeToFileTime(CreationTime);
    Timestamps.LastWriteTime = LocalDateTimeToFileTime(WriteTime);
    Timestamps.LastAccessTime = Timestamps.LastWriteTime;
}

// --- Conversions -------------------------------------------------------------------

bool TryFileTimeToDateTime(const FILETIME &FileTime, TDateTime &DateTime)
{
    TDateTimeParts p;
    if (FileTimeToParts(FileTime, p) && EncodeDateTime(p.Date, p.MSecOfDay, DateTime))
        return true;
    DateTime = Now();
    return false;
}

TDateTime FileTimeToDateTime(const FILETIME &FileTime)
{
    TDateTime result;
    TryFileTimeToDateTime(FileTime, result);
    return result;
}

bool TryFileTimeToLocalDateTime(const FILETIME &FileTime, TDateTime &DateTime)
{
    FILETIME local;
    TDateTimeParts p;
    return FileTimeToLocalFileTime(FileTime, local) && FileTimeToParts(local, p)
        && EncodeDateTime(p.Date, p.MSecOfDay, DateTime);
}

TDateTime FileTimeToLocalDateTime(const FILETIME &FileTime)
{
    TDateTime result;
    return TryFileTimeToLocalDateTime(FileTime, result) ? result : DosEpoch;
}

FILETIME DateTimeToFileTime(TDateTime DateTime)
{
    const TDateTimeParts p = DecodeDateTime(DateTime);
    FILETIME result;
    PartsToFileTime(p.Date, p.MSecOfDay, result);
    return result;
}

FILETIME LocalDateTimeToFileTime(TDateTime DateTime)
{
    FILETIME local = DateTimeToFileTime(DateTime);
    FILETIME result;
    if (!LocalFileTimeToFileTime(local, result))
        return FILETIME();
    return result;
}

TDateTime SafeFileDateToDateTime(int FileDate)
{
    QDate date;
    QTime time;
    TDateTime result;
    if (!DosToParts(FileDate, date, time) || !EncodeDateTime(date, time.msecsSinceStartOfDay(), result))
        return DosEpoch;
    return result;
}

int FileTimeToLocalFileDate(const FILETIME &FileTime)
{
    FILETIME local;
    TDateTimeParts p;
    int result = -1;
    if (!FileTimeToLocalFileTime(FileTime, local) || !FileTimeToParts(local, p) || !PartsToDos(p, result))
        return -1;
    return result;
}

int FileTimeToFileDate(const FILETIME &FileTime)
{
    TDateTimeParts p;
    int result = 0;
    if (!FileTimeToParts(FileTime, p) || !PartsToDos(p, result))
        return 0;
    return result;
}

std::int64_t DateTimeToUnixTime(TDateTime DateTime)
{
    // Whole milliseconds first (a date-time carries no more), so an exact
    // half second is recognised and goes to the even neighbour.
    const std::int64_t ms = std::llrint((DateTime - UnixDateDelta) * double(MSecsPerDay));
    std::int64_t secs = ms / 1000;
    std::int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    if (rest > 500 || (rest == 500 && (secs & 1)))
        ++secs;
    return secs;
}

TDateTime UnixTimeToDateTime(std::uint32_t UnixTime)
{
    return double(UnixTime) / SecsPerDay + UnixDateDelta;
}

std::int64_t FileTimeToUnixTime(const FILETIME &FileTime)
{
    return DateTimeToUnixTime(FileTimeToDateTime(FileTime));
}

FILETIME UnixTimeToFileTime(std::uint32_t UnixTime)
{
    return DateTimeToFileTime(UnixTimeToDateTime(UnixTime));
}

std::int64_t FileDateToUnixTime(int FileDate)
{
    FILETIME local, utc;
    if (!DosToLocalFileTime(FileDate, local) || !LocalFileTimeToFileTime(local, utc))
        return 0;
    return FileTimeToUnixTime(utc);
}

QString FileTimeToStr(const FILETIME &FileTime)
{
    TDateTimeParts p;
    TDateTime dt;
    if (!FileTimeToParts(FileTime, p) || !EncodeDateTime(p.Date, p.MSecOfDay, dt))
        return QStringLiteral("???");
    const QLocale locale = QLocale();
    return locale.toString(p.Date, QLocale::ShortFormat) + QLatin1Char(' ')
        + QTime::fromMSecsSinceStartOfDay(int(p.MSecOfDay)).toString(QStringLiteral("hh:mm:ss"));
}

void ClearFileTime(FILETIME &FileTime)
{
    FileTime.dwLowDateTime = 0;
    FileTime.dwHighDateTime = 0;
}
