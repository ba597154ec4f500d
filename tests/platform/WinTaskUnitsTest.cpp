/*
 * Checks how a task definition becomes systemd services and timers, and how a trigger is judged
 * due when its timer fires too often. BuildTaskUnits() gives a list of named unit texts: one
 * service for the task, then a service and a timer for each trigger, with a further pair where a
 * repetition must be stopped at its end. TriggerCalendars() supplies the run times, and
 * NeedsDueCheck() tells which triggers need IsTriggerDue() asked before a run. The current time
 * and the user come in through the options, and the due tests replace the reader of the routing
 * files, so results do not hang on the machine.
 */
#include "core/text/DateTimeFormat.h"
#include "platform/WinTaskDue.h"
#include "platform/WinTaskUnits.h"
#include "tests/platform/support/TriggerShape.h"

#include <gtest/gtest.h>

namespace {

// Encodes a date and the milliseconds since midnight, so 23:30 gives (23 * 60 + 30) * 60 * 1000 =
// 84600000. A date that cannot be encoded is reported, and the test goes on.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0)
{
    TDateTime t = 0;
    EXPECT_TRUE(EncodeDateTime(QDate(Y, M, D), ((H * 60 + N) * 60 + S) * 1000LL, t));
    return t;
}

std::string Text(TDateTime T)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", T).toStdString();
}

// The user whose logon can start a task. The tests also accept the bare name "anna" for it, while
// "host\bob" is refused.
const QString Own = QStringLiteral("host\\anna");

TTaskUnitOptions Options()
{
    // The first entry is the program that the units call to check or stop a run. The fixed time, 3
    // March 2026 at 08:00, lies after the start times on 1 and 2 March, so those triggers count as
    // already begun.
    return {QStringLiteral("/opt/vx/vxsched"), At(2026, 3, 3, 8), Own};
}

// A task starting one program, with the service's default settings.
std::unique_ptr<TWinTask> NewTask()
{
    auto task = std::make_unique<TWinTask>();
    TWinTaskAction *a = task->NewAction(taExec);
    a->SetPath("/opt/vx/Voskarex");
    // The one string becomes separate words in the unit's ExecStart line. No trigger is added, so
    // a test that adds one has it at index 0.
    a->SetArguments("-force job.buj");
    return task;
}

QString UnitText(const QList<TTaskUnit> &Units, const QString &Name)
{
    for (const TTaskUnit &u : Units)
        if (u.Name == Name)
            return u.Text;
    // A missing unit must be reported here: the empty text alone would let a check that some line
    // is absent pass.
    ADD_FAILURE() << "no unit " << Name.toStdString();
    return QString();
}

TEST(WinTaskUnits, UnitBasesAreEscapedAndLimited)
{
    // A "-" joins folder and name, so one inside a name is written as \x2d. Other characters that
    // may not stand in the name are escaped byte by byte in UTF-8, which makes two escapes of "ü".
    // A dot is escaped only at the beginning. In "\x741" the escape is \x74 for the letter t,
    // followed by a plain 1.
    const std::tuple<QString, QString, QString> cases[] = {
        {"", "Backup-Daily", "voskara-Backup\\x2dDaily"},
        {"", "Büro täglich", "voskara-B\\xc3\\xbcro\\x20t\\xc3\\xa4glich"},
        {"", ".x", "voskara-\\x2ex"},
        {"", "a:b_c.d", "voskara-a:b_c.d"},
        {"\\Voskara\\", "x", "voskara-Voskara-x"},
        {"Voskara/Sub", "x%y", "voskara-Voskara-Sub-x\\x25y"},
        // Names like a trigger suffix below the root never share the units of
        // the task named like their parent ("Backup" has "voskara-Backup-t1").
        {"\\Backup", "t1", "voskara-Backup-\\x741"},
        {"Backup/t1", "end", "voskara-Backup-\\x741-end"},
        {"", "t1", "voskara-t1"},
        {"Backup", "t1x", "voskara-Backup-t1x"},
        {"", QString(192, u'n'), "voskara-" + QString(192, u'n')},
    };
    for (const auto &[folder, name, base] : cases)
        EXPECT_EQ(TaskUnitBase(folder, name), base) << name.toStdString();
    // 192 characters are accepted above and 193 are not. A slash or backslash in a name would look
    // like a folder, and control characters and an empty name are refused too.
    for (const QString &bad : {QString(193, u'n'), QStringLiteral("a/b"), QStringLiteral("a\\b"),
                               QStringLiteral("tab\there"), QStringLiteral("new\nline"), QString()}) {
        try {
            TaskUnitBase("", bad);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const ETaskSchedulerError &e) {
            EXPECT_EQ(e.Result(), SCHED_E_CANNOT_EXPRESS);
        }
    }
    // The folder is held to the same rule on control characters as the name.
    EXPECT_THROW(TaskUnitBase("a\nb", "x"), ETaskSchedulerError);
}

