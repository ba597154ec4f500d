// The program control of the main program: what a start does from its
// command line to its exit code. TBuMainForm keeps the state the main window
// holds (run options, settings folders, end-action state, exit state) and
// runs the start: the command line and settings file (FormCreate,
// InitProgram), the dispatch of what the start runs (tmStartTimer), the batch
// runs of backup tasks (RunBackupTasks) and the end actions. It needs no
// display; the window of the main program is built on it.
//
// Where these are implemented:
//   BuMainForm.cpp     construction, FormCreate, InitProgram, AskFirstStart,
//                      Wait, RunTask
//   StartDispatch.cpp  tmStartTimer, batch runs, end actions, FormDestroy
//   AutoStart.cpp      RunAutomaticStart, tmScheduleTimer, RunLogoffBackups,
//                      ArmLogoffBackups, UpdateLogonShortcut
//   DirectBackup.cpp   StartDirectBackup
//   BuMain.cpp         ProgramTitle, FirstFileArgument, ResolveIniName,
//                      ReadPasswordFromStdin
#pragma once

#include "app/CmdLine.h"
#include "app/InstanceManager.h"
#include "app/RunTasks.h"
#include "app/SettingsFile.h"
#include "core/settings/BuConsts.h"
#include "core/sys/TaskRunLock.h"
#include "engine/task/BuTask.h"
#include "maintenance/MaintenanceRun.h"
#include "schedule/LogoffGuard.h"
#include "schedule/ScheduleRunner.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

// Exit code of a start that asked for something this program does not do
// yet (besides the run results ecOK to ecInvalidTask).
constexpr int NotAvailableExitCode = ecNotAvailable;

// The name of the program: "Voskara" and its version without the last
// component ("Voskara 6.4"); Version is the program file's version block
// (the fallback 6.4.0 when it has none).
QString ProgramTitle(const QString &Version);
// The first argument that begins with neither "-" nor "@" (any word after
// "--"); empty when there is none.
QString FirstFileArgument(const QStringList &Args);
// The settings file named by "-ini:" or "-portable" (IniOption, environment
// variables expanded, placeholders not yet): path placeholders expanded; an
// absolute name ending in "/" gets ProgName + ".ini", another ".ini" unless it
// has that extension; a name without "/" lies in SettingsDir (".ini" added
// when it has no extension); any other relative name gets ".ini" and is
// taken from CurrentDir.
QString ResolveIniName(const QString &IniOption, const QString &SettingsDir, const QString &CurrentDir,
                       const QString &ProgName);
// The password of "-user:name" from the standard input (echo off on a
// terminal); empty when there is none.
QString ReadPasswordFromStdin();

// The arguments of a restart: the settings file when the command line
// named it (Loc ilCommand), nothing else.
QStringList RestartArguments(TIniLoc Loc, const QString &IniName);

// What the running instance does with a task file another start handed
// over: nothing during logoff backups, keep it for the end of a running
// backup, refuse it while the task editor is open, else open it.
enum class TInstanceTaskAction { Ignore, Remember, EditorBusy, Open };
TInstanceTaskAction InstanceTaskAction(bool IdleBackup, bool BackupIsRunning, bool EditorVisible);

