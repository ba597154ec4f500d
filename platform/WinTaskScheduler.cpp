/*
 * Registers, runs, queries and deletes scheduled tasks, kept as XML definitions in a folder store
 * and carried out by systemd user units and autostart entries. TWinTaskScheduler opens a
 * TWinTaskFolder, which owns a TWinRegisteredTask for each definition it could read; they share
 * one TSchedulerService. Registering and enabling take the store lock, snapshot the task's files
 * through TTaskInstall, change them and restore them on failure. Afterwards the store is scanned
 * again to decide whether the watcher service is needed, so the definition must already be written
 * or removed by then. Refresh rebuilds the lists and ends the life of pointers handed out before.
 */
#include "platform/WinTaskScheduler.h"

#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "core/sys/WinShell.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "platform/DesktopLinks.h"
#include "platform/EventLog.h"
#include "platform/TaskStore.h"
#include "platform/WinTaskDue.h"
#include "platform/WinTaskUnits.h"

#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QRegularExpression>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Definitions can be read and written by their owner alone.
constexpr unsigned DefinitionFileMode = S_IRUSR | S_IWUSR;
constexpr std::uint32_t E_INVALIDARG = 0x80070057;
// The event of a task that asks to wake the computer.
constexpr std::uint32_t EvWakeToRun = 0x80000020;
// The event of a definition of the store that cannot be read.
constexpr std::uint32_t EvUnreadableTask = 0xC0000022;
// How far ahead the first run of a trigger with the due check is looked for.
constexpr int NextRunSearchDays = 4 * 366;
// An absolute path, so an autostart entry does not depend on the PATH of the session that runs it.
const QString SystemCtl = QStringLiteral("/usr/bin/systemctl");
const QString StateClean = QStringLiteral("state");

// Turns a system error into the exception the rest of the code catches: the text names the error
// and the object, the result code is the HRESULT form of the error.
[[noreturn]] void RaiseSystemError(std::uint32_t Error, const QString &What)
{
    throw ETaskSchedulerError(GetSystemErrorText(Error) + QStringLiteral(": ") + ShownText(What),
                              HResultFromSystemError(Error));
}

QString AutostartFile(const QString &UnitStem)
{
    return GetStartupDir() + u'/' + UnitStem + QStringLiteral(".desktop");
}

// Units and autostart entries that belong to the task with unit base Base.
QRegularExpression OwnFiles(const QString &Base, const QString &Suffixes)
{
    // For a base "b" this matches b.service, b-t0.timer and b-t0-end.timer. The anchors keep out
    // tasks whose base merely begins with the same text, and the escaping keeps special characters
    // in the base from acting as pattern syntax.
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(Base) +
                              QStringLiteral("(-t\\d+(-end)?)?\\.(") + Suffixes + QStringLiteral(")$"));
}

QStringList MatchingFiles(const QString &Dir, const QRegularExpression &Pattern)
{
    QStringList result;
    // The System filter also lists links whose target is gone, and Hidden lists names that begin
    // with a dot; without them such leftovers would not be found for removal.
    for (const QString &name : QDir(Dir).entryList(QDir::Files | QDir::System | QDir::Hidden))
        if (Pattern.match(name).hasMatch())
            result << name;
    return result;
}

// Keeps "no such file" (nullopt) apart from "empty file" (an empty array). Restore depends on the
// difference: the first is removed again, the second is written back. Other read errors throw, so
// no change starts on an incomplete snapshot.
std::optional<QByteArray> ReadIfPresent(const QString &FileName)
{
    QByteArray data;
    const std::uint32_t error = ReadRegularFile(FileName, data);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return std::nullopt;
    if (error != 0)
        RaiseSystemError(error, FileName);
    return data;
}

// Converts microseconds since the Unix epoch to local time. Both 0 and a time that cannot be
// converted give 0, which callers treat as "no time".
TDateTime FromRealtime(std::uint64_t Usec)
{
    TDateTime t = 0;
    if (Usec == 0 || !TryQDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(qint64(Usec / 1000)).toLocalTime(), t))
        return 0;
    return t;
}

// An empty name stands for the own account. Otherwise the full name or the part after the last
// backslash must match, whatever the case; if the own name has no backslash, lastIndexOf gives -1
// and mid(0) keeps the whole name.
bool IsOwnAccount(const QString &User)
{
    if (User.isEmpty())
        return true;
    const QString own = GetDomainUserName();
    const QString bare = own.mid(own.lastIndexOf(u'\\') + 1);
    return User.compare(own, Qt::CaseInsensitive) == 0 || User.compare(bare, Qt::CaseInsensitive) == 0;
}

