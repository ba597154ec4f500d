// The decisions of the schedules page of the main window: which fields a
// start mode shows, how the status-window and priority boxes map to the
// schedule's values, the next start a changed time or mode gives, and the
// overview texts of all schedules. The due-time rules, descriptions and
// cycles are the schedule's own (schedule/).
#pragma once

#include "schedule/AutoTaskList.h"

#include <QStringList>
#include <QTime>

// What the editor shows for a start mode.
struct TAutoModeView
{
    bool Time = false;      // the time box, with the label "not before" for asLogoff, else "at"
    bool Weekdays = false;  // the weekday box
    bool RunIfMissed = false;
    bool operator==(const TAutoModeView &) const = default;
};
TAutoModeView AutoModeView(TAutoStart Mode);

// The status-window box: item i is TInteraction i for the five shown
// kinds; iaNone shows as "Close automatically", any other item is stored
// as iaDelay.
int AutoEndIndex(TInteraction Value);
TInteraction AutoEndOfIndex(int Index);
// The priority box: "Normal", "Very low", "Low", "High"; any other stored
// priority shows as "Normal".
int PriorityIndex(int ThPr);
int PriorityOfIndex(int Index);

// Today (of Now) at Time in whole minutes, a day later when that moment is
// not after Now; an invalid Time gives tomorrow 12:00.
TDateTime NextStartAt(TDateTime Now, QTime Time);
// The next start after a change of the time or weekdays: with TimeShown
// today at Time as NextStartAt gives, else today at 0.1 s (a day later for
// asWeekly); with WeekdaysShown the next day of Mask from that day on.
TDateTime NextStartOfChange(TDateTime Now, TAutoStart Mode, bool TimeShown, QTime Time, bool WeekdaysShown,
                            unsigned Mask);
// The time of day of Value in whole minutes.
QTime TimeOfDay(TDateTime Value);

// The mode text of the copied overview ("At 18:00 on Mo,Tu", "By request").
QString AutoModeText(const TAutoTask &Task);
// The overview copied to the clipboard: title line (Title + " - Automatic
// backups"), its "=" line, the column heads, a "-" line as long as the
// longest schedule line, then one line per used schedule.
QStringList SchedulesListLines(const TAutoTaskList &Tasks, const QString &Title);
// Every used schedule as two lines (name, next start), for the tray's
// information window; "No automatic backups configured" when none is used.
QString GetSchedulesAsText(const TAutoTaskList &Tasks);
// The label of a "Start backups" item: "%x - %s" (the number in hex).
QString StartMenuCaption(int Number, const QString &TaskName);
