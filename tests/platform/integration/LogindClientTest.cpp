// The power actions, blocks, sessions and the sleep inhibitor against a
// stand-in login manager (vx_fake_logind) on a private bus: the real calls
// go out, and this machine's power state is never touched.
#include "platform/PowerActions.h"
#include "platform/SleepInhibitor.h"

#include "core/text/SystemErrors.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The name under which Qt registers the connection in this process, not a service name on the bus.
// The objects under test get only this name and find the open connection by it.
const QString BusName = QStringLiteral("vx-fake-logind");

// Four sessions of the user "anna" and others; the caller's is "3".
const QByteArray Sessions = R"({"self": "3", "sessions": [
  {"id": "3", "uid": 1000, "user": "anna", "seat": "seat0", "class": "user", "state": "active",
   "active": true, "timestamp": 1709280900000000},
  {"id": "7", "uid": 1001, "user": "ben", "class": "user", "state": "online", "remote": true},
  {"id": "c1", "uid": 120, "user": "gdm", "seat": "seat0", "class": "greeter", "state": "online"},
  {"id": "9", "uid": 1002, "user": "carl", "class": "user", "state": "closing"}]})";

class LogindClientTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    vxtest::PrivateBus Bus;

    // The stand-in with Config, and a connection to its bus named BusName.
    void StartFake(const QByteArray &Config)
    {
        // A failed ASSERT leaves only this function, not the test, so callers wrap StartFake in
        // ASSERT_NO_FATAL_FAILURE to stop there.
        ASSERT_TRUE(Dir.isValid());
        vxtest::WriteFile(Dir.filePath("logind.json"), Config);
        ASSERT_TRUE(Bus.Start(QStringLiteral("vx_fake_logind"), {Dir.filePath("logind.json")}));
        ASSERT_TRUE(QDBusConnection::connectToBus(Bus.Address(), BusName).isConnected());
        // Descriptors may pass once the two ends have finished their handshake.
        const QDeadlineTimer deadline(10000);
        // Every QDBusConnection(BusName) is a handle to the same registered connection, so asking
        // again sees the handshake advance. The loop may also end by the deadline, so the
        // capability is asserted once more after it. Without it Inhibit could not hand over its
        // descriptor.
        while (!(QDBusConnection(BusName).connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)
               && !deadline.hasExpired())
            QThread::msleep(5);
        ASSERT_TRUE(QDBusConnection(BusName).connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    }
    void TearDown() override
    {
        // Runs after failed tests too. The name must be freed, because connectToBus with a name
        // still in use returns the old connection, and the next test would talk to a bus that is
        // gone. Some tests have already stopped Bus, so Stop has to accept a second call.
        QDBusConnection::disconnectFromBus(BusName);
        Bus.Stop();
    }

    // The locks the stand-in holds now, as "what|who|why|mode".
    QStringList LiveLocks()
    {
        const QDBusMessage reply = QDBusConnection(BusName).call(QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "ListInhibitors"));
        QStringList locks;
        // The reply is an array of structures with four strings and two unsigned numbers. The
        // fields can only be read in order, so uid and pid are taken out as well although the
        // result leaves them out.
        const QDBusArgument arg = qvariant_cast<QDBusArgument>(reply.arguments().value(0));
        arg.beginArray();
        while (!arg.atEnd()) {
            QString what, who, why, mode;
            uint uid, pid;
            arg.beginStructure();
            arg >> what >> who >> why >> mode >> uid >> pid;
            arg.endStructure();
            locks << QStringList{what, who, why, mode}.join('|');
        }
        arg.endArray();
        return locks;
    }
    // Waits until the stand-in holds no lock.
    bool NoLocksLeft()
    {
        // The deadline is looked at only after an answer that still shows locks, so the list is
        // fetched at least once and an empty one succeeds at once.
        const QDeadlineTimer deadline(20000);
        while (!LiveLocks().isEmpty())
            if (deadline.hasExpired())
                return false;
        return true;
    }
};

TEST_F(LogindClientTest, PowerActionsCallTheManagerWithTheInteractiveFlag)
{
    ASSERT_NO_FATAL_FAILURE(StartFake(Sessions));
    TSystemPowerActions actions(BusName);
    // The manager's own verbs are recorded with the interactive flag, as in "Reboot true". LogOff
    // and LockSession act on a session instead, so their entries carry the caller's id, the "self"
    // value "3" of the configuration.
    const struct
    {
        TPowerAction Action;
        bool Interactive;
        QString Call;
    } Cases[] = {
        {TPowerAction::PowerOff, false, "PowerOff false"},  {TPowerAction::Reboot, true, "Reboot true"},
        {TPowerAction::Suspend, false, "Suspend false"},    {TPowerAction::Hibernate, true, "Hibernate true"},
        {TPowerAction::HybridSleep, false, "HybridSleep false"}, {TPowerAction::LogOff, false, "Terminate 3"},
        {TPowerAction::LockSession, false, "Lock 3"},
    };
    QStringList expected;
    for (const auto &C : Cases) {
        EXPECT_EQ(actions.Execute(C.Action, true, C.Interactive), 0u) << C.Call.toStdString();
        expected << C.Call;
    }
    Bus.Stop();
    EXPECT_EQ(Bus.Calls(), expected);
}