// What the program control asks of its surroundings. Empty members take
// the default named with them.
struct TBuMainSeams
{
    // Runs the backup task file TaskPath (Nr as the run takes it; BuAction:
    // the end action the run may carry, 0 to 4) and gives its result and the
    // status the run ended with. Default: a task object and its backup run
    // with the run options of the command line.
    std::function<TBuResult(int Nr, TInteraction InterAct, QThread::Priority Priority, const QString &TaskPath,
                            int BuAction, TBuStatus &Status)>
        RunTask;
    // Waits Seconds with the events running. Default: a timer and an event
    // loop.
    std::function<void(int Seconds)> Wait;
    // Runs the restore task file TaskPath (WtDel: seconds of the final
    // status, SelAction: the end action code 0 to 4); sets the exit state.
    // Default: a restore task and its run.
    std::function<TBuResult(const QString &TaskPath, int WtDel, int SelAction, TInteraction IaMode)> RunRestore;
    // The same for a cleanup task file. Default: a cleanup task and its run.
    std::function<TBuResult(const QString &TaskPath, int WtDel, int SelAction, TInteraction IaMode)> RunCleanup;
    // Runs the verify task file TaskPath (PMode: the log mode when the task
    // names none; WtDel, SelAction as for RunRestore); sets the exit state.
    // Default: a verify task and its run.
    std::function<TBuResult(const QString &TaskPath, int PMode, int WtDel, int SelAction, TInteraction IaMode)>
        RunVerify;
    // The first-start question: -1 closed, 0 "Default", 1 "Import", plus 256
    // with "Customize the program preferences" ticked. Default: the message
    // seam's answer (unattended: closed).
    std::function<int(const QString &Caption, const QString &Text)> FirstStartQuestion;
    // Shows a notice of the resident program on the desktop (its tray icon's
    // balloon, else a notification); false when there is neither. Default:
    // none, the notice goes to standard error.
    std::function<bool(const QString &Title, const QString &Text)> ShowNotification;
    // The weekly check for a new version (after the automatic start's
    // check, after a resume). Default: none yet.
    std::function<void()> WeeklyUpdateCheck;
    // Puts the window the user worked in back in front of the progress
    // window (backup, restore, verify and cleanup runs). Default: nothing.
    std::function<void()> LastAppToFront;
    // Shows the log of a run whose final status asked for it. Default:
    // nothing.
    std::function<void(const QString &LogFile)> ShowLog;
    // The progress of a backup, restore, verify or cleanup run for the tray
    // icon's tip (action, task name, percent), and the end of that run.
    // Defaults: nothing.
    std::function<void(const QString &Action, const QString &Name, int Progress)> SetProgressInfo;
    std::function<void()> ProgressEnded;
    // The tray icon's animation while a quiet run works, with the letter
    // of its action ("B" backup, "C" cleanup, "V" verify, "R" restore), and
    // its end (the backup's icon or that of the action). Defaults: nothing.
    std::function<void(QChar ID)> StartIconAnimate;
    std::function<void(bool IsBackup)> StopIconAnimate;
    // The main window's part of a task file handed over by another start:
    // whether the task editor is open (default: no editor), bringing the
    // program to the front, opening the task by its type for editing, and
    // putting it at the top of the backup list shown on the backup page.
    // Defaults: nothing.
    std::function<bool()> EditorVisible;
    // A question the user is answering now (a message box): true, and Then
    // runs once it is answered. Default: none.
    std::function<bool(const std::function<void()> &Then)> AwaitOpenQuestion;
    std::function<void()> BringToFront;
    std::function<void(const QString &TaskName)> OpenTaskByType;
    std::function<void(const QString &TaskName)> ShowTaskInPanel;
    // The question of an interactive start with a backup task file: one of
    // the StartAnswer values. Default: none, the control panel shows the task.
    std::function<int(const QString &TaskName)> AskStartTask;
    // The confirmation list of restore and cleanup runs. Default: none (a
    // run that may ask does not go on unasked).
    std::function<bool(const TConfirmRequest &Request, TFileTransferList &List)> ConfirmFileList;
    // How the children of a parallel run are started and watched. Default:
    // the process runner.
    TChildStarter ChildStarter;
    // Shows the control panel of an interactive start without a task; the
    // program then runs until the window closes. Default: none, the start
    // reports the window as not available.
    std::function<void()> ShowControlPanel;
    // Starts Program with Args and does not wait for it (the restart after
    // the end). Default: a detached process.
    std::function<void(const QString &Program, const QStringList &Args)> StartDetached;
    // Shows the log file LogFile modally in the log viewer ("" the default
    // log; a missing one asks for another). Default: none, the log's text
    // goes to standard output.
    std::function<void(const QString &LogFile)> ViewLog;
    // Opens the backup task file TaskPath in the task window (-edit), a new
    // task for "". Default: none, the start reports the editor as not
    // available.
    std::function<void(const QString &TaskPath)> EditTask;
    // Ends the program: the resident program after its logoff backups, or
    // after the run a signal came during. Default: nothing.
    std::function<void()> EndProgram;
};

