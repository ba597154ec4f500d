/*
 * Checks how the trigger page's values turn into a TWinTaskTrigger and back. The first tests cover
 * the helpers for weekday masks, delays, start and end times and event queries. The later ones
 * fill a TTriggerPage from Defaults, store it with WriteTrigger, look at the trigger and read it
 * again with ReadTrigger. The tasks are plain objects in memory, and the current time is passed in
 * as an argument, so results do not depend on the day of the run.
 */
#include "schedule/TriggerPage.h"

#include "tests/schedule/support/TestClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr TDateTime Minute = 1.0 / 1440;

// At stops at minutes; a TDateTime counts in days, so the seconds are added as parts of 86400.
TDateTime AtSec(int Y, int M, int D, int H, int N, int S)
{
    return At(Y, M, D, H, N) + S / 86400.0;
}

// Comparing text to the second keeps tiny rounding errors of the floating-point dates out of the
// checks.
std::string Text(TDateTime T)
{
    return DateTimeToQDateTime(T).toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

TTriggerPage Defaults(TDateTime T)
{
    TTriggerPage p;
    SetTriggerDefaults(p, T);
    return p;
}

TEST(TriggerPage, WeekdayMasksConvertBothWays)
{
    // The boxes start the week with Monday as bit 0, the trigger with Sunday. So the bits move up
    // by one and Sunday wraps round: 65, Monday and Sunday, becomes 2 + 1 = 3.
    const struct
    {
        int Box, Trigger;
    } cases[] = {{1, 2}, {64, 1}, {65, 3}, {127, 127}, {0, 0}, {0x15, 0x2A}};
    for (const auto &c : cases) {
        EXPECT_EQ(WeekdaysToTrigger(c.Box), c.Trigger) << c.Box;
        EXPECT_EQ(WeekdaysFromTrigger(c.Trigger), c.Box) << c.Trigger;
    }
}

TEST(TriggerPage, DelaysShowInTheirUnitAndComeBack)
{
    // The largest unit that divides the delay evenly wins, unless its value passes the unit's
    // maximum. 5400 s is no whole number of hours, so 90 minutes. 43500 s would be 725 minutes,
    // above 719, so it shows as 12 hours and comes back as 43200. 1830 s is above 599 seconds and
    // is cut to 30 minutes. 200000 s is held at 24 hours, and 0 shows as 1 hour.
    const struct
    {
        int Secs;
        TDelayUnit Unit;
        int Value, Max, Back;
    } cases[] = {
        {5400, duMinutes, 90, 719, 5400}, {7200, duHours, 2, 24, 7200},   {43500, duHours, 12, 24, 43200},
        {45, duSeconds, 45, 599, 45},     {1830, duMinutes, 30, 719, 1800}, {0, duHours, 1, 24, 3600},
        {90, duSeconds, 90, 599, 90},     {120, duMinutes, 2, 719, 120},    {200000, duHours, 24, 24, 86400},
    };
    for (const auto &c : cases) {
        const TDelayValue v = SetDelayControls(c.Secs);
        EXPECT_EQ(v.Unit, c.Unit) << c.Secs;
        EXPECT_EQ(v.Value, c.Value) << c.Secs;
        EXPECT_EQ(v.Max, c.Max) << c.Secs;
        EXPECT_EQ(GetDelaySeconds(true, v), c.Back) << c.Secs;
        // With the box unticked the delay is 0, whatever the controls show.
        EXPECT_EQ(GetDelaySeconds(false, v), 0) << c.Secs;
    }
    // Choosing a unit sets a new value along with the maximum: 1 hour, 1 minute or 30 seconds.
    EXPECT_EQ(DelayUnitChosen(duHours), (TDelayValue{duHours, 24, 1, 1}));
    EXPECT_EQ(DelayUnitChosen(duMinutes), (TDelayValue{duMinutes, 719, 1, 10}));
    EXPECT_EQ(DelayUnitChosen(duSeconds), (TDelayValue{duSeconds, 599, 30, 10}));
}

TEST(TriggerPage, StartsAreWholeMinutesAndExpiriesLieAfterThem)
{
    const TDateTime day = At(2026, 6, 1);
    // The date comes from the first argument and the time from the second, rounded to the nearest
    // minute: 40 seconds go up, 20 go down. The 0.9 of a day added in the next check is dropped.
    EXPECT_EQ(Text(StartTimeOf(day, AtSec(2026, 1, 1, 8, 30, 40))), "2026-06-01 08:31:00");
    EXPECT_EQ(Text(StartTimeOf(day + 0.9, AtSec(2026, 1, 1, 8, 30, 20))), "2026-06-01 08:30:00");
    EXPECT_EQ(StartTimeOf(0, 0), 0);
    const TDateTime start = At(2026, 6, 1, 8, 30);
    // An end before the start or equal to it is moved to one minute after the start; a later one
    // is kept. With a start of 0 there is nothing to compare with, so the end stays.
    EXPECT_EQ(Text(EndTimeOf(At(2026, 5, 1), start)), "2026-06-01 08:31:00");
    EXPECT_EQ(Text(EndTimeOf(start, start)), "2026-06-01 08:31:00");
    EXPECT_EQ(Text(EndTimeOf(At(2026, 7, 1), start)), "2026-07-01 00:00:00");
    EXPECT_EQ(Text(EndTimeOf(At(2026, 7, 1), 0)), "2026-07-01 00:00:00");
}

TEST(TriggerPage, EventQueriesAreEditedLineByLine)
{
    // The stored query is a single line. For editing, line breaks are put between the tags, and on
    // the way back CR, LF and the pair of both are all removed, so the round trip must give the
    // same text.
    const QString edit = QueryForEditing(WakeUpEventQuery);
    EXPECT_TRUE(edit.startsWith("<QueryList>\r\n<Query Id=\"0\" Path=\"System\">\r\n<Select Path=\"System\">"));
    EXPECT_EQ(QueryFromEditing(edit), WakeUpEventQuery);
    EXPECT_EQ(QueryFromEditing("<a>\n<b>\r\n</b>\r</a>"), "<a><b></b></a>");
}

// ---- Writing and reading back ---------------------------------------------------

struct TWriteCase
{
    const char *Name;
    // Changes a page that already holds the defaults, so a case names just what differs from them.
    std::function<void(TTriggerPage &)> Set;
    TWinTaskTriggerType Type;
    std::function<void(const TWinTaskTrigger &)> Check;
};

TEST(TriggerPage, EachKindIsWrittenAsDesigned)
{
    // The 40 seconds are there on purpose: the written start has to be rounded up to 08:31.
    const TDateTime start = AtSec(2026, 3, 2, 8, 30, 40);
    const TWriteCase cases[] = {
        {"every day", [](TTriggerPage &) {}, ttDaily,
         [](const TWinTaskTrigger &t) { EXPECT_EQ(t.DaysInterval(), 1); }},
        {"every 3 days", [](TTriggerPage &p) { p.EveryDay = false, p.Days = 3; }, ttDaily,
         [](const TWinTaskTrigger &t) { EXPECT_EQ(t.DaysInterval(), 3); }},
        {"weekly, no day", [](TTriggerPage &p) { p.Cycle = ciWeekly, p.Weeks = 2, p.DaysOfWeek = 0; }, ttWeekly,
         [](const TWinTaskTrigger &t) {
             EXPECT_EQ(t.WeeksInterval(), 2);
             // With no day ticked Monday is used, which is 2 in the trigger's mask. DaysOfWeek on
             // the page already uses that mask, so it is written without conversion.
             EXPECT_EQ(t.DaysOfWeek(), 2);
         }},
        {"weekly, Sunday and Friday", [](TTriggerPage &p) { p.Cycle = ciWeekly, p.DaysOfWeek = 1 | 32; }, ttWeekly,
         [](const TWinTaskTrigger &t) { EXPECT_EQ(t.DaysOfWeek(), 33); }},
        {"days, none ticked", [](TTriggerPage &p) { p.Cycle = ciMonthly, p.MonthDays = 0; }, ttMonthly,
         [](const TWinTaskTrigger &t) {
             // With no day ticked the first of the month stands in.
             EXPECT_EQ(t.DaysOfMonth(), 1u);
             EXPECT_EQ(t.MonthsOfYear(), AllMonths);
             EXPECT_FALSE(t.RunOnLastDayOfMonth());
         }},
        {"days 15 and last, in March",
         [](TTriggerPage &p) { p.Cycle = ciMonthly, p.MonthDays = (1u << 14) | LastDayOfMonthBit, p.Months = 4; },
         ttMonthly,
         [](const TWinTaskTrigger &t) {
             // Day 15 is bit 14, as bit 0 is the first. The last day is a bit of the same mask and
             // also sets its own flag in the trigger. Months counts from bit 0 for January, so 4
             // is March.
             EXPECT_EQ(t.DaysOfMonth(), (1u << 14) | LastDayOfMonthBit);
             EXPECT_TRUE(t.RunOnLastDayOfMonth());
             EXPECT_EQ(t.MonthsOfYear(), 4);
         }},
        {"on:, none ticked",
         [](TTriggerPage &p) { p.Cycle = ciMonthly, p.DayOfMonth = false, p.MonthStart = 0, p.Weekdays = 0; },
         ttMonthlyDow,
         [](const TWinTaskTrigger &t) {
             // Nothing ticked gives the first week and Monday.
             EXPECT_EQ(t.WeeksOfMonth(), 1);
             EXPECT_EQ(t.DaysOfWeek(), 2);
         }},
        {"last Sunday",
         [](TTriggerPage &p) { p.Cycle = ciMonthly, p.DayOfMonth = false, p.MonthStart = 16, p.Weekdays = 64; },
         ttMonthlyDow,
         [](const TWinTaskTrigger &t) {
             // Unlike DaysOfWeek, Weekdays is in the order of the boxes: 64 is Sunday there and
             // turns into 1 in the trigger. The 16 in MonthStart is the last week.
             EXPECT_TRUE(t.RunOnLastWeekOfMonth());
             EXPECT_EQ(t.DaysOfWeek(), 1);
         }},
        {"once, random 10 minutes",
         [](TTriggerPage &p) { p.Cycle = ciOneTime, p.RandomOn = true, p.Random = {duMinutes, 719, 10, 10}; }, ttTime,
         [](const TWinTaskTrigger &t) { EXPECT_EQ(t.RandomDelay(), 600u); }},
        {"once, random unticked",
         [](TTriggerPage &p) { p.Cycle = ciOneTime, p.Random = {duMinutes, 719, 10, 10}; }, ttTime,
         [](const TWinTaskTrigger &t) { EXPECT_EQ(t.RandomDelay(), 0u); }},
        {"logon, delayed",
         [](TTriggerPage &p) { p.Cycle = ciLogon, p.LogonUser = "host\\u", p.DelayOn = true, p.Delay = {duSeconds, 599, 45, 10}; },
         ttLogon,
         [](const TWinTaskTrigger &t) {
             EXPECT_EQ(t.LogonUserId(), "host\\u");
             EXPECT_EQ(t.Delay(), 45u);
         }},
        {"waking up, not activated",
         [](TTriggerPage &p) { p.Cycle = ciWakeUp, p.Activate = false; }, ttEvent,
         [](const TWinTaskTrigger &t) {
             EXPECT_EQ(t.Subscription(), WakeUpEventQuery);
             // Without Activate no start is written, which is why the common check of the start
             // leaves out ttEvent.
             EXPECT_EQ(t.StartTime(), 0);
             EXPECT_EQ(t.Delay(), 0u);
         }},
    };
    for (const TWriteCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TTriggerPage page = Defaults(start);
        c.Set(page);
        TWinTask task;
        // Index -1 adds a new trigger, and the result is its index, 0 in an empty task. The kind
        // comes from the page, not from the ttDaily passed here.
        ASSERT_EQ(WriteTrigger(task, -1, ttDaily, false, page), 0);
        const TWinTaskTrigger &t = *task.GetTrigger(0);
        EXPECT_EQ(t.TriggerType(), c.Type);
        EXPECT_TRUE(t.Enabled());
        if (c.Type != ttEvent) {
            EXPECT_EQ(Text(t.StartTime()), "2026-03-02 08:31:00");
        }
        EXPECT_EQ(t.EndTime(), 0);
        EXPECT_EQ(t.Interval(), 0u);
        EXPECT_EQ(t.ExecutionTimeLimit(), 0u);
        c.Check(t);

        // What was written reads back as it was set (start on the minute).
        TTestClock clock(At(2026, 3, 1));
        // The page opens with another date, so a matching start can only have come from the
        // trigger.
        TTriggerPage back = Defaults(At(2026, 1, 1));
        const TTriggerRead r = ReadTrigger(task, 0, clock.Time, back);
        EXPECT_TRUE(r.Supported);
        EXPECT_EQ(r.PrevType, c.Type);
        EXPECT_EQ(TriggerTypeOf(back), c.Type);
        TWinTask again;
        ASSERT_EQ(WriteTrigger(again, -1, ttDaily, false, back), 0);
        // Comparing the strings of both triggers covers fields that the case's own check does not
        // look at.
        EXPECT_EQ(again.GetTrigger(0)->TriggerString(), t.TriggerString());
    }
}

TEST(TriggerPage, AdvancedSettingsGoIntoTheTriggerAndBack)
{
    const TDateTime start = At(2026, 3, 2, 8, 30);
    TTriggerPage page = Defaults(start);
    page.AdvSet.UseEndDate = page.AdvSet.RepeatTask = page.AdvSet.UseLimit = page.AdvSet.StopEndDuration = true;
    page.AdvSet.EndDate = At(2026, 6, 15, 12, 0);
    // The page counts in minutes and the trigger in seconds: 90 becomes 5400, 600 becomes 36000
    // and 120 becomes 7200.
    page.AdvSet.MinutesInterval = 90;
    page.AdvSet.MinutesDuration = 600;
    page.AdvSet.MinutesLimit = 120;
    TWinTask task;
    ASSERT_EQ(WriteTrigger(task, -1, ttDaily, false, page), 0);
    const TWinTaskTrigger &t = *task.GetTrigger(0);
    EXPECT_EQ(Text(t.EndTime()), "2026-06-15 12:00:00");
    EXPECT_EQ(t.Interval(), 5400u);
    EXPECT_EQ(t.Duration(), 36000u);
    EXPECT_TRUE(t.StopAtDurationEnd());
    EXPECT_EQ(t.ExecutionTimeLimit(), 7200u);

    TTriggerPage back = Defaults(At(2026, 1, 1));
    ReadTrigger(task, 0, At(2026, 6, 15, 11, 0), back);
    EXPECT_TRUE(back.AdvSet.UseEndDate);
    // An hour before the expiry it is still on, but just its day is kept: 12:00 comes back as the
    // last second of the 15th.
    EXPECT_EQ(Text(back.AdvSet.EndDate), "2026-06-15 23:59:59");
    EXPECT_EQ(back.AdvSet.MinutesInterval, 90);
    EXPECT_EQ(back.AdvSet.MinutesDuration, 600);
    EXPECT_EQ(back.AdvSet.MinutesLimit, 120);
    EXPECT_TRUE(back.AdvSet.StopEndDuration && back.AdvSet.RepeatTask && back.AdvSet.UseLimit);

    // A past end boundary opens with the expiry off.
    TTriggerPage later = Defaults(At(2026, 1, 1));
    ReadTrigger(task, 0, At(2026, 6, 16), later);
    EXPECT_FALSE(later.AdvSet.UseEndDate);

    // An expiry that does not lie after the new start: one minute after it.
    page.AdvSet.EndDate = At(2026, 3, 1);
    TWinTask early;
    WriteTrigger(early, -1, ttDaily, false, page);
    EXPECT_EQ(Text(early.GetTrigger(0)->EndTime()), "2026-03-02 08:31:00");

    // The task's own conditions.
    TAdvancedSettings a;
    // The values are the reverse of the page's defaults where those are checked, so a condition
    // that is not carried over shows up. The final comparison takes in the whole struct.
    a.ReRun = a.WakeUp = a.NetworkOnly = true;
    a.PowerOnly = a.StopBattery = false;
    WriteTaskConditions(a, task);
    TAdvancedSettings read;
    ReadTaskConditions(task, read);
    EXPECT_EQ(read, a);
}

TEST(TriggerPage, AMissingStartOpensAtTheCurrentMinute)
{
    for (TWinTaskTriggerType type : {ttLogon, ttEvent, ttDaily}) {
        TWinTask task;
        TWinTaskTrigger *t = task.NewTrigger(type);
        // A start of 0 means that the trigger has none.
        t->SetStartTime(0);
        t->SetLogonUserId("host\\u");
        TTriggerPage page = Defaults(At(2026, 1, 1));
        const TTriggerRead r = ReadTrigger(task, 0, AtSec(2026, 5, 4, 10, 11, 50), page);
        EXPECT_FALSE(r.StartValid) << type;
        // The current time is cut to the minute, not rounded: 10:11:50 opens as 10:11, whereas
        // StartTimeOf would go up to 10:12.
        EXPECT_EQ(Text(page.Start), "2026-05-04 10:11:00") << type;
        // Logon and event triggers can do without a start, so Activate is off for them; a daily
        // one needs it.
        EXPECT_EQ(page.Activate, type == ttDaily) << type;
        // A delay of 0 shows as one hour, unticked.
        if (type != ttDaily) {
            EXPECT_EQ(page.Delay, (TDelayValue{duHours, 24, 1, 1}));
            EXPECT_FALSE(page.DelayOn);
            TWinTask again;
            WriteTrigger(again, -1, ttDaily, false, page);
            // Opening such a trigger and saving it unchanged must not give it a start or the hour
            // that the delay control shows.
            EXPECT_EQ(again.GetTrigger(0)->StartTime(), 0) << "no start unless ticked";
            EXPECT_EQ(again.GetTrigger(0)->Delay(), 0u);
        }
    }
}

TEST(TriggerPage, UnsupportedTriggersAreNamed)
{
    const struct
    {
        // The logon trigger is unsupported here because it names no user; with a user set it is
        // read like the other kinds.
        TWinTaskTriggerType Type;
        const char *Text;
    } cases[] = {{ttLogon, "At log on"}, {ttBoot, "At startup"}, {ttIdle, "On idle"}, {ttRegistration, nullptr}};
    for (const auto &c : cases) {
        TWinTask task;
        task.NewTrigger(c.Type);
        TTriggerPage page = Defaults(At(2026, 1, 1));
        const TTriggerRead r = ReadTrigger(task, 0, At(2026, 1, 1), page);
        EXPECT_FALSE(r.Supported) << c.Type;
        EXPECT_EQ(r.PrevType, c.Type);
        if (c.Text) {
            EXPECT_EQ(r.TypeText, c.Text);
        }
    }
    TTriggerPage page;
    const TWinTask none;
    // Index -1 means there is no trigger to read yet; that counts as supported and leaves the page
    // on daily.
    EXPECT_TRUE(ReadTrigger(none, -1, At(2026, 1, 1), page).Supported);
    EXPECT_EQ(page.Cycle, ciDaily);
}

TEST(TriggerPage, AChangedKindReplacesTheTriggerAtTheEnd)
{
    TWinTask task;
    TWinTaskTrigger *weekly = task.NewTrigger(ttWeekly);
    weekly->SetStartTime(At(2026, 3, 2, 8, 0));
    weekly->SetDaysOfWeek(4);
    task.NewTrigger(ttTime)->SetStartTime(At(2026, 4, 1, 9, 0));

    // Same kind: changed in place.
    TTriggerPage page = Defaults(At(2026, 1, 1));
    ReadTrigger(task, 0, At(2026, 1, 1), page);
    page.DaysOfWeek = 8;
    // The kind is still weekly, so the trigger keeps index 0 and takes the new day, 8 for
    // Wednesday.
    EXPECT_EQ(WriteTrigger(task, 0, ttWeekly, false, page), 0);
    EXPECT_EQ(task.GetTrigger(0)->DaysOfWeek(), 8);
    EXPECT_EQ(task.TriggerCount(), 2);

    // Weekly to daily: deleted, the new one appended.
    page.Cycle = ciDaily;
    // The result is the trigger's new index. Deleting the weekly one moves the ttTime trigger from
    // 1 to 0, and the daily one goes in behind it at 1, so a caller must not go on using the old
    // index.
    EXPECT_EQ(WriteTrigger(task, 0, ttWeekly, false, page), 1);
    ASSERT_EQ(task.TriggerCount(), 2);
    EXPECT_EQ(task.GetTrigger(0)->TriggerType(), ttTime);
    EXPECT_EQ(task.GetTrigger(1)->TriggerType(), ttDaily);
    // The start survives the change of kind because the page had read it from the weekly trigger.
    EXPECT_EQ(Text(task.GetTrigger(1)->StartTime()), "2026-03-02 08:00:00");

    // A retry always replaces, also with the same kind.
    EXPECT_EQ(WriteTrigger(task, 0, ttTime, true, Defaults(At(2026, 5, 5, 5, 5))), 1);
    EXPECT_EQ(task.GetTrigger(0)->TriggerType(), ttDaily);
    EXPECT_EQ(task.GetTrigger(1)->TriggerType(), ttDaily);

    // A trigger gone meanwhile: nothing is written.
    EXPECT_EQ(WriteTrigger(task, 5, ttTime, false, page), -1);
    EXPECT_EQ(task.TriggerCount(), 2);
}

TEST(TriggerPage, DefaultsKeepTheTickedDaysOfTheMonth)
{
    TTriggerPage page;
    // Bits 1 and 2, the 2nd and 3rd of the month; of the three values changed here it is the one
    // that SetTriggerDefaults leaves alone.
    page.MonthDays = 6;
    page.Cycle = ciOneTime;
    page.Weeks = 7;
    SetTriggerDefaults(page, At(2026, 2, 3, 4, 5));
    EXPECT_EQ(page.MonthDays, 6u);
    EXPECT_EQ(page.Cycle, ciDaily);
    EXPECT_EQ(page.Weeks, 1);
    EXPECT_EQ(page.DaysOfWeek, 2);
    EXPECT_EQ(page.Start, At(2026, 2, 3, 4, 5));
    EXPECT_TRUE(page.AdvSet.PowerOnly && page.AdvSet.StopBattery);
    EXPECT_FALSE(page.AdvSet.UseEndDate || page.AdvSet.RepeatTask || page.AdvSet.UseLimit);
    // These are minutes: a limit of three days, then a repeat each hour for eight hours. They are
    // filled in although their boxes are off.
    EXPECT_EQ(page.AdvSet.MinutesLimit, 4320);
    EXPECT_EQ(page.AdvSet.MinutesInterval, 60);
    EXPECT_EQ(page.AdvSet.MinutesDuration, 480);
    EXPECT_EQ(page.Random, (TDelayValue{duSeconds, 599, 30, 10}));
    EXPECT_FALSE(page.RandomOn || page.DelayOn);
    EXPECT_TRUE(page.Activate);
}

} // namespace
