/*
 * Hands out the time through one atomic pointer, which each call reads anew.
 */
#include "schedule/ScheduleClock.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<const TScheduleClock *> CurrentClock{nullptr};

} // namespace

TDateTime ScheduleNow()
{
    // Loaded once, so a swap between test and call cannot yield null.
    const TScheduleClock *Clock = CurrentClock.load();
    return Clock ? Clock->Now() : Now();
}

TDateTime ScheduleToday()
{
    return std::floor(ScheduleNow());
}

void SetScheduleClock(const TScheduleClock *Clock)
{
    CurrentClock.store(Clock);
}