class TBuMainForm
{
public:
    TBuMainForm();

    TBuMainSeams Seams;

    // ---- Start ----
    std::uint8_t StartFlags = 0; // of the pre-parse
    TCmdOptions Opt;             // run options of the command line
    TIniLoc FIniLoc = ilNormal;
    QString AppPfad;             // the user's settings folder (default place)
    QString DefTaskDir;          // documents folder + "Voskarex/"
    QString CmdTaskDir, CmdLogDir, CmdTempDir; // folders of this start
    TMainSettings Main;          // the rest of the settings file
    TUpdateSettings UpdateSettings;

    // The task file another start handed over (Mode: edit or control
    // panel; Name absolute and a file), as InstanceTaskAction decides.
    void OpenInstanceTask(TInstanceMode Mode, const QString &Name);
    // A later start asked the instance to show itself: the control panel
    // shows, nothing during logoff backups, and during a run (the automatic
    // start's check included) once the run has ended.
    void ShowInstance();
    // What was handed over during a run (a name, a show request), once no
    // run works any more.
    void OpenHandedOverTask();
    // A name handed over during a run (and how to open it), opened when the
    // run has ended.
    QString OpenTaskName;
    TInstanceMode OpenTaskMode = TInstanceMode::Edit;
    // A show request that came during a run.
    bool ShowRequested = false;
    // The control panel is shown: the program ends when it closes.
    bool ControlPanel = false;
    // The program found no display to show its windows on (it runs
    // offscreen): the main window and the task editor cannot be used.
    bool NoDisplay = false;
    // This process is the one interactive instance of the user.
    bool OwnsInstance = false;
    // The first start asked to import exported settings and tasks, and for
    // this preferences page (-1: none); both follow when the control panel
    // first shows, the import first.
    bool ImportAtStart = false;
    int PreferencesPage = -1;
    // The program starts again once this process has ended (a new icon
    // style), with these arguments.
    bool RestartRequested = false;
    QStringList RestartArgs;
    // Starts this program's file again with RestartArgs when a restart was
    // requested; called once the process has given up the instance.
    void StartRestart();

    // ---- End actions and exit ----
    bool DownTask = false;        // a shutdown-type action follows the end
    bool GoStandby = false;       // the window closes into the background
    bool BackupIsRunning = false; // the dispatch runs
    bool IdleBackup = false;      // logoff backups run: their Cancel is ignored
    TDownMode LogOffMode() const { return Opt.LogOffMode; }

    // Stage 3 of the start: every option field to its default, the whole
    // command line Args (unless CmdLineAllowed is false after a missing
    // option file), the settings folder and file (IniDir, IniName), the
    // program temporary folder.
    void FormCreate(const QStringList &Args, std::uint8_t Flags, bool CmdLineAllowed);
    // Stage 4 (what a start without windows needs): the folders of the
    // command line, the update settings, the settings file with the task, log
    // and temporary folders, the first-start question, the exit state reset.
    void InitProgram();

    // The one dispatch of the start; returns when the start has done what it
    // was asked to. The exit state (TaskErrorStatus) is then the result.
    void tmStartTimer();
    // The end of the program: the process exit code (returned) and, with
    // DownTask, the shutdown-type end action.
    int FormDestroy();

    // Runs backup tasks: Mode 1 the task names or schedule numbers ATasks,
    // Mode 4 opens the first named task for editing (0 and 2: the schedule
    // rules). The exit state is reset to 0 first.
    TBuResult RunBackupTasks(const QString &ATasks, int Mode, TInteraction InterAct, QThread::Priority Priority);

