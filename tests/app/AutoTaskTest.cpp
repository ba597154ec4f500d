/*
 * Checks how a schedule entry is read from and written to its ini section, and the weekday and
 * cycle codes derived from it. The fixture keeps one ini object per test; Load fills the section
 * and reads a task from it, while the save tests compare the section's text. Expected times are
 * built from Day plus a fraction of a day, so 12:30 is 12.5 / 24.
 */
#include "app/AutoTask.h"

#include "core/text/Exceptions.h"
#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// UTC has no daylight-saving shifts, so midnight is a whole day number and a time can be added as
// a fraction.
TDateTime Day(int Y, int M, int D)
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(0, 0), Qt::UTC), v);
    return v;
}

class AutoTaskTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    // Has no file name, and the tests never call UpdateFile: the sections are used in memory only.
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(QString(), true);
    const QString Sekt = QStringLiteral("AutoTask0");

    // The section is emptied first, so a second Load in the same test sees only its own keys. Keys
    // not passed show the defaults of LoadFromIni.
    TAutoTask Load(std::initializer_list<std::pair<const char *, const char *>> Keys)
    {
        Ini.EraseSection(Sekt);
        for (const auto &[K, V] : Keys)
            Ini.WriteString(Sekt, K, V);
        TAutoTask Task(QStringLiteral("/home/anna/tasks/daily.buj"));
        Task.LoadFromIni(Ini, Sekt);
        return Task;
    }
};

TEST_F(AutoTaskTest, CreateAndReset)
{
    const TAutoTask Task(QStringLiteral("/home/anna/tasks/daily.buj"));
    EXPECT_EQ(Task.TaskName, "daily");
    EXPECT_EQ(Task.TaskPath, "/home/anna/tasks/daily.buj");
    EXPECT_TRUE(Task.RunIfMissed);
    EXPECT_EQ(Task.WeekDay, 127u);
    EXPECT_EQ(Task.SchedProps.LastZyk, 1000);
    EXPECT_EQ(Task.AutoEnd, iaDelay);
    EXPECT_FALSE(Task.IsActive());
}

// The stored number carries flags above the seven day bits: 287 = 256 + 31, 543 = 512 + 31 and 799
// = 512 + 256 + 31. 256 is RunIfMissed; in mode 3 the day bits count only when 512 is set, else
// every day applies. Without the key RunIfMissed is false, unlike in a new task.
TEST_F(AutoTaskTest, WeekdayMask)
{
    const struct
    {
        const char *Mode;
        const char *WeekDay;
        unsigned Mask;
        bool RunIfMissed;
    } Cases[] = {
        {"3", nullptr, 127, false},
        {"3", "287", 127, true}, // an old daily-at entry: every day
        {"1", "287", 31, true},
        {"3", "799", 31, true},
        {"3", "543", 31, false},
    };
    for (const auto &Case : Cases) {
        const TAutoTask Task = Case.WeekDay ? Load({{"Mode", Case.Mode}, {"WeekDay", Case.WeekDay}})
                                            : Load({{"Mode", Case.Mode}});
        EXPECT_EQ(Task.WeekDay, Case.Mask) << Case.Mode << " " << (Case.WeekDay ? Case.WeekDay : "-");
        EXPECT_EQ(Task.RunIfMissed, Case.RunIfMissed) << Case.Mode << " " << (Case.WeekDay ? Case.WeekDay : "-");
    }
}

// Two counters share one number, thousands and rest: 3014 is 3 and 14, 2005 is 2 and 5. StepMode 2
// reads FullZyk as 0, and exactly 1000 is not split but stays NumZyk 1000.
TEST_F(AutoTaskTest, Cycles)
{
    TAutoTask Task = Load({{"StepMode", "1"}, {"Cycles", "3014"}, {"ActCycle", "2005"}});
    EXPECT_EQ(Task.SchedProps.FullZyk, 3);
    EXPECT_EQ(Task.SchedProps.NumZyk, 14);
    EXPECT_EQ(Task.SchedProps.WeekZyk, 2);
    EXPECT_EQ(Task.SchedProps.AktZyk, 5);
    Task = Load({{"StepMode", "2"}, {"Cycles", "3014"}});
    EXPECT_EQ(Task.SchedProps.FullZyk, 0);
    EXPECT_EQ(Task.SchedProps.NumZyk, 14);
    Task = Load({{"StepMode", "1"}, {"Cycles", "1000"}});
    EXPECT_EQ(Task.SchedProps.FullZyk, 0);
    EXPECT_EQ(Task.SchedProps.NumZyk, 1000);
}

