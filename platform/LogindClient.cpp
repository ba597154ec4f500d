/*
 * Wraps the login manager's D-Bus interface in blocking calls that report system error codes. The
 * methods go through one helper, which picks the bus, sends the call and translates a D-Bus error
 * name into such a code; the methods then unpack the reply only if the code is 0. Session listing
 * and the search for the current session both get object paths first and then fetch the details
 * through SessionProperties. The client keeps just a bus name and a time-out, so no connection
 * state is carried between calls.
 */
#include "platform/LogindClient.h"

#include "core/text/SystemErrors.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString Service = QStringLiteral("org.freedesktop.login1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// Calls Method and gives the reply; Error is 0 for an answer, else what the
// failure means.
QDBusMessage Call(const QString &BusName, const QString &Path, const QString &Interface, const QString &Method,
                  const QVariantList &Args, bool Interactive, int TimeoutMs, std::uint32_t &Error)
{
    // An empty name means the system bus, where the login manager lives; another name picks a
    // connection already opened under it.
    QDBusConnection bus = BusName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(BusName);
    if (!bus.isConnected()) {
        // With no bus there is no error name either. The empty name is translated like a missing
        // login manager, so callers need no separate case.
        Error = LogindErrorToSystemError(QString());
        return QDBusMessage();
    }
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, Method);
    call.setArguments(Args);
    // Lets the authorisation service ask the user for a password. Without it, an action that needs
    // one is refused at once, and the error map turns that into access denied.
    call.setInteractiveAuthorizationAllowed(Interactive);
    QDBusMessage reply = bus.call(call, QDBus::Block, TimeoutMs);
    // A time-out also arrives as an error message, with a name such as NoReply, and so takes the
    // same path as a refusal by the service.
    Error = reply.type() == QDBusMessage::ReplyMessage ? 0 : LogindErrorToSystemError(reply.errorName());
    return reply;
}

void SetError(std::uint32_t *Target, std::uint32_t Error)
{
    // Callers may pass null when the code does not interest them.
    if (Target)
        *Target = Error;
}

} // namespace

bool IsLogonSession(const QString &Class, const QString &State)
{
    // Leaves out other classes, such as login screens, and sessions that are ending: "greeter"
    // with "active" gives false, and so does "user" with "closing".
    return (Class == QLatin1String("user") || Class == QLatin1String("user-early"))
           && State != QLatin1String("closing");
}

std::uint32_t LogindErrorToSystemError(const QString &ErrorName)
{
    // Several names share one code, so callers can tell "no login manager", "refused", "timed out"
    // and the like apart without knowing D-Bus names.
    static const QHash<QString, std::uint32_t> map = {
        // No login manager on this bus, or none that knows the call.
        {QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), ERROR_CALL_NOT_IMPLEMENTED},
        {QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"), ERROR_CALL_NOT_IMPLEMENTED},
        {QStringLiteral("org.freedesktop.DBus.Error.NoServer"), ERROR_CALL_NOT_IMPLEMENTED},
        {QStringLiteral("org.freedesktop.DBus.Error.Disconnected"), ERROR_CALL_NOT_IMPLEMENTED},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), ERROR_CALL_NOT_IMPLEMENTED},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), ERROR_CALL_NOT_IMPLEMENTED},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), ERROR_CALL_NOT_IMPLEMENTED},
        // Refused by the policy (no interactive authorisation in batch runs).
        {QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), ERROR_ACCESS_DENIED},
        {QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"), ERROR_ACCESS_DENIED},
        {QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"), ERROR_ACCESS_DENIED},
        {QStringLiteral("org.freedesktop.login1.BlockedByInhibitorLock"), ERROR_ACCESS_DENIED},
        {QStringLiteral("org.freedesktop.DBus.Error.NoReply"), ERROR_TIMEOUT},
        {QStringLiteral("org.freedesktop.DBus.Error.Timeout"), ERROR_TIMEOUT},
        {QStringLiteral("org.freedesktop.DBus.Error.TimedOut"), ERROR_TIMEOUT},
        {QStringLiteral("org.freedesktop.login1.OperationInProgress"), ERROR_BUSY},
        {QStringLiteral("org.freedesktop.login1.NoSuchSession"), ERROR_NOT_FOUND},
        {QStringLiteral("org.freedesktop.login1.NoSessionForPID"), ERROR_NOT_FOUND},
        // Hibernation without swap, an unknown lock type.
        {QStringLiteral("org.freedesktop.login1.SleepVerbNotSupported"), ERROR_NOT_SUPPORTED},
        {QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), ERROR_NOT_SUPPORTED},
        {QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), ERROR_INVALID_PARAMETER},
    };
    if (ErrorName.isEmpty())
        return ERROR_CALL_NOT_IMPLEMENTED;
    // A name not in the table still gives a failure and never 0.
    return map.value(ErrorName, ERROR_GEN_FAILURE);
}