// The name becomes one path component in the store, so separators, "." and ".." are refused
// because they would lead to another folder. Control characters are refused too.
bool IsTaskName(const QString &Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(u'/') && !Name.contains(u'\\') &&
           std::none_of(Name.begin(), Name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// What a task puts into the manager and the autostart folder, and how it is
// put back when a registration fails.
class TTaskInstall
{
public:
    // The service is held by reference and must outlive this object. An empty snapshot makes
    // Restore do no more than reload the manager, so Snapshot has to come before the first change.
    TTaskInstall(TSchedulerService &AService, QString ABase) : FService(AService), FBase(std::move(ABase)) {}

    // Keeps the content of every file of the task (and of Extra) to put back.
    void Snapshot(const QStringList &Extra)
    {
        // The patterns find what is installed now. Files that are yet to be created have to come
        // in through Extra, where they are recorded as absent so that Restore removes them.
        const QString unitDir = FService.UnitFolder();
        for (const QString &name : MatchingFiles(unitDir, OwnFiles(FBase, QStringLiteral("service|timer"))))
            Keep(unitDir + u'/' + name);
        for (const QString &name : MatchingFiles(GetStartupDir(), OwnFiles(FBase, QStringLiteral("desktop"))))
            Keep(GetStartupDir() + u'/' + name);
        for (const QString &file : Extra)
            Keep(file);
    }
    void Keep(const QString &FileName)
    {
        // The first recorded content wins. Activate calls Keep again after Uninstall has already
        // removed the file, and a second read would replace the original content with "absent".
        if (!FSaved.contains(FileName))
            FSaved.insert(FileName, ReadIfPresent(FileName));
    }

    // The timers of the task now in the unit folder.
    QStringList InstalledTimers() const
    {
        // Goes by the unit folder and not by the definition, so timers of triggers that a new
        // definition no longer has are found as well.
        QStringList timers;
        for (const QString &name : MatchingFiles(FService.UnitFolder(), OwnFiles(FBase, QStringLiteral("timer"))))
            timers << name;
        return timers;
    }

    // Stops and disables the task's timers and removes its units and
    // autostart entries.
    void Uninstall()
    {
        const QStringList timers = InstalledTimers();
        for (const QString &timer : timers) {
            // The state is noted before anything is switched off, since Restore needs it to enable
            // and start the same timers again.
            const TUnitState state = FService.UnitState(timer);
            if (state.UnitFileState == QLatin1String("enabled"))
                FEnabled << timer;
            if (state.Busy())
                FActive << timer;
        }
        if (!timers.isEmpty())
            FService.DisableUnits(timers);
        // Stops timers only; a service that is running at this moment is not stopped here.
        for (const QString &timer : FActive)
            FService.StopUnit(timer);
        // The unit files go after their timers are disabled and stopped. The manager is not
        // reloaded here: the caller does that once its own changes to the files are finished.
        for (const QString &name : MatchingFiles(FService.UnitFolder(), OwnFiles(FBase, QStringLiteral("service|timer"))))
            FService.RemoveUnit(name);
        RemoveEntries();
    }

    void RemoveEntries()
    {
        for (const QString &name : MatchingFiles(GetStartupDir(), OwnFiles(FBase, QStringLiteral("desktop")))) {
            const QString file = GetStartupDir() + u'/' + name;
            // A file that is already gone counts as success; any other failure throws and ends the
            // removal.
            if (const std::uint32_t error = RemoveFileIfExists(file))
                RaiseSystemError(error, file);
        }
    }

    // Enables and starts the timers of Units that start so, and writes the
    // autostart entries of the logon timers.
    void Activate(const QList<TTaskUnit> &Units, const QString &Title)
    {
        QStringList enable;
        QStringList start;
        QMap<int, QStringList> logon;
        for (const TTaskUnit &u : Units) {
            // Services are left out: they are started by their timers or by Run, not by being
            // enabled.
            if (!u.Enabled || !u.Name.endsWith(QLatin1String(".timer")))
                continue;
            // Enable timers are enabled for later manager starts and also started at once.
            // Registration timers are started without being enabled, so a new manager does not
            // bring them back. Logon timers are not started here but through an autostart entry.
            if (u.Start == TTimerStart::Enable) {
                enable << u.Name;
                start << u.Name;
            } else if (u.Start == TTimerStart::Registration) {
                start << u.Name;
            } else if (u.Start == TTimerStart::Logon) {
                // Grouped by trigger number, so that several timers of one trigger, such as -t2
                // and -t2-end, share a single autostart entry that starts them together.
                logon[u.Trigger] << u.Name;
            }
        }
        // Enabling and starting need the manager to know the units, so the files must have been
        // written and a reload done before this method runs.
        if (!enable.isEmpty())
            FService.EnableUnits(enable);
        for (const QString &timer : start)
            FService.StartUnit(timer);
        for (auto it = logon.cbegin(); it != logon.cend(); ++it) {
            const QString file = AutostartFile(FBase + QStringLiteral("-t") + QString::number(it.key()));
            TShellLinkData link;
            link.Target = SystemCtl;
            // Quoted as the entry's reader splits it, so the "\\" of escaped names stays.
            link.Args = JoinCommandLine(QStringList{QStringLiteral("--user"), QStringLiteral("start")} + it.value());
            link.Description = Title;
            // Recorded before the write, so that a failure here or in a later entry lets Restore
            // delete a newly made file.
            Keep(file);
            if (const HRESULT hr = GetDesktopLinks()->Write(file, link); hr < 0)
                throw ETaskSchedulerError(GetSystemErrorText(std::uint32_t(hr)) + QStringLiteral(": ") + ShownText(file),
                                          std::uint32_t(hr));
        }
    }

    // Disables and stops the timers of Units and removes the autostart entries.
    void Deactivate(const QList<TTaskUnit> &Units)
    {
        // Takes in the timers of disabled triggers too. The unit files themselves stay in place,
        // which lets SetEnabled activate the task later without writing them again.
        QStringList timers;
        for (const TTaskUnit &u : Units)
            if (u.Name.endsWith(QLatin1String(".timer")))
                timers << u.Name;
        if (!timers.isEmpty())
            FService.DisableUnits(timers);
        for (const QString &timer : timers)
            if (FService.UnitState(timer).Busy())
                FService.StopUnit(timer);
        RemoveEntries();
    }

    // Puts every kept file back as it was and lets the manager read them.
    void Restore()
    {
        // Runs while an error is already being handled, so results of the file operations are not
        // raised: one file that cannot be put back does not keep the others from being restored.
        for (auto it = FSaved.cbegin(); it != FSaved.cend(); ++it) {
            if (it.value())
                WriteFileReplacing(it.key(), *it.value(), FileMode(it.key()));
            else
                RemoveFileIfExists(it.key());
        }
        try {
            // The manager has to read the restored files before it is asked to enable or start
            // units from them.
            FService.Reload();
            if (!FEnabled.isEmpty())
                FService.EnableUnits(FEnabled);
            for (const QString &timer : FActive)
                FService.StartUnit(timer);
        } catch (const ETaskSchedulerError &) {
            // The files are back; the manager reads them at its next reload.
        }
    }

private:
    static unsigned FileMode(const QString &FileName)
    {
        // Snapshots hold content without modes, so the mode is derived from the kind of file: 0755
        // for autostart entries, 0600 for definitions and 0644 for units.
        if (FileName.endsWith(QLatin1String(".desktop")))
            return S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
        if (FileName.endsWith(QLatin1String(".xml")))
            return DefinitionFileMode;
        return S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    }

    TSchedulerService &FService;
    QString FBase;
    // A value of nullopt means the file did not exist when it was recorded.
    QMap<QString, std::optional<QByteArray>> FSaved;
    QStringList FEnabled; // timers enabled and active before the task was taken out
    // Active timers may include some that were not enabled, such as those started at registration
    // or logon, hence a list separate from FEnabled.
    QStringList FActive;
};

QString TaskTitle(const QString &FolderPath, const QString &TaskName)
{
    // Folder "\Backup\Daily" with task "Mail" ends in "Backup/Daily/Mail". For the root folder the
    // empty part is skipped and the task name follows the prefix directly.
    return QStringLiteral("Voskara task ") +
           (QString(FolderPath).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts) << TaskName).join(u'/');
}

// The user service of the helper's watcher. Its name can be no task's: a
// task's unit base never has "-" right after the prefix.
const QString WatchUnit = QStringLiteral("voskara--watch.service");

bool NeedsWatcher(const TWinTask &Task)
{
    // A disabled task needs no watcher, whatever its triggers and settings say.
    if (!Task.Settings().Enabled())
        return false;
    if (Task.Settings().StopOnBatteries())
        return true;
    for (int k = 0; k < Task.TriggerCount(); ++k)
        if (Task.GetTrigger(k)->TriggerType() == ttEvent && Task.GetTrigger(k)->Enabled())
            return true;
    return false;
}

// Whether a readable definition of the store needs what Needs tells.
bool AnyStoredTask(const std::function<bool(const TWinTask &)> &Needs)
{
    bool needed = false;
    ForEachStoredTask([&](const QString &Folder, const QString &Name) {
        QByteArray data;
        if (ReadRegularFile(TaskFileName(TaskFolderDir(Folder), Name), data) == 0) {
            try {
                // Assigned anew for each definition that can be read, so the walk has to end at
                // the first match; a later task without the need would overwrite the true. When
                // parsing throws, the value stays false.
                needed = Needs(TWinTask(QString::fromUtf8(data)));
            } catch (const ETaskSchedulerError &) {
                // Not a definition: it needs nothing.
            }
        }
        // False once a task has matched, which asks the walk to stop.
        return !needed;
    });
    return needed;
}

// Runs the watcher while any task has a wake-up trigger or stops on battery.
void UpdateWatcher(TSchedulerService &Service, const QString &SchedProgram)
{
    // Read from the files in the store, so callers run this after they have written or removed
    // their definition.
    const bool needed = AnyStoredTask(NeedsWatcher);
    const QString file = Service.UnitFolder() + u'/' + WatchUnit;
    QByteArray present;
    const bool exists = ReadRegularFile(file, present) == 0;
    // The whole unit text is built first and compared with the file, so a changed program path
    // leads to a rewrite while an unchanged unit is left running undisturbed.
    const QByteArray text = (QStringLiteral("[Unit]\nDescription=Voskara scheduled tasks: resume and battery watcher\n"
                                            "\n[Service]\nExecStart=") +
                             ExecLine({SchedProgram.isEmpty() ? DefaultSchedProgram() : SchedProgram,
                                       QStringLiteral("-watch")}) +
                             QStringLiteral("\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n"))
                                .toUtf8();
    try {
        if (needed && present != text) {
            Service.WriteUnit(WatchUnit, text);
            Service.Reload();
            Service.EnableUnits({WatchUnit});
            // A running watcher would go on with its old command line, so it is stopped before the
            // start below.
            if (exists)
                Service.StopUnit(WatchUnit);
            Service.StartUnit(WatchUnit);
        } else if (!needed && exists) {
            // Disabled while the unit file is still there, then stopped and removed; the reload at
            // the end lets the manager forget the unit.
            Service.DisableUnits({WatchUnit});
            if (Service.UnitState(WatchUnit).Busy())
                Service.StopUnit(WatchUnit);
            Service.RemoveUnit(WatchUnit);
            Service.Reload();
        }
    } catch (const ETaskSchedulerError &e) {
        // Logged instead of thrown: the change to the task itself is already complete at this
        // point and must not be reported as failed.
        WriteEventLog(VoskaraEventSource, EVENTLOG_WARNING_TYPE, 0, EvWakeToRun + 1, {e.Message()});
    }
}

// Marks that lingering was switched on by a task of the store, not by the
// user or another program.
QString LingerMark()
{
    return TaskStoreRoot() + QStringLiteral("/.lingering");
}

// Switches lingering on for a task that runs without a session; marked when
// it was off.
void StartLinger(TSchedulerService &Service)
{
    // Has to be read before the switch below, after which it could no longer tell whether
    // lingering was on already.
    const bool before = Service.Lingering();
    Service.SetLinger(true, true);
    // Without a mark UpdateLinger leaves lingering alone, so a setting that was on before the task
    // came is not taken away with it.
    if (!before)
        WriteFileReplacing(LingerMark(), QByteArray(), DefinitionFileMode);
}

// Switches lingering off again once no task of the store runs without a
// session, when a task switched it on.
void UpdateLinger(TSchedulerService &Service)
{
    // The mark is tested first, which spares reading the store when there is nothing to undo.
    if (!QFileInfo::exists(LingerMark()) ||
        AnyStoredTask([](const TWinTask &Task) { return Task.LogonType() != ltToken; }))
        return;
    try {
        Service.SetLinger(false, false);
        // Removed after the switch has succeeded. If SetLinger throws, the mark stays and the next
        // call tries again.
        RemoveFileIfExists(LingerMark());
    } catch (const ETaskSchedulerError &e) {
        WriteEventLog(VoskaraEventSource, EVENTLOG_WARNING_TYPE, 0, EvWakeToRun + 1, {e.Message()});
    }
}

TTaskUnitOptions UnitOptions(const QString &SchedProgram)
{
    // An empty program name selects the default helper beside the application.
    return {SchedProgram.isEmpty() ? DefaultSchedProgram() : SchedProgram, Now(), GetDomainUserName()};
}

} // namespace

