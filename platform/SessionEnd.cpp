/*
 * Connects a program to the end of the user's session through logind, and picks the backend that
 * does so. TLogindSignals receives the D-Bus signals and calls the handlers of its owner;
 * TDesktopSessionEnd forwards those of its inner logind object to its own. Block and delay locks
 * are file descriptors kept by TLogindSessionEnd, each held until it is closed. Start has to be
 * called before logind notices arrive, while locks work without it.
 */
#include "platform/SessionEnd.h"

#include "platform/GnomeSessionEnd.h"
#include "platform/XsmpSessionEnd.h"
#include "platform/LogindClient.h"

#include <QDBusConnection>
#include <QObject>

#include <mutex>
#include <unistd.h>

namespace {

const QString Who = QStringLiteral("Voskara");

std::mutex SlotMutex;
std::shared_ptr<TSessionEnd> Slot;

// Resetting to -1 makes a second release harmless and lets a later Hold call take a new lock.
void CloseFd(int &Fd)
{
    if (Fd >= 0)
        ::close(Fd);
    Fd = -1;
}

} // namespace

// Receives the login manager's signals on the system bus.
class TLogindSignals : public QObject
{
    Q_OBJECT
public:
    // Not owned. The owner holds this receiver in FReceiver, so the receiver is gone before the
    // owner's handlers are destroyed.
    TSessionEnd *Owner = nullptr;

    void Connect(const QString &BusName)
    {
        QDBusConnection Bus = BusName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(BusName);
        const QString Service = QStringLiteral("org.freedesktop.login1");
        const QString Path = QStringLiteral("/org/freedesktop/login1");
        const QString Interface = QStringLiteral("org.freedesktop.login1.Manager");
        Bus.connect(Service, Path, Interface, QStringLiteral("PrepareForShutdown"), this,
                    SLOT(prepareForShutdown(bool)));
        Bus.connect(Service, Path, Interface, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    }

public slots:
    void prepareForShutdown(bool Start)
    {
        // The signal also comes with false, when a shutdown is no longer pending; OnShutdown has
        // no argument to tell the two apart, so only true is passed on.
        if (Start && Owner->OnShutdown)
            Owner->OnShutdown();
    }
    void prepareForSleep(bool Start)
    {
        if (Owner->OnSleep)
            Owner->OnSleep(Start);
    }
};

TLogindSessionEnd::TLogindSessionEnd(const QString &BusName) : FBusName(BusName) {}

TLogindSessionEnd::~TLogindSessionEnd()
{
    ReleaseBlock();
    ReleaseDelay();
}

void TLogindSessionEnd::Start()
{
    // A second Start would otherwise replace the receiver and subscribe again.
    if (FReceiver)
        return;
    FReceiver = std::make_unique<TLogindSignals>();
    FReceiver->Owner = this;
    FReceiver->Connect(FBusName);
}

void TDesktopSessionEnd::StartLogind()
{
    // The handler is looked up when the notice arrives, so OnSleep may be set or changed after
    // StartLogind. Capturing this is sound because FLogind is a member of the same object.
    FLogind.OnSleep = [this](bool Before) {
        if (OnSleep)
            OnSleep(Before);
    };
    FLogind.OnShutdown = [this] {
        if (OnShutdown)
            OnShutdown();
    };
    FLogind.Start();
}

bool TLogindSessionEnd::HoldBlock(const QString &Why)
{
    // Holds do not count up: HoldBlock("a") followed by HoldBlock("b") keeps the one lock with
    // reason "a", and a single ReleaseBlock ends it.
    if (FBlockFd < 0)
        FBlockFd = TLogindClient(FBusName).Inhibit(QStringLiteral("shutdown:sleep"), Who, Why, QStringLiteral("block"));
    return FBlockFd >= 0;
}

void TLogindSessionEnd::ReleaseBlock()
{
    CloseFd(FBlockFd);
}

bool TLogindSessionEnd::HoldDelay(const QString &Why)
{
    // Covers shutdown only, so a suspend is not delayed. It is independent of the block lock, and
    // both may be held at once.
    if (FDelayFd < 0)
        FDelayFd = TLogindClient(FBusName).Inhibit(QStringLiteral("shutdown"), Who, Why, QStringLiteral("delay"));
    return FDelayFd >= 0;
}

void TLogindSessionEnd::ReleaseDelay()
{
    CloseFd(FDelayFd);
}

bool TRecordingSessionEnd::EndSession()
{
    Calls << QStringLiteral("EndSession");
    return true;
}

bool TRecordingSessionEnd::HoldBlock(const QString &Why)
{
    Calls << QStringLiteral("HoldBlock:") + Why;
    BlockHeld = true;
    return true;
}

void TRecordingSessionEnd::ReleaseBlock()
{
    Calls << QStringLiteral("ReleaseBlock");
    BlockHeld = false;
}

bool TRecordingSessionEnd::HoldDelay(const QString &Why)
{
    Calls << QStringLiteral("HoldDelay:") + Why;
    DelayHeld = true;
    return true;
}

void TRecordingSessionEnd::ReleaseDelay()
{
    Calls << QStringLiteral("ReleaseDelay");
    DelayHeld = false;
}

std::shared_ptr<TSessionEnd> GetSessionEnd()
{
    // Held while the backends are probed and built, so that two threads cannot create two. The
    // mutex is not recursive: code run from here must not call GetSessionEnd or SetSessionEnd.
    std::lock_guard<std::mutex> Lock(SlotMutex);
    if (!Slot) {
        if (TGnomeSessionEnd::Available())
            Slot = std::make_shared<TGnomeSessionEnd>();
        else if (TXsmpSessionEnd::Available())
            Slot = std::make_shared<TXsmpSessionEnd>();
        else
            Slot = std::make_shared<TLogindSessionEnd>();
    }
    return Slot;
}

void SetSessionEnd(std::shared_ptr<TSessionEnd> Backend)
{
    std::lock_guard<std::mutex> Lock(SlotMutex);
    // Callers that still hold the former backend keep it alive; if none do, it is destroyed here,
    // under the lock.
    Slot = std::move(Backend);
}

#include "SessionEnd.moc"
