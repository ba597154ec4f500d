// The helper vxsched on a real store: the due check of triggers that run
// every few days, the stop at the end of a repetition only on run days, and
// the watcher of resumes and of the battery against stand-ins on a private
// bus (vx_fake_systemd).
#include "schedule/SchedHelper.h"

#include "platform/TaskStore.h"
#include "platform/WinTaskScheduler.h"
#include "tests/platform/support/PrivateScheduler.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tasks are registered through a TWinTaskScheduler into the store of a private scheduler, and the
// helper's functions are then called with the name of the unit that belongs to the task. Due
// checks also depend on a last-pass stamp kept per unit and trigger, which the tests set back by
// hand. Stops and timer starts are not carried out: the recording service lists them as text, and
// the tests compare that list. The watcher gets its signals over a bus connection registered under
// this name, so the connection must be open before the watcher is made.
const QString BusName = QStringLiteral("vx-fake-power");
// Date-time values count in days, so a second is the matching fraction and offsets can simply be
// added.
constexpr double Day = 1.0;
constexpr double Second = 1.0 / SecsPerDay;

// Fixture with an own store and a recording service for each test. The members are destroyed in
// reverse order, so the references and the scheduler must stay below Private, which they depend
// on.
class SchedHelperTest : public ::testing::Test
{
protected:
    vxtest::TPrivateScheduler Private;
    QTemporaryDir &Home = Private.Home;
    std::shared_ptr<TRecordingSchedulerService> &Service = Private.Service;
    std::unique_ptr<TWinTaskScheduler> Scheduler;

    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        ASSERT_EQ(CreateTaskScheduler(Scheduler), 0u);
    }
    void TearDown() override { Scheduler.reset(); }

    // Gives a task with an action and a logon type but no trigger; the caller adds the trigger and
    // registers the task.
    static std::unique_ptr<TWinTask> NewTask()
    {
        auto task = std::make_unique<TWinTask>();
        task->NewAction(taExec)->SetPath("/opt/vx/Voskarex");
        task->SetLogonType(ltToken);
        return task;
    }
    // A task run every DaysInterval days from Start.
    void RegisterEvery(const QString &Name, int DaysInterval, TDateTime Start, std::uint32_t Interval = 0,
                       std::uint32_t Duration = 0)
    {
        auto task = NewTask();
        TWinTaskTrigger *t = task->NewTrigger(ttDaily);
        t->SetStartTime(Start);
        t->SetDaysInterval(DaysInterval);
        // With an Interval of 0 the trigger fires once on its day, and Duration is ignored.
        if (Interval) {
            t->SetInterval(Interval);
            t->SetDuration(Duration);
            t->SetStopAtDurationEnd(true);
        }
        // A negative result means failure. The assertion leaves only this helper, so the calling
        // test goes on after reporting it.
        ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, task.get(), "", ""), 0)
            << Scheduler->TaskFolder()->ErrorMessage().toStdString();
    }
    // Whole seconds, as the timers and the stamps keep them.
    static TDateTime NowSeconds()
    {
        // Without the rounding, a stamp read back from the store could differ from the time that
        // was written, and the exact comparison in the due check would fail.
        return std::floor(Now() * SecsPerDay) / SecsPerDay;
    }
};