QString TaskStatusText(TWinTaskStatus Status)
{
    // Status yields disabled, ready, running or unknown. The default branch covers tsUnknown and
    // values outside the enumeration.
    switch (Status) {
    case tsDisabled:
        return Tr("Disabled");
    case tsQueued:
        return Tr("Queued");
    case tsReady:
        return Tr("Ready");
    case tsRunning:
        return Tr("Running");
    default:
        return Tr("Unknown");
    }
}

QString DefaultSchedProgram()
{
    // Looks next to the running executable and not in the PATH; it needs an existing
    // QCoreApplication to know that folder.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vxsched");
}

// ---- TWinRegisteredTask ------------------------------------------------------

TWinRegisteredTask::TWinRegisteredTask(std::shared_ptr<TSchedulerService> AService, const QString &AFolderPath,
                                       const QString &ATaskName, const QString &XmlText)
    : FService(std::move(AService)), FFolderPath(NormalTaskFolderPath(AFolderPath)), FTaskName(ATaskName),
      FXml(XmlText), FTask(std::make_unique<TWinTask>(XmlText))
{
    // FBase stays empty in that case. Methods below test for it: Status reports unknown,
    // NextRunTime gives 0 and Run throws. An error in the XML text, by contrast, leaves the
    // constructor, and the folder's Refresh skips the task.
    try {
        FBase = TaskUnitBase(FFolderPath, FTaskName);
    } catch (const ETaskSchedulerError &) {
        // A name no unit can carry: the task has no units.
    }
}

