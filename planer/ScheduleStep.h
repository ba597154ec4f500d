// Which step of a rotating schedule is due: the backup mode and folder of
// the day, a full backup of the cycle that was missed, and the rotation
// state after the step. Pure functions of the schedule and the day.
#pragma once

#include "planer/SchedTask.h"

#include <QString>

// The backup mode the main program is started with.
enum class TStepMode { Full, Differential, Incremental };

// "full", "differential", "incremental": the value of the option "-mode:".
QString StepModeOption(TStepMode Mode);
// "Full", "Differential", "Incremental", translated.
QString StepModeText(TStepMode Mode);

// The two-letter code of a weekday in folder names, Day 1 = Monday ..
// 7 = Sunday ("Mo" .. "Su"); "" for any other value.
QString DayCode(int Day);

// What a start of a schedule does.
struct TStepPlan
{
    enum TKind {
        spRun,         // runs the step below
        spWaitFirstDay // a weekly rotation waits for the weekday of its first full backup
    };
    TKind Kind = spRun;
    // A full backup of this cycle run first and waited for (weekly
    // schedules that missed the day of their full backup).
    bool CatchUp = false;
    QString CatchUpFolder;
    int CatchUpStep = 0; // the step number its report shows
    // The day's own step.
    TStepMode Mode = TStepMode::Full;
    QString Folder;
    // The rotation after the step.
    int NextCyc = 0;
    int LastFull = 0;
};

// The step of S due on a day of the week Weekday (1 Monday .. 7 Sunday).
// Again runs the step that ran last once more (the user asked to repeat a
// schedule that already ran that day). A weekly schedule whose FirstDay is
// no weekday waits for ever.
TStepPlan PlanScheduleStep(const TSchedTask &S, int Weekday, bool Again);