TEST(WinTaskUnits, ExecLinesQuoteEveryWord)
{
    EXPECT_EQ(ExecLine({"/opt/My Apps/Voskarex", "-force", "a \"b\"", "100%", "$HOME", "back\\slash", "new\nline", ";", ""}),
              R"("/opt/My Apps/Voskarex" "-force" "a \"b\"" "100%%" "$$HOME" "back\\slash" "new\x0aline" ";" "")");
}

// In these expressions "~" counts from the end of the month: "~01" is its last day, and "Mon
// *-*~07/1" is the Monday among the last seven days. Likewise, the Monday among days 1 to 7 is the
// first one.
TEST(WinTaskUnits, CalendarsListEveryRun)
{
    const struct
    {
        const char *Name;
        // The values are, in order: kind, start, days of the week, weeks, days of the month,
        // months, interval, duration, and whether to stop at the end of the duration.
        TTriggerShape Shape;
        // Runs past midnight move to the next day. Monday 22:00 every 2 hours for 6 hours gives
        // 22:00, then 00:00 and 02:00 on Tuesday; 04:00 is the end and no run. Hours with the same
        // minute share one entry, while 09:50, 10:10 and 10:30 need three.
        QStringList Calendars;
        // When running instances are to be stopped, in the example above Tuesday 04:00. An empty
        // list means that the ends are not checked for that case.
        QStringList Ends;
    } cases[] = {
        {"weekly Monday and Friday", {ttWeekly, At(2026, 3, 1, 8, 30), 0x22}, {"Mon,Fri *-*-* 08:30:00"}, {}},
        {"days 1, 15 and last of January and July",
         {ttMonthly, At(2026, 3, 1, 8, 30), 0, 0, 0x4001 | LastDayOfMonthBit, 0x41},
         {"*-01,07-01,15 08:30:00", "*-01,07~01 08:30:00"},
         {}},
        {"first and last Monday",
         {ttMonthlyDow, At(2026, 3, 1, 8, 30), 2, 1 | LastWeekOfMonthBit},
         {"Mon *-*-01..07 08:30:00", "Mon *-*~07/1 08:30:00"},
         {}},
        {"daily every 2 h for 6 h",
         {ttDaily, At(2026, 3, 1, 8), 0, 0, 0, AllMonths, 7200, 21600, true},
         {"*-*-* 08,10,12:00:00"},
         {"*-*-* 14:00:00"}},
        {"weekly Monday 22:00 every 2 h for 6 h",
         {ttWeekly, At(2026, 3, 2, 22), 2, 0, 0, AllMonths, 7200, 21600, true},
         {"Mon *-*-* 22:00:00", "Tue *-*-* 00,02:00:00"},
         {"Tue *-*-* 04:00:00"}},
        {"one time late in the evening, repeated past midnight",
         {ttTime, At(2026, 12, 31, 23, 30), 0, 0, 0, AllMonths, 3600, 7200},
         {"2026-12-31 23:30:00", "2027-01-01 00:30:00"},
         {}},
        {"day 27 repeated past midnight",
         {ttMonthly, At(2026, 3, 1, 23), 0, 0, 1u << 26, AllMonths, 3600, 7200},
         {"*-*-27 23:00:00", "*-*-28 00:00:00"},
         {}},
        {"daily every 6 h without end",
         {ttDaily, At(2026, 3, 1, 8, 15), 0, 0, 0, AllMonths, 21600},
         {"*-*-* 02,08,14,20:15:00"},
         {}},
        {"every 20 minutes for an hour",
         {ttDaily, At(2026, 3, 1, 9, 50), 0, 0, 0, AllMonths, 1200, 3600},
         {"*-*-* 09:50:00", "*-*-* 10:10:00", "*-*-* 10:30:00"},
         {}},
    };
    for (const auto &c : cases) {
        // Owns the trigger that MakeTrigger() returns, so it has to live through the checks of
        // this pass.
        TWinTask task;
        const TWinTaskTrigger *t = MakeTrigger(task, c.Shape);
        EXPECT_EQ(TriggerCalendars(*t, 0), c.Calendars) << c.Name;
        if (!c.Ends.isEmpty()) {
            EXPECT_EQ(TriggerCalendars(*t, 0, true), c.Ends) << c.Name;
        }
    }
}