QString TWinRegisteredTask::Path() const
{
    // The root path already ends in a backslash: "\" with "Mail" gives "\Mail", while "\Backup"
    // with "Mail" gives "\Backup\Mail".
    return (FFolderPath == QLatin1String("\\") ? FFolderPath : FFolderPath + u'\\') + FTaskName;
}

bool TWinRegisteredTask::Enabled() const
{
    return FTask->Settings().Enabled();
}

void TWinRegisteredTask::SetEnabled(bool Value)
{
    // Held to the end of the method, so the definition, the timers and the watcher change as one
    // step for other programs that take the lock.
    TStoreLock lock;
    if (const std::uint32_t error = lock.Acquire())
        RaiseSystemError(error, TaskStoreRoot());
    const QString file = TaskFileName(TaskFolderDir(FFolderPath), FTaskName);
    FTask->Settings().SetEnabled(Value);
    const QString xml = FTask->XmlText();
    // Built for their names and start kinds. Their texts are not written here, since RegisterTask
    // writes the unit files even for a disabled task.
    const QList<TTaskUnit> units = BuildTaskUnits(*FTask, FFolderPath, FTaskName, UnitOptions(QString()));
    TTaskInstall install(*FService, FBase);
    // The definition is part of the snapshot, so a failure while the timers are switched also
    // brings back the old XML file.
    install.Snapshot({file});
    try {
        if (const std::uint32_t error = WriteFileReplacing(file, xml.toUtf8(), DefinitionFileMode))
            RaiseSystemError(error, file);
        if (Value)
            install.Activate(units, TaskTitle(FFolderPath, FTaskName));
        else
            install.Deactivate(units);
        // Set last, so the kept text changes only after the file and the timers have been changed.
        FXml = xml;
    } catch (const ETaskSchedulerError &) {
        FTask->Settings().SetEnabled(!Value);
        install.Restore();
        throw;
    }
    UpdateWatcher(*FService, QString());
}

QStringList TWinRegisteredTask::ServiceNames() const
{
    if (FBase.isEmpty())
        return {};
    // The plain service, the one Run starts, comes first. After it comes one service per trigger,
    // numbered by the trigger's position and listed whether or not the trigger is enabled.
    QStringList names{FBase + QStringLiteral(".service")};
    for (int k = 0; k < FTask->TriggerCount(); ++k)
        names << FBase + QStringLiteral("-t") + QString::number(k) + QStringLiteral(".service");
    return names;
}

TWinTaskStatus TWinRegisteredTask::Status() const
{
    if (!Enabled())
        return tsDisabled;
    const QStringList services = ServiceNames();
    if (services.isEmpty())
        return tsUnknown;
    try {
        // The loop does not stop at the first busy service, because one that is not loaded later
        // in the list still makes the whole state unknown.
        bool running = false;
        for (const QString &name : services) {
            const TUnitState state = FService->UnitState(name);
            if (!state.Loaded())
                return tsUnknown;
            running = running || state.Busy();
        }
        return running ? tsRunning : tsReady;
    } catch (const ETaskSchedulerError &) {
        // A manager that cannot be asked gives unknown and not an exception, so a list of tasks
        // can still be shown.
        return tsUnknown;
    }
}

