// The service manager that runs the units of scheduled tasks for the user:
// unit files in the user's unit folder, reload, enable and disable, start
// and stop, unit state, lingering. The system backend speaks to the user
// manager on D-Bus (TSystemdSchedulerService); tests install
// TRecordingSchedulerService, which records every call and answers from a
// script. Failed calls raise ETaskSchedulerError with an HRESULT and its
// text.
#pragma once

#include "platform/TaskSchedulerError.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// The oldest user manager with ExecCondition=.
constexpr int MinManagerVersion = 243;
// How long IsRunning waits for the user manager.
constexpr int ProbeTimeoutMs = 2000;

// How the main process of a service ended (the kernel's si_code values).
constexpr int CLD_EXITED_CODE = 1;

// What the manager tells about one unit.
struct TUnitState
{
    QString LoadState = QStringLiteral("not-found"); // "loaded", "not-found", "error" …
    QString ActiveState = QStringLiteral("inactive"); // "active", "activating", "deactivating", "failed" …
    QString UnitFileState;                            // "enabled", "disabled", "static" …
    std::uint64_t ExecMainStartTimestamp = 0;         // services: realtime µs; 0 never started
    int ExecMainCode = 0;                             // services: CLD_EXITED_CODE for an exit
    int ExecMainStatus = 0;                           // services: exit status or signal
    QString Result;                                   // services: "success", "exit-code", "signal" …
    std::uint64_t NextElapseUSecRealtime = 0;         // timers: realtime µs; 0 none

    bool Loaded() const { return LoadState == QLatin1String("loaded"); }
    // Activating, active or deactivating.
    bool Busy() const;
};

class TSchedulerService
{
public:
    virtual ~TSchedulerService() = default;

    // 0 when a user manager of version MinManagerVersion or later answers
    // within TimeoutMs, else SCHED_E_SERVICE_NOT_RUNNING.
    virtual std::uint32_t Connect(int TimeoutMs) = 0;
    // The folder of the user's own unit files.
    virtual QString UnitFolder() const = 0;
    // Writes a unit file through a temporary file and a rename; removes one
    // (a missing file is no failure).
    virtual void WriteUnit(const QString &Name, const QByteArray &Text);
    virtual void RemoveUnit(const QString &Name);
    virtual void Reload() = 0;
    virtual void EnableUnits(const QStringList &Names) = 0;
    virtual void DisableUnits(const QStringList &Names) = 0;
    virtual void StartUnit(const QString &Name) = 0;
    virtual void StopUnit(const QString &Name) = 0;
    // Drops the unit's kept resources of the kinds What ("state": a timer's
    // stamp of its last elapse).
    virtual void CleanUnit(const QString &Name, const QStringList &What) = 0;
    // The unit's state; a unit the manager does not know reads "not-found".
    virtual TUnitState UnitState(const QString &Name) = 0;
    // Keeps the user's manager running without a session (Interactive: the
    // system may ask the user for authorisation).
    virtual void SetLinger(bool Enable, bool Interactive) = 0;
    // Whether the user's manager is kept running without a session now.
    virtual bool Lingering() = 0;
};

// Records every call, one line each:
//   "connect", "write <name>", "remove <name>", "reload", "enable <names>",
//   "disable <names>", "start <name>", "stop <name>", "clean <name> <what>",
//   "linger true|false[ interactive]"
// (unit states are read without a record). Unit files go to the given folder.
// Answers come from the fields below.
class TRecordingSchedulerService : public TSchedulerService
{
public:
    explicit TRecordingSchedulerService(QString AUnitFolder) : FUnitFolder(std::move(AUnitFolder)) {}

    std::uint32_t Connect(int TimeoutMs) override;
    QString UnitFolder() const override { return FUnitFolder; }
    void WriteUnit(const QString &Name, const QByteArray &Text) override;
    void RemoveUnit(const QString &Name) override;
    void Reload() override;
    void EnableUnits(const QStringList &Names) override;
    void DisableUnits(const QStringList &Names) override;
    void StartUnit(const QString &Name) override;
    void StopUnit(const QString &Name) override;
    void CleanUnit(const QString &Name, const QStringList &What) override;
    TUnitState UnitState(const QString &Name) override;
    void SetLinger(bool Enable, bool Interactive) override;
    bool Lingering() override { return Linger; }

    QStringList Calls() const;
    void ClearCalls();

    // A failure per call word ("reload", "start" …): the HRESULT and text
    // raised instead of acting.
    struct TFailure
    {
        std::uint32_t Code = 0;
        QString Text;
    };
    QHash<QString, TFailure> Failures;
    // Whether a user manager answers.
    bool Running = true;
    // Whether the user lingers; SetLinger changes it.
    bool Linger = false;
    // States of the units (a unit not listed: loaded and inactive when its
    // file exists, else not found); start and stop change nothing.
    QHash<QString, TUnitState> States;

private:
    void Record(const QString &Word, const QString &Args);

    QString FUnitFolder;
    mutable QMutex FLock;
    QStringList FCalls;
};

// The default user unit folder: $XDG_CONFIG_HOME/systemd/user.
QString DefaultUnitFolder();

// The service in use (the one set last, else a TSystemdSchedulerService).
std::shared_ptr<TSchedulerService> GetSchedulerService();
// Replaces it (tests); nullptr returns to the default.
void SetSchedulerService(std::shared_ptr<TSchedulerService> Service);
