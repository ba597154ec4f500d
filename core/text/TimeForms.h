// The forms a time takes in the suite and every conversion between them:
// FILETIME (100-ns ticks since 1601-01-01), the date-time value TDateTime
// (days since 1899-12-30), Unix seconds and milliseconds (since 1970-01-01)
// and the DOS date-time of zip entries. Seconds and ticks are 64 bits wide:
// a time before 1970 or after 2038 is a time like any other.
//
// A time inside a run is UTC. A conversion keeps the zone of its argument
// unless its name says Local: those are for the stored formats that hold
// local time (DOS date-times) and for what a user reads.
#pragma once

#include "core/text/DateTime.h"

#include <QString>

#include <cstdint>

// 100-ns ticks since 1601-01-01, in two halves.
struct FILETIME
{
    std::uint32_t dwLowDateTime = 0;
    std::uint32_t dwHighDateTime = 0;
};

std::uint64_t FileTimeToUInt64(const FILETIME &FileTime);
FILETIME UInt64ToFileTime(std::uint64_t Value);
inline bool operator==(const FILETIME &A, const FILETIME &B)
{
    return A.dwLowDateTime == B.dwLowDateTime && A.dwHighDateTime == B.dwHighDateTime;
}
void ClearFileTime(FILETIME &FileTime);

// The time now, UTC.
FILETIME CurrentFileTime();
TDateTime NowUtc();
std::int64_t CurrentUnixTime();

// How far past now a copy's time may lie: a source time beyond it is taken
// for a wrong clock, and a copy that checks it takes the time of its backup.
constexpr std::int64_t FutureMarginSecs = 86400;
bool IsFutureFileTime(const FILETIME &FileTime, const FILETIME &Now);

// --- Same zone in and out ----------------------------------------------------

// Nanoseconds since 1970: FILETIME 0 for times before 1601; saturated
// beyond 2262, where nanoseconds leave 64 bits.
FILETIME UnixNsToFileTime(std::int64_t Ns);
std::int64_t FileTimeToUnixNs(const FILETIME &FileTime);

// Date-time and FILETIME; false (and the local date-time now) for a FILETIME
// with its top bit set or past the year 9999.
bool TryFileTimeToDateTime(const FILETIME &FileTime, TDateTime &DateTime);
TDateTime FileTimeToDateTime(const FILETIME &FileTime);
// Milliseconds kept; FILETIME 0 outside the years 1601 to 30827.
FILETIME DateTimeToFileTime(TDateTime DateTime);

// Seconds since 1970: of a date-time the nearest (a half to the even), of a FILETIME the one it lies in.
std::int64_t DateTimeToUnixTime(TDateTime DateTime);
TDateTime UnixTimeToDateTime(std::int64_t UnixTime);
std::int64_t FileTimeToUnixTime(const FILETIME &FileTime);
FILETIME UnixTimeToFileTime(std::int64_t UnixTime);
// Whole milliseconds since 1970 (a date-time carries no more).
std::int64_t DateTimeToUnixMs(TDateTime DateTime);
TDateTime UnixMsToDateTime(std::int64_t UnixMs);

// A DOS date-time of the same zone; 0 outside 1980 to 2107.
int FileTimeToFileDate(const FILETIME &FileTime);
// 1980-01-01 for an invalid DOS date-time.
TDateTime SafeFileDateToDateTime(int FileDate);
// Date and time as the locale writes them, "???" for an invalid FILETIME.
QString FileTimeToStr(const FILETIME &FileTime);

// --- UTC to the local time of this machine and back ----------------------------

bool FileTimeToLocalFileTime(const FILETIME &Utc, FILETIME &Local);
bool LocalFileTimeToFileTime(const FILETIME &Local, FILETIME &Utc);
bool TryFileTimeToLocalDateTime(const FILETIME &FileTime, TDateTime &DateTime);
// 1980-01-01 when it cannot be converted.
TDateTime FileTimeToLocalDateTime(const FILETIME &FileTime);
// FILETIME 0 when it cannot be converted.
FILETIME LocalDateTimeToFileTime(TDateTime DateTime);
// The value unchanged when it cannot be converted.
TDateTime UtcToLocalDateTime(TDateTime Utc);
TDateTime LocalToUtcDateTime(TDateTime Local);
// The DOS date-time of the local time; -1 outside 1980 to 2107.
int FileTimeToLocalFileDate(const FILETIME &FileTime);
// A DOS date-time (local) as UTC; false for an invalid one.
bool LocalFileDateToFileTime(int FileDate, FILETIME &Utc);
// The same in seconds since 1970; 0 for an invalid one.
std::int64_t FileDateToUnixTime(int FileDate);
