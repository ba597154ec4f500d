// The alternating cycle of an automatic task around its runs: which step is
// due, the catch-up of a missed full step, the step set for the run and the
// step stored after it. Pure decisions on one TAutoTask; the run itself is
// the caller's.
//
// Step codes: -1 not due; 0 no cycle (run as the task says); 1 to 4095 the
// next step of a plain daily cycle (the run uses the stored AktZyk);
// 4096 + n the step n of this run.
#pragma once

#include "schedule/AutoTask.h"

#include <functional>

constexpr int CycleStepNotDue = -1;
constexpr int CycleStepNone = 0;
constexpr int CycleStepFlag = 4096;
constexpr int CycleStepMask = 0xFFF;

// Weekday of a date-time: 1 Monday ... 7 Sunday.
int WeekdayOf(TDateTime Value);
// 1..7 (Monday = 1) of the lowest set bit among bits 0..6 of Mask; 0 when
// none is set.
int FirstWeekdayOfMask(int Mask);
// The first day from x's own day (OnOrAfter) or the day after, at most 7
// days on, whose weekday bit is set in Mask; with the time of day of x. An
// empty mask gives the start day + 7.
TDateTime NextScheduledDay(unsigned Mask, bool OnOrAfter, TDateTime x);

// Whether a step of Task's cycle is due on the day x for a start of the
// kind Kind, and which (the codes above). May move WeekZyk on by a week:
// call it exactly once per run.
int GetCycleStep(TAutoTask &Task, TAutoStart Kind, TDateTime x);
// Before the run: a code above 4096 sets AktZyk to its step; the code to
// keep for SaveCycleStep.
int SetCycleStep(TAutoTask &Task, int Code);
// After a run that did not fail: AktZyk (and WeekZyk) to the stored form or
// the next step.
void SaveCycleStep(TAutoTask &Task, int Code);
// The full step to run first because the cycle missed it on the day x; 0
// when none is due.
int MissedFullStep(const TAutoTask &Task, TDateTime x);
// Runs the missed full step (MissedFullStep) through RunJob with AktZyk set
// to it, then puts AktZyk and LastTime back. True when it ran.
bool RunMissedFullBackup(TAutoTask &Task, TDateTime x, const std::function<void()> &RunJob);
