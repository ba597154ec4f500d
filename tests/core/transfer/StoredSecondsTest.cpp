// Every stored form takes the second a file time lies in, whatever the
// zone and on both sides of a clock change: a time of 10:00:00.6 is kept
// as 10:00:00, never as the next second, which would lie after the source.
#include "core/text/TimeForms.h"
#include "core/transfer/GZipThread.h"
#include "core/transfer/ZipRecords.h"
#include "tests/support/ZoneGuard.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t TicksPerSec = 10000000;

FILETIME At(std::int64_t UnixSeconds, std::int64_t Ticks)
{
    return UInt64ToFileTime(FileTimeToUInt64(UnixTimeToFileTime(UnixSeconds)) + std::uint64_t(Ticks));
}

// The first clock change of Zone after the first of June 2026, UTC seconds.
std::int64_t ChangeOf(const char *Zone)
{
    const QTimeZone tz(Zone);
    return tz.nextTransition(QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC)).atUtc.toSecsSinceEpoch();
}

TEST(StoredSeconds, EveryFormTakesTheSecondTheTimeLiesIn)
{
    // Berlin goes back an hour, Lord Howe forward half an hour.
    for (const char *zone : {"Europe/Berlin", "Australia/Lord_Howe", "America/New_York"}) {
        SCOPED_TRACE(zone);
        vxtest::TZoneGuard guard(zone);
        const std::int64_t change = ChangeOf(zone);
        ASSERT_GT(change, 0);
        const struct {
            std::int64_t Second;
            std::int64_t Ticks;
        } cases[] = {
            {change - 1, 6 * TicksPerSec / 10}, // .6 before the change
            {change, 6 * TicksPerSec / 10},     // .6 after it
            {change + 1800, 9999999},           // the last tick of a second
            {change - 3600, 4 * TicksPerSec / 10},
            {1781258400, 6 * TicksPerSec / 10}, // 10:00:00.6 UTC on 2026-06-12
            {-2, 6 * TicksPerSec / 10},         // before 1970: towards the past too
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Second);
            const FILETIME ft = At(c.Second, c.Ticks);
            EXPECT_EQ(FileTimeToUnixTime(ft), c.Second);
            if (c.Second > 0) {
                EXPECT_EQ(FileTimeToGzTime(ft), std::uint32_t(c.Second));
            }
            const TEntryTime entry = MakeEntryTime(ft);
            std::int64_t stored = 0;
            ASSERT_TRUE(ReadEntryTime(entry.Extra, entry.Dos, stored));
            EXPECT_EQ(stored, c.Second);
            // The local reading keeps the second too.
            FILETIME local;
            ASSERT_TRUE(FileTimeToLocalFileTime(ft, local));
            EXPECT_EQ(FileTimeToUnixTime(local) - c.Second, QTimeZone(zone).offsetFromUtc(
                                                                QDateTime::fromSecsSinceEpoch(c.Second, Qt::UTC)));
        }
    }
}

} // namespace
