// Balloon messages where the desktop has no notification area: the
// desktop's notification service (org.freedesktop.Notifications) on the
// session bus shows them instead.
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>

// How long a balloon message stays, in the notification area or as a
// desktop notification.
constexpr int BalloonTimeoutMs = 10000;

// The bus the notifications go to: BusName names an open D-Bus connection
// (tests); "" is the session bus.
void SetNotificationBus(const QString &BusName);

// True when a notification service answers.
bool NotificationServiceAvailable();

// Shows Title and Text (lines separated by CR LF) with Icon for
// BalloonTimeoutMs, silent unless Sound; replaces the notification
// ReplacesId when it is still shown. Its number, 0 when nothing was shown.
std::uint32_t ShowDesktopNotification(const QString &Title, const QString &Text, const QIcon &Icon, bool Sound,
                                      std::uint32_t ReplacesId = 0);

// Removes a notification that is still shown.
void CloseDesktopNotification(std::uint32_t Id);