// A task is due only on its own run days and only once for each of them.
TEST_F(SchedHelperTest, DueCheckOfAnEveryTwoDaysTrigger)
{
    // Taken once, so that the starts, the stamps and the checks all refer to the same instant.
    const TDateTime now = NowSeconds();
    // With a two-day step the runs fall at now - 2 days - 5 s and at now - 5 s, so one has just
    // come due.
    RegisterEvery("Started two days ago", 2, now - 2 * Day - 5 * Second);
    // The runs fall at now - 1 day - 5 s and at now + 1 day - 5 s, so today is not a run day.
    RegisterEvery("Started yesterday", 2, now - Day - 5 * Second);
    // Same start as the first task, but its stamp is not set back below, and that alone makes it
    // skip.
    RegisterEvery("Registered today", 2, now - 2 * Day - 5 * Second);
    // Unit names carry a space as \x20. The stamp of three days ago lies before both starts, so it
    // cannot be what holds a run back.
    for (const char *name : {"voskara-Started\\x20two\\x20days\\x20ago", "voskara-Started\\x20yesterday"})
        ASSERT_EQ(WriteLastPass(name, 0, now - 3 * Day), 0u);

    EXPECT_EQ(SchedDue("voskara-Started\\x20yesterday", 0, now), SchedSkip);
    EXPECT_EQ(SchedDue("voskara-Registered\\x20today", 0, now), SchedSkip);
    EXPECT_EQ(SchedDue("voskara-Started\\x20two\\x20days\\x20ago", 0, now), SchedRun);
    // The check before this one stored now as the last pass, so the same question is answered with
    // a skip.
    EXPECT_EQ(SchedDue("voskara-Started\\x20two\\x20days\\x20ago", 0, now), SchedSkip);
    EXPECT_EQ(ReadLastPass("voskara-Started\\x20two\\x20days\\x20ago", 0), now);

    // The program itself, as the unit's ExecCondition= runs it.
    ASSERT_EQ(WriteLastPass("voskara-Started\\x20two\\x20days\\x20ago", 0, now - 3 * Day), 0u);
    // Runs the built helper from the directory of the test program and returns its exit code,
    // which uses the same values as SchedDue. It reads its own clock, slightly later than now.
    const auto run = [&](const QStringList &Args) {
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + "/vxsched", Args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    EXPECT_EQ(run({"-due", "voskara-Started\\x20two\\x20days\\x20ago", "0"}), SchedRun);
    EXPECT_EQ(run({"-due", "voskara-Started\\x20two\\x20days\\x20ago", "0"}), SchedSkip);
    // An unknown task, and below it a trigger index the task does not have, are told apart from a
    // plain skip.
    EXPECT_EQ(run({"-due", "voskara-Nothing", "0"}), SchedBroken);
    EXPECT_EQ(run({"-due", "voskara-Started\\x20yesterday", "7"}), SchedBroken);

    // A definition that cannot be read is a failure, never a run.
    vxtest::WriteFile(TaskStoreRoot() + "/Started yesterday.xml", "<Task><broken");
    // The same call gave a skip while the definition was still readable.
    EXPECT_EQ(SchedDue("voskara-Started\\x20yesterday", 0, now), SchedBroken);
}

TEST_F(SchedHelperTest, EndOfRepetitionStopsOnlyOnRunDays)
{
    // 08:00 four days ago; with a two-day step the run days are start, start + 2 and start + 4
    // days.
    const TDateTime start = std::floor(NowSeconds()) - 4 * Day + 8.0 / 24;
    // Every 2 days from 08:00, hourly for 4 hours, stopped at the end.
    RegisterEvery("Rep", 2, start, 3600, 4 * 3600);
    // Its service is active as well, so a stop that reached beyond the named task would show up in
    // the calls.
    RegisterEvery("Other", 1, start);
    TUnitState active;
    active.LoadState = "loaded";
    active.ActiveState = "active";
    Service->States["voskara-Rep-t0.service"] = active;
    Service->States["voskara-Other.service"] = active;

    // Drops what the registrations recorded, so that only the stops are compared.
    Service->ClearCalls();
    // The result is SchedRun here too, so only the empty call list shows that nothing was stopped.
    EXPECT_EQ(SchedStop(*Service, "voskara-Rep", 0, start + 3 * Day + 4.0 / 24), SchedRun); // not a run day
    EXPECT_EQ(Service->Calls(), QStringList());
    // The repetition ends at 08:00 + 4 h = 12:00; a check two seconds later still belongs to that
    // end.
    EXPECT_EQ(SchedStop(*Service, "voskara-Rep", 0, start + 2 * Day + 4.0 / 24 + 2 * Second), SchedRun);
    EXPECT_EQ(Service->Calls(), QStringList{"stop voskara-Rep-t0.service"});
}

TEST_F(SchedHelperTest, WatcherStartsWakeUpTimersAndStopsOnBattery)
{
    // Registers a task whose trigger is the event of waking up, switched on or off as a whole.
    const auto wakeTask = [&](const QString &Name, bool Enabled) {
        auto task = NewTask();
        TWinTaskTrigger *t = task->NewTrigger(ttEvent);
        t->SetSubscription(WakeUpEventQuery);
        task->Settings().SetEnabled(Enabled);
        ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, task.get(), "", ""), 0)
            << Scheduler->TaskFolder()->ErrorMessage().toStdString();
    };
    wakeTask("Wake", true);
    wakeTask("Off", false);
    for (const char *name : {"Battery", "Mains"}) {
        auto task = NewTask();
        TWinTaskTrigger *t = task->NewTrigger(ttDaily);
        t->SetStartTime(Now() - Day);
        // The two tasks differ only in this setting, so it alone decides which one is stopped.
        task->Settings().SetStopOnBatteries(QString(name) == "Battery");
        ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(name, task.get(), "", ""), 0);
    }
    TUnitState active;
    active.LoadState = "loaded";
    active.ActiveState = "active";
    Service->States["voskara-Battery.service"] = active;
    Service->States["voskara-Mains.service"] = active;

    QTemporaryDir dir;
    vxtest::WriteFile(dir.filePath("state.json"), "{}");
    vxtest::PrivateBus bus;
    ASSERT_TRUE(bus.Start("vx_fake_systemd", {dir.filePath("state.json")}));
    ASSERT_TRUE(QDBusConnection::connectToBus(bus.Address(), BusName).isConnected());
    {
        // The inner block destroys the watcher before its connection is closed and the bus
        // stopped.
        TSchedWatcher watcher(Service, BusName);
        ASSERT_TRUE(watcher.Start());
        // The signals arrive through the event loop, so it must run while waiting. The list is
        // read once more at the end, which covers a call made in the last round.
        const auto waitFor = [&](const QString &Call) {
            const QDeadlineTimer deadline(20000);
            while (!Service->Calls().contains(Call) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return Service->Calls().contains(Call);
        };
        Service->ClearCalls();
        bus.Send("resume");
        EXPECT_TRUE(waitFor("start voskara-Wake-t0.timer"));
        // Sent only after the first wait, which fixes the order of the two recorded calls.
        bus.Send("battery true");
        EXPECT_TRUE(waitFor("stop voskara-Battery.service"));
        // The whole list is compared, so a start of the disabled task or a stop of the mains task
        // would fail here.
        EXPECT_EQ(Service->Calls(), (QStringList{"start voskara-Wake-t0.timer", "stop voskara-Battery.service"}));
    }
    QDBusConnection::disconnectFromBus(BusName);
    bus.Stop();

    // Without a system bus the watcher idles.
    TSchedWatcher idle(Service, QStringLiteral("vx-no-such-bus"));
    EXPECT_FALSE(idle.Start());
}

} // namespace