// One thing that the units cannot express: a change to an otherwise good task, and the error that
// building it must give.
struct TRefusal
{
    const char *Name;
    // Gets a fresh task with one program and no trigger.
    std::function<void(TWinTask &)> Make;
    std::uint32_t Code;
    // Only a part of the message, so the rest of the wording may change.
    const char *Text;
};

TEST(WinTaskUnits, WhatTheUnitsCannotExpressFailsWithItsReason)
{
    // Returns a function that adds the trigger later, so kind and setter are captured by value;
    // the parameters are gone by then. The start at 23:00 lets an hourly repetition over two hours
    // pass midnight. Set runs last and can therefore override the start.
    const auto trigger = [](TWinTaskTriggerType Type, std::function<void(TWinTaskTrigger &)> Set = {}) {
        return [=](TWinTask &t) {
            TWinTaskTrigger *tr = t.NewTrigger(Type);
            tr->SetStartTime(At(2026, 3, 1, 23));
            if (Set)
                Set(*tr);
        };
    };
    // Used for repetitions that fail by their numbers. Without an end, an interval of 7 hours does
    // not divide 24, so the times would shift from day to day. One minute over two days would mean
    // 2880 runs to list.
    const auto repeat = [](std::uint32_t Interval, std::uint32_t Duration) {
        return [=](TWinTaskTrigger &t) {
            t.SetInterval(Interval);
            t.SetDuration(Duration);
        };
    };
    // Callers can tell the two codes apart, so each case fixes which one it gets: an impossible
    // schedule gives the first, a setting such as idle-only or restarts the second.
    const std::uint32_t retry = SCHED_E_CANNOT_EXPRESS, hidden = SCHED_E_NOT_SUPPORTED;
    const TRefusal cases[] = {
        {"idle", trigger(ttIdle), retry, "Schedule 1: a start when the computer is idle"},
        {"session", trigger(ttSessionStateChange), retry, "Schedule 1: a start at a change of the session"},
        {"logon of any user", trigger(ttLogon, [](TWinTaskTrigger &t) { t.SetLogonUserId(""); }), retry,
         "Schedule 1: only the logon of the own user"},
        {"logon of another user", trigger(ttLogon, [](TWinTaskTrigger &t) { t.SetLogonUserId("host\\bob"); }),
         retry, "Schedule 1: only the logon"},
        {"other event", trigger(ttEvent, [](TWinTaskTrigger &t) { t.SetSubscription("<QueryList/>"); }), retry,
         "Schedule 1: only waking up"},
        {"random delay with repetition",
         trigger(ttDaily,
                 [](TWinTaskTrigger &t) {
                     t.SetRandomDelay(60);
                     t.SetInterval(3600);
                     t.SetDuration(7200);
                 }),
         retry, "Schedule 1: a random delay cannot be combined"},
        {"day 28 past midnight",
         trigger(ttMonthly,
                 [](TWinTaskTrigger &t) {
                     // Bit 27 is day 28. Its run at 00:00 falls on 29 February or on 1 March
                     // depending on the year, so no fixed day can stand for it. Day 27 can be
                     // listed, because each month has a day 28.
                     t.SetDaysOfMonth(1u << 27);
                     t.SetInterval(3600);
                     t.SetDuration(7200);
                 }),
         retry, "Schedule 1: the repetition cannot be listed"},
        {"last day past midnight",
         trigger(ttMonthly,
                 [](TWinTaskTrigger &t) {
                     // The run at 00:00 already belongs to the first day of the following month.
                     t.SetDaysOfMonth(LastDayOfMonthBit);
                     t.SetInterval(3600);
                     t.SetDuration(7200);
                 }),
         retry, "cannot be listed"},
        {"last week past midnight",
         trigger(ttMonthlyDow,
                 [](TWinTaskTrigger &t) {
                     // The run after the last Monday falls on a Tuesday, which may lie in the next
                     // month, as after Monday 31 August 2026.
                     t.SetDaysOfWeek(2);
                     t.SetWeeksOfMonth(LastWeekOfMonthBit);
                     t.SetInterval(3600);
                     t.SetDuration(7200);
                 }),
         retry, "cannot be listed"},
        {"endless every 7 hours", trigger(ttDaily, repeat(7 * 3600, 0)), retry, "must divide a day"},
        {"endless at logon",
         trigger(ttLogon,
                 [](TWinTaskTrigger &t) {
                     // The own user is named so that the check of the user passes and the endless
                     // repetition is what gets refused.
                     t.SetLogonUserId("anna");
                     t.SetInterval(3600);
                 }),
         retry, "must divide a day"},
        {"every minute for two days", trigger(ttDaily, repeat(60, 2 * 86400)), retry, "cannot be listed"},
        {"second trigger", [](TWinTask &t) {
             // The boot trigger is fine, so the error must name the second one. Messages count
             // schedules from 1, while the unit names count from 0.
             t.NewTrigger(ttBoot);
             t.NewTrigger(ttIdle);
         },
         retry, "Schedule 2: "},
        {"only when idle", [](TWinTask &t) { t.Settings().SetRunOnlyIfIdle(true); }, hidden, "idle"},
        {"parallel instances", [](TWinTask &t) { t.Settings().SetMultipleInstances(miParallel); }, hidden,
         "running"},
        {"restarts", [](TWinTask &t) { t.Settings().SetRestartCount(3); }, hidden, "restarted"},
        {"expiry deletion", [](TWinTask &t) { t.Settings().SetDeleteExpiredTaskAfter(0); }, hidden, "expired"},
        {"mail action", [](TWinTask &t) { t.NewAction(taMail); }, hidden, "Only actions that start a program"},
        {"no action", [](TWinTask &t) { t.DeleteAction(0); }, retry, "starts no program"},
        {"relative working folder", [](TWinTask &t) { t.GetAction(0)->SetWorkingDirectory("work"); }, retry,
         "full path"},
        {"two working folders",
         [](TWinTask &t) {
             // Both actions run in the same service, which has a single WorkingDirectory line.
             t.GetAction(0)->SetWorkingDirectory("/a");
             TWinTaskAction *b = t.NewAction(taExec);
             b->SetPath("/bin/true");
             b->SetWorkingDirectory("/b");
         },
         hidden, "one working folder"},
        {"program with a prefix character", [](TWinTask &t) { t.GetAction(0)->SetPath("-rm"); }, retry,
         "cannot be started"},
    };
    for (const TRefusal &c : cases) {
        std::unique_ptr<TWinTask> task = NewTask();
        c.Make(*task);
        try {
            BuildTaskUnits(*task, "", "Backup", Options());
            ADD_FAILURE() << "built: " << c.Name;
        } catch (const ETaskSchedulerError &e) {
            EXPECT_EQ(e.Result(), c.Code) << c.Name;
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Text))) << c.Name << ": " << e.Message().toStdString();
        }
    }
}

