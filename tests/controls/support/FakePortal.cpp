// A stand-in for the desktop's settings portal on the session bus it was
// started in (dbus-run-session). Started as
//   vx_fake_portal <color-scheme>
// it answers org.freedesktop.portal.Settings Read("org.freedesktop.appearance",
// "color-scheme") with that number (0 no preference, 1 dark, 2 light),
// wrapped in a variant more as the portal does; any other setting is not
// found. Prints "address <bus address>" once ready, then "call Read <key>"
// per call. Ends when its standard input ends.
#include "tests/support/FakeService.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>

class PortalSettings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint ColorScheme = 0;

public slots:
    QDBusVariant Read(const QString &Namespace, const QString &Key)
    {
        vxtest::RecordCall(QStringLiteral("Read ") + Namespace + QLatin1Char(' ') + Key);
        if (Namespace != QLatin1String("org.freedesktop.appearance") || Key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(ColorScheme))));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 2;
    }
    PortalSettings settings;
    settings.ColorScheme = app.arguments().value(1).toUInt();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots)) {
        std::fprintf(stderr, "cannot register the portal object\n");
        return 2;
    }
    return vxtest::ServeUntilInputEnds(app, QStringLiteral("org.freedesktop.portal.Desktop"));
}

#include "FakePortal.moc"
