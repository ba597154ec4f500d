// Icons in the desktop's notification area (system tray) with balloon
// messages, one per window and identifier, and where the desktop's panel
// (task bar) lies. On a desktop without a tray an icon stands in through the
// desktop's notification service: its balloons become notifications (a
// later one replaces the one before); without either all calls return
// False.
#pragma once

#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

// Sent to the window of a tray icon that was added with a CallbackMsg above
// 0 when the user activates the icon.
class TTrayMessageEvent : public QEvent
{
public:
    TTrayMessageEvent(int AID, int ACallbackMsg, QSystemTrayIcon::ActivationReason AReason);
    static QEvent::Type EventType();

    int ID;
    int CallbackMsg;
    QSystemTrayIcon::ActivationReason Reason;
};

// Adds the icon ID of Wnd: Icon and Tip when given, a balloon when
// BalloonTitle is not empty (with BalloonIcon, else Icon, else the icon
// set's information icon). Sound has no effect on the tray's balloons; a
// notification is silent without it.
bool AddTrayIconEx(QObject *Wnd, int ID, int CallbackMsg, const QIcon &Icon, const QIcon &BalloonIcon,
                   const QString &BalloonTitle, const QString &BalloonText, const QString &Tip, bool Sound);
bool AddTrayIcon(QObject *Wnd, int ID, int CallbackMsg, const QIcon &Icon, const QString &BalloonTitle,
                 const QString &BalloonText, const QString &Tip, bool Sound);
// A balloon on an added icon (with its icon, else the information icon); an
// empty Title shows nothing (True when the icon exists).
bool ShowTrayBalloon(QObject *Wnd, int ID, const QString &Title, const QString &Text, bool Sound);
// Sets the icon (when not null) and the tip (when not empty).
bool ModifyTrayIcon(QObject *Wnd, int ID, const QIcon &Icon, const QString &Tip, bool Sound);
bool ChangeTrayIcon(QObject *Wnd, int ID, const QIcon &Icon, bool Sound);
bool DeleteTrayIcon(QObject *Wnd, int ID);

// Edges of the panel.
constexpr int ABE_LEFT = 0;
constexpr int ABE_TOP = 1;
constexpr int ABE_RIGHT = 2;
constexpr int ABE_BOTTOM = 3;

struct TTaskbarPosition
{
    int Edge = -1; // -1: no panel
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The panel of the primary screen, found as the widest strip the work area
// leaves free at an edge; Edge -1 and the rest unchanged when there is none.
void GetTaskbarPosition(TTaskbarPosition &Info);
