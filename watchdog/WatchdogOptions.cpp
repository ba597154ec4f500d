/*
 * Reads command-line words into start flags and converts an interval between plain seconds and a
 * unit with value and range. IntervalToView takes its ranges from UnitDefaults and clamps into
 * them, and ViewToSeconds multiplies back, so an interval that fits no step or range comes back
 * changed.
 */
#include "watchdog/WatchdogOptions.h"

#include <algorithm>

namespace {

constexpr int SecondsPerMinute = 60;
constexpr int SecondsPerHour = 3600;

// Only Word is folded, so Name must be lower case. An empty word is refused here because every
// string starts with the empty one.
bool IsOption(const QString &Word, const QString &Name)
{
    const QString w = Word.toLower();
    return w.size() >= 1 && Name.startsWith(w);
}

} // namespace

TWatchdogOptions ParseWatchdogArgs(const QStringList &Args)
{
    TWatchdogOptions o;
    for (const QString &arg : Args) {
        QString w = arg;
        if (w.startsWith(QLatin1String("--")))
            w.remove(0, 2);
        else if (w.startsWith(QLatin1Char('-')) || w.startsWith(QLatin1Char('/')))
            w.remove(0, 1);
        else
            continue;
        if (w.isEmpty())
            continue;
        // The three names differ in their first letter, so one letter is enough; with a shared
        // letter the order of these tests would decide.
        if (IsOption(w, QStringLiteral("hide")))
            o.Hide = true;
        else if (IsOption(w, QStringLiteral("dark")))
            o.Dark = true;
        else if (IsOption(w, QStringLiteral("force")))
            o.Force = true;
    }
    return o;
}

TIntervalView UnitDefaults(TIntervalUnit Unit)
{
    switch (Unit) {
    case iuSeconds:
        return {true, iuSeconds, 30, 5, 295, 5};
    case iuMinutes:
        return {true, iuMinutes, 10, 1, 360, 1};
    case iuHours:
        return {true, iuHours, 1, 1, 12, 1};
    }
    return {};
}

TIntervalView IntervalToView(int Seconds)
{
    if (Seconds < 1) {
        TIntervalView v = UnitDefaults(iuMinutes);
        v.Periodic = false;
        return v;
    }
    int s = Seconds;
    // Cut before the unit is chosen: 7300 becomes 7200, shown as 2 hours, and 3700 becomes 3660,
    // shown as 61 minutes.
    if (s >= 2 * SecondsPerHour)
        s -= s % SecondsPerHour;
    else if (s >= 5 * SecondsPerMinute)
        s -= s % SecondsPerMinute;
    TIntervalView v;
    if (s % SecondsPerHour == 0) {
        v = UnitDefaults(iuHours);
        v.Value = std::clamp(s / SecondsPerHour, v.Min, v.Max);
    } else if (s % SecondsPerMinute == 0) {
        v = UnitDefaults(iuMinutes);
        v.Value = std::clamp(s / SecondsPerMinute, v.Min, v.Max);
    } else {
        v = UnitDefaults(iuSeconds);
        // Only values below 300 get here: 299 gives 295, and 3 gives 0, which the clamp raises to
        // 5.
        v.Value = std::clamp(s - s % 5, v.Min, v.Max);
    }
    return v;
}

int ViewToSeconds(const TIntervalView &View)
{
    if (!View.Periodic)
        return -1;
    switch (View.Unit) {
    case iuSeconds:
        return View.Value;
    case iuMinutes:
        return View.Value * SecondsPerMinute;
    case iuHours:
        return View.Value * SecondsPerHour;
    }
    return -1;
}
