// Logoff backups on a desktop with a session manager on the session bus: the
// guard with the desktop backend against a stand-in manager
// (vx_fake_gnome_session) on a private bus. The manager's query is refused,
// the backups run under its inhibitor, then the logout is asked of the
// manager and the repeated query passes.
#include "platform/GnomeSessionEnd.h"
#include "platform/XsmpSessionEnd.h"
#include "schedule/LogoffGuard.h"

#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const QString BusName = QStringLiteral("vx-fake-gnome-session");

class LogoffGuardDesktopTest : public ::testing::Test
{
protected:
    vxtest::PrivateBus Bus;

    void StartFake(const QStringList &Args = {})
    {
        ASSERT_TRUE(Bus.Start(QStringLiteral("vx_fake_gnome_session"), Args));
        ASSERT_TRUE(QDBusConnection::connectToBus(Bus.Address(), BusName).isConnected());
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(BusName);
        Bus.Stop();
    }

    // Plays the manager: "Query" or "End" to every client.
    void Manager(const char *Method)
    {
        // No wait for the answer: the manager's signal needs this event loop.
        QDBusConnection(BusName).call(QDBusMessage::createMethodCall("org.gnome.SessionManager",
                                                                     "/org/voskara/FakeGnomeSession",
                                                                     "org.voskara.FakeGnomeSession", Method),
                                      QDBus::NoBlock);
    }
    // Runs the event loop (the manager's signals arrive through it) until
    // the stand-in has recorded Line.
    bool WaitForCall(const QString &Line)
    {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (Bus.Calls().contains(Line))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
};

TEST_F(LogoffGuardDesktopTest, TheManagersQueryIsRefusedTheBackupsRunThenTheLogoutIsAsked)
{
    StartFake();
    qputenv("DESKTOP_AUTOSTART_ID", "startup-42");
    auto Backend = std::make_shared<TGnomeSessionEnd>(BusName, BusName);
    QStringList Done;
    {
        TLogoffGuard Guard(Backend);
        Guard.Seams.LogOffActive = [] { return true; };
        Guard.Seams.RunLogoffBackups = [&] { Done << "backups"; };
        Guard.Seams.Finished = [&] { Done << "finished"; };
        Guard.Seams.Later = [](const std::function<void()> &Work) { QTimer::singleShot(0, Work); };
        ASSERT_TRUE(Guard.Arm());
        EXPECT_TRUE(Bus.Calls().contains("RegisterClient Voskarex|startup-42"));
        EXPECT_TRUE(qgetenv("DESKTOP_AUTOSTART_ID").isEmpty()) << "programs started later must not reuse the id";

        Manager("Query");
        ASSERT_TRUE(WaitForCall("Logout 1")) << Bus.Calls().join('\n').toStdString();
        EXPECT_EQ(Done, (QStringList{"backups", "finished"}));
        const QStringList Calls = Bus.Calls();
        const QString Refusal = Calls.filter("EndSessionResponse false|").value(0);
        EXPECT_TRUE(Refusal.contains("is interrupting logoff process")) << Refusal.toStdString();
        const QString Inhibit = Calls.filter("Inhibit Voskarex|").value(0);
        EXPECT_TRUE(Inhibit.endsWith("|5")) << "logout and suspend held: " << Inhibit.toStdString();
        // The inhibitor goes before the logout is asked, or the logout waits on it.
        EXPECT_LT(Calls.indexOf("Uninhibit 1"), Calls.indexOf("Logout 1"));

        // The manager asks again after the logout: now it passes.
        Manager("Query");
        ASSERT_TRUE(WaitForCall("EndSessionResponse true|"));
        Manager("End");
        QCoreApplication::processEvents();
        EXPECT_EQ(Done.size(), 2);
    }
    Backend.reset();
    EXPECT_TRUE(WaitForCall("UnregisterClient /org/gnome/SessionManager/Client1"));
}

TEST_F(LogoffGuardDesktopTest, WithoutLogoffSchedulesTheQueryPassesAndNothingIsHeld)
{
    StartFake();
    auto Backend = std::make_shared<TGnomeSessionEnd>(BusName, BusName);
    TLogoffGuard Guard(Backend);
    bool Ran = false;
    Guard.Seams.LogOffActive = [] { return false; };
    Guard.Seams.RunLogoffBackups = [&] { Ran = true; };
    ASSERT_TRUE(Guard.Arm());
    Manager("Query");
    ASSERT_TRUE(WaitForCall("EndSessionResponse true|"));
    EXPECT_FALSE(Ran);
    EXPECT_TRUE(Bus.Calls().filter("Inhibit").isEmpty());
    EXPECT_TRUE(Bus.Calls().filter("Logout").isEmpty());
}

TEST_F(LogoffGuardDesktopTest, WithoutASessionManagerNoQueryPathIsReported)
{
    StartFake({QStringLiteral("--no-name")});
    EXPECT_FALSE(TGnomeSessionEnd::Available(BusName));
    auto Backend = std::make_shared<TGnomeSessionEnd>(BusName, BusName);
    TLogoffGuard Guard(Backend);
    Guard.Seams.LogOffActive = [] { return true; };
    EXPECT_FALSE(Guard.Arm());
    EXPECT_FALSE(Backend->EndSession());
}


// The same guard on an X session manager (XSMP over ICE): the stand-in
// (vx_fake_xsmp_session) listens on its own ICE sockets; the login manager's
// part goes to a private bus where nobody answers.
class LogoffGuardXsmpTest : public LogoffGuardDesktopTest
{
protected:
    vxtest::PrivateBus Manager;

