// The progress of a run as docks see it: the launcher-entry signals on a
// private session bus, caught by a second connection.
#include "platform/TaskBarProgress.h"

#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace {

// Two names, as connectToBus returns the existing connection when a name is used again. With
// separate ones the signals really pass through the bus.
const QString SendName = QStringLiteral("vx-taskbar-send");
const QString ListenName = QStringLiteral("vx-taskbar-listen");

class TLauncherListener : public QObject
{
    Q_OBJECT
public:
    struct TUpdate
    {
        QString Uri;
        QVariantMap Properties;
    };
    std::vector<TUpdate> Updates;

public slots:
    // The name and parameter types have to match the SLOT text in SetUp, since Qt looks the slot
    // up by that text at run time. Updates keeps the order of arrival.
    void Update(const QString &Uri, const QVariantMap &Properties) { Updates.push_back({Uri, Properties}); }
};

class TaskBarProgressTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Any stand-in service gives the bus.
        ASSERT_TRUE(Bus.Start(QStringLiteral("vx_fake_notifications")));
        ASSERT_TRUE(QDBusConnection::connectToBus(Bus.Address(), SendName).isConnected());
        QDBusConnection Listen = QDBusConnection::connectToBus(Bus.Address(), ListenName);
        ASSERT_TRUE(Listen.isConnected());
        // Empty service and path accept the signal from any sender and object; only the interface
        // and the signal name select it.
        ASSERT_TRUE(Listen.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                   QStringLiteral("Update"), &Listener,
                                   SLOT(Update(QString, QVariantMap))));
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(SendName);
        QDBusConnection::disconnectFromBus(ListenName);
        Bus.Stop();
    }
    // Signals are delivered only while events are processed, so this pumps them in slices of up to
    // 50 ms for at most 20 seconds. More updates than Count also give true, so the caller checks
    // the exact number afterwards.
    bool WaitForUpdates(std::size_t Count)
    {
        const QDeadlineTimer Deadline(20000);
        while (Listener.Updates.size() < Count && !Deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return Listener.Updates.size() >= Count;
    }

    vxtest::PrivateBus Bus;
    TLauncherListener Listener;
};

TEST_F(TaskBarProgressTest, StatesAndValuesReachTheDockAsLauncherUpdates)
{
    TLauncherEntryProgress Progress(SendName, QStringLiteral("Voskarex"));
    EXPECT_EQ(Progress.AppUri(), QStringLiteral("application://Voskarex.desktop"));
    // A value before the run shows nothing yet.
    Progress.SetValue(1, 4);
    // This sends the first update, with the value kept from before: 1 of 4 is 0.25.
    Progress.SetState(tbsNormal);
    Progress.SetValue(3, 4);
    // 9 of 4 is past the end and is held at 1.0.
    Progress.SetValue(9, 4);
    // An error keeps the bar at its value and adds the urgent mark; the state after it hides the
    // bar and clears the mark, again with the value kept.
    Progress.SetState(tbsError);
    Progress.SetState(tbsNoProgress);
    ASSERT_TRUE(WaitForUpdates(5));
    // Six calls give five updates, as the first one is silent.
    ASSERT_EQ(Listener.Updates.size(), 5u);
    const struct
    {
        double Progress;
        bool Visible;
        bool Urgent;
    } expected[] = {{0.25, true, false}, {0.75, true, false}, {1.0, true, false}, {1.0, true, true}, {1.0, false, false}};
    for (std::size_t i = 0; i < 5; ++i) {
        const auto &U = Listener.Updates[i];
        EXPECT_EQ(U.Uri, QStringLiteral("application://Voskarex.desktop")) << i;
        EXPECT_DOUBLE_EQ(U.Properties.value("progress").toDouble(), expected[i].Progress) << i;
        EXPECT_EQ(U.Properties.value("progress-visible").toBool(), expected[i].Visible) << i;
        EXPECT_EQ(U.Properties.value("urgent").toBool(), expected[i].Urgent) << i;
    }
}

} // namespace

#include "TaskBarProgressTest.moc"