TEST(WinTaskUnits, ServicesAndTimersCarryTheSettings)
{
    std::unique_ptr<TWinTask> task = NewTask();
    task->GetAction(0)->SetWorkingDirectory("/home/anna/with blank");
    task->Settings().SetAllowDemandStart(false);
    task->Settings().SetRunIfMissed(true);
    task->Settings().SetWakeToRun(true);
    // In hours, so the service gets 7200 seconds.
    task->Settings().SetExecutionTimeLimit(2);
    task->Settings().SetPriority(tpIdle);
    TWinTaskTrigger *daily = task->NewTrigger(ttDaily);
    daily->SetStartTime(At(2026, 3, 1, 8));
    daily->SetRandomDelay(300);
    // In seconds. It replaces the task's two hours, but only in the service of this trigger.
    daily->SetExecutionTimeLimit(600);
    TWinTaskTrigger *every2 = task->NewTrigger(ttDaily);
    every2->SetStartTime(At(2026, 3, 1, 8));
    // A calendar line cannot express every second day counted from a start date. The timer fires
    // daily, and the service asks the scheduler program first.
    every2->SetDaysInterval(2);
    every2->SetEnabled(false);
    TWinTaskTrigger *logon = task->NewTrigger(ttLogon);
    logon->SetLogonUserId("anna");
    logon->SetStartTime(0);
    // Runs come 0, 600 and 1200 seconds after the logon, and the stop follows at 1800.
    logon->SetInterval(600);
    logon->SetDuration(1800);
    logon->SetStopAtDurationEnd(true);
    TWinTaskTrigger *wake = task->NewTrigger(ttEvent);
    // The one event subscription in these tests that can be built; another query is refused above.
    wake->SetSubscription(WakeUpEventQuery);
    wake->SetStartTime(0);
    wake->SetDelay(90);
    TWinTaskTrigger *boot = task->NewTrigger(ttBoot);
    boot->SetStartTime(0);
    boot->SetDelay(120);

    const QList<TTaskUnit> units = BuildTaskUnits(*task, "", "Backup-Daily", Options());
    QStringList names;
    for (const TTaskUnit &u : units)
        names << u.Name;
    const QString b = "voskara-Backup\\x2dDaily";
    // The order counts as well, because the checks below reach timers by index: 2 and 4 belong to
    // the first two triggers, 6 and 8 to the logon and its end, 10 to waking up and 12 to boot.
    EXPECT_EQ(names, QStringList({b + ".service", b + "-t0.service", b + "-t0.timer", b + "-t1.service",
                                  b + "-t1.timer", b + "-t2.service", b + "-t2.timer", b + "-t2-end.service",
                                  b + "-t2-end.timer", b + "-t3.service", b + "-t3.timer", b + "-t4.service",
                                  b + "-t4.timer"}));

    // The task's own service is the one for a start by hand, so the ban on starting on demand
    // stands here and not in the trigger's service. The lowest priority shows as Nice=19.
    const QString run = UnitText(units, b + ".service");
    for (const char *line : {"RefuseManualStart=yes\n", "Type=oneshot\n",
                             "ExecStart=\"/opt/vx/Voskarex\" \"-force\" \"job.buj\"\n",
                             "WorkingDirectory=/home/anna/with blank/\n", "TimeoutStartSec=7200\n", "Nice=19\n",
                             "UnsetEnvironment=DISPLAY WAYLAND_DISPLAY XAUTHORITY\n", "KillMode=control-group\n"})
        EXPECT_TRUE(run.contains(QString::fromUtf8(line))) << line << run.toStdString();
    // The condition on mains power belongs to scheduled starts only, as the trigger's service
    // below has it.
    EXPECT_FALSE(run.contains("ConditionACPower"));

    const QString t0 = UnitText(units, b + "-t0.service");
    EXPECT_TRUE(t0.contains("ConditionACPower=true\n"));
    EXPECT_TRUE(t0.contains("TimeoutStartSec=600\n"));
    // A plain daily timer fires exactly when a run is due, so nothing is asked first.
    EXPECT_FALSE(t0.contains("ExecCondition="));
    EXPECT_FALSE(t0.contains("RefuseManualStart"));
    // Persistent comes from catching up missed runs and WakeSystem from waking the computer.
    // Without AccuracySec=1s, systemd could delay a run by up to its default of one minute.
    const QString timer0 = UnitText(units, b + "-t0.timer");
    for (const char *line : {"Unit=" "voskara-Backup\\x2dDaily-t0.service\n", "AccuracySec=1s\n",
                             "OnCalendar=*-*-* 08:00:00\n", "RandomizedDelaySec=300\n", "Persistent=true\n",
                             "WakeSystem=true\n", "[Install]\nWantedBy=timers.target\n"})
        EXPECT_TRUE(timer0.contains(QString::fromUtf8(line))) << line << timer0.toStdString();

    // The unit name already holds a backslash, and the quoting doubles it, so the program gets the
    // real name back. The last word is the trigger's index.
    EXPECT_TRUE(UnitText(units, b + "-t1.service")
                    .contains("ExecCondition=\"/opt/vx/vxsched\" \"-due\" \"voskara-Backup\\\\x2dDaily\" \"1\"\n"));
    // A disabled trigger still gets its units; only this mark differs.
    EXPECT_FALSE(units[4].Enabled);
    EXPECT_TRUE(units[2].Enabled);

    // OnActiveSec counts from the start of the timer, here the logon. The first run comes after
    // one second, the others 600 and 1200 seconds later. RemainAfterElapse=no unloads the timer
    // once it is through, so that the next logon can start it afresh.
    const QString timer2 = UnitText(units, b + "-t2.timer");
    EXPECT_TRUE(timer2.contains("OnActiveSec=1\nOnActiveSec=601\nOnActiveSec=1201\nRemainAfterElapse=no\n"))
        << timer2.toStdString();
    // With an [Install] section, timers.target would start the timer without any logon.
    EXPECT_FALSE(timer2.contains("[Install]"));
    EXPECT_FALSE(timer2.contains("Persistent"));
    // One second of lead plus the 1800 seconds of the duration.
    EXPECT_TRUE(UnitText(units, b + "-t2-end.timer").contains("OnActiveSec=1801\n"));
    EXPECT_TRUE(UnitText(units, b + "-t2-end.service")
                    .contains("ExecStart=\"/opt/vx/vxsched\" \"-stop\" \"voskara-Backup\\\\x2dDaily\" \"2\"\n"));
    EXPECT_EQ(units[6].Start, TTimerStart::Logon);
    EXPECT_EQ(units[8].Start, TTimerStart::Logon);
    EXPECT_TRUE(units[8].EndOfRepetition);
    EXPECT_TRUE(UnitText(units, b + "-t3.timer").contains("OnActiveSec=90\n"));
    EXPECT_EQ(units[10].Start, TTimerStart::Resume);
    // The boot trigger counts its delay from system start, so its timer can be enabled like a
    // calendar timer.
    EXPECT_TRUE(UnitText(units, b + "-t4.timer").contains("OnBootSec=120\n"));
    EXPECT_EQ(units[12].Start, TTimerStart::Enable);

    // A token logon keeps the session's display; no limit is "infinity".
    task->SetLogonType(ltToken);
    // 0 hours means no limit. Both settings are changed after the first build, so the units are
    // built anew.
    task->Settings().SetExecutionTimeLimit(0);
    const QString token = UnitText(BuildTaskUnits(*task, "", "x", Options()), "voskara-x.service");
    EXPECT_FALSE(token.contains("UnsetEnvironment"));
    EXPECT_TRUE(token.contains("TimeoutStartSec=infinity\n"));
}

