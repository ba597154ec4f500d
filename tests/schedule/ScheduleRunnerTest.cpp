/*
 * Runs TScheduleRunner against a settable clock and checks which schedules start, with which step,
 * and what date each gets next. Add fills a slot of Tasks, the test sets Clock.Time and calls one
 * of the runner's entry points, and the RunJob seam records the run in Jobs instead of doing a
 * backup. The seam also writes LastTime and LastZyk back into the schedule, because the runner's
 * next decision depends on them. StatusOf and ExitOf make chosen schedules cancel or fail.
 */
#include "schedule/ScheduleRunner.h"
#include "tests/schedule/support/TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// 2024-03-04 is a Monday.
TDateTime March(int Day, int H = 0, int N = 0)
{
    return At(2024, 3, Day, H, N);
}

struct TJob
{
    int Nr;
    int Step; // AktZyk during the run
    TInteraction Ia;
};

// The 16 schedules, a runner whose runs are recorded (a good run records
// its start time and step as the backup run does) and the clock.
class ScheduleRunnerTest : public ::testing::Test
{
protected:
    TTestClock Clock{March(4, 9)};
    // Declared before Runner, which is built on this list; members are initialized in the order of
    // their declaration.
    TAutoTaskList Tasks = TAutoTaskList(AutoTaskCount, TAutoTask(QString()));
    TScheduleRunner Runner{Tasks};
    std::vector<TJob> Jobs;
    std::vector<int> Saved;           // indexes stored
    std::map<int, TBuStatus> StatusOf; // by number; default bsOK
    std::map<int, int> ExitOf;         // by number; default 0
    TDateTime Logon = 0;

    void SetUp() override
    {
        // The exit code is global, so a failure set by an earlier test is cleared here.
        SetExitCode(ecOK, 0);
        Runner.Seams.RunJob = [this](int Nr, TInteraction Ia, const QString &, int, TBuStatus &Status) {
            // Schedule numbers start at 1 and list indexes at 0: schedule 3 is Tasks[2].
            TAutoTask &T = Tasks[static_cast<size_t>(Nr - 1)];
            Jobs.push_back({Nr, T.SchedProps.AktZyk, Ia});
            Status = StatusOf.count(Nr) ? StatusOf[Nr] : bsOK;
            // A failed run returns before LastTime and LastZyk are touched, so to the runner the
            // schedule has not run. A number not in ExitOf gets 0 from the map.
            if (ExitOf[Nr] != ecOK) {
                SetExitCode(ExitOf[Nr], Nr);
                return brError;
            }
            if (Status == bsOK) {
                T.LastTime = Clock.Time;
                if (T.SchedProps.StepMode > 0)
                    T.SchedProps.LastZyk = T.SchedProps.AktZyk;
            }
            return brOK;
        };
        // Saved holds indexes, not numbers, so the values are one less than those Ran returns.
        Runner.Seams.SaveState = [this](int Index, int, bool) { Saved.push_back(Index); };
        Runner.Seams.LogonTime = [this] { return Logon; };
    }

    // Replaces the whole slot, so nothing is left from an earlier case. In WeekDay bit 0 is
    // Monday: 31 is Monday to Friday, 0x04 Wednesday, 0x10 Friday and 127 the whole week. The
    // reference stays good because the list keeps its size.
    TAutoTask &Add(int Nr, TAutoStart Mode, TDateTime Next = 0, unsigned WeekDay = 127)
    {
        TAutoTask &T = Tasks[static_cast<size_t>(Nr - 1)];
        T = TAutoTask(QStringLiteral("/t/task%1.buj").arg(Nr));
        T.BuProcess = Mode;
        T.NextTime = Next;
        T.WeekDay = WeekDay;
        return T;
    }

    std::vector<int> Ran() const
    {
        std::vector<int> R;
        for (const TJob &J : Jobs)
            R.push_back(J.Nr);
        return R;
    }
};

TEST_F(ScheduleRunnerTest, DailyAtRunsOnceAtItsTimeThenWaitsForTheNextWeekday)
{
    TAutoTask &T = Add(1, asDailyAt, March(1, 18), 31); // 18:00 Monday to Friday, last due on Friday
    // The rows build on each other, since NextTime and LastTime carry over. There is no tick at
    // 18:00 on the 6th, so the row for the 7th starts with a date already a day old; it still runs
    // just once and moves on to the 8th.
    const struct
    {
        TDateTime Now;
        bool Runs;
        TDateTime Next;
    } Ticks[] = {
        {March(4, 9), false, March(4, 18)}, // resident since Monday 09:00: today's time is still ahead
        {March(4, 17, 59), false, March(4, 18)},
        {March(4, 18), true, March(5, 18)},
        {March(4, 18, 1), false, March(5, 18)},
        {March(5, 17), false, March(5, 18)},
        {March(5, 18, 2), true, March(6, 18)},
        {March(7, 18), true, March(8, 18)},
        {March(8, 18), true, March(11, 18)}, // Friday: on to Monday
        {March(9, 18), false, March(11, 18)},
    };
    int Row = 0;
    for (const auto &Tick : Ticks) {
        Clock.Time = Tick.Now;
        const size_t Before = Jobs.size();
        EXPECT_EQ(Runner.TimerTick(), Tick.Runs) << "row " << Row;
        EXPECT_EQ(Jobs.size() - Before, Tick.Runs ? 1u : 0u) << "row " << Row;
        EXPECT_DOUBLE_EQ(T.NextTime, Tick.Next) << "row " << Row;
        ++Row;
    }
}

