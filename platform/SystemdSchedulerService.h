// The user's service manager (systemd --user) on the session bus and the
// login manager's lingering on the system bus, through QtDBus: Reload,
// EnableUnitFiles, DisableUnitFiles, StartUnit, StopUnit, CleanUnit, the
// properties of units, services and timers; logind's SetUserLinger. Never a
// command line tool. D-Bus failures raise ETaskSchedulerError with
// E_ACCESSDENIED for a refusal and E_FAIL for every other error, with the
// bus's message.
#pragma once

#include "platform/SchedulerService.h"

class QDBusMessage;

class TSystemdSchedulerService : public TSchedulerService
{
public:
    // SessionBusName and SystemBusName name open D-Bus connections to use
    // (tests); "" is the session bus and the system bus. UnitFolder "" is
    // DefaultUnitFolder() at each call.
    explicit TSystemdSchedulerService(const QString &SessionBusName = QString(),
                                      const QString &SystemBusName = QString(),
                                      const QString &AUnitFolder = QString());

    static constexpr int CallTimeoutMs = 25000;
    static constexpr int InteractiveTimeoutMs = 300000;

    std::uint32_t Connect(int TimeoutMs) override;
    QString UnitFolder() const override;
    void Reload() override;
    void EnableUnits(const QStringList &Names) override;
    void DisableUnits(const QStringList &Names) override;
    void StartUnit(const QString &Name) override;
    void StopUnit(const QString &Name) override;
    void CleanUnit(const QString &Name, const QStringList &What) override;
    TUnitState UnitState(const QString &Name) override;
    void SetLinger(bool Enable, bool Interactive) override;
    // The login manager's mark of a lingering user in its state folder.
    bool Lingering() override;

    // The major number of a manager's Version property ("252.22-1~deb12u1"
    // is 252); 0 when it has none.
    static int ManagerVersion(const QString &Version);
    // The HRESULT of a D-Bus error name.
    static std::uint32_t ErrorToHResult(const QString &ErrorName);

private:
    QDBusMessage Call(const QString &Path, const QString &Interface, const QString &Method,
                      const QVariantList &Args, int TimeoutMs = CallTimeoutMs) const;

    QString FSessionBusName;
    QString FSystemBusName;
    QString FUnitFolder;
};
