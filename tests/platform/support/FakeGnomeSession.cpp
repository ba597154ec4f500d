// A stand-in for the desktop's session manager on the session bus it was
// started in (dbus-run-session): it owns org.gnome.SessionManager, takes
// client registrations, inhibitors and logouts, and acts on nothing.
// Started as
//   vx_fake_gnome_session [--no-name]
// With --no-name it owns no name: a desktop without such a manager.
// Prints "address <bus address>" once the name is owned, then one line
// "call <what>" per call: "RegisterClient app|startup-id",
// "UnregisterClient <path>", "Inhibit app|reason|flags" (cookies count from
// 1; a line break in a text as \n), "Uninhibit <cookie>", "Logout <mode>", "EndSessionResponse
// true|reason". org.voskara.FakeGnomeSession on /org/voskara/FakeGnomeSession
// plays the manager: Query() sends QueryEndSession to every client, End()
// sends EndSession. Ends when its standard input ends.
#include "tests/support/FakeService.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>

#include <memory>

namespace {

// One line per call: a line break in a text is written as \n.
QString OneLine(QString Text)
{
    return Text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

} // namespace

class Client : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager.ClientPrivate")
public slots:
    void EndSessionResponse(bool Ok, const QString &Reason)
    {
        vxtest::RecordCall(QStringLiteral("EndSessionResponse %1|%2").arg(Ok ? "true" : "false", OneLine(Reason)));
    }
signals:
    void QueryEndSession(uint Flags);
    void EndSession(uint Flags);
    void CancelEndSession();
    void Stop();
};

class Manager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    QList<Client *> Clients;

public slots:
    QDBusObjectPath RegisterClient(const QString &AppId, const QString &StartupId)
    {
        vxtest::RecordCall(QStringLiteral("RegisterClient %1|%2").arg(AppId, StartupId));
        auto *c = new Client;
        c->setParent(this);
        const QString path = QStringLiteral("/org/gnome/SessionManager/Client%1").arg(Clients.size() + 1);
        QDBusConnection::sessionBus().registerObject(path, c,
                                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        Clients.append(c);
        return QDBusObjectPath(path);
    }
    void UnregisterClient(const QDBusObjectPath &Path) { vxtest::RecordCall("UnregisterClient " + Path.path()); }
    uint Inhibit(const QString &AppId, uint, const QString &Reason, uint Flags)
    {
        vxtest::RecordCall(QStringLiteral("Inhibit %1|%2|%3").arg(AppId, OneLine(Reason)).arg(Flags));
        return ++Cookies;
    }
    void Uninhibit(uint Cookie) { vxtest::RecordCall(QStringLiteral("Uninhibit %1").arg(Cookie)); }
    void Logout(uint Mode) { vxtest::RecordCall(QStringLiteral("Logout %1").arg(Mode)); }

private:
    uint Cookies = 0;
};

class Control : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.voskara.FakeGnomeSession")
public:
    Manager *Target = nullptr;

public slots:
    void Query()
    {
        for (Client *c : Target->Clients)
            emit c->QueryEndSession(0);
    }
    void End()
    {
        for (Client *c : Target->Clients)
            emit c->EndSession(0);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool noName = app.arguments().contains(QStringLiteral("--no-name"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 2;
    }
    Manager manager;
    Control control;
    control.Target = &manager;
    bus.registerObject(QStringLiteral("/org/gnome/SessionManager"), &manager, QDBusConnection::ExportAllSlots);
    bus.registerObject(QStringLiteral("/org/voskara/FakeGnomeSession"), &control, QDBusConnection::ExportAllSlots);
    return vxtest::ServeUntilInputEnds(app, QStringLiteral("org.gnome.SessionManager"), !noName);
}

#include "FakeGnomeSession.moc"
