#include "controls/TrayIcons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <map>
#include <utility>

namespace {

using TTrayKey = std::pair<QObject *, int>;

std::map<TTrayKey, QPointer<QSystemTrayIcon>> &Icons()
{
    static std::map<TTrayKey, QPointer<QSystemTrayIcon>> icons;
    return icons;
}

QSystemTrayIcon *Find(QObject *Wnd, int ID)
{
    auto it = Icons().find({Wnd, ID});
    return it != Icons().end() ? it->second.data() : nullptr;
}

} // namespace

TTrayMessageEvent::TTrayMessageEvent(int AID, int ACallbackMsg, QSystemTrayIcon::ActivationReason AReason)
    : QEvent(EventType()), ID(AID), CallbackMsg(ACallbackMsg), Reason(AReason)
{
}

QEvent::Type TTrayMessageEvent::EventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool AddTrayIconEx(QObject *Wnd, int ID, int CallbackMsg, const QIcon &Icon, const QIcon &BalloonIcon,
                   const QString &BalloonTitle, const QString &BalloonText, const QString &Tip, bool)
{
    if (!Wnd || !QSystemTrayIcon::isSystemTrayAvailable() || Find(Wnd, ID))
        return false;
    // Owned by the window: the icon goes with it.
    auto *icon = new QSystemTrayIcon(Wnd);
    Icons()[{Wnd, ID}] = icon;
    if (!Icon.isNull())
        icon->setIcon(Icon);
    if (!Tip.isEmpty())
        icon->setToolTip(Tip);
    if (CallbackMsg > 0) {
        QObject::connect(icon, &QSystemTrayIcon::activated, Wnd, [Wnd, ID, CallbackMsg](auto Reason) {
            QCoreApplication::postEvent(Wnd, new TTrayMessageEvent(ID, CallbackMsg, Reason));
        });
    }
    icon->show();
    if (!BalloonTitle.isEmpty()) {
        QIcon balloon = !BalloonIcon.isNull() ? BalloonIcon : Icon;
        if (balloon.isNull())
            icon->showMessage(BalloonTitle, BalloonText, QSystemTrayIcon::Information);
        else
            icon->showMessage(BalloonTitle, BalloonText, balloon);
    }
    return true;
}

bool AddTrayIcon(QObject *Wnd, int ID, int CallbackMsg, const QIcon &Icon, const QString &BalloonTitle,
                 const QString &BalloonText, const QString &Tip, bool Sound)
{
    return AddTrayIconEx(Wnd, ID, CallbackMsg, Icon, QIcon(), BalloonTitle, BalloonText, Tip, Sound);
}

bool ShowTrayBalloon(QObject *Wnd, int ID, const QString &Title, const QString &Text, bool)
{
    QSystemTrayIcon *icon = Find(Wnd, ID);
    if (!icon)
        return false;
    if (!Title.isEmpty())
        icon->showMessage(Title, Text, QSystemTrayIcon::Information);
    return true;
}

bool ModifyTrayIcon(QObject *Wnd, int ID, const QIcon &Icon, const QString &Tip, bool)
{
    QSystemTrayIcon *icon = Find(Wnd, ID);
    if (!icon)
        return false;
    if (!Icon.isNull())
        icon->setIcon(Icon);
    if (!Tip.isEmpty())
        icon->setToolTip(Tip);
    return true;
}

bool ChangeTrayIcon(QObject *Wnd, int ID, const QIcon &Icon, bool Sound)
{
    return ModifyTrayIcon(Wnd, ID, Icon, QString(), Sound);
}

bool DeleteTrayIcon(QObject *Wnd, int ID)
{
    auto it = Icons().find({Wnd, ID});
    if (it == Icons().end())
        return false;
    QPointer<QSystemTrayIcon> icon = it->second;
    Icons().erase(it);
    if (!icon)
        return false;
    icon->hide();
    delete icon.data();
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
    const int left = work.left() - all.left();
    const int top = work.top() - all.top();
    const int right = all.right() - work.right();
    const int bottom = all.bottom() - work.bottom();
    const int widest = std::max({left, top, right, bottom});
    if (widest <= 0) {
        Info.Edge = -1;
        return;
    }
    if (widest == bottom) {
        Info = {ABE_BOTTOM, all.left(), work.bottom() + 1, all.right() + 1, all.bottom() + 1};
    } else if (widest == top) {
        Info = {ABE_TOP, all.left(), all.top(), all.right() + 1, work.top()};
    } else if (widest == left) {
        Info = {ABE_LEFT, all.left(), all.top(), work.left(), all.bottom() + 1};
    } else {
        Info = {ABE_RIGHT, work.right() + 1, all.top(), all.right() + 1, all.bottom() + 1};
    }
}