QString TWinRegisteredTask::LatestService(TUnitState &State) const
{
    // State is both input and output: a service counts when it started later than the time already
    // in State. With 0 passed in, services that have not been started are left out; if none
    // remains, the name is empty and State is unchanged.
    QString latest;
    for (const QString &name : ServiceNames()) {
        const TUnitState state = FService->UnitState(name);
        if (state.ExecMainStartTimestamp > State.ExecMainStartTimestamp) {
            State = state;
            latest = name;
        }
    }
    return latest;
}

TDateTime TWinRegisteredTask::LastRunTime() const
{
    TUnitState state;
    // The lower limit for LatestService, so that any recorded start counts. It also makes the
    // result 0 when nothing has run.
    state.ExecMainStartTimestamp = 0;
    try {
        LatestService(state);
    } catch (const ETaskSchedulerError &) {
        return 0;
    }
    return FromRealtime(state.ExecMainStartTimestamp);
}

int TWinRegisteredTask::LastResult() const
{
    TUnitState state;
    try {
        if (LatestService(state).isEmpty())
            return int(SCHED_S_TASK_HAS_NOT_RUN);
    } catch (const ETaskSchedulerError &) {
        return int(SCHED_S_TASK_HAS_NOT_RUN);
    }
    // Checked before the exit data, because a service that is still running has no result of its
    // current run yet.
    if (state.Busy())
        return int(SCHED_S_TASK_RUNNING);
    // Ended by a signal or never started: no exit status of the program.
    if (state.ExecMainCode != CLD_EXITED_CODE)
        return int(E_FAIL);
    return state.ExecMainStatus;
}

TDateTime TWinRegisteredTask::NextRunTime() const
{
    if (!Enabled() || FBase.isEmpty())
        return 0;
    const TDateTime now = Now();
    // Collects the earliest next run over the enabled triggers; 0 means none has been found so
    // far.
    TDateTime next = 0;
    for (int k = 0; k < FTask->TriggerCount(); ++k) {
        const TWinTaskTrigger &trigger = *FTask->GetTrigger(k);
        if (!trigger.Enabled())
            continue;
        TUnitState state;
        try {
            // The timer is asked by the trigger's number, so the order of triggers in the
            // definition has to agree with the installed units.
            state = FService->UnitState(FBase + QStringLiteral("-t") + QString::number(k) + QStringLiteral(".timer"));
        } catch (const ETaskSchedulerError &) {
            return 0;
        }
        TDateTime t = FromRealtime(state.NextElapseUSecRealtime);
        // The timer has no coming elapse, so it adds nothing to the result.
        if (t < 1)
            continue;
        // The timer elapses more often than the trigger runs: its first run
        // at or after the elapse, at the elapse's time of day.
        if (NeedsDueCheck(trigger, now) && trigger.TriggerType() >= ttTime && trigger.TriggerType() <= ttMonthlyDow) {
            int day = 0;
            // Whole days are added, which keeps the time of day. If the timer elapses on Monday
            // and the trigger runs every 3 days from Sunday, Monday and Tuesday fail and Wednesday
            // matches, so day becomes 2.
            while (day < NextRunSearchDays && !IsTriggerRunTime(trigger, t + day))
                ++day;
            // No run was found within 1464 days, so this trigger is left out while the others
            // still count.
            if (day == NextRunSearchDays)
                continue;
            t += day;
        }
        if (next < 1 || t < next)
            next = t;
    }
    return next;
}

QString TWinRegisteredTask::LastRunTimeAsString() const
{
    return TaskTimeToStr(LastRunTime());
}

QString TWinRegisteredTask::NextRunTimeAsString() const
{
    return TaskTimeToStr(NextRunTime());
}

void TWinRegisteredTask::Refresh()
{
    FTask->Refresh();
}

void TWinRegisteredTask::Run()
{
    // Starts the task's own service directly, without asking the triggers or their due check. A
    // task whose name cannot form a unit has nothing to start and throws.
    if (FBase.isEmpty())
        throw ETaskSchedulerError(GetSystemErrorText(E_INVALIDARG), E_INVALIDARG);
    FService->StartUnit(FBase + QStringLiteral(".service"));
}

void TWinRegisteredTask::Stop()
{
    // Ends running services of the task, whichever trigger started them. The timers are left
    // alone, so later runs still take place.
    for (const QString &name : ServiceNames())
        if (FService->UnitState(name).Busy())
            FService->StopUnit(name);
}

int TWinRegisteredTask::IndexOfApp(const QString &AppFilter)
{
    return FTask->IndexOfApp(AppFilter);
}

// ---- TWinTaskSubFolder --------------------------------------------------------

QString TWinTaskSubFolder::Path() const
{
    return (FParentPath == QLatin1String("\\") ? FParentPath : FParentPath + u'\\') + FName;
}

// ---- TWinTaskFolder -------------------------------------------------------------

TWinTaskFolder::TWinTaskFolder(std::shared_ptr<TSchedulerService> AService, const QString &AFolderPath)
    : FService(std::move(AService)), FFolderPath(NormalTaskFolderPath(AFolderPath))
{
}

// The lock object belongs to the caller and so stays held for the rest of the caller's method. On
// failure the folder's error is set, with a plainer message when another program holds the lock,
// and the caller only has to return.
bool TWinTaskFolder::Locked(TStoreLock &Lock)
{
    const std::uint32_t error = Lock.Acquire();
    if (error == 0)
        return true;
    const std::uint32_t code = HResultFromSystemError(error);
    SetError(code, error == ERROR_LOCK_VIOLATION
                       ? Tr("Another program is changing the scheduled tasks. Please try again later.")
                       : GetSystemErrorText(code) + QStringLiteral(": ") + ShownText(TaskStoreRoot()));
    return false;
}

QString TWinTaskFolder::Dir() const
{
    // Can be empty; the methods that use it test for that before they touch the disk.
    return TaskFolderDir(FFolderPath);
}

