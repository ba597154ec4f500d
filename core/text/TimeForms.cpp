#include "core/text/TimeForms.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

constexpr std::int64_t TicksPerSec = 10000000;
constexpr std::int64_t TicksPerMSec = 10000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t FileTimeToUnixSecs = 11644473600LL;
constexpr std::int64_t FileTimeToUnixTicks = FileTimeToUnixSecs * TicksPerSec;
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

// The zone's offset from UTC at an instant.
bool ZoneOffsetAt(std::int64_t Secs, long &Offset)
{
    const time_t t = time_t(Secs);
    struct tm tm;
    if (!::localtime_r(&t, &tm))
        return false;
    Offset = tm.tm_gmtoff;
    return true;
}

// A listing converts the times of the same hours over and over; the offset
// of the last hour asked is kept per thread. An hour is kept only when its
// first and last second have the offset of the instant asked, so an hour
// holding a change of the offset (summer time) is never kept: no zone
// changes its offset twice within an hour. The C library takes a new zone
// only when TZ names another, so a new TZ value drops what was kept.
constexpr std::int64_t OffsetSpanSecs = 3600;

struct TOffsetSpan
{
    std::int64_t First = 1; // empty
    std::int64_t Last = 0;
    long Offset = 0;
    bool HasTz = false;
    std::string Tz;
};

bool LocalOffsetAt(std::int64_t Secs, long &Offset)
{
    thread_local TOffsetSpan span;
    const char *tz = std::getenv("TZ");
    if ((tz != nullptr) != span.HasTz || (tz && span.Tz != tz)) {
        span = TOffsetSpan();
        span.HasTz = tz != nullptr;
        span.Tz = tz ? tz : "";
    }
    if (Secs >= span.First && Secs <= span.Last) {
        Offset = span.Offset;
        return true;
    }
    if (!ZoneOffsetAt(Secs, Offset))
        return false;
    const std::int64_t first = Secs - ((Secs % OffsetSpanSecs) + OffsetSpanSecs) % OffsetSpanSecs;
    const std::int64_t last = first + OffsetSpanSecs - 1;
    long atFirst = 0;
    long atLast = 0;
    if (ZoneOffsetAt(first, atFirst) && ZoneOffsetAt(last, atLast) && atFirst == Offset && atLast == Offset) {
        span.First = first;
        span.Last = last;
        span.Offset = Offset;
    }
    return true;
}

// Value as a time of From (UTC or local) given in the other zone; Value
// itself when it cannot be converted.
TDateTime InOtherZone(TDateTime Value, Qt::TimeSpec From)
{
    const QDateTime V = DateTimeToQDateTime(Value);
    if (!V.isValid())
        return Value;
    const QDateTime At(V.date(), V.time(), From);
    TDateTime Result = 0;
    return TryQDateTimeToDateTime(From == Qt::UTC ? At.toLocalTime() : At.toUTC(), Result) ? Result : Value;
}

// A DOS date-time as a FILETIME of the same zone.
bool DosToFileTime(int FileDate, FILETIME &FileTime)
{
    QDate date;
    QTime time;
    return DosToParts(FileDate, date, time) && PartsToFileTime(date, time.msecsSinceStartOfDay(), FileTime);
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

void ClearFileTime(FILETIME &FileTime)
{
    FileTime.dwLowDateTime = 0;
    FileTime.dwHighDateTime = 0;
}

FILETIME CurrentFileTime()
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return UnixNsToFileTime(std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec);
}

TDateTime NowUtc()
{
    return FileTimeToDateTime(CurrentFileTime());
}

std::int64_t CurrentUnixTime()
{
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec);
}

bool IsFutureFileTime(const FILETIME &FileTime, const FILETIME &Now)
{
    return FileTimeToUInt64(FileTime) > FileTimeToUInt64(Now) + std::uint64_t(FutureMarginSecs * TicksPerSec);
}

// --- Same zone in and out ----------------------------------------------------

FILETIME UnixNsToFileTime(std::int64_t Ns)
{
    const std::int64_t ticks = Ns / 100 + FileTimeToUnixTicks;
    return UInt64ToFileTime(ticks < 0 ? 0 : std::uint64_t(ticks));
}

std::int64_t FileTimeToUnixNs(const FILETIME &FileTime)
{
    const std::uint64_t v = FileTimeToUInt64(FileTime);
    constexpr std::int64_t limit = INT64_MAX / 100;
    const std::int64_t ticks = v > std::uint64_t(INT64_MAX) ? limit : std::int64_t(v) - FileTimeToUnixTicks;
    return ticks >= limit ? INT64_MAX : ticks * 100;
}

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

