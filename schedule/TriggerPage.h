// The schedule page of the scheduled-task wizard as plain values: what its
// controls show for one trigger, how a trigger of a task definition is read
// into them and written back, the conversions of the weekday masks and the
// delay edits with their unit boxes. The dialog binds its widgets to
// TTriggerPage; everything that decides lives here.
#pragma once

#include "core/text/DateTime.h"
#include "platform/WinTask.h"
#include "schedule/AdvancedSettings.h"

#include <QString>

#include <cstdint>

// The items of "Perform this task:".
enum TCycleItem : int { ciDaily, ciWeekly, ciMonthly, ciOneTime, ciLogon, ciWakeUp };
// The items of the two delay unit boxes.
enum TDelayUnit : int { duHours, duMinutes, duSeconds };

// A delay edit with its unit box.
struct TDelayValue
{
    TDelayUnit Unit = duSeconds;
    int Max = 599;
    int Value = 30;
    int Step = 10;

    bool operator==(const TDelayValue &) const = default;
};

struct TTriggerPage
{
    int Cycle = ciDaily;       // rgCycle
    bool Enabled = true;       // cbEnabled
    TDateTime Start = 0;       // the date and time all five page pairs show
    // Daily
    bool EveryDay = true;      // rbEveryDay, else rbSkipDays with Days
    int Days = 2;              // reDays (2 to 99)
    // Weekly
    int Weeks = 1;             // reWeeks (1 to 99)
    int DaysOfWeek = 2;        // the day boxes as the trigger's mask (bit 0 Sunday)
    // Monthly
    bool DayOfMonth = true;    // rbDayOfMonth, else rbSpecialday
    std::uint32_t MonthDays = 1; // ccMonthDays: bits 0-30 days 1-31, bit 31 "Last"
    int MonthStart = 1;        // ccMonthStart: bits 0-3 first to fourth, bit 4 last
    int Weekdays = 1;          // ccWeekdays: bit 0 Monday to bit 6 Sunday
    int Months = AllMonths;    // cbJan to cbDec
    // One time only
    bool RandomOn = false;     // cbRandom
    TDelayValue Random;
    // Logon and waking up
    bool Activate = true;      // cbActivate
    bool DelayOn = false;      // cbDelay
    TDelayValue Delay;
    QString Query = WakeUpEventQuery; // wut
    QString LogonUser;         // laUser
    // Expiry, repetition and time limit of the trigger; catch-up, power,
    // network and waking of the task.
    TAdvancedSettings AdvSet;

    bool operator==(const TTriggerPage &) const = default;
};

// What reading a trigger found out.
struct TTriggerRead
{
    TWinTaskTriggerType PrevType = ttDaily;
    bool StartValid = true;
    bool Supported = true;
    QString TypeText; // the trigger's kind as the message names it
};

// The state of a new trigger starting at T. The ticked days of the month
// list keep their state.
void SetTriggerDefaults(TTriggerPage &Page, TDateTime T);
// Reads trigger W of Task (W < 0: a new trigger) into Page, after
// SetTriggerDefaults; Now decides a missing start and a past expiry.
TTriggerRead ReadTrigger(const TWinTask &Task, int W, TDateTime Now, TTriggerPage &Page);
// The trigger type the page writes.
TWinTaskTriggerType TriggerTypeOf(const TTriggerPage &Page);
// Writes Page into trigger W of Task, into a new trigger when W < 0, and
// into a new trigger appended in place of W when the kind changed or on a
// retry. The index of the written trigger; -1 when trigger W could not be
// removed (Task is then unchanged).
int WriteTrigger(TWinTask &Task, int W, TWinTaskTriggerType PrevType, bool Retry, const TTriggerPage &Page);

// The task's own conditions shown with the advanced settings.
void ReadTaskConditions(const TWinTask &Task, TAdvancedSettings &AdvSet);
void WriteTaskConditions(const TAdvancedSettings &AdvSet, TWinTask &Task);

// Weekday masks between ccWeekdays (bit 0 Monday) and the trigger (bit 0
// Sunday).
int WeekdaysToTrigger(int Mask);
int WeekdaysFromTrigger(int Mask);
// Start times are whole minutes: the day of Date plus the time of day of
// Time rounded to the nearest minute; 0 when both are 0.
TDateTime StartTimeOf(TDateTime Date, TDateTime Time);
// The end boundary for an expiry: kept after the start (one minute after it
// otherwise); Start 0 keeps End.
TDateTime EndTimeOf(TDateTime End, TDateTime Start);

// A delay in seconds as the edit and its unit box show it.
TDelayValue SetDelayControls(int Secs);
// The seconds of a delay; 0 when its box is not ticked.
int GetDelaySeconds(bool Checked, const TDelayValue &Value);
// What picking Unit in a unit box sets.
TDelayValue DelayUnitChosen(TDelayUnit Unit);

// The event query with a line break between adjacent tags, for editing, and
// the edited text with every line break removed.
QString QueryForEditing(const QString &Query);
QString QueryFromEditing(const QString &Text);
