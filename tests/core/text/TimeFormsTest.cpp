/*
 * Checks conversions between Unix seconds, milliseconds and nanoseconds, FILETIME ticks, TDateTime
 * day counts and DOS date-times. The tests are table-driven: Date builds the expected TDateTime
 * independently of the conversions, and each row is then converted in both directions. Integer
 * forms must match exactly, while day counts are compared within a tolerance.
 */
#include "core/text/TimeForms.h"

#include "tests/support/ZoneGuard.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// 1970-01-01 in FILETIME units, which are 100 ns ticks since 1601-01-01 UTC.
constexpr std::int64_t UnixEpochTicks = 116444736000000000LL;

// Day 0 is 1899-12-30, whose Julian day is 2415019, so 1970-01-01 (Julian day 2440588) becomes
// 25569.
TDateTime Date(int Y, int M, int D, int H = 0, int N = 0, int S = 0)
{
    const double days = double(QDate(Y, M, D).toJulianDay() - 2415019);
    const double frac = (H * 3600 + N * 60 + S) / 86400.0;
    // The fraction counts forward within the day even when the day number is negative: 06:00 on
    // day -1 is -1.25, not -0.75.
    return days >= 0 ? days + frac : days - frac;
}

// Every form of one UTC instant, from 1901-12-13 20:45:52 (the first second
// 32 signed bits hold), on both sides of 1970 and of 2038-01-19
// 03:14:07 (the last second 32 signed bits hold) and 2106 (32 unsigned bits).
TEST(TimeForms, EveryFormHoldsTimesBeyondThirtyTwoBits)
{
    const struct {
        std::int64_t Unix;
        TDateTime DateTime;
    } cases[] = {
        {-2147483648LL, Date(1901, 12, 13, 20, 45, 52)},
        {-157766400, Date(1965, 1, 1)},
        {-1, Date(1969, 12, 31, 23, 59, 59)},
        {0, Date(1970, 1, 1)},
        {2147483647, Date(2038, 1, 19, 3, 14, 7)},
        {2147483648, Date(2038, 1, 19, 3, 14, 8)},
        {2147558400, Date(2038, 1, 20)},
        {4294967296, Date(2106, 2, 7, 6, 28, 16)},
        {4102444800, Date(2100, 1, 1)},
        {7258118400, Date(2200, 1, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Unix);
        // 1e-9 of a day is about 86 microseconds, wide enough for rounding in a double but far
        // less than a millisecond.
        EXPECT_NEAR(UnixTimeToDateTime(c.Unix), c.DateTime, 1e-9);
        // Most times of day have no exact binary fraction, so this exact match needs rounding to
        // the nearest second; plain truncation could come out one second low.
        EXPECT_EQ(DateTimeToUnixTime(c.DateTime), c.Unix);
        const FILETIME ft = UnixTimeToFileTime(c.Unix);
        EXPECT_EQ(std::int64_t(FileTimeToUInt64(ft)), UnixEpochTicks + c.Unix * 10000000);
        EXPECT_EQ(FileTimeToUnixTime(ft), c.Unix);
        // The year 2200 row gives about 7.26e18 ns, still below the 64-bit signed limit of about
        // 9.22e18; a row after 2262 would overflow here.
        EXPECT_EQ(FileTimeToUnixNs(ft), c.Unix * 1000000000);
        EXPECT_EQ(FileTimeToUInt64(UnixNsToFileTime(c.Unix * 1000000000)), FileTimeToUInt64(ft));
        EXPECT_NEAR(FileTimeToDateTime(ft), c.DateTime, 1e-9);
        EXPECT_EQ(DateTimeToUnixMs(c.DateTime), c.Unix * 1000);
        // The extra 250 ms is about 2.9e-6 of a day, well over the tolerance, so dropping
        // milliseconds would fail. For -1 it gives -750 ms, which is 23:59:59.25.
        EXPECT_NEAR(UnixMsToDateTime(c.Unix * 1000 + 250), c.DateTime + 0.25 / SecsPerDay, 1e-9);
    }
}

// The zone changes only where a name says Local, and then by the zone's
// offset at that instant, in both directions.
TEST(TimeForms, LocalTimeOnlyWhereTheNameSaysSo)
{
    // New York appears in summer (-4 h) and winter (-5 h), so one fixed offset per zone cannot
    // pass. No row lies in a clock change, where a local time may be ambiguous or missing.
    const struct {
        const char *Zone;
        TDateTime Utc, Local;
    } cases[] = {
        {"America/New_York", Date(2024, 5, 5, 10, 11, 12), Date(2024, 5, 5, 6, 11, 12)},
        {"America/New_York", Date(2024, 1, 5, 10, 11, 12), Date(2024, 1, 5, 5, 11, 12)},
        {"Europe/Berlin", Date(2024, 5, 5, 10, 11, 12), Date(2024, 5, 5, 12, 11, 12)},
        {"Europe/Berlin", Date(2038, 1, 20), Date(2038, 1, 20, 1)},
        {"Europe/Berlin", Date(1965, 1, 1), Date(1965, 1, 1, 1)},
        {"UTC", Date(2024, 5, 5, 10, 11, 12), Date(2024, 5, 5, 10, 11, 12)},
    };
    for (const auto &c : cases) {
        vxtest::TZoneGuard zone(c.Zone);
        SCOPED_TRACE(c.Zone);
        SCOPED_TRACE(c.Utc);
        const FILETIME utc = DateTimeToFileTime(c.Utc);
        EXPECT_NEAR(UtcToLocalDateTime(c.Utc), c.Local, 1e-9);
        EXPECT_NEAR(LocalToUtcDateTime(c.Local), c.Utc, 1e-9);
        EXPECT_NEAR(FileTimeToLocalDateTime(utc), c.Local, 1e-9);
        EXPECT_EQ(FileTimeToUInt64(LocalDateTimeToFileTime(c.Local)), FileTimeToUInt64(utc));
        // Those of the same zone are the same in every zone.
        EXPECT_NEAR(FileTimeToDateTime(utc), c.Utc, 1e-9);
        EXPECT_EQ(FileTimeToUInt64(DateTimeToFileTime(c.Utc)), FileTimeToUInt64(utc));
        // A DOS date-time holds the local time.
        FILETIME fromDos;
        // DOS times count seconds in steps of two; the rows use even seconds, so the round trip
        // can be exact.
        const int dos = FileTimeToLocalFileDate(utc);
        // DOS dates start in 1980, so the 1965 row must yield -1.
        if (c.Local >= Date(1980, 1, 1)) {
            ASSERT_TRUE(LocalFileDateToFileTime(dos, fromDos));
            EXPECT_EQ(FileTimeToUInt64(fromDos), FileTimeToUInt64(utc));
            EXPECT_EQ(FileDateToUnixTime(dos), FileTimeToUnixTime(utc));
        } else {
            EXPECT_EQ(dos, -1);
        }
    }
}

TEST(TimeForms, FutureTimesBeginADayAfterNow)
{
    const FILETIME now = UnixTimeToFileTime(1800000000);
    // The margin itself still counts as not future; one second more does.
    const struct {
        std::int64_t Unix;
        bool Future;
    } cases[] = {
        {1800000000, false},
        {1800000000 + FutureMarginSecs, false},
        {1800000000 + FutureMarginSecs + 1, true},
        {2147558400, true}, // 2038-01-20
        {4102444800, true}, // 2100
        {-157766400, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsFutureFileTime(UnixTimeToFileTime(c.Unix), now), c.Future) << c.Unix;
    // The clock of this machine, in the same zone as the files' times.
    const std::int64_t before = CurrentUnixTime();
    const std::int64_t ft = FileTimeToUnixTime(CurrentFileTime());
    const std::int64_t dt = DateTimeToUnixTime(NowUtc());
    EXPECT_LE(before, ft);
    EXPECT_LE(ft, dt);
    // Zone offsets are far larger than 60 seconds, so a local time ahead of UTC slipping into
    // NowUtc would fail here, and one behind it would fail the ordering above.
    EXPECT_LE(dt - before, 60);
}

} // namespace
