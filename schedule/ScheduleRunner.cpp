/*
 * Picks the schedules that are due at logon, on request, at logoff or on a timer tick, and sends
 * each through RunSchedule, which runs the job and stores its state. GetCycleStep supplies the
 * step for the day; outside requested runs, a negative code means the schedule is passed over.
 * Tasks is held by reference and its dates are changed in place, so the list must outlive the
 * runner. The job leaves its exit state in shared variables, which are read back after the run.
 */
#include "schedule/ScheduleRunner.h"

#include "schedule/AutoCycle.h"
#include "schedule/ScheduleClock.h"

#include <cmath>

namespace {

constexpr TDateTime OneSecond = 1.0 / SecsPerDay;
// Schedules without a time get a NextTime a tenth of a second into their day. The tests compare it
// with Today + OneSecond, so it counts as reached during that whole day, and rounding cannot tip
// the result.
constexpr TDateTime TenthSecond = OneSecond / 10;
constexpr TDateTime OneMinute = 1.0 / (24 * 60);

// The whole part of a TDateTime is the day, so 2.75 gives 0.75, which is 18:00.
TDateTime TimeOfDay(TDateTime Value)
{
    return Value - std::floor(Value);
}

} // namespace

TScheduleRunner::TScheduleRunner(TAutoTaskList &ATasks) : Tasks(ATasks) {}

TBuResult TScheduleRunner::RunJobRepeated(int Nr, TInteraction Ia, TBuStatus &Status)
{
    const TAutoTask &T = Tasks[static_cast<size_t>(Nr - 1)];
    // Without a job this counts as a failed run: RunSchedule then leaves step and dates alone.
    if (!Seams.RunJob) {
        Status = bsCanceled;
        return brError;
    }
    TBuResult Result;
    // There is no limit on the repeats; Status is that of the last one.
    do
        Result = Seams.RunJob(Nr, Ia, T.TaskPath, T.ThPr, Status);
    while (Result == brRepeat);
    return Result;
}

TBuResult TScheduleRunner::RunSchedule(int Index, TInteraction Ia, TDateTime Day, int Code, bool CatchUp,
                                       TBuStatus &Status, const std::function<void(TBuResult)> &AfterRun)
{
    TAutoTask &T = Tasks[static_cast<size_t>(Index)];
    if (CatchUp)
        RunMissedFullBackup(T, Day, [&] {
            // The catch-up job runs once, and its result and status are dropped: what RunSchedule
            // returns comes from the regular run below.
            TBuStatus Ignored = bsOK;
            if (Seams.RunJob)
                Seams.RunJob(Index + 1, Ia, T.TaskPath, T.ThPr, Ignored);
        });
    // Only a positive code sets a step; 0 and negative codes are handed on to SaveCycleStep
    // unchanged.
    const int Keep = Code > 0 ? SetCycleStep(T, Code) : Code;
    const TBuResult Result = RunJobRepeated(Index + 1, Ia, Status);
    // After brError neither the step nor the date moves, so a schedule whose NextTime is moved by
    // AfterRun stays due.
    if (Result != brError) {
        SaveCycleStep(T, Keep);
        if (AfterRun)
            AfterRun(Result);
    }
    // Comes last, so that the dates changed by AfterRun are already in the list, and it is reached
    // after a failure too. Success is judged by Status, not by Result.
    if (Seams.SaveState)
        Seams.SaveState(Index, TaskErrorStatus, Status == bsOK);
    return Result;
}

