/*
 * Decides which step of its cycle an automatic task runs and keeps the counters in SchedProps.
 * Around a run the order is GetCycleStep, SetCycleStep, the job, then SaveCycleStep with the code
 * SetCycleStep returned. AktZyk holds the step itself during the job and the stored form
 * afterwards; in cycles tied to weekdays that form is a weekday, with the week in WeekZyk.
 * RunMissedFullBackup runs an extra full step without moving AktZyk.
 */
#include "schedule/AutoCycle.h"

#include <cmath>

namespace {

constexpr TDateTime OneSecond = 1.0 / SecsPerDay;

// A stored step count of 0 or less would divide by zero: one step.
int Steps(const TSchedule &S)
{
    return S.NumZyk > 0 ? S.NumZyk : 1;
}

bool WeekdayBound(const TSchedule &S)
{
    // Whole weeks of daily steps tie each step to a weekday: step 10 of 14 is Wednesday of the
    // second week.
    return S.StepMode == 1 && S.NumZyk > 0 && S.NumZyk % 7 == 0;
}

bool TwoLevel(const TSchedule &S)
{
    return S.SchedMode == TSchedMode::smDiff2 || S.SchedMode == TSchedMode::smIncr2;
}

// The Monday that begins the week after the one of Value.
TDateTime MondayAfter(TDateTime Value)
{
    return std::floor(Value) - (WeekdayOf(Value) - 1) + 7;
}

int NextStep(const TSchedule &S)
{
    return CycleStepFlag + 1 + S.AktZyk % Steps(S);
}

} // namespace

int WeekdayOf(TDateTime Value)
{
    return DateTimeToQDateTime(Value).date().dayOfWeek();
}

int FirstWeekdayOfMask(int Mask)
{
    for (int Day = 0; Day < 7; ++Day)
        if (Mask & (1 << Day))
            return Day + 1;
    return 0;
}

TDateTime NextScheduledDay(unsigned Mask, bool OnOrAfter, TDateTime x)
{
    TDateTime Day = OnOrAfter ? x : x + 1;
    // The added second keeps a value rounded to just below midnight from counting as the day
    // before.
    for (int i = 0; i < 7; ++i, Day += 1)
        if (Mask & (1u << (WeekdayOf(Day + OneSecond) - 1)))
            return Day;
    return (OnOrAfter ? x : x + 1) + 7;
}

int GetCycleStep(TAutoTask &Task, TAutoStart Kind, TDateTime x)
{
    TSchedule &S = Task.SchedProps;
    if (S.StepMode <= 0)
        return CycleStepNone;
    const TDateTime Day = std::floor(x);
    if (S.StepMode == 1) {
        // One step a day, except at logon and logoff, which may run again on the same day.
        if (!(std::floor(Task.LastTime) < Day || Kind == asLogoff || Kind == asLogon))
            return CycleStepNotDue;
        if (!WeekdayBound(S))
            return S.AktZyk % Steps(S) + 1;
        const int h = WeekdayOf(x);
        // 1000 stands for no last step yet; a cycle with full steps then waits for its full
        // weekday.
        if (S.LastZyk == 1000)
            return S.SchedMode == TSchedMode::smNormal || h == S.FullZyk + 1 ? CycleStepFlag + h : CycleStepNotDue;
        if (!(Day + (Task.NextTime - std::floor(Task.NextTime)) > Task.LastTime))
            return CycleStepNotDue;
        // A weekday before the stored one means a new week: with 14 steps, WeekZyk 0 and AktZyk 5,
        // a Monday moves on to week 1 and returns 4096 + 8.
        if (7 * S.WeekZyk + h != S.LastZyk && h < S.AktZyk)
            S.WeekZyk = (S.WeekZyk + 1) % (S.NumZyk / 7);
        return CycleStepFlag + h + 7 * S.WeekZyk;
    }
    if (S.LastZyk == 1000)
        return CycleStepFlag + S.AktZyk;
    const bool NextWeekBegun = x + OneSecond > MondayAfter(Task.LastTime);
    if (S.StepMode == 2)
        return NextWeekBegun ? NextStep(S) : CycleStepFlag + S.AktZyk;
    if (Kind == asLogon || Kind == asDaily || Kind == asLogoff)
        return NextWeekBegun ? NextStep(S) : CycleStepNotDue;
    return WeekdayOf(x + OneSecond) > FirstWeekdayOfMask(static_cast<int>(Task.WeekDay)) ? CycleStepNotDue
                                                                                          : NextStep(S);
}

int SetCycleStep(TAutoTask &Task, int Code)
{
    TSchedule &S = Task.SchedProps;
    if (Code <= CycleStepFlag || S.StepMode <= 0)
        return Code;
    S.AktZyk = Code & CycleStepMask;
    // In weekday cycles SaveCycleStep works from AktZyk and needs the code only to be positive.
    return S.StepMode == 1 ? S.AktZyk + 1 : Code;
}

void SaveCycleStep(TAutoTask &Task, int Code)
{
    TSchedule &S = Task.SchedProps;
    if (Code <= 0 || S.StepMode <= 0)
        return;
    if (WeekdayBound(S)) {
        // Step 10 is stored as week 1, weekday 3.
        S.WeekZyk = (S.AktZyk - 1) / 7;
        S.AktZyk = (S.AktZyk - 1) % 7 + 1;
    } else {
        S.AktZyk = ((Code & CycleStepMask) - 1) % Steps(S) + 1;
    }
}

int MissedFullStep(const TAutoTask &Task, TDateTime x)
{
    const TSchedule &S = Task.SchedProps;
    if (S.SchedMode == TSchedMode::smNormal || S.StepMode <= 0)
        return 0;
    const int n = Steps(S);
    const int c = WeekdayOf(x);
    const int e = S.FullZyk + 1;
    if (WeekdayBound(S)) {
        if (c == e || S.LastZyk == 1000)
            return 0;
        // Missed when LastZyk is 0, or when the full weekday has passed and the last step's
        // weekday is later than today's, so that it belongs to an earlier week: full on Monday,
        // last step Friday, today Wednesday.
        if (S.LastZyk != 0 && !(e < c && (S.LastZyk - 1) % 7 + 1 > c))
            return 0;
    } else if ((S.LastZyk - 1) / n == (S.AktZyk - 1) / n || S.AktZyk % n == 1) {
        return 0;
    }
    if (n % 7 == 0) {
        if (!TwoLevel(S))
            return e;
        // A full weekday still ahead this week was missed in the other week: full on Friday, today
        // Tuesday, WeekZyk 1 gives step 5.
        return e > c ? e + 7 * (1 - S.WeekZyk) : e + 7 * S.WeekZyk;
    }
    if (!TwoLevel(S) || n < 6)
        return 1;
    // The full step of the half the current step lies in.
    const int Half = n / 2;
    // Of 10 steps, step 7 gives 6 and step 4 gives 1.
    return S.AktZyk > Half ? Half + 1 : 1;
}

bool RunMissedFullBackup(TAutoTask &Task, TDateTime x, const std::function<void()> &RunJob)
{
    const int Full = MissedFullStep(Task, x);
    if (Full <= 0)
        return false;
    const int KeptStep = Task.SchedProps.AktZyk;
    const TDateTime KeptTime = Task.LastTime;
    Task.SchedProps.AktZyk = Full;
    RunJob();
    Task.SchedProps.AktZyk = KeptStep;
    // With LastTime put back, later due checks still measure from the last regular run.
    Task.LastTime = KeptTime;
    return true;
}
