/*
 * Moves a trigger of a task definition into the plain values of the schedule page and back.
 * SetTriggerDefaults resets the page, ReadTrigger then overwrites what the trigger stores and
 * reports its type, and WriteTrigger compares that type with the one the page now stands for, to
 * change the trigger in place or replace it. Masks, times and delays pass through the converters
 * at the end. The task's own conditions travel separately, since they apply to the whole task and
 * not to one trigger.
 */
#include "schedule/TriggerPage.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SecsPerHour = 3600;
constexpr int SecsPerMinute = 60;
constexpr int MinutesPerDay = 1440;
// From twelve hours on a delay shows in whole hours.
constexpr int HalfDaySecs = 43200;
// From half an hour on a delay shows in whole minutes.
constexpr int HalfHourSecs = 1800;
constexpr TDateTime OneSecond = 1.0 / SecsPerDay;
constexpr TDateTime OneMinute = 1.0 / MinutesPerDay;
constexpr int MondayBit = 2;   // trigger mask
constexpr int JanuaryBit = 1;

// Defaults of a new trigger's advanced settings.
constexpr int DefaultInterval = 60;
constexpr int DefaultDuration = 480;
constexpr int DefaultLimit = 4320; // three days

// The one place that fixes the range and step of each unit. 719 minutes end just below twelve
// hours, where SetDelayControls changes over to hours.
TDelayValue Delay(TDelayUnit Unit, int Value)
{
    switch (Unit) {
    case duHours: return {duHours, 24, Value, 1};
    case duMinutes: return {duMinutes, 719, Value, 10};
    default: return {duSeconds, 599, Value, 10};
    }
}

int WholeMinutes(std::uint32_t Secs)
{
    return int(Secs / SecsPerMinute);
}

} // namespace

// The month days and the event query are saved around the assignment that resets all the rest.
// AdvSet is renewed too, so ReadTaskConditions has to run after this or its values are lost.
void SetTriggerDefaults(TTriggerPage &Page, TDateTime T)
{
    const std::uint32_t monthDays = Page.MonthDays;
    const QString query = Page.Query;
    Page = TTriggerPage();
    Page.MonthDays = monthDays;
    Page.Query = query;
    Page.Start = T;
    TAdvancedSettings &a = Page.AdvSet;
    a.PowerOnly = a.StopBattery = true;
    a.MinutesInterval = DefaultInterval;
    a.MinutesDuration = DefaultDuration;
    a.MinutesLimit = DefaultLimit;
    a.EndDate = T;
}

TTriggerRead ReadTrigger(const TWinTask &Task, int W, TDateTime Now, TTriggerPage &Page)
{
    TTriggerRead r;
    if (W < 0) {
        Page.Cycle = ciDaily;
        return r;
    }
    const TWinTaskTrigger *t = Task.GetTrigger(W);
    r.PrevType = t->TriggerType();
    r.TypeText = t->TriggerTypeAsString();
    Page.Enabled = t->Enabled();
    TDateTime s = t->StartTime();
    // A value below 1 holds no date, so the trigger has no start. The page then shows the current
    // minute, 10:15:40 becoming 10:15, and StartValid records that this time is only a proposal.
    if (s < 1) {
        s = std::floor(Now * MinutesPerDay) / MinutesPerDay;
        r.StartValid = false;
    }
    Page.Activate = true;
    Page.Start = s;

    TAdvancedSettings &a = Page.AdvSet;
    const TDateTime end = t->EndTime();
    // An end that is missing or already past counts as no expiry, and EndDate keeps the value it
    // had.
    a.UseEndDate = Now < end;
    // The expiry covers its whole last day: an end of 45000.5 gives 45001 less one second,
    // 23:59:59 of day 45000.
    if (a.UseEndDate)
        a.EndDate = std::floor(end + 1) - OneSecond;
    a.RepeatTask = t->Interval() > 0;
    if (a.RepeatTask) {
        a.MinutesInterval = WholeMinutes(t->Interval());
        a.MinutesDuration = WholeMinutes(t->Duration());
    }
    a.StopEndDuration = t->StopAtDurationEnd();
    a.UseLimit = t->ExecutionTimeLimit() > 0;
    if (a.UseLimit)
        a.MinutesLimit = WholeMinutes(t->ExecutionTimeLimit());

    Page.LogonUser.clear();
    switch (r.PrevType) {
    case ttEvent:
        Page.Query = t->Subscription();
        Page.Cycle = ciWakeUp;
        // For event and logon triggers the start is optional, so its box is ticked only when the
        // trigger had one.
        Page.Activate = r.StartValid;
        Page.Delay = SetDelayControls(int(t->Delay()));
        Page.DelayOn = t->Delay() > 0;
        break;
    case ttTime:
        Page.Cycle = ciOneTime;
        Page.Random = SetDelayControls(int(t->RandomDelay()));
        Page.RandomOn = t->RandomDelay() > 0;
        break;
    case ttDaily:
        Page.Cycle = ciDaily;
        Page.EveryDay = t->DaysInterval() <= 1;
        if (!Page.EveryDay)
            Page.Days = t->DaysInterval();
        break;
    case ttWeekly:
        Page.Cycle = ciWeekly;
        Page.Weeks = std::max(t->WeeksInterval(), 1);
        Page.DaysOfWeek = t->DaysOfWeek();
        break;
    case ttMonthly:
        Page.Cycle = ciMonthly;
        Page.DayOfMonth = true;
        Page.MonthDays = t->DaysOfMonth();
        Page.Months = t->MonthsOfYear();
        break;
    case ttMonthlyDow:
        Page.Cycle = ciMonthly;
        Page.DayOfMonth = false;
        Page.MonthStart = t->WeeksOfMonth();
        Page.Weekdays = WeekdaysFromTrigger(t->DaysOfWeek());
        Page.Months = t->MonthsOfYear();
        break;
    case ttLogon:
        // Only a logon trigger bound to one user can be shown. Without a user Cycle stays as it
        // was and Supported tells the caller.
        if (t->LogonUserId().isEmpty()) {
            r.Supported = false;
            break;
        }
        Page.Cycle = ciLogon;
        Page.Activate = r.StartValid;
        Page.Delay = SetDelayControls(int(t->Delay()));
        Page.DelayOn = t->Delay() > 0;
        Page.LogonUser = t->LogonUserId();
        break;
    default: r.Supported = false; break;
    }
    return r;
}

