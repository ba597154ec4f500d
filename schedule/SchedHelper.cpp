/*
 * Answers the units of scheduled tasks: a command line becomes a due check, a stop, or a watcher
 * that stays in the event loop. The due check and the stop look up the definition by its unit base
 * and judge the indexed trigger against the given time; the exit code carries the verdict. The
 * watcher keeps no tasks in memory but reads the store again on each signal, so changed
 * definitions count at once. Scheduler errors are caught per trigger or per task and logged, so
 * that one failure does not hold up the others.
 */
#include "schedule/SchedHelper.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "platform/EventLog.h"
#include "platform/TaskStore.h"
#include "platform/WinTask.h"
#include "platform/WinTaskDue.h"
#include "platform/WinTaskUnits.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>


namespace {

// A timer may elapse this late and still stand for its run time.
constexpr int LateSeconds = 60;
// Event of the watcher when it cannot watch.
constexpr std::uint32_t EvNoSystemBus = 0x80000021;
const QString Login = QStringLiteral("org.freedesktop.login1");
// Serves as the bus name and also as the interface name that OnPowerChanged compares with.
const QString UPower = QStringLiteral("org.freedesktop.UPower");

// A folder and name that give no unit base yield an empty string instead of an exception, so one
// such entry does not end a walk of the store.
QString BaseOf(const QString &FolderPath, const QString &Name)
{
    try {
        return TaskUnitBase(FolderPath, Name);
    } catch (const ETaskSchedulerError &) {
        return QString();
    }
}

// Null for a file that cannot be read and for a text TWinTask rejects; Error is written only in
// these two cases, so callers may take an empty Error as "loaded".
std::unique_ptr<TWinTask> LoadTask(const QString &FolderPath, const QString &Name, QString &Error)
{
    const QString file = TaskFileName(TaskFolderDir(FolderPath), Name);
    QByteArray data;
    if (const std::uint32_t error = ReadRegularFile(file, data)) {
        Error = GetSystemErrorText(error) + QStringLiteral(": ") + ShownText(file);
        return nullptr;
    }
    try {
        return std::make_unique<TWinTask>(QString::fromUtf8(data));
    } catch (const ETaskSchedulerError &e) {
        Error = ShownText(file) + QStringLiteral(": ") + e.Message();
        return nullptr;
    }
}

// Asks each unit for its state first and leaves idle ones alone. Scheduler errors pass through to
// the caller, which logs them.
void StopServices(TSchedulerService &Service, const TStoredTask &Task)
{
    for (const QString &name : TaskServices(Task))
        if (Service.UnitState(name).Busy())
            Service.StopUnit(name);
}

void Log(std::uint16_t Type, std::uint32_t Event, const QString &Text)
{
    WriteEventLog(VoskaraEventSource, Type, 0, Event, {Text});
}

} // namespace

TStoredTask FindStoredTask(const QString &Base, QString &Error)
{
    TStoredTask found;
    // The callback returns true to go on and false to end the walk, so the first definition with
    // this base wins.
    ForEachStoredTask([&](const QString &Folder, const QString &Name) {
        if (BaseOf(Folder, Name) != Base)
            return true;
        found.FolderPath = Folder;
        found.Name = Name;
        found.Base = Base;
        found.Task = LoadTask(Folder, Name, Error);
        return false;
    });
    // Name is set before the load, so it tells the two failures apart: a match that did not load
    // keeps LoadTask's message, and only a missing match gets this one.
    if (found.Name.isEmpty())
        Error = SafeFormat(QStringLiteral("No scheduled task has the units %s."), {ShownText(Base)});
    return found;
}

// Entries without a base or a loaded definition are dropped here, which lets the watcher use Task
// and Base without a check.
std::vector<TStoredTask> AllStoredTasks()
{
    std::vector<TStoredTask> all;
    ForEachStoredTask([&](const QString &Folder, const QString &Name) {
        QString error;
        TStoredTask t{Folder, Name, BaseOf(Folder, Name), LoadTask(Folder, Name, error)};
        if (t.Task && !t.Base.isEmpty())
            all.push_back(std::move(t));
        return true;
    });
    return all;
}

// Needs a loaded Task. A base B with two triggers gives B.service, B-t0.service and B-t1.service;
// the numbers are the trigger indexes that the helper also gets as INDEX.
QStringList TaskServices(const TStoredTask &Task)
{
    QStringList names{Task.Base + QStringLiteral(".service")};
    for (int k = 0; k < Task.Task->TriggerCount(); ++k)
        names << Task.Base + QStringLiteral("-t") + QString::number(k) + QStringLiteral(".service");
    return names;
}

int SchedDue(const QString &Base, int Index, TDateTime Now)
{
    QString error;
    const TStoredTask stored = FindStoredTask(Base, error);
    if (!stored.Task || Index < 0 || Index >= stored.Task->TriggerCount()) {
        // With a loaded definition and an Index out of range there is no error text, so the log
        // shows the base instead.
        Log(EVENTLOG_ERROR_TYPE, EvNoSystemBus - 1, error.isEmpty() ? ShownText(Base) : error);
        return SchedBroken;
    }
    const TWinTaskTrigger &trigger = *stored.Task->GetTrigger(Index);
    if (!IsTriggerDue(trigger, ReadLastPass(Base, Index), Now))
        return SchedSkip;
    // Written only for a run: a skipped check leaves the last pass alone, and the next check still
    // judges from the same point.
    WriteLastPass(Base, Index, Now);
    return SchedRun;
}