// Does not touch the bus; a missing login manager is noticed by the first call.
TLogindClient::TLogindClient(const QString &BusName, int TimeoutMs) : FBusName(BusName), FTimeoutMs(TimeoutMs) {}

std::uint32_t TLogindClient::PowerAction(const QString &Method, bool Interactive) const
{
    std::uint32_t error = 0;
    // Interactive is passed twice on purpose: as the method's own argument and as the flag of the
    // message. The longer time-out leaves the user time to answer the password dialog. A result of
    // 0 means that the request was accepted.
    Call(FBusName, ManagerPath, ManagerInterface, Method, {Interactive}, Interactive,
         Interactive ? InteractiveTimeoutMs : FTimeoutMs, error);
    return error;
}

QString TLogindClient::CanDo(const QString &Method) const
{
    std::uint32_t error = 0;
    // The question is named after the action: "PowerOff" asks "CanPowerOff".
    const QDBusMessage reply =
        Call(FBusName, ManagerPath, ManagerInterface, QStringLiteral("Can") + Method, {}, false, FTimeoutMs, error);
    // The answer is the login manager's own word, such as "yes", "no" or "challenge"; an empty
    // string means that the call failed.
    return error == 0 ? reply.arguments().value(0).toString() : QString();
}

// Returns a descriptor that is the lock itself: it holds until the caller closes it, and the
// caller must do so. On failure the result is -1.
int TLogindClient::Inhibit(const QString &What, const QString &Who, const QString &Why, const QString &Mode,
                           std::uint32_t *Error) const
{
    std::uint32_t error = 0;
    const QDBusMessage reply =
        Call(FBusName, ManagerPath, ManagerInterface, QStringLiteral("Inhibit"), {What, Who, Why, Mode}, false,
             FTimeoutMs, error);
    int own = -1;
    if (error == 0) {
        // A reply without a usable descriptor gives an invalid object here, which is told apart
        // from a failed duplication below.
        const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
        // The reply's descriptor is closed with it; the lock needs one of ours.
        own = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
        // Two causes end here: the duplication failed, so errno tells why, or the reply held no
        // descriptor, so the data is at fault.
        if (own < 0)
            error = fd.isValid() ? GetLastSystemError() : ERROR_INVALID_DATA;
    }
    SetError(Error, error);
    return own;
}