    // Runs the restore task files of the comma list Names in order, until
    // one ends with brError; the result of the last run (brOK when none
    // ran). The exit state is the first one that is not 0; a missing file
    // is 1.
    TBuResult RunRestoreTasks(const QString &Names, int SelAction, TInteraction IaMode);
    // The same for cleanup task files.
    TBuResult RunCleanupTasks(const QString &Names, int SelAction, TInteraction IaMode);
    // The same for verify task files.
    TBuResult RunVerifyTasks(const QString &Names, int SelAction, TInteraction IaMode);

    // The start of the backup task file ATaskName from a window (the main
    // window's start; an empty name is the task editor's, which comes with
    // it). Its questions go to the message seam at APos: a task of an
    // alternating schedule is refused, the start confirmed, the archive of
    // one-archive backups named or its replacement confirmed; a refused
    // question ends the start before the log opens. The run is repeated
    // while its final status asks for it, the task's counters written
    // unless it ended in brError, and its end action carried out. The
    // program's error counter is 0 afterwards once the start was confirmed.
    TBuResult StartDirectBackup(QPoint APos, const QString &ATaskName);
    // The same for Task, loaded in the task window: Confirm (when given)
    // replaces the start question with the window's checks; DoBackup false
    // simulates the run, which changes nothing at the destination. A task
    // never saved asks "Save new backup task?": Yes saves it through
    // SaveNew (false: not saved, the start ends), No runs it unsaved,
    // Cancel ends the start.
    TBuResult StartDirectBackup(QPoint APos, TBuTask &Task, bool DoBackup, const std::function<bool()> &Confirm,
                                const std::function<bool()> &SaveNew = {});

    // Runs the task names of the comma list ATasks side by side, one child
    // process of this program per existing task file (each once), and waits
    // for them. Unless the exit state is set already, it becomes the first
    // failure in task order: a missing file 1, else the child's exit code.
    void RunParallelTasks(const QString &ATasks);
    // The argument vector of the children without the instance number and
    // the task: batch, no end action, this settings file, no splash, the
    // log folder of the command line, ChildOptions.
    QStringList ChildArguments() const;

    // The end action a run may carry (brOK none).
    TBuResult GetEndAction() const;
    // Takes the end action of a run's result when the error mask and the
    // options allow it; a suspend is done at once.
    void SetEndAction(TBuResult Result);
    // The error mask of "-erractions:" allows an end action after the exit
    // state.
    bool ActionAllowedAfterError() const;
    // The end action a run ended with (menus and runs call this).
    void PerformAction(TBuResult br);
    // Shut down, restart or log off by LogOffMode / suspend by SuspendMode,
    // through the power layer. Failures are reported in the modes that show
    // errors and logged as events.
    void ShutdownComputer();
    void SuspendComputer();

    // True when the start ended early because it asked for something not
    // built yet (the message has been shown).
    bool NotAvailable = false;

