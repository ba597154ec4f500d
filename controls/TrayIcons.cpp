#include "controls/TrayIcons.h"

#include "controls/DesktopNotifications.h"
#include "controls/ImageLoader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <map>
#include <utility>

namespace {

using TTrayKey = std::pair<QObject *, int>;

// An added icon: in the notification area, or, on a desktop without one,
// standing in through desktop notifications (no Tray).
struct TTrayEntry
{
    // Becomes null by itself when the window deletes the icon as its child.
    QPointer<QSystemTrayIcon> Tray;
    bool StandIn = false;
    QIcon Icon;
    std::uint32_t NotificationId = 0; // the last balloon shown as a notification
};

std::map<TTrayKey, TTrayEntry> &Icons()
{
    // Created at the first call, so it does not depend on the order in which static objects are
    // initialised.
    static std::map<TTrayKey, TTrayEntry> icons;
    return icons;
}

// An entry whose tray icon died with its window may still be in the map but counts as not found.
// The same key can then be added again, which overwrites it.
TTrayEntry *Find(QObject *Wnd, int ID)
{
    auto it = Icons().find({Wnd, ID});
    // A tray icon goes with its window.
    if (it == Icons().end() || (!it->second.Tray && !it->second.StandIn))
        return nullptr;
    return &it->second;
}

// The information icon of the icon set.
QIcon InformationIcon()
{
    TSVGIconImageList list({QStringLiteral("info-blue")}, 48);
    LoadGroupSvgIcons(QStringLiteral("dialogs"), {&list});
    return list.Icon(0);
}

void ShowBalloon(TTrayEntry &Entry, const QString &Title, const QString &Text, const QIcon &Icon, bool Sound)
{
    const QIcon icon = !Icon.isNull() ? Icon : !Entry.Icon.isNull() ? Entry.Icon : InformationIcon();
    if (Entry.Tray)
        Entry.Tray->showMessage(Title, Text, icon, BalloonTimeoutMs);
    else
        Entry.NotificationId = ShowDesktopNotification(Title, Text, icon, Sound, Entry.NotificationId);
}

} // namespace

TTrayMessageEvent::TTrayMessageEvent(int AID, int ACallbackMsg, QSystemTrayIcon::ActivationReason AReason)
    : QEvent(EventType()), ID(AID), CallbackMsg(ACallbackMsg), Reason(AReason)
{
}

QEvent::Type TTrayMessageEvent::EventType()
{
    // Each registration yields a new number, so it is done once and kept; sender and receiver then
    // compare the same type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool AddTrayIconEx(QObject *Wnd, int ID, int CallbackMsg, const QIcon &Icon, const QIcon &BalloonIcon,
                   const QString &BalloonTitle, const QString &BalloonText, const QString &Tip, bool Sound)
{
    if (!Wnd || Find(Wnd, ID))
        return false;
    TTrayEntry entry;
    entry.Icon = Icon;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        // Owned by the window: the icon goes with it.
        auto *icon = new QSystemTrayIcon(Wnd);
        entry.Tray = icon;
        if (!Icon.isNull())
            icon->setIcon(Icon);
        if (!Tip.isEmpty())
            icon->setToolTip(Tip);
        if (CallbackMsg > 0) {
            // With Wnd as context the connection ends when the window does. The event queue owns
            // the posted event and delivers it later, after this signal handler has returned.
            QObject::connect(icon, &QSystemTrayIcon::activated, Wnd, [Wnd, ID, CallbackMsg](auto Reason) {
                QCoreApplication::postEvent(Wnd, new TTrayMessageEvent(ID, CallbackMsg, Reason));
            });
        }
        icon->show();
    } else if (NotificationServiceAvailable()) {
        // The handler below uses Wnd only as a key, since the object is already being destroyed
        // then. If DeleteTrayIcon has removed the entry before, the erase finds nothing.
        entry.StandIn = true;
        // The stand-in ends with the window too.
        QObject::connect(Wnd, &QObject::destroyed, [Wnd, ID] { Icons().erase({Wnd, ID}); });
    } else {
        return false;
    }
    // Stored before the balloon is shown, because ShowBalloon writes the notification id into the
    // entry it gets, and that has to be the one in the map.
    TTrayEntry &added = Icons()[{Wnd, ID}] = entry;
    if (!BalloonTitle.isEmpty())
        ShowBalloon(added, BalloonTitle, BalloonText, BalloonIcon, Sound);
    return true;
}

