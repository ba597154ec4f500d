// What a registration leaves on disk, checked by the system's own tools:
// units that `systemd-analyze verify` takes, an autostart entry that
// `desktop-file-validate` takes and whose command starts the logon timer;
// and, where a user manager runs, a task that really runs.
#include "platform/WinTaskScheduler.h"

#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "platform/DesktopLinks.h"
#include "platform/SystemdSchedulerService.h"
#include "tests/platform/support/VerifyUnits.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. It has to
// be used directly in the body of a test.
#define REQUIRE_TOOL(name)                                                                                     \
    if (FindProgram(name).isEmpty())                                                                           \
    GTEST_SKIP() << name << " is not installed"

class WinTaskSchedulerFilesTest : public ::testing::Test
{
protected:
    QTemporaryDir Home;

    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        // Both folders are looked up through the environment, so they have to be set before a
        // scheduler is made.
        qputenv("XDG_CONFIG_HOME", Home.filePath("config").toUtf8());
        qputenv("XDG_STATE_HOME", Home.filePath("state").toUtf8());
    }
    void TearDown() override
    {
        SetSchedulerService(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }
};

TEST_F(WinTaskSchedulerFilesTest, UnitsAndEntriesPassTheSystemsChecks)
{
    REQUIRE_TOOL("systemd-analyze");
    const QString units = Home.filePath("config/systemd/user");
    SetSchedulerService(std::make_shared<TRecordingSchedulerService>(units));
    TWinTaskScheduler s;
    ASSERT_EQ(s.Init(), 0u);
    // The verifier complains about commands that don't exist, so the scheduler program and the
    // action both name one that does.
    s.TaskFolder()->SetSchedProgram("/usr/bin/true");

    TWinTask task;
    task.NewAction(taExec)->SetPath("/usr/bin/true");
    task.SetLogonType(ltToken);
    for (int day : {0x02, 0x20}) {
        TWinTaskTrigger *t = task.NewTrigger(ttWeekly);
        TDateTime start = 0;
        ASSERT_TRUE(EncodeDateTime(QDate(2026, 3, 2), 8 * 3600000LL, start));
        t->SetStartTime(start);
        t->SetDaysOfWeek(day);
        t->SetWeeksInterval(2);
    }
    // Third in order of creation, so its units and its autostart entry carry the number -t2.
    task.NewTrigger(ttLogon)->SetLogonUserId(GetDomainUserName());
    // The dash, the blank and the umlaut each need escaping in a unit name.
    ASSERT_EQ(s.TaskFolder()->RegisterTask("Backup-Daily täglich", &task, "", ""), 0)
        << s.TaskFolder()->ErrorMessage().toStdString();

    QStringList files;
    for (const QString &name : QDir(units).entryList(QDir::Files))
        files << units + "/" + name;
    ASSERT_EQ(files.size(), 1 + 3 * 2 + 1); // run service, three triggers, the watcher
    const vxtest::TToolRun run = vxtest::VerifyUserUnits(files, Home.path(), Home.filePath("runtime"));
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.constData();
    // The verifier can warn and still exit with 0, so its error output has to be empty as well.
    EXPECT_EQ(run.Errors, QByteArray()) << run.Errors.constData();

    // The dash becomes \x2d, the blank \x20 and the umlaut its two UTF-8 bytes, \xc3\xa4. The
    // backslashes are doubled only for C++.
    const QString base = "voskara-Backup\\x2dDaily\\x20t\\xc3\\xa4glich";
    const QString entry = Home.filePath("config/autostart/") + base + "-t2.desktop";
    ASSERT_TRUE(QFile::exists(entry));
    // Without this tool only its own check is left out; the command of the entry is still tested
    // below.
    if (!FindProgram("desktop-file-validate").isEmpty()) {
        const vxtest::TToolRun check = vxtest::RunTool("desktop-file-validate", {entry});
        EXPECT_EQ(check.ExitCode, 0) << check.Output.constData() << check.Errors.constData();
        EXPECT_EQ(check.Output + check.Errors, QByteArray());
    }
    QString exec;
    for (const QByteArray &line : vxtest::ReadFile(entry).split('\n'))
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5));
    QStringList args;
    // Splitting the line again shows that the backslashes of the unit name survive the quoting of
    // the entry and that systemctl gets the true name.
    ASSERT_TRUE(ExecToArgs(exec, args)) << exec.toStdString();
    EXPECT_EQ(args, (QStringList{"/usr/bin/systemctl", "--user", "start", base + "-t2.timer"}));
}

// A one-time task a minute ahead under the real user manager.
TEST_F(WinTaskSchedulerFilesTest, ATaskRunsUnderTheUserManager)
{
    REQUIRE_TOOL("systemctl");
    // Empty connection names here, since this test wants the real user manager and no private bus.
    auto service = std::make_shared<TSystemdSchedulerService>(QString(), QString(), DefaultUnitFolder());
    if (service->Connect(ProbeTimeoutMs) != 0)
        GTEST_SKIP() << "no user manager runs";
    SetSchedulerService(service);
    std::unique_ptr<TWinTaskScheduler> s;
    ASSERT_EQ(CreateTaskScheduler(s), 0u);
    const QString out = Home.filePath("ran");
    TWinTask task;
    TWinTaskAction *a = task.NewAction(taExec);
    a->SetPath("/usr/bin/touch");
    // Quoted so that a folder with a blank in it stays one argument.
    a->SetArguments("\"" + out + "\"");
    task.SetLogonType(ltToken);
    task.Settings().SetStopOnBatteries(false);
    task.Settings().SetDisallowOnBatteries(false);
    TWinTaskTrigger *t = task.NewTrigger(ttTime);
    // A day has 1440 minutes, so this rounds one minute from now up to a full minute. At 10:00:20
    // that gives 10:02:00; the start is always one to two minutes ahead and can't have passed when
    // the timer is set.
    t->SetStartTime(std::ceil((Now() + 1.0 / 1440) * 1440) / 1440);
    // The process number keeps test runs at the same time from sharing a task in the real manager.
    const QString name = "vx-test-" + QString::number(QCoreApplication::applicationPid());
    ASSERT_GE(s->TaskFolder()->RegisterTask(name, &task, "", ""), 0) << s->TaskFolder()->ErrorMessage().toStdString();
    TWinRegisteredTask *r = s->TaskFolder()->GetTask(s->TaskFolder()->IndexOfTask(name));
    // Three minutes: up to two until the start, and at least one more for the run itself.
    const QDeadlineTimer deadline(180000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(200);
    // From here on the checks are EXPECT, so that a failure still reaches DeleteTask and the task
    // doesn't stay with the user.
    EXPECT_TRUE(QFile::exists(out));
    const QDeadlineTimer settled(20000);
    // The file can appear before the manager reports the run, so the time is polled too. A value
    // below 1 means no run yet.
    while (r->LastRunTime() < 1 && !settled.hasExpired())
        QThread::msleep(200);
    EXPECT_GT(r->LastRunTime(), 0);
    EXPECT_EQ(r->LastResult(), 0);
    r->SetEnabled(false);
    const vxtest::TToolRun timers = vxtest::RunTool("systemctl", {"--user", "list-timers", "--all"});
    // The list covers inactive timers as well, so a disabled task must have left it entirely.
    EXPECT_FALSE(timers.Output.contains(r->UnitBase().toUtf8() + "-t0.timer"));
    EXPECT_TRUE(s->TaskFolder()->DeleteTask(name));
}

} // namespace
