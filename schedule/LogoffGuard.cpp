#include "schedule/LogoffGuard.h"

#include "core/settings/BuConsts.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"
#include "platform/EventLog.h"

namespace {

constexpr std::uint32_t EvLogoffQuery = 0x4000000C;
constexpr std::uint32_t EvLogoffMissed = 0x8000000C;

} // namespace

QString BlockReasonText(const QString &Word)
{
    return QStringLiteral("Voskara ")
           + SafeFormat(Tr("is interrupting %s process to perform backups!\r\nThe %s will be continued "
                           "automatically afterwards!"),
                        {Word, Word});
}

TLogoffGuard::TLogoffGuard(std::shared_ptr<TSessionEnd> ABackend) : FBackend(std::move(ABackend)) {}

TLogoffGuard::~TLogoffGuard()
{
    FBackend->OnQuery = nullptr;
    FBackend->OnSleep = nullptr;
    FBackend->OnShutdown = nullptr;
    FBackend->ReleaseBlock();
    FBackend->ReleaseDelay();
}

bool TLogoffGuard::Arm()
{
    FBackend->OnQuery = [this] { return QueryEnd(); };
    FBackend->OnSleep = [this](bool Before) { Sleep(Before); };
    FBackend->OnShutdown = [this] { Shutdown(); };
    FBackend->Start();
    // Whether it is a logoff or a shutdown is known only at query time: a
    // fixed text.
    if (Seams.LogOffActive && Seams.LogOffActive())
        FBackend->HoldDelay(Tr("Voskara notes logoff backups that a shutdown leaves out"));
    return FBackend->CanQuery();
}

bool TLogoffGuard::QueryEnd()
{
    if (CanEndSession || !Seams.LogOffActive || !Seams.LogOffActive())
        return true;
    if (IdleBackup)
        return false; // asked again while the backups wait or run
    IdleBackup = true;
    // The query does not tell a logoff from a shutdown: it counts as a
    // logoff.
    const QString Word = Tr("logoff");
    FBackend->HoldBlock(BlockReasonText(Word));
    if (EventLogAvailable)
        WriteEventLog(VoskaraEventSource, EVENTLOG_INFORMATION_TYPE, 1, EvLogoffQuery, {Word});
    if (Seams.Later)
        Seams.Later([this] { RunPending(); });
    else
        RunPending();
    return false;
}

void TLogoffGuard::RunPending()
{
    if (!IdleBackup)
        return;
    if (Seams.RunLogoffBackups)
        Seams.RunLogoffBackups();
    // Our own locks go first, or the end we ask for would wait on them.
    FBackend->ReleaseBlock();
    FBackend->ReleaseDelay();
    CanEndSession = true;
    IdleBackup = false;
    FBackend->EndSession();
    if (Seams.Finished)
        Seams.Finished();
}

void TLogoffGuard::Sleep(bool Before)
{
    if (Before) {
        if (Seams.StopTimer)
            Seams.StopTimer();
    } else if (Seams.RestartTimer) {
        Seams.RestartTimer(StartupDelay);
    }
}

void TLogoffGuard::Shutdown()
{
    if (IdleBackup || CanEndSession)
        return; // our own logoff run holds or ended the session
    const QStringList Names = Seams.LogoffBackupNames ? Seams.LogoffBackupNames() : QStringList();
    if (!Names.isEmpty() && EventLogAvailable)
        WriteEventLog(VoskaraEventSource, EVENTLOG_WARNING_TYPE, 1, EvLogoffMissed,
                      {Tr("A shutdown began without asking the desktop; these logoff backups did not run: ")
                       + Names.join(QStringLiteral(", "))});
    FBackend->ReleaseDelay();
}