QString TWinTaskFolder::FolderName() const
{
    // "\Backup\Daily" gives "Daily"; the root folder gives an empty name.
    return FFolderPath.mid(FFolderPath.lastIndexOf(u'\\') + 1);
}

void TWinTaskFolder::ClearError()
{
    FErrorCode = 0;
    FErrMsg.clear();
}

void TWinTaskFolder::SetError(std::uint32_t Code, const QString &Message)
{
    FErrorCode = Code;
    FErrMsg = Message;
}

std::uint32_t TWinTaskFolder::Refresh()
{
    // Emptied before anything can fail, so after an error the folder shows no tasks and not
    // outdated ones. Pointers from GetTask, GetFolder and TasksOfApp end here.
    FTasks.clear();
    FFolders.clear();
    FNumTasks = 0;
    FNumFolders = 0;
    const QString dir = Dir();
    // The root of the store is created on first use; other folders have to exist already.
    if (FFolderPath == QLatin1String("\\"))
        MakePrivateFolder(dir);
    QStringList tasks;
    QStringList folders;
    std::uint32_t error = 0;
    if (dir.isEmpty() || !ListTaskFolder(dir, tasks, folders, error)) {
        const std::uint32_t code = HResultFromSystemError(dir.isEmpty() ? ERROR_PATH_NOT_FOUND : error);
        SetError(code, GetSystemErrorText(code) + QStringLiteral(": ") + ShownText(FFolderPath));
        return code;
    }
    FNumFolders = int(folders.size());
    for (const QString &name : tasks) {
        const QString file = TaskFileName(dir, name);
        QByteArray data;
        try {
            if (const std::uint32_t readError = ReadRegularFile(file, data))
                RaiseSystemError(readError, file);
            auto task = std::make_unique<TWinRegisteredTask>(FService, FFolderPath, name, QString::fromUtf8(data));
            // The index is the position in FTasks and not in the directory listing, so skipped
            // definitions leave no gaps.
            task->SetTaskIndex(int(FTasks.size()));
            FTasks.push_back(std::move(task));
        } catch (const ETaskSchedulerError &e) {
            // One definition left by another user or a broken write must not
            // hide the others: it is left out and logged.
            WriteEventLog(VoskaraEventSource, EVENTLOG_ERROR_TYPE, 0, EvUnreadableTask,
                          {ShownText(file) + QStringLiteral(": ") + e.Message()});
        }
    }
    // Counts the definitions that were loaded, which can be fewer than the files found.
    FNumTasks = int(FTasks.size());
    for (const QString &name : folders)
        FFolders.push_back(std::make_unique<TWinTaskSubFolder>(FFolderPath, name));
    FErrorCode = 0;
    return 0;
}

TWinRegisteredTask *TWinTaskFolder::GetTask(int Index) const
{
    // Throws for an index out of range. The pointer returned stays owned by this folder and is
    // valid until the next Refresh, which creating, deleting and registering also trigger.
    if (Index < 0 || Index >= int(FTasks.size()))
        throw ETaskSchedulerError(GetSystemErrorText(E_INVALIDARG), E_INVALIDARG);
    return FTasks[size_t(Index)].get();
}

TWinTaskSubFolder *TWinTaskFolder::GetFolder(int Index) const
{
    if (Index < 0 || Index >= int(FFolders.size()))
        throw ETaskSchedulerError(GetSystemErrorText(E_INVALIDARG), E_INVALIDARG);
    return FFolders[size_t(Index)].get();
}

int TWinTaskFolder::IndexOfTask(const QString &TaskName) const
{
    // Compares without regard to case and returns the first match, or -1 when there is none.
    for (int i = 0; i < int(FTasks.size()); ++i)
        if (QString::localeAwareCompare(FTasks[size_t(i)]->TaskName().toLower(), TaskName.toLower()) == 0)
            return i;
    return -1;
}

QList<TWinRegisteredTask *> TWinTaskFolder::TasksOfApp(const QString &AppFilter) const
{
    // The list borrows its pointers from FTasks; they end with the next Refresh.
    QList<TWinRegisteredTask *> tasks;
    for (const auto &task : FTasks)
        if (task && task->Definition() && task->IndexOfApp(AppFilter) >= 0)
            tasks << task.get();
    return tasks;
}

int TWinTaskFolder::IndexOfFolder(const QString &FolderName) const
{
    for (int i = 0; i < int(FFolders.size()); ++i)
        if (QString::localeAwareCompare(FFolders[size_t(i)]->Name().toLower(), FolderName.toLower()) == 0)
            return i;
    return -1;
}

int TWinTaskFolder::CreateFolder(const QString &AName)
{
    // Returns the index of the new folder in the refreshed list, or -1 with the error set. A name
    // that already exists makes mkdir fail and is reported like any other error.
    ClearError();
    const QString dir = Dir();
    if (!IsTaskName(AName) || dir.isEmpty()) {
        SetError(E_INVALIDARG, GetSystemErrorText(E_INVALIDARG));
        return -1;
    }
    const QString path = dir + u'/' + AName;
    if (::mkdir(NameToBytes(path).constData(), S_IRWXU) != 0) {
        const std::uint32_t code = HResultFromSystemError(ErrnoToObjectError(errno, path));
        SetError(code, GetSystemErrorText(code) + QStringLiteral(": ") + ShownText(AName));
        return -1;
    }
    // Failure codes have the top bit set, so they become negative as a signed number: 0x80070057
    // is below 0, success is 0.
    if (std::int32_t(Refresh()) < 0)
        return -1;
    return IndexOfFolder(AName);
}