TWinTaskTriggerType TriggerTypeOf(const TTriggerPage &Page)
{
    switch (Page.Cycle) {
    case ciWeekly: return ttWeekly;
    case ciMonthly: return Page.DayOfMonth ? ttMonthly : ttMonthlyDow;
    case ciOneTime: return ttTime;
    case ciLogon: return ttLogon;
    case ciWakeUp: return ttEvent;
    default: return ttDaily;
    }
}

int WriteTrigger(TWinTask &Task, int W, TWinTaskTriggerType PrevType, bool Retry, const TTriggerPage &Page)
{
    const TWinTaskTriggerType type = TriggerTypeOf(Page);
    TWinTaskTrigger *t = nullptr;
    int index = W;
    // In place only when the kind is the same and this is no retry. Otherwise the old trigger goes
    // first and the new one is added at the end, so the index can change: replacing trigger 0 of 3
    // returns 2.
    if (W >= 0 && !Retry && type == PrevType) {
        t = Task.GetTrigger(W);
    } else {
        // Has to come before any other change, because -1 promises the caller an unchanged task.
        if (W >= 0 && (W >= Task.TriggerCount() || !Task.DeleteTrigger(W)))
            return -1;
        t = Task.NewTrigger(type);
        index = Task.TriggerCount() - 1;
    }
    t->SetEnabled(Page.Enabled);

    TDateTime start = Page.Start;
    // A start of 0 stands for no activation time; StartTimeOf passes it on as 0, and EndTimeOf
    // then leaves the expiry alone.
    if ((type == ttEvent || type == ttLogon) && !Page.Activate)
        start = 0;
    start = StartTimeOf(start, start);

    const TAdvancedSettings &a = Page.AdvSet;
    t->SetEndTime(a.UseEndDate ? EndTimeOf(a.EndDate, start) : 0);
    t->SetStopAtDurationEnd(a.StopEndDuration);
    t->SetDuration(a.RepeatTask ? std::uint32_t(a.MinutesDuration) * SecsPerMinute : 0);
    t->SetInterval(a.RepeatTask ? std::uint32_t(a.MinutesInterval) * SecsPerMinute : 0);
    t->SetExecutionTimeLimit(a.UseLimit ? std::uint32_t(a.MinutesLimit) * SecsPerMinute : 0);

    // An empty selection falls back to January, as the empty masks below fall back to Monday, the
    // first week or day 1, so the trigger still names a date.
    const int months = Page.Months & AllMonths ? Page.Months & AllMonths : JanuaryBit;
    switch (type) {
    case ttDaily: t->SetDaysInterval(Page.EveryDay ? 1 : Page.Days); break;
    case ttWeekly:
        t->SetWeeksInterval(Page.Weeks);
        t->SetDaysOfWeek(Page.DaysOfWeek & AllDaysOfWeek ? Page.DaysOfWeek & AllDaysOfWeek : MondayBit);
        break;
    case ttMonthly:
        t->SetDaysOfMonth(Page.MonthDays ? Page.MonthDays : 1);
        t->SetMonthsOfYear(months);
        break;
    case ttMonthlyDow: {
        const int days = WeekdaysToTrigger(Page.Weekdays);
        t->SetWeeksOfMonth(Page.MonthStart & AllWeeksOfMonth ? Page.MonthStart & AllWeeksOfMonth : 1);
        t->SetDaysOfWeek(days ? days : MondayBit);
        t->SetMonthsOfYear(months);
        break;
    }
    case ttTime: t->SetRandomDelay(std::uint32_t(GetDelaySeconds(Page.RandomOn, Page.Random))); break;
    case ttEvent:
    case ttLogon:
        if (type == ttEvent)
            t->SetSubscription(Page.Query);
        else
            t->SetLogonUserId(Page.LogonUser);
        t->SetDelay(std::uint32_t(GetDelaySeconds(Page.DelayOn, Page.Delay)));
        break;
    default: break;
    }
    t->SetStartTime(start);
    return index;
}

