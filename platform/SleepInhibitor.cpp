#include "platform/SleepInhibitor.h"

#include "core/text/Translate.h"
#include "platform/ServiceSlot.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QMutexLocker>

#include <fcntl.h>
#include <unistd.h>

namespace {

TServiceSlot<TSleepInhibitor> Slot([] { return std::make_shared<TLogindSleepInhibitor>(); });

} // namespace

// ---- TLogindSleepInhibitor --------------------------------------------------

TLogindSleepInhibitor::TLogindSleepInhibitor(const QString &BusName, int TimeoutMs)
    : FBusName(BusName), FTimeoutMs(TimeoutMs)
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
    QDBusConnection bus = FBusName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(FBusName);
    if (!bus.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << What(AllowDisplayOff) << QStringLiteral("Voskara") << Why() << QStringLiteral("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, FTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!fd.isValid())
        return false;
    // The reply's descriptor is closed with it; the lock needs one of ours.
    const int own = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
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
    if (FHeld)
        FInhibitor->Release();
}
