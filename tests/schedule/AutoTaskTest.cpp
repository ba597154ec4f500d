/*
 * Tests the scheduled task record: its defaults, its form in an ini section, and the texts that
 * describe its schedule. The fixture writes raw key values into a section and loads a task from
 * them, which pins down how packed numbers are split and how missing or impossible values are
 * replaced. Saving is checked against the complete section text and by loading it back. Texts that
 * depend on the current day run under a TTestClock set to a Monday noon. The last test covers the
 * lookups over a list of tasks.
 */
#include "schedule/AutoTask.h"
#include "schedule/AutoTaskList.h"
#include "tests/schedule/support/TestClock.h"

#include "core/fs/FileUtils.h"
#include "core/settings/IniFileUtils.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Midnight of a date, taken in UTC so that no local clock change can shift it. Tests add the time
// of day as a fraction: 12.5 / 24 is 12:30.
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
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(QString(), true);
    const QString Sekt = QStringLiteral("AutoTask0");

    TAutoTask Load(std::initializer_list<std::pair<const char *, const char *>> Keys)
    {
        // Keys of an earlier Load in the same test would otherwise stay behind and hide the
        // default of a missing key.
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
    // A path alone does not schedule a task; it stays inactive until it gets a start kind.
    EXPECT_FALSE(Task.IsActive());
}

