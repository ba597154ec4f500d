// A trigger described in one line of a test table.
#pragma once

#include "platform/WinTask.h"

struct TTriggerShape
{
    TWinTaskTriggerType Type;
    TDateTime Start;
    int Weekdays = 0;            // weekly, monthly by weekday
    int Weeks = 0;               // monthly by weekday
    std::uint32_t MonthDays = 0; // monthly
    int Months = AllMonths;
    std::uint32_t Interval = 0;
    std::uint32_t Duration = 0;
    bool StopAtEnd = false;
};

// A new trigger of Task in that shape (properties of other kinds are
// ignored by the trigger).
inline TWinTaskTrigger *MakeTrigger(TWinTask &Task, const TTriggerShape &Shape)
{
    TWinTaskTrigger *t = Task.NewTrigger(Shape.Type);
    t->SetStartTime(Shape.Start);
    t->SetDaysOfWeek(Shape.Weekdays);
    t->SetWeeksOfMonth(Shape.Weeks);
    t->SetDaysOfMonth(Shape.MonthDays);
    t->SetMonthsOfYear(Shape.Months);
    t->SetInterval(Shape.Interval);
    t->SetDuration(Shape.Duration);
    t->SetStopAtDurationEnd(Shape.StopAtEnd);
    return t;
}