    void StartManager()
    {
        ASSERT_TRUE(Manager.Start(QStringLiteral("vx_fake_xsmp_session")));
        StartFake({QStringLiteral("--no-name")});
    }
    void TearDown() override
    {
        Manager.Stop();
        LogoffGuardDesktopTest::TearDown();
    }
    // Runs the event loop until the manager has recorded Line Count times.
    bool WaitForManager(const QString &Line, qsizetype Count = 1)
    {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (Manager.Calls().count(Line) >= Count)
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    std::shared_ptr<TXsmpSessionEnd> Backend()
    {
        return std::make_shared<TXsmpSessionEnd>(Manager.Address(), BusName);
    }
};

TEST_F(LogoffGuardXsmpTest, TheShutdownIsCancelledTheBackupsRunThenTheManagerIsAskedToShutDown)
{
    StartManager();
    auto Xsmp = Backend();
    QStringList Done;
    {
        TLogoffGuard Guard(Xsmp);
        Guard.Seams.LogOffActive = [] { return true; };
        Guard.Seams.RunLogoffBackups = [&] { Done << "backups"; };
        Guard.Seams.Finished = [&] { Done << "finished"; };
        Guard.Seams.Later = [](const std::function<void()> &Work) { QTimer::singleShot(0, Work); };
        ASSERT_TRUE(Guard.Arm());
        // The initial save after the registration is a checkpoint: answered,
        // nothing refused.
        ASSERT_TRUE(WaitForManager("SaveYourselfDone 1")) << Manager.Calls().join('\n').toStdString();
        EXPECT_TRUE(Manager.Calls().contains(QStringLiteral("Property RestartStyleHint %1").arg(3)))
            << "the autostart entry starts the program, not the manager";
        EXPECT_TRUE(Done.isEmpty());

        Manager.Send("query");
        ASSERT_TRUE(WaitForManager("RequestSaveYourself save=2 shutdown=1 interact=2 fast=0 global=1"))
            << Manager.Calls().join('\n').toStdString();
        const QStringList Calls = Manager.Calls();
        EXPECT_TRUE(Calls.contains("InteractRequest 1")) << "a normal dialog may cancel the shutdown";
        EXPECT_TRUE(Calls.contains("InteractDone 1"));
        EXPECT_TRUE(Calls.contains("ShutdownCancelled"));
        EXPECT_FALSE(Calls.contains("Die"));
        // A manager takes no new shutdown while the refused one winds up.
        EXPECT_LT(Calls.indexOf("ShutdownCancelled"), Calls.indexOf(Calls.filter("RequestSaveYourself").value(0)));
        EXPECT_EQ(Done, (QStringList{"backups", "finished"}));

        // The manager's shutdown that follows passes.
        const qsizetype Before = Manager.Calls().count("InteractDone 1");
        Manager.Send("query");
        ASSERT_TRUE(WaitForManager("Die"));
        EXPECT_EQ(Manager.Calls().count("InteractDone 1"), Before);
        EXPECT_EQ(Done.size(), 2);
    }
    Xsmp.reset();
    EXPECT_TRUE(Manager.WaitForCall("CloseConnection"));
}

TEST_F(LogoffGuardXsmpTest, CheckpointsAndShutdownsThatCannotBeRefusedPass)
{
    StartManager();
    auto Xsmp = Backend();
    TLogoffGuard Guard(Xsmp);
    Guard.Seams.LogOffActive = [] { return true; };
    bool Ran = false;
    Guard.Seams.RunLogoffBackups = [&] { Ran = true; };
    Guard.Seams.Later = [](const std::function<void()> &Work) { QTimer::singleShot(0, Work); };
    ASSERT_TRUE(Guard.Arm());
    ASSERT_TRUE(WaitForManager("SaveYourselfDone 1"));
    Manager.Send("checkpoint");
    ASSERT_TRUE(WaitForManager("SaveYourselfDone 1", 2));
    Manager.Send("forced");
    ASSERT_TRUE(WaitForManager("Die")) << Manager.Calls().join('\n').toStdString();
    EXPECT_EQ(Manager.Calls().count("SaveYourselfDone 1"), 3);
    EXPECT_TRUE(Manager.Calls().filter("Interact").isEmpty());
    EXPECT_FALSE(Ran);
}

TEST_F(LogoffGuardXsmpTest, WithoutLogoffSchedulesTheShutdownPasses)
{
    StartManager();
    auto Xsmp = Backend();
    TLogoffGuard Guard(Xsmp);
    Guard.Seams.LogOffActive = [] { return false; };
    ASSERT_TRUE(Guard.Arm());
    Manager.Send("query");
    ASSERT_TRUE(WaitForManager("Die")) << Manager.Calls().join('\n').toStdString();
    EXPECT_TRUE(Manager.Calls().filter("Interact").isEmpty());
    EXPECT_TRUE(Manager.Calls().filter("RequestSaveYourself").isEmpty());
}

TEST_F(LogoffGuardXsmpTest, AManagerThatIsGoneEndsTheClientNotTheProgram)
{
    StartManager();
    auto Xsmp = Backend();
    Xsmp->Start();
    ASSERT_TRUE(Xsmp->CanQuery());
    Manager.Stop();
    const QDeadlineTimer deadline(30000);
    while (Xsmp->CanQuery() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(Xsmp->CanQuery());
    EXPECT_FALSE(Xsmp->EndSession());

    TXsmpSessionEnd Nowhere(QStringLiteral("local/nowhere:/nonexistent/socket"), BusName);
    Nowhere.Start();
    EXPECT_FALSE(Nowhere.CanQuery());
}

} // namespace
