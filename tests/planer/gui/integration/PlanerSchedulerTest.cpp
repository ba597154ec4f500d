// The planner's scheduled tasks "Schedule-<name>" made through the real
// wizard on the recording scheduler backend: what the units start, that
// systemd accepts them, and the list marking the schedules that have one.
#include "planer/PlanerScheduler.h"

#include "core/sys/WinExecute.h"
#include "platform/WinTaskScheduler.h"
#include "platform/WinTaskUnits.h"
#include "schedule/ui/SelSchedTaskDlg.h"
#include "schedule/ui/TaskSchedDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/platform/support/PrivateScheduler.h"
#include "tests/platform/support/VerifyUnits.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes scheduled tasks from the planner's window through the real wizard and checks the unit
// files that result. SetUp connects the window to a private scheduler through PlanerSchedulerSeams
// and fills the list with three schedules. A test selects a row and runs a button inside
// ThroughWizard; afterwards ExecWords reads the command from the service file and Cell shows
// whether the list marks the schedule as active. The wizard dialog is shared between tests, so a
// changed SelectTask must be put back.
class PlanerScheduler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // systemd checks that the program of a unit can be run.
        Program = Dir.filePath("opt/voskara/VxPlaner");
        vxtest::WriteFile(Program, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(Program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Task = Dir.filePath("jobs/office.buj");
        vxtest::WriteFile(Task, "task");
        Planer.IniName = Dir.filePath("VxPlaner.ini");
        Planer.JobDir = Dir.filePath("jobs");
        Planer.DefOptions = QStringLiteral(" -hide -logmode:1");
        for (const QString &Name : {QStringLiteral("Daily"), QStringLiteral("My Week"), QStringLiteral("Other")}) {
            TSchedTask S;
            S.SName = Name;
            S.Task = Task;
            Planer.Schedules.append(S);
        }
        Form = std::make_unique<THauptForm>(Planer);
        // The seams must be in place before ShowSchedules, which uses them for the buttons and the
        // active marks.
        Form->Seams = PlanerSchedulerSeams(Program);
        Form->ShowSchedules();
    }
    // The editing test puts in a lambda that refers to its own local variables. They are gone when
    // the test ends, so the shared dialog must not keep it.
    void TearDown() override { TaskScheduleDialog()->SelectTask = SelectScheduledTask; }

    // Runs Command with the wizard confirmed page by page.
    void ThroughWizard(const std::function<void()> &Command)
    {
        vxtest::WhenShown<TTaskScheduleDialog>([](TTaskScheduleDialog *Wizard) {
            // The wizard closes itself after its last page. The limit of four keeps a page that
            // refuses to go on from looping for ever, and Cancel then closes the wizard so that
            // Command can return.
            for (int i = 0; i < 4 && Wizard->isVisible(); ++i)
                Wizard->btnNext->click();
            if (Wizard->isVisible())
                Wizard->btnCancel->click();
        });
        Command();
    }

    void Select(int Row) { Form->lvSchedules->selectRow(Row); }

    QString Cell(int Row, int Column) const
    {
        const QTableWidgetItem *Item = Form->lvSchedules->item(Row, Column);
        return Item ? Item->text() : QStringLiteral("<none>");
    }

    // The words the trigger's service starts.
    QStringList ExecWords(const QString &TaskName) const
    {
        // The service of the task's first trigger, numbered 0; the backslash is the scheduler's
        // root folder.
        const QString Unit = Private.Units() + "/" + TaskUnitBase("\\", TaskName) + "-t0.service";
        // Takes the first ExecStart line and cuts off its ten leading characters, "ExecStart=". A
        // file without such a line gives an empty list, which the size check in the test catches.
        for (const QString &Line : QString::fromUtf8(vxtest::ReadFile(Unit)).split('\n'))
            if (Line.startsWith("ExecStart="))
                return SplitCommandLine(Line.mid(10));
        return {};
    }

    // Declared first, so it exists before the window connects and is still there when the window
    // is destroyed.
    vxtest::TPrivateScheduler Private;
    vxtest::TScriptedMessagesGuard Messages;
    QTemporaryDir Dir;
    QString Program;
    QString Task;
    TPlaner Planer;
    std::unique_ptr<THauptForm> Form;
};