bool TLogindClient::SessionProperties(const QString &Path, TLogindSession &Session, std::uint32_t *Error) const
{
    std::uint32_t error = 0;
    // GetAll fetches the properties in one round trip, so the values belong together better than
    // with a call for each.
    const QDBusMessage reply = Call(FBusName, Path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("GetAll"), {SessionInterface}, false, FTimeoutMs, error);
    SetError(Error, error);
    // Session is left untouched on failure.
    if (error != 0)
        return false;
    // A property missing from the map gives an empty string, false or 0. Uid is not filled here;
    // ListSessions takes it from its own reply.
    const QVariantMap v = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    Session.Path = Path;
    Session.Id = v.value(QStringLiteral("Id")).toString();
    Session.User = v.value(QStringLiteral("Name")).toString();
    Session.Class = v.value(QStringLiteral("Class")).toString();
    Session.State = v.value(QStringLiteral("State")).toString();
    Session.Remote = v.value(QStringLiteral("Remote")).toBool();
    Session.Active = v.value(QStringLiteral("Active")).toBool();
    // Realtime microseconds; 0 when the login manager does not know.
    const qulonglong usec = v.value(QStringLiteral("Timestamp")).toULongLong();
    // Microseconds become milliseconds: 1700000000000000 gives 1700000000000. For 0 the date stays
    // invalid instead of showing 1970.
    Session.Created = usec ? QDateTime::fromMSecsSinceEpoch(qint64(usec / 1000)) : QDateTime();
    return true;
}

bool TLogindClient::ListSessions(QList<TLogindSession> &List, std::uint32_t *Error) const
{
    std::uint32_t error = 0;
    const QDBusMessage reply =
        Call(FBusName, ManagerPath, ManagerInterface, QStringLiteral("ListSessions"), {}, false, FTimeoutMs, error);
    // The signature is checked before unpacking, because the reads below rely on this exact
    // layout: an array of structures with id, uid, user name, seat and object path.
    if (error == 0 && reply.signature() != QLatin1String("a(susso)"))
        error = ERROR_INVALID_DATA;
    SetError(Error, error);
    if (error != 0)
        return false;
    // Found sessions are appended; what List already holds stays.
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(reply.arguments().value(0));
    arg.beginArray();
    while (!arg.atEnd()) {
        TLogindSession s;
        QString seat;
        QDBusObjectPath path;
        arg.beginStructure();
        // The order of the reads must follow the signature. The seat is read only to get to the
        // path behind it.
        arg >> s.Id >> s.Uid >> s.User >> seat >> path;
        arg.endStructure();
        TLogindSession full = s;
        // A session can end between the listing and this call. It is then left out, and the null
        // error keeps that from counting as a failure of the whole list.
        if (SessionProperties(path.path(), full, nullptr)) {
            full.Uid = s.Uid;
            List.append(full);
        }
    }
    arg.endArray();
    return true;
}

bool TLogindClient::CurrentSession(TLogindSession &Session, std::uint32_t *Error) const
{
    std::uint32_t error = 0;
    // The process id is the first choice, since it needs no help from the environment.
    QDBusMessage reply = Call(FBusName, ManagerPath, ManagerInterface, QStringLiteral("GetSessionByPID"),
                              {std::uint32_t(::getpid())}, false, FTimeoutMs, error);
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    // A process started outside a session's own scope, such as a user service, belongs to no
    // session by its id, but may have inherited the variable. Other errors are not retried, as the
    // same login manager would be asked again. The second call replaces both reply and error.
    if (error == ERROR_NOT_FOUND && !id.isEmpty())
        reply = Call(FBusName, ManagerPath, ManagerInterface, QStringLiteral("GetSession"), {id}, false, FTimeoutMs,
                     error);
    SetError(Error, error);
    if (error != 0)
        return false;
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
    // Error is written again here, so in the end it tells whether the details could be read.
    return SessionProperties(path, Session, Error);
}

std::uint32_t TLogindClient::LockSession(const QString &Path) const
{
    std::uint32_t error = 0;
    // Path is a session's object path, as found in TLogindSession::Path. The login manager passes
    // the request on to the session, so 0 does not prove that the screen is already locked.
    Call(FBusName, Path, SessionInterface, QStringLiteral("Lock"), {}, false, FTimeoutMs, error);
    return error;
}

std::uint32_t TLogindClient::TerminateSession(const QString &Path) const
{
    std::uint32_t error = 0;
    // Sent to the session object itself, like Lock, so no session id is needed. A refusal by the
    // policy comes back as access denied, because no password may be asked for here.
    Call(FBusName, Path, SessionInterface, QStringLiteral("Terminate"), {}, false, FTimeoutMs, error);
    return error;
}
