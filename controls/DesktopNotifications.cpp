/*
 * Sends balloon messages over D-Bus to the desktop's notification service and removes them again.
 * Showing one takes two blocking calls: the first asks for the capabilities, which tells whether a
 * service answers and whether it reads markup, the second hands over text, picture and hints. The
 * number the service returns lets a later message replace this one or a close call remove it; 0
 * stands for none. The bus is looked up anew for each call, so a changed bus name applies from the
 * next call on.
 */
#include "controls/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// Calls wait at most this long.
constexpr int CallTimeoutMs = 5000;
// Size of the picture sent with a notification.
constexpr int ImageSize = 48;

// The "image-data" hint: raw RGBA pixels.
struct TNotificationImage
{
    int Width = 0;
    int Height = 0;
    int RowStride = 0;
    bool HasAlpha = true;
    int BitsPerSample = 8;
    int Channels = 4;
    QByteArray Data;
};

// Guards BusName only. Bus() releases it before the call is sent, so a slow service doesn't hold
// up SetNotificationBus.
QMutex BusLock;
QString BusName;

QDBusConnection Bus()
{
    QMutexLocker lock(&BusLock);
    return BusName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(BusName);
}

// Blocks the calling thread. Without a connection the result is an invalid message, after a
// timeout or refusal an error message; callers therefore test for ReplyMessage alone.
QDBusMessage Call(const QString &Method, const QVariantList &Args)
{
    QDBusConnection bus = Bus();
    if (!bus.isConnected())
        return QDBusMessage();
    QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, Method);
    call.setArguments(Args);
    return bus.call(call, QDBus::Block, CallTimeoutMs);
}

// The capabilities of the service; false when none answers.
bool Capabilities(QStringList &List)
{
    const QDBusMessage reply = Call(QStringLiteral("GetCapabilities"), {});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    List = reply.arguments().value(0).toStringList();
    return true;
}

} // namespace

Q_DECLARE_METATYPE(TNotificationImage)

QDBusArgument &operator<<(QDBusArgument &Arg, const TNotificationImage &I)
{
    Arg.beginStructure();
    // The order and types of the fields form the D-Bus signature (iiibiiay) that the service
    // expects; the reading operator must keep the same order.
    Arg << I.Width << I.Height << I.RowStride << I.HasAlpha << I.BitsPerSample << I.Channels << I.Data;
    Arg.endStructure();
    return Arg;
}

const QDBusArgument &operator>>(const QDBusArgument &Arg, TNotificationImage &I)
{
    Arg.beginStructure();
    Arg >> I.Width >> I.Height >> I.RowStride >> I.HasAlpha >> I.BitsPerSample >> I.Channels >> I.Data;
    Arg.endStructure();
    return Arg;
}

void SetNotificationBus(const QString &Name)
{
    QMutexLocker lock(&BusLock);
    BusName = Name;
}

bool NotificationServiceAvailable()
{
    QStringList caps;
    return Capabilities(caps);
}

std::uint32_t ShowDesktopNotification(const QString &Title, const QString &Text, const QIcon &Icon, bool Sound,
                                      std::uint32_t ReplacesId)
{
    QStringList caps;
    if (!Capabilities(caps))
        return 0;
    QString body = Text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A service that reads markup would take "<" and "&" of names for tags.
    if (caps.contains(QStringLiteral("body-markup")))
        body = body.toHtmlEscaped();
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), !Sound);
    const QImage image = Icon.isNull() ? QImage()
                                       : Icon.pixmap(ImageSize, ImageSize).toImage().convertToFormat(
                                             QImage::Format_RGBA8888);
    if (!image.isNull()) {
        // The type must be registered before a variant holding it can be sent; the static does
        // this once, at the first message with a picture.
        static const QMetaType registered = qDBusRegisterMetaType<TNotificationImage>();
        Q_UNUSED(registered);
        TNotificationImage data;
        data.Width = image.width();
        data.Height = image.height();
        // Bytes per row, not pixels: 48 RGBA pixels give 192. The sizes come from the image, as
        // the icon may deliver another size than asked for.
        data.RowStride = int(image.bytesPerLine());
        data.Data = QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(data));
    }
    // The arguments are positional. ReplacesId must stay an unsigned 32-bit value, since D-Bus
    // doesn't convert a signed one.
    const QDBusMessage reply =
        Call(QStringLiteral("Notify"), {QCoreApplication::applicationName(), ReplacesId, QString(), Title, body,
                                        QStringList(), hints, BalloonTimeoutMs});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return 0;
    return reply.arguments().value(0).toUInt();
}

void CloseDesktopNotification(std::uint32_t Id)
{
    if (Id != 0)
        Call(QStringLiteral("CloseNotification"), {Id});
}
