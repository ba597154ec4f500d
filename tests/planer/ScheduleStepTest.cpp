// Which step of a rotation is due, as a table of days.
#include "planer/ScheduleStep.h"

#include <gtest/gtest.h>

namespace {

// Checks PlanScheduleStep, which takes a schedule, a weekday and a repeat flag and returns a plan:
// run or wait, the mode, the folder name, the next step and the last full step. The schedules here
// with seven steps are weekly and name folders by day and cycle; the others use the plain step
// number. The function hands the new state back in the plan, so a test that runs several steps
// copies NextCyc and LastFull into the schedule before the next call. Weekdays count from 1 for
// Monday to 7 for Sunday; steps count from 1, and NextCyc 0 means not started.
constexpr int Monday = 1, Tuesday = 2, Wednesday = 3;

// Leaves NextCyc and LastFull at their defaults, so the rotation has not started unless a test
// sets them.
TSchedTask Rotation(int Cycles, int Steps, bool Diff, int FirstDay = 1)
{
    TSchedTask S;
    S.SName = QStringLiteral("Daily");
    S.Cycles = Cycles;
    S.Steps = Steps;
    S.Diff = Diff;
    S.FirstDay = FirstDay;
    return S;
}

// The folders of Count starts on the given weekdays in turn, the rotation
// advancing after each.
QStringList Folders(TSchedTask S, int Count, int Weekday = Monday)
{
    QStringList Result;
    for (int i = 0; i < Count; ++i) {
        const TStepPlan Plan = PlanScheduleStep(S, Weekday, false);
        Result << Plan.Folder;
        // Without this each call would plan the first step again. S is a copy, so the caller's
        // schedule stays as it was.
        S.NextCyc = Plan.NextCyc;
        S.LastFull = Plan.LastFull;
    }
    return Result;
}

TEST(ScheduleStep, NumberedRotationRunsFullAtEachCycleStartAndWraps)
{
    QStringList Expected;
    // 4 cycles of 5 steps make 20, hence two digits. (Step - 1) % 5 is 0 for steps 1, 6, 11 and
    // 16, the full ones; the 21st call is step 1 again.
    for (int Step = 1; Step <= 20; ++Step)
        Expected << QStringLiteral("Bu%1%2").arg(Step, 2, 10, QLatin1Char('0')).arg((Step - 1) % 5 == 0 ? 'F' : 'D');
    Expected << QStringLiteral("Bu01F");
    EXPECT_EQ(Folders(Rotation(4, 5, true), 21), Expected);

    // 10 x 10 is 100 steps, so the number grows to three digits. Index 10 is step 11, the first of
    // the second cycle and therefore full.
    const QStringList Incremental = Folders(Rotation(10, 10, false), 100);
    EXPECT_EQ(Incremental.first(), QStringLiteral("Bu001F"));
    EXPECT_EQ(Incremental[1], QStringLiteral("Bu002I"));
    EXPECT_EQ(Incremental[10], QStringLiteral("Bu011F"));
    EXPECT_EQ(Incremental.last(), QStringLiteral("Bu100I"));
    const QStringList Differential = Folders(Rotation(10, 10, true), 100);
    EXPECT_EQ(Differential.last(), QStringLiteral("Bu100D"));
}

TEST(ScheduleStep, NumberedRotationModesAndStateAfterTheStep)
{
    TSchedTask S = Rotation(4, 5, false);
    // Step 6 opens the second cycle of five, so it is full although Diff is false.
    S.NextCyc = 6;
    S.LastFull = 3; // not changed by a numbered rotation
    const TStepPlan Plan = PlanScheduleStep(S, Tuesday, false);
    EXPECT_EQ(Plan.Kind, TStepPlan::spRun);
    EXPECT_EQ(Plan.Mode, TStepMode::Full);
    EXPECT_EQ(Plan.Folder, QStringLiteral("Bu06F"));
    EXPECT_EQ(Plan.NextCyc, 7);
    EXPECT_EQ(Plan.LastFull, 3);
    EXPECT_FALSE(Plan.CatchUp);
}

TEST(ScheduleStep, WeeklyRotationWaitsForItsFirstFullDay)
{
    const TSchedTask S = Rotation(2, 7, true, Wednesday);
    const TStepPlan Monday1 = PlanScheduleStep(S, Monday, false);
    EXPECT_EQ(Monday1.Kind, TStepPlan::spWaitFirstDay);
    EXPECT_EQ(Monday1.NextCyc, 0);
    const TStepPlan Wednesday1 = PlanScheduleStep(S, Wednesday, false);
    EXPECT_EQ(Wednesday1.Kind, TStepPlan::spRun);
    EXPECT_EQ(Wednesday1.Mode, TStepMode::Full);
    EXPECT_EQ(Wednesday1.Folder, QStringLiteral("BuWe1F"));
    EXPECT_EQ(Wednesday1.NextCyc, 2);
    EXPECT_EQ(Wednesday1.LastFull, 1);
}

TEST(ScheduleStep, WeeklyRotationCatchesUpAMissedFullBackup)
{
    for (const bool Diff : {true, false}) {
        TSchedTask S = Rotation(2, 7, Diff, Monday);
        S.NextCyc = 8; // cycle 1 ran every day, the Monday of cycle 2 was missed
        S.LastFull = 1;
        const TStepPlan Plan = PlanScheduleStep(S, Tuesday, false);
        EXPECT_TRUE(Plan.CatchUp);
        EXPECT_EQ(Plan.CatchUpFolder, QStringLiteral("BuMo2F"));
        // The missed full and Tuesday's own backup share one advance: NextCyc goes from 8 to 9,
        // not 10, and step 8 becomes the last full one.
        EXPECT_EQ(Plan.CatchUpStep, 8);
        EXPECT_EQ(Plan.Folder, Diff ? QStringLiteral("BuTu2D") : QStringLiteral("BuTu2I"));
        EXPECT_EQ(Plan.NextCyc, 9);
        EXPECT_EQ(Plan.LastFull, 8);
    }
}

TEST(ScheduleStep, WeeklyFullDayRunsNoCatchUp)
{
    TSchedTask S = Rotation(2, 7, true, Monday);
    S.NextCyc = 8;
    S.LastFull = 1;
    const TStepPlan Plan = PlanScheduleStep(S, Monday, false);
    EXPECT_FALSE(Plan.CatchUp);
    EXPECT_EQ(Plan.Folder, QStringLiteral("BuMo2F"));
    EXPECT_EQ(Plan.LastFull, 8);
    // The last step of the rotation wraps to the first.
    S.NextCyc = 14;
    // The full backup of cycle 2, step 8, is on record, so this Tuesday has nothing to catch up.
    S.LastFull = 8;
    const TStepPlan Last = PlanScheduleStep(S, Tuesday, false);
    EXPECT_FALSE(Last.CatchUp);
    EXPECT_EQ(Last.Folder, QStringLiteral("BuTu2D"));
    EXPECT_EQ(Last.NextCyc, 1);
}

TEST(ScheduleStep, RunningAgainRepeatsTheLastStep)
{
    TSchedTask S = Rotation(4, 5, true);
    S.NextCyc = 3;
    // The flag repeats the step before NextCyc: 3 gives step 2, and 1 goes back over the start to
    // 4 x 5 = 20.
    const TStepPlan Plan = PlanScheduleStep(S, Monday, true);
    EXPECT_EQ(Plan.Folder, QStringLiteral("Bu02D"));
    EXPECT_EQ(Plan.NextCyc, 3) << "the stored step is unchanged";
    S.NextCyc = 1;
    const TStepPlan Wrapped = PlanScheduleStep(S, Monday, true);
    EXPECT_EQ(Wrapped.Folder, QStringLiteral("Bu20D"));
    EXPECT_EQ(Wrapped.NextCyc, 1);
    // A rotation that has not started has nothing to repeat.
    S.NextCyc = 0;
    EXPECT_EQ(PlanScheduleStep(S, Monday, true).Folder, QStringLiteral("Bu01F"));
}

TEST(ScheduleStep, WeeklyRotationWithoutAWeekdayNeverRuns)
{
    // None of these is a weekday from 1 to 7, so no day matches, neither for a new rotation nor
    // for one already at step 5, and NextCyc is kept.
    for (const int FirstDay : {0, 8, -1, 1000}) {
        TSchedTask S = Rotation(2, 7, true, FirstDay);
        for (const int Next : {0, 5}) {
            S.NextCyc = Next;
            for (int Day = Monday; Day <= 7; ++Day) {
                const TStepPlan Plan = PlanScheduleStep(S, Day, false);
                EXPECT_EQ(Plan.Kind, TStepPlan::spWaitFirstDay) << FirstDay << " " << Next << " " << Day;
                EXPECT_EQ(Plan.NextCyc, Next);
            }
        }
    }
}

TEST(ScheduleStep, NamesAndCodes)
{
    EXPECT_EQ(DayCode(1), QStringLiteral("Mo"));
    EXPECT_EQ(DayCode(7), QStringLiteral("Su"));
    // Numbers outside 1 to 7 give an empty code.
    EXPECT_EQ(DayCode(0), QString());
    EXPECT_EQ(DayCode(8), QString());
    EXPECT_EQ(StepModeOption(TStepMode::Differential), QStringLiteral("differential"));
    EXPECT_EQ(StepModeText(TStepMode::Incremental), QStringLiteral("Incremental"));
}

} // namespace
