// The helper program vxsched that the units of scheduled tasks call: the due
// check of a trigger whose timer fires more often than it runs, the stop at
// the end of a repetition, and the watcher that starts wake-up triggers after
// a resume and stops tasks when the computer goes on battery. It reads the
// store of definitions, never a settings file.
#pragma once

#include "core/text/DateTime.h"
#include "platform/SchedulerService.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TWinTask;

// Exit codes of vxsched.
constexpr int SchedRun = 0;
constexpr int SchedSkip = 1;
constexpr int SchedBroken = 255;

// A definition of the store found by its unit base.
struct TStoredTask
{
    QString FolderPath; // "\" or "\A\B"
    QString Name;
    QString Base;
    std::unique_ptr<TWinTask> Task;
};

// The definition whose unit base is Base; Task empty when there is none or it
// cannot be read (Error says why).
TStoredTask FindStoredTask(const QString &Base, QString &Error);
// Every readable definition of the store.
std::vector<TStoredTask> AllStoredTasks();

// "-due B k": SchedRun when trigger Index may run now (its last pass then
// moves to Now), SchedSkip when not, SchedBroken when the definition cannot
// be read.
int SchedDue(const QString &Base, int Index, TDateTime Now);
// "-stop B k": stops the running services of the task (when the trigger has
// the due check only if Now less its duration is one of its run times).
int SchedStop(TSchedulerService &Service, const QString &Base, int Index, TDateTime Now);
// The services of a task that may run: the run service and its triggers'.
QStringList TaskServices(const TStoredTask &Task);

// "-watch": the watcher of resumes and of the battery on the system bus.
class TSchedWatcher : public QObject
{
    Q_OBJECT

public:
    // SystemBusName names an open connection (tests); "" is the system bus.
    TSchedWatcher(std::shared_ptr<TSchedulerService> AService, const QString &SystemBusName = QString());
    // False (and one line to the log) when no system bus answers.
    bool Start();

public slots:
    // Starts the timers of the enabled wake-up triggers of enabled tasks.
    void OnPrepareForSleep(bool Sleeping);
    void OnPowerChanged(const QString &Interface, const QVariantMap &Changed, const QStringList &Invalidated);

private:
    // Stops the running services of tasks with StopOnBatteries.
    void StopOnBattery();

    std::shared_ptr<TSchedulerService> FService;
    QString FSystemBusName;
};

// The program: argument vector without the program name; the exit code.
int RunSchedHelper(const QStringList &Args);
