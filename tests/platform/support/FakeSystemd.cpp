// A stand-in for the user's service manager, the login manager's lingering
// and sleep notice, and the power daemon's battery state, all on the
// session bus it was started in (dbus-run-session). It acts on nothing.
// Started as
//   vx_fake_systemd STATE.json
// STATE (read again at every call, so a test can change it): {"version":
// "252", "units": {"<name>": {"LoadState", "ActiveState", "UnitFileState",
// "ExecMainStartTimestamp", "ExecMainCode", "ExecMainStatus", "Result",
// "NextElapseUSecRealtime"}}, "fail": {"<method>": "<D-Bus error name>"},
// "onBattery": false}. A unit not listed reads "not-found".
// Prints "address <bus address>", then one line "call <Method> <args>" per
// call that would act ("Reload", "EnableUnitFiles a,b", "DisableUnitFiles
// a", "StartUnit x replace", "StopUnit x replace", "CleanUnit x state",
// "SetUserLinger <uid> true true"). Lines on standard input: "resume" sends
// PrepareForSleep(false), "battery true|false" changes OnBattery; the end of
// the input ends it.
#include "tests/support/FakeService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

// Set once in main() before any object is registered, and read only by State().
QString StateFile;
// Command() sets this and Properties() reports it, so a property read after the change signal
// agrees with what the signal said.
bool OnBattery = false;

// Parses the file afresh each time, with no cache, so an edit takes effect from the next lookup. A
// file that cannot be opened or parsed gives an empty object: callers then fall back to their
// defaults, such as version 252, no scripted failures and units that read "not-found".
QJsonObject State()
{
    QFile f(StateFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Escapes a unit name into an object path: each byte that is not an ASCII letter or digit becomes
// an underscore and two lowercase hex digits. "a-b.timer" ends as "a_2db_2etimer". The underscore
// itself is escaped too (_5f), so two different names cannot share a path.
QString UnitPath(const QString &Name)
{
    QString path = QStringLiteral("/org/freedesktop/systemd1/unit/");
    // Works on UTF-8 bytes, so one non-ASCII character gives several escapes. The uchar cast below
    // keeps bytes above 127 from being formatted as negative numbers where char is signed.
    for (const char c : Name.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QLatin1Char(c);
        else
            path += QStringLiteral("_%1").arg(uchar(c), 2, 16, QChar(u'0'));
    }
    return path;
}

// Reverses UnitPath() by escaping every listed name and comparing, so there is no decoder to keep
// in step. A path that matches no listed unit gives a null string, for which Properties() finds no
// entry and uses its defaults.
QString UnitOfPath(const QString &Path)
{
    const QJsonObject units = State().value(QStringLiteral("units")).toObject();
    for (auto it = units.begin(); it != units.end(); ++it)
        if (UnitPath(it.key()) == Path)
            return it.key();
    return QString();
}

// Picks the property set by the interface's suffix, so the manager's prefix does not matter. An
// interface that matches no branch gives an empty map.
QVariantMap Properties(const QString &Unit, const QString &Interface)
{
    const QJsonObject u = State().value(QStringLiteral("units")).toObject().value(Unit).toObject();
    QVariantMap map;
    if (Interface.endsWith(QLatin1String(".Unit"))) {
        map[QStringLiteral("LoadState")] = u.value(QStringLiteral("LoadState")).toString(QStringLiteral("not-found"));
        map[QStringLiteral("ActiveState")] = u.value(QStringLiteral("ActiveState")).toString(QStringLiteral("inactive"));
        map[QStringLiteral("UnitFileState")] = u.value(QStringLiteral("UnitFileState")).toString();
    } else if (Interface.endsWith(QLatin1String(".Service"))) {
        // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, ample for
        // present-day times in microseconds. The cast makes the value travel as an unsigned 64-bit
        // integer.
        map[QStringLiteral("ExecMainStartTimestamp")] =
            qulonglong(u.value(QStringLiteral("ExecMainStartTimestamp")).toDouble());
        map[QStringLiteral("ExecMainCode")] = u.value(QStringLiteral("ExecMainCode")).toInt();
        map[QStringLiteral("ExecMainStatus")] = u.value(QStringLiteral("ExecMainStatus")).toInt();
        map[QStringLiteral("Result")] = u.value(QStringLiteral("Result")).toString(QStringLiteral("success"));
    } else if (Interface.endsWith(QLatin1String(".Timer"))) {
        map[QStringLiteral("NextElapseUSecRealtime")] =
            qulonglong(u.value(QStringLiteral("NextElapseUSecRealtime")).toDouble());
    } else if (Interface == QLatin1String("org.freedesktop.UPower")) {
        map[QStringLiteral("OnBattery")] = OnBattery;
    }
    return map;
}

// Turns one call argument into a word for the record: the list {"a", "b"} becomes "a,b" and the
// number 1000 becomes "1000".
QString Words(const QVariant &Value)
{
    if (Value.metaType() == QMetaType::fromType<QStringList>())
        return Value.toStringList().join(u',');
    if (Value.metaType() == QMetaType::fromType<bool>())
        return QLatin1String(Value.toBool() ? "true" : "false");
    return Value.toString();
}

// One object answers for every path and all three bus names. It chooses the answer by the member
// name, and uses the path only in GetAll.
class Handler : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &Message, const QDBusConnection &Connection) override
    {
        const QString member = Message.member();
        // Looked up before anything else, so a scripted failure also works for reads such as
        // GetAll, and a failed call leaves no "call" line.
        const QString fail = State().value(QStringLiteral("fail")).toObject().value(member).toString();
        if (!fail.isEmpty()) {
            Connection.send(Message.createErrorReply(fail, QStringLiteral("scripted failure of ") + member));
            return true;
        }
        QVariantList reply;
        if (member == QLatin1String("Get")) {
            const QString iface = Message.arguments().value(0).toString();
            const QString name = Message.arguments().value(1).toString();
            // Get must return a D-Bus variant, hence the QDBusVariant wrapper; GetAll needs none,
            // as a QVariantMap already travels as a map of variants.
            if (name == QLatin1String("Version"))
                reply << QVariant::fromValue(QDBusVariant(State().value(QStringLiteral("version")).toString(QStringLiteral("252"))));
            else
                reply << QVariant::fromValue(QDBusVariant(Properties(QString(), iface).value(name)));
        } else if (member == QLatin1String("GetAll")) {
            const QString iface = Message.arguments().value(0).toString();
            reply << Properties(UnitOfPath(Message.path()), iface);
        } else if (member == QLatin1String("LoadUnit") || member == QLatin1String("GetUnit")) {
            // Answers for unlisted names too; the caller learns that the unit is missing from its
            // LoadState.
            reply << QVariant::fromValue(QDBusObjectPath(UnitPath(Message.arguments().value(0).toString())));
        } else {
            // Whatever is not a lookup counts as an action and is recorded: SetUserLinger with
            // 1000, true, true gives "SetUserLinger 1000 true true".
            QStringList words{member};
            for (const QVariant &a : Message.arguments())
                words << Words(a);
            vxtest::RecordCall(words.join(u' '));
            if (member == QLatin1String("StartUnit") || member == QLatin1String("StopUnit"))
                reply << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/1")));
            else if (member == QLatin1String("EnableUnitFiles"))
                reply << true;
        }
        // Sent even with no values, since a waiting caller would otherwise block until its
        // timeout.
        Connection.send(Message.createReply(reply));
        return true;
    }
};