// Whatever the folder's name, its line ends in "/": a closing "\\" would join
// the next line (the time limit) to it, a closing blank would be cut. A
// folder in quotes, as earlier versions stored one with a blank, is the
// folder without them.
TEST(WinTaskUnits, AnyWorkingFolderStandsAloneOnItsLine)
{
    const struct
    {
        const char *Stored;
        // Includes the start of the following line, which proves that the two were not joined. A
        // percent sign is doubled here, but a backslash stays single, unlike in ExecLine(). A
        // folder that already ends in "/" gets no second one.
        const char *Line;
    } cases[] = {
        {"/tmp/x\\", "WorkingDirectory=/tmp/x\\/\nTimeoutStartSec="},
        {"/tmp/with blank", "WorkingDirectory=/tmp/with blank/\nTimeoutStartSec="},
        {"\"/tmp/with blank\"", "WorkingDirectory=/tmp/with blank/\nTimeoutStartSec="},
        {"/tmp/ends in blank ", "WorkingDirectory=/tmp/ends in blank /\nTimeoutStartSec="},
        {"/tmp/100%\\", "WorkingDirectory=/tmp/100%%\\/\nTimeoutStartSec="},
        {"/tmp/x/", "WorkingDirectory=/tmp/x/\nTimeoutStartSec="},
        {"/", "WorkingDirectory=/\nTimeoutStartSec="},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TWinTask> task = NewTask();
        task->GetAction(0)->SetWorkingDirectory(QString::fromUtf8(c.Stored));
        task->NewTrigger(ttBoot)->SetStartTime(0);
        for (const TTaskUnit &u : BuildTaskUnits(*task, "", "x", Options())) {
            // Timers and the services that only stop a run have no working folder to check.
            if (!u.Name.endsWith(".service") || u.EndOfRepetition)
                continue;
            EXPECT_TRUE(u.Text.contains(QString::fromUtf8(c.Line))) << c.Stored << "\n" << u.Text.toStdString();
            // A backslash at the end of any line would make systemd read the next one as its
            // continuation.
            for (const QString &line : u.Text.split(u'\n'))
                EXPECT_FALSE(line.endsWith(u'\\')) << c.Stored << ": " << line.toStdString();
        }
    }
}