TEST_F(AutoTaskTest, WeekdayMask)
{
    // The stored number holds the weekdays in its low seven bits, 256 for RunIfMissed, and 512 to
    // say that the weekdays apply to a daily-at task. 287 is 256 + 31, so mode 3 ignores the 31
    // and takes every day, while mode 1 uses it. 799 is 512 + 256 + 31, and 543 is the same
    // without RunIfMissed. A missing key clears RunIfMissed, although a new task has it set.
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

TEST_F(AutoTaskTest, Cycles)
{
    // Both numbers pack two values by thousands: 3014 is full day 3 of a 14-step cycle, and 2005
    // is week 2, step 5.
    TAutoTask Task = Load({{"StepMode", "1"}, {"Cycles", "3014"}, {"ActCycle", "2005"}});
    EXPECT_EQ(Task.SchedProps.FullZyk, 3);
    EXPECT_EQ(Task.SchedProps.NumZyk, 14);
    EXPECT_EQ(Task.SchedProps.WeekZyk, 2);
    EXPECT_EQ(Task.SchedProps.AktZyk, 5);
    // Only the daily step mode has a full day, so the thousands are dropped here.
    Task = Load({{"StepMode", "2"}, {"Cycles", "3014"}});
    EXPECT_EQ(Task.SchedProps.FullZyk, 0);
    EXPECT_EQ(Task.SchedProps.NumZyk, 14);
    // Exactly 1000 is a count of 1000 steps, not full day 1 with no steps.
    Task = Load({{"StepMode", "1"}, {"Cycles", "1000"}});
    EXPECT_EQ(Task.SchedProps.FullZyk, 0);
    EXPECT_EQ(Task.SchedProps.NumZyk, 1000);
}

TEST_F(AutoTaskTest, Times)
{
    const TTestClock Clock(At(2024, 3, 4, 12));
    const TDateTime Today = At(2024, 3, 4);
    TAutoTask Task = Load({});
    EXPECT_EQ(Task.LastTime, 0);
    // Without stored values the next start is today at 08:00, a third of a day.
    EXPECT_DOUBLE_EQ(Task.NextTime, Today + 1.0 / 3);

    // Dates are stored as day numbers and times as milliseconds since midnight: 45000000 / 3600000
    // is 12.5 hours. The text after the semicolon is for readers only and may be absent.
    Task = Load({{"LastDate", "737999 ; 2021-07-28"}, {"LastTime", "45000000 ; 12:30:00"},
                 {"BackupDate", "738000"}, {"BackupTime", "72000000"}});
    EXPECT_DOUBLE_EQ(Task.LastTime, Day(2021, 7, 28) + 12.5 / 24);
    EXPECT_DOUBLE_EQ(Task.NextTime, Day(2021, 7, 29) + 20.0 / 24);

    // A last run two days ahead of the clock cannot have happened. It must be reset to 0 even
    // though the task already holds a valid last time from the load before.
    const QString Future = QString::number(static_cast<qint64>(Today) + IniDayNumberDelta + 2);
    Ini.WriteString(Sekt, "LastDate", Future);
    Task.LoadFromIni(Ini, Sekt);
    EXPECT_EQ(Task.LastTime, 0);
}

TEST_F(AutoTaskTest, TimesOutsideADayReadAsTheDefault)
{
    // 86400000 is a full 24 hours and so one past the last millisecond of a day. The date is kept
    // and only the time falls back, to midnight for the last run and to 08:00 for the next. In the
    // second row the number decides, not the valid time written after it.
    const struct
    {
        const char *LastTime, *BackupTime;
        double LastHours, NextHours;
    } Cases[] = {
        {"86400000", "86400000", 0, 8},
        {"-5 ; 23:59:59", "-1", 0, 8},
        {"45000000", "72000000", 12.5, 20},
    };
    for (const auto &C : Cases) {
        const TAutoTask Task = Load({{"LastDate", "737999"}, {"LastTime", C.LastTime}, {"BackupDate", "738000"},
                                     {"BackupTime", C.BackupTime}});
        EXPECT_DOUBLE_EQ(Task.LastTime, Day(2021, 7, 28) + C.LastHours / 24) << C.LastTime;
        EXPECT_DOUBLE_EQ(Task.NextTime, Day(2021, 7, 29) + C.NextHours / 24) << C.BackupTime;
    }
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
    // A foreign key in the section must be gone afterwards: saving replaces the section and does
    // not merge into it.
    Ini.WriteString(Sekt, "Stale", "x");
    Task.SaveToIni(Ini, Sekt);
    // The packed values follow from the fields above: Cycles is 2 * 1000 + 14, ActCycle is 1 *
    // 1000 + 3, and WeekDay is 31 + 256 for RunIfMissed + 512 for daily-at. The order of the keys
    // is part of the check.
    EXPECT_EQ(Ini.ReadSectionValues(Sekt),
              QStringList({"Name=/t/weekly.buj", "Caption=weekly", "Mode=3", "AutoEnd=1", "Priority=3",
                           "ErrorStatus=0", "StepMode=1", "Cycles=2014", "ActCycle=1003", "SchedMode=3",
                           "LastCycle=1000", "WeekDay=799", "LastDate=0", "LastTime=0",
                           "BackupDate=738000 ; 2021-07-29", "BackupTime=72000000 ; 20:00:00"}));

    // The second task starts from defaults, so the values compared below can only come from the
    // section.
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
    // After a run the status is stored together with the date, time and step of that run; the
    // later call with false still writes its status.
    Task.SaveScheduleToIni(Ini, Sekt, 4, true);
    EXPECT_EQ(Ini.ReadString(Sekt, "ErrorStatus", ""), "4");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastDate", ""), "737999 ; 2021-07-28");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastTime", ""), "45000000 ; 12:30:00");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastCycle", ""), "3");
    Task.SaveScheduleToIni(Ini, Sekt, 5, false);
    EXPECT_EQ(Ini.ReadString(Sekt, "ErrorStatus", ""), "5");
    EXPECT_EQ(Ini.ReadString(Sekt, "LastCycle", ""), "3");

    // A task without a path is an unused slot and is saved as inactive, whatever start kind it
    // holds.
    TAutoTask Unused{QString()};
    Unused.BuProcess = asLogon;
    Unused.SaveToIni(Ini, "AutoTask1");
    EXPECT_EQ(Ini.ReadString("AutoTask1", "Mode", ""), "0");
}