TBuResult TScheduleRunner::RunRequested(const QString &Item, TInteraction Ia, bool &CancelAll)
{
    CancelAll = false;
    const TDateTime Today = ScheduleToday();
    const auto RunOne = [&](int Index, TInteraction Mode, TBuStatus &Status) {
        TAutoTask &T = Tasks[static_cast<size_t>(Index)];
        // Asked as for a logon start; a step that is not due runs all the same.
        const int Code = GetCycleStep(T, asLogon, Today);
        return RunSchedule(Index, Mode, Today, Code, Code > 0, Status);
    };
    // Only the two characters after "#" are the number.
    bool Numbered = false;
    // "#123" therefore asks for schedule 12, and "#0" gives Nr 0, which leads to the walk below. A
    // plain "#" is no number and is told apart by All.
    const int Nr = Item.mid(1, 2).toInt(&Numbered);
    const bool All = Item.trimmed() == QStringLiteral("#");
    if (!All && !(Numbered && Nr == 0)) {
        if (!Numbered || Nr < 1 || Nr > static_cast<int>(Tasks.size()) || Tasks[static_cast<size_t>(Nr - 1)].TaskPath.isEmpty())
            return brOK;
        TBuStatus Status = bsOK;
        const TBuResult Result =
            RunOne(Nr - 1, Ia == iaNone ? Tasks[static_cast<size_t>(Nr - 1)].AutoEnd : Ia, Status);
        CancelAll = Status == bsCancelAll;
        return Result;
    }
    const bool ByRequest = !All;
    TBuResult Result = brOK;
    for (int i = 0; i < static_cast<int>(Tasks.size()); ++i) {
        const TAutoTask &T = Tasks[static_cast<size_t>(i)];
        if (T.TaskPath.isEmpty())
            continue;
        if (ByRequest ? !(T.BuProcess == asByRequest && T.WeekdayInSchedule(Today)) : !T.IsActive())
            continue;
        // Ia keeps this value for the rest of the walk, so later schedules run with it even if
        // their own AutoEnd differs.
        if (Ia == iaNone)
            Ia = T.AutoEnd;
        TBuStatus Status = bsOK;
        // A failure sticks in Result, but the remaining schedules still run.
        if (RunOne(i, Ia, Status) == brError)
            Result = brError;
        if (Status == bsCancelAll) {
            CancelAll = true;
            break;
        }
    }
    return Result;
}

TBuResult TScheduleRunner::RunAutoStart(bool &Stay)
{
    Stay = false;
    TBuResult Result = brOK;
    const TDateTime Now = ScheduleNow();
    const TDateTime Today = std::floor(Now);
    for (int i = 0; i < static_cast<int>(Tasks.size()); ++i) {
        TAutoTask &T = Tasks[static_cast<size_t>(i)];
        // This start value keeps a schedule that does not run from looking like bsCancelAll
        // further down.
        TBuStatus Status = bsCanceled;
        if (T.TaskPath.isEmpty())
            continue;
        TBuResult Run = brOK;
        // When the step is not due, Run and Status keep their start values and AfterRun is not
        // called, so the date stays too.
        const auto Go = [&](const std::function<void(TBuResult)> &AfterRun = {}) {
            const int Code = GetCycleStep(T, T.BuProcess, Today);
            if (Code >= 0)
                Run = RunSchedule(i, T.AutoEnd, Today, Code, true, Status, AfterRun);
        };
        switch (T.BuProcess) {
        case asLogon: Go(); break;
        case asDaily:
            if (std::floor(T.LastTime) < Today)
                Go();
            break;
        case asDailyAt:
            // A missed time moves on before any catch-up, whether or not one is wanted. A NextTime
            // of today 08:00 seen at 09:00 is sought from tomorrow 08:00; one of yesterday 20:00
            // is sought from today 20:00, which is still ahead.
            if (Now > T.NextTime) {
                const TDateTime Day = std::floor(T.NextTime) == Today ? Today + 1 : Today;
                T.NextTime = NextScheduledDay(T.WeekDay, true, Day + TimeOfDay(T.NextTime));
                if (T.RunIfMissed)
                    Go();
            }
            Stay = true;
            break;
        case asLogoff: Stay = true; break;
        case asWeekly:
            // Due from the day of NextTime on. Without RunIfMissed, today must also be one of its
            // weekdays.
            if (Today + OneSecond > T.NextTime && (T.RunIfMissed || T.WeekdayInSchedule(Today)))
                Go([&](TBuResult) { T.NextTime = NextScheduledDay(T.WeekDay, false, Today + TenthSecond); });
            break;
        case asWeekDay:
            if (std::floor(T.NextTime) < Today) {
                // A missed first logoff: after its catch-up the logoffs of
                // today's weekday (if it is one) still run it.
                const auto Move = [&] { T.NextTime = NextScheduledDay(T.WeekDay, true, Today + TenthSecond); };
                if (T.RunIfMissed)
                    Go([&](TBuResult) { Move(); });
                else
                    Move();
            }
            // Today + 2 takes in a first logoff due tomorrow, so a session that runs past midnight
            // still has the program resident for it.
            if (T.NextTime < Today + 2)
                Stay = true;
            break;
        default: break;
        }
        if (Run == brError)
            Result = brError;
        if (Status == bsCancelAll)
            break;
    }
    // brWait also replaces brError, so a failed run at a resident start does not show in the
    // result.
    if (Stay && (Result == brOK || Result == brError))
        Result = brWait;
    return Result;
}