TEST(WinTaskUnits, DueCheckOnlyWhereTheTimerFiresMoreOften)
{
    std::unique_ptr<TWinTask> task = NewTask();
    const auto make = [&](TWinTaskTriggerType Type, TDateTime Start) {
        TWinTaskTrigger *t = task->NewTrigger(Type);
        t->SetStartTime(Start);
        return t;
    };
    const TDateTime now = Options().Now;
    EXPECT_FALSE(NeedsDueCheck(*make(ttDaily, At(2026, 3, 1, 8)), now));
    // A timer can name weekdays but not count weeks, so the check is needed only once the interval
    // below grows to two.
    TWinTaskTrigger *weekly = make(ttWeekly, At(2026, 3, 1, 8));
    EXPECT_FALSE(NeedsDueCheck(*weekly, now));
    weekly->SetWeeksInterval(2);
    EXPECT_TRUE(NeedsDueCheck(*weekly, now));
    // The start lies a month after the current time, and the timer would fire before it.
    EXPECT_TRUE(NeedsDueCheck(*make(ttDaily, At(2026, 4, 1, 8)), now));
    TWinTaskTrigger *ending = make(ttDaily, At(2026, 3, 1, 8));
    // The timer would go on firing after the end.
    ending->SetEndTime(At(2026, 6, 1));
    EXPECT_TRUE(NeedsDueCheck(*ending, now));
    TWinTaskTrigger *boot = make(ttBoot, 0);
    EXPECT_FALSE(NeedsDueCheck(*boot, now));
    // Whether there is a network is known only at the moment of the start. This is set last, since
    // it belongs to the task and would affect the triggers above too.
    task->Settings().SetRunOnlyIfNetwork(true);
    EXPECT_TRUE(NeedsDueCheck(*boot, now));
}