TEST_F(ScheduleRunnerTest, AutoStartAfterAMissedDailyAtRunsOnlyWhenAskedTo)
{
    for (const bool RunIfMissed : {true, false}) {
        Jobs.clear();
        TAutoTask &T = Add(1, asDailyAt, March(8, 18), 31); // missed on Friday
        T.RunIfMissed = RunIfMissed;
        Clock.Time = March(9, 9);                            // Saturday
        bool Stay = false;
        EXPECT_EQ(Runner.RunAutoStart(Stay), brWait);
        EXPECT_TRUE(Stay);
        EXPECT_EQ(Jobs.size(), RunIfMissed ? 1u : 0u);
        // With or without the late run the date moves on to Monday the 11th, as mask 31 leaves out
        // Saturday and Sunday.
        EXPECT_DOUBLE_EQ(T.NextTime, March(11, 18)) << RunIfMissed;
    }
}

TEST_F(ScheduleRunnerTest, AutoStartKinds)
{
    TAutoTask &Daily = Add(1, asDaily);
    // Last run on Sunday evening, so on Monday morning the daily schedule is due again.
    Daily.LastTime = March(3, 20);
    Add(2, asLogon);
    Add(3, asByRequest);
    TAutoTask &Weekly = Add(4, asWeekly, March(4), 0x04); // first logon on Wednesdays
    // Starts as true so that the check below proves that RunAutoStart clears it when no schedule
    // has to be waited for.
    bool Stay = true;
    EXPECT_EQ(Runner.RunAutoStart(Stay), brOK);
    EXPECT_FALSE(Stay);
    EXPECT_EQ(Ran(), (std::vector<int>{1, 2, 4})); // the weekly one was missed: RunIfMissed
    // The next date lies a tenth of a second after midnight on Wednesday the 6th, not on midnight
    // itself.
    EXPECT_DOUBLE_EQ(Weekly.NextTime, March(6) + 0.1 / SecsPerDay);
    EXPECT_EQ(Saved, (std::vector<int>{0, 1, 3}));

    // A second start of the day: the daily one has run, the logon one runs
    // again.
    Jobs.clear();
    Clock.Time = March(4, 14);
    EXPECT_EQ(Runner.RunAutoStart(Stay), brOK);
    // The RunJob seam set the daily schedule's LastTime to 09:00 today, and the weekly one now
    // waits for Wednesday, which leaves number 2.
    EXPECT_EQ(Ran(), (std::vector<int>{2}));
}

TEST_F(ScheduleRunnerTest, AutoStartFirstLogoffSchedules)
{
    TAutoTask &Missed = Add(1, asWeekDay, March(1, 0), 0x01); // Mondays; last Friday's date is past
    TAutoTask &Skipped = Add(2, asWeekDay, March(1, 0), 0x10);
    Skipped.RunIfMissed = false;
    TAutoTask &Later = Add(3, asWeekDay, March(8, 0), 0x10);
    bool Stay = false;
    EXPECT_EQ(Runner.RunAutoStart(Stay), brWait);
    EXPECT_EQ(Ran(), (std::vector<int>{1}));
    // floor drops the time of day, so only the date is compared here.
    EXPECT_DOUBLE_EQ(std::floor(Missed.NextTime), March(4)); // today is a Monday: today's logoff still runs
    EXPECT_DOUBLE_EQ(std::floor(Skipped.NextTime), March(8));
    EXPECT_DOUBLE_EQ(Later.NextTime, March(8));
    EXPECT_TRUE(Stay);
}

TEST_F(ScheduleRunnerTest, WeekdayBoundCycleWaitsForItsFullBackupDay)
{
    TAutoTask &T = Add(1, asDaily);
    T.SchedProps.StepMode = 1;
    T.SchedProps.NumZyk = 7;
    // Counted from 0 for Monday, while steps count from 1, so Wednesday is 2 here and step 3 in
    // the run.
    T.SchedProps.FullZyk = 2; // Wednesday
    T.SchedProps.SchedMode = TSchedMode::smDiff;
    for (int Day = 4; Day <= 7; ++Day) {
        Clock.Time = March(Day, 9);
        bool Stay = false;
        Runner.RunAutoStart(Stay);
    }
    // On Monday and Tuesday there is no full backup yet to build on, so the four starts from the
    // 4th to the 7th give two runs.
    ASSERT_EQ(Jobs.size(), 2u);
    EXPECT_EQ(Jobs[0].Step, 3); // Wednesday, the full step
    EXPECT_EQ(Jobs[1].Step, 4);
    EXPECT_EQ(T.SchedProps.AktZyk, 4);
}

