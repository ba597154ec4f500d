// When the internal schedules run, and their runs: the automatic start
// (logon), the runs on request ("#", "#0", "#n"), the logoff run and the
// tick of the schedule timer. Every time comes from the schedule clock; the
// backup itself and the settings file are the caller's (Seams).
#pragma once

#include "schedule/AutoTaskList.h"

#include <functional>

struct TScheduleRunSeams
{
    // Runs the backup task of schedule Nr (1-based) once; Status takes the
    // run's status. The exit state is set by the run (SetExitCode).
    // Default: nothing runs, brError.
    std::function<TBuResult(int Nr, TInteraction Ia, const QString &TaskPath, int Priority, TBuStatus &Status)>
        RunJob;
    // Stores the run state of schedule Index: ExitCode, and the cycle and
    // dates when Succeeded. Default: nothing.
    std::function<void(int Index, int ExitCode, bool Succeeded)> SaveState;
    // When this session's user logged on. Default: today (the logon took
    // place today).
    std::function<TDateTime()> LogonTime;
};

class TScheduleRunner
{
public:
    explicit TScheduleRunner(TAutoTaskList &ATasks);

    TScheduleRunSeams Seams;

    // The steps every schedule run shares: the missed full step first (with
    // CatchUp), the step set, the run repeated while it asks for it, the
    // step stored and AfterRun (the caller's date update) unless it failed,
    // the state stored. Code from GetCycleStep; a negative one runs too.
    TBuResult RunSchedule(int Index, TInteraction Ia, TDateTime Day, int Code, bool CatchUp, TBuStatus &Status,
                          const std::function<void(TBuResult)> &AfterRun = {});

    // Runs on request: "#n" schedule n (1..16; others run nothing), "#" every
    // active schedule, "#0" every by-request schedule whose weekdays hold
    // today. Ia iaNone takes the AutoEnd of the (first) schedule run.
    // brError when a run returned it; CancelAll when one ended so.
    TBuResult RunRequested(const QString &Item, TInteraction Ia, bool &CancelAll);
    // The automatic start at logon. Stay: a schedule needs the program to
    // stay resident; the result is then brWait.
    TBuResult RunAutoStart(bool &Stay);
    // The run at logoff: the logoff and first-logoff-of-weekdays schedules.
    // LastError: exit state + 100 x schedule number of the last failure
    // (left alone when none failed).
    TBuResult RunLogoff(int &LastError);
    // One tick of the schedule timer: the daily-at-a-time schedules whose
    // time has come. True when one ran.
    bool TimerTick();

private:
    TBuResult RunJobRepeated(int Nr, TInteraction Ia, TBuStatus &Status);
    TDateTime LogonDay() const;

    TAutoTaskList &Tasks;
};