TEST_F(LogindClientTest, RefusalsAreErrorsAndNothingIsDone)
{
    // "fail" maps a method to the D-Bus error it answers with. There is no "self" and no session
    // list here, which is what makes the session lookups below fail.
    ASSERT_NO_FATAL_FAILURE(StartFake(R"({"fail": {
        "PowerOff": "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired",
        "Suspend": "org.freedesktop.login1.OperationInProgress",
        "Hibernate": "org.freedesktop.login1.SleepVerbNotSupported",
        "Inhibit": "org.freedesktop.DBus.Error.AccessDenied"}})"));
    // The variable would name a real session when the tests run inside a login, so it is removed
    // for this test. Only EXPECT checks follow until it is put back, so a failed check cannot skip
    // the restoring; a null value means it was not set before.
    const QByteArray savedId = qgetenv("XDG_SESSION_ID");
    qunsetenv("XDG_SESSION_ID");
    TSystemPowerActions actions(BusName);
    // Each D-Bus error name has to arrive as its own system error code: missing authorization as
    // access denied, an operation in progress as busy, an unsupported sleep verb as not supported.
    EXPECT_EQ(actions.Execute(TPowerAction::PowerOff, true, false), ERROR_ACCESS_DENIED);
    EXPECT_EQ(actions.Execute(TPowerAction::Suspend, false, false), ERROR_BUSY);
    EXPECT_EQ(actions.Execute(TPowerAction::Hibernate, false, false), ERROR_NOT_SUPPORTED);
    // This process is in no session of the stand-in.
    EXPECT_EQ(actions.Execute(TPowerAction::LogOff, false, false), ERROR_NOT_FOUND);
    EXPECT_EQ(actions.Execute(TPowerAction::LockSession, false, false), ERROR_NOT_FOUND);
    EXPECT_FALSE(actions.CreateBlock(7, "Backup"));
    // The refused CreateBlock must leave no entry behind for owner 7, so there is nothing to
    // destroy.
    EXPECT_FALSE(actions.DestroyBlock(7));
    TSessionData d;
    EXPECT_FALSE(actions.GetCurrentSession(d));
    TLogindSleepInhibitor inhibitor(BusName);
    EXPECT_FALSE(inhibitor.Acquire(false));
    EXPECT_FALSE(inhibitor.Held());
    if (!savedId.isNull())
        qputenv("XDG_SESSION_ID", savedId);
    Bus.Stop();
    EXPECT_TRUE(Bus.Calls().isEmpty()) << Bus.Calls().join('\n').toStdString();
}

TEST_F(LogindClientTest, ABlockHoldsItsLockUntilDestroyed)
{
    ASSERT_NO_FATAL_FAILURE(StartFake(Sessions));
    {
        // The inner scope ends this object while owner 8 still has its block, which is the case
        // the check after the scope needs.
        TSystemPowerActions actions(BusName);
        ASSERT_TRUE(actions.CreateBlock(7, "Backup running"));
        EXPECT_EQ(LiveLocks(), QStringList{"shutdown:sleep|Voskara|Backup running|block"});
        // A new reason replaces the lock; another owner has its own.
        ASSERT_TRUE(actions.CreateBlock(7, "Still running"));
        // Owner 7 has called twice and owner 8 once, yet two locks remain, since the key is the
        // owner number and "Backup running" went away with its replacement.
        ASSERT_TRUE(actions.CreateBlock(8, "Other window"));
        EXPECT_EQ(LiveLocks(), (QStringList{"shutdown:sleep|Voskara|Still running|block",
                                            "shutdown:sleep|Voskara|Other window|block"}));
        EXPECT_TRUE(actions.DestroyBlock(7));
        // The first call removed the entry, so a repeated one reports false and leaves the lock of
        // owner 8 alone.
        EXPECT_FALSE(actions.DestroyBlock(7));
        EXPECT_EQ(LiveLocks(), QStringList{"shutdown:sleep|Voskara|Other window|block"});
    }
    // The backend's end ends the blocks it still holds.
    EXPECT_TRUE(NoLocksLeft());
}

