// An automatic task of the main program: a backup task that the program
// starts by itself (at logon, at logoff, daily, on weekdays, on request),
// with its alternating cycle of full, differential and incremental steps.
// Stored in the settings file in the sections "AutoTask0" to "AutoTask15".
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/ThreadPriority.h"

#include <QString>
#include <QStringList>

// Number of internal schedules.
constexpr int AutoTaskCount = 16;

// Settings-file day numbers count from 1 January of year 1 (= day 1);
// TDateTime 0 (1899-12-30) is this day.
constexpr int IniDayNumberDelta = 693594;

class TAutoTask
{
public:
    // TaskPath = AName, TaskName its file name without folder and extension.
    explicit TAutoTask(const QString &AName);

    // Every field but TaskName and TaskPath to its default.
    void Reset();
    // Reads the section Sekt; "today" is the schedule clock's. A time of day
    // outside one day reads as the key's default.
    void LoadFromIni(const TMemIniFile &IniFile, const QString &Sekt);
    // Rewrites the section Sekt whole; an unused slot (no TaskPath) is reset
    // and written empty.
    void SaveToIni(TUnicodeIniFile &IniFile, const QString &Sekt);
    // Records the end of an automatic run: the exit code, and after a
    // successful run the cycle step and the times.
    void SaveScheduleToIni(TMemIniFile &IniFile, const QString &Sekt, int ExitCode, bool BuSucceeded);
    // A run in another process may have stored a newer run state (exit
    // code, cycle step, last time, next time) in Sekt since this task last
    // read or wrote its own. When Sekt holds the same task file, each of
    // these four that the task has not changed since is taken from Sekt.
    void TakeNewerRunState(const TMemIniFile &IniFile, const QString &Sekt);

    // True when the weekday of dt (Monday bit 0 ... Sunday bit 6) is set.
    bool WeekdayInSchedule(TDateTime dt) const;
    bool IsActive() const { return BuProcess != asNone; }
    // Short code of the cycle ("D7-I", "W4"); "" without a cycle.
    QString GetAltSchedDesc() const;
    // The start in words ("Today at 18:00", "By request"); "" for an unused
    // slot. Today is the schedule clock's.
    QString GetScheduleDesc() const;
    // The cycle in words, lines joined by CR LF.
    QString GetScheduleInfo() const;

    TAutoStart BuProcess = asNone;
    int ThPr = tpNormal;
    TInteraction AutoEnd = iaDelay;
    int ErrStatus = 0;
    TSchedule SchedProps;
    unsigned WeekDay = 127;
    bool RunIfMissed = true;
    TDateTime LastTime = 0;
    TDateTime NextTime = 1.0 / 3;
    QString TaskName;
    QString TaskPath;

private:
    void ReadRunState(const TMemIniFile &IniFile, const QString &Sekt);
    void WriteRunState(TMemIniFile &IniFile, const QString &Sekt) const;
    // The run state as it would be written ("Name=Value" lines).
    QStringList RunStateText() const;

    // The run state as last read from or written to the settings file.
    QStringList FStoredRunState;
};

// The kinds of automatic start as the schedule boxes name them, in the order
// of TAutoStart, in the current language.
QStringList AutoStartTexts();
// The weekdays as the weekday boxes take them ("Monday|Mo"), Monday first.
QStringList WeekdayTexts();
// Shown for a start at logoff where the desktop does not ask before the
// session ends.
QString SessionEndHintText();
