/*
 * Drives the user's systemd manager and logind with blocking D-Bus calls. Manager requests go
 * through Call, which tests the connection and turns an error reply into ETaskSchedulerError,
 * while Connect reports failure as a result code instead of throwing. UnitState first has the
 * manager load the unit, then reads its properties from the object path it got back. The object
 * keeps only connection names and a folder, so each call looks up its bus afresh.
 */
#include "platform/SystemdSchedulerService.h"

#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString Systemd = QStringLiteral("org.freedesktop.systemd1");
const QString ManagerPath = QStringLiteral("/org/freedesktop/systemd1");
const QString ManagerInterface = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString Login = QStringLiteral("org.freedesktop.login1");
const QString LoginPath = QStringLiteral("/org/freedesktop/login1");
const QString LoginInterface = QStringLiteral("org.freedesktop.login1.Manager");
// A job that replaces what conflicts with it, as a start on request does.
const QString JobMode = QStringLiteral("replace");

// A given name wins over System and looks up a connection that was registered under it earlier. An
// unknown name yields a connection that is not connected, which the isConnected tests of the
// callers catch.
QDBusConnection Bus(const QString &Name, bool System)
{
    if (!Name.isEmpty())
        return QDBusConnection(Name);
    return System ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

// The error name stands in when the reply carries no text, so the exception has something to show.
// The result code is derived from the name, because the message is free wording.
[[noreturn]] void Raise(const QDBusMessage &Reply)
{
    const QString text = Reply.errorMessage().isEmpty() ? Reply.errorName() : Reply.errorMessage();
    throw ETaskSchedulerError(text, TSystemdSchedulerService::ErrorToHResult(Reply.errorName()));
}

QDBusMessage Checked(const QDBusMessage &Reply)
{
    // QtDBus also reports a timeout or a lost connection as an error message, so this one test
    // covers local failures as well as refusals by the service.
    if (Reply.type() != QDBusMessage::ReplyMessage)
        Raise(Reply);
    return Reply;
}

QVariantMap AllProperties(const QDBusConnection &Bus, const QString &Path, const QString &Interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Systemd, Path, PropertiesInterface, QStringLiteral("GetAll"));
    call.setArguments({Interface});
    const QDBusMessage reply = Checked(Bus.call(call, QDBus::Block, TSystemdSchedulerService::CallTimeoutMs));
    // The a{sv} dictionary arrives as a QDBusArgument inside the variant, so it takes qdbus_cast
    // to unpack it. A reply without arguments gives an empty map, and lookups in it then yield
    // empty strings and zeros.
    return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

} // namespace

TSystemdSchedulerService::TSystemdSchedulerService(const QString &SessionBusName, const QString &SystemBusName,
                                                   const QString &AUnitFolder)
    : FSessionBusName(SessionBusName), FSystemBusName(SystemBusName), FUnitFolder(AUnitFolder)
{
}