bool TWinTaskFolder::DeleteFolder(const QString &AName)
{
    // The name is checked as in CreateFolder, so ".." or a path cannot reach a directory outside
    // this one.
    ClearError();
    const QString dir = Dir();
    if (!IsTaskName(AName) || dir.isEmpty()) {
        SetError(E_INVALIDARG, GetSystemErrorText(E_INVALIDARG));
        return false;
    }
    const QString path = dir + u'/' + AName;
    // A folder that holds tasks or folders stays.
    if (::rmdir(NameToBytes(path).constData()) != 0) {
        const std::uint32_t code = HResultFromSystemError(ErrnoToSystemError(errno, path));
        SetError(code, GetSystemErrorText(code) + QStringLiteral(": ") + ShownText(AName));
        return false;
    }
    return std::int32_t(Refresh()) >= 0;
}

bool TWinTaskFolder::DeleteTask(const QString &TaskName)
{
    ClearError();
    // Taken before the store is listed, so the name found below cannot be changed by another
    // holder of the lock in the meantime.
    TStoreLock lock;
    if (!Locked(lock))
        return false;
    const QString dir = Dir();
    QStringList tasks;
    QStringList folders;
    std::uint32_t error = 0;
    // The spelling found in the store replaces the caller's, since the unit names and the file
    // name are formed from it.
    std::optional<QString> name;
    if (!dir.isEmpty() && ListTaskFolder(dir, tasks, folders, error))
        name = FindNameIgnoringCase(tasks, TaskName);
    if (!name) {
        // A failed listing reports its own error; an error of 0 means the folder was read and the
        // task is not there.
        const std::uint32_t code = HResultFromSystemError(error ? error : ERROR_FILE_NOT_FOUND);
        SetError(code, GetSystemErrorText(code) + QStringLiteral(": ") + ShownText(TaskName));
        return false;
    }
    try {
        QString base;
        try {
            base = TaskUnitBase(FFolderPath, *name);
        } catch (const ETaskSchedulerError &) {
            // A name no unit can carry has no units.
        }
        if (!base.isEmpty()) {
            TTaskInstall install(*FService, base);
            // The units go first and the definition last. If removing the units fails, the task is
            // still listed and the deletion can be repeated.
            install.Uninstall();
            FService->Reload();
            // Stamps are numbered from 0 like the triggers, and the first missing number ends the
            // loop.
            for (int k = 0;; ++k) {
                const QString stamp = LastPassFileName(base, k);
                // QFileInfo::exists follows links and is false for a dangling one, so links are
                // tested separately; otherwise such a link would stay behind and end the loop
                // early.
                if (!QFileInfo::exists(stamp) && !QFileInfo(stamp).isSymLink())
                    break;
                RemoveFileIfExists(stamp);
            }
        }
        const QString file = TaskFileName(dir, *name);
        if (const std::uint32_t removeError = RemoveFileIfExists(file))
            RaiseSystemError(removeError, file);
    } catch (const ETaskSchedulerError &e) {
        SetError(e.Result(), e.Message());
        return false;
    }
    // Both updates read the store again, so they have to follow the removal of the definition.
    UpdateWatcher(*FService, FSchedProgram);
    UpdateLinger(*FService);
    return std::int32_t(Refresh()) >= 0;
}

