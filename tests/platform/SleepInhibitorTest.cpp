/*
 * Checks that TKeepAwake takes a hold when built and gives it back when destroyed, and that work
 * goes on without one. The fixture sends the holds to a recorder; the last test runs the logind
 * version on a dead bus connection.
 */
#include "platform/SleepInhibitor.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

namespace {

class SleepInhibitorTest : public ::testing::Test
{
protected:
    void SetUp() override { SetSleepInhibitor(Recorder); }
    void TearDown() override { SetSleepInhibitor(nullptr); }
    std::shared_ptr<TRecordingSleepInhibitor> Recorder = std::make_shared<TRecordingSleepInhibitor>();
};

TEST_F(SleepInhibitorTest, KeepAwakeHoldsForItsLifetime)
{
    {
        TKeepAwake awake(false);
        EXPECT_TRUE(awake.Held());
        EXPECT_TRUE(Recorder->Held());
    }
    EXPECT_FALSE(Recorder->Held());
    {
        // True asks for a hold on sleep alone, while false above also covers idle.
        TKeepAwake awake(true);
        EXPECT_TRUE(awake.Held());
    }
    EXPECT_EQ(Recorder->Calls(), (QStringList{"acquire sleep:idle", "release", "acquire sleep", "release"}));
}

TEST_F(SleepInhibitorTest, RunGoesOnWhenNoHoldCanBeHad)
{
    Recorder->AcquireResult = false;
    {
        TKeepAwake awake(false);
        EXPECT_FALSE(awake.Held());
    }
    // No "release" follows, because a hold that was refused must not be given back.
    EXPECT_EQ(Recorder->Calls(), QStringList{"acquire sleep:idle"});
}

TEST(LogindSleepInhibitor, WithoutABusAcquireFailsQuietly)
{
    const QString name = "vx-test-no-bus";
    EXPECT_FALSE(QDBusConnection::connectToBus("unix:path=/nonexistent/voskara-bus", name).isConnected());
    TLogindSleepInhibitor inhibitor(name, 1000);
    EXPECT_FALSE(inhibitor.Acquire(false));
    EXPECT_FALSE(inhibitor.Held());
    // Releasing without a hold must do no harm.
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
    QDBusConnection::disconnectFromBus(name);

    // A connection name that was never opened counts the same.
    TLogindSleepInhibitor unnamed("vx-test-never-opened", 1000);
    EXPECT_FALSE(unnamed.Acquire(true));
}

} // namespace