int TSystemdSchedulerService::ManagerVersion(const QString &Version)
{
    // Leading blanks and a "v" are skipped and digits are taken up to the first other character:
    // "v255.4" gives 255. A number too large for int also ends as 0, since toInt fails.
    static const QRegularExpression leading(QStringLiteral("^\\s*v?(\\d+)"));
    const QRegularExpressionMatch m = leading.match(Version);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

std::uint32_t TSystemdSchedulerService::ErrorToHResult(const QString &ErrorName)
{
    // Covers a refusal by the bus policy, an action that needs a dialog which was not allowed, and
    // a refusal by polkit. Callers can thus tell a lack of rights from other failures.
    if (ErrorName == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        ErrorName == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") ||
        ErrorName == QLatin1String("org.freedesktop.PolicyKit1.Error.NotAuthorized"))
        return HResultFromSystemError(ERROR_ACCESS_DENIED);
    return E_FAIL;
}

QDBusMessage TSystemdSchedulerService::Call(const QString &Path, const QString &Interface, const QString &Method,
                                            const QVariantList &Args, int TimeoutMs) const
{
    const QDBusConnection bus = Bus(FSessionBusName, false);
    if (!bus.isConnected())
        throw ETaskSchedulerError(Tr("No service manager of the user answers."), SCHED_E_SERVICE_NOT_RUNNING);
    QDBusMessage call = QDBusMessage::createMethodCall(Systemd, Path, Interface, Method);
    call.setArguments(Args);
    return Checked(bus.call(call, QDBus::Block, TimeoutMs));
}

std::uint32_t TSystemdSchedulerService::Connect(int TimeoutMs)
{
    const QDBusConnection bus = Bus(FSessionBusName, false);
    if (!bus.isConnected())
        return SCHED_E_SERVICE_NOT_RUNNING;
    // Reading a property proves that the manager really answers within TimeoutMs; an open bus
    // connection alone does not show that systemd is on it.
    QDBusMessage call = QDBusMessage::createMethodCall(Systemd, ManagerPath, PropertiesInterface, QStringLiteral("Get"));
    call.setArguments({ManagerInterface, QStringLiteral("Version")});
    const QDBusMessage reply = bus.call(call, QDBus::Block, TimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return SCHED_E_SERVICE_NOT_RUNNING;
    // Properties.Get wraps its value in a D-Bus variant, so it is unwrapped before the string is
    // read. A value of another kind becomes text without a leading number, which counts as version
    // 0.
    const QString version = qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toString();
    return ManagerVersion(version) >= MinManagerVersion ? 0 : SCHED_E_SERVICE_NOT_RUNNING;
}

QString TSystemdSchedulerService::UnitFolder() const
{
    return FUnitFolder.isEmpty() ? DefaultUnitFolder() : FUnitFolder;
}

void TSystemdSchedulerService::Reload()
{
    Call(ManagerPath, ManagerInterface, QStringLiteral("Reload"), {});
}

void TSystemdSchedulerService::EnableUnits(const QStringList &Names)
{
    // With no names there is nothing to ask, and the bus is not touched. The flags are runtime =
    // false, so the links outlast a reboot, and force = true, so links that point elsewhere are
    // replaced.
    if (!Names.isEmpty())
        Call(ManagerPath, ManagerInterface, QStringLiteral("EnableUnitFiles"), {Names, false, true});
}

void TSystemdSchedulerService::DisableUnits(const QStringList &Names)
{
    // The false is again the runtime flag: it removes the lasting links that EnableUnits made, not
    // those under the runtime folder.
    if (!Names.isEmpty())
        Call(ManagerPath, ManagerInterface, QStringLiteral("DisableUnitFiles"), {Names, false});
}

void TSystemdSchedulerService::StartUnit(const QString &Name)
{
    // The manager replies once the job is queued, not when the unit has started. A caller that
    // needs the outcome has to look at UnitState afterwards.
    Call(ManagerPath, ManagerInterface, QStringLiteral("StartUnit"), {Name, JobMode});
}

void TSystemdSchedulerService::StopUnit(const QString &Name)
{
    Call(ManagerPath, ManagerInterface, QStringLiteral("StopUnit"), {Name, JobMode});
}

void TSystemdSchedulerService::CleanUnit(const QString &Name, const QStringList &What)
{
    Call(ManagerPath, ManagerInterface, QStringLiteral("CleanUnit"), {Name, What});
}

TUnitState TSystemdSchedulerService::UnitState(const QString &Name)
{
    // LoadUnit, unlike GetUnit, also works for a unit that is not in memory. A name without a unit
    // file still gets an object path, with "not-found" as its LoadState, so a missing unit is
    // reported as a state and not as an exception.
    const QDBusMessage reply = Call(ManagerPath, ManagerInterface, QStringLiteral("LoadUnit"), {Name});
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
    const QDBusConnection bus = Bus(FSessionBusName, false);
    const QVariantMap unit = AllProperties(bus, path, QStringLiteral("org.freedesktop.systemd1.Unit"));
    TUnitState state;
    state.LoadState = unit.value(QStringLiteral("LoadState")).toString();
    state.ActiveState = unit.value(QStringLiteral("ActiveState")).toString();
    state.UnitFileState = unit.value(QStringLiteral("UnitFileState")).toString();
    // A unit that is not loaded has no useful run data, so the fields below keep their defaults.
    if (!state.Loaded())
        return state;
    if (Name.endsWith(QLatin1String(".service"))) {
        const QVariantMap service = AllProperties(bus, path, QStringLiteral("org.freedesktop.systemd1.Service"));
        // Microseconds since the epoch, 0 while the service has not been started; hence the 64-bit
        // conversion.
        state.ExecMainStartTimestamp = service.value(QStringLiteral("ExecMainStartTimestamp")).toULongLong();
        state.ExecMainCode = service.value(QStringLiteral("ExecMainCode")).toInt();
        state.ExecMainStatus = service.value(QStringLiteral("ExecMainStatus")).toInt();
        state.Result = service.value(QStringLiteral("Result")).toString();
    } else if (Name.endsWith(QLatin1String(".timer"))) {
        const QVariantMap timer = AllProperties(bus, path, QStringLiteral("org.freedesktop.systemd1.Timer"));
        state.NextElapseUSecRealtime = timer.value(QStringLiteral("NextElapseUSecRealtime")).toULongLong();
    }
    return state;
}

bool TSystemdSchedulerService::Lingering()
{
    // getpwuid returns null for a user id without an account entry, which counts as not lingering.
    // The mark is a file named after the user, so no bus is needed to test it.
    const passwd *pw = ::getpwuid(::getuid());
    return pw && QFileInfo::exists(QStringLiteral("/var/lib/systemd/linger/") + QString::fromLocal8Bit(pw->pw_name));
}

void TSystemdSchedulerService::SetLinger(bool Enable, bool Interactive)
{
    const QDBusConnection bus = Bus(FSystemBusName, true);
    if (!bus.isConnected())
        throw ETaskSchedulerError(Tr("The login manager cannot be reached."), E_FAIL);
    QDBusMessage call = QDBusMessage::createMethodCall(Login, LoginPath, LoginInterface, QStringLiteral("SetUserLinger"));
    // logind expects the user id as an unsigned 32-bit number and QtDBus derives the wire type
    // from the C++ type, so the cast fixes the signature.
    call.setArguments({std::uint32_t(::getuid()), Enable, Interactive});
    // Lets polkit ask the user for a password. The call blocks while that dialog is open, so an
    // interactive request waits up to 300 seconds instead of 25.
    call.setInteractiveAuthorizationAllowed(Interactive);
    Checked(bus.call(call, QDBus::Block, Interactive ? InteractiveTimeoutMs : CallTimeoutMs));
}