TEST_F(AutoTaskTest, WeekdaysAndCodes)
{
    TAutoTask Task(QStringLiteral("x.buj"));
    // Bit 6 is Sunday. The time of day plays no part, so noon on that day counts as well.
    Task.WeekDay = 0x40;
    EXPECT_TRUE(Task.WeekdayInSchedule(Day(2024, 3, 3) + 0.5)); // a Sunday
    EXPECT_FALSE(Task.WeekdayInSchedule(Day(2024, 3, 4)));
    EXPECT_EQ(Task.GetAltSchedDesc(), "");
    Task.SchedProps.StepMode = 2;
    Task.SchedProps.NumZyk = 4;
    // The short code is built from step mode, step count and backup mode; the normal mode adds no
    // suffix.
    EXPECT_EQ(Task.GetAltSchedDesc(), "DW4");
    Task.SchedProps.StepMode = 1;
    Task.SchedProps.NumZyk = 7;
    Task.SchedProps.SchedMode = TSchedMode::smIncr;
    EXPECT_EQ(Task.GetAltSchedDesc(), "D7-I");
}

TEST_F(AutoTaskTest, ScheduleDescription)
{
    // The fixed Monday noon makes 18:00 on the same day still to come and gives "Today" and
    // "Tomorrow" a known meaning.
    const TTestClock Clock(At(2024, 3, 4, 12)); // a Monday
    const TDateTime Today18 = At(2024, 3, 4, 18), Friday18 = At(2024, 3, 8, 18);
    // asDaily speaks of tomorrow although its next time is still today. asWeekly and asWeekDay
    // differ in the event they wait for, the first logon or the first logoff of the day.
    const struct
    {
        TAutoStart Mode;
        TDateTime Next;
        const char *Text;
    } Cases[] = {
        {asLogon, Today18, "On next logon"},
        {asDaily, Today18, "Tomorrow on logon"},
        {asDailyAt, Today18, "Today at 18:00"},
        {asDailyAt, Friday18, "Next Friday at 18:00"},
        {asDailyAt, At(2024, 3, 11, 18), "Today at 18:00"}, // only the weekday counts
        {asLogoff, Friday18, "On logoff not before 18:00"},
        {asWeekly, Friday18, "On first logon on Friday"},
        {asWeekDay, Today18, "Today on next logoff"},
        {asWeekDay, Friday18, "On first logoff on Friday"},
        {asByRequest, Today18, "By request"},
        {asNone, Today18, "Deactivated"},
    };
    for (const auto &C : Cases) {
        TAutoTask Task(QStringLiteral("/t/a.buj"));
        Task.BuProcess = C.Mode;
        Task.NextTime = C.Next;
        EXPECT_EQ(Task.GetScheduleDesc(), C.Text) << C.Mode;
    }
    TAutoTask Unused{QString()};
    Unused.BuProcess = asLogon;
    EXPECT_EQ(Unused.GetScheduleDesc(), "");
}