// Runs one input line without its line break. An unknown line sends no signal but is still
// answered with "done", so whoever drives the input can wait for that answer after each line.
void Command(const QByteArray &Line)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (Line == "resume") {
        QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("PrepareForSleep"));
        s << false;
        bus.send(s);
    } else if (Line.startsWith("battery ")) {
        // Updated before the signal goes out, so a client that reads the property on receiving it
        // gets the new value. Anything but "true" after the blank counts as false.
        OnBattery = Line.mid(8) == "true";
        QDBusMessage s = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/UPower"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("PropertiesChanged"));
        s << QStringLiteral("org.freedesktop.UPower") << QVariantMap{{QStringLiteral("OnBattery"), OnBattery}}
          << QStringList();
        bus.send(s);
    }
    std::printf("done %s\n", Line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vx_fake_systemd STATE.json\n");
        return 2;
    }
    StateFile = QString::fromLocal8Bit(argv[1]);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Handler handler;
    // SubPath routes every path below the root to the handler. It is registered before the names
    // are taken, so a client that sees a name can already call its objects.
    if (!bus.registerVirtualObject(QStringLiteral("/"), &handler, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "cannot register the objects\n");
        return 2;
    }
    for (const char *name : {"org.freedesktop.systemd1", "org.freedesktop.login1", "org.freedesktop.UPower"})
        if (!bus.registerService(QString::fromLatin1(name))) {
            std::fprintf(stderr, "cannot own %s\n", name);
            return 2;
        }
    // Printed only once all three names are owned, so a reader may connect as soon as it sees the
    // line. The flush matters because output to a pipe is buffered.
    std::printf("address %s\n", qgetenv("DBUS_SESSION_BUS_ADDRESS").constData());
    std::fflush(stdout);
    // Holds an unfinished line between reads: after "resume\nbatt" the command "resume" runs and
    // "batt" waits for the rest.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero means the input has ended and a negative value that the read failed; both stop the
        // program, and an unfinished line is dropped.
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, n);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            Command(pending.left(end));
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}
