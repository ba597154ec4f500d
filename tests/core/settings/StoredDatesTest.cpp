/*
 * Checks that dates and times stored as text are read back whatever date order the locale uses,
 * and that texts in a locale's own form can still be read. DateFormat is a shared global that
 * steers how such locale forms are understood, so tests set it before reading and the fixture puts
 * it back. The ini functions are checked last, including the default they return for missing or
 * broken values.
 */
#include "core/fs/FileUtils.h"
#include "core/settings/StoredDates.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Runs a case under one locale form of dates and restores the pattern.
class StoredDatesTest : public ::testing::Test
{
protected:
    void TearDown() override { DateFormat = Saved; }
    // Filled when the fixture is built, before the test body can change the pattern. TearDown also
    // runs after a failed ASSERT, so no pattern leaks into the next test.
    QString Saved = DateFormat;
};

// Builds the expected values; with H, N and S left out it means midnight.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0)
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N, S), Qt::UTC), v);
    return v;
}

} // namespace

TEST_F(StoredDatesTest, FixedFormsRoundTripUnderEveryLocale)
{
    const TDateTime t = At(2024, 3, 5, 21, 7, 9);
    EXPECT_EQ(FormatStoredDate(t), "2024-03-05");
    // The time form has no seconds: 21:07:09 is cut to 21:07.
    EXPECT_EQ(FormatStoredTime(t), "21:07");
    EXPECT_EQ(FormatStoredDateTime(t), "2024-03-05 21:07:09");
    // A fixed-form date never takes the locale's order, whatever it is.
    for (const char *pattern : {"yyyy-MM-dd", "dd.MM.yyyy", "MM/dd/yyyy"}) {
        DateFormat = QString::fromLatin1(pattern);
        TDateTime back = 0;
        ASSERT_TRUE(TryReadStoredDateTime(FormatStoredDateTime(t), back)) << pattern;
        // Date and time are compared in milliseconds, because the fraction of a day is a
        // floating-point number and may differ in its last bits.
        EXPECT_EQ(DateTimeToMSecs(back), DateTimeToMSecs(t)) << pattern;
        ASSERT_TRUE(TryReadStoredDate("2024-03-05", back));
        EXPECT_EQ(back, At(2024, 3, 5)) << pattern;
    }
}

TEST_F(StoredDatesTest, LocaleFormsOfOlderFiles)
{
    struct Case
    {
        const char *Pattern;
        const char *Text;
        TDateTime Expected;
    };
    // Blanks after the dots and two-digit years are accepted, 5.3.24 being 5 March 2024. On the
    // 12-hour clock 12:05 AM is 0:05 and 12:05 PM stays 12:05.
    const Case cases[] = {
        {"dd.MM.yyyy", "31.12.2023 10:15:00", At(2023, 12, 31, 10, 15)},
        {"dd.MM.yyyy", "05.03.2024 8:05", At(2024, 3, 5, 8, 5)},
        {"dd.MM.yyyy", "31. 12. 2023 10:15", At(2023, 12, 31, 10, 15)},
        {"dd.MM.yyyy", "5.3.24", At(2024, 3, 5)},
        {"MM/dd/yyyy", "03/05/2024 9:30:15 PM", At(2024, 3, 5, 21, 30, 15)},
        {"MM/dd/yyyy", "12/31/1999 12:05 AM", At(1999, 12, 31, 0, 5)},
        {"MM/dd/yyyy", "12/31/1999 12:05 PM", At(1999, 12, 31, 12, 5)},
        // A year-first locale meets a day-first text: the day gives it away
        // when it cannot be a month, else day first.
        {"yyyy-MM-dd", "12/31/2023", At(2023, 12, 31)},
        {"yyyy-MM-dd", "05.03.2024", At(2024, 3, 5)},
    };
    for (const Case &c : cases) {
        DateFormat = QString::fromLatin1(c.Pattern);
        TDateTime t = -1;
        ASSERT_TRUE(TryReadStoredDateTime(QString::fromLatin1(c.Text), t)) << c.Text;
        EXPECT_EQ(DateTimeToMSecs(t), DateTimeToMSecs(c.Expected)) << c.Text;
    }
}

TEST_F(StoredDatesTest, TimesAndRejectedTexts)
{
    TDateTime t = 0;
    ASSERT_TRUE(TryReadStoredTime("08:30", t));
    // Times are fractions of a day: 8:30 is 8 * 60 + 30 = 510 of 1440 minutes, and 6:00 is 0.25. A
    // dot may replace the colon.
    EXPECT_EQ(DateTimeToMSecs(t), DateTimeToMSecs(510.0 / 1440));
    ASSERT_TRUE(TryReadStoredTime("6.00", t));
    EXPECT_EQ(DateTimeToMSecs(t), DateTimeToMSecs(0.25));
    ASSERT_TRUE(TryReadStoredTime("11:45 pm", t));
    EXPECT_EQ(FormatStoredTime(t), "23:45");

    DateFormat = QStringLiteral("dd.MM.yyyy");
    // All three readers must refuse each text, so a plain valid date or time does not belong in
    // this list.
    for (const char *bad : {"", "abc", "2023-02-30", "24:00", "10:61", "2023-12", "13:00 PM", "2023-12-31x",
                            "31.12.2023 later", "123456-01-01", "-5.3.2024"}) {
        const QString text = QString::fromLatin1(bad);
        // A failed read leaves the caller's value untouched, so 42 must still be there afterwards.
        TDateTime d = 42, tm = 42, dt = 42;
        EXPECT_FALSE(TryReadStoredDate(text, d)) << bad;
        EXPECT_FALSE(TryReadStoredTime(text, tm)) << bad;
        EXPECT_FALSE(TryReadStoredDateTime(text, dt)) << bad;
        EXPECT_EQ(d, 42);
        EXPECT_EQ(tm, 42);
        EXPECT_EQ(dt, 42);
    }
}

TEST_F(StoredDatesTest, IniReadersFallBackToTheDefault)
{
    TMemIniFile ini(QString{});
    WriteIniDateTime(ini, "S", "When", At(2024, 1, 2, 3, 4, 5));
    WriteIniDate(ini, "S", "Day", At(2024, 1, 2));
    // 0.5 is noon, a whole minute and exact in binary, so it can be compared directly below.
    WriteIniTime(ini, "S", "Clock", 0.5);
    ini.WriteString("S", "Broken", "yesterday");
    EXPECT_EQ(ini.ReadString("S", "When", {}), "2024-01-02 03:04:05");
    EXPECT_EQ(ReadIniDateTime(ini, "S", "When", 0), At(2024, 1, 2, 3, 4, 5));
    EXPECT_EQ(ReadIniDate(ini, "S", "Day", 0), At(2024, 1, 2));
    EXPECT_EQ(ReadIniTime(ini, "S", "Clock", 0), 0.5);
    // The defaults 7 and 8 are unlike any stored value, so they can only come from the fallback.
    EXPECT_EQ(ReadIniDateTime(ini, "S", "Broken", 7), 7);
    EXPECT_EQ(ReadIniDate(ini, "S", "Missing", 8), 8);
}
