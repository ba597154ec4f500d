// The planner's rotating schedules: the record of one schedule, the settings
// file VxPlaner.ini that keeps the list and the rotation state, and the
// checks a schedule passes before it is stored.
#pragma once

#include "core/settings/IniFileUtils.h"

#include <QHash>
#include <QList>
#include <QString>

// One schedule: a backup task run in cycles of full, differential or
// incremental steps, each step into a backup folder of its own.
struct TSchedTask
{
    QString SName;     // unique in the list, compared without regard to case
    QString Task;      // the backup task file
    int Cycles = 2;    // cycles in one rotation
    int Steps = 7;     // steps per cycle; WeeklySteps makes the schedule weekly
    int FirstDay = 1;  // weekly: weekday of the full backup, 1 Monday .. 7 Sunday
    int NextCyc = 0;   // the step that runs next, 1 .. Cycles x Steps; 0 not started
    int LastFull = 0;  // weekly: step of the last full backup; 0 none
    int LastDay = 0;   // day of the last successful start (days since 1899-12-30); 0 never
    bool Diff = true;  // the steps after the full backup are differential, else incremental
    bool Silent = false; // reports go to the event log instead of message boxes
    bool Active = false; // a scheduled task of the schedule exists (never stored)

    bool operator==(const TSchedTask &) const = default;
};

using TSchedules = QList<TSchedTask>;

constexpr int WeeklySteps = 7;
// Ranges of the editor; values read from a file are held to them.
constexpr int MinCycles = 1;
constexpr int MaxCycles = 499;
constexpr int MinSteps = 2;
constexpr int MaxSteps = 999;
// Most steps of one rotation: weekly, and of any other schedule.
constexpr int MaxWeeklyTotal = 693;
constexpr int MaxTotalSteps = 999;
// Sections the settings file holds at most ("Sched00" .. "Sched98").
constexpr int MaxSchedules = 99;

// True for a weekly schedule.
inline bool IsWeekly(const TSchedTask &S) { return S.Steps == WeeklySteps; }
// Steps of one rotation.
inline int TotalSteps(const TSchedTask &S) { return S.Cycles * S.Steps; }

// "Sched" and the index with at least two digits.
QString ScheduleSectionName(int Index);

// What the settings file holds besides the window's own values.
struct TPlanerSettings
{
    int Top = 0;
    int Left = 0;
    QString JobDir;
    TSchedules Schedules;
};

// Reads the file into Settings, whose Top, Left and JobDir are the defaults.
// A missing file is an empty list. A file that exists but cannot be read
// raises EFOpenError and leaves Settings unchanged.
void LoadPlanerSettings(const QString &IniName, TPlanerSettings &Settings);
// Writes the whole file anew (program name and version, [Config], at most
// MaxSchedules sections). Raises EWriteError when it cannot be written.
void SavePlanerSettings(const QString &IniName, const TPlanerSettings &Settings);
// Writes NextCycle, LastFull and LastDay of S into the section of the file
// that holds the schedule of its name, leaving everything else as it is
// (the list in the file may have changed since it was read). False, with
// nothing written, when the file has no schedule of that name. Raises
// EFOpenError or EWriteError.
bool WriteRotationState(const QString &IniName, const TSchedTask &S);

// What a step changes of a schedule.
struct TRotation
{
    int NextCyc = 0;
    int LastFull = 0;
    int LastDay = 0;

    bool operator==(const TRotation &) const = default;
};
TRotation RotationOf(const TSchedTask &S);
void SetRotation(TSchedTask &S, const TRotation &R);

// The rotation of each schedule (by ScheduleKey) as a planner last read it
// from the file or wrote it there.
using TKnownRotations = QHash<QString, TRotation>;
// The case-folded name.
QString ScheduleKey(const QString &Name);
// Rotations another planner wrote into the file meanwhile: every schedule
// of Schedules whose rotation is still the one Known holds for it takes
// that of the schedule of its name in File; one changed here (by a step
// that was not written, a reset) keeps its own. Known then holds File's.
void TakeNewerRotations(TSchedules &Schedules, const TSchedules &File, TKnownRotations &Known);

// Index of the first schedule named Name, compared without regard to case;
// -1 when there is none.
int IndexOfScheduleName(const TSchedules &Schedules, const QString &Name);

// The message that Name holds characters a task or shortcut name may not.
QString InvalidCharactersMessage(const QString &Name);
// "" when Name can name a scheduled task or a shortcut that starts the
// planner with it; else the error message.
QString InvalidScheduleNameMessage(const QString &Name);

// Results of CheckScheduleSettings.
enum TScheduleCheck : int {
    scValid = 0,
    scName = 1,         // name missing or not unique
    scTask = 2,         // task file missing
    scWeeklySteps = 3,  // too many steps of a weekly schedule
    scSteps = 4,        // too many steps of another schedule
    scTooMany = 5       // a new schedule beyond MaxSchedules
};
// Checks Edited for storing it as entry Index of Schedules (-1: a new
// entry); a name or task path the settings file cannot keep on one line is
// refused too. Message receives the error text for any result but scValid.
TScheduleCheck CheckScheduleSettings(const TSchedules &Schedules, int Index, const TSchedTask &Edited,
                                     QString &Message);
