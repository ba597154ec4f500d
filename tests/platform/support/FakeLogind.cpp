// A stand-in for the login manager on the session bus it was started in
// (dbus-run-session): it owns org.freedesktop.login1, answers as logind does
// and acts on nothing. Started as
//   vx_fake_logind [CONFIG.json | --no-name]
// CONFIG: {"sessions": [{"id", "uid", "user", "seat", "class", "state",
// "remote", "active", "timestamp"}], "self": "<id of this caller's session>",
// "fail": {"<method>": "<D-Bus error name>"}}. With --no-name it owns no
// name: a bus without a login manager.
// Prints "address <bus address>" once the name is owned, then one line
// "call <what>" per call that would act ("PowerOff false", "Inhibit
// what|who|why|mode", "Release <n>" when the n-th lock's last descriptor
// closes, "Lock <id>", "Terminate <id>"); org.voskara.FakeLogind.Calls on
// /org/voskara/FakeLogind lists them too. Ends when its standard input ends.
#include "tests/support/FakeService.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

struct SessionEntry
{
    QString Id;
    uint Uid = 0;
    QString User;
    QString Seat;
    QDBusObjectPath Path;
};
Q_DECLARE_METATYPE(SessionEntry)

QDBusArgument &operator<<(QDBusArgument &Arg, const SessionEntry &E)
{
    Arg.beginStructure();
    Arg << E.Id << E.Uid << E.User << E.Seat << E.Path;
    Arg.endStructure();
    return Arg;
}
const QDBusArgument &operator>>(const QDBusArgument &Arg, SessionEntry &E)
{
    Arg.beginStructure();
    Arg >> E.Id >> E.Uid >> E.User >> E.Seat >> E.Path;
    Arg.endStructure();
    return Arg;
}

struct InhibitorEntry
{
    QString What, Who, Why, Mode;
    uint Uid = 0, Pid = 0;
};
Q_DECLARE_METATYPE(InhibitorEntry)

QDBusArgument &operator<<(QDBusArgument &Arg, const InhibitorEntry &E)
{
    Arg.beginStructure();
    Arg << E.What << E.Who << E.Why << E.Mode << E.Uid << E.Pid;
    Arg.endStructure();
    return Arg;
}
const QDBusArgument &operator>>(const QDBusArgument &Arg, InhibitorEntry &E)
{
    Arg.beginStructure();
    Arg >> E.What >> E.Who >> E.Why >> E.Mode >> E.Uid >> E.Pid;
    Arg.endStructure();
    return Arg;
}

namespace {

QStringList Calls;
QJsonObject Fail;

void Record(const QString &Line)
{
    Calls.append(Line);
    vxtest::RecordCall(Line);
}

// Answers with the configured error for Method; true when it did.
bool Failed(QDBusContext &Context, const QString &Method)
{
    const QString error = Fail.value(Method).toString();
    if (error.isEmpty())
        return false;
    Context.sendErrorReply(error, QStringLiteral("refused by the fake login manager"));
    return true;
}

} // namespace

class Session : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(QString Id MEMBER Id)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString Class MEMBER Class)
    Q_PROPERTY(QString State MEMBER State)
    Q_PROPERTY(bool Remote MEMBER Remote)
    Q_PROPERTY(bool Active MEMBER Active)
    Q_PROPERTY(qulonglong Timestamp MEMBER Timestamp)

public:
    using QObject::QObject;
    QString Id, Name, Class, State;
    bool Remote = false, Active = false;
    qulonglong Timestamp = 0;

public slots:
    void Lock()
    {
        if (!Failed(*this, QStringLiteral("Lock")))
            Record(QStringLiteral("Lock ") + Id);
    }
    void Terminate()
    {
        if (!Failed(*this, QStringLiteral("Terminate")))
            Record(QStringLiteral("Terminate ") + Id);
    }
};

class Manager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QList<SessionEntry> Sessions;
    QString Self;

