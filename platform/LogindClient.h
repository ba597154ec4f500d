// The one client of the login manager (systemd-logind) on D-Bus: power
// actions, inhibitor locks, logon sessions, locking and ending a session.
// Every call waits for its answer; where no login manager answers (no system
// bus, a container) each call fails with ERROR_CALL_NOT_IMPLEMENTED and
// nothing is done.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// One session as the login manager describes it.
struct TLogindSession
{
    QString Id;
    QString Path; // its object on the bus
    std::uint32_t Uid = 0;
    QString User;
    QString Class; // "user", "greeter", ...
    QString State; // "online", "active", "closing"
    bool Remote = false;
    bool Active = false;
    QDateTime Created; // invalid when not known
};

// Whether a session counts as a logon session of a user: class "user" (or
// "user-early") and not closing.
bool IsLogonSession(const QString &Class, const QString &State);

// The system error number for a D-Bus error name of a failed call; an empty
// name (no bus at all) is a missing login manager.
std::uint32_t LogindErrorToSystemError(const QString &ErrorName);

class TLogindClient
{
public:
    // BusName names an open D-Bus connection to use (tests); "" is the
    // system bus (DBUS_SYSTEM_BUS_ADDRESS moves it). Each call waits at most
    // TimeoutMs, one that may ask the user InteractiveTimeoutMs.
    explicit TLogindClient(const QString &BusName = QString(), int TimeoutMs = DefaultTimeoutMs);

    static constexpr int DefaultTimeoutMs = 25000;
    static constexpr int InteractiveTimeoutMs = 300000;

    // Manager.<Method>(Interactive) for PowerOff, Reboot, Suspend, Hibernate
    // and HybridSleep: 0 when the login manager took it, else the error.
    std::uint32_t PowerAction(const QString &Method, bool Interactive) const;
    // Manager.Can<Method>: "yes", "no", "challenge", "na"; "" when no login
    // manager answers.
    QString CanDo(const QString &Method) const;
    // Manager.Inhibit: a descriptor of this process (close-on-exec) that
    // holds the lock while open, or -1 with Error set.
    int Inhibit(const QString &What, const QString &Who, const QString &Why, const QString &Mode,
                std::uint32_t *Error = nullptr) const;
    // Manager.ListSessions with the properties of each session; sessions
    // that end while being read are left out.
    bool ListSessions(QList<TLogindSession> &List, std::uint32_t *Error = nullptr) const;
    // The session of this process (by its process id, else XDG_SESSION_ID).
    bool CurrentSession(TLogindSession &Session, std::uint32_t *Error = nullptr) const;
    // Session.Lock and Session.Terminate of a session object.
    std::uint32_t LockSession(const QString &Path) const;
    std::uint32_t TerminateSession(const QString &Path) const;

private:
    bool SessionProperties(const QString &Path, TLogindSession &Session, std::uint32_t *Error) const;

    QString FBusName;
    int FTimeoutMs;
};