TDateTime TScheduleRunner::LogonDay() const
{
    const TDateTime Logon = Seams.LogonTime ? Seams.LogonTime() : 0;
    // An unknown logon time counts as today's.
    return Logon > 0 ? std::floor(Logon) : ScheduleToday();
}

TBuResult TScheduleRunner::RunLogoff(int &LastError)
{
    // Cleared first, so that an exit state left by an earlier run is not taken for a failure of
    // this logoff.
    SetExitCode(ecOK, 0);
    TBuResult Result = brOK;
    const TDateTime Now = ScheduleNow();
    const TDateTime Today = std::floor(Now);
    TDateTime Day = Today;
    const bool LogonBeforeToday = LogonDay() < Today;
    for (int i = 0; i < static_cast<int>(Tasks.size()); ++i) {
        TAutoTask &T = Tasks[static_cast<size_t>(i)];
        TBuStatus Status = bsCanceled;
        if (T.TaskPath.isEmpty())
            continue;
        TBuResult Run = brOK;
        if (T.BuProcess == asLogoff) {
            const TDateTime Start = TimeOfDay(T.NextTime);
            // A start within the first minute of the day counts as reached at any time, even
            // 00:00:30 at a logoff at 00:00:10.
            const bool Reached = Start <= TimeOfDay(Now) || Start < OneMinute;
            if (Reached || LogonBeforeToday) {
                // A session begun on an earlier day counts for yesterday.
                if (LogonBeforeToday)
                    Day = Today - 1;
                // Logon on Monday, logoff on Tuesday at 01:00, Start 18:00: the step is asked for
                // Monday, and a run that does not fail sets NextTime to Tuesday 18:00.
                const int Code = GetCycleStep(T, asLogoff, Day);
                if (Code >= 0)
                    Run = RunSchedule(i, T.AutoEnd, Day, Code, Code > 0, Status,
                                      [&](TBuResult) { T.NextTime = Day + 1 + Start; });
            }
        } else if (T.BuProcess == asWeekDay && Today + OneSecond > T.NextTime) {
            const int Code = GetCycleStep(T, asWeekDay, Day);
            const auto Move = [&](TBuResult) { T.NextTime = NextScheduledDay(T.WeekDay, false, Day + TenthSecond); };
            if (Code >= 0)
                Run = RunSchedule(i, T.AutoEnd, Day, Code, true, Status, Move);
            else if (Seams.SaveState)
                Seams.SaveState(i, TaskErrorStatus, false);
        } else {
            continue;
        }
        // Exit state 3 in schedule 2 gives 203. A later failure overwrites an earlier one.
        if (TaskErrorStatus != ecOK)
            LastError = TaskErrorStatus + 100 * FailedTask;
        if (Run == brError)
            Result = brError;
        if (Status == bsCancelAll)
            break;
    }
    return Result;
}

bool TScheduleRunner::TimerTick()
{
    SetExitCode(ecOK, 0);
    bool Ran = false;
    const TDateTime Now = ScheduleNow();
    const TDateTime Today = std::floor(Now);
    for (int i = 0; i < static_cast<int>(Tasks.size()); ++i) {
        TAutoTask &T = Tasks[static_cast<size_t>(i)];
        if (T.TaskPath.isEmpty() || T.BuProcess != asDailyAt || Now < T.NextTime)
            continue;
        const TDateTime Start = TimeOfDay(T.NextTime);
        // The time is still to come today: with NextTime on Monday 20:00 and a tick on Tuesday at
        // 09:00, the schedule waits for Tuesday 20:00 instead of running at once.
        if (T.WeekdayInSchedule(Today) && Start > TimeOfDay(Now)) {
            T.NextTime = Today + Start;
            continue;
        }
        // Moved before the run, so that a step that is not due or a failed run does not come up
        // again at the next tick.
        T.NextTime = NextScheduledDay(T.WeekDay, true, Today + 1 + Start);
        const int Code = GetCycleStep(T, asDailyAt, Today);
        if (Code < 0)
            continue;
        TBuStatus Status = bsCanceled;
        RunSchedule(i, T.AutoEnd, Today, Code, true, Status);
        Ran = true;
    }
    return Ran;
}
