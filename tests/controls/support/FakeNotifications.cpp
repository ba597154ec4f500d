// A stand-in for the desktop's notification service on the session bus it
// was started in (dbus-run-session). Started as
//   vx_fake_notifications [--markup | --no-name]
// (--markup: it reads markup in bodies; --no-name: it owns no name, a
// desktop without the service). Prints "address <bus address>" once ready,
// then per call one line:
//   "call Notify <app>|<replaces id>|<summary>|<body>|<time-out>|<silent>|<image>"
//   with the body's line breaks as "\n", silent the suppress-sound hint
//   ("-" when missing), image "<width>x<height>" of the image-data hint or
//   "none"; and "call Close <id>". Ends when its standard input ends.
#include "tests/support/FakeService.h"

#include <QDBusArgument>

namespace {

// "<width>x<height>" of an image-data hint, after checking that its pixels
// are all there.
QString ImageText(const QVariant &Hint)
{
    if (!Hint.isValid())
        return QStringLiteral("none");
    const QDBusArgument arg = qvariant_cast<QDBusArgument>(Hint);
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    arg.beginStructure();
    arg >> width >> height >> stride >> alpha >> bits >> channels >> data;
    arg.endStructure();
    if (bits != 8 || channels != 4 || !alpha || data.size() < qsizetype(stride) * height || stride < width * 4)
        return QStringLiteral("bad");
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

} // namespace

class Notifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    bool Markup = false;

public slots:
    QStringList GetCapabilities()
    {
        QStringList caps{QStringLiteral("body"), QStringLiteral("icon-static"), QStringLiteral("sound")};
        if (Markup)
            caps << QStringLiteral("body-markup");
        return caps;
    }

    uint Notify(const QString &App, uint ReplacesId, const QString &, const QString &Summary, const QString &Body,
                const QStringList &, const QVariantMap &Hints, int Timeout)
    {
        const QVariant silent = Hints.value(QStringLiteral("suppress-sound"));
        QString body = Body;
        vxtest::RecordCall(QStringList{QStringLiteral("Notify ") + App, QString::number(ReplacesId), Summary,
                           body.replace(QLatin1Char('\n'), QStringLiteral("\\n")), QString::number(Timeout),
                           silent.isValid() ? (silent.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                            : QStringLiteral("-"),
                           ImageText(Hints.value(QStringLiteral("image-data")))}
                   .join(QLatin1Char('|')));
        return ReplacesId ? ReplacesId : ++FLastId;
    }

    void CloseNotification(uint Id) { vxtest::RecordCall(QStringLiteral("Close %1").arg(Id)); }

private:
    uint FLastId = 0;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 2;
    }
    Notifications service;
    service.Markup = args.contains(QStringLiteral("--markup"));
    bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service, QDBusConnection::ExportAllSlots);
    return vxtest::ServeUntilInputEnds(app, QStringLiteral("org.freedesktop.Notifications"),
                                       !args.contains(QStringLiteral("--no-name")));
}

#include "FakeNotifications.moc"
