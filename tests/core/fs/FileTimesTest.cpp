/*
 * Checks the conversions between Unix times, 100-ns file times, day-based date-times and packed
 * DOS dates, then the reading and setting of times on real files. Small helpers build the expected
 * values independently of the code under test, from QDate, bit shifts and the C library's local
 * time. Tests that involve local time hold a zone guard, since their results depend on the
 * process's time zone. The file tests work in a temporary tree and read the times back after each
 * change.
 */
#include "core/fs/FileUtils.h"
#include "core/text/SystemErrors.h"

#include "tests/core/FileTestTree.h"
#include "tests/support/ZoneGuard.h"

#include <QDate>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using vxtest::FileTree;

namespace {

// Local-time cases run in a fixed zone with daylight saving time.
class TzGuard : public vxtest::TZoneGuard
{
public:
    // Berlin is the default: UTC+1 in winter and UTC+2 in summer, so an offset forgotten or taken
    // from the wrong season changes the result.
    explicit TzGuard(const char *Zone = "Europe/Berlin") : TZoneGuard(Zone) {}
};

FILETIME Ft(std::uint64_t V)
{
    return UInt64ToFileTime(V);
}

// 1970-01-01 in file-time ticks: 134774 days after 1601-01-01, each 864000000000 ticks of 100 ns.
constexpr std::uint64_t UnixEpochTicks = 116444736000000000ULL;
// One second as a fraction of a day, the unit of TDateTime.
constexpr double Second = 1.0 / 86400;

TDateTime Date(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int Ms = 0)
{
    // Julian day 2415019 is 1899-12-30, day zero of TDateTime.
    const double days = double(QDate(Y, M, D).toJulianDay() - 2415019);
    const double frac = ((H * 3600 + N * 60 + S) * 1000.0 + Ms) / 86400000.0;
    // Before day zero the whole part is negative but the time of day still counts forward, so its
    // fraction is subtracted: 1899-12-29 06:00 has days = -1 and frac = 0.25, which gives -1.25
    // and not -0.75.
    return days >= 0 ? days + frac : days - frac;
}

int Dos(int Y, int M, int D, int H, int N, int S)
{
    // Seven bits for the year since 1980, four for the month, five each for day and hour, six for
    // the minute and five for the seconds in steps of two. Values are not checked, so the tests
    // can build invalid dates; second 9 is stored as 4 and reads back as 8.
    return int((unsigned(Y - 1980) << 25) | (unsigned(M) << 21) | (unsigned(D) << 16) | (unsigned(H) << 11)
               | (unsigned(N) << 5) | unsigned(S / 2));
}

TEST(UnixTime, RoundsToNearestSecondHalfToEven)
{
    // Exact halves go to the even second on both sides of the epoch: 1.5 and 2.5 both give 2, and
    // -1.5 gives -2. One millisecond above the half, 2.501, is enough to reach 3.
    const struct {
        TDateTime Value;
        std::int64_t Expected;
    } cases[] = {
        {UnixDateDelta, 0},
        {UnixDateDelta - Second, -1},
        {UnixDateDelta + 0.5 * Second, 0},
        {UnixDateDelta + 1.5 * Second, 2},
        {UnixDateDelta + 2.5 * Second, 2},
        {UnixDateDelta + 2.501 * Second, 3},
        {UnixDateDelta - 0.5 * Second, 0},
        {UnixDateDelta - 1.5 * Second, -2},
        {Date(2020, 9, 13, 12, 26, 40), 1600000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateTimeToUnixTime(c.Value), c.Expected) << c.Value;

    EXPECT_DOUBLE_EQ(UnixTimeToDateTime(86400), Date(1970, 1, 2));
    // The largest unsigned 32-bit value; read as signed it would be -1, the last second of 1969.
    EXPECT_DOUBLE_EQ(UnixTimeToDateTime(0xFFFFFFFFu), Date(2106, 2, 7, 6, 28, 15));
}

TEST(FileTimeConversion, UnixTimeRoundTrips)
{
    // Includes the last second of the first day, the start of the leap day 2000-02-29 and the
    // largest 32-bit value.
    for (std::uint32_t t : {0u, 1u, 86399u, 951782400u, 1600000000u, 0xFFFFFFFFu}) {
        const FILETIME ft = UnixTimeToFileTime(t);
        EXPECT_EQ(FileTimeToUInt64(ft), UnixEpochTicks + std::uint64_t(t) * 10000000) << t;
        EXPECT_EQ(FileTimeToUnixTime(ft), std::int64_t(t)) << t;
    }
    // Below a second the Unix step takes the second the time lies in: 1.7 s
    // gives 1, as every stored form keeps it.
    EXPECT_EQ(FileTimeToUnixTime(Ft(UnixEpochTicks + 17000000)), 1);
}

TEST(FileTimeConversion, DateTimesWithoutZone)
{
    TDateTime dt = 0;
    EXPECT_TRUE(TryFileTimeToDateTime(Ft(UnixEpochTicks), dt));
    EXPECT_DOUBLE_EQ(dt, UnixDateDelta);
    // Zero ticks is a valid time here, the start of the file-time count, and not a mark for "no
    // time".
    EXPECT_TRUE(TryFileTimeToDateTime(Ft(0), dt));
    EXPECT_DOUBLE_EQ(dt, Date(1601, 1, 1));
    // Milliseconds survive, before 1899-12-30 as well (the fraction counts
    // forward from the day's start there).
    const TDateTime values[] = {Date(2023, 6, 30, 23, 59, 59, 999), Date(1899, 12, 29, 6, 0), Date(1700, 3, 1, 12),
                                Date(2107, 12, 31, 23, 59, 58)};
    // Each value goes to a file time and back; 2107-12-31 23:59:58 is also the last moment a DOS
    // date can hold.
    for (TDateTime v : values) {
        const FILETIME ft = DateTimeToFileTime(v);
        EXPECT_TRUE(TryFileTimeToDateTime(ft, dt));
        EXPECT_DOUBLE_EQ(dt, v);
    }
    EXPECT_DOUBLE_EQ(Date(1899, 12, 29, 6, 0), -1.25);

    // The top bit set cannot be converted.
    EXPECT_FALSE(TryFileTimeToDateTime(Ft(0x8000000000000000ULL), dt));
    // The text form reports a value that cannot be converted with question marks instead of an
    // error.
    EXPECT_EQ(FileTimeToStr(Ft(0x8000000000000000ULL)), "???");
    EXPECT_NE(FileTimeToStr(Ft(UnixEpochTicks)), "???");

    FILETIME ft = Ft(123);
    ClearFileTime(ft);
    EXPECT_EQ(FileTimeToUInt64(ft), 0u);
}

TEST(FileTimeConversion, DosDateTimes)
{
    EXPECT_DOUBLE_EQ(SafeFileDateToDateTime(Dos(2021, 3, 4, 5, 6, 8)), Date(2021, 3, 4, 5, 6, 8));
    // In order: zero, month 13, February 30, hour 24, minute 60, and 1980-01-01 with 30 in the
    // seconds field, which would mean second 60. All of them give 1980-01-01 00:00.
    const int invalid[] = {0, Dos(2021, 13, 1, 0, 0, 0), Dos(2021, 2, 30, 0, 0, 0), Dos(2021, 1, 1, 24, 0, 0),
                           Dos(2021, 1, 1, 0, 60, 0), int(0x00210000u | 30u)};
    for (int d : invalid)
        EXPECT_DOUBLE_EQ(SafeFileDateToDateTime(d), Date(1980, 1, 1)) << d;

    // Without zone: DOS seconds are halved (an odd second drops).
    EXPECT_EQ(FileTimeToFileDate(DateTimeToFileTime(Date(2021, 3, 4, 5, 6, 9))), Dos(2021, 3, 4, 5, 6, 8));
    // Seven bits of year reach from 1980 to 2107; one second before that range and the first
    // moment after it both give 0.
    EXPECT_EQ(FileTimeToFileDate(DateTimeToFileTime(Date(1979, 12, 31, 23, 59, 59))), 0);
    EXPECT_EQ(FileTimeToFileDate(DateTimeToFileTime(Date(2108, 1, 1))), 0);
}

// The local time of an instant as the C library gives it.
TDateTime LibcLocal(std::int64_t Secs)
{
    const time_t t = time_t(Secs);
    struct tm tm;
    if (!::localtime_r(&t, &tm))
        return -1;
    // The C library counts years from 1900 and months from 0. Its result serves as the reference
    // for the program's own conversion.
    return Date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

FILETIME UnixFt(std::int64_t Secs)
{
    // The sum is formed with signed numbers, so seconds before 1970 work as well, and is made
    // unsigned only at the end.
    return Ft(std::uint64_t(Secs * 10000000 + std::int64_t(UnixEpochTicks)));
}

// Local times are converted by an offset kept per hour: every second
// around a change of the offset, whole hours and odd ones, in both
// directions and after a jump, and after the zone itself changed.
TEST(FileTimeConversion, LocalTimesAroundOffsetChanges)
{
    // Changes inside an hour matter because one offset per UTC hour would be wrong for part of it:
    // on Lord Howe the offset changes at 15:30 UTC, so 15:29:59 and 15:30:00 need different ones.
    const struct {
        const char *Zone;
        std::int64_t Change; // UTC seconds of a change of the zone's offset
    } cases[] = {
        {"Europe/Berlin", 1616893200},       // 2021-03-28 01:00 UTC, +1 h
        {"Europe/Berlin", 1635642000},       // 2021-10-31 01:00 UTC, -1 h
        {"Australia/Lord_Howe", 1617462000}, // 2021-04-03 15:00 UTC, -30 min
        {"Australia/Lord_Howe", 1633188600}, // 2021-10-02 15:30 UTC, +30 min, inside an hour
        {"Asia/Kathmandu", 504901800},       // 1985-12-31 18:30 UTC, +15 min, inside an hour
    };
    for (const auto &c : cases) {
        TzGuard zone(c.Zone);
        SCOPED_TRACE(c.Zone);
        ASSERT_NE(LibcLocal(c.Change - 1) - LibcLocal(c.Change), -Second); // the offset changes there
        // Two hours on either side, second by second, so the hour of the change and its neighbours
        // are covered completely.
        for (std::int64_t s = c.Change - 7200; s <= c.Change + 7200; ++s)
            ASSERT_DOUBLE_EQ(FileTimeToLocalDateTime(UnixFt(s)), LibcLocal(s)) << s;
        // Backwards, the hour is entered from its end. Steps of 7 do not divide 3600, so they meet
        // each hour at other seconds.
        for (std::int64_t s = c.Change + 7200; s >= c.Change - 7200; s -= 7)
            ASSERT_DOUBLE_EQ(FileTimeToLocalDateTime(UnixFt(s)), LibcLocal(s)) << s;
        // Jumps from one side of the change to the other, so that an offset kept from the last
        // call is wrong for the next one unless it is checked.
        for (const std::int64_t s : {c.Change - 1, c.Change + 1800, c.Change - 1800, c.Change, c.Change + 3599,
                                     c.Change - 3600, c.Change + 1})
            ASSERT_DOUBLE_EQ(FileTimeToLocalDateTime(UnixFt(s)), LibcLocal(s)) << s;
    }
    // Another zone: nothing kept from the one before.
    const std::int64_t noon = 1625140800; // 2021-07-01 12:00 UTC
    {
        // Each guard lives in its own block, so its zone ends before the next begins. The same
        // instant is converted in each, which would expose an offset kept from the zone before.
        TzGuard berlin;
        EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(UnixFt(noon)), Date(2021, 7, 1, 14));
    }
    {
        TzGuard utc("UTC");
        EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(UnixFt(noon)), Date(2021, 7, 1, 12));
        // The extra second is odd and drops out in the DOS form, so the expected seconds are 0.
        EXPECT_EQ(FileTimeToLocalFileDate(UnixFt(noon + 1)), Dos(2021, 7, 1, 12, 0, 0));
    }
    {
        // Back to the first zone, to show that returning to it works as well as leaving it.
        TzGuard berlin;
        EXPECT_EQ(FileTimeToLocalFileDate(UnixFt(noon + 1)), Dos(2021, 7, 1, 14, 0, 0));
    }
}

TEST(FileTimeConversion, LocalConversions)
{
    TzGuard berlin;
    // 2021-07-01 12:00 UTC is 14:00 in Berlin (summer), 2021-01-01 12:00 UTC 13:00.
    const FILETIME summer = DateTimeToFileTime(Date(2021, 7, 1, 12));
    const FILETIME winter = DateTimeToFileTime(Date(2021, 1, 1, 12));
    TDateTime dt = 0;
    EXPECT_TRUE(TryFileTimeToLocalDateTime(summer, dt));
    EXPECT_DOUBLE_EQ(dt, Date(2021, 7, 1, 14));
    EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(winter), Date(2021, 1, 1, 13));
    // The way back from local time must find the summer offset for this date by itself: 14:00
    // minus two hours.
    EXPECT_EQ(FileTimeToUInt64(LocalDateTimeToFileTime(Date(2021, 7, 1, 14))), FileTimeToUInt64(summer));
    // Without a success flag to return, a time that cannot be converted becomes 1980-01-01.
    EXPECT_DOUBLE_EQ(FileTimeToLocalDateTime(Ft(0x8000000000000000ULL)), Date(1980, 1, 1));

