// Session and power actions (shut down, restart, suspend, hibernate, log off,
// lock), shutdown blocks while a backup runs, and the logon sessions of the
// machine. The system backend asks the login manager (TLogindClient); tests
// install TRecordingPowerActions, which acts on nothing.
#pragma once

#include "core/sys/WinApiUtils.h"
#include "platform/LogindClient.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

enum class TPowerAction { PowerOff, Reboot, Suspend, Hibernate, HybridSleep, LogOff, LockSession };

class TPowerActions
{
public:
    virtual ~TPowerActions() = default;
    // Carries out Action; Force overrides what holds it back (other
    // programs' blocks); Interactive lets the system ask the user for
    // authorisation (never in a batch run). 0 when it was started, else an
    // error code.
    virtual std::uint32_t Execute(TPowerAction Action, bool Force, bool Interactive) = 0;
    // Holds back shutdown and suspend for Owner with Reason shown to the
    // user; a second call for the same Owner replaces the reason.
    virtual bool CreateBlock(std::uintptr_t Owner, const QString &Reason) = 0;
    // Ends the block of Owner; False when it has none.
    virtual bool DestroyBlock(std::uintptr_t Owner) = 0;
    // The interactive sessions (local or remote) that run processes.
    virtual bool GetSessions(TSessionList &List) = 0;
    // The active session this process runs in.
    virtual bool GetCurrentSession(TSessionData &Data) = 0;
    // Whether the machine can hybrid-sleep (also after asking the user).
    virtual bool CanHybridSleep() { return false; }
};

// The real machine through the login manager: Manager.PowerOff, Reboot,
// Suspend, Hibernate, HybridSleep; Session.Terminate and Session.Lock of this
// process's session; blocks are block locks of "shutdown:sleep" held by
// their descriptor until destroyed; sessions from Manager.ListSessions, or
// from utmp where no login manager answers. Force is not passed on: whether
// other users' blocks may be overridden is the login manager's policy, and
// our own user's blocks never hold an action back.
class TSystemPowerActions : public TPowerActions
{
public:
    // BusName: see TLogindClient.
    explicit TSystemPowerActions(const QString &BusName = QString());
    ~TSystemPowerActions() override;

    std::uint32_t Execute(TPowerAction Action, bool Force, bool Interactive) override;
    bool CreateBlock(std::uintptr_t Owner, const QString &Reason) override;
    bool DestroyBlock(std::uintptr_t Owner) override;
    bool GetSessions(TSessionList &List) override;
    bool GetCurrentSession(TSessionData &Data) override;
    bool CanHybridSleep() override;

    // The manager's method of Action; "" for the session actions.
    static QString Method(TPowerAction Action);

private:
    TLogindClient FClient;
    QMutex FLock;
    std::map<std::uintptr_t, int> FBlocks; // owner, descriptor of its lock
};

// Acts on nothing and records every call, one line each:
//   "poweroff", "reboot", "suspend", "hibernate", "hybridsleep", "logoff",
//   "lock" (with " force" when forced, then " interactive" when the user may
//   be asked), "block <owner>: <reason>", "unblock <owner>".
// Sessions come from the fields below.
class TRecordingPowerActions : public TPowerActions
{
public:
    std::uint32_t Execute(TPowerAction Action, bool Force, bool Interactive) override;
    bool CreateBlock(std::uintptr_t Owner, const QString &Reason) override;
    bool DestroyBlock(std::uintptr_t Owner) override;
    bool GetSessions(TSessionList &List) override;
    bool GetCurrentSession(TSessionData &Data) override;

    QStringList Calls() const;
    void ClearCalls();

    bool CanHybridSleep() override { return HybridSleepPossible; }

    std::uint32_t ExecuteResult = 0; // what Execute returns
    bool HybridSleepPossible = false;
    TSessionList Sessions;           // what GetSessions lists
    bool HasCurrentSession = false;
    TSessionData CurrentSession;

private:
    mutable QMutex FLock;
    QStringList FCalls;
    QList<std::uintptr_t> FBlocks;
};

// The backend in use (the one set last, else a TSystemPowerActions).
std::shared_ptr<TPowerActions> GetPowerActions();
// Replaces it (tests); nullptr returns to the default.
void SetPowerActions(std::shared_ptr<TPowerActions> Actions);

// ---- Functions over the backend -------------------------------------------

// Suspends (or hibernates) the machine without asking the user;
// DisableWakeEvent has no meaning here.
bool SuspendSystem(bool Hibernate, bool Force, bool DisableWakeEvent);
// A block of shutdown for the window Wnd with Reason; True when it holds.
bool CreateShutdownBlockReason(std::uintptr_t Wnd, const QString &Reason);
bool DestroyShutdownBlockReason(std::uintptr_t Wnd);
// The active logon session of this process.
bool GetCurrentSessionData(TSessionData &Data);
// Its logon time; now when it cannot be found.
QDateTime GetLogonTime();
// The interactive sessions that run processes; True when there is one.
bool GetLogonSessions(TSessionList &List);
// Their number; -1 when there is none or they cannot be read.
int GetLogonSessionCount();