    // ---- Automatic start ----
    // The automatic start (-auto): the interrupted-backup and last-error
    // reports, the due schedules, the autostart entry; Resident when the
    // program is to stay for the schedule timer. A second automatic start
    // beside a resident one ends at once.
    void RunAutomaticStart();
    bool Resident = false;
    // The program stays in the background for its schedules (Resident):
    // the schedule timer ticks every 10 s, the backups at logoff are armed
    // (once). The control panel on the screen holds the timer.
    void StayResident();
    void HoldSchedules();
    // A signal asked the program to end once the run in progress is over.
    bool EndRequested = false;
    // A run started from a window has ended: true when a signal during it
    // ends the program now (Seams.EndProgram).
    bool EndIfRequested();
    // One tick of the schedule timer (every 10 s while resident): the
    // daily-at-a-time schedules that are due; nothing during a run.
    void tmScheduleTimer();
    // Writes the autostart entry "Voskarex.desktop" (-auto, and -stay when
    // no schedule is active) when a schedule is active or the program keeps
    // running in the background, else deletes it; an entry that differs
    // only in its arguments is kept. Nothing with -disable, nor from a start
    // on another settings file than the one the entry starts with.
    void UpdateLogonShortcut();
    // The settings file a start with the logon entry's arguments (from its
    // folder) uses.
    QString LogonEntrySettingsFile(const QString &EntryArgs, const QString &EntryDir) const;
    // The logoff backups (RunBackupTasks mode 2), their result stored in
    // LastError at once.
    void RunLogoffBackups();
    // While resident: refuses the desktop's end of the session while logoff
    // schedules are active, runs them and ends the session afterwards;
    // TimerSeams: the schedule timer, idle work and the end of the program.
    void ArmLogoffBackups(const TLogoffGuardSeams &TimerSeams);
    // A notification of the program (its name and version, then Text);
    // true when it went to the desktop, false when to standard error.
    bool Notify(const QString &Text);
    // The weekly check for a new version (the seam's; none without it).
    void WeeklyUpdateCheck();

private:
    // The message for a part of the program not built yet; the start ends
    // with NotAvailableExitCode.
    void ReportNotAvailable(const QString &What);
    // The message of a start that needs a window without a display; the
    // start ends with NotAvailableExitCode.
    void ReportNoDisplay();
    void LogBatchStart();
    // A failed power action (Error not 0): message in the modes that show
    // errors (Pattern with the system's text), event EventID in the log.
    void ReportPowerFailure(std::uint32_t Error, const QString &Pattern, std::uint32_t EventID);
    void RunForcedTasks();
    // "-showlog": the log named first on the command line, or the default
    // log, in the viewer (without a display on standard output).
    void ShowCmdLog();
    // "Start backup" of a second start: the task runs in this process.
    void RunHandedBackTask();
    // An interactive start with task names: runs, asks, or opens the task.
    void OpenStartTask();
    // A "-restore" or "-clean" start: the batch RunTasks with the end action
    // and interaction of the command line.
    void RunMaintenanceBatch(TBuResult (TBuMainForm::*RunTasks)(const QString &, int, TInteraction));
    using TTaskFileRunner = std::function<TBuResult(const QString &TaskPath, int WtDel, int SelAction, TInteraction IaMode)>;
    // Runs the task files of Names (default extension Ext) by Run; a
    // missing one is reported (MissingEvent in quiet or started runs).
    TBuResult RunTaskFiles(const QString &Names, const QString &Ext, std::uint32_t MissingEvent,
                           const TTaskFileRunner &Run, int SelAction, TInteraction IaMode);
    void ApplyRunOptions();
    // The questions of StartDirectBackup.
    bool ConfirmTaskStart(QPoint APos);
    bool AskZipName(QPoint APos, const TBuTask &Task, QString &ZipName);
    // The seams of restore, verify and cleanup runs from Seams.
    TMaintenanceRunSeams MaintenanceSeams() const;
    TBuResult RunTask(int Nr, TInteraction InterAct, QThread::Priority Priority, const QString &TaskPath);
    // The schedule runs over Main.AutoTasks: jobs through RunTask, the state
    // of a run stored in the settings file at once.
    TScheduleRunner MakeScheduleRunner();
    void Wait(int Seconds);
    int AskFirstStart();
    // Asks once whether to choose an icon style; No stores the one in use.
    void AskIconStyle(const QString &CfgName);

    // The timer first: the guard that calls it goes before it.
    std::unique_ptr<QTimer> FScheduleTimer; // while resident
    bool FSchedulesHeld = false;            // the control panel is shown
    std::unique_ptr<TLogoffGuard> FLogoffGuard;
    std::unique_ptr<TTaskRunLock> FAutoLock; // held by the one resident automatic start
    TBuResult FBuAction = brOK;   // end action handed to the runs
    TBuStatus FLastStatus = bsOK; // status of the last run
    bool FWasIdleOff = false;     // the start asked for "-end:idleoff"
};
