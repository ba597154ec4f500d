/*
 * Carries out power and session actions, holds shutdown blocks and lists logon sessions through
 * one replaceable backend. The free functions at the end fetch that backend from Slot on each call
 * and add only defaults and result conversion. TSystemPowerActions forwards to the login manager
 * client and turns to utmp for sessions only when the client reports the call as not implemented.
 * Its blocks live as open descriptors in FBlocks, guarded by FLock. TRecordingPowerActions answers
 * from its fields and logs actions and block calls as text.
 */
#include "platform/PowerActions.h"

#include "core/text/SystemErrors.h"
#include "platform/ServiceSlot.h"

#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>

#include <signal.h>
#include <unistd.h>
#include <cstring>
#include <utmpx.h>

#include <cerrno>

namespace {

TServiceSlot<TPowerActions> Slot([] { return std::make_shared<TSystemPowerActions>(); });

bool ProcessRuns(pid_t Pid)
{
    // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but
    // belongs to another user. Zero and negative values are excluded because kill would take them
    // as process groups.
    return Pid > 0 && (::kill(Pid, 0) == 0 || errno == EPERM);
}

std::uint64_t NumericId(const QString &Id)
{
    bool ok = false;
    const std::uint64_t n = Id.toULongLong(&ok);
    // Session "12" gives 12, while "c2" or a terminal name such as "pts/0" is no decimal number
    // and gives its hash.
    return ok ? n : std::uint64_t(qHash(Id));
}

const char *ActionWord(TPowerAction Action)
{
    switch (Action) {
    case TPowerAction::PowerOff: return "poweroff";
    case TPowerAction::Reboot: return "reboot";
    case TPowerAction::Suspend: return "suspend";
    case TPowerAction::Hibernate: return "hibernate";
    case TPowerAction::HybridSleep: return "hybridsleep";
    case TPowerAction::LogOff: return "logoff";
    case TPowerAction::LockSession: return "lock";
    }
    return "";
}

// Logon sessions from utmp, where no login manager keeps its own records.
bool UtmpSessions(TSessionList *List, TSessionData *Current)
{
    QString tty;
    // ttyname gives "/dev/pts/0" where utmp stores "pts/0", so the prefix goes before the two are
    // compared. Without a terminal on standard input tty stays empty and no entry can match as the
    // current session.
    if (const char *name = ::ttyname(STDIN_FILENO))
        tty = QString::fromLocal8Bit(name).remove(QRegularExpression(QStringLiteral("^/dev/")));
    bool found = false;
    // Rewinds the utmp reader, whose position is shared by the whole process; endutxent below
    // closes it on both ways out of the loop.
    setutxent();
    while (const utmpx *u = getutxent()) {
        // Entries can outlive their login, so one whose process has ended is skipped.
        if (u->ut_type != USER_PROCESS || !ProcessRuns(u->ut_pid))
            continue;
        TSessionData d;
        // utmp fields are fixed-size and not always terminated.
        auto field = [](const char *p, std::size_t n) {
            return QString::fromLocal8Bit(QByteArrayView(p, qsizetype(::strnlen(p, n))));
        };
        d.SessionId = field(u->ut_line, sizeof u->ut_line);
        d.UserLuid = NumericId(d.SessionId);
        d.UserName = field(u->ut_user, sizeof u->ut_user);
        d.Domain = GetLocalComputerName();
        // A host field beginning with a colon is a local X display such as ":0", so only other
        // non-empty hosts count as remote.
        const bool remote = ::strnlen(u->ut_host, sizeof u->ut_host) > 0 && u->ut_host[0] != ':';
        d.LogonType = remote ? SECURITY_LOGON_TYPE::RemoteInteractive : SECURITY_LOGON_TYPE::Interactive;
        // The seconds are widened before the multiplication so that it cannot overflow 32 bits.
        // 100 s and 250000 µs give 100250 ms.
        d.LogonTime = QDateTime::fromMSecsSinceEpoch(qint64(u->ut_tv.tv_sec) * 1000 + u->ut_tv.tv_usec / 1000);
        if (List) {
            List->append(d);
            found = true;
        }
        // A search for the current session ends at the first entry on this terminal; other entries
        // leave found unchanged unless a list is being filled.
        if (Current && !tty.isEmpty() && d.SessionId == tty) {
            *Current = d;
            found = true;
            break;
        }
    }
    endutxent();
    return found;
}

} // namespace

// ---- TSystemPowerActions ----------------------------------------------------

