// Registered tasks through the D-Bus backend against a stand-in service
// manager (vx_fake_systemd) on a private bus: the calls and their arguments
// go out as they would to systemd, and unit states come back from a script.
#include "platform/SystemdSchedulerService.h"
#include "platform/WinTaskScheduler.h"

#include "core/sys/WinApiUtils.h"
#include "core/text/SystemErrors.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Name under which Qt keeps the connection to the private bus. SetUp passes it twice to the
// service, so the unit calls and SetUserLinger land in one record, and TearDown closes the
// connection by the same name.
const QString BusName = QStringLiteral("vx-fake-systemd");

// Months and days count from 1. The time goes in as milliseconds of the day: 8:30 is 510 minutes,
// or 30,600,000 ms. A date that can't be encoded fails the test but doesn't end it.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(EncodeDateTime(QDate(Y, M, D), (H * 60 + N) * 60000LL, t));
    return t;
}

// systemd gives its timestamps in microseconds since the epoch, so the local time becomes
// milliseconds and then times 1000. JSON numbers are doubles; dates of 2026 are near 1.8e15, below
// 2^53, so no microsecond is lost.
double Usec(TDateTime T)
{
    const QDateTime d = DateTimeToQDateTime(T);
    return double(QDateTime(d.date(), d.time(), Qt::LocalTime).toMSecsSinceEpoch()) * 1000;
}

class SystemdSchedulerTest : public ::testing::Test
{
protected:
    QTemporaryDir Home;
    vxtest::PrivateBus Bus;
    // Shared with the scheduler through SetSchedulerService, so a test can call the same object
    // that the registrations use.
    std::shared_ptr<TSystemdSchedulerService> Service;

    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        // Set before anything is created, so that units and task files go to the temporary folder
        // and not to the user's own configuration.
        qputenv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", Home.filePath("state").toUtf8());
        WriteState({});
        ASSERT_TRUE(Bus.Start(QStringLiteral("vx_fake_systemd"), {Home.filePath("state.json")}));
        ASSERT_TRUE(QDBusConnection::connectToBus(Bus.Address(), BusName).isConnected());
        Service = std::make_shared<TSystemdSchedulerService>(BusName, BusName, Home.filePath("config/systemd/user"));
        SetSchedulerService(Service);
    }
    void TearDown() override
    {
        // Taken down in reverse: the scheduler lets go of the service first, then the connection
        // closes, then the bus it led to ends.
        SetSchedulerService(nullptr);
        QDBusConnection::disconnectFromBus(BusName);
        Bus.Stop();
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }

    // Replaces the whole script. What a call leaves out is no longer in force: a state with only
    // "fail" forgets the units set before, and the next state forgets that failure.
    void WriteState(const QJsonObject &State)
    {
        vxtest::WriteFile(Home.filePath("state.json"), QJsonDocument(State).toJson());
    }

    // The calls recorded since the last look.
    QStringList NewCalls()
    {
        // A call that acts nothing marks the end of what came before.
        Service->CleanUnit(QStringLiteral("mark"), {QStringLiteral("mark")});
        EXPECT_TRUE(Bus.WaitForCall(QStringLiteral("CleanUnit mark mark")));
        QStringList all = Bus.Calls();
        // The position counts the raw record, marks included, and so has to be taken before the
        // marks are removed. Five calls and a mark move it on by six.
        QStringList fresh = all.mid(FSeen);
        FSeen = int(all.size());
        fresh.removeAll(QStringLiteral("CleanUnit mark mark"));
        return fresh;
    }

    // Two weekly triggers, Monday (0x02) and Friday (0x20), so that the job gets two timers, -t0
    // and -t1, and the lists of calls show their order.
    std::unique_ptr<TWinTask> WeeklyTask()
    {
        auto task = std::make_unique<TWinTask>();
        TWinTaskAction *a = task->NewAction(taExec);
        a->SetPath("/opt/vx/Voskarex");
        for (int day : {0x02, 0x20}) {
            TWinTaskTrigger *t = task->NewTrigger(ttWeekly);
            t->SetStartTime(At(2026, 3, 2, 8));
            t->SetDaysOfWeek(day);
            t->SetWeeksInterval(1);
        }
        // With this logon type the calls expected of a registration begin with SetUserLinger.
        task->SetLogonType(ltPassword);
        task->Settings().SetStopOnBatteries(false);
        return task;
    }

private:
    int FSeen = 0;
};