TEST_F(AutoTaskTest, Times)
{
    const TDateTime Today = std::floor(Now());
    TAutoTask Task = Load({});
    EXPECT_EQ(Task.LastTime, 0);
    // Without stored keys the next start is 8:00 today, a third of a day.
    EXPECT_DOUBLE_EQ(Task.NextTime, Today + 1.0 / 3);

    // Dates are day numbers and times are milliseconds: 45000000 / 3600000 = 12.5 hours. The text
    // after ";" is for people, and values without it read the same.
    Task = Load({{"LastDate", "737999 ; 2021-07-28"}, {"LastTime", "45000000 ; 12:30:00"},
                 {"BackupDate", "738000"}, {"BackupTime", "72000000"}});
    EXPECT_DOUBLE_EQ(Task.LastTime, Day(2021, 7, 28) + 12.5 / 24);
    EXPECT_DOUBLE_EQ(Task.NextTime, Day(2021, 7, 29) + 20.0 / 24);

    // A last run two days ahead cannot be true and reads as 0, meaning never run.
    const QString Future = QString::number(static_cast<qint64>(Today) + IniDayNumberDelta + 2);
    Ini.WriteString(Sekt, "LastDate", Future);
    Task.LoadFromIni(Ini, Sekt);
    EXPECT_EQ(Task.LastTime, 0);

    // 86400000 ms is a full 24 hours, the first value past the end of a day, and it raises instead
    // of rolling over.
    Ini.WriteString(Sekt, "BackupTime", "86400000");
    EXPECT_THROW(Task.LoadFromIni(Ini, Sekt), EConvertError);
}

TEST_F(AutoTaskTest, SaveWritesTheWholeSectionInOrder)
{
    TAutoTask Task(QStringLiteral("/t/weekly.buj"));
    Task.BuProcess = asDailyAt;
    Task.WeekDay = 31;
    Task.SchedProps.StepMode = 1;
    Task.SchedProps.NumZyk = 14;
    Task.SchedProps.FullZyk = 2;
    Task.SchedProps.AktZyk = 3;
    Task.SchedProps.WeekZyk = 1;
    Task.SchedProps.SchedMode = TSchedMode::smDiff2;
    Task.NextTime = Day(2021, 7, 29) + 20.0 / 24;
    // Missing from the expected list below, so SaveToIni has to drop old keys and not just
    // overwrite its own.
    Ini.WriteString(Sekt, "Stale", "x");
    Task.SaveToIni(Ini, Sekt);
    // Compares order as well as content. Cycles is 2 * 1000 + 14, ActCycle 1 * 1000 + 3, and
    // WeekDay 31 + 256 + 512 because RunIfMissed is true by default. A task that never ran stores
    // a plain 0 without the readable date.
    EXPECT_EQ(Ini.ReadSectionValues(Sekt),
              QStringList({"Name=/t/weekly.buj", "Caption=weekly", "Mode=3", "AutoEnd=1", "Priority=3",
                           "ErrorStatus=0", "StepMode=1", "Cycles=2014", "ActCycle=1003", "SchedMode=3",
                           "LastCycle=1000", "WeekDay=799", "LastDate=0", "LastTime=0",
                           "BackupDate=738000 ; 2021-07-29", "BackupTime=72000000 ; 20:00:00"}));

    TAutoTask Back(QStringLiteral("/t/weekly.buj"));
    Back.LoadFromIni(Ini, Sekt);
    EXPECT_EQ(Back.WeekDay, 31u);
    EXPECT_EQ(Back.SchedProps.FullZyk, 2);
    EXPECT_EQ(Back.SchedProps.WeekZyk, 1);
    EXPECT_EQ(Back.SchedProps.SchedMode, TSchedMode::smDiff2);
    EXPECT_DOUBLE_EQ(Back.NextTime, Task.NextTime);
    EXPECT_EQ(Back.GetAltSchedDesc(), "D14-D2");

    Task.LastTime = Day(2021, 7, 28) + 12.5 / 24;
    Task.SchedProps.LastZyk = 3;
    Task.SaveScheduleToIni(Ini, Sekt, 4, true);
    EXPECT_EQ(Ini.ReadString(Sekt, "ErrorStatus", ""), "4");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastDate", ""), "737999 ; 2021-07-28");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastTime", ""), "45000000 ; 12:30:00");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastCycle", ""), "3");
    // With false the error status is still written.
    Task.SaveScheduleToIni(Ini, Sekt, 5, false);
    EXPECT_EQ(Ini.ReadString(Sekt, "ErrorStatus", ""), "5");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastCycle", ""), "3");

    // Braces are needed: with parentheses this line would declare a function. A task without a
    // path is saved as mode 0, whatever BuProcess says.
    TAutoTask Unused{QString()};
    Unused.BuProcess = asLogon;
    Unused.SaveToIni(Ini, "AutoTask1");
    EXPECT_EQ(Ini.ReadString("AutoTask1", "Mode", ""), "0");
}

TEST_F(AutoTaskTest, WeekdaysAndCodes)
{
    TAutoTask Task(QStringLiteral("x.buj"));
    // Bit 6 is Sunday, the last day of a week that starts on Monday. The half day added shows that
    // the time of day does not matter.
    Task.WeekDay = 0x40;
    EXPECT_TRUE(Task.WeekdayInSchedule(Day(2024, 3, 3) + 0.5)); // a Sunday
    EXPECT_FALSE(Task.WeekdayInSchedule(Day(2024, 3, 4)));
    EXPECT_EQ(Task.GetAltSchedDesc(), "");
    // The code's prefix depends on StepMode, DW for 2 and D for 1, followed by NumZyk; a set
    // SchedMode adds its suffix.
    Task.SchedProps.StepMode = 2;
    Task.SchedProps.NumZyk = 4;
    EXPECT_EQ(Task.GetAltSchedDesc(), "DW4");
    Task.SchedProps.StepMode = 1;
    Task.SchedProps.NumZyk = 7;
    Task.SchedProps.SchedMode = TSchedMode::smIncr;
    EXPECT_EQ(Task.GetAltSchedDesc(), "D7-I");
}

} // namespace
