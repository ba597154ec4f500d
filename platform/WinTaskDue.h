// The due check of a trigger whose timer fires more often than the trigger
// runs (every n days or weeks, boundaries, a network to wait for): the
// helper asks it before the task's service starts. Pure but for the route
// tables, which a reader supplies.
#pragma once

#include "platform/WinTask.h"

#include <QByteArray>

#include <functional>

// Reads a file of the system; "" when it cannot be read.
using TRouteFileReader = std::function<QByteArray(const QString &FileName)>;
// Replaces the reader of the route tables (tests); nullptr returns to the
// files themselves.
void SetRouteFileReader(TRouteFileReader Reader);

// True when a route table holds a default route that is up ("/proc/net/route"
// and "/proc/net/ipv6_route" as the kernel writes them).
bool HasDefaultRoute(const QByteArray &Route4, const QByteArray &Route6);
// The same for the tables of this machine, through the reader.
bool HasDefaultRoute();

// True when Time is a run time of the trigger: an occurrence (start time of
// its day on a day it runs, not before the start or after the end boundary)
// or one of that occurrence's repetitions.
bool IsTriggerRunTime(const TWinTaskTrigger &Trigger, TDateTime Time);
// True when the trigger's service may run now: a run time lies in
// (LastPass, Now] (a trigger never passed, LastPass 0, counts from the task's
// registration date); without RunIfMissed only a run time within the random
// delay and a minute before Now counts; with RunOnlyIfNetwork a default
// route must exist. Triggers without run times of their own (logon, boot …)
// pass between their boundaries.
bool IsTriggerDue(const TWinTaskTrigger &Trigger, TDateTime LastPass, TDateTime Now);