TEST_F(ScheduleRunnerTest, LogoffBackups)
{
    // Each case starts with a date of 18:00 on the 5th. In the third one the session began on the
    // 4th, so the run at 17:00 makes up for that day and the date stays on the 5th for today's own
    // run.
    const struct
    {
        const char *Name;
        TDateTime Now, Logon;
        bool Runs;
        TDateTime Next;
    } Cases[] = {
        {"before its time", March(5, 17), March(5, 8), false, March(5, 18)},
        {"at its time", March(5, 18, 30), March(5, 8), true, March(6, 18)},
        {"a session begun yesterday counts for yesterday", March(5, 17), March(4, 8), true, March(5, 18)},
        {"unknown logon time", March(5, 17), 0, false, March(5, 18)},
    };
    for (const auto &C : Cases) {
        Jobs.clear();
        TAutoTask &T = Add(1, asLogoff, March(5, 18));
        Clock.Time = C.Now;
        Logon = C.Logon;
        int LastError = 0;
        EXPECT_EQ(Runner.RunLogoff(LastError), brOK) << C.Name;
        EXPECT_EQ(Jobs.size(), C.Runs ? 1u : 0u) << C.Name;
        EXPECT_DOUBLE_EQ(T.NextTime, C.Next) << C.Name;
        EXPECT_EQ(LastError, 0) << C.Name;
    }
}

TEST_F(ScheduleRunnerTest, FailedLogoffBackupSetsLastErrorAndCancelAllStops)
{
    Clock.Time = March(5, 19);
    Logon = March(5, 8);
    Add(2, asLogoff, March(5, 18));
    Add(3, asWeekDay, March(5), 127);
    Add(5, asLogoff, March(5, 18));
    ExitOf[3] = ecErrors;
    StatusOf[3] = bsCancelAll;
    int LastError = 0;
    EXPECT_EQ(Runner.RunLogoff(LastError), brError);
    // Schedule 3 cancels all, so number 5 is not started although it is due as well.
    EXPECT_EQ(Ran(), (std::vector<int>{2, 3}));
    // The error was set for schedule 3, which shows as 300 added to ecErrors.
    EXPECT_EQ(LastError, ecErrors + 300);
    EXPECT_DOUBLE_EQ(Tasks[2].NextTime, March(5)); // a failed run keeps its date
}

TEST_F(ScheduleRunnerTest, RequestedRuns)
{
    TAutoTask &Cycle = Add(2, asNone);
    Cycle.AutoEnd = iaQuiet;
    Cycle.SchedProps.StepMode = 1;
    Cycle.SchedProps.NumZyk = 3;
    Cycle.SchedProps.SchedMode = TSchedMode::smDiff;
    bool CancelAll = false;
    // Each good run stores its step in LastZyk and the next one goes on from there; after step 3
    // of 3 it begins again at 1.
    for (int Run = 0; Run < 4; ++Run)
        EXPECT_EQ(Runner.RunRequested("#2", iaNone, CancelAll), brOK);
    ASSERT_EQ(Jobs.size(), 4u);
    EXPECT_EQ((std::vector<int>{Jobs[0].Step, Jobs[1].Step, Jobs[2].Step, Jobs[3].Step}),
              (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(Jobs[0].Ia, iaQuiet); // the schedule's own mode
    EXPECT_EQ(Runner.RunRequested("#2", iaPrompt, CancelAll), brOK);
    EXPECT_EQ(Jobs.back().Ia, iaPrompt);

    Jobs.clear();
    // Not one of these is an error: 17 is past the last schedule, x is no number, slot 4 is still
    // empty, and #0 finds no schedule started by request yet.
    for (const char *Item : {"#17", "#0", "#x", "#4"})
        EXPECT_EQ(Runner.RunRequested(Item, iaNone, CancelAll), brOK) << Item;
    EXPECT_TRUE(Jobs.empty());

    Add(4, asByRequest, 0, 0x02); // Tuesdays
    Add(6, asByRequest, 0, 0x01); // Mondays
    Add(7, asDaily);
    Add(9, asLogon).AutoEnd = iaNone;
    // #0 takes the schedules by request whose weekday is today; the clock stands on a Monday, so 6
    // runs and 4 does not.
    EXPECT_EQ(Runner.RunRequested("#0", iaNone, CancelAll), brOK);
    EXPECT_EQ(Ran(), (std::vector<int>{6}));
    Jobs.clear();
    StatusOf[7] = bsCancelAll;
    // A bare # does not look at the weekday, so number 4 runs on a Monday too. Number 2 has the
    // mode asNone and is left out.
    EXPECT_EQ(Runner.RunRequested("#", iaNone, CancelAll), brOK);
    EXPECT_EQ(Ran(), (std::vector<int>{4, 6, 7})); // cancel all stops before 9
    EXPECT_TRUE(CancelAll);
    EXPECT_EQ(Jobs.front().Ia, iaDelay); // the first one's mode for all
    EXPECT_EQ(Jobs.back().Ia, iaDelay);
}

} // namespace