TEST_F(SystemdSchedulerTest, ConnectsOnlyToARecentManager)
{
    // An empty state stands for a manager that is accepted. Version 240 below is refused with the
    // same code as a missing manager, while 252 with a distribution suffix is enough.
    EXPECT_EQ(Service->Connect(ProbeTimeoutMs), 0u);
    WriteState({{"version", "240"}});
    EXPECT_EQ(Service->Connect(ProbeTimeoutMs), SCHED_E_SERVICE_NOT_RUNNING);
    WriteState({{"version", "252.22-1~deb12u1"}});
    std::unique_ptr<TWinTaskScheduler> s;
    EXPECT_EQ(CreateTaskScheduler(s), 0u);
    EXPECT_NE(s, nullptr);

    // A bus without a manager, and no bus at all.
    TSystemdSchedulerService nobody(QStringLiteral("vx-no-such-connection"), QString(), Home.path());
    // Connect reports the missing bus by its return value; a call made regardless throws.
    EXPECT_EQ(nobody.Connect(ProbeTimeoutMs), SCHED_E_SERVICE_NOT_RUNNING);
    EXPECT_THROW(nobody.Reload(), ETaskSchedulerError);
    // A leading "v" is skipped; text without a number gives 0, which is older than every accepted
    // version.
    EXPECT_EQ(TSystemdSchedulerService::ManagerVersion("v255"), 255);
    EXPECT_EQ(TSystemdSchedulerService::ManagerVersion("x"), 0);
}

TEST_F(SystemdSchedulerTest, CallsOfRegisterEnableRunStopAndDelete)
{
    std::unique_ptr<TWinTaskScheduler> s;
    ASSERT_EQ(CreateTaskScheduler(s), 0u);
    auto task = WeeklyTask();
    // Throws away what connecting has recorded, so that the next list holds the calls of the
    // registration alone.
    NewCalls();
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", "pw"), 0) << s->TaskFolder()->ErrorMessage().toStdString();
    const QString b = "voskara-Job";
    const QString uid = QString::number(::getuid());
    // The order matters: the manager has to reload before it can see the new files, and enable
    // them before the timers start. The flags of EnableUnitFiles mean not just for this boot, and
    // replace existing links; those of SetUserLinger mean on, and asking the user is allowed.
    EXPECT_EQ(NewCalls(), (QStringList{"SetUserLinger " + uid + " true true", "Reload",
                                       "EnableUnitFiles " + b + "-t0.timer," + b + "-t1.timer false true",
                                       "StartUnit " + b + "-t0.timer replace", "StartUnit " + b + "-t1.timer replace"}));

    // Units that the manager knows: the timers are stopped before they are replaced.
    QJsonObject units;
    for (const QString &u : {b + ".service", b + "-t0.service", b + "-t1.service", b + "-t0.timer", b + "-t1.timer"})
        units[u] = QJsonObject{{"LoadState", "loaded"}, {"ActiveState", u.endsWith(".timer") ? "active" : "inactive"}};
    WriteState({{"units", units}});
    TWinRegisteredTask *r = s->TaskFolder()->GetTask(0);
    // Switching off and on leaves the unit files as they are, so neither list has a Reload or a
    // SetUserLinger.
    r->SetEnabled(false);
    EXPECT_EQ(NewCalls(), (QStringList{"DisableUnitFiles " + b + "-t0.timer," + b + "-t1.timer false",
                                       "StopUnit " + b + "-t0.timer replace", "StopUnit " + b + "-t1.timer replace"}));
    r->SetEnabled(true);
    EXPECT_EQ(NewCalls(), (QStringList{"EnableUnitFiles " + b + "-t0.timer," + b + "-t1.timer false true",
                                       "StartUnit " + b + "-t0.timer replace", "StartUnit " + b + "-t1.timer replace"}));

    // A run on demand starts the service without a trigger number. The new state then shows only
    // the service of the second trigger as active, and Stop has to find that one and leave the
    // idle ones alone.
    r->Run();
    units[b + "-t1.service"] = QJsonObject{{"LoadState", "loaded"}, {"ActiveState", "active"}};
    WriteState({{"units", units}});
    r->Stop();
    EXPECT_EQ(NewCalls(), (QStringList{"StartUnit " + b + ".service replace", "StopUnit " + b + "-t1.service replace"}));

    // Registered as "Job" and deleted as "job": names are found regardless of case.
    ASSERT_TRUE(s->TaskFolder()->DeleteTask("job"));
    const QStringList del = NewCalls();
    EXPECT_EQ(del.first(), "DisableUnitFiles " + b + "-t0.timer," + b + "-t1.timer false");
    // Lingering that the registration switched on goes off with the task.
    EXPECT_EQ(del.last(), Service->Lingering() ? QString("Reload") : "SetUserLinger " + uid + " false false");
    EXPECT_EQ(QDir(Home.filePath("config/systemd/user")).entryList(QDir::Files), QStringList());

    // A refusal of the manager is access denied, anything else a failure; both put back.
    WriteState({{"fail", QJsonObject{{"Reload", "org.freedesktop.DBus.Error.AccessDenied"}}}});
    // A failed registration returns -1 and leaves its reason in ErrorCode and ErrorMessage.
    // 0x80070005 wraps the Win32 code 5, access denied; 0x80004005 further down is the general
    // failure.
    EXPECT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), -1);
    EXPECT_EQ(s->TaskFolder()->ErrorCode(), 0x80070005u);
    EXPECT_EQ(s->TaskFolder()->ErrorMessage(), "scripted failure of Reload");
    WriteState({{"fail", QJsonObject{{"StartUnit", "org.freedesktop.systemd1.NoSuchUnit"}}}});
    EXPECT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), -1);
    EXPECT_EQ(s->TaskFolder()->ErrorCode(), 0x80004005u);
    // StartUnit comes after the files are written, so this failure shows that both the units and
    // the stored task are removed again.
    EXPECT_EQ(QDir(Home.filePath("config/systemd/user")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(Home.filePath("config/Voskara6/scheduler")).entryList(QDir::Files), QStringList());
    WriteState({{"fail", QJsonObject{{"SetUserLinger", "org.freedesktop.DBus.Error.AccessDenied"}}}});
    EXPECT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), -1);
    // The low 16 bits hold the Win32 code. A refusal of SetUserLinger has a code of its own,
    // unlike the same refusal of Reload.
    EXPECT_EQ(s->TaskFolder()->ErrorCode() & 0xFFFF, ERROR_ACCOUNT_RESTRICTION);
}

