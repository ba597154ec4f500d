/*
 * Holds off suspend by keeping open the descriptor that logind returns for an inhibitor lock;
 * closing it ends the hold. TKeepAwake takes the backend from the slot once, acquires in its
 * constructor and gives the hold back in its destructor. Each backend guards its own state with
 * its mutex, so Held can be asked from another thread.
 */
#include "platform/SleepInhibitor.h"

#include "core/text/Translate.h"
#include "platform/ServiceSlot.h"

#include <QMutexLocker>

#include <unistd.h>

namespace {

TServiceSlot<TSleepInhibitor> Slot([] { return std::make_shared<TLogindSleepInhibitor>(); });

} // namespace

// ---- TLogindSleepInhibitor --------------------------------------------------

TLogindSleepInhibitor::TLogindSleepInhibitor(const QString &BusName, int TimeoutMs)
    : FClient(BusName, TimeoutMs)
{
}

TLogindSleepInhibitor::~TLogindSleepInhibitor()
{
    Release();
}

QString TLogindSleepInhibitor::What(bool AllowDisplayOff)
{
    return AllowDisplayOff ? QStringLiteral("sleep") : QStringLiteral("sleep:idle");
}

QString TLogindSleepInhibitor::Why()
{
    return Tr("A Voskara task is running");
}

bool TLogindSleepInhibitor::Acquire(bool AllowDisplayOff)
{
    // The bus call runs before FLock is taken, so Held and Release need not wait for logind. A
    // negative result returns before FFd is touched, which leaves an earlier hold in force.
    const int own = FClient.Inhibit(What(AllowDisplayOff), QStringLiteral("Voskara"), Why(), QStringLiteral("block"));
    if (own < 0)
        return false;
    QMutexLocker lock(&FLock);
    if (FFd >= 0)
        ::close(FFd); // the new lock holds already
    FFd = own;
    return true;
}

void TLogindSleepInhibitor::Release()
{
    QMutexLocker lock(&FLock);
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TLogindSleepInhibitor::Held() const
{
    QMutexLocker lock(&FLock);
    return FFd >= 0;
}

// ---- TRecordingSleepInhibitor -----------------------------------------------

bool TRecordingSleepInhibitor::Acquire(bool AllowDisplayOff)
{
    QMutexLocker lock(&FLock);
    FCalls.append(QStringLiteral("acquire ") + TLogindSleepInhibitor::What(AllowDisplayOff));
    // A refused acquire leaves FHeld as it was, so an earlier hold survives here as it does with
    // logind.
    if (AcquireResult)
        FHeld = true;
    return AcquireResult;
}

void TRecordingSleepInhibitor::Release()
{
    QMutexLocker lock(&FLock);
    if (!FHeld)
        return;
    FHeld = false;
    FCalls.append(QStringLiteral("release"));
}

bool TRecordingSleepInhibitor::Held() const
{
    QMutexLocker lock(&FLock);
    return FHeld;
}

QStringList TRecordingSleepInhibitor::Calls() const
{
    QMutexLocker lock(&FLock);
    return FCalls;
}

// ---- Backend in use ---------------------------------------------------------

std::shared_ptr<TSleepInhibitor> GetSleepInhibitor()
{
    return Slot.Get();
}

void SetSleepInhibitor(std::shared_ptr<TSleepInhibitor> Inhibitor)
{
    Slot.Set(std::move(Inhibitor));
}

// ---- TKeepAwake -------------------------------------------------------------

TKeepAwake::TKeepAwake(bool AllowDisplayOff)
    : FInhibitor(GetSleepInhibitor()), FHeld(FInhibitor->Acquire(AllowDisplayOff))
{
}

TKeepAwake::~TKeepAwake()
{
    // FInhibitor is still the backend that granted the hold, even if SetSleepInhibitor has
    // installed another since.
    if (FHeld)
        FInhibitor->Release();
}
