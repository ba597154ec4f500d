// Balloon messages on a desktop without a notification area, shown through a
// stand-in notification service (vx_fake_notifications) on a private bus.
#include "controls/DesktopNotifications.h"
#include "controls/TrayIcons.h"

#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPixmap>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The name Qt keeps this connection under, not a name on the bus. StartFake opens the connection
// with it and hands it to SetNotificationBus, and TearDown closes it by the same name.
const QString BusName = QStringLiteral("vx-fake-notifications");

class TrayNotificationTest : public ::testing::Test
{
protected:
    vxtest::PrivateBus Bus;
    QString App = QCoreApplication::applicationName();

    // Each test calls this inside ASSERT_NO_FATAL_FAILURE, because a failed ASSERT in a helper
    // leaves only the helper and the test would run on without its bus.
    void StartFake(const QStringList &Args = {})
    {
        // The offscreen platform has no notification area.
        ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
        ASSERT_TRUE(Bus.Start(QStringLiteral("vx_fake_notifications"), Args));
        // The address is asked for after Start has succeeded, and the connection has to stand
        // before its name is passed on.
        ASSERT_TRUE(QDBusConnection::connectToBus(Bus.Address(), BusName).isConnected());
        SetNotificationBus(BusName);
    }
    void TearDown() override
    {
        // The name set by StartFake is replaced before its connection closes, so it does not stay
        // set for the next test.
        SetNotificationBus(QString());
        QDBusConnection::disconnectFromBus(BusName);
        Bus.Stop();
    }
};

TEST_F(TrayNotificationTest, EachBalloonIsOneNotification)
{
    ASSERT_NO_FATAL_FAILURE(StartFake());
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QWidget window;
    // No balloon with the icon alone.
    ASSERT_TRUE(AddTrayIcon(&window, 1, 0x401, QIcon(red), QString(), QString(), "Voskarex", false));
    ASSERT_TRUE(AddTrayIcon(&window, 2, 0x401, QIcon(), "Voskara", "Voskarex 6\r\nBackup task: a.buj", "Tip", true));
    // Number 2 is taken for this window, so the call fails, and "Again" is missing from the calls
    // expected below.
    EXPECT_FALSE(AddTrayIcon(&window, 2, 0x401, QIcon(), "Again", "Twice", "Tip", false));
    // A later balloon of an icon replaces its notification; an empty title
    // shows nothing.
    EXPECT_TRUE(ShowTrayBalloon(&window, 1, "Voskara", "is checking <pending> & due backups!", false));
    EXPECT_TRUE(ShowTrayBalloon(&window, 1, "Voskara", "will remain active", false));
    EXPECT_TRUE(ShowTrayBalloon(&window, 1, QString(), "nothing", false));
    // Icon 2 had no picture for its first balloon (48x48 below); its next one shows the new
    // picture (32x32).
    EXPECT_TRUE(ChangeTrayIcon(&window, 2, QIcon(red), false));
    EXPECT_TRUE(ShowTrayBalloon(&window, 2, "Voskara", "done", false));
    EXPECT_TRUE(DeleteTrayIcon(&window, 1));
    EXPECT_FALSE(ShowTrayBalloon(&window, 1, "Voskara", "gone", false));
    EXPECT_FALSE(DeleteTrayIcon(&window, 1));
    Bus.Stop();
    // Every balloon stays the designed time, silent unless asked, with the
    // icon's picture (32 pixels) or else the icon set's information icon.
    const QString N = "Notify " + App;
    EXPECT_EQ(Bus.Calls().join('\n').toStdString(), (QStringList{N + "|0|Voskara|Voskarex 6\\nBackup task: a.buj|10000|false|48x48",
                                        N + "|0|Voskara|is checking <pending> & due backups!|10000|true|32x32",
                                        N + "|2|Voskara|will remain active|10000|true|32x32",
                                        N + "|1|Voskara|done|10000|true|32x32", "Close 2"})
                                                         .join('\n')
                                                         .toStdString());
}

TEST_F(TrayNotificationTest, MarkupServicesGetTheTextEscaped)
{
    ASSERT_NO_FATAL_FAILURE(StartFake({"--markup"}));
    QWidget window;
    ASSERT_TRUE(AddTrayIcon(&window, 1, 0, QIcon(), "Voskara", "<b>&amp; a.buj", QString(), false));
    Bus.Stop();
    // The ampersand of "&amp;" is escaped as well and becomes "&amp;amp;", so the reader sees the
    // text as it was given.
    EXPECT_EQ(Bus.Calls(), QStringList{"Notify " + App + "|0|Voskara|&lt;b&gt;&amp;amp; a.buj|10000|true|48x48"});
}

TEST_F(TrayNotificationTest, WithoutTheServiceNothingIsShown)
{
    ASSERT_NO_FATAL_FAILURE(StartFake({"--no-name"}));
    QWidget window;
    EXPECT_FALSE(AddTrayIcon(&window, 1, 0x401, QIcon(), "Voskara", "Started", "Voskarex", false));
    EXPECT_FALSE(ShowTrayBalloon(&window, 1, "Voskara", "Done", false));
    EXPECT_FALSE(DeleteTrayIcon(&window, 1));
    EXPECT_EQ(ShowDesktopNotification("Voskara", "Text", QIcon(), false), 0u);
    Bus.Stop();
    EXPECT_TRUE(Bus.Calls().isEmpty());
}

TEST_F(TrayNotificationTest, TheStandInGoesWithItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartFake());
    QObject *gone = nullptr; // only compared, never used
    {
        QWidget window;
        gone = &window;
        ASSERT_TRUE(AddTrayIcon(&window, 1, 0, QIcon(), QString(), QString(), QString(), false));
    }
    // The window took its icon along when it was destroyed. Its old address serves only as a key
    // here, and no balloon was ever shown, so no call is expected, not even a Close.
    EXPECT_FALSE(ShowTrayBalloon(gone, 1, "Voskara", "after the window", false));
    Bus.Stop();
    EXPECT_TRUE(Bus.Calls().isEmpty());
}

} // namespace
