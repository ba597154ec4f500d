// The units of scheduled tasks checked by systemd's own tools: names as
// systemd-escape makes them, files that `systemd-analyze verify` takes
// without a word, and calendars that elapse exactly at the run times.
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "platform/WinTaskUnits.h"
#include "tests/platform/support/TriggerShape.h"
#include "tests/platform/support/VerifyUnits.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

// H and N are the hour and minute: At(2026, 3, 1, 8, 30) passes 510 minutes as 30,600,000 ms. A
// failed conversion is reported here, and the test goes on.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(EncodeDateTime(QDate(Y, M, D), (H * 60 + N) * 60000LL, t));
    return t;
}

// Skips the calling test, since GTEST_SKIP returns from where it is expanded. Inside a helper it
// would leave only the helper.
#define REQUIRE_TOOL(name)                                                                                     \
    if (FindProgram(name).isEmpty())                                                                           \
    GTEST_SKIP() << name << " is not installed"

TEST(WinTaskUnitsCheck, NamesAreEscapedAsSystemdEscapes)
{
    REQUIRE_TOOL("systemd-escape");
    // systemd keeps letters, digits, colons, underscores and dots, but escapes a dot at the start.
    // A slash turns into a dash, which is why a real dash has to be escaped. The other names cover
    // multi-byte letters, quotes, backslashes and great length.
    const QString names[] = {"Backup-Daily", "Büro täglich", ".x", "a:b", "x.y_z", "100% \"q\" \\ €",
                             QString(192, u'n'), "Voskara/Sub/Task"};
    for (const QString &name : names) {
        // The double dash ends the options, so a name is never read as one.
        const vxtest::TToolRun escaped = vxtest::RunTool("systemd-escape", {"--", name});
        ASSERT_EQ(escaped.ExitCode, 0) << escaped.Errors.constData();
        EXPECT_EQ(SystemdEscape(name), QString::fromUtf8(escaped.Output).trimmed()) << name.toStdString();
        const vxtest::TToolRun back = vxtest::RunTool("systemd-escape", {"--unescape", "--", SystemdEscape(name)});
        // Only the line feed of the tool is cut off. Trimming would also hide a blank lost or
        // added at the end of the name.
        EXPECT_EQ(QString::fromUtf8(back.Output).chopped(1), name) << name.toStdString();
    }
    // Plain letters aren't escaped and count one byte each, so 192 of them just fill the limit.
    // One more is refused with an exception and not cut short, as a cut name could match that of
    // another task.
    EXPECT_EQ(TaskUnitBase("", QString(192, u'n')).toUtf8().size(), MaxUnitBaseLength);
    EXPECT_THROW(TaskUnitBase("", QString(193, u'n')), ETaskSchedulerError);
}