    EXPECT_EQ(FileTimeToLocalFileDate(summer), Dos(2021, 7, 1, 14, 0, 0));
    // The local form reports a year before 1980 with -1, while FileTimeToFileDate above gives 0;
    // callers must not mix up the two.
    EXPECT_EQ(FileTimeToLocalFileDate(DateTimeToFileTime(Date(1979, 6, 1))), -1);
    // The DOS date-time is local: 1980-01-01 00:00 in Berlin is 1979-12-31 23:00 UTC.
    EXPECT_EQ(FileDateToUnixTime(Dos(1980, 1, 1, 0, 0, 0)), 315532800 - 3600);
    EXPECT_EQ(FileDateToUnixTime(0), 0);

    TFileTimestamps ts;
    // The first date-time is the creation time, the second the last write; the last access time is
    // taken from the second too. Both are local and stored as UTC.
    SetTimestampsFromDateTimes(ts, Date(2021, 1, 1, 13), Date(2021, 7, 1, 14));
    EXPECT_TRUE(ts.Valid);
    EXPECT_EQ(FileTimeToUInt64(ts.CreationTime), FileTimeToUInt64(winter));
    EXPECT_EQ(FileTimeToUInt64(ts.LastWriteTime), FileTimeToUInt64(summer));
    EXPECT_EQ(FileTimeToUInt64(ts.LastAccessTime), FileTimeToUInt64(summer));
}

