// Time filter of a source folder: which files a backup takes by one of their
// time stamps. Every source folder keeps one; a period given on the command
// line can replace them for one run.
#pragma once

#include "core/settings/BuConsts.h"

#include <cstdint>

// Which files a period selects. Stored in task files as its ordinal (0..7);
// the last three values exist only for a command-line period.
enum TTimeMode : std::uint8_t {
    tmAll,      // every file
    tmNewer,    // T >= Dat1
    tmOlder,    // T < Dat2
    tmSpan,     // Dat1 <= T < Dat2 + 1 day (the end date counts whole)
    tmToday,    // T >= the start date + DayTime
    tmLastDays, // the date of T >= the start date - Days
    tmPrevDays, // the date of T < the start date - Days
    tmUpdate,   // T later than the task's last backup
    tmOff,      // no command-line period: the folder's own applies
    tmError,    // the command-line period was invalid: nothing is selected
    tmPrompt,   // the period is asked for before the run
};

// Which time stamp is tested. Stored as its ordinal.
enum TTimeRef : std::uint8_t {
    trModify, // last modification
    trCreate, // creation
    trBoth,   // either passing is enough
};

struct TTimePeriod
{
    TTimeMode Mode = tmAll;
    TTimeRef TmRef = trModify;
    int Days = 0;          // tmLastDays, tmPrevDays
    TDateTime DayTime = 0; // tmToday: time of day in whole minutes (minutes / 1440)
    TDateTime Dat1 = 0;    // tmNewer, tmSpan: start date (midnight)
    TDateTime Dat2 = 0;    // tmOlder, tmSpan: end date (midnight)
};

// Whether the file time T passes Period. StartTime is when the run started
// (its date is "today"), LastBackup the start of the task's last backup.
// tmOff and tmPrompt pass every time (they are no filter), tmError none.
bool IsTimeInPeriod(const TTimePeriod &Period, TDateTime T, TDateTime StartTime, TDateTime LastBackup);

// Whether a file with these times passes: the time Period.TmRef names, or
// either of them for trBoth.
bool IsFileInTimePeriod(const TTimePeriod &Period, TDateTime ModifyTime, TDateTime CreateTime,
                        TDateTime StartTime, TDateTime LastBackup);

// The period a run applies to a folder: the command-line period unless its
// mode is tmOff.
const TTimePeriod &GetEffectiveTimePeriod(const TTimePeriod &FolderPeriod, const TTimePeriod &CmdPeriod);
