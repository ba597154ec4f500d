/*
 * Checks the texts shown to the user for counts, sizes, dates, weekdays and task files, mostly at
 * the values where the wording changes. Many of these functions read global settings such as the
 * date formats, the decimal size flag or the task folder. The tests set those globals directly
 * before a call, and the date fixture and the task file test put the old values back afterwards.
 */
#include "core/settings/VxUtils.h"

#include "core/settings/BuConsts.h"
#include "core/text/DateTimeFormat.h"

#include "tests/support/FixedFormatSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(VxDisplayTexts, Ordinals)
{
    const struct {
        int N;
        const char *Text;
    } cases[] = {{0, "no "}, {1, "1st "}, {2, "2nd "}, {3, "3rd "}, {4, "4th "},
                 {11, "11th "}, {12, "12th "}, {13, "13th "}, {21, "21th "}, {102, "102th "}};
    for (const auto &c : cases)
        EXPECT_EQ(OrdinalStr(c.N), QString::fromUtf8(c.Text)) << c.N;
}

// Adds nothing to its base; it gives the tests that print grouped numbers and decimals a suite on
// that fixture.
class VxFileCountText : public vxtest::FixedFormatSettingsTest
{
};

TEST_F(VxFileCountText, CountsWithAndWithoutBrackets)
{
    EXPECT_EQ(FileCountText(0, false), QStringLiteral("No files"));
    EXPECT_EQ(FileCountText(1, false), QStringLiteral("1 file"));
    // Four digits stay ungrouped here; 12345 gets a separator.
    EXPECT_EQ(FileCountText(9999, false), QStringLiteral("9999 files"));
    EXPECT_EQ(FileCountText(12345, false), QStringLiteral("12,345 files"));
    EXPECT_EQ(FileCountText(0, true), QStringLiteral(" (No files)"));
    EXPECT_EQ(FileCountText(2, true), QStringLiteral(" (2 files)"));
}

TEST(VxDisplayTexts, ExtensionsAndKeyModes)
{
    // Empty and "." both mean no extension and share one marker. Only a single leading dot is
    // removed, so "..x" keeps its second one, and the case is left as it is.
    EXPECT_EQ(NormalizeExtension(QString()), QStringLiteral("<ohne>"));
    EXPECT_EQ(NormalizeExtension(QStringLiteral(".")), QStringLiteral("<ohne>"));
    EXPECT_EQ(NormalizeExtension(QStringLiteral(".DOCX")), QStringLiteral("DOCX"));
    EXPECT_EQ(NormalizeExtension(QStringLiteral("txt")), QStringLiteral("txt"));
    EXPECT_EQ(NormalizeExtension(QStringLiteral("..x")), QStringLiteral(".x"));

    EXPECT_EQ(GetKeyModeFromPassword(QString()), 0);
    EXPECT_EQ(GetKeyModeFromPassword(QStringLiteral("x")), 1);
    // 15 and 16 characters are the two sides of the step from mode 1 to mode 3.
    EXPECT_EQ(GetKeyModeFromPassword(QString(15, QLatin1Char('p'))), 1);
    EXPECT_EQ(GetKeyModeFromPassword(QString(16, QLatin1Char('p'))), 3);
}

TEST_F(VxFileCountText, SizesFollowTheDecimalSetting)
{
    // The flag selects both divisor and unit: 2048 / 1024 gives 2.00 KiB, 2048 / 1000 = 2.048
    // gives 2.05 kB. Passing true as the second argument drops the decimals.
    ProgSettings.LogSettings.DecimalSizes = false;
    EXPECT_EQ(SizeToStr(999), QStringLiteral("999 B"));
    EXPECT_EQ(SizeToStr(2048), QStringLiteral("2.00 KiB"));
    EXPECT_EQ(SizeToStr(2048, true), QStringLiteral("2 KiB"));
    ProgSettings.LogSettings.DecimalSizes = true;
    EXPECT_EQ(SizeToStr(2048), QStringLiteral("2.05 kB"));
    EXPECT_EQ(SizeToStr(2000, true), QStringLiteral("2 kB"));
    // The texts below expect steps of 1024, where 1048576 bytes are 1.00 MiB, so the flag has to
    // be off again.
    ProgSettings.LogSettings.DecimalSizes = false;

    EXPECT_EQ(FilesCopiedText(3, 10, 1024, 4096), QStringLiteral("3 of 10 files copied (1.00 KiB of 4.00 KiB)"));
    EXPECT_EQ(FilesCopiedText(5, 10000, 0, 1048576), QStringLiteral("5 of 10,000 files copied (0 B of 1.00 MiB)"));
    // 9000 is grouped here although 9999 was not above, in line with the 12,345 beside it. A count
    // above the total is printed unchanged.
    EXPECT_EQ(FilesCopiedText(12345, 9000, 0, 0), QStringLiteral("12,345 of 9,000 files copied (0 B of 0 B)"));
}

// Uses local time and fails the calling test if the conversion does not succeed.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0)
{
    TDateTime dt = 0;
    EXPECT_TRUE(TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N, S)), dt));
    return dt;
}

// Saves the three global formats before each test and restores them afterwards, so a test may
// overwrite them freely. SetUp and TearDown must agree on the order in the list.
class VxDateTexts : public ::testing::Test
{
protected:
    void SetUp() override { Saved = {DateFormat, ShortTimeFormat, TimeFormat}; }
    void TearDown() override
    {
        DateFormat = Saved[0];
        ShortTimeFormat = Saved[1];
        TimeFormat = Saved[2];
    }
    QStringList Saved;
};