FILETIME DateTimeToFileTime(TDateTime DateTime)
{
    const TDateTimeParts p = DecodeDateTime(DateTime);
    FILETIME result;
    PartsToFileTime(p.Date, p.MSecOfDay, result);
    return result;
}

std::int64_t DateTimeToUnixTime(TDateTime DateTime)
{
    // Whole milliseconds first (a date-time carries no more), so an exact
    // half second is recognised and goes to the even neighbour.
    const std::int64_t ms = DateTimeToUnixMs(DateTime);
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

TDateTime UnixTimeToDateTime(std::int64_t UnixTime)
{
    return double(UnixTime) / SecsPerDay + UnixDateDelta;
}

std::int64_t FileTimeToUnixTime(const FILETIME &FileTime)
{
    // The second the time lies in, in whole ticks: every stored form takes
    // its second from here, and it never lies after its source's time.
    const std::uint64_t v = FileTimeToUInt64(FileTime);
    const std::int64_t ticks = (v > std::uint64_t(INT64_MAX) ? INT64_MAX : std::int64_t(v)) - FileTimeToUnixTicks;
    return ticks >= 0 ? ticks / TicksPerSec : -((-ticks + TicksPerSec - 1) / TicksPerSec);
}

FILETIME UnixTimeToFileTime(std::int64_t UnixTime)
{
    return DateTimeToFileTime(UnixTimeToDateTime(UnixTime));
}

std::int64_t DateTimeToUnixMs(TDateTime DateTime)
{
    return std::llrint((DateTime - UnixDateDelta) * double(MSecsPerDay));
}

TDateTime UnixMsToDateTime(std::int64_t UnixMs)
{
    return double(UnixMs) / double(MSecsPerDay) + UnixDateDelta;
}

int FileTimeToFileDate(const FILETIME &FileTime)
{
    TDateTimeParts p;
    int result = 0;
    if (!FileTimeToParts(FileTime, p) || !PartsToDos(p, result))
        return 0;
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

// --- UTC to the local time of this machine and back ----------------------------

bool FileTimeToLocalFileTime(const FILETIME &Utc, FILETIME &Local)
{
    const std::uint64_t v = FileTimeToUInt64(Utc);
    if (v > 0x7FFFFFFFFFFFFFFFULL)
        return false;
    const std::int64_t secs = std::int64_t(v / TicksPerSec) - FileTimeToUnixSecs;
    const std::int64_t rest = std::int64_t(v % TicksPerSec);
    long offset = 0;
    if (!LocalOffsetAt(secs, offset))
        return false;
    const std::int64_t ticks = (secs + offset + FileTimeToUnixSecs) * TicksPerSec + rest;
    if (ticks < 0)
        return false;
    Local = UInt64ToFileTime(std::uint64_t(ticks));
    return true;
}

bool LocalFileTimeToFileTime(const FILETIME &Local, FILETIME &Utc)
{
    // The local FILETIME read as wall-clock parts, then placed in the zone.
    const std::uint64_t v = FileTimeToUInt64(Local);
    const std::int64_t secs = std::int64_t(v / TicksPerSec) - FileTimeToUnixSecs;
    const std::int64_t rest = std::int64_t(v % TicksPerSec);
    const time_t t = time_t(secs);
    struct tm tm;
    if (!::gmtime_r(&t, &tm))
        return false;
    tm.tm_isdst = -1;
    errno = 0;
    const time_t utc = ::mktime(&tm);
    if (utc == time_t(-1) && errno != 0)
        return false;
    const std::int64_t ticks = (std::int64_t(utc) + FileTimeToUnixSecs) * TicksPerSec + rest;
    if (ticks < 0)
        return false;
    Utc = UInt64ToFileTime(std::uint64_t(ticks));
    return true;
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

FILETIME LocalDateTimeToFileTime(TDateTime DateTime)
{
    FILETIME local = DateTimeToFileTime(DateTime);
    FILETIME result;
    if (!LocalFileTimeToFileTime(local, result))
        return FILETIME();
    return result;
}

TDateTime UtcToLocalDateTime(TDateTime Utc)
{
    return InOtherZone(Utc, Qt::UTC);
}

TDateTime LocalToUtcDateTime(TDateTime Local)
{
    return InOtherZone(Local, Qt::LocalTime);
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

bool LocalFileDateToFileTime(int FileDate, FILETIME &Utc)
{
    FILETIME local;
    return DosToFileTime(FileDate, local) && LocalFileTimeToFileTime(local, Utc);
}

std::int64_t FileDateToUnixTime(int FileDate)
{
    FILETIME utc;
    if (!LocalFileDateToFileTime(FileDate, utc))
        return 0;
    return FileTimeToUnixTime(utc);
}
