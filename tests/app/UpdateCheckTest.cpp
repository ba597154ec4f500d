// When the weekly update check is due and what it compares against.
#include "app/UpdateCheck.h"

#include "core/settings/IniFileUtils.h"

#include <QDate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Day numbers count from 30 December 1899 as day 0, so 1 January 1900 is day 2.
int DayNumber(int Y, int M, int D)
{
    return static_cast<int>(QDate(1899, 12, 30).daysTo(QDate(Y, M, D)));
}

// Numbered as QDate::dayOfWeek does it, from Monday = 1 to Sunday = 7.
constexpr int Wednesday = 3;

} // namespace

TEST(UpdateCheckRules, DayOfWeekMatchesTheCalendar)
{
    // 45 days in a row across the end of the year, so each weekday comes up at least six times.
    for (int Day = DayNumber(2026, 12, 1); Day < DayNumber(2027, 1, 15); ++Day)
        EXPECT_EQ(DayOfWeek(Day), QDate(1899, 12, 30).addDays(Day).dayOfWeek()) << Day;
}

TEST(UpdateCheckRules, DueTable)
{
    const int LastWed = DayNumber(2026, 12, 9); // a Wednesday
    struct Case
    {
        const char *Name;
        int Today;
        bool Due;
    };
    // The rows separate two conditions: the Tuesday is too early, while the Thursday shows that a
    // missed Wednesday is made up for on a later day.
    const Case Cases[] = {
        {"same weekday 7 days later", DayNumber(2026, 12, 16), true},
        {"Tuesday 6 days later", DayNumber(2026, 12, 15), false},
        {"8 days later on a Thursday", DayNumber(2026, 12, 17), true},
        {"the same day", LastWed, false},
        {"Wednesday 14 days later", DayNumber(2026, 12, 23), true},
    };
    for (const Case &c : Cases)
        EXPECT_EQ(UpdateCheckDue(c.Today, Wednesday, LastWed), c.Due) << c.Name;
    // A Tuesday 7 days after a Tuesday check is not the check's weekday.
    EXPECT_FALSE(UpdateCheckDue(DayNumber(2026, 12, 15), Wednesday, DayNumber(2026, 12, 8)));
}

TEST(UpdateCheckRules, MostRecentUpdateDayTable)
{
    // 16 December 2026 is a Wednesday and gives itself. The Thursday goes back one day, and the
    // Tuesday goes back six days to 9 December.
    EXPECT_EQ(MostRecentUpdateDay(DayNumber(2026, 12, 16), Wednesday), DayNumber(2026, 12, 16));
    EXPECT_EQ(MostRecentUpdateDay(DayNumber(2026, 12, 17), Wednesday), DayNumber(2026, 12, 16));
    EXPECT_EQ(MostRecentUpdateDay(DayNumber(2026, 12, 15), Wednesday), DayNumber(2026, 12, 9));
}

// A declined version is offered again only once a newer one exists.
TEST(UpdateCheckRules, VersionToCompareTable)
{
    const QString Own = QStringLiteral("6.4.0");
    EXPECT_EQ(VersionToCompare(Own, QString()), Own);
    EXPECT_EQ(VersionToCompare(Own, QStringLiteral("6.3.9")), Own);
    EXPECT_EQ(VersionToCompare(Own, QStringLiteral("6.5.0")), QStringLiteral("6.5.0"));
    EXPECT_EQ(VersionToCompare(Own, Own), Own);
}

TEST(UpdateCheckRules, FirstStartDrawsAndStoresTheWeekdayEvenWithoutChecks)
{
    QTemporaryDir Tmp;
    TUpdateSettings Update;
    TVxSettings Settings;
    Settings.StartSettings.CheckUpdates = false;
    TUpdateCheck Check(Update, Settings);
    Check.CfgName = Tmp.filePath("Voskarex.cfg");
    // A fixed draw instead of a random one, so that the stored value can be checked.
    Check.Seams.DrawWeekday = [] { return 5; };
    Check.Seams.Today = [] { return DayNumber(2026, 12, 16); };
    Check.AutoCheckForUpdate();
    EXPECT_EQ(Update.UpdateDay, 5);
    // Read back from the file, so setting Update.UpdateDay alone would not pass; the default 0
    // differs from the drawn 5.
    EXPECT_EQ(TMemIniFile(Check.CfgName).ReadInteger(QStringLiteral("Updates"), QStringLiteral("WeekDay"), 0), 5);
    EXPECT_FALSE(Check.IsUpdating());
}

TEST(UpdateCheckRules, NotDueStartsNothingAndKeepsTheLastCheck)
{
    QTemporaryDir Tmp;
    TUpdateSettings Update;
    Update.UpdateDay = Wednesday;
    Update.LastUpdateCheck = DayNumber(2026, 12, 9);
    TVxSettings Settings;
    Settings.StartSettings.CheckUpdates = true;
    TUpdateCheck Check(Update, Settings);
    Check.CfgName = Tmp.filePath("Voskarex.cfg");
    // A loopback address, so a check started by mistake would not leave this machine.
    Check.Server = QStringLiteral("https://127.0.0.1:9/dl/");
    Check.Seams.Today = [] { return DayNumber(2026, 12, 15); };
    Check.AutoCheckForUpdate();
    EXPECT_FALSE(Check.IsUpdating());
    EXPECT_EQ(Update.LastUpdateCheck, DayNumber(2026, 12, 9));
    // Due, but -noupdate.
    Check.UpdateCheck = false;
    // A Wednesday seven days after the last check, so only UpdateCheck = false holds the check
    // back here.
    Check.Seams.Today = [] { return DayNumber(2026, 12, 16); };
    Check.AutoCheckForUpdate();
    EXPECT_FALSE(Check.IsUpdating());
}
