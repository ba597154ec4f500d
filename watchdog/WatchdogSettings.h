// The settings file VxWatchdog.ini: window, interval and log options, and
// the monitors with their pending files; and what the watchdog takes from
// the main program's settings file.
#pragma once

#include "watchdog/MonTask.h"

#include <QString>

#include <memory>
#include <vector>

using TMonList = std::vector<std::unique_ptr<TMonTask>>;

struct TWatchdogConfig
{
    int Top = -1;  // -1: not stored
    int Left = -1;
    int Height = 0; // client size; 0: not stored
    int Width = 0;
    QString JobDir;
    int Interval = 1800; // seconds; -1 no timed copies
    bool SysTray = false;
    bool WriteLog = false;
};

// Reads FileName. At most 25 monitors; a monitor keeps its pending files
// and its tick also while its task file is missing (it is checked when
// monitoring starts). A missing file leaves the defaults and no monitor.
void ReadWatchdogSettings(const QString &FileName, TWatchdogConfig &Config, TMonList &Monitors);
// Writes the whole file (temporary file and rename): raises Exception when
// it cannot be written. The first 25 monitors are written; an unusable
// monitor keeps the tick the user gave it. A monitor's pending files are
// written with those its copy thread has not handled yet.
void WriteWatchdogSettings(const QString &FileName, const TWatchdogConfig &Config, const TMonList &Monitors);

// A pending file name as the settings file stores it: as it is, or, for a
// name holding a line break, another control character or bytes that are
// no UTF-8, "*b64:" and the base64 of its bytes.
QString StoredFileName(const QString &Name);
// The name StoredFileName was given; "" for a broken value.
QString FileNameOfStored(const QString &Value);

// What the watchdog takes from the main program's settings file.
struct TMainProgramSettings
{
    QString DriveId;
    QString NoCompress; // sorted, without duplicates; "" without the file
    QString LogDir;     // with a trailing "/"
};

// From SettingsDir + "Voskarex.ini": DriveId (default GetDefaultDriveIdent),
// NoCompress (the user's list with the built-in one), ProtDir as LogDir
// when that folder exists, else SettingsDir.
TMainProgramSettings ReadMainProgramSettings(const QString &SettingsDir);

// The extensions never compressed unless the user's settings say otherwise.
extern const QString BuiltInNoCompress;
