#include "core/fs/FileUtils.h"
#include "core/transfer/ExtFileTools.h"
#include "core/transfer/GZipThread.h"

#include <gtest/gtest.h>

namespace {

// 100-ns ticks of a FILETIME: Unix seconds plus Ticks.
FILETIME At(std::uint32_t UnixSeconds, std::uint64_t Ticks)
{
    return UInt64ToFileTime(FileTimeToUInt64(UnixTimeToFileTime(UnixSeconds)) + Ticks);
}

// A restored packed copy never gets a time later than its source had: the
// copy's exact time while it still is its source's, else the header's.
TEST(RestoredWriteTime, TheCopysExactTimeWhileItGivesTheHeadersSecond)
{
    constexpr std::uint32_t second = 1765788167; // 08:42:47 UTC
    struct Case
    {
        const char *What;
        FILETIME Copy;
        std::uint32_t Header;
        FILETIME Expected;
    };
    const Case cases[] = {
        {"0.67 s past: rounded up in the header", At(second, 6700000), second + 1, At(second, 6700000)},
        {"0.2 s past: rounded down in the header", At(second, 2000000), second, At(second, 2000000)},
        {"0.67 s past: its second in the header", At(second, 6700000), second, At(second, 6700000)},
        {"a whole second", At(second, 0), second, At(second, 0)},
        {"copy touched since", At(second + 3600, 0), second + 1, At(second + 1, 0)},
        {"no time in the header", At(second, 6700000), 0, At(second, 6700000)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileTimeToUInt64(RestoredWriteTime(c.Copy, c.Header)), FileTimeToUInt64(c.Expected)) << c.What;
}

// A header holds the second the time lies in: never one after the source's.
TEST(RestoredWriteTime, HeadersHoldTheSecondTheTimeLiesIn)
{
    constexpr std::uint32_t second = 1765788167;
    EXPECT_EQ(FileTimeToGzTime(At(second, 9000000)), second);
    EXPECT_EQ(FileTimeToGzTime(At(second, 0)), second);
    // Before 1970 and after 2106: none.
    EXPECT_EQ(FileTimeToGzTime(UInt64ToFileTime(FileTimeToUInt64(UnixTimeToFileTime(0)) - 10000000)), 0u);
    EXPECT_EQ(FileTimeToGzTime(UInt64ToFileTime(FileTimeToUInt64(UnixTimeToFileTime(0xFFFFFFFFu)) + 10000000)), 0u);
}

} // namespace
