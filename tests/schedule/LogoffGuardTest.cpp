/*
 * Plays session ends, sleep and shutdown against TLogoffGuard and checks what it does and in which
 * order. Backend stands for the system and lists the calls made to it, while Wire fills the
 * guard's Seams so that backups, timer and finish each leave a word in Done. Work handed to Later
 * waits in Queued until RunQueued is called. Wire comes before Arm, so that the guard finds its
 * seams set.
 */
#include "schedule/LogoffGuard.h"

#include "core/settings/BuConsts.h"
#include "platform/EventLog.h"

#include <gtest/gtest.h>

namespace {

class TRecordingEventLog : public TEventLog
{
public:
    bool IsAvailable(const QString &) override { return true; }
    std::uint32_t Write(const QString &, std::uint16_t, std::uint16_t, std::uint32_t EventID,
                        const QStringList &Strings) override
    {
        // The ID is written in hex without a prefix, so 0x4000000C with the single string logoff
        // becomes "4000000c logoff", the form the tests compare with.
        Events << QStringLiteral("%1 %2").arg(EventID, 0, 16).arg(Strings.join('|'));
        return 0;
    }
    QStringList Events;
};

class LogoffGuardTest : public ::testing::Test
{
protected:
    std::shared_ptr<TRecordingSessionEnd> Backend = std::make_shared<TRecordingSessionEnd>();
    std::shared_ptr<TRecordingEventLog> Log = std::make_shared<TRecordingEventLog>();
    bool LogoffActive = true;
    QStringList Done; // what the program did, in order
    std::vector<std::function<void()>> Queued;

    void SetUp() override
    {
        SetEventLog(Log);
        EventLogAvailable = true;
    }
    void TearDown() override
    {
        // The event log is global state, so it is taken out again; otherwise later tests would
        // write into the log of a finished one.
        SetEventLog(nullptr);
        EventLogAvailable = false;
    }

    void Wire(TLogoffGuard &Guard)
    {
        Guard.StartupDelay = 30;
        Guard.Seams.LogOffActive = [this] { return LogoffActive; };
        Guard.Seams.RunLogoffBackups = [this] {
            // BlockHeld is read at the moment the backups run, so Done shows whether they ran
            // under the block.
            Done << (Backend->BlockHeld ? "backups (blocked)" : "backups");
        };
        Guard.Seams.LogoffBackupNames = [] { return QStringList{"Evening", "Docs"}; };
        Guard.Seams.StopTimer = [this] { Done << "timer off"; };
        Guard.Seams.RestartTimer = [this](int Seconds) { Done << QStringLiteral("timer in %1 s").arg(Seconds); };
        Guard.Seams.Later = [this](const std::function<void()> &Work) { Queued.push_back(Work); };
        Guard.Seams.Finished = [this] { Done << "finished"; };
    }

    void RunQueued()
    {
        // The list is moved out first, so work that queues more adds it for the next call and does
        // not disturb this loop.
        auto Work = std::move(Queued);
        Queued.clear();
        for (auto &W : Work)
            W();
    }
};

TEST_F(LogoffGuardTest, ARefusedLogoffRunsTheBackupsThenEndsTheSession)
{
    TLogoffGuard Guard(Backend);
    Wire(Guard);
    EXPECT_TRUE(Guard.Arm());
    EXPECT_TRUE(Backend->DelayHeld);

    EXPECT_FALSE(Backend->Query());
    EXPECT_TRUE(Backend->BlockHeld);
    EXPECT_TRUE(Done.isEmpty()) << "the refusal returns before the backups";
    // The second query must not queue a second run, or Done would show the backups twice.
    EXPECT_FALSE(Backend->Query()) << "asked again while they wait";
    RunQueued();
    EXPECT_EQ(Done, (QStringList{"backups (blocked)", "finished"}));
    EXPECT_FALSE(Backend->BlockHeld);
    EXPECT_FALSE(Backend->DelayHeld);
    // Locks released before the session manager is asked; never a terminate.
    const qsizetype End = Backend->Calls.indexOf("EndSession");
    // indexOf gives -1 for a call that is not in the list, so this has to hold before the order is
    // compared.
    ASSERT_GE(End, 0);
    EXPECT_LT(Backend->Calls.indexOf("ReleaseBlock"), End);
    EXPECT_TRUE(Backend->Calls.filter("Terminate").isEmpty());
    EXPECT_TRUE(Backend->Calls.filter("HoldBlock:").front().contains("is interrupting logoff process"));
    EXPECT_EQ(Log->Events, QStringList{"4000000c logoff"});
    // The repeated query passes.
    EXPECT_TRUE(Backend->Query());
    EXPECT_EQ(Done.size(), 2);
}

TEST_F(LogoffGuardTest, WithoutLogoffSchedulesTheSessionEndsAndNothingRuns)
{
    LogoffActive = false;
    TLogoffGuard Guard(Backend);
    Wire(Guard);
    Guard.Arm();
    EXPECT_FALSE(Backend->DelayHeld);
    EXPECT_TRUE(Backend->Query());
    RunQueued();
    EXPECT_TRUE(Done.isEmpty());
    EXPECT_TRUE(Backend->Calls.filter("Hold").isEmpty());
}

TEST_F(LogoffGuardTest, SuspendAndResumeStopAndRestartTheTimer)
{
    TLogoffGuard Guard(Backend);
    Wire(Guard);
    Guard.Arm();
    Backend->Sleep(true);
    Backend->Sleep(false);
    EXPECT_EQ(Done, (QStringList{"timer off", "timer in 30 s"}));
}

TEST_F(LogoffGuardTest, AShutdownNobodyAskedAboutIsNotedAndLetGo)
{
    TLogoffGuard Guard(Backend);
    Wire(Guard);
    Guard.Arm();
    // No Query came before, so there was no chance to run backups: the guard drops its delay and
    // logs one event with the names from LogoffBackupNames.
    Backend->Shutdown();
    EXPECT_FALSE(Backend->DelayHeld);
    ASSERT_EQ(Log->Events.size(), 1);
    EXPECT_TRUE(Log->Events.front().startsWith("8000000c ")) << Log->Events.front().toStdString();
    EXPECT_TRUE(Log->Events.front().contains("Evening, Docs")) << Log->Events.front().toStdString();
    EXPECT_TRUE(Done.isEmpty());
}

TEST_F(LogoffGuardTest, NoQueryPathIsReported)
{
    Backend->Queryable = false;
    TLogoffGuard Guard(Backend);
    Wire(Guard);
    EXPECT_FALSE(Guard.Arm());
}

} // namespace