TEST_F(PlanerScheduler, ScheduledTaskRunsThePlannerWithTheScheduleAndPassesVerify)
{
    ASSERT_TRUE(Form->btnCreateTask->isEnabled());
    ASSERT_TRUE(Form->btnShowTasks->isEnabled());
    EXPECT_EQ(Cell(0, 2), " ");
    Select(0);
    ThroughWizard([this] { Form->btnCreateTask->click(); });
    // This name has a space in it and so tests the quoting on the way into the unit file.
    Select(1);
    ThroughWizard([this] { Form->btnCreateTask->click(); });
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty()) << Messages.Handler.Questions.join('\n').toStdString();

    std::uint32_t Code = 0;
    TWinTaskScheduler *Scheduler = ConnectTaskScheduler(Code);
    ASSERT_NE(Scheduler, nullptr);
    Scheduler->Refresh();
    // IndexOfTask is negative for a name that is not there.
    ASSERT_GE(Scheduler->TaskFolder()->IndexOfTask("Schedule-Daily"), 0);
    ASSERT_GE(Scheduler->TaskFolder()->IndexOfTask("Schedule-My Week"), 0);
    for (const QString &Name : {QStringLiteral("Daily"), QStringLiteral("My Week")}) {
        SCOPED_TRACE(Name.toStdString());
        const QStringList Words = ExecWords("Schedule-" + Name);
        // Program, schedule name and the two default options make at least four words.
        ASSERT_GE(Words.size(), 4) << Words.join('|').toStdString();
        EXPECT_EQ(Words.mid(0, 2), (QStringList{Program, Name}));
        EXPECT_TRUE(Words.contains("-hide")) << Words.join('|').toStdString();
        EXPECT_TRUE(Words.contains("-logmode:1")) << Words.join('|').toStdString();
        // What the planner's command line makes of it: the schedule, and
        // only options for the main program.
        EXPECT_EQ(Words.filter(QRegularExpression("^[^-]")).size(), 2) << Words.join('|').toStdString();
    }
    // The list marks the schedules that have a scheduled task.
    EXPECT_EQ(Cell(0, 2), "A");
    EXPECT_EQ(Cell(1, 2), "A");
    // No task was made for the third schedule, so its cell keeps the blank.
    EXPECT_EQ(Cell(2, 2), " ");
    EXPECT_TRUE(Planer.Schedules[0].Active);
    EXPECT_FALSE(Planer.Schedules[2].Active);

    // The checks above have already run by now; only the verification by systemd is skipped.
    if (FindProgram("systemd-analyze").isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    QStringList Files;
    for (const QString &Name : QDir(Private.Units()).entryList(QDir::Files))
        Files << Private.Units() + "/" + Name;
    ASSERT_FALSE(Files.isEmpty());
    // Socket paths of the manager's own units must stay short.
    QTemporaryDir Runtime(QDir::tempPath() + "/vxrtXXXXXX");
    const vxtest::TToolRun Run = vxtest::VerifyUserUnits(Files, Private.Home.path(), Runtime.filePath("r"));
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors.constData();
    // systemd-analyze can print warnings and still exit with 0, so its error output has to be
    // empty as well.
    EXPECT_EQ(Run.Errors, QByteArray()) << Run.Errors.constData();
}

TEST_F(PlanerScheduler, EditingPicksAmongThePlannersTasksOnly)
{
    Select(0);
    ThroughWizard([this] { Form->btnCreateTask->click(); });
    // A task of another program in the same folder.
    std::uint32_t Code = 0;
    TWinTaskScheduler *Scheduler = ConnectTaskScheduler(Code);
    ASSERT_NE(Scheduler, nullptr);
    // The task is named just like one for the schedule Other but starts a different program, so
    // the name alone must not be enough for a mark.
    TWinTask Def;
    TWinTaskAction *Action = Def.NewAction(taExec);
    Action->SetPath("/opt/voskara/Voskarex");
    Action->SetArguments("/t/Schedule-Other.buj -force");
    Def.SetLogonType(ltToken);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask("Schedule-Other", &Def, "", ""), 0);
    // The task was registered past the window, so the list has to be built again to take it into
    // account.
    Form->ShowSchedules();
    EXPECT_EQ(Cell(2, 2), " ") << "another program's task of the same name";

    QString Filter;
    int Offered = 0;
    // Takes the place of the selection dialog: it notes the filter, counts the calls and picks the
    // first trigger of Daily's task.
    TaskScheduleDialog()->SelectTask = [&](const QString &, TWinTaskScheduler *Sched, const QString &AFilter,
                                          int &ATaskIndex, int &ATrgIndex) {
        Filter = AFilter;
        ++Offered;
        ATaskIndex = Sched->TaskFolder()->IndexOfTask("Schedule-Daily");
        ATrgIndex = 0;
        return mrOk;
    };
    ThroughWizard([this] { Form->btnShowTasks->click(); });
    EXPECT_EQ(Offered, 1);
    // The choice is narrowed by the planner's program name, which leaves out the other program's
    // task.
    EXPECT_EQ(Filter, "VxPlaner");
    // After the edit the service still starts the same program with the same schedule.
    EXPECT_EQ(ExecWords("Schedule-Daily").mid(0, 2), (QStringList{Program, "Daily"}));
    EXPECT_EQ(Cell(0, 2), "A");
}

} // namespace
