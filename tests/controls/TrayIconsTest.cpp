/*
 * Checks that the tray calls report failure when the desktop has neither a notification area nor a
 * reachable bus, and that a taskbar query on a screen without a panel leaves the coordinate it was
 * given.
 */
#include "controls/TrayIcons.h"

#include "controls/DesktopNotifications.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(TrayIconsTest, WithoutATrayNorNotificationsNothingIsAddedNorChanged)
{
    // The offscreen platform has no notification area, and no bus is there.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    SetNotificationBus("vx-never-opened");
    QWidget window;
    EXPECT_FALSE(AddTrayIcon(&window, 1, 0x401, QIcon(), "Backup", "Started", "Voskarex", false));
    EXPECT_FALSE(ShowTrayBalloon(&window, 1, "Backup", "Done", false));
    EXPECT_FALSE(ChangeTrayIcon(&window, 1, QIcon(), false));
    EXPECT_FALSE(DeleteTrayIcon(&window, 1));
    SetNotificationBus(QString());
}

TEST(TrayIconsTest, TaskbarOfAScreenWithoutPanel)
{
    TTaskbarPosition info;
    // A marker: still 7 afterwards, while Edge becomes -1.
    info.Left = 7;
    GetTaskbarPosition(info);
    EXPECT_EQ(info.Edge, -1);
    EXPECT_EQ(info.Left, 7);
}

} // namespace
