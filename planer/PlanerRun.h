// The planner's state outside its window and the run of a schedule step:
// the decision what a start with a schedule name does (CheckSchedule), the
// step itself with its rotation (RunScheduleStep), the start of the main
// program, and every report, as a message or, when nobody can answer, as an
// event in the system log.
#pragma once

#include "core/sys/WinExecute.h"
#include "planer/ScheduleStep.h"
#include "planer/SchedTask.h"
#include "planer/ScheduleLock.h"
#include "schedule/CommandLines.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Events of the planner (source "Voskara", category PlanerEventCategory).
constexpr std::uint16_t PlanerEventCategory = 2;
constexpr std::uint32_t EvStepStarted = 0x40000017;
constexpr std::uint32_t EvAlreadyDone = 0x40000018;
constexpr std::uint32_t EvWaitFirstDay = 0x40000019;
constexpr std::uint32_t EvStepFailed = 0xC0000015;
constexpr std::uint32_t EvNoMainProgram = 0xC0000016;
constexpr std::uint32_t EvNoSchedule = 0xC000001A;

// The exit code of a waited-for step whose main program could not start
// (errors during the run).
constexpr int StepFailedExitCode = 4;
// The exit code of a start without window whose schedule (or settings
// file) does not exist.
constexpr int ScheduleNotFoundExitCode = 1;

// Seconds a timed message stays open unless "-delay:" says otherwise.
constexpr int DefaultMessageWait = 5;

// Starts the main program Path with the argument vector Args (without the
// program itself). With WaitForEnd it waits, processing events, and returns
// 0 for exit code 0, else ExitCodeFlag | the exit code. Without waiting it
// returns 0 and hands the process to Keep when given (else lets it run). A
// failed start returns the system error code.
std::uint32_t StartMainProgram(const QString &Path, const QStringList &Args, bool WaitForEnd,
                               TProcessHandle *Keep = nullptr);

// Why the task file of a step cannot be run (missing, unreadable, no plain
// file), as the message says it; empty when it can, or when Task names no
// folder (the main program finds it in its task folder).
QString TaskFileProblem(const QString &Task);
// The arguments of the main program for one step: the task file, then
// "-startapp:vxplaner", "-mode:", "-backupdir:", "-force" and the words of
// Options.
QStringList StepArguments(const QString &Task, TStepMode Mode, const QString &Folder, const QString &Options);

class TPlaner
{
public:
    TSchedules Schedules;
    QString AppPath;       // the per-user settings folder, with "/"
    QString UserPath;      // the documents folder, with "/"
    QString JobDir;        // where task selection opens; working folder of shortcuts
    int Top = 0;           // the window's stored position
    int Left = 0;
    bool UseAltIni = false;   // "-ini:"
    bool UseDarkMode = false; // "-dark"
    QString SchedName;     // the schedule of the command line
    QString OtherOptions;  // further options of the command line, for the main program
    QString DefOptions;    // the options of a step started from the window
    QString VxPath;        // the main program; "" when it was not found
    QString IniName;       // the settings file
    bool IsBatch = false;  // nobody can answer: reports go to the event log
    bool IntAct = false;   // "-interactive": a schedule that ran today may run again
    int Wait = DefaultMessageWait;
    // Started by a service manager, which ends what the planner started when
    // it ends: wait for the regular step too and end with its exit code.
    bool WaitForStep = false;
    // The settings file exists but could not be read: it is never written
    // over with an empty list.
    bool SettingsUnreadable = false;
    QString LoadError;
    // The exit code of the program: the waited step's, else 0.
    int ExitCode = 0;
    // The rotations as this planner last read or wrote them: another
    // planner's newer ones are taken before a step and before the list is
    // written (TakeNewerRotations).
    TKnownRotations KnownRotations;
    // Where the locks of the settings file live ("" the user's run folder)
    // and how long they are waited for.
    QString LockDir;
    int StepLockWait = StepLockWaitMs;
    int FileLockWait = FileLockWaitMs;

    // The start-up outside the window: folders, the main program, the
    // settings file (IniPath of the registry store, else AppPath; "-ini:"),
    // the command line Args, the schedules and the default options.
    // NoDisplay makes every report go to the event log.
    void Create(const QStringList &Args, bool NoDisplay);
    // Reads the settings file; one that cannot be read sets
    // SettingsUnreadable and leaves an empty list.
    void LoadSettings();
    // Writes the whole settings file, with the rotations other planners
    // wrote meanwhile; false with the error text in Error (also when it was
    // unreadable at the start and is left alone).
    bool SaveSettings(QString &Error);
    // The rotation of schedule Name was set here (added, replaced): it is
    // kept over what the file holds.
    void RotationEdited(const QString &Name);

    // What a start with a schedule name does. True: the program ends
    // without a window.
    bool CheckSchedule();
    // Runs the due step of schedule Index with Options appended to the main
    // program's command line.
    void RunScheduleStep(int Index, const QString &Options);

private:
    // Takes the rotations other planners wrote into the file.
    void TakeNewerRotations();
    // Writes the rotation of S back under the file lock.
    void WriteBack(const TSchedTask &S);
    void Report(bool Silent, const QString &Text, bool Error, std::uint16_t EventType, std::uint32_t EventID,
                const QStringList &Strings);
    void ReportStarted(bool Silent, const TSchedTask &S, TStepMode Mode, int Step);
    void ReportFailure(bool Silent, const TSchedTask &S, std::uint32_t Result);
};

// Writes an event of the planner into the system log; when the log cannot
// take it, its Message (the text a window would show; the event's bare line
// when there is none) goes to standard error. UserText, when given, is what
// a user must read of it: it goes to standard error in its place, whether
// the log took the event or not.
void WritePlanerEvent(std::uint16_t EventType, std::uint32_t EventID, const QStringList &Strings,
                      const QString &UserText = QString(), const QString &Message = QString());
