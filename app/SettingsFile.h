// The program settings file "Voskarex.ini" and the update and proxy sections
// of the shared "Voskarex.cfg". Loading keeps every section and key it does
// not own: saving rewrites only its own keys into the file as it is on disk.
#pragma once

#include "schedule/AutoTask.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"

#include <QList>
#include <QString>

#include <vector>

// One line of a task list of the main window: a task file (relative to the
// task folder when below it) or a comment line.
struct TTaskListEntry
{
    QString Name;
    bool Comment = false;

    bool operator==(const TTaskListEntry &) const = default;
};
using TTaskList = QList<TTaskListEntry>;

// The list in Section ("Count", "Task0" ...): "&text" is a comment line,
// empty entries are skipped, a task file is taken only when it exists
// (resolved against TaskFolder). List is left alone when the section is
// missing.
void ReadTaskList(const TMemIniFile &Ini, const QString &Section, const QString &TaskFolder, TTaskList &List);
// Erases Section and writes List into it.
void WriteTaskList(TMemIniFile &Ini, const QString &Section, const TTaskList &List);

// What the settings file holds besides the program settings: the state of the
// main window. Fields keep their value when the file lacks the key.
struct TMainSettings
{
    // Window geometry; the size limits and defaults come from the window.
    TFormPos FormPos;
    int MinWidth = 0;
    int MinHeight = 0;
    int DefWidth = 0;
    int DefHeight = 0;

    int LastError = 0;  // exit code + 100 x schedule number of logoff backups
    QString LastExpDir; // folder of the last settings export
    bool SysTray = false;
    int OldIcon = 0;    // tray icon style
    int TaskCount = 0;  // number of AutoTask sections; written back as read
    // Folder settings as stored; written only when the start did not give
    // the folder on the command line.
    QString JobDir;
    QString ProtDir;
    QString TempDir;
    bool CmdTaskDir = false;
    bool CmdLogDir = false;
    bool CmdTempDir = false;

    // The internal schedules, always 16 (unused ones without TaskPath), and
    // what they ask of the program: any active, one that needs the program
    // to stay (daily at a time, at logoff, on weekdays, by request), one at
    // logoff.
    std::vector<TAutoTask> AutoTasks;
    bool AutoActive = false;
    bool WaitActive = false;
    bool LogOffActive = false;

    TTaskList BackupList, RestoreList, VerifyList, CleanupList;
    QString CurrentTask, CurrentRest, CurrentVerify, CurrentClean;
};

// ProtocolDelete packs the automatic deletion of old logs into one word.
int PackLogDelSettings(const TDateSelection &Sel);
TDateSelection UnpackLogDelSettings(int Value);

// Reads FileName (or, when it is missing, ProgDir + ProgName + ".ini") into
// Settings and Main. Keys missing from the file give the defaults of the
// file format; a missing file leaves the reset values that Settings holds.
// TaskFolder resolves the task lists. True when a file was read.
bool LoadFromIni(const QString &FileName, const QString &TaskFolder, TVxSettings &Settings,
                 TMainSettings &Main);

// The folders of this start that the command line gave ("" for none; path
// placeholders expanded) and the default task folder.
struct TStartFolders
{
    QString CmdTaskDir;
    QString CmdLogDir;  // absolute, or relative to the task folder
    QString CmdTempDir; // the same
    QString DefTaskDir;
};
// LoadFromIni that also settles the program's folders as it reads: the task
// folder (TaskDir: -taskdir:, else JobDir, else DefTaskDir, created; the
// lists are resolved against it), the default log file (DefLogName: the
// settings file with ".log", moved into the log folder of -logdir: or
// ProtDir when that can be created) and the temporary folder (TempDir:
// -tempdir: or the stored TempDir when it can be created, else DefTempDir).
// Settings.Directories takes the folder settings; folders given on the
// command line are marked in Main, so they are never written back.
bool LoadFromIni(const QString &FileName, const TStartFolders &Folders, TVxSettings &Settings,
                 TMainSettings &Main);
// Writes the keys of Settings and Main into FileName, keeping every other
// section and key of the file. A write error is shown as an error message;
// false then.
bool SaveToIni(const QString &FileName, const TVxSettings &Settings, const TMainSettings &Main);

// The 16 schedules of Main into the sections "AutoTask0" to "AutoTask15"
// (each rewritten whole) and TaskCount 16; the rest of the file is kept.
bool SaveAutoTasks(const QString &FileName, TMainSettings &Main);

// Single keys, written at once.
bool SaveLastError(const QString &FileName, int LastError);
bool SaveOldIcon(const QString &FileName, int OldIcon);
bool SaveDefaultTask(const QString &FileName, const QString &DefaultTask);
// The end of a run of schedule Index (section "AutoTask" + Index): the exit
// code, and its cycle and dates when it succeeded.
bool SaveScheduleState(const QString &FileName, int Index, TAutoTask &Task, int ExitCode, bool Succeeded);

// ---- Voskarex.cfg ----------------------------------------------------------------

struct TUpdateSettings
{
    QString Server; // the update server's download folder; "" for the built-in one
    QString DownloadDir;
    QString LastCheckedVersion;
    bool CleanUpDl = true;
    int CheckHash = 2;
    int UpdateDay = 0; // 0..7, weekday of the automatic check
    TDateTime LastUpdateCheck = 0;
};

// [Updates] and [Proxy] of CfgName into Update and Settings (CheckUpdates,
// ProxySettings); nothing when the file is missing or cannot be read.
void LoadUpdateSettings(const QString &CfgName, TUpdateSettings &Update, TVxSettings &Settings);
void SaveUpdateInfo(const QString &CfgName, const TUpdateSettings &Update, const QString &Version);
void SaveUpdateDay(const QString &CfgName, int UpdateDay);
void SetLastUpdateCheck(const QString &CfgName, TUpdateSettings &Update, TDateTime Date);
// AutoUpdate and the proxy, its password encoded.
void SaveUpdateSettings(const QString &CfgName, const TVxSettings &Settings);
// [Config] DarkMode of CfgName (default true).
bool ReadDarkMode(const QString &CfgName);
void SaveDarkMode(const QString &CfgName, bool DarkMode);