class FileTimesTest : public FileTree
{
};

TEST_F(FileTimesTest, ReadingTimes)
{
    Write("f");
    SetMTime("f", 1600000000);
    MkDir("d");
    SetMTime("d", 1500000000);

    FILETIME ft;
    GetLastWriteFileTime(Path("f"), ft);
    EXPECT_EQ(FileTimeToUnixTime(ft), 1600000000);
    // The variable still holds the time of "f", so the zero below shows that a failed read clears
    // it.
    GetLastWriteFileTime(Path("missing"), ft);
    EXPECT_EQ(FileTimeToUInt64(ft), 0u);
    EXPECT_DOUBLE_EQ(GetFileDateTimeUtc(Path("f")), UnixTimeToDateTime(1600000000));
    EXPECT_EQ(GetFileDateTimeUtc(Path("missing")), 0);
    EXPECT_EQ(GetFileAge(Path("missing"), true), 0);

    TFileTimestamps ts;
    GetFileTimestamps(Path("f"), false, true, ts);
    EXPECT_TRUE(ts.Valid);
    EXPECT_EQ(FileTimeToUnixTime(ts.LastWriteTime), 1600000000);
    // The record is still valid from the call before, so this also checks that a failure resets
    // both the flag and the times.
    GetDirTimestamps(Path("f"), true, ts);
    EXPECT_FALSE(ts.Valid) << "a file is no folder";
    EXPECT_EQ(FileTimeToUInt64(ts.LastWriteTime), 0u);
    GetDirTimestamps(Path("d"), true, ts);
    EXPECT_TRUE(ts.Valid);
    EXPECT_EQ(FileTimeToUnixTime(ts.LastWriteTime), 1500000000);

    // Failure is 0 for the date-time but -1 for the DOS date, whether the path is a file or
    // missing.
    EXPECT_EQ(GetDirDateTime(Path("f")), 0);
    EXPECT_EQ(GetDirFileDate(Path("missing")), -1);
    // Compared with a conversion in the same zone, so no zone guard is needed here.
    EXPECT_EQ(GetDirFileDate(Path("d")), FileTimeToLocalFileDate(UnixTimeToFileTime(1500000000)));
}

