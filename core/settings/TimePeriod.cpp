/*
 * Tests file times against a period by turning them into whole milliseconds or day numbers.
 * IsFileInTimePeriod picks the stamps to test and leaves each comparison to IsTimeInPeriod.
 * GetEffectiveTimePeriod chooses the period beforehand; it hands back a reference to one of its
 * arguments, which must outlive the result.
 */
#include "core/settings/TimePeriod.h"

#include "core/settings/StoredDates.h"

namespace {

// Whole days of a value in milliseconds (towards minus infinity).
qint64 DayOf(qint64 MSecs)
{
    // Plain division would round -1 ms up to day 0; this gives day -1.
    return MSecs >= 0 ? MSecs / MSecsPerDay : -((-MSecs + MSecsPerDay - 1) / MSecsPerDay);
}

} // namespace

bool IsTimeInPeriod(const TTimePeriod &Period, TDateTime T, TDateTime StartTime, TDateTime LastBackup)
{
    // Compared in whole milliseconds: minute and day fractions are not exact
    // in floating point, and a file stamped 08:30:00 must pass "from 08:30".
    const qint64 t = DateTimeToMSecs(T);
    const qint64 today = DayOf(DateTimeToMSecs(StartTime));
    switch (Period.Mode) {
    case tmNewer:
        return t >= DateTimeToMSecs(Period.Dat1);
    case tmOlder:
        return t < DateTimeToMSecs(Period.Dat2);
    case tmSpan:
        return t >= DateTimeToMSecs(Period.Dat1) && t < DateTimeToMSecs(Period.Dat2) + MSecsPerDay;
    case tmToday:
        return t >= today * MSecsPerDay + DateTimeToMSecs(Period.DayTime);
    case tmLastDays:
        // Whole dates count, whatever the hour of the run: Days = 1 takes yesterday and today, and
        // tmPrevDays with the same value takes exactly the rest.
        return DayOf(t) >= today - Period.Days;
    case tmPrevDays:
        return DayOf(t) < today - Period.Days;
    case tmUpdate:
        return t > DateTimeToMSecs(LastBackup);
    case tmError:
        return false;
    case tmAll:
    case tmOff:
    case tmPrompt:
        break;
    }
    return true;
}

bool IsFileInTimePeriod(const TTimePeriod &Period, TDateTime ModifyTime, TDateTime CreateTime,
                        TDateTime StartTime, TDateTime LastBackup)
{
    switch (Period.TmRef) {
    case trCreate:
        return IsTimeInPeriod(Period, CreateTime, StartTime, LastBackup);
    case trBoth:
        return IsTimeInPeriod(Period, ModifyTime, StartTime, LastBackup)
               || IsTimeInPeriod(Period, CreateTime, StartTime, LastBackup);
    case trModify:
        break;
    }
    return IsTimeInPeriod(Period, ModifyTime, StartTime, LastBackup);
}

const TTimePeriod &GetEffectiveTimePeriod(const TTimePeriod &FolderPeriod, const TTimePeriod &CmdPeriod)
{
    // Only tmOff falls back to the folder: tmAll lifts its filter for the run, and tmError selects
    // nothing.
    return CmdPeriod.Mode == tmOff ? FolderPeriod : CmdPeriod;
}
