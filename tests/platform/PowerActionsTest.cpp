/*
 * Checks the power, shutdown-block and session functions against a recording backend. The fixture
 * installs a fresh recorder before a test and takes it out afterwards, so free functions such as
 * SuspendSystem end in the recorder's call list and not in the machine. Tests set the recorder's
 * public fields to choose an answer, then compare what came back. The last two tests check plain
 * mappings from logind names and need no backend.
 */
#include "platform/PowerActions.h"

#include "core/text/SystemErrors.h"

#include <gtest/gtest.h>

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
    // The first two flags together give "hibernate force". The third leaves no trace in the
    // recorded text: (false, false, true) here and (false, false, false) further down both read
    // "suspend".
    EXPECT_TRUE(SuspendSystem(true, true, false));
    EXPECT_TRUE(CreateShutdownBlockReason(7, "Backup running"));
    EXPECT_TRUE(CreateShutdownBlockReason(7, "Still running"));
    EXPECT_TRUE(DestroyShutdownBlockReason(7));
    // One destroy ended both reasons given for 7, so nothing is left and the result is false. The
    // recorder still notes the attempt, hence two "unblock 7" entries.
    EXPECT_FALSE(DestroyShutdownBlockReason(7));
    EXPECT_EQ(GetPowerActions()->Execute(TPowerAction::PowerOff, false, false), 0u);
    EXPECT_EQ(GetPowerActions()->Execute(TPowerAction::LogOff, true, true), 0u);
    EXPECT_EQ(Recorder->Calls(), (QStringList{"suspend", "hibernate force", "block 7: Backup running",
                                              "block 7: Still running", "unblock 7", "unblock 7", "poweroff",
                                              "logoff force interactive"}));

    Recorder->ClearCalls();
    // Execute answers with an error code where 0 is success, so a 5 must become false while the
    // call is still recorded.
    Recorder->ExecuteResult = 5;
    EXPECT_FALSE(SuspendSystem(false, false, false));
    EXPECT_EQ(Recorder->Calls(), QStringList{"suspend"});
}

TEST_F(PowerActionsTest, SessionsComeFromTheBackend)
{
    // Without sessions set up the answer is -1, not a count of zero.
    EXPECT_EQ(GetLogonSessionCount(), -1);
    TSessionData d;
    EXPECT_FALSE(GetCurrentSessionData(d));
    const QDateTime before = QDateTime::currentDateTime();
    // With no current session the logon time falls back to about now; a result up to one second
    // early still passes.
    EXPECT_GE(GetLogonTime(), before.addSecs(-1));

    TSessionData s;
    s.UserName = "anna";
    s.LogonTime = QDateTime(QDate(2024, 3, 1), QTime(8, 15));
    // The same session twice counts as 2, as entries are not merged.
    Recorder->Sessions = {s, s};
    Recorder->HasCurrentSession = true;
    Recorder->CurrentSession = s;
    EXPECT_EQ(GetLogonSessionCount(), 2);
    EXPECT_EQ(GetLogonTime(), s.LogonTime);
}

TEST(LogindErrors, DBusErrorsBecomeSystemErrors)
{
    // An empty name is treated like a missing service, and a name not known to the mapping ends as
    // ERROR_GEN_FAILURE.
    const struct
    {
        QString Name;
        std::uint32_t Error;
    } Cases[] = {
        {"", ERROR_CALL_NOT_IMPLEMENTED},
        {"org.freedesktop.DBus.Error.ServiceUnknown", ERROR_CALL_NOT_IMPLEMENTED},
        {"org.freedesktop.DBus.Error.UnknownMethod", ERROR_CALL_NOT_IMPLEMENTED},
        {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", ERROR_ACCESS_DENIED},
        {"org.freedesktop.DBus.Error.AccessDenied", ERROR_ACCESS_DENIED},
        {"org.freedesktop.DBus.Error.NoReply", ERROR_TIMEOUT},
        {"org.freedesktop.login1.OperationInProgress", ERROR_BUSY},
        {"org.freedesktop.login1.NoSessionForPID", ERROR_NOT_FOUND},
        {"org.freedesktop.login1.SleepVerbNotSupported", ERROR_NOT_SUPPORTED},
        {"org.example.Unheard.Of", ERROR_GEN_FAILURE},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(LogindErrorToSystemError(C.Name), C.Error) << C.Name.toStdString();
}

TEST(LogindSessions, WhichSessionsAreLogonSessions)
{
    // Class and state decide together: "user" counts while active or online but not while closing,
    // and a greeter does not count even when online.
    const struct
    {
        QString Class, State;
        bool Counts;
    } Cases[] = {
        {"user", "active", true},      {"user", "online", true},   {"user-early", "online", true},
        {"user", "closing", false},    {"greeter", "online", false}, {"lock-screen", "active", false},
        {"background", "online", false}, {"manager", "active", false},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(IsLogonSession(C.Class, C.State), C.Counts) << (C.Class + " " + C.State).toStdString();
}

} // namespace