// A program that writes its arguments, each ended by a null byte, to Out.
QString WriteRecorder(const QString &Dir, const QString &Out)
{
    QDir().mkpath(Dir);
    const QString path = Dir + "/recorder";
    QString quoted = Out;
    // Inside single quotes the shell knows no escape, so each quote in the path closes the string,
    // adds an escaped quote and opens it again.
    quoted.replace("'", "'\\''");
    // printf repeats its format for each argument. The null bytes keep blanks, line feeds and
    // empty arguments apart; without any arguments a single null byte is still written.
    vxtest::WriteFile(path, ("#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + quoted + "'\n").toUtf8());
    // The owner's right to execute is needed for the verifier to accept the command and for
    // systemd to start it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Every kind that the units express, with the settings that change them.
std::unique_ptr<TWinTask> EveryKind(const QString &Program, const QStringList &Args, const QString &WorkDir)
{
    auto task = std::make_unique<TWinTask>();
    TWinTaskAction *a = task->NewAction(taExec);
    a->SetPath(Program);
    a->SetArguments(JoinCommandLine(Args));
    a->SetWorkingDirectory(WorkDir);
    // These settings apply to the whole task; the daily trigger below sets an execution limit of
    // its own as well.
    task->Settings().SetRunIfMissed(true);
    task->Settings().SetWakeToRun(true);
    task->Settings().SetAllowDemandStart(false);
    task->Settings().SetExecutionTimeLimit(3);

    TWinTaskTrigger *daily = task->NewTrigger(ttDaily);
    daily->SetStartTime(At(2026, 3, 1, 8));
    // Every two hours for six hours, in seconds. StopAtDurationEnd adds another pair of units,
    // which ends the run when the six hours are over.
    daily->SetInterval(7200);
    daily->SetDuration(21600);
    daily->SetStopAtDurationEnd(true);
    daily->SetExecutionTimeLimit(1800);
    TWinTaskTrigger *weekly = task->NewTrigger(ttWeekly);
    weekly->SetStartTime(At(2026, 3, 1, 8, 30));
    // Days of the week count from Sunday as bit 0, so 0x22 is Monday (0x02) and Friday (0x20).
    weekly->SetDaysOfWeek(0x22);
    weekly->SetWeeksInterval(2);
    weekly->SetRandomDelay(600);
    TWinTaskTrigger *monthly = task->NewTrigger(ttMonthly);
    monthly->SetStartTime(At(2026, 3, 1, 8, 30));
    // Bit 0 is day 1 and bit 14 is day 15, with the last day as a flag of its own.
    monthly->SetDaysOfMonth(0x4001 | LastDayOfMonthBit);
    // Bit 0 is January and bit 6 is July.
    monthly->SetMonthsOfYear(0x41);
    TWinTaskTrigger *dow = task->NewTrigger(ttMonthlyDow);
    dow->SetStartTime(At(2026, 3, 1, 8, 30));
    // 0x3 takes the first and second week of the month; the day, 2, is Monday.
    dow->SetWeeksOfMonth(0x3 | LastWeekOfMonthBit);
    dow->SetDaysOfWeek(2);
    dow->SetMonthsOfYear(AllMonths);
    TWinTaskTrigger *once = task->NewTrigger(ttTime);
    once->SetStartTime(At(2027, 1, 1, 23, 30));
    // Midnight, half an hour after the only start, so the trigger ends on the day after it began.
    once->SetEndTime(At(2027, 1, 2));
    TWinTaskTrigger *boot = task->NewTrigger(ttBoot);
    boot->SetDelay(300);
    TWinTaskTrigger *logon = task->NewTrigger(ttLogon);
    logon->SetLogonUserId(GetDomainUserName());
    logon->SetDelay(30);
    logon->SetInterval(600);
    logon->SetDuration(3600);
    logon->SetStopAtDurationEnd(true);
    TWinTaskTrigger *wake = task->NewTrigger(ttEvent);
    wake->SetSubscription(WakeUpEventQuery);
    task->NewTrigger(ttRegistration);
    return task;
}

TEST(WinTaskUnitsCheck, EveryExpressibleKindPassesVerify)
{
    REQUIRE_TOOL("systemd-analyze");
    QTemporaryDir root;
    const QString runtime = root.filePath("runtime");
    const QString units = root.filePath("config/systemd/user");
    QDir().mkpath(units);
    const QString program = WriteRecorder(root.filePath("my apps"), root.filePath("out"));
    QDir().mkpath(root.filePath("work folder"));
    // Each of these means something in a unit file: % begins a specifier, $ a variable, a lone
    // semicolon separates two commands, and quotes and backslashes are taken off. The blanks in
    // the folder names test the quoting of paths.
    const QStringList args = {"-force", "a \"quoted\" word", "100%", "$HOME", "back\\slash", ";", "%n", "it's"};
    const std::unique_ptr<TWinTask> task = EveryKind(program, args, root.filePath("work folder"));

    const QList<TTaskUnit> list = BuildTaskUnits(*task, "Voskara", "Backup-Daily täglich", {program, At(2026, 3, 3, 8), {}});
    QStringList files;
    for (const TTaskUnit &u : list) {
        // The whole set is written before the check, because a timer refers to its service and the
        // verifier has to find both.
        vxtest::WriteFile(units + "/" + u.Name, u.Text.toUtf8());
        files << units + "/" + u.Name;
    }
    // One service for runs on demand, a service and a timer for each of the nine triggers, and
    // another such pair for the two that stop at the end of their duration, daily and logon: 1 +
    // 18 + 4 = 23. A new trigger in EveryKind changes this sum.
    ASSERT_EQ(list.size(), 1 + 2 * 9 + 2 * 2);
    const vxtest::TToolRun run = vxtest::VerifyUserUnits(files, root.path(), runtime);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.constData();
    EXPECT_EQ(run.Errors, QByteArray()) << run.Errors.constData();
}

// Working folders with a closing backslash or blank, or stored in quotes,
// give units that systemd takes as they are.
TEST(WinTaskUnitsCheck, OddWorkingFoldersPassVerify)
{
    REQUIRE_TOOL("systemd-analyze");
    QTemporaryDir root;
    const QString units = root.filePath("config/systemd/user");
    QDir().mkpath(units);
    const QString program = WriteRecorder(root.filePath("apps"), root.filePath("out"));
    // A backslash at the end of a line in a unit file continues it on the next one, and a blank
    // there is dropped, so written plainly these folders would spoil the setting.
    const QString folders[] = {root.filePath("back\\"), root.filePath("blank "), root.filePath("with blank")};
    QStringList files;
    int n = 0;
    for (const QString &folder : folders) {
        QDir().mkpath(folder);
        // Each folder comes once as it is and once in quotes, which gives six tasks. The counter n
        // names them w0 to w5, so that their files don't overwrite each other.
        for (const QString &stored : {folder, "\"" + folder + "\""}) {
            const std::unique_ptr<TWinTask> task = EveryKind(program, {"-force"}, stored);
            for (const TTaskUnit &u : BuildTaskUnits(*task, "", "w" + QString::number(n++), {program, At(2026, 3, 3, 8), {}})) {
                vxtest::WriteFile(units + "/" + u.Name, u.Text.toUtf8());
                files << units + "/" + u.Name;
            }
        }
    }
    const vxtest::TToolRun run = vxtest::VerifyUserUnits(files, root.path(), root.filePath("runtime"));
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.constData();
    EXPECT_EQ(run.Errors, QByteArray()) << run.Errors.constData();
}

// The next elapses of the calendars after Base, in UTC, sorted.
QStringList Elapses(const QStringList &Calendars, const QString &Base, int Count)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Fixes the time zone for both the base time and the output, so that the results don't depend
    // on the machine. The pattern below accepts only times marked UTC.
    env.insert("TZ", "UTC");
    QStringList times;
    for (const QString &c : Calendars) {
        // Each calendar is asked for the full Count, as the first ones may all come from a single
        // calendar.
        const vxtest::TToolRun run = vxtest::RunTool(
            "systemd-analyze", {"calendar", "--base-time=" + Base, "--iterations=" + QString::number(Count), c}, {},
            env);
        EXPECT_EQ(run.ExitCode, 0) << c.toStdString() << run.Errors.constData();
        // The first time is labelled differently from those that follow. The weekday is skipped,
        // and the date and time are captured.
        static const QRegularExpression line("(?:Next elapse|Iter\\. #\\d+): \\w+ (\\S+ \\S+) UTC");
        for (auto m = line.globalMatch(QString::fromUtf8(run.Output)); m.hasNext();)
            times << m.next().captured(1);
    }
    // Year first and fixed widths, so sorting the text sorts by time. Times that come twice are
    // kept, so two calendars that overlap would show up in the comparison.
    std::sort(times.begin(), times.end());
    return times.mid(0, Count);
}

TEST(WinTaskUnitsCheck, CalendarsElapseAtTheRunTimes)
{
    REQUIRE_TOOL("systemd-analyze");
    // AtEnd asks for the calendars of the end of the repetition, not of its runs. Weekly at 22:00
    // every 2 hours for 6 hours runs at 22:00, 00:00 and 02:00; 04:00 is its end and no run. The
    // later runs fall on Tuesday, so the calendars have to move the weekday across midnight.
    const struct
    {
        const char *Name;
        TTriggerShape Shape;
        bool AtEnd;
        QStringList Expected;
    } cases[] = {
        {"weekly Monday and Friday 08:30",
         {ttWeekly, At(2026, 3, 1, 8, 30), 0x22},
         false,
         {"2026-03-06 08:30:00", "2026-03-09 08:30:00", "2026-03-13 08:30:00", "2026-03-16 08:30:00",
          "2026-03-20 08:30:00", "2026-03-23 08:30:00"}},
        {"days 1, 15 and last of January and July",
         {ttMonthly, At(2026, 3, 1, 8, 30), 0, 0, 0x4001 | LastDayOfMonthBit, 0x41},
         false,
         {"2026-07-01 08:30:00", "2026-07-15 08:30:00", "2026-07-31 08:30:00", "2027-01-01 08:30:00"}},
        {"first Monday", {ttMonthlyDow, At(2026, 3, 1, 8, 30), 2, 1}, false,
         {"2026-04-06 08:30:00", "2026-05-04 08:30:00"}},
        {"last Monday", {ttMonthlyDow, At(2026, 3, 1, 8, 30), 2, LastWeekOfMonthBit}, false,
         {"2026-03-30 08:30:00", "2026-04-27 08:30:00"}},
        {"daily 08:00 every 2 h for 6 h", {ttDaily, At(2026, 3, 1, 8), 0, 0, 0, AllMonths, 7200, 21600}, false,
         {"2026-03-03 10:00:00", "2026-03-03 12:00:00", "2026-03-04 08:00:00"}},
        {"weekly Monday 22:00 every 2 h for 6 h", {ttWeekly, At(2026, 3, 2, 22), 2, 0, 0, AllMonths, 7200, 21600},
         false, {"2026-03-09 22:00:00", "2026-03-10 00:00:00", "2026-03-10 02:00:00", "2026-03-16 22:00:00"}},
        {"its end", {ttWeekly, At(2026, 3, 2, 22), 2, 0, 0, AllMonths, 7200, 21600}, true,
         {"2026-03-10 04:00:00", "2026-03-17 04:00:00"}},
    };
    // Base 08:00: the daily 08:00 run of that day has passed.
    for (const auto &c : cases) {
        TWinTask task;
        const QStringList calendars = TriggerCalendars(*MakeTrigger(task, c.Shape), 0, c.AtEnd);
        // The length of the expected list is also the number of times asked for. The base, 3 March
        // 2026, is a Tuesday, so the first Monday in the results is the 9th.
        EXPECT_EQ(Elapses(calendars, "2026-03-03 08:00:00", c.Expected.size()), c.Expected)
            << c.Name << ": " << calendars.join(" | ").toStdString();
    }
}

// With a user manager the service starts the program with exactly the
// arguments of the action (no manager runs in these containers).
TEST(WinTaskUnitsCheck, TheServiceStartsTheProgramWithItsArguments)
{
    REQUIRE_TOOL("systemctl");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The socket shows that a user manager exists before systemctl is asked. Only the state
    // "running" will do; a degraded manager skips the test too.
    if (runtime.isEmpty() || !QFile::exists(runtime + "/systemd/private") ||
        vxtest::RunTool("systemctl", {"--user", "is-system-running"}).Output.trimmed() != "running")
        GTEST_SKIP() << "no user manager runs";
    QTemporaryDir root;
    const QString out = root.filePath("out");
    const QString program = WriteRecorder(root.filePath("my apps"), out);
    // Ends with an empty argument, which has to arrive as an argument and not vanish.
    const QStringList args = {"a \"quoted\" word", "100%", "$HOME", "back\\slash", ";", "%n", "it's", ""};
    TWinTask task;
    TWinTaskAction *a = task.NewAction(taExec);
    a->SetPath(program);
    a->SetArguments(JoinCommandLine(args));
    const QString name = "Voskara test " + QString::number(getpid());
    // The task has no trigger, so the first unit, the service for runs on demand, is what gets
    // started.
    const QList<TTaskUnit> list = BuildTaskUnits(task, "", name, {program, Now(), {}});
    // The manager's runtime folder: gone with the session, never the user's own units.
    const QString dir = runtime + "/systemd/user";
    QDir().mkpath(dir);
    const QString file = dir + "/" + list[0].Name;
    vxtest::WriteFile(file, list[0].Text.toUtf8());
    // The manager reads unit files only on a reload, so without this it wouldn't know the service.
    vxtest::RunTool("systemctl", {"--user", "daemon-reload"});
    // The output is read below without waiting, so the test relies on this returning after the
    // program has ended.
    const vxtest::TToolRun start = vxtest::RunTool("systemctl", {"--user", "start", list[0].Name});
    // Removed and reloaded before the result is checked, so that a failed start leaves no unit
    // behind.
    QFile::remove(file);
    vxtest::RunTool("systemctl", {"--user", "daemon-reload"});
    ASSERT_EQ(start.ExitCode, 0) << start.Errors.constData();
    QStringList got = QString::fromUtf8(vxtest::ReadFile(out)).split(QChar(u'\0'));
    // Each argument ends with a null byte, so splitting gives one empty piece too many: nine for
    // eight arguments. Only that one goes, and the empty last argument stays.
    got.removeLast();
    EXPECT_EQ(got, args);
}

} // namespace
