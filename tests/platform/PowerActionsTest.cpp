#include "platform/PowerActions.h"

#include "tests/support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class PowerActionsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetPowerActions(Recorder); }
    void TearDown() override { SetPowerActions(nullptr); }
    std::shared_ptr<TRecordingPowerActions> Recorder = std::make_shared<TRecordingPowerActions>();
};

TEST_F(PowerActionsTest, RecorderGetsExactlyTheCallsAskedFor)
{
    EXPECT_TRUE(SuspendSystem(false, false, true));
    EXPECT_TRUE(SuspendSystem(true, true, false));
    EXPECT_TRUE(CreateShutdownBlockReason(7, "Backup running"));
    EXPECT_TRUE(CreateShutdownBlockReason(7, "Still running"));
    EXPECT_TRUE(DestroyShutdownBlockReason(7));
    EXPECT_FALSE(DestroyShutdownBlockReason(7));
    EXPECT_EQ(GetPowerActions()->Execute(TPowerAction::PowerOff, false), 0u);
    EXPECT_EQ(GetPowerActions()->Execute(TPowerAction::LogOff, true), 0u);
    EXPECT_EQ(Recorder->Calls(), (QStringList{"suspend", "hibernate force", "block 7: Backup running",
                                              "block 7: Still running", "unblock 7", "unblock 7", "poweroff",
                                              "logoff force"}));

    Recorder->ClearCalls();
    Recorder->ExecuteResult = 5;
    EXPECT_FALSE(SuspendSystem(false, false, false));
    EXPECT_EQ(Recorder->Calls(), QStringList{"suspend"});
}

TEST_F(PowerActionsTest, SessionsComeFromTheBackend)
{
    EXPECT_EQ(GetLogonSessionCount(), -1);
    TSessionData d;
    EXPECT_FALSE(GetCurrentSessionData(d));
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_GE(GetLogonTime(), before.addSecs(-1));

    TSessionData s;
    s.UserName = "anna";
    s.LogonTime = QDateTime(QDate(2024, 3, 1), QTime(8, 15));
    Recorder->Sessions = {s, s};
    Recorder->HasCurrentSession = true;
    Recorder->CurrentSession = s;
    EXPECT_EQ(GetLogonSessionCount(), 2);
    EXPECT_EQ(GetLogonTime(), s.LogonTime);
}

TEST(SystemPowerActions, CommandsOfTheActions)
{
    TSystemPowerActions actions;
    EXPECT_EQ(actions.Command(TPowerAction::PowerOff, false), (QStringList{"systemctl", "poweroff"}));
    EXPECT_EQ(actions.Command(TPowerAction::Reboot, true),
              (QStringList{"systemctl", "reboot", "--ignore-inhibitors"}));
    EXPECT_EQ(actions.Command(TPowerAction::Hibernate, false), (QStringList{"systemctl", "hibernate"}));
    const QStringList logoff = actions.Command(TPowerAction::LogOff, false);
    ASSERT_EQ(logoff.size(), 3);
    EXPECT_EQ(logoff.mid(0, 2), (QStringList{"loginctl", "terminate-session"}));
    EXPECT_FALSE(logoff[2].isEmpty());
    EXPECT_EQ(actions.Command(TPowerAction::LockSession, false).at(1), "lock-session");
}

TEST(SystemPowerActions, SessionsFromLoginManagerFiles)
{
    QTemporaryDir dir;
    const QByteArray self = QByteArray::number(getpid());
    // A live local session, a remote one, a greeter, a closing one and one
    // whose processes are gone.
    vxtest::WriteFile(dir.filePath("3"), "UID=1000\nUSER=anna\nACTIVE=1\nSTATE=active\nREMOTE=0\nCLASS=user\n"
                                         "REALTIME=1709280900000000\nLEADER=" + self + "\n");
    vxtest::WriteFile(dir.filePath("7"), "USER=ben\nSTATE=online\nREMOTE=1\nCLASS=user\nLEADER=" + self + "\n");
    vxtest::WriteFile(dir.filePath("c1"), "USER=gdm\nSTATE=online\nCLASS=greeter\nLEADER=" + self + "\n");
    vxtest::WriteFile(dir.filePath("9"), "USER=carl\nSTATE=closing\nCLASS=user\nLEADER=" + self + "\n");
    vxtest::WriteFile(dir.filePath("11"), "USER=dora\nSTATE=online\nCLASS=user\nLEADER=999999999\n");
    TSystemPowerActions actions(dir.path());
    TSessionList list;
    ASSERT_TRUE(actions.GetSessions(list));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].SessionId, "3");
    EXPECT_EQ(list[0].UserLuid, 3u);
    EXPECT_EQ(list[0].UserName, "anna");
    EXPECT_EQ(list[0].LogonType, SECURITY_LOGON_TYPE::Interactive);
    EXPECT_EQ(list[0].LogonTime.toMSecsSinceEpoch(), 1709280900000LL);
    EXPECT_EQ(list[1].UserName, "ben");
    EXPECT_EQ(list[1].LogonType, SECURITY_LOGON_TYPE::RemoteInteractive);
}

} // namespace
