// The connection to the scheduler of the logged-on user, its task folders
// and registered tasks. A registered task is a definition file of the store
// (TaskStore) plus the systemd user units built from it (WinTaskUnits),
// handed to the user's service manager (TSchedulerService); logon triggers
// become autostart entries. State, last and next run are read back from the
// manager.
#pragma once

#include "platform/SchedulerService.h"
#include "platform/WinTask.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

enum TWinTaskStatus { tsUnknown, tsReady, tsQueued, tsRunning, tsDisabled };

// The result of a task that has not run yet, and of one that runs now.
constexpr std::uint32_t SCHED_S_TASK_HAS_NOT_RUN = 0x00041303;
constexpr std::uint32_t SCHED_S_TASK_RUNNING = 0x00041301;
// The account name is not the own user's.
constexpr std::uint32_t ERROR_NONE_MAPPED = 1332;
// The account may not run tasks without a session (no lingering).
constexpr std::uint32_t ERROR_ACCOUNT_RESTRICTION = 1327;

// The text of a status ("Ready" …), translated.
QString TaskStatusText(TWinTaskStatus Status);
// The helper that runs the due checks and stops: "vxsched" beside the
// running program.
QString DefaultSchedProgram();

class TStoreLock;

class TWinRegisteredTask
{
public:
    // Reads the definition from XmlText; raises ETaskSchedulerError
    // (SCHED_E_MALFORMEDXML) for a text that is no task definition.
    TWinRegisteredTask(std::shared_ptr<TSchedulerService> AService, const QString &AFolderPath,
                       const QString &ATaskName, const QString &XmlText);
    TWinRegisteredTask(const TWinRegisteredTask &) = delete;
    TWinRegisteredTask &operator=(const TWinRegisteredTask &) = delete;

    QString TaskName() const { return FTaskName; }
    int TaskIndex() const { return FIndex; }
    void SetTaskIndex(int Value) { FIndex = Value; }
    TWinTask *Definition() { return FTask.get(); }
    // "\" + folder + name ("\Backup", "\Voskara\Backup").
    QString Path() const;
    // The unit base of the task's units.
    QString UnitBase() const { return FBase; }

    bool Enabled() const;
    // Writes the definition and enables or disables its timers and autostart
    // entries; raises ETaskSchedulerError.
    void SetEnabled(bool Value);
    TWinTaskStatus Status() const;
    QString StatusAsString() const { return TaskStatusText(Status()); }
    TDateTime LastRunTime() const;
    TDateTime NextRunTime() const;
    QString LastRunTimeAsString() const;
    QString NextRunTimeAsString() const;
    int LastResult() const;
    int NumberOfMissedRuns() const { return 0; }
    QString Xml() const { return FXml; }

    // Reads the triggers and actions of the definition again.
    void Refresh();
    // Starts the task now; raises ETaskSchedulerError.
    void Run();
    // Stops every running service of the task; raises ETaskSchedulerError.
    void Stop();
    int IndexOfApp(const QString &AppFilter);

private:
    // The run service and the trigger services (no end services).
    QStringList ServiceNames() const;
    // The latest started service and its state; "" when none ever ran.
    QString LatestService(TUnitState &State) const;

    std::shared_ptr<TSchedulerService> FService;
    QString FFolderPath;
    QString FTaskName;
    QString FBase;
    QString FXml;
    std::unique_ptr<TWinTask> FTask;
    int FIndex = -1;
};

class TWinTaskSubFolder
{
public:
    TWinTaskSubFolder(const QString &AParentPath, const QString &AName) : FParentPath(AParentPath), FName(AName) {}
    QString Name() const { return FName; }
    QString Path() const;

private:
    QString FParentPath;
    QString FName;
};

class TWinTaskFolder
{
public:
    TWinTaskFolder(std::shared_ptr<TSchedulerService> AService, const QString &AFolderPath);
    TWinTaskFolder(const TWinTaskFolder &) = delete;
    TWinTaskFolder &operator=(const TWinTaskFolder &) = delete;

    // Reads the folder's tasks and subfolders again: 0, or the HRESULT of the
    // failure (the tasks read before a broken file stay listed).
    std::uint32_t Refresh();
    // Raise ETaskSchedulerError (E_INVALIDARG) out of range.
    TWinRegisteredTask *GetTask(int Index) const;
    TWinTaskSubFolder *GetFolder(int Index) const;
    int IndexOfTask(const QString &TaskName) const;
    // The tasks (in folder order) with an action that runs the program
    // AppFilter; that action becomes each one's selected action.
    QList<TWinRegisteredTask *> TasksOfApp(const QString &AppFilter) const;
    int IndexOfFolder(const QString &FolderName) const;
    int CreateFolder(const QString &AName);
    bool DeleteFolder(const QString &AName);
    bool DeleteTask(const QString &TaskName);
    // Creates or replaces the task TaskName (a task whose name differs only
    // in case is replaced and keeps its spelling); its index, or -1 with
    // ErrorCode and ErrorMessage set. The password is never stored.
    int RegisterTask(const QString &TaskName, TWinTask *ATask, const QString &Username, const QString &Password);

    std::uint32_t ErrorCode() const { return FErrorCode; }
    QString ErrorMessage() const { return FErrMsg; }
    QString FolderName() const;
    QString FolderPath() const { return FFolderPath; }
    int FolderCount() const { return FNumFolders; }
    int NumberOfTasks() const { return FNumTasks; }
    int TaskCount() const { return FNumTasks; }

    // The helper the units call (DefaultSchedProgram unless set).
    void SetSchedProgram(const QString &Value) { FSchedProgram = Value; }

private:
    void ClearError();
    void SetError(std::uint32_t Code, const QString &Message);
    // Takes Lock; false with the error set when another process holds it.
    bool Locked(TStoreLock &Lock);
    QString Dir() const;

    std::shared_ptr<TSchedulerService> FService;
    QString FFolderPath;
    QString FSchedProgram;
    std::vector<std::unique_ptr<TWinRegisteredTask>> FTasks;
    std::vector<std::unique_ptr<TWinTaskSubFolder>> FFolders;
    int FNumTasks = 0;
    int FNumFolders = 0;
    std::uint32_t FErrorCode = 0;
    QString FErrMsg;
};

class TWinTaskScheduler
{
public:
    explicit TWinTaskScheduler(std::shared_ptr<TSchedulerService> AService = GetSchedulerService());
    TWinTaskScheduler(const TWinTaskScheduler &) = delete;
    TWinTaskScheduler &operator=(const TWinTaskScheduler &) = delete;

    // Reads the current folder: 0 or the failure's HRESULT.
    std::uint32_t Init() { return Refresh(); }
    std::uint32_t Refresh();
    QString Path() const { return FFolder; }
    // Stores the folder path and refreshes.
    void SetPath(const QString &Value);
    TWinTaskFolder *TaskFolder() const { return FTaskFolder.get(); }
    std::unique_ptr<TWinTask> NewTask() const;
    TSchedulerService &Service() const { return *FService; }
    // True when the user's service manager answers within two seconds.
    static bool IsRunning();

private:
    std::shared_ptr<TSchedulerService> FService;
    QString FFolder = QStringLiteral("\\");
    std::unique_ptr<TWinTaskFolder> FTaskFolder;
};

// Connects when the user's service manager answers: 0 with a new object in
// Scheduler, else SCHED_E_SERVICE_NOT_RUNNING and Scheduler left empty.
std::uint32_t CreateTaskScheduler(std::unique_ptr<TWinTaskScheduler> &Scheduler);