TEST_F(VxDateTexts, TimeStamps)
{
    EXPECT_EQ(TimeStampToStr(At(2024, 3, 5, 7, 8, 9)), QStringLiteral("2024-03-05 07:08:09"));
    // Valid values run from 1 up to, but not including, 219148. Day 0 is 1899-12-30, so 1 is the
    // following day and 219147.5 is noon on 2499-12-31. NaN needs attention because every ordered
    // comparison with it is false, so a test for "too small or too large" alone would let it
    // through.
    EXPECT_EQ(TimeStampToStr(0), QStringLiteral("Invalid timestamp"));
    EXPECT_EQ(TimeStampToStr(0.99), QStringLiteral("Invalid timestamp"));
    EXPECT_EQ(TimeStampToStr(1), QStringLiteral("1899-12-31 00:00:00"));
    EXPECT_EQ(TimeStampToStr(219148), QStringLiteral("Invalid timestamp"));
    EXPECT_EQ(TimeStampToStr(219147.5), QStringLiteral("2499-12-31 12:00:00"));
    EXPECT_EQ(TimeStampToStr(qQNaN()), QStringLiteral("Invalid timestamp"));

    EXPECT_EQ(DateToIniComment(At(2024, 3, 5, 23, 59)), QStringLiteral(" ; 2024-03-05"));
    EXPECT_EQ(DateToIniComment(0), QString());
    EXPECT_EQ(DateToIniComment(-3), QString());
}

TEST_F(VxDateTexts, DisplayDatesInTheUsersFormat)
{
    DateFormat = QStringLiteral("dd.MM.yyyy");
    ShortTimeFormat = QStringLiteral("hh:nn");
    // Needed for the list entry that has seconds; the display text uses the short format.
    TimeFormat = QStringLiteral("hh:nn:ss");
    EXPECT_EQ(DateTimeToDisplayStr(At(2024, 3, 5, 7, 8)), QStringLiteral("05.03.2024 07:08"));
    EXPECT_EQ(DateTimeToDisplayStr(At(2000, 1, 1)), QStringLiteral("01.01.2000 00:00"));
    // One minute before 2000 the result is already empty, while 2000-01-01 is shown.
    EXPECT_EQ(DateTimeToDisplayStr(At(1999, 12, 31, 23, 59)), QString());

    // Sorted with the comparison, the newest comes first; unreadable texts
    // count as the oldest.
    QStringList list = {"01.02.2024 10:00", "junk", "05.03.2024 07:08", "05.03.2024 07:08:30", "31.12.2023"};
    std::stable_sort(list.begin(), list.end(),
                     [](const QString &A, const QString &B) { return CompareDateTimeText(A, B) < 0; });
    EXPECT_EQ(list, (QStringList{"05.03.2024 07:08:30", "05.03.2024 07:08", "01.02.2024 10:00", "31.12.2023", "junk"}));
    EXPECT_EQ(CompareDateTimeText("05.03.2024 07:08", "05.03.2024 07:08"), 0);
    // Two unreadable texts must compare as equal, or the order used for sorting would contradict
    // itself.
    EXPECT_EQ(CompareDateTimeText("junk", "other junk"), 0);

    DateFormat = QStringLiteral("MM/dd/yyyy");
    ShortTimeFormat = QStringLiteral("hh:nn am/pm");
    EXPECT_EQ(DateTimeToDisplayStr(At(2024, 3, 5, 19, 8)), QStringLiteral("03/05/2024 07:08 PM"));
    // The earlier time sorts behind, hence 1. If AM and PM were ignored, the two would be equal.
    EXPECT_EQ(CompareDateTimeText("03/05/2024 07:08 AM", "03/05/2024 07:08 PM"), 1);
}

TEST(VxDisplayTexts, Weekdays)
{
    // Bit n - 1 stands for day n: 0x41 is 1 + 64, days 1 and 7. Expected names come from
    // GetShortDayName, so the test does not depend on the language.
    EXPECT_EQ(WeekdaysToStr(0), QString());
    EXPECT_EQ(WeekdaysToStr(1), GetShortDayName(1));
    EXPECT_EQ(WeekdaysToStr(0x41), GetShortDayName(1) + QLatin1Char(',') + GetShortDayName(7));
    const QStringList all = WeekdaysToStr(127).split(QLatin1Char(','));
    // Must stop the test on a wrong size, since the loop indexes seven entries.
    ASSERT_EQ(all.size(), 7);
    for (int day = 1; day <= 7; ++day)
        EXPECT_EQ(all[day - 1], GetShortDayName(day));
    EXPECT_EQ(WeekdaysToStr(0x80), QString()); // only seven days
}

TEST(VxDisplayTexts, TaskFileNames)
{
    const QString saved = TaskDir;
    TaskDir = QStringLiteral("/home/anna/Tasks");
    // The extension is compared without regard to case, so "daily.BUJ" stays, but a different one
    // is kept and extended: "x.vfj" becomes "x.vfj.buj". Absolute names ignore the task folder,
    // and an empty name stays empty instead of becoming the folder.
    const struct {
        const char *Name, *Result;
    } cases[] = {
        {"", ""},
        {"daily", "/home/anna/Tasks/daily.buj"},
        {"daily.BUJ", "/home/anna/Tasks/daily.BUJ"},
        {"sub/../weekly.buj", "/home/anna/Tasks/weekly.buj"},
        {"/srv/tasks/x", "/srv/tasks/x.buj"},
        {"x.vfj", "/home/anna/Tasks/x.vfj.buj"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandTaskFileName(QString::fromUtf8(c.Name), QStringLiteral("buj")), QString::fromUtf8(c.Result))
            << c.Name;
    TaskDir = saved;
}

} // namespace