TEST_F(FileTimesTest, SettingTimesChecksTheFuture)
{
    Write("f");
    const std::int64_t now = std::int64_t(std::time(nullptr));
    // Writes one time into all three fields, applies the record and returns the modification time
    // the file really has afterwards. The call must report success even when it replaces the
    // requested time.
    const auto write = [&](std::int64_t Unix, bool Valid, bool CheckFuture) {
        TFileTimestamps ts;
        ts.Valid = Valid;
        ts.LastWriteTime = UnixTimeToFileTime(std::uint32_t(Unix));
        ts.LastAccessTime = ts.LastWriteTime;
        ts.CreationTime = ts.LastWriteTime;
        EXPECT_EQ(SetFileTimestamps(Path("f"), ts, CheckFuture, true, true), 0);
        return std::int64_t(MTime("f").tv_sec);
    };
    // With the check, twelve hours ahead are still accepted, but two days ahead are replaced by
    // about the current time. Without it, the two days are kept.
    EXPECT_EQ(write(now + 12 * 3600, true, true), now + 12 * 3600);
    // The minute of slack allows for time passing since "now" was read. The file still carries a
    // time twelve hours ahead from the line before, so doing nothing would fail here.
    EXPECT_LE(write(now + 2 * 86400, true, true), now + 60);
    EXPECT_EQ(write(now + 2 * 86400, true, false), now + 2 * 86400);
    EXPECT_LE(std::abs(write(1000000000, false, false) - now), 60) << "invalid record sets now";
    EXPECT_EQ(write(1000000000, true, true), 1000000000);

    // Only the last-write time without AllTimes.
    SetMTime("f", 1100000000);
    // Write and access get different times, so the check below can tell which of them was applied.
    TFileTimestamps ts;
    ts.Valid = true;
    ts.LastWriteTime = UnixTimeToFileTime(1200000000);
    ts.LastAccessTime = UnixTimeToFileTime(1300000000);
    EXPECT_EQ(SetFileTimestamps(Path("f"), ts, false, false, true), 0);
    struct stat st;
    ASSERT_EQ(::stat(Native("f").constData(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1200000000);
    // SetMTime had put the access time at this value as well, and it must stay there.
    EXPECT_EQ(st.st_atime, 1100000000);

    // Errors come back as Windows error codes, not as errno values.
    EXPECT_EQ(SetFileTimestamps(Path("missing"), ts, false, true, true), int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SetLastWriteFileTime(Path("f"), UnixTimeToFileTime(1234567890), false), 0);
    EXPECT_EQ(MTime("f").tv_sec, 1234567890);
}

TEST_F(FileTimesTest, SettingTimesThroughLinks)
{
    Write("target");
    SetMTime("target", 1000000000);
    Link(Path("target"), "link");
    TFileTimestamps ts;
    ts.Valid = true;
    ts.LastWriteTime = UnixTimeToFileTime(1400000000);
    ts.LastAccessTime = ts.LastWriteTime;
    // The last argument decides whether a link is followed: false changes the link's own times,
    // true those of its target.
    EXPECT_EQ(SetFileTimestamps(Path("link"), ts, false, true, false), 0);
    EXPECT_EQ(MTime("target").tv_sec, 1000000000) << "the link itself was changed";
    // MTime does not follow links, otherwise it would report the target's 1000000000 here.
    EXPECT_EQ(MTime("link").tv_sec, 1400000000);
    EXPECT_EQ(SetFileTimestamps(Path("link"), ts, false, true, true), 0);
    EXPECT_EQ(MTime("target").tv_sec, 1400000000);
}

TEST_F(FileTimesTest, SettingLocalTimes)
{
    TzGuard berlin;
    Write("f");
    // 2021-07-01 14:00 local (Berlin, summer) is 12:00 UTC.
    EXPECT_EQ(SetLocalFileTime(Path("f"), DateTimeToFileTime(Date(2021, 7, 1, 14)), true), 0);
    EXPECT_EQ(MTime("f").tv_sec, DateTimeToUnixTime(Date(2021, 7, 1, 12)));
    // A DOS date is taken as local time: 13:00 in winter is stored as 12:00 UTC and reads back as
    // 13:00 through GetFileAge.
    EXPECT_EQ(SetFileDate(Path("f"), Dos(2021, 1, 1, 13, 0, 0), true), 0);
    EXPECT_DOUBLE_EQ(GetFileDateTimeUtc(Path("f")), Date(2021, 1, 1, 12));
    EXPECT_DOUBLE_EQ(GetFileAge(Path("f"), true), Date(2021, 1, 1, 13));
    // Zero is no valid DOS date, and is refused here instead of being replaced by 1980-01-01 as in
    // the conversion to a date-time.
    EXPECT_EQ(SetFileDate(Path("f"), 0, true), int(ERROR_INVALID_PARAMETER));
    // The root folder must report success whoever runs the test, also a user who may not change
    // its times.
    EXPECT_EQ(SetDirLocalFileTime("/", DateTimeToFileTime(Date(2021, 1, 1)), true), 0);
}

} // namespace
