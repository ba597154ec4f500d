// The clock the schedules read: every "now" and "today" of a schedule
// decision comes from here, so tests can set the time.
#pragma once

#include "core/text/DateTime.h"

class TScheduleClock
{
public:
    virtual ~TScheduleClock() = default;
    virtual TDateTime Now() const = 0;
};

// The current time of the clock in use.
TDateTime ScheduleNow();
// The date part of ScheduleNow().
TDateTime ScheduleToday();
// Clock becomes the clock in use (not owned); nullptr restores the system
// clock.
void SetScheduleClock(const TScheduleClock *Clock);