TSystemPowerActions::TSystemPowerActions(const QString &BusName) : FClient(BusName) {}

// Closes the descriptors still held, so no block outlives this object.
TSystemPowerActions::~TSystemPowerActions()
{
    QMutexLocker lock(&FLock);
    for (auto &entry : FBlocks)
        ::close(entry.second);
}

// The empty result is a signal to Execute: it marks the actions that need a session instead of a
// manager method.
QString TSystemPowerActions::Method(TPowerAction Action)
{
    switch (Action) {
    case TPowerAction::PowerOff: return QStringLiteral("PowerOff");
    case TPowerAction::Reboot: return QStringLiteral("Reboot");
    case TPowerAction::Suspend: return QStringLiteral("Suspend");
    case TPowerAction::Hibernate: return QStringLiteral("Hibernate");
    case TPowerAction::HybridSleep: return QStringLiteral("HybridSleep");
    case TPowerAction::LogOff:
    case TPowerAction::LockSession: break;
    }
    return QString();
}

std::uint32_t TSystemPowerActions::Execute(TPowerAction Action, bool Force, bool Interactive)
{
    Q_UNUSED(Force);
    const QString method = Method(Action);
    if (!method.isEmpty())
        return FClient.PowerAction(method, Interactive);
    TLogindSession session;
    std::uint32_t error = 0;
    // LogOff and LockSession act on a session path, so a failed lookup ends the call and its error
    // code becomes the result.
    if (!FClient.CurrentSession(session, &error))
        return error;
    return Action == TPowerAction::LogOff ? FClient.TerminateSession(session.Path) : FClient.LockSession(session.Path);
}

bool TSystemPowerActions::CreateBlock(std::uintptr_t Owner, const QString &Reason)
{
    QMutexLocker lock(&FLock);
    auto old = FBlocks.find(Owner);
    // The old lock is released before the new one is requested. If Inhibit then fails, the owner
    // has no block left, not the earlier one.
    if (old != FBlocks.end()) {
        ::close(old->second);
        FBlocks.erase(old);
    }
    const int fd = FClient.Inhibit(QStringLiteral("shutdown:sleep"), QStringLiteral("Voskara"), Reason,
                                   QStringLiteral("block"));
    // A negative descriptor means failure and is not stored, so FBlocks holds only descriptors
    // that must be closed once.
    if (fd < 0)
        return false;
    FBlocks[Owner] = fd;
    return true;
}

bool TSystemPowerActions::DestroyBlock(std::uintptr_t Owner)
{
    QMutexLocker lock(&FLock);
    auto it = FBlocks.find(Owner);
    if (it == FBlocks.end())
        return false;
    ::close(it->second); // the lock ends with its last descriptor
    // The entry must go with its descriptor: the system may reuse the number, and a later close by
    // the destructor would hit an unrelated file.
    FBlocks.erase(it);
    return true;
}

namespace {

// Fills the same fields as UtmpSessions, with the same rules for number and logon type, so callers
// need not know which source answered.
TSessionData ToSessionData(const TLogindSession &Session)
{
    TSessionData d;
    d.SessionId = Session.Id;
    d.UserLuid = NumericId(Session.Id);
    d.UserName = Session.User;
    d.Domain = GetLocalComputerName();
    d.LogonType = Session.Remote ? SECURITY_LOGON_TYPE::RemoteInteractive : SECURITY_LOGON_TYPE::Interactive;
    d.LogonTime = Session.Created;
    return d;
}

} // namespace

bool TSystemPowerActions::CanHybridSleep()
{
    const QString Answer = FClient.CanDo(QStringLiteral("HybridSleep"));
    // The login manager answers "challenge" when the action is possible after authorisation; other
    // answers, including an empty one, count as no.
    return Answer == QLatin1String("yes") || Answer == QLatin1String("challenge");
}

bool TSystemPowerActions::GetSessions(TSessionList &List)
{
    QList<TLogindSession> sessions;
    std::uint32_t error = 0;
    // Only a missing login manager call leads to utmp. Any other error returns False, even if utmp
    // could list sessions.
    if (!FClient.ListSessions(sessions, &error))
        return error == ERROR_CALL_NOT_IMPLEMENTED && UtmpSessions(&List, nullptr);
    bool found = false;
    for (const TLogindSession &s : sessions) {
        if (!IsLogonSession(s.Class, s.State))
            continue;
        // Sessions are added to what List already holds; the caller clears it if needed.
        List.append(ToSessionData(s));
        found = true;
    }
    return found;
}

