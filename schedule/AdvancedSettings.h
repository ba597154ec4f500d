// The advanced settings of a schedule: expiry, repetition, time limit,
// catch-up of missed starts, power and network conditions and waking the
// computer, and how their minutes are shown as a count of days, hours or
// minutes.
#pragma once

#include "core/text/DateTime.h"

#include <QDate>

struct TAdvancedSettings
{
    bool UseEndDate = false;      // the trigger expires
    bool RepeatTask = false;      // repeated after it was triggered
    bool StopEndDuration = false; // running instances stopped at the end of the repetition
    bool UseLimit = false;        // a run is stopped after MinutesLimit
    bool ReRun = false;           // run as soon as possible after a missed start
    bool PowerOnly = false;       // start only on mains power
    bool StopBattery = false;     // stop when the computer switches to battery
    bool WakeUp = false;          // wake the computer to run the task
    bool NetworkOnly = false;     // start only with a network connection
    TDateTime EndDate = 0;
    int MinutesLimit = 0;
    int MinutesInterval = 0;
    int MinutesDuration = 0;

    bool operator==(const TAdvancedSettings &) const = default;
};

// The units of the unit boxes, in the order of the time-limit box (the
// repetition boxes offer Hours and Minutes).
enum class TTimeUnit : int { Days, Hours, Minutes };

// A number of minutes as an up-down shows it.
struct TUnitCount
{
    TTimeUnit Unit = TTimeUnit::Hours;
    int Max = 0;      // the up-down's maximum
    int Position = 0; // the count in Unit
    int Step = 1;

    bool operator==(const TUnitCount &) const = default;
};

// Interval and duration of a repetition: minutes unless a whole number of
// hours.
TUnitCount RepeatCountOf(int Minutes);
// The time limit: whole days from seven days on or for a multiple of a day,
// minutes below a day when not whole hours, else hours.
TUnitCount LimitCountOf(int Minutes);
// What a unit box sets when the user picks Unit (Limit: the time-limit box).
TUnitCount UnitChosen(TTimeUnit Unit, bool Limit);
// Count units in minutes.
int MinutesOf(TTimeUnit Unit, int Count);
// The proposed expiry: a year from Today (366 days in a leap year).
QDate ProposedExpiry(const QDate &Today);
// Date plus the time of day cut to the whole minute.
TDateTime ExpiryOf(const QDate &Date, const QTime &Time);