// Feeds the network check from two buffers instead of the system's routing tables. Both are empty
// unless a test fills them, which counts as no network.
class WinTaskDue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetRouteFileReader([this](const QString &Name) { return Name.endsWith("ipv6_route") ? Route6 : Route4; });
    }
    // The reader holds a pointer to this fixture, so it must be taken back before the fixture is
    // destroyed.
    void TearDown() override { SetRouteFileReader(nullptr); }

    QByteArray Route4;
    QByteArray Route6;
};

TEST_F(WinTaskDue, EveryThreeDays)
{
    std::unique_ptr<TWinTask> task = NewTask();
    task->SetDate(At(2026, 2, 1));
    TWinTaskTrigger *t = task->NewTrigger(ttDaily);
    t->SetStartTime(At(2026, 3, 1, 8));
    t->SetDaysInterval(3);

    // Last is the time of the previous check. A run is due if it lies after Last and Now has only
    // just reached it. The runs fall on 1, 4, 7 and 10 March at 08:00, so 59 seconds late still
    // counts, but on 8 March at 10:00 the run of the day before is lost. A run exactly at Last is
    // not repeated.
    const struct { TDateTime Last, Now; bool Due; } cases[] = {
        {At(2026, 3, 3, 8), At(2026, 3, 4, 8), true},
        {At(2026, 3, 3, 8), At(2026, 3, 4, 8, 0, 59), true},  // a late timer
        {At(2026, 3, 4, 8), At(2026, 3, 5, 8), false},
        {At(2026, 3, 4, 8), At(2026, 3, 6, 8), false},
        {At(2026, 3, 4, 8), At(2026, 3, 7, 8), true},
        {At(2026, 3, 4, 8), At(2026, 3, 8, 10), false},       // missed, no catch-up
        {At(2026, 2, 20), At(2026, 2, 25, 8), false},         // before the start boundary
        {At(2026, 3, 7, 8), At(2026, 3, 7, 8), false},        // passed already
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsTriggerDue(*t, c.Last, c.Now), c.Due) << Text(c.Now);

    // A missed run is caught up once.
    task->Settings().SetRunIfMissed(true);
    // The run of 7 March lies between the two times and is made up for. The next call starts from
    // this check, so it finds nothing left.
    EXPECT_TRUE(IsTriggerDue(*t, At(2026, 3, 4, 8), At(2026, 3, 8, 10)));
    EXPECT_FALSE(IsTriggerDue(*t, At(2026, 3, 8, 10), At(2026, 3, 8, 10, 5)));
    EXPECT_FALSE(IsTriggerDue(*t, At(2026, 3, 8, 10), At(2026, 3, 9, 8)));
    EXPECT_TRUE(IsTriggerDue(*t, At(2026, 3, 8, 10), At(2026, 3, 10, 8)));

    // Never after the end boundary.
    t->SetEndTime(At(2026, 3, 9));
    EXPECT_FALSE(IsTriggerDue(*t, At(2026, 3, 8, 10), At(2026, 3, 10, 8)));

    // Never passed: counted from the registration.
    task->Settings().SetRunIfMissed(true);
    t->SetEndTime(0);
    // Without a previous check, the date of registration takes its place. The runs of 1 and 4
    // March came before it and are not caught up, although catching up is on; 7 March is the first
    // that counts.
    task->SetDate(At(2026, 3, 5, 12));
    EXPECT_FALSE(IsTriggerDue(*t, 0, At(2026, 3, 6, 8)));
    EXPECT_TRUE(IsTriggerDue(*t, 0, At(2026, 3, 7, 8)));
}

