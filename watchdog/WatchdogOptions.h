// The watchdog's command line and how its window shows the interval.
#pragma once

#include <QString>
#include <QStringList>

struct TWatchdogOptions
{
    bool Hide = false;  // -hide: "Keep running in background"
    bool Dark = false;  // -dark: the dark style
    bool Force = false; // -force: start monitoring at once
};

// Options begin with "-" or "/" and may be shortened to a leading part
// ("-h", "/forc"); other words are ignored.
TWatchdogOptions ParseWatchdogArgs(const QStringList &Args);

enum TIntervalUnit { iuSeconds, iuMinutes, iuHours };

struct TIntervalView
{
    bool Periodic = true;
    TIntervalUnit Unit = iuMinutes;
    int Value = 10;
    int Min = 1;
    int Max = 360;
    int Step = 1;
};

// How an interval in seconds is shown: below 1 minutes (periodic off);
// from 7200 s cut to whole hours, from 300 s to whole minutes; a multiple
// of 3600 in hours, of 60 in minutes, else seconds (5..295 in steps of 5).
TIntervalView IntervalToView(int Seconds);
// The range and start value of a unit when the user picks it.
TIntervalView UnitDefaults(TIntervalUnit Unit);
// Seconds of a view; -1 when periodic copies are off.
int ViewToSeconds(const TIntervalView &View);