TEST_F(SystemdSchedulerTest, UnitPropertiesGiveStatusAndRunTimes)
{
    std::unique_ptr<TWinTaskScheduler> s;
    ASSERT_EQ(CreateTaskScheduler(s), 0u);
    auto task = std::make_unique<TWinTask>();
    task->NewAction(taExec)->SetPath("/opt/vx/Voskarex");
    task->SetLogonType(ltToken);
    task->Settings().SetStopOnBatteries(false);
    TWinTaskTrigger *t = task->NewTrigger(ttDaily);
    t->SetStartTime(At(2026, 3, 1, 8));
    // From 1 March every third day gives the 1st, 4th and 7th. The cases below therefore start on
    // the 4th, while the timer's next elapse, the 5th, is no run day.
    t->SetDaysInterval(3);
    ASSERT_EQ(s->TaskFolder()->RegisterTask("Job", task.get(), "", ""), 0);
    TWinRegisteredTask *r = s->TaskFolder()->GetTask(0);
    const QString b = "voskara-Job";

    // One state of the trigger's service and what the task has to report for it. Started is 0 if
    // it never ran. Code tells how the process ended, 1 for an exit and 2 for a signal, and Status
    // holds the exit code or the signal number.
    struct Case
    {
        const char *Active;
        double Started;
        int Code, Status;
        TWinTaskStatus Expected;
        int Result;
    };
    // An exit code is passed on, as the 4 here, but signal 9 must not look like exit code 9 and
    // becomes E_FAIL.
    const Case cases[] = {
        {"inactive", 0, 0, 0, tsReady, int(SCHED_S_TASK_HAS_NOT_RUN)},
        {"active", Usec(At(2026, 3, 4, 8)), 0, 0, tsRunning, int(SCHED_S_TASK_RUNNING)},
        {"inactive", Usec(At(2026, 3, 4, 8)), 1, 0, tsReady, 0},
        {"failed", Usec(At(2026, 3, 4, 8)), 1, 4, tsReady, 4},
        {"inactive", Usec(At(2026, 3, 4, 8)), 2, 9, tsReady, int(E_FAIL)},
    };
    for (const Case &c : cases) {
        const QJsonObject loaded{{"LoadState", "loaded"}};
        // The service for runs on demand has no start time here, so the values have to come from
        // the service of the trigger. Each round rewrites the file, so a getter that kept the
        // answer of the round before would fail.
        WriteState({{"units", QJsonObject{
            {b + ".service", loaded},
            {b + "-t0.service", QJsonObject{{"LoadState", "loaded"}, {"ActiveState", c.Active},
                                             {"ExecMainStartTimestamp", c.Started}, {"ExecMainCode", c.Code},
                                             {"ExecMainStatus", c.Status}}},
            {b + "-t0.timer", QJsonObject{{"LoadState", "loaded"}, {"NextElapseUSecRealtime", Usec(At(2026, 3, 5, 8))}}}}}});
        EXPECT_EQ(r->Status(), c.Expected) << c.Active;
        EXPECT_EQ(r->LastResult(), c.Result) << c.Active;
        // Times are fractions of a day, so 1e-7 allows about 9 ms for rounding.
        EXPECT_NEAR(r->LastRunTime(), c.Started ? At(2026, 3, 4, 8) : 0, 1e-7) << c.Active;
        // The timer elapses daily; the trigger's own next day is the 7th.
        EXPECT_NEAR(r->NextRunTime(), At(2026, 3, 7, 8), 1e-7);
    }
    // Units the manager doesn't know and a manager that doesn't answer both read as unknown.
    // Asking for the status doesn't throw, but Stop does.
    WriteState({});
    EXPECT_EQ(r->Status(), tsUnknown);
    WriteState({{"fail", QJsonObject{{"LoadUnit", "org.freedesktop.DBus.Error.NoReply"}}}});
    EXPECT_EQ(r->Status(), tsUnknown);
    EXPECT_THROW(r->Stop(), ETaskSchedulerError);
}

} // namespace
