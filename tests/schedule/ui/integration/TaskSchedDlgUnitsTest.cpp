// Schedules made in the wizard, checked by systemd's own tools: the units
// pass `systemd-analyze verify`, and the timers elapse at the run times the
// schedule page showed.
#include "schedule/ui/TaskSchedDlg.h"

#include "core/sys/WinExecute.h"
#include "platform/WinTaskUnits.h"
#include "tests/platform/support/VerifyUnits.h"
#include "tests/schedule/ui/support/WizardFixture.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the wizard to make one task per kind of schedule, then lets systemd-analyze judge the
// unit files it left behind. Make runs the wizard once, on top of the home, scheduler and clock of
// TWizardFixture; Elapses asks systemd when a calendar expression fires. The test verifies the
// units together and afterwards compares the calendar timers with fixed dates counted from Monday,
// 2 March 2026. GTEST_SKIP returns from the function it stands in, so the macro belongs in a test
// body.
#define REQUIRE_TOOL(name)                                                                                     \
    if (FindProgram(name).isEmpty())                                                                           \
    GTEST_SKIP() << name << " is not installed"

class TaskSchedDlgUnitsTest : public vxtest::TWizardFixture
{
protected:
    vxtest::TScriptedMessagesGuard Messages;

    void SetUp() override
    {
        TWizardFixture::SetUp();
        // The verification also looks at the command a service starts, so the units need a program
        // that exists.
        Dialog->Program = "/usr/bin/true";
    }

    // A new backup task "Backup-<Name>" whose schedule page Set changes.
    void Make(const QString &Name, std::function<void(TTaskScheduleDialog *)> Set)
    {
        vxtest::WriteFile(Jobs + Name + ".buj", "x");
        Messages.Handler.Lines = {"Backup-" + Name};
        int nr = 0, trg = 0;
        // A failed ASSERT leaves just this helper; the calling test goes on with its next line.
        ASSERT_EQ(RunWizard(
                      [Set](TTaskScheduleDialog *d) {
                          // One step forward brings up the schedule page before Set touches it;
                          // RunWizard then clicks through the remaining pages.
                          d->btnNext->click();
                          Set(d);
                      },
                      -1, 0, paBackup, Jobs + Name + ".buj", nr, trg),
                  mrOk)
            << Messages.Handler.Questions.join("|").toStdString();
    }
};

// The first two elapses of a calendar from the base time, "yyyy-mm-dd hh:mm".
QStringList Elapses(const QString &Calendar, const QString &Base)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a fixed zone, the base time and the printed times mean the same on every machine.
    env.insert("TZ", "UTC");
    const vxtest::TToolRun run = vxtest::RunTool(
        "systemd-analyze", {"calendar", "--iterations=2", "--base-time=" + Base, Calendar}, {}, env);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.constData();
    QStringList r;
    // Takes "2026-03-02 08:30" out of "Next elapse: Mon 2026-03-02 08:30:00 UTC"; the second run
    // stands on a line beginning "Iter. #2:".
    static const QRegularExpression line(R"((?:Next elapse|Iter\. #\d+): \w+ (\d{4}-\d\d-\d\d \d\d:\d\d))");
    for (auto m = line.globalMatch(QString::fromUtf8(run.Output)); m.hasNext();)
        r << m.next().captured(1);
    return r;
}

TEST_F(TaskSchedDlgUnitsTest, EveryKindPassesVerifyAndElapsesAsShown)
{
    REQUIRE_TOOL("systemd-analyze");
    Make("Daily", [](TTaskScheduleDialog *) {});
    Make("Weekly", [](TTaskScheduleDialog *d) {
        d->rbCycle[ciWeekly]->click();
        // Monday is already ticked, since the clock stands on a Monday; the click adds Friday,
        // hence runs on 2 and 6 March.
        d->cbDay[4]->click(); // Monday and Friday
    });
    Make("Last", [](TTaskScheduleDialog *d) {
        d->rbCycle[ciMonthly]->click();
        d->ccMonthDays->SetSelected(LastDayOfMonthBit);
    });
    Make("FirstMonday", [](TTaskScheduleDialog *d) {
        d->rbCycle[ciMonthly]->click();
        // The special day stays at its preset, the first Monday: 2 March and then 6 April.
        d->rbSpecialday->click();
    });
    Make("Once", [](TTaskScheduleDialog *d) { d->rbCycle[ciOneTime]->click(); });
    Make("Logon", [](TTaskScheduleDialog *d) { d->rbCycle[ciLogon]->click(); });
    Make("Wake", [](TTaskScheduleDialog *d) { d->rbCycle[ciWakeUp]->click(); });
    Make("Repeated", [](TTaskScheduleDialog *d) {
        d->Page.AdvSet.RepeatTask = true;
        d->Page.AdvSet.StopEndDuration = true;
        d->Page.AdvSet.MinutesInterval = 60;
        d->Page.AdvSet.MinutesDuration = 180;
    });

    // "Stop all running tasks at end of repetition duration" adds an end timer.
    EXPECT_TRUE(QFile::exists(Units() + "/" + TaskUnitBase("\\", "Backup-Repeated") + "-t0-end.timer"));

    QStringList files;
    for (const QString &name : QDir(Units()).entryList(QDir::Files))
        files << Units() + "/" + name;
    // Socket paths of the system's own units must stay short.
    QTemporaryDir shortDir(QDir::tempPath() + "/vxrtXXXXXX");
    const vxtest::TToolRun run = vxtest::VerifyUserUnits(files, Home.path(), shortDir.filePath("r"));
    EXPECT_EQ(run.ExitCode, 0) << run.Errors.constData();
    // Warnings can come with exit code 0, so the error text has to be empty as well.
    EXPECT_EQ(run.Errors, QByteArray()) << run.Errors.constData();

    const struct
    {
        const char *Task;
        QStringList Runs;
    } cases[] = {
        {"Daily", {"2026-03-02 08:30", "2026-03-03 08:30"}},
        {"Weekly", {"2026-03-02 08:30", "2026-03-06 08:30"}},
        {"Last", {"2026-03-31 08:30", "2026-04-30 08:30"}},
        {"FirstMonday", {"2026-03-02 08:30", "2026-04-06 08:30"}},
        {"Once", {"2026-03-02 08:30"}},
    };
    // Logon, Wake and Repeated have no row here; their units are covered by the verification
    // above.
    for (const auto &c : cases) {
        const QString timer = Units() + "/" + TaskUnitBase("\\", QString("Backup-") + c.Task) + "-t0.timer";
        QStringList runs;
        // A timer may hold several OnCalendar lines, and the runs of each are collected. The key
        // with its equals sign is 11 characters long.
        for (const QString &line : QString::fromUtf8(vxtest::ReadFile(timer)).split('\n'))
            if (line.startsWith("OnCalendar="))
                runs += Elapses(line.mid(11), "2026-03-02 00:00:00");
        // Runs arrive grouped by calendar line. Year-first dates sort as text in order of time, so
        // the earliest come to the front, and as many as the row lists are compared.
        runs.sort();
        EXPECT_EQ(runs.mid(0, c.Runs.size()).join(", "), c.Runs.join(", ")) << c.Task;
    }
}

} // namespace