TEST_F(AutoTaskTest, ScheduleInfo)
{
    // WeekZyk and FullZyk count from 0 and AktZyk from 1, so FullZyk 2 and AktZyk 3 are both
    // Wednesday, and WeekZyk 1 is the second week. The two-level modes show 8 steps as 2x4. The
    // last row has whole weeks too, but in normal mode there is no full day, so the step is a
    // plain day number.
    const struct
    {
        int StepMode, NumZyk, AktZyk, WeekZyk, FullZyk;
        TSchedMode Mode;
        const char *Text;
    } Cases[] = {
        {0, 7, 1, 0, 0, TSchedMode::smDiff, "No schedule configured!"},
        {1, 5, 2, 0, 0, TSchedMode::smNormal, "Mode: As defined in task\r\nDaily change (5 days)\r\nCurrent step: 2nd day"},
        {2, 4, 3, 0, 0, TSchedMode::smIncr,
         "Mode: As in task + Incremental\r\nDaily - weekly change (4 weeks)\r\nCurrent step: 3rd week"},
        {3, 8, 1, 0, 0, TSchedMode::smDiff2,
         "Mode: As in task + Differential\r\nWeekly change (2x4 weeks)\r\nCurrent step: 1st week"},
        {1, 7, 3, 0, 2, TSchedMode::smDiff,
         "Mode: As in task + Differential\r\nDaily - 1-week cycle\r\nFull on each Wednesday\r\nCurrent step: Wed"},
        {1, 28, 5, 1, 0, TSchedMode::smIncr2,
         "Mode: As in task + Incremental\r\nDaily - 4-week cycle\r\nFull on each 2nd Monday\r\n"
         "Current step: Fri, 2nd week"},
        {1, 14, 5, 1, 0, TSchedMode::smNormal,
         "Mode: As defined in task\r\nDaily change (14 days)\r\nCurrent step: 5th day"},
    };
    for (const auto &C : Cases) {
        TAutoTask Task(QStringLiteral("/t/a.buj"));
        Task.SchedProps.StepMode = C.StepMode;
        Task.SchedProps.NumZyk = C.NumZyk;
        Task.SchedProps.AktZyk = C.AktZyk;
        Task.SchedProps.WeekZyk = C.WeekZyk;
        Task.SchedProps.FullZyk = C.FullZyk;
        Task.SchedProps.SchedMode = C.Mode;
        EXPECT_EQ(Task.GetScheduleInfo(), C.Text) << C.StepMode << " " << C.NumZyk;
    }
}

TEST_F(AutoTaskTest, ListQueries)
{
    // The same path is put into slots 1 and 4 on purpose: only the second one is active and has a
    // cycle.
    TAutoTaskList Tasks(AutoTaskCount, TAutoTask(QString()));
    Tasks[1] = TAutoTask(QStringLiteral("/t/a.buj"));
    Tasks[4] = TAutoTask(QStringLiteral("/t/a.buj"));
    Tasks[4].BuProcess = asDaily;
    Tasks[4].SchedProps.StepMode = 1;
    Tasks[6] = TAutoTask(QStringLiteral("/t/b.buj"));
    Tasks[6].SchedProps.StepMode = 1; // a cycle, but inactive

    EXPECT_EQ(AutoTaskIndexOf(Tasks, "/t/a.buj"), 1);
    // The third argument is the slot where the search begins, so passing one more than the last
    // hit walks through all entries of a path.
    EXPECT_EQ(AutoTaskIndexOf(Tasks, "/t/a.buj", 2), 4);
    EXPECT_EQ(AutoTaskIndexOf(Tasks, "/t/a.buj", 5), -1);
    EXPECT_EQ(AutoTaskIndexOf(Tasks, "/t/A.buj"), -1); // paths keep their case
    EXPECT_EQ(AutoTaskIndexOf(Tasks, ""), -1);
    EXPECT_TRUE(AutoTaskIsActive(Tasks, 4));
    EXPECT_FALSE(AutoTaskIsActive(Tasks, 1));
    // Indexes just outside the list at both ends must give false and not be used for access.
    EXPECT_FALSE(AutoTaskIsActive(Tasks, -1));
    EXPECT_FALSE(AutoTaskIsActive(Tasks, AutoTaskCount));
    EXPECT_EQ(GetFreeAutoTask(Tasks), 0);
    // Slot 1 holds this path without a schedule, so a check that stopped at the first match would
    // answer wrongly.
    EXPECT_TRUE(CheckSchedule(Tasks, "/t/a.buj"));
    EXPECT_FALSE(CheckSchedule(Tasks, "/t/b.buj"));
    EXPECT_EQ(GetSchedule(Tasks, 4), "Tomorrow on logon");
    EXPECT_EQ(GetSchedule(Tasks, 16), "");
    // With a path in every slot no free one is left, which is reported as -1.
    for (TAutoTask &T : Tasks)
        T = TAutoTask(QStringLiteral("/t/x.buj"));
    EXPECT_EQ(GetFreeAutoTask(Tasks), -1);
}

} // namespace