int SchedStop(TSchedulerService &Service, const QString &Base, int Index, TDateTime Now)
{
    QString error;
    const TStoredTask stored = FindStoredTask(Base, error);
    // Nothing found means nothing to stop, so this is neither logged nor reported as broken,
    // unlike in SchedDue.
    if (!stored.Task || Index < 0 || Index >= stored.Task->TriggerCount())
        return SchedRun;
    const TWinTaskTrigger &trigger = *stored.Task->GetTrigger(Index);
    // Triggers that need no due check go straight to the stop.
    if (NeedsDueCheck(trigger, Now)) {
        // The end timer fires every day; only the end of a run day counts.
        const TDateTime start = Now - double(trigger.Duration()) / SecsPerDay;
        bool runDay = false;
        // Steps back one second at a time from the computed start. With a Duration of 3600 and a
        // call at 10:00:20, start is 09:00:20, and late = 20 reaches a run time of 09:00:00.
        // Beyond LateSeconds no run day is found and the services keep running.
        for (int late = 0; late <= LateSeconds && !runDay; ++late)
            runDay = IsTriggerRunTime(trigger, start - double(late) / SecsPerDay);
        if (!runDay)
            return SchedRun;
    }
    try {
        StopServices(Service, stored);
    } catch (const ETaskSchedulerError &e) {
        // A failed stop leaves a warning in the log; the exit code stays SchedRun.
        Log(EVENTLOG_WARNING_TYPE, EvNoSystemBus - 1, e.Message());
    }
    return SchedRun;
}

// ---- TSchedWatcher -------------------------------------------------------------

TSchedWatcher::TSchedWatcher(std::shared_ptr<TSchedulerService> AService, const QString &SystemBusName)
    : FService(std::move(AService)), FSystemBusName(SystemBusName)
{
}

bool TSchedWatcher::Start()
{
    QDBusConnection bus = FSystemBusName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(FSystemBusName);
    if (!bus.isConnected()) {
        Log(EVENTLOG_WARNING_TYPE, EvNoSystemBus,
            QStringLiteral("vxsched: no system bus; wake-up triggers and battery stops are not watched"));
        return false;
    }
    // SLOT names are matched as text at run time, so a renamed slot or a changed parameter list
    // must be changed here as well. The signals arrive only while the event loop runs.
    bus.connect(Login, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
    bus.connect(UPower, QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), this,
                SLOT(OnPowerChanged(QString, QVariantMap, QStringList)));
    return true;
}

void TSchedWatcher::OnPrepareForSleep(bool Sleeping)
{
    // The signal comes twice, with true before the sleep and false after the resume; only the
    // second one matters here.
    if (Sleeping)
        return;
    for (const TStoredTask &t : AllStoredTasks()) {
        if (!t.Task->Settings().Enabled())
            continue;
        for (int k = 0; k < t.Task->TriggerCount(); ++k) {
            const TWinTaskTrigger &trigger = *t.Task->GetTrigger(k);
            if (trigger.TriggerType() != ttEvent || !trigger.Enabled())
                continue;
            const QString stem = t.Base + QStringLiteral("-t") + QString::number(k);
            // Caught per trigger: when the first timer does not start, its end timer is left out
            // too, but the next trigger still gets its turn.
            try {
                FService->StartUnit(stem + QStringLiteral(".timer"));
                // The end timer is started only where such a unit is loaded.
                if (FService->UnitState(stem + QStringLiteral("-end.timer")).Loaded())
                    FService->StartUnit(stem + QStringLiteral("-end.timer"));
            } catch (const ETaskSchedulerError &e) {
                Log(EVENTLOG_WARNING_TYPE, EvNoSystemBus - 1, e.Message());
            }
        }
    }
}

void TSchedWatcher::OnPowerChanged(const QString &Interface, const QVariantMap &Changed, const QStringList &)
{
    // Changed holds only the properties that changed. Without OnBattery the value is invalid and
    // reads as false, so the return to mains and other changes stop nothing.
    if (Interface == UPower && Changed.value(QStringLiteral("OnBattery")).toBool())
        StopOnBattery();
}

void TSchedWatcher::StopOnBattery()
{
    // Unlike after a resume, disabled tasks are included: only the battery setting and a busy
    // service count.
    for (const TStoredTask &t : AllStoredTasks()) {
        if (!t.Task->Settings().StopOnBatteries())
            continue;
        try {
            StopServices(*FService, t);
        } catch (const ETaskSchedulerError &e) {
            Log(EVENTLOG_WARNING_TYPE, EvNoSystemBus - 1, e.Message());
        }
    }
}

int RunSchedHelper(const QStringList &Args)
{
    // value(0) gives an empty string for an empty argument list, which then falls through to the
    // usage line.
    const QString command = Args.value(0);
    if ((command == QLatin1String("-due") || command == QLatin1String("-stop")) && Args.size() == 3) {
        bool ok = false;
        const int index = Args[2].toInt(&ok);
        // Only text that is no number ends here. A number such as -1 goes on to the range check:
        // -due then answers SchedBroken, -stop answers SchedRun.
        if (!ok)
            return SchedBroken;
        if (command == QLatin1String("-due"))
            return SchedDue(Args[1], index, Now());
        return SchedStop(*GetSchedulerService(), Args[1], index, Now());
    }
    if (command == QLatin1String("-watch") && Args.size() == 1) {
        TSchedWatcher watcher(GetSchedulerService());
        // Without a system bus there is nothing to watch; the service stays idle.
        watcher.Start();
        return QCoreApplication::exec();
    }
    std::fprintf(stderr, "usage: vxsched -due UNITBASE INDEX | -stop UNITBASE INDEX | -watch\n");
    return SchedBroken;
}