void ReadTaskConditions(const TWinTask &Task, TAdvancedSettings &AdvSet)
{
    const TWinTaskSettings &s = Task.Settings();
    AdvSet.ReRun = s.RunIfMissed();
    AdvSet.PowerOnly = s.DisallowOnBatteries();
    AdvSet.StopBattery = s.StopOnBatteries();
    AdvSet.WakeUp = s.WakeToRun();
    AdvSet.NetworkOnly = s.RunOnlyIfNetwork();
}

void WriteTaskConditions(const TAdvancedSettings &AdvSet, TWinTask &Task)
{
    TWinTaskSettings &s = Task.Settings();
    s.SetRunIfMissed(AdvSet.ReRun);
    s.SetDisallowOnBatteries(AdvSet.PowerOnly);
    s.SetStopOnBatteries(AdvSet.StopBattery);
    s.SetWakeToRun(AdvSet.WakeUp);
    s.SetRunOnlyIfNetwork(AdvSet.NetworkOnly);
}

int WeekdaysToTrigger(int Mask)
{
    // Rotates the seven bits up by one: Monday and Sunday, 65, shift to 130, Sunday comes back in
    // at bit 0 and bit 7 is masked off, which leaves 3.
    return ((Mask << 1) | ((Mask >> 6) & 1)) & AllDaysOfWeek;
}

int WeekdaysFromTrigger(int Mask)
{
    return ((Mask >> 1) | ((Mask & 1) << 6)) & AllDaysOfWeek;
}

TDateTime StartTimeOf(TDateTime Date, TDateTime Time)
{
    if (Date == 0 && Time == 0)
        return 0;
    const TDateTime frac = Time - std::floor(Time);
    // Rounding may carry into the next day: 23:59:40 is 1439.67 minutes, rounds to 1440 and adds a
    // full day, giving the midnight after Date.
    return std::floor(Date) + std::round(frac * MinutesPerDay) / MinutesPerDay;
}

TDateTime EndTimeOf(TDateTime End, TDateTime Start)
{
    if (Start >= 1 && End <= Start)
        return Start + OneMinute;
    return End;
}

TDelayValue SetDelayControls(int Secs)
{
    TDelayValue v;
    // Picks the largest unit that shows the delay without a remainder: 7200 is 2 hours, 5400 is 90
    // minutes. From twelve hours on the remainder is cut, 45000 becoming 12 hours. 0 also lands
    // here and the clamp lifts it to 1 hour, so callers keep the tick in a separate flag.
    if (Secs % SecsPerHour == 0 || Secs >= HalfDaySecs)
        v = Delay(duHours, Secs / SecsPerHour);
    else if (Secs % SecsPerMinute == 0 || Secs >= HalfHourSecs)
        v = Delay(duMinutes, Secs / SecsPerMinute);
    else
        v = Delay(duSeconds, Secs);
    v.Value = std::clamp(v.Value, 1, v.Max);
    return v;
}

int GetDelaySeconds(bool Checked, const TDelayValue &Value)
{
    if (!Checked)
        return 0;
    const int n = std::clamp(Value.Value, 1, Value.Max);
    switch (Value.Unit) {
    case duHours: return n * SecsPerHour;
    case duMinutes: return n * SecsPerMinute;
    default: return n;
    }
}

TDelayValue DelayUnitChosen(TDelayUnit Unit)
{
    return Delay(Unit, Unit == duSeconds ? 30 : 1);
}

QString QueryForEditing(const QString &Query)
{
    QString s = Query;
    return s.replace(QLatin1String("><"), QLatin1String(">\r\n<"));
}

QString QueryFromEditing(const QString &Text)
{
    QString s = Text;
    // Undoes QueryForEditing and also joins lines the user broke elsewhere; blanks used for
    // indenting remain.
    return s.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
}