bool AddTrayIcon(QObject *Wnd, int ID, int CallbackMsg, const QIcon &Icon, const QString &BalloonTitle,
                 const QString &BalloonText, const QString &Tip, bool Sound)
{
    return AddTrayIconEx(Wnd, ID, CallbackMsg, Icon, QIcon(), BalloonTitle, BalloonText, Tip, Sound);
}

bool ShowTrayBalloon(QObject *Wnd, int ID, const QString &Title, const QString &Text, bool Sound)
{
    TTrayEntry *entry = Find(Wnd, ID);
    if (!entry)
        return false;
    if (!Title.isEmpty())
        ShowBalloon(*entry, Title, Text, QIcon(), Sound);
    return true;
}

bool ModifyTrayIcon(QObject *Wnd, int ID, const QIcon &Icon, const QString &Tip, bool)
{
    TTrayEntry *entry = Find(Wnd, ID);
    if (!entry)
        return false;
    if (!Icon.isNull())
        entry->Icon = Icon;
    if (entry->Tray && !Icon.isNull())
        entry->Tray->setIcon(Icon);
    if (entry->Tray && !Tip.isEmpty())
        entry->Tray->setToolTip(Tip);
    return true;
}

bool ChangeTrayIcon(QObject *Wnd, int ID, const QIcon &Icon, bool Sound)
{
    // The empty tip leaves the present one as it is.
    return ModifyTrayIcon(Wnd, ID, Icon, QString(), Sound);
}

bool DeleteTrayIcon(QObject *Wnd, int ID)
{
    // Searches the map directly and not through Find, so that an entry whose tray icon is already
    // gone is removed as well, though the result is then False.
    auto it = Icons().find({Wnd, ID});
    if (it == Icons().end())
        return false;
    // A copy, because the erase destroys the map's own entry while its pointer and id are still
    // needed.
    const TTrayEntry entry = it->second;
    Icons().erase(it);
    if (entry.Tray) {
        entry.Tray->hide();
        delete entry.Tray.data();
        return true;
    }
    if (!entry.StandIn)
        return false;
    // Its balloon goes with it, as from the notification area.
    CloseDesktopNotification(entry.NotificationId);
    return true;
}

void GetTaskbarPosition(TTaskbarPosition &Info)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        Info.Edge = -1;
        return;
    }
    const QRect all = screen->geometry();
    const QRect work = screen->availableGeometry();
    // Each difference is the strip between the screen's edge and the work area on that side.
    const int left = work.left() - all.left();
    const int top = work.top() - all.top();
    const int right = all.right() - work.right();
    const int bottom = all.bottom() - work.bottom();
    const int widest = std::max({left, top, right, bottom});
    if (widest <= 0) {
        Info.Edge = -1;
        return;
    }
    // For strips of equal width the order of these tests decides: bottom, top, left, right.
    if (widest == bottom) {
        // QRect's right and bottom are the last pixels inside, so 1 is added to get the edge just
        // past them. On a 1920 by 1080 screen at 0, 0 with 40 pixels taken at the bottom,
        // work.bottom() is 1039 and the panel is 0, 1040, 1920, 1080.
        Info = {ABE_BOTTOM, all.left(), work.bottom() + 1, all.right() + 1, all.bottom() + 1};
    } else if (widest == top) {
        Info = {ABE_TOP, all.left(), all.top(), all.right() + 1, work.top()};
    } else if (widest == left) {
        Info = {ABE_LEFT, all.left(), all.top(), work.left(), all.bottom() + 1};
    } else {
        Info = {ABE_RIGHT, work.right() + 1, all.top(), all.right() + 1, all.bottom() + 1};
    }
}
