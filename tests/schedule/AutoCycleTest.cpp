/*
 * Tests the stepping of backup cycles on fixed days of March 2024. GetCycleStep turns a task, a
 * start kind and a day into a code, SetCycleStep applies the code before the run and returns the
 * one that SaveCycleStep stores afterwards; RunOnce makes the three calls in that order.
 * MissedFullStep names a full backup that is still owed, and RunMissedFullBackup runs it without
 * moving the cycle. The step, week and last-run fields of the TAutoTask carry the state from one
 * run to the next.
 */
#include "schedule/AutoCycle.h"
#include "tests/schedule/support/TestClock.h"

#include <gtest/gtest.h>

namespace {

// 2024-03-04 is a Monday.
constexpr int Mon = 4, Tue = 5, Wed = 6, Thu = 7, Fri = 8, Sat = 9, Sun = 10;

TDateTime March(int Day, int H = 0, int N = 0)
{
    return At(2024, 3, Day, H, N);
}

// The cycle fields in the order in which the case tables fill them. The defaults describe a task
// without a cycle; a LastZyk of 1000 marks a cycle that has not begun.
struct TCycle
{
    int StepMode = 0;
    int NumZyk = 1;
    int AktZyk = 1;
    int LastZyk = 1000;
    int WeekZyk = 0;
    int FullZyk = 0;
    TSchedMode SchedMode = TSchedMode::smNormal;
};

TAutoTask MakeTask(const TCycle &C, TDateTime LastTime = 0, unsigned WeekDay = 127)
{
    TAutoTask T(QStringLiteral("/t/a.buj"));
    T.SchedProps.StepMode = C.StepMode;
    T.SchedProps.NumZyk = C.NumZyk;
    T.SchedProps.AktZyk = C.AktZyk;
    T.SchedProps.LastZyk = C.LastZyk;
    T.SchedProps.WeekZyk = C.WeekZyk;
    T.SchedProps.FullZyk = C.FullZyk;
    T.SchedProps.SchedMode = C.SchedMode;
    T.LastTime = LastTime;
    // The start time is fixed at 08:00, so a day passed as plain midnight lies before it.
    T.NextTime = March(Mon, 8);
    T.WeekDay = WeekDay;
    return T;
}

TEST(AutoCycleTest, WeekdayHelpers)
{
    EXPECT_EQ(WeekdayOf(March(Mon, 23, 59)), 1);
    EXPECT_EQ(WeekdayOf(March(Sun)), 7);
    // Bit 0 is Monday, bit 6 is Sunday, and higher bits are ignored: 6 holds Tuesday and Wednesday
    // and gives 2, while 0x80 holds no weekday and gives 0.
    const struct
    {
        int Mask, First;
    } Masks[] = {{0, 0}, {1, 1}, {6, 2}, {0x40, 7}, {0x80, 0}, {0x1FF, 1}};
    for (const auto &M : Masks)
        EXPECT_EQ(FirstWeekdayOfMask(M.Mask), M.First) << M.Mask;

    // The search begins on From itself or on the day after, and keeps the time of day. An empty
    // mask ends seven days after that first candidate: Tuesday the 5th gives the 12th or the 13th.
    const struct
    {
        unsigned Mask;
        bool OnOrAfter;
        TDateTime From, Result;
    } Days[] = {
        {31, true, March(Sat, 10), March(11, 10)}, // Monday to Friday: on to Monday
        {31, false, March(Fri, 10), March(11, 10)},
        {31, true, March(Fri, 10), March(Fri, 10)},
        {0x40, false, March(Sun, 18), March(17, 18)}, // Sundays only: a week on
        {0, true, March(Tue, 9), March(Tue + 7, 9)},
        {0, false, March(Tue, 9), March(Tue + 8, 9)},
    };
    for (const auto &D : Days)
        EXPECT_DOUBLE_EQ(NextScheduledDay(D.Mask, D.OnOrAfter, D.From), D.Result) << D.Mask << " " << D.OnOrAfter;
}

TEST(AutoCycleTest, GetCycleStep)
{
    const TCycle Plain3{1, 3, 1, 1};
    const TCycle Week7Wed{1, 7, 1, 1000, 0, 2, TSchedMode::smDiff};
    const TCycle Week7Normal{1, 7, 1, 1000, 0, 2, TSchedMode::smNormal};
    const TCycle Week14Running{1, 14, 5, 5, 0, 0, TSchedMode::smNormal};
    const TCycle Weekly4{2, 4, 2, 2};
    const TCycle OnePerWeek{3, 4, 4, 4};
    // A plain code is the step to store for the next run; CycleStepFlag plus a number is the step
    // to run now. Week14Running last ran on Friday of week 0, so the Monday after is day 7 + 1 = 8
    // of the cycle. Weekly4 stays on step 2 until the week changes and then takes step 3.
    const struct
    {
        const char *Name;
        TCycle Cycle;
        TDateTime LastTime;
        unsigned WeekDay;
        TAutoStart Kind;
        TDateTime Day;
        int Code;
        int WeekZyk;
    } Cases[] = {
        {"no cycle", TCycle{}, 0, 127, asDaily, March(Mon), CycleStepNone, 0},
        {"daily, last run yesterday", Plain3, March(3, 9), 127, asDaily, March(Mon), 2, 0},
        {"daily, ran today", Plain3, March(Mon, 9), 127, asDaily, March(Mon), CycleStepNotDue, 0},
        {"daily, ran today, logon", Plain3, March(Mon, 9), 127, asLogon, March(Mon), 2, 0},
        {"daily, ran today, logoff", Plain3, March(Mon, 9), 127, asLogoff, March(Mon), 2, 0},
        {"daily wraps", TCycle{1, 3, 3, 3}, March(3), 127, asDaily, March(Mon), 1, 0},
        {"waiting, not the full day", Week7Wed, 0, 127, asDaily, March(Mon), CycleStepNotDue, 0},
        {"waiting, the full day", Week7Wed, 0, 127, asDaily, March(Wed), CycleStepFlag + 3, 0},
        {"waiting without modes", Week7Normal, 0, 127, asDaily, March(Mon), CycleStepFlag + 1, 0},
        {"next week of the cycle", Week14Running, March(Fri, 10), 127, asDaily, March(11), CycleStepFlag + 8, 1},
        {"same day before the start time", Week14Running, March(Fri, 10), 127, asLogon, March(Fri),
         CycleStepNotDue, 0},
        {"weekly, same week", Weekly4, March(Wed, 9), 127, asDaily, March(Fri), CycleStepFlag + 2, 0},
        {"weekly, next week", Weekly4, March(Wed, 9), 127, asDaily, March(11), CycleStepFlag + 3, 0},
        {"weekly, waiting", TCycle{2, 4, 2, 1000}, March(Wed, 9), 127, asDaily, March(11), CycleStepFlag + 2, 0},
        {"one per week at logon, same week", OnePerWeek, March(Wed, 9), 127, asDaily, March(Sun),
         CycleStepNotDue, 0},
        {"one per week at logon, next week", OnePerWeek, March(Wed, 9), 127, asDaily, March(11), CycleStepFlag + 1,
         0},
        {"one per week on weekdays, before the first", OnePerWeek, March(Wed, 9), 2, asWeekly, March(11),
         CycleStepFlag + 1, 0},
        {"one per week on weekdays, after the first", OnePerWeek, March(Wed, 9), 2, asWeekly, March(13),
         CycleStepNotDue, 0},
        {"one per week, no weekday", OnePerWeek, March(Wed, 9), 0, asWeekly, March(11), CycleStepNotDue, 0},
        {"zero steps read from a file", TCycle{1, 0, 1, 1}, March(3), 127, asDaily, March(Mon), 1, 0},
    };
    for (const auto &C : Cases) {
        // Each case needs its own task because GetCycleStep can move WeekZyk on in the task it is
        // given, as the step into the second week shows.
        TAutoTask T = MakeTask(C.Cycle, C.LastTime, C.WeekDay);
        EXPECT_EQ(GetCycleStep(T, C.Kind, C.Day), C.Code) << C.Name;
        EXPECT_EQ(T.SchedProps.WeekZyk, C.WeekZyk) << C.Name;
    }
}

// One run as the schedule runner does it: the code, the step set, the run
// recording step and time, the step stored. The step the run used.
int RunOnce(TAutoTask &T, TAutoStart Kind, TDateTime Day)
{
    const int Code = GetCycleStep(T, Kind, Day);
    if (Code < 0)
        return -1;
    // The code to keep can differ from the code applied, so it is the return value that goes to
    // SaveCycleStep.
    const int Keep = SetCycleStep(T, Code);
    const int Used = T.SchedProps.AktZyk;
    T.SchedProps.LastZyk = Used;
    // Half a day puts the run at noon, after the start time of 08:00.
    T.LastTime = Day + 0.5;
    SaveCycleStep(T, Keep);
    return Used;
}

TEST(AutoCycleTest, PlainDailyCycleMovesOnByOneAndWraps)
{
    TAutoTask T = MakeTask(TCycle{1, 3, 1, 1000, 0, 0, TSchedMode::smDiff});
    std::vector<int> Used;
    // Logon starts may repeat within a day, so four runs on the same Monday each move the cycle; a
    // daily start would not be due again after the first.
    for (int Run = 0; Run < 4; ++Run)
        Used.push_back(RunOnce(T, asLogon, March(Mon)));
    EXPECT_EQ(Used, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(T.SchedProps.AktZyk, 2);
}

TEST(AutoCycleTest, WeekdayBoundCycleOverTwoWeeks)
{
    // Full backups on Wednesday; started in waiting state on the Monday.
    TAutoTask T = MakeTask(TCycle{1, 14, 1, 1000, 0, 2, TSchedMode::smDiff2});
    std::vector<int> Used;
    for (int Day = Mon; Day <= Mon + 14; ++Day)
        Used.push_back(RunOnce(T, asDaily, March(Day)));
    // Monday and Tuesday wait for the first Wednesday; then the days of the
    // cycle, the second Wednesday being day 10, and back to week one.
    EXPECT_EQ(Used, (std::vector<int>{-1, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1}));
    // A weekday-bound cycle stores the day just run, not the one after it, so the step is 1 in
    // week 0 after the last Monday.
    EXPECT_EQ(T.SchedProps.WeekZyk, 0);
    EXPECT_EQ(T.SchedProps.AktZyk, 1);
}

TEST(AutoCycleTest, MissedFullStep)
{
    // Full is the step to catch up, 0 for none. FullZyk 2 is Wednesday, which is day 3 in a
    // one-week cycle and 7 + 3 = 10 in the second week of a longer one. A two-level cycle of 10
    // steps has a second full step where its second half begins: step 7 asks for 6, step 3 for 1.
    const struct
    {
        const char *Name;
        TCycle Cycle;
        TDateTime Day;
        int Full;
    } Cases[] = {
        {"plain mode never catches up", TCycle{1, 3, 2, 1000}, March(Thu), 0},
        {"full day passed since the last run", TCycle{1, 7, 4, 6, 0, 2, TSchedMode::smDiff}, March(Thu), 3},
        {"last run after the full day", TCycle{1, 7, 4, 2, 0, 2, TSchedMode::smDiff}, March(Thu), 0},
        {"on the full day itself", TCycle{1, 7, 4, 6, 0, 2, TSchedMode::smDiff}, March(Wed), 0},
        {"cycle not begun", TCycle{1, 7, 4, 1000, 0, 2, TSchedMode::smDiff}, March(Thu), 0},
        {"begin at once", TCycle{1, 7, 1, 0, 0, 2, TSchedMode::smDiff}, March(Mon), 3},
        {"two weeks, this week's full day", TCycle{1, 14, 4, 13, 1, 2, TSchedMode::smDiff2}, March(Thu), 10},
        {"two weeks, the other week's", TCycle{1, 14, 1, 0, 0, 2, TSchedMode::smDiff2}, March(Mon), 10},
        {"other pass, mid-cycle", TCycle{1, 3, 2, 1000, 0, 0, TSchedMode::smDiff}, March(Mon), 1},
        {"other pass, first step", TCycle{1, 3, 1, 1000, 0, 0, TSchedMode::smDiff}, March(Mon), 0},
        {"same pass", TCycle{1, 3, 2, 1, 0, 0, TSchedMode::smIncr}, March(Mon), 0},
        {"two-level, second half", TCycle{2, 10, 7, 1000, 0, 0, TSchedMode::smDiff2}, March(Mon), 6},
        {"two-level, first half", TCycle{2, 10, 3, 1000, 0, 0, TSchedMode::smIncr2}, March(Mon), 1},
        {"two-level, short cycle", TCycle{2, 4, 3, 1000, 0, 0, TSchedMode::smDiff2}, March(Mon), 1},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(MissedFullStep(MakeTask(C.Cycle), C.Day), C.Full) << C.Name;
}

TEST(AutoCycleTest, RunMissedFullBackupPutsStepAndTimeBack)
{
    TAutoTask T = MakeTask(TCycle{1, 3, 2, 1000, 0, 0, TSchedMode::smDiff}, March(3, 9));
    int RanWith = 0;
    // The callback plays the run and records step and time as a real one would, so the checks
    // below can tell what is put back.
    EXPECT_TRUE(RunMissedFullBackup(T, March(Mon), [&] {
        RanWith = T.SchedProps.AktZyk;
        T.SchedProps.LastZyk = T.SchedProps.AktZyk;
        T.LastTime = March(Mon, 12);
    }));
    EXPECT_EQ(RanWith, 1);
    EXPECT_EQ(T.SchedProps.AktZyk, 2);
    // LastZyk is not put back. It marks the full backup of this pass as done, which is why the
    // second call must not run its callback.
    EXPECT_EQ(T.SchedProps.LastZyk, 1);
    EXPECT_DOUBLE_EQ(T.LastTime, March(3, 9));
    EXPECT_FALSE(RunMissedFullBackup(T, March(Mon), [] { ADD_FAILURE() << "ran twice"; }));
}

TEST(AutoCycleTest, SetAndSaveCycleStep)
{
    TAutoTask T = MakeTask(TCycle{2, 4, 2, 2});
    EXPECT_EQ(SetCycleStep(T, 3), 3); // a plain code changes nothing
    EXPECT_EQ(T.SchedProps.AktZyk, 2);
    EXPECT_EQ(SetCycleStep(T, CycleStepFlag + 4), CycleStepFlag + 4);
    EXPECT_EQ(T.SchedProps.AktZyk, 4);
    SaveCycleStep(T, CycleStepFlag + 5); // beyond the cycle: wraps
    EXPECT_EQ(T.SchedProps.AktZyk, 1);
    // A code for a day that is not due leaves the stored step alone.
    SaveCycleStep(T, CycleStepNotDue);
    EXPECT_EQ(T.SchedProps.AktZyk, 1);

    TAutoTask Days = MakeTask(TCycle{1, 14, 1, 1, 0, 0});
    // Day 12 is Friday of the second week, 7 + 5. Setting it returns 13, the number after it, yet
    // saving 13 leaves week 1 and day 5, the day that was run.
    EXPECT_EQ(SetCycleStep(Days, CycleStepFlag + 12), 13);
    SaveCycleStep(Days, 13);
    EXPECT_EQ(Days.SchedProps.WeekZyk, 1);
    EXPECT_EQ(Days.SchedProps.AktZyk, 5);
}

} // namespace