public slots:
    void PowerOff(bool Interactive) { Power(QStringLiteral("PowerOff"), Interactive); }
    void Reboot(bool Interactive) { Power(QStringLiteral("Reboot"), Interactive); }
    void Suspend(bool Interactive) { Power(QStringLiteral("Suspend"), Interactive); }
    void Hibernate(bool Interactive) { Power(QStringLiteral("Hibernate"), Interactive); }
    void HybridSleep(bool Interactive) { Power(QStringLiteral("HybridSleep"), Interactive); }

    QDBusUnixFileDescriptor Inhibit(const QString &What, const QString &Who, const QString &Why, const QString &Mode)
    {
        if (Failed(*this, QStringLiteral("Inhibit")))
            return QDBusUnixFileDescriptor();
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
            return QDBusUnixFileDescriptor();
        }
        QDBusUnixFileDescriptor out(fds[1]); // a copy of its own
        ::close(fds[1]);
        Sweep();
        const int number = ++FInhibitCount;
        const QDBusConnectionInterface *bus = connection().interface();
        Lock &lock = FLive[number];
        lock.Entry = {What, Who, Why, Mode, bus->serviceUid(message().service()).value(),
                      bus->servicePid(message().service()).value()};
        lock.Fd = fds[0];
        Record(QStringLiteral("Inhibit ") + QStringList{What, Who, Why, Mode}.join(QLatin1Char('|')));
        // The lock ends when every copy of the other end is closed.
        lock.Watch = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
        connect(lock.Watch, &QSocketNotifier::activated, this, &Manager::Sweep);
        return out;
    }

    QList<InhibitorEntry> ListInhibitors()
    {
        Sweep();
        QList<InhibitorEntry> list;
        for (const Lock &l : std::as_const(FLive))
            list.append(l.Entry);
        return list;
    }
    QList<SessionEntry> ListSessions() { return Sessions; }

    QDBusObjectPath GetSessionByPID(uint)
    {
        for (const SessionEntry &s : Sessions)
            if (s.Id == Self)
                return s.Path;
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session"));
        return QDBusObjectPath();
    }
    QDBusObjectPath GetSession(const QString &Id)
    {
        for (const SessionEntry &s : Sessions)
            if (s.Id == Id)
                return s.Path;
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("no such session"));
        return QDBusObjectPath();
    }

private:
    struct Lock
    {
        InhibitorEntry Entry;
        int Fd = -1;
        QSocketNotifier *Watch = nullptr;
    };

    // Ends the locks whose every holder has closed its descriptor, as seen
    // now: each call looks first, so the record shows whether a lock was
    // still held when the call came.
    void Sweep()
    {
        for (auto it = FLive.begin(); it != FLive.end();) {
            pollfd p{it->Fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) {
                it->Watch->setEnabled(false);
                it->Watch->deleteLater();
                ::close(it->Fd);
                Record(QStringLiteral("Release %1").arg(it.key()));
                it = FLive.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Power(const QString &Method, bool Interactive)
    {
        Sweep();
        if (!Failed(*this, Method))
            Record(Method + (Interactive ? QStringLiteral(" true") : QStringLiteral(" false")));
    }

    int FInhibitCount = 0;
    QMap<int, Lock> FLive;
};

class Recorder : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.voskara.FakeLogind")

public slots:
    QStringList Calls() { return ::Calls; }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<SessionEntry>();
    qDBusRegisterMetaType<QList<SessionEntry>>();
    qDBusRegisterMetaType<InhibitorEntry>();
    qDBusRegisterMetaType<QList<InhibitorEntry>>();

    QJsonObject config;
    const bool noName = argc > 1 && qstrcmp(argv[1], "--no-name") == 0;
    if (argc > 1 && !noName) {
        QFile f(QString::fromLocal8Bit(argv[1]));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        config = QJsonDocument::fromJson(f.readAll()).object();
    }
    Fail = config.value(QStringLiteral("fail")).toObject();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 2;
    }
    Manager manager;
    manager.Self = config.value(QStringLiteral("self")).toString();
    for (const QJsonValue &v : config.value(QStringLiteral("sessions")).toArray()) {
        const QJsonObject o = v.toObject();
        auto *s = new Session(&manager);
        s->Id = o.value(QStringLiteral("id")).toString();
        s->Name = o.value(QStringLiteral("user")).toString();
        s->Class = o.value(QStringLiteral("class")).toString(QStringLiteral("user"));
        s->State = o.value(QStringLiteral("state")).toString(QStringLiteral("online"));
        s->Remote = o.value(QStringLiteral("remote")).toBool();
        s->Active = o.value(QStringLiteral("active")).toBool();
        s->Timestamp = qulonglong(o.value(QStringLiteral("timestamp")).toDouble());
        SessionEntry e{s->Id, uint(o.value(QStringLiteral("uid")).toInt()), s->Name,
                       o.value(QStringLiteral("seat")).toString(),
                       QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_") + s->Id)};
        bus.registerObject(e.Path.path(), s, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        manager.Sessions.append(e);
    }
    Recorder recorder;
    bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, QDBusConnection::ExportAllSlots);
    bus.registerObject(QStringLiteral("/org/voskara/FakeLogind"), &recorder, QDBusConnection::ExportAllSlots);
    // The name last: a client that finds it finds every object.
    return vxtest::ServeUntilInputEnds(app, QStringLiteral("org.freedesktop.login1"), !noName);
}

#include "FakeLogind.moc"
