/*
 * Checks date-time values kept as a number of days: the whole part counts from 1899-12-30 and the
 * fraction is the time of day. Values are formatted by pattern, read back with the same patterns,
 * and converted to and from QDateTime without shifting the clock time. Years outside 1 to 9999 are
 * refused or give an empty text.
 */
#include "core/text/DateTimeFormat.h"
#include "core/fs/FileUtils.h"

#include <gtest/gtest.h>

namespace {

// Builds the expected values through the conversion under test. A failure is reported with
// EXPECT_TRUE, since a fatal ASSERT cannot be used in a function that returns a value.
TDateTime Make(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int Z = 0)
{
    TDateTime dt = 0;
    EXPECT_TRUE(TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N, S, Z)), dt));
    return dt;
}

TEST(DateTimeFormat, Patterns)
{
    // Single-digit parts show the padding: month 3 is "03" for "mm" and "3" for "m", and 45
    // milliseconds are "045".
    const TDateTime t = Make(2024, 3, 5, 7, 8, 9, 45);
    const struct {
        const char *Pattern, *Text;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 07:08:09"},
        {"YYYY-MM-DD HH:NN:SS", "2024-03-05 07:08:09"},
        {"dd.mm.yyyy", "05.03.2024"},
        {"d/m/yy", "5/3/24"},
        {"mm/dd/yyyy h:nn am/pm", "03/05/2024 7:08 AM"},
        {"hh:mm", "07:08"},           // minutes right after an hour
        {"hh dd mm", "07 05 03"},     // not after a day
        {"hhnnss", "070809"},
        {"ss.zzz", "09.045"},
        {"yyyy'T'hh", "2024T07"},
        {"\"day\" d, mmm", "day 5, Mar"},
        {"dddd", "Tuesday"},
        {"\"it's\" yyyy", "it's 2024"}, // a quote inside the other kind
        {"[yyyy]", "[2024]"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.Pattern), t), QString::fromUtf8(c.Text)) << c.Pattern;

    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), Make(2024, 3, 5, 19, 30)), QStringLiteral("2024-03-05 19:30"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("h am/pm"), Make(2024, 3, 5, 19)), QStringLiteral("7 PM"));
    // Before 1899-12-30 the fraction still counts forward from the day's start.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), -1.25), QStringLiteral("1899-12-29 06:00"));
    // The last valid day, 9999-12-31, is number 2958465. 3e6 lies beyond it, as does the day after
    // it on the next line, and both give an empty text.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy"), 3e6), QString());
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy"), Make(9999, 12, 31) + 1), QString());
}

TEST(DateTimeFormat, ReadingBack)
{
    TDateTime dt = 0;
    // Blanks around the text are accepted; a text in another order, an impossible day such as 31
    // February and an empty text are not.
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral(" 05.03.2024 07:08 "), QStringLiteral("dd.mm.yyyy hh:nn"), dt));
    EXPECT_DOUBLE_EQ(dt, Make(2024, 3, 5, 7, 8));
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral("03/05/2024 7:08 PM"), QStringLiteral("mm/dd/yyyy h:nn am/pm"), dt));
    EXPECT_DOUBLE_EQ(dt, Make(2024, 3, 5, 19, 8));
    EXPECT_FALSE(TryStrToDateTime(QStringLiteral("2024-03-05"), QStringLiteral("dd.mm.yyyy"), dt));
    EXPECT_FALSE(TryStrToDateTime(QStringLiteral("31.02.2024"), QStringLiteral("dd.mm.yyyy"), dt));
    EXPECT_FALSE(TryStrToDateTime(QString(), QStringLiteral("dd.mm.yyyy"), dt));
}

TEST(DateTimeFormat, ConversionsKeepTheWallClock)
{
    const QDateTime v(QDate(2023, 3, 26), QTime(2, 30)); // a daylight-saving gap in many zones
    TDateTime dt = 0;
    ASSERT_TRUE(TryQDateTimeToDateTime(v, dt));
    const QDateTime back = DateTimeToQDateTime(dt);
    EXPECT_EQ(back.date(), v.date());
    EXPECT_EQ(back.time(), v.time());
    EXPECT_FALSE(TryQDateTimeToDateTime(QDateTime(), dt));
    EXPECT_FALSE(DateTimeToQDateTime(qQNaN()).isValid());
    // The two clock readings happen one after the other, so they may differ by up to a minute,
    // which is 1/1440 of a day.
    EXPECT_NEAR(Now(), FileTimeToLocalDateTime(CurrentFileTime()), 1.0 / 24 / 60);
}

// A date-time holds the years 1 to 9999.
TEST(DateTimeFormat, EncodedYearsAreOneTo9999)
{
    // Value counts just for the valid rows. Year -1 is the year right before year 1 in QDate, so
    // the rows sit on both sides of each limit.
    const struct {
        QDate Date;
        bool Valid;
        TDateTime Value;
    } cases[] = {
        {QDate(1899, 12, 30), true, 0},
        {QDate(1899, 12, 29), true, -1},
        {QDate(2024, 3, 5), true, 45356},
        {QDate(1, 1, 1), true, -693593},
        {QDate(-1, 12, 31), false, 0},
        {QDate(9999, 12, 31), true, 2958465},
        {QDate(10000, 1, 1), false, 0},
        {QDate(), false, 0},
    };
    for (const auto &c : cases) {
        // Starts at 7, which is no expected value, so a call that reports success without writing
        // the result is noticed.
        TDateTime dt = 7;
        EXPECT_EQ(EncodeDateTime(c.Date, 0, dt), c.Valid) << c.Date.toString(Qt::ISODate).toStdString();
        if (c.Valid) {
            EXPECT_DOUBLE_EQ(dt, c.Value) << c.Date.toString(Qt::ISODate).toStdString();
        }
    }
}

} // namespace