bool TSystemPowerActions::GetCurrentSession(TSessionData &Data)
{
    TLogindSession s;
    std::uint32_t error = 0;
    if (!FClient.CurrentSession(s, &error))
        return error == ERROR_CALL_NOT_IMPLEMENTED && UtmpSessions(nullptr, &Data);
    // A session in the background does not count as current, and Data keeps its old content then.
    if (!IsLogonSession(s.Class, s.State) || !s.Active)
        return false;
    Data = ToSessionData(s);
    return true;
}

// ---- TRecordingPowerActions -------------------------------------------------

std::uint32_t TRecordingPowerActions::Execute(TPowerAction Action, bool Force, bool Interactive)
{
    QMutexLocker lock(&FLock);
    // A forced, interactive restart is recorded as "reboot force interactive".
    FCalls.append(QString::fromLatin1(ActionWord(Action)) + (Force ? QStringLiteral(" force") : QString())
                  + (Interactive ? QStringLiteral(" interactive") : QString()));
    return ExecuteResult;
}

bool TRecordingPowerActions::CreateBlock(std::uintptr_t Owner, const QString &Reason)
{
    QMutexLocker lock(&FLock);
    // Reason is inserted last, so a "%1" inside it stays as it is. Owner 7 with reason "Backup"
    // gives "block 7: Backup".
    FCalls.append(QStringLiteral("block %1: %2").arg(Owner).arg(Reason));
    // Repeated calls are all recorded, but the owner is kept once, so a single DestroyBlock ends
    // its block as in the system backend.
    if (!FBlocks.contains(Owner))
        FBlocks.append(Owner);
    return true;
}

bool TRecordingPowerActions::DestroyBlock(std::uintptr_t Owner)
{
    QMutexLocker lock(&FLock);
    // Recorded before the lookup, so an attempt for an unknown owner shows up in the calls too.
    FCalls.append(QStringLiteral("unblock %1").arg(Owner));
    return FBlocks.removeOne(Owner);
}

bool TRecordingPowerActions::GetSessions(TSessionList &List)
{
    QMutexLocker lock(&FLock);
    List.append(Sessions);
    return !Sessions.isEmpty();
}

bool TRecordingPowerActions::GetCurrentSession(TSessionData &Data)
{
    QMutexLocker lock(&FLock);
    if (HasCurrentSession)
        Data = CurrentSession;
    return HasCurrentSession;
}

QStringList TRecordingPowerActions::Calls() const
{
    // The copy is made while the lock is held, so the caller's list is unaffected by later calls.
    QMutexLocker lock(&FLock);
    return FCalls;
}

void TRecordingPowerActions::ClearCalls()
{
    QMutexLocker lock(&FLock);
    FCalls.clear();
}

// ---- Backend and the functions over it --------------------------------------

std::shared_ptr<TPowerActions> GetPowerActions()
{
    return Slot.Get();
}

void SetPowerActions(std::shared_ptr<TPowerActions> NewActions)
{
    Slot.Set(std::move(NewActions));
}

bool SuspendSystem(bool Hibernate, bool Force, bool DisableWakeEvent)
{
    Q_UNUSED(DisableWakeEvent);
    // Execute returns 0 for success, which becomes True here; the error code itself is lost.
    return GetPowerActions()->Execute(Hibernate ? TPowerAction::Hibernate : TPowerAction::Suspend, Force, false) == 0;
}

bool CreateShutdownBlockReason(std::uintptr_t Wnd, const QString &Reason)
{
    return GetPowerActions()->CreateBlock(Wnd, Reason);
}

bool DestroyShutdownBlockReason(std::uintptr_t Wnd)
{
    return GetPowerActions()->DestroyBlock(Wnd);
}

bool GetCurrentSessionData(TSessionData &Data)
{
    return GetPowerActions()->GetCurrentSession(Data);
}

QDateTime GetLogonTime()
{
    TSessionData d;
    // Either a failed lookup or an invalid time leads to the current time, so the caller cannot
    // tell the fallback from a real logon.
    if (GetCurrentSessionData(d) && d.LogonTime.isValid())
        return d.LogonTime.toLocalTime();
    return QDateTime::currentDateTime();
}

bool GetLogonSessions(TSessionList &List)
{
    return GetPowerActions()->GetSessions(List);
}

int GetLogonSessionCount()
{
    TSessionList list;
    // The list starts empty here, so its size counts just this query's sessions. None found gives
    // -1, never 0.
    if (!GetLogonSessions(list) || list.isEmpty())
        return -1;
    return int(list.size());
}
