#include "platform/PowerActions.h"

#include "core/text/SystemErrors.h"
#include "core/sys/WinExecute.h"
#include "platform/ServiceSlot.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QRegularExpression>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <cstring>
#include <utmpx.h>

#include <cerrno>

namespace {

TServiceSlot<TPowerActions> Slot([] { return std::make_shared<TSystemPowerActions>(); });

// How long a power command may take before it counts as failed.
constexpr int CommandTimeOutMs = 30000;
// A holder of a block that has not failed by then holds it.
constexpr int BlockStartMs = 300;

bool ProcessRuns(pid_t Pid)
{
    return Pid > 0 && (::kill(Pid, 0) == 0 || errno == EPERM);
}

std::uint64_t NumericId(const QString &Id)
{
    bool ok = false;
    const std::uint64_t n = Id.toULongLong(&ok);
    return ok ? n : std::uint64_t(qHash(Id));
}

QHash<QString, QString> ReadKeyFile(const QString &FileName)
{
    QHash<QString, QString> values;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#'))
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

const char *ActionWord(TPowerAction Action)
{
    switch (Action) {
    case TPowerAction::PowerOff: return "poweroff";
    case TPowerAction::Reboot: return "reboot";
    case TPowerAction::Suspend: return "suspend";
    case TPowerAction::Hibernate: return "hibernate";
    case TPowerAction::LogOff: return "logoff";
    case TPowerAction::LockSession: return "lock";
    }
    return "";
}

// Logon sessions from utmp, where no login manager keeps its own records.
bool UtmpSessions(TSessionList *List, TSessionData *Current)
{
    QString tty;
    if (const char *name = ::ttyname(STDIN_FILENO))
        tty = QString::fromLocal8Bit(name).remove(QRegularExpression(QStringLiteral("^/dev/")));
    bool found = false;
    setutxent();
    while (const utmpx *u = getutxent()) {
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
        const bool remote = ::strnlen(u->ut_host, sizeof u->ut_host) > 0 && u->ut_host[0] != ':';
        d.LogonType = remote ? SECURITY_LOGON_TYPE::RemoteInteractive : SECURITY_LOGON_TYPE::Interactive;
        d.LogonTime = QDateTime::fromMSecsSinceEpoch(qint64(u->ut_tv.tv_sec) * 1000 + u->ut_tv.tv_usec / 1000);
        if (List) {
            List->append(d);
            found = true;
        }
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

TSystemPowerActions::TSystemPowerActions(const QString &SessionDir) : FSessionDir(SessionDir) {}

TSystemPowerActions::~TSystemPowerActions()
{
    // Possibly at program exit: only end the blocks, wait for nothing.
    QMutexLocker lock(&FLock);
    for (auto &entry : FBlocks)
        if (entry.second.Pipe >= 0)
            ::close(entry.second.Pipe);
}

QStringList TSystemPowerActions::Command(TPowerAction Action, bool Force) const
{
    QStringList cmd;
    switch (Action) {
    case TPowerAction::PowerOff:
    case TPowerAction::Reboot:
    case TPowerAction::Suspend:
    case TPowerAction::Hibernate:
        cmd = {QStringLiteral("systemctl"), QString::fromLatin1(ActionWord(Action))};
        if (Force)
            cmd.append(QStringLiteral("--ignore-inhibitors"));
        break;
    case TPowerAction::LogOff:
    case TPowerAction::LockSession: {
        QString id = CurrentSessionId();
        if (id.isEmpty())
            id = QStringLiteral("self");
        cmd = {QStringLiteral("loginctl"),
               Action == TPowerAction::LogOff ? QStringLiteral("terminate-session") : QStringLiteral("lock-session"),
               id};
        break;
    }
    }
    return cmd;
}

std::uint32_t TSystemPowerActions::Execute(TPowerAction Action, bool Force)
{
    const QStringList cmd = Command(Action, Force);
    QStringList output;
    const int result = RunProcessWithOutput(QString(), JoinCommandLine(cmd), QString(), epCapture | epStdErr,
                                            CommandTimeOutMs, true, &output);
    return std::uint32_t(result);
}

void TSystemPowerActions::EndBlock(TBlock &Block)
{
    if (Block.Pipe >= 0)
        ::close(Block.Pipe); // the holder reads its end of input and ends
    Block.Pipe = -1;
    // Collects the holder's end; one that does not end in time is left alone.
    if (Block.Process)
        WaitForProcess(Block.Process, 2000, true);
    Block.Process = 0;
}

bool TSystemPowerActions::CreateBlock(std::uintptr_t Owner, const QString &Reason)
{
    QMutexLocker lock(&FLock);
    auto old = FBlocks.find(Owner);
    if (old != FBlocks.end()) {
        EndBlock(old->second);
        FBlocks.erase(old);
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    TBlock block;
    block.Pipe = fds[1];
    try {
        block.Process = StartProcessArgs(
            QStringLiteral("systemd-inhibit"),
            {QStringLiteral("systemd-inhibit"), QStringLiteral("--what=shutdown:sleep"),
             QStringLiteral("--who=Voskara"), QStringLiteral("--why=") + Reason, QStringLiteral("--mode=block"),
             QStringLiteral("cat")},
            QString(), fds[0]);
    } catch (const EProcessError &) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[0]);
    // A holder that cannot take the lock ends at once.
    if (WaitForProcess(block.Process, BlockStartMs, false) != int(WAIT_TIMEOUT)) {
        ::close(block.Pipe);
        return false;
    }
    FBlocks[Owner] = block;
    return true;
}

bool TSystemPowerActions::DestroyBlock(std::uintptr_t Owner)
{
    QMutexLocker lock(&FLock);
    auto it = FBlocks.find(Owner);
    if (it == FBlocks.end())
        return false;
    EndBlock(it->second);
    FBlocks.erase(it);
    return true;
}

QString TSystemPowerActions::CurrentSessionId() const
{
    // The login manager puts every session into a control group of its own.
    QFile f(QStringLiteral("/proc/self/cgroup"));
    if (f.open(QIODevice::ReadOnly)) {
        static const QRegularExpression re(QStringLiteral("/session-([^/.]+)\\.scope"));
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(f.readAll()));
        if (m.hasMatch())
            return m.captured(1);
    }
    return qEnvironmentVariable("XDG_SESSION_ID");
}

bool TSystemPowerActions::ReadSession(const QString &Id, TSessionData &Data, bool &Active, bool &Running) const
{
    const QHash<QString, QString> v = ReadKeyFile(QDir(FSessionDir).filePath(Id));
    if (v.isEmpty())
        return false;
    const QString cls = v.value(QStringLiteral("CLASS"), QStringLiteral("user"));
    if (cls != QLatin1String("user") || v.value(QStringLiteral("STATE")) == QLatin1String("closing"))
        return false;
    Data = TSessionData();
    Data.SessionId = Id;
    Data.UserLuid = NumericId(Id);
    Data.UserName = v.value(QStringLiteral("USER"));
    Data.Domain = GetLocalComputerName();
    Data.LogonType = v.value(QStringLiteral("REMOTE")) == QLatin1String("1") ? SECURITY_LOGON_TYPE::RemoteInteractive
                                                                            : SECURITY_LOGON_TYPE::Interactive;
    bool ok = false;
    const qint64 usec = v.value(QStringLiteral("REALTIME")).toLongLong(&ok);
    Data.LogonTime = ok ? QDateTime::fromMSecsSinceEpoch(usec / 1000) : QDateTime();
    Active = v.value(QStringLiteral("ACTIVE")) == QLatin1String("1")
             || v.value(QStringLiteral("STATE")) == QLatin1String("active");
    Running = ProcessRuns(pid_t(v.value(QStringLiteral("LEADER")).toInt()));
    return true;
}

bool TSystemPowerActions::GetSessions(TSessionList &List)
{
    const QDir dir(FSessionDir);
    if (!dir.exists())
        return UtmpSessions(&List, nullptr);
    bool found = false;
    const QStringList ids = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &id : ids) {
        TSessionData d;
        bool active = false, running = false;
        if (id.endsWith(QLatin1String(".ref")) || !ReadSession(id, d, active, running) || !running)
            continue;
        List.append(d);
        found = true;
    }
    return found;
}

bool TSystemPowerActions::GetCurrentSession(TSessionData &Data)
{
    if (!QDir(FSessionDir).exists())
        return UtmpSessions(nullptr, &Data);
    const QString id = CurrentSessionId();
    bool active = false, running = false;
    TSessionData d;
    if (id.isEmpty() || !ReadSession(id, d, active, running) || !active)
        return false;
    Data = d;
    return true;
}

// ---- TRecordingPowerActions -------------------------------------------------

std::uint32_t TRecordingPowerActions::Execute(TPowerAction Action, bool Force)
{
    QMutexLocker lock(&FLock);
    FCalls.append(QString::fromLatin1(ActionWord(Action)) + (Force ? QStringLiteral(" force") : QString()));
    return ExecuteResult;
}

bool TRecordingPowerActions::CreateBlock(std::uintptr_t Owner, const QString &Reason)
{
    QMutexLocker lock(&FLock);
    FCalls.append(QStringLiteral("block %1: %2").arg(Owner).arg(Reason));
    if (!FBlocks.contains(Owner))
        FBlocks.append(Owner);
    return true;
}

bool TRecordingPowerActions::DestroyBlock(std::uintptr_t Owner)
{
    QMutexLocker lock(&FLock);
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
    return GetPowerActions()->Execute(Hibernate ? TPowerAction::Hibernate : TPowerAction::Suspend, Force) == 0;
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
    if (!GetLogonSessions(list) || list.isEmpty())
        return -1;
    return int(list.size());
}