int TWinTaskFolder::RegisterTask(const QString &TaskName, TWinTask *ATask, const QString &Username,
                                 const QString &Password)
{
    Q_UNUSED(Password) // systemd needs none; it is never kept
    ClearError();
    const QString dir = Dir();
    if (!ATask || dir.isEmpty()) {
        SetError(E_INVALIDARG, GetSystemErrorText(E_INVALIDARG));
        return -1;
    }
    const TLogonType logon = ATask->LogonType();
    // A token logon runs in the own session, so the user name given is ignored and not checked.
    const QString user = logon == ltToken ? QString() : Username;
    if (!IsOwnAccount(user)) {
        const std::uint32_t code = HResultFromSystemError(ERROR_NONE_MAPPED);
        SetError(code, SafeFormat(Tr("Tasks can only run as the own user, not as \"%s\"."), {ShownText(user)}) +
                           SafeFormat(QStringLiteral(" (0x%.8x)"), {code}));
        return -1;
    }
    // Taken before the existing names are read, and held until the units, the definition and the
    // stamps are all in place.
    TStoreLock lock;
    if (!Locked(lock))
        return -1;
    if (const std::uint32_t error = MakePrivateFolder(dir)) {
        const std::uint32_t code = HResultFromSystemError(error);
        SetError(code, GetSystemErrorText(code) + QStringLiteral(": ") + ShownText(dir));
        return -1;
    }

    QStringList tasks;
    QStringList folders;
    std::uint32_t listError = 0;
    ListTaskFolder(dir, tasks, folders, listError);
    // Registering "backup" when "Backup" exists replaces that task under its stored spelling and
    // does not create a second one that differs only in case.
    const QString name = FindNameIgnoringCase(tasks, TaskName).value_or(TaskName);
    const QString title = TaskTitle(FFolderPath, name);
    // Taken once, so the units and the last-pass stamps refer to the same moment.
    const TDateTime now = Now();

    QList<TTaskUnit> units;
    QString base;
    try {
        if (!IsTaskName(name))
            throw ETaskSchedulerError(GetSystemErrorText(E_INVALIDARG), E_INVALIDARG);
        // Nothing is written for a definition the units cannot express.
        TTaskUnitOptions options = UnitOptions(FSchedProgram);
        options.Now = now;
        // Built before any task file is touched: a definition that cannot become units throws
        // here, and the earlier registration stays as it is.
        units = BuildTaskUnits(*ATask, FFolderPath, name, options);
        base = TaskUnitBase(FFolderPath, name);
        // A logon other than by token has to run without an open session, which systemd allows a
        // user only with lingering. A failure is reported as an account restriction.
        if (logon != ltToken) {
            try {
                StartLinger(*FService);
            } catch (const ETaskSchedulerError &e) {
                throw ETaskSchedulerError(e.Message(), HResultFromSystemError(ERROR_ACCOUNT_RESTRICTION));
            }
        }
    } catch (const ETaskSchedulerError &e) {
        SetError(e.Result(), e.Message());
        return -1;
    }

    // Changes the caller's object, so that the XML written below carries the user name.
    if (logon != ltToken && !Username.isEmpty())
        ATask->SetUserId(Username);
    const QString file = TaskFileName(dir, name);
    TTaskInstall install(*FService, base);
    try {
        // The new units are named one by one because those not yet on disk cannot be found by the
        // snapshot's pattern.
        QStringList kept{file};
        for (const TTaskUnit &u : units)
            kept << FService->UnitFolder() + u'/' + u.Name;
        install.Snapshot(kept);
        // Removes the units of the earlier registration, including those of triggers the new
        // definition no longer has, before the new ones are written.
        install.Uninstall();
        if (const std::uint32_t error = WriteFileReplacing(file, ATask->XmlText().toUtf8(), DefinitionFileMode))
            RaiseSystemError(error, file);
        for (const TTaskUnit &u : units)
            FService->WriteUnit(u.Name, u.Text.toUtf8());
        // Needed before units are cleaned, enabled or started, as the manager would otherwise
        // still work with the earlier unit files.
        FService->Reload();
        // A renumbered timer must not catch up the run of another trigger.
        for (const TTaskUnit &u : units)
            if (u.Name.endsWith(QLatin1String(".timer")) && u.Text.contains(QLatin1String("\nPersistent=true\n")))
                FService->CleanUnit(u.Name, {StateClean});
        // Comes after the cleaning above, because a persistent timer catches up a missed run as
        // soon as it is started. A disabled task has its units written but left idle.
        if (ATask->Settings().Enabled())
            install.Activate(units, title);
    } catch (const ETaskSchedulerError &e) {
        // Brings back the earlier definition and units and starts the timers that Uninstall had
        // noted as active. The stamps have not been touched at this point.
        install.Restore();
        SetError(e.Result(), e.Message());
        return -1;
    }

    // Every trigger starts with the registration as its last pass, so run times before it are not
    // caught up and an old stamp of the same number has no effect.
    for (int k = 0; k < ATask->TriggerCount(); ++k)
        WriteLastPass(base, k, now);
    // If the earlier task had 5 triggers and this one has 2, the stamps 2, 3 and 4 are left over
    // and are removed here.
    for (int k = ATask->TriggerCount();; ++k) {
        const QString stamp = LastPassFileName(base, k);
        if (!QFileInfo::exists(stamp))
            break;
        RemoveFileIfExists(stamp);
    }
    // A warning only: the task is registered either way.
    if (ATask->Settings().WakeToRun())
        WriteEventLog(VoskaraEventSource, EVENTLOG_WARNING_TYPE, 0, EvWakeToRun,
                      {SafeFormat(Tr("The scheduled task \"%s\" may wake the computer only where the system allows "
                                     "timers to wake it."),
                                  {ShownText(name)})});
    UpdateWatcher(*FService, FSchedProgram);
    UpdateLinger(*FService);
    Refresh();
    // Looked up after the Refresh, whose rebuilt list holds the new entry. The result is -1 if the
    // definition could not be loaded again.
    return IndexOfTask(name);
}

// ---- TWinTaskScheduler ------------------------------------------------------------

TWinTaskScheduler::TWinTaskScheduler(std::shared_ptr<TSchedulerService> AService) : FService(std::move(AService)) {}

std::uint32_t TWinTaskScheduler::Refresh()
{
    // Dropped first, so a folder that does not exist leaves no folder object and not the former
    // one.
    FTaskFolder.reset();
    const QString dir = TaskFolderDir(FFolder);
    // The root is exempt from the check because the folder's own Refresh creates it when needed.
    if (FFolder != QLatin1String("\\") && NormalTaskFolderPath(FFolder) != QLatin1String("\\")) {
        struct stat st {};
        // lstat does not follow links, so a link to a directory is not accepted as a task folder.
        if (dir.isEmpty() || ::lstat(NameToBytes(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return HResultFromSystemError(dir.isEmpty() || errno != EACCES ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    }
    auto folder = std::make_unique<TWinTaskFolder>(FService, FFolder);
    const std::uint32_t result = folder->Refresh();
    // Kept even when its refresh failed, so callers can still read the error from the folder.
    FTaskFolder = std::move(folder);
    return result;
}

void TWinTaskScheduler::SetPath(const QString &Value)
{
    FFolder = Value;
    // The result is not passed on; a path that does not exist shows in the missing folder object.
    Refresh();
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask() const
{
    // The caller owns the new task, and nothing is stored until it is handed to RegisterTask.
    auto task = std::make_unique<TWinTask>();
    task->Settings().SetCompatibility(GetOsCompatibility());
    return task;
}

bool TWinTaskScheduler::IsRunning()
{
    // Answers by trying to connect, with a short time limit so that a manager that does not reply
    // cannot hold up the caller for long.
    return GetSchedulerService()->Connect(ProbeTimeoutMs) == 0;
}

std::uint32_t CreateTaskScheduler(std::unique_ptr<TWinTaskScheduler> &Scheduler)
{
    const std::shared_ptr<TSchedulerService> service = GetSchedulerService();
    // Scheduler is left untouched when the manager cannot be reached. Once the connection works,
    // it is set even if Init returns an error, so callers should go by the result and not by the
    // pointer.
    if (service->Connect(ProbeTimeoutMs) != 0)
        return SCHED_E_SERVICE_NOT_RUNNING;
    Scheduler = std::make_unique<TWinTaskScheduler>(service);
    return Scheduler->Init();
}
