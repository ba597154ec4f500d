/*
 * Connects the program to the GNOME session manager over D-Bus, in addition to the login manager
 * handling it inherits. Start registers a client and subscribes to its signals; the client path is
 * stored only once both subscriptions stand, and querying, logout and the manager's inhibitor all
 * depend on it. Signals arrive at a small receiver object, which passes them to its owner, and the
 * owner answers with EndSessionResponse. The calls to the manager block until a reply or the
 * time-out.
 */
#include "platform/GnomeSessionEnd.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

namespace {

const QString Service = QStringLiteral("org.gnome.SessionManager");
const QString ManagerPath = QStringLiteral("/org/gnome/SessionManager");
const QString ManagerInterface = QStringLiteral("org.gnome.SessionManager");
const QString ClientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
const QString AppId = QStringLiteral("Voskarex");

// The manager's inhibitor flags.
constexpr std::uint32_t InhibitLogout = 1;
// Flags are combined by OR: logout and suspend together give 5.
constexpr std::uint32_t InhibitSuspend = 4;
// Logout modes: 0 asks the user, 1 does not, 2 forces.
constexpr std::uint32_t LogoutNoConfirmation = 1;

constexpr int CallTimeoutMs = 25000;

QDBusConnection Bus(const QString &BusName)
{
    // A name refers to a connection that was opened elsewhere under it; none is opened here.
    return BusName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(BusName);
}

QDBusMessage CallManager(const QString &BusName, const QString &Method, const QVariantList &Args)
{
    QDBusMessage M = QDBusMessage::createMethodCall(Service, ManagerPath, ManagerInterface, Method);
    M.setArguments(Args);
    // Failures come back as an error message, so callers must check the type before they use the
    // arguments.
    return Bus(BusName).call(M, QDBus::Block, CallTimeoutMs);
}

} // namespace

// Receives the manager's signals to our client object.
class TGnomeClientSignals : public QObject
{
    Q_OBJECT
public:
    // Not owned. The owner holds this receiver and so outlives it.
    TGnomeSessionEnd *Owner = nullptr;

public slots:
    // The slot signatures must match the strings given to SLOT in Start; the flags are not used.
    void queryEndSession(uint) { Owner->QueryEndSession(); }
    void endSession(uint) { Owner->EndSessionNow(); }
};

TGnomeSessionEnd::TGnomeSessionEnd(const QString &BusName, const QString &LogindBusName)
    : TDesktopSessionEnd(LogindBusName), FBusName(BusName)
{
}

TGnomeSessionEnd::~TGnomeSessionEnd()
{
    // The inhibitor goes first, while the client is still registered.
    ReleaseBlock();
    if (!FClientPath.isEmpty())
        CallManager(FBusName, QStringLiteral("UnregisterClient"),
                    {QVariant::fromValue(QDBusObjectPath(FClientPath))});
}

bool TGnomeSessionEnd::Available(const QString &BusName)
{
    const QDBusConnection B = Bus(BusName);
    // The order matters: interface() is null without a connection, so it is tested before it is
    // used.
    return B.isConnected() && B.interface() && B.interface()->isServiceRegistered(Service).value();
}

bool TGnomeSessionEnd::CanQuery() const
{
    return !FClientPath.isEmpty();
}

void TGnomeSessionEnd::Start()
{
    StartLogind();
    // The receiver marks that registration was tried, so a repeated Start does not register a
    // second client.
    if (FReceiver)
        return;
    FReceiver = std::make_unique<TGnomeClientSignals>();
    // Set before the signals are connected, since the slots use it unchecked.
    FReceiver->Owner = this;
    // The manager hands a started program its client id in the environment;
    // programs we start must not reuse it.
    const QString StartupId = QString::fromLocal8Bit(qgetenv("DESKTOP_AUTOSTART_ID"));
    qunsetenv("DESKTOP_AUTOSTART_ID");
    const QDBusMessage Reply = CallManager(FBusName, QStringLiteral("RegisterClient"), {AppId, StartupId});
    if (Reply.type() != QDBusMessage::ReplyMessage || Reply.arguments().isEmpty())
        return;
    const QString Path = qvariant_cast<QDBusObjectPath>(Reply.arguments().constFirst()).path();
    if (Path.isEmpty())
        return;
    QDBusConnection B = Bus(FBusName);
    const bool Connected =
        B.connect(Service, Path, ClientInterface, QStringLiteral("QueryEndSession"), FReceiver.get(),
                  SLOT(queryEndSession(uint)))
        && B.connect(Service, Path, ClientInterface, QStringLiteral("EndSession"), FReceiver.get(),
                     SLOT(endSession(uint)));
    // With one signal missing the program could not take part in the exchange properly, so it then
    // counts as not registered.
    if (Connected)
        FClientPath = Path;
}

void TGnomeSessionEnd::QueryEndSession()
{
    // Without a handler the answer is yes. A refusal gives the manager the reason last passed to
    // HoldBlock.
    const bool Ok = !OnQuery || OnQuery();
    Respond(Ok, Ok ? QString() : FWhy);
}

void TGnomeSessionEnd::EndSessionNow()
{
    // Past the query the session ends whatever we answer; a late answer only
    // makes the manager wait for its time-out.
    Respond(true, QString());
}

void TGnomeSessionEnd::Respond(bool Ok, const QString &Reason)
{
    QDBusMessage M = QDBusMessage::createMethodCall(Service, FClientPath, ClientInterface,
                                                    QStringLiteral("EndSessionResponse"));
    M.setArguments({Ok, Reason});
    Bus(FBusName).call(M, QDBus::Block, CallTimeoutMs);
}

bool TGnomeSessionEnd::EndSession()
{
    if (FClientPath.isEmpty())
        return false;
    const QDBusMessage Reply = CallManager(FBusName, QStringLiteral("Logout"), {LogoutNoConfirmation});
    // True means that the manager accepted the request, not that the session has ended.
    return Reply.type() == QDBusMessage::ReplyMessage;
}

bool TGnomeSessionEnd::HoldBlock(const QString &Why)
{
    FWhy = Why;
    // Both locks are tried, and one of them is enough for success: without a registered client the
    // login manager's lock alone decides.
    const bool Logind = FLogind.HoldBlock(Why);
    // A cookie already held is kept, so repeated calls do not pile up inhibitors of which only the
    // last could be released.
    if (FCookie == 0 && !FClientPath.isEmpty()) {
        const QDBusMessage Reply = CallManager(FBusName, QStringLiteral("Inhibit"),
                                               {AppId, 0u, Why, InhibitLogout | InhibitSuspend});
        if (Reply.type() == QDBusMessage::ReplyMessage && !Reply.arguments().isEmpty())
            FCookie = Reply.arguments().constFirst().toUInt();
    }
    return Logind || FCookie != 0;
}

void TGnomeSessionEnd::ReleaseBlock()
{
    FLogind.ReleaseBlock();
    if (FCookie != 0)
        CallManager(FBusName, QStringLiteral("Uninhibit"), {FCookie});
    // Cleared whatever the reply was, so the next HoldBlock asks for a new inhibitor.
    FCookie = 0;
}

#include "GnomeSessionEnd.moc"
