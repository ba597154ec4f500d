// The systemd user units of one scheduled task: "B.service" for a start on
// request and, per trigger k, "B-t<k>.timer" with "B-t<k>.service" (and an
// end timer and service when the trigger stops at the end of its
// repetition). B is the task's unit base. A definition that the units cannot
// express exactly fails with its reason; nothing is ever written here.
#pragma once

#include "platform/WinTask.h"

#include <QList>
#include <QString>
#include <QStringList>

// The longest unit base (bytes) a task may have.
constexpr int MaxUnitBaseLength = 200;
// Codes of a definition the units cannot express: one the user can correct
// in the wizard, and one the wizard never offers.
constexpr std::uint32_t SCHED_E_CANNOT_EXPRESS = 0x80070057; // ERROR_INVALID_PARAMETER
constexpr std::uint32_t SCHED_E_NOT_SUPPORTED = 0x80070032;  // ERROR_NOT_SUPPORTED

// Text escaped as systemd-escape escapes it ("/" becomes "-").
QString SystemdEscape(const QString &Text);
// "voskara-" + the escaped "Folder/TaskName" (Folder with "\" or "/", ""
// for the root); a folder or task name below the root that looks
// like a trigger suffix ("t2") keeps its "t" escaped, so no two tasks share
// a unit. Raises ETaskSchedulerError (SCHED_E_CANNOT_EXPRESS) for a
// name with control characters, "/" or "\", an empty name, or a base longer
// than MaxUnitBaseLength bytes.
QString TaskUnitBase(const QString &Folder, const QString &TaskName);

// How a timer is started.
enum class TTimerStart {
    None,         // a service
    Enable,       // enabled and started at registration (calendar, boot)
    Logon,        // started by an autostart entry at each desktop logon
    Resume,       // started by the watcher at each resume
    Registration  // started once at registration
};

struct TTaskUnit
{
    QString Name;   // file name, "B-t0.timer"
    QString Text;   // the file's content
    int Trigger = -1; // the trigger's index; -1 for B.service
    bool EndOfRepetition = false;
    TTimerStart Start = TTimerStart::None;
    bool Enabled = true; // false for the timers of a disabled trigger
};

struct TTaskUnitOptions
{
    QString SchedProgram; // the helper that runs the due check and the stops
    TDateTime Now = 0;    // for start boundaries that lie ahead
    QString UserName;     // the own account ("HOST\user" or "user")
};

// The units of Task registered as Folder/TaskName. Raises
// ETaskSchedulerError with SCHED_E_CANNOT_EXPRESS or SCHED_E_NOT_SUPPORTED
// and a text naming the schedule ("Schedule %u: …") or the setting.
QList<TTaskUnit> BuildTaskUnits(const TWinTask &Task, const QString &Folder, const QString &TaskName,
                                const TTaskUnitOptions &Options);

// The OnCalendar= values of a calendar trigger (its repetitions listed), or
// of the ends of its repetitions (AtEnd). Raises as BuildTaskUnits.
QStringList TriggerCalendars(const TWinTaskTrigger &Trigger, int Index, bool AtEnd = false);
// True when the trigger's service asks the due check before it runs: runs
// every n > 1 days or weeks, a start boundary ahead of Now, an end
// boundary, a repetition without end from a later first run, or a task
// that runs only with a network.
bool NeedsDueCheck(const TWinTaskTrigger &Trigger, TDateTime Now);
// An ExecStart= value that gives exactly Argv: each word double-quoted, "\"
// and '"' escaped, "%" and "$" doubled, control characters as \xNN.
QString ExecLine(const QStringList &Argv);