TEST_F(WinTaskDue, RepetitionsAndOtherKinds)
{
    std::unique_ptr<TWinTask> task = NewTask();
    TWinTaskTrigger *w = task->NewTrigger(ttWeekly);
    w->SetStartTime(At(2026, 3, 2, 22)); // a Monday
    w->SetDaysOfWeek(2);
    w->SetWeeksInterval(2);
    w->SetInterval(7200);
    w->SetDuration(21600);
    // Times count in days, so 1.0 / 24 puts the previous check one hour back.
    const auto due = [&](TDateTime Now) { return IsTriggerDue(*w, Now - 1.0 / 24, Now); };
    EXPECT_TRUE(due(At(2026, 3, 2, 22)));
    EXPECT_TRUE(due(At(2026, 3, 3, 2)));
    // 04:00 is the end of the six hours, not a run.
    EXPECT_FALSE(due(At(2026, 3, 3, 4)));
    EXPECT_FALSE(due(At(2026, 3, 9, 22))); // the week between
    // The second run of Monday 16 March, two weeks after the start. It counts with the day on
    // which its repetition began.
    EXPECT_TRUE(due(At(2026, 3, 17, 0)));
    // Asks only whether the time belongs to the schedule, with no previous check involved.
    EXPECT_TRUE(IsTriggerRunTime(*w, At(2026, 3, 16, 22)));
    EXPECT_FALSE(IsTriggerRunTime(*w, At(2026, 3, 9, 22)));

    TWinTaskTrigger *dow = task->NewTrigger(ttMonthlyDow);
    dow->SetStartTime(At(2026, 1, 1, 9));
    dow->SetDaysOfWeek(2);
    dow->SetWeeksOfMonth(LastWeekOfMonthBit);
    dow->SetMonthsOfYear(AllMonths);
    // 30 March is the last Monday of the month; 23 March is a Monday, but another one follows it.
    EXPECT_TRUE(IsTriggerRunTime(*dow, At(2026, 3, 30, 9)));
    EXPECT_FALSE(IsTriggerRunTime(*dow, At(2026, 3, 23, 9)));

    TWinTaskTrigger *logon = task->NewTrigger(ttLogon);
    // A logon has no run times of its own, so only the start boundary decides.
    logon->SetStartTime(At(2026, 4, 1));
    EXPECT_FALSE(IsTriggerDue(*logon, 0, At(2026, 3, 31)));
    EXPECT_TRUE(IsTriggerDue(*logon, 0, At(2026, 4, 2)));
}

TEST_F(WinTaskDue, NetworkNeedsADefaultRoute)
{
    std::unique_ptr<TWinTask> task = NewTask();
    task->Settings().SetRunOnlyIfNetwork(true);
    TWinTaskTrigger *boot = task->NewTrigger(ttBoot);
    boot->SetStartTime(0);
    // The rows follow the layout of the kernel's tables. A default route has a destination and
    // mask of zero, and the lowest bit of its flags says that it is up. down4 lacks that bit, and
    // reject6 has a zero destination but refuses the traffic, so neither may count as a network.
    const QByteArray head4 = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray lan4 = "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    const QByteArray default4 = "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const QByteArray down4 = "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
    const QByteArray zero = QByteArray(32, '0');
    const QByteArray reject6 = zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n";
    const QByteArray default6 = zero + " 00 " + zero + " 00 fe800000000000000000000000000001 00000400 00000001 "
                                       "00000000 00000003 eth0\n";
    // A default route in either table is enough, and a rejecting row before it must not end the
    // search. Empty tables without even a heading simply mean no network.
    const struct { QByteArray Four, Six; bool Due; } cases[] = {
        {head4 + lan4, "", false},
        {head4 + lan4 + default4, "", true},
        {head4 + down4, reject6, false},
        {head4, reject6 + default6, true},
        {"", "", false},
    };
    for (const auto &c : cases) {
        Route4 = c.Four;
        Route6 = c.Six;
        EXPECT_EQ(IsTriggerDue(*boot, 0, At(2026, 3, 3)), c.Due) << c.Four.constData() << c.Six.constData();
    }
}

} // namespace
