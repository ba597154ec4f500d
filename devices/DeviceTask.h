// The settings of a device backup and the files that keep them: the task
// file (".mxj", one backup set-up, written anew on each save) and the
// program settings file "Moblorix.ini" (the last set-up, the window's
// place and the destination history).
#pragma once

#include "core/settings/IniFileUtils.h"
#include "core/settings/TextFilter.h"
#include "core/settings/TimePeriod.h"

#include <QDate>
#include <QString>
#include <QStringList>

// What to do with a file that exists at the destination.
enum TOverwriteMode { omWhenOlder, omAlways, omNever };

constexpr const char *DeviceTaskExtension = "mxj";
// The most destination folders the history keeps.
constexpr int DestinationHistoryCount = 15;

struct TDeviceTaskSettings
{
    TDeviceTaskSettings();

    QString DeviceName;
    QString Destination; // as entered, may hold placeholders
    int Overwrite = omWhenOlder;
    bool ArchBit = false;
    bool Compress = false;
    bool CompressAsZip = false; // only with Compress
    QStringList NoCompTypes;    // extensions without dot, sorted, no duplicates
    TTextFilter Filter{true, true};
    TTimePeriod TimeSlot;
    QStringList Directories; // device paths of the selected folders

    // The time slot's defaults for a day: all files; from twelve months
    // before Today to Today; 06:00; 7 days.
    void SetTimeSlotDefaults(const QDate &Today);
};

// The extensions that are never compressed, unless the user changes them.
QStringList DefaultNoCompTypes();
// A comma text of extensions as a sorted list without duplicates and dots.
QStringList NoCompTypesFromText(const QString &Text);

// Writes the task file from scratch. Raises on a write failure.
void SaveDeviceTask(const QString &FileName, const TDeviceTaskSettings &Settings);
// [Config] DeviceName of a task file.
QString ReadDeviceTaskDeviceName(const TMemIniFile &Ini);
// The options of a task file (destination to time slot) into Settings; keys
// that are missing keep what Settings holds where the rules say so.
void ReadDeviceTaskOptions(const TMemIniFile &Ini, TDeviceTaskSettings &Settings);
// The non-empty "DirNN" paths of [Directories], for DirCount keys.
QStringList ReadDeviceTaskDirectories(const TMemIniFile &Ini);

// The program settings file: options (not device, destination and folders),
// window place and the destination history.
struct TDeviceProgramSettings
{
    int Top = -1;
    int Left = -1;
    QStringList DestinationHistory;
};
void LoadDeviceProgramSettings(const QString &FileName, TDeviceTaskSettings &Settings,
                               TDeviceProgramSettings &Program);
// Raises on a write failure.
void SaveDeviceProgramSettings(const QString &FileName, const TDeviceTaskSettings &Settings,
                               const TDeviceProgramSettings &Program);

// A task name from the command line as a file name: folder placeholders
// expanded, made absolute against TaskDir, ".mxj" added unless it ends so.
QString DeviceTaskFileName(const QString &Name, const QString &TaskDir);
// The task folder: JobDir of [Config] in SettingsDir's "Voskarex.ini" when
// it names an existing folder, else DocumentsDir + "Voskarex/"; with "/".
QString DeviceTaskDir(const QString &SettingsDir, const QString &DocumentsDir);