TEST_F(LogindClientTest, SleepInhibitorHoldsForItsLifetime)
{
    ASSERT_NO_FATAL_FAILURE(StartFake(Sessions));
    const QString why = TLogindSleepInhibitor::Why();
    {
        TLogindSleepInhibitor inhibitor(BusName);
        // The argument selects what is blocked: false takes "sleep:idle", true only "sleep". The
        // second Acquire comes without a release in between, and the single entry listed after it
        // shows that the first lock was given up.
        ASSERT_TRUE(inhibitor.Acquire(false));
        EXPECT_EQ(LiveLocks(), QStringList{"sleep:idle|Voskara|" + why + "|block"});
        ASSERT_TRUE(inhibitor.Acquire(true));
        EXPECT_EQ(LiveLocks(), QStringList{"sleep|Voskara|" + why + "|block"});
    }
    EXPECT_TRUE(NoLocksLeft());
}

TEST_F(LogindClientTest, LogonSessionsAndLogonTime)
{
    ASSERT_NO_FATAL_FAILURE(StartFake(Sessions));
    TSystemPowerActions actions(BusName);
    TSessionList list;
    ASSERT_TRUE(actions.GetSessions(list));
    // The greeter and the closing session are no logon sessions.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].SessionId, "3");
    // The numeric id is taken from the session id, here "3" to 3.
    EXPECT_EQ(list[0].UserLuid, 3u);
    EXPECT_EQ(list[0].UserName, "anna");
    EXPECT_EQ(list[0].LogonType, SECURITY_LOGON_TYPE::Interactive);
    // The configured timestamp is in microseconds: 1709280900000000 / 1000 gives the 1709280900000
    // milliseconds expected here.
    EXPECT_EQ(list[0].LogonTime.toMSecsSinceEpoch(), 1709280900000LL);
    EXPECT_EQ(list[1].UserName, "ben");
    EXPECT_EQ(list[1].LogonType, SECURITY_LOGON_TYPE::RemoteInteractive);
    // The entry for "ben" has no timestamp, which must give an invalid time and not the start of
    // 1970.
    EXPECT_FALSE(list[1].LogonTime.isValid());

    TSessionData current;
    ASSERT_TRUE(actions.GetCurrentSession(current));
    EXPECT_EQ(current.SessionId, "3");
    EXPECT_EQ(current.LogonTime.toMSecsSinceEpoch(), 1709280900000LL);

    // The free functions below take no backend, so it is installed for the whole process. It is
    // reset at the end, because TearDown closes the connection it relies on and later tests share
    // the process.
    SetPowerActions(std::make_shared<TSystemPowerActions>(BusName));
    EXPECT_EQ(GetLogonSessionCount(), 2);
    EXPECT_EQ(GetLogonTime().toMSecsSinceEpoch(), 1709280900000LL);
    SetPowerActions(nullptr);
}

// A bus without a login manager (a container): every action fails with the
// error of a missing function and nothing is reported as done.
TEST_F(LogindClientTest, WithoutALoginManagerEverythingFails)
{
    ASSERT_NO_FATAL_FAILURE(StartFake(Sessions));
    const QString empty = QStringLiteral("vx-empty-bus");
    vxtest::PrivateBus other;
    // A private bus whose only service is not the login manager.
    ASSERT_TRUE(other.Start(QStringLiteral("vx_fake_logind"), {"--no-name"}));
    ASSERT_TRUE(QDBusConnection::connectToBus(other.Address(), empty).isConnected());
    // Two ways to have no manager: an open connection to a bus where nobody owns the name, and a
    // connection name that was never registered with Qt. Both must give the same error.
    for (const QString &bus : {empty, QStringLiteral("vx-never-opened")}) {
        TSystemPowerActions actions(bus);
        for (TPowerAction a : {TPowerAction::PowerOff, TPowerAction::Suspend, TPowerAction::LogOff,
                               TPowerAction::LockSession})
            EXPECT_EQ(actions.Execute(a, false, false), ERROR_CALL_NOT_IMPLEMENTED) << bus.toStdString();
        EXPECT_FALSE(actions.CreateBlock(1, "Backup"));
        TLogindSleepInhibitor inhibitor(bus);
        EXPECT_FALSE(inhibitor.Acquire(true));
    }
    // TearDown knows only BusName, so this second connection is closed here, before its bus stops.
    QDBusConnection::disconnectFromBus(empty);
    other.Stop();
    EXPECT_TRUE(other.Calls().isEmpty());
    Bus.Stop();
    EXPECT_TRUE(Bus.Calls().isEmpty());
}

} // namespace
