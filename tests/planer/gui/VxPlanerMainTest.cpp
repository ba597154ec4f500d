// The planner's window: the list and its editor, the commands' checks and
// the desktop shortcut.
#include "planer/VxPlanerMain.h"

#include "core/sys/WinExecute.h"
#include "platform/DesktopLinks.h"
#include "schedule/ui/DesktopIconDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

using vxtest::WriteFile;

// Works the planner's main window on a TPlaner whose files lie in a temporary directory. A test
// fills the editor with Edit, calls a command or clicks its button, and then looks at
// Planer.Schedules, the table cells and the messages recorded by Messages. Answers to questions
// have to be queued before the command that asks. The scheduler is replaced by lambdas in
// Form->Seams, set before ShowSchedules. Window and test share the one Planer, so a change on
// either side is seen by the other. The placement test at the end needs no window.
class PlanerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixes the default locale, so texts built from it do not vary with the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Task = Dir.filePath("tasks/office.buj");
        WriteFile(Task, "task");
        Planer.IniName = Dir.filePath("VxPlaner.ini");
        Planer.JobDir = Dir.filePath("jobs");
        Planer.DefOptions = QStringLiteral(" -hide -logmode:1");
        Form = std::make_unique<THauptForm>(Planer);
        // Shortcuts land in the temporary directory instead of the real desktop. Both paths must
        // be set before the shortcut button is clicked.
        Form->DesktopDir = Dir.filePath("Desktop");
        QDir().mkpath(Form->DesktopDir);
        Form->ProgramFile = QStringLiteral("/opt/voskara/VxPlaner");
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    void Edit(const QString &Name, int Cycles, int Steps, bool Diff = false)
    {
        // Sets just these fields. The weekday and the silent box keep what an earlier step left in
        // them.
        Form->leName->setText(Name);
        Form->leTask->setText(Task);
        Form->edCycles->setValue(Cycles);
        Form->edSteps->setValue(Steps);
        (Diff ? Form->rbDiff : Form->rbIncr)->setChecked(true);
    }

    QString Cell(int Row, int Column) const
    {
        const QTableWidgetItem *Item = Form->lvSchedules->item(Row, Column);
        return Item ? Item->text() : QStringLiteral("<none>");
    }

    QTemporaryDir Dir;
    QString Task;
    // Members are destroyed in reverse order: the window goes before the Planer it was built on,
    // and the directory after both.
    TPlaner Planer;
    std::unique_ptr<THauptForm> Form;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(PlanerWindow, AddShowsTheScheduleAndSelectsIt)
{
    Form->ShowSchedules();
    EXPECT_FALSE(Form->btnRemove->isEnabled()) << "nothing selected";
    EXPECT_FALSE(Form->btnCreateTask->isEnabled()) << "no scheduler";
    Edit("Daily", 4, 5, true);
    Form->cbSilent->setChecked(true);
    Form->AddSchedule();
    // Stops the test here if nothing was added, since the next line indexes the list.
    ASSERT_EQ(Planer.Schedules.size(), 1);
    // Good only until the list grows: the second AddSchedule may move the elements, so the later
    // checks index Planer.Schedules again.
    const TSchedTask &S = Planer.Schedules[0];
    EXPECT_EQ(S.SName, QStringLiteral("Daily"));
    EXPECT_EQ(S.FirstDay, 0) << "not weekly: the blank day";
    EXPECT_TRUE(S.Diff);
    EXPECT_TRUE(S.Silent);
    EXPECT_EQ(S.NextCyc, 0);
    EXPECT_EQ(Form->SelectedIndex(), 0);
    EXPECT_TRUE(Form->btnRemove->isEnabled());
    EXPECT_EQ(Cell(0, 1), QStringLiteral("office.buj"));
    EXPECT_EQ(Cell(0, 3), QStringLiteral("4"));
    EXPECT_EQ(Cell(0, 5), QString());
    EXPECT_EQ(Cell(0, 6), QStringLiteral("Diff"));
    // A weekly one shows its first day.
    Form->ResetScheduleEditor();
    Edit("Weekly", 2, 7);
    // Index 0 is the blank day, so index 3 is Wednesday and is stored as FirstDay 3.
    Form->cbWeekDay->setCurrentIndex(3);
    Form->AddSchedule();
    ASSERT_EQ(Planer.Schedules.size(), 2);
    EXPECT_EQ(Planer.Schedules[1].FirstDay, 3);
    EXPECT_EQ(Cell(1, 5), QStringLiteral("Wed"));
    EXPECT_EQ(Cell(1, 6), QStringLiteral("Incr"));
    EXPECT_EQ(Form->SelectedIndex(), 1);
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty()) << Messages.Handler.Questions.join('\n').toStdString();
}

TEST_F(PlanerWindow, AddRefusesNamesAndSizesWithTheirMessage)
{
    Edit("Daily", 2, 5);
    Form->AddSchedule();
    // Differs from the first name in case only and is still refused as a duplicate.
    Edit("DAILY", 2, 5);
    Form->AddSchedule();
    // Seven steps have a lower limit of their own: 100 x 7 = 700 is over 693, which is 99 x 7.
    // With ten steps below, 100 x 10 = 1000 is over 999.
    Edit("Big", 100, 7);
    Form->AddSchedule();
    Edit("Big", 100, 10);
    Form->AddSchedule();
    EXPECT_EQ(Planer.Schedules.size(), 1);
    EXPECT_EQ(Messages.Handler.Questions,
              (QStringList{"Please select a unique name for this schedule!",
                           "The total number of steps exceeds the maximum of 693!",
                           "The total number of steps exceeds the maximum of 999!"}));
}

TEST_F(PlanerWindow, ReplaceResetsTheRotationAndRemoveAsksFirst)
{
    Edit("Daily", 2, 5);
    Form->AddSchedule();
    // Gives the rotation some progress, so that the zeros after the replacement prove a reset.
    Planer.Schedules[0].NextCyc = 4;
    Planer.Schedules[0].LastDay = 46000;
    Form->RefreshScheduleList(0);
    // Keeps the name: a schedule's own name does not count as a duplicate when it replaces itself.
    Edit("Daily", 3, 5);
    Messages.Handler.Answers = {mrYes};
    Form->ReplaceSchedule();
    ASSERT_EQ(Planer.Schedules.size(), 1);
    EXPECT_EQ(Planer.Schedules[0].Cycles, 3);
    EXPECT_EQ(Planer.Schedules[0].NextCyc, 0);
    EXPECT_EQ(Planer.Schedules[0].LastDay, 0);
    EXPECT_EQ(Messages.Handler.Questions.last(), QStringLiteral("Replace and reset selected backup schedule \"Daily\"?"));
    // After No the schedule must still be there; the Yes below then removes the same one.
    Messages.Handler.Answers = {mrNo};
    Form->RemoveSchedule();
    EXPECT_EQ(Planer.Schedules.size(), 1);
    Messages.Handler.Answers = {mrYes};
    Form->RemoveSchedule();
    EXPECT_TRUE(Planer.Schedules.isEmpty());
    EXPECT_EQ(Form->SelectedIndex(), -1);
    EXPECT_FALSE(Form->btnStart->isEnabled());
    EXPECT_EQ(Form->leName->text(), QString()) << "an empty list resets the editor";
}

TEST_F(PlanerWindow, WeekdayFollowsTheStepCount)
{
    Form->ResetScheduleEditor();
    EXPECT_TRUE(Form->cbWeekDay->isEnabled());
    EXPECT_EQ(Form->cbWeekDay->currentIndex(), 1);
    Form->cbWeekDay->setCurrentIndex(5);
    // Box and LastWd both hold 5 before the step count changes. Ten steps blank and disable the
    // box, and seven bring 5 back, so the day has to be kept outside the box meanwhile.
    Form->LastWd = 5;
    Form->edSteps->setValue(10);
    EXPECT_FALSE(Form->cbWeekDay->isEnabled());
    EXPECT_EQ(Form->cbWeekDay->currentIndex(), 0);
    Form->edSteps->setValue(7);
    EXPECT_TRUE(Form->cbWeekDay->isEnabled());
    EXPECT_EQ(Form->cbWeekDay->currentIndex(), 5);
}

TEST_F(PlanerWindow, ScheduledTasksThroughTheSeamsMarkActiveSchedules)
{
    Edit("Daily", 2, 5);
    Form->AddSchedule();
    Edit("Other", 2, 5);
    Form->AddSchedule();
    QStringList Calls;
    // Status 0 counts as a working scheduler and enables the task buttons; the error test further
    // down returns -1.
    Form->Seams.Status = [] { return 0; };
    // A schedule is active when a task named "Schedule-" plus its name exists, so Daily gets the
    // mark and Other a single blank.
    Form->Seams.TaskNames = [] { return QStringList{"Schedule-Daily"}; };
    // Records the arguments in place of opening the wizard, so Calls also shows whether a command
    // got this far.
    Form->Seams.EditTask = [&Calls](int Index, int, const QString &JobDir, const QString &Name, const QString &Options,
                                    int &, int &, bool) {
        Calls << QStringLiteral("%1|%2|%3|%4").arg(Index).arg(JobDir, Name, Options);
        return mrOk;
    };
    Form->ShowSchedules();
    EXPECT_TRUE(Form->btnCreateTask->isEnabled());
    EXPECT_EQ(Cell(0, 2), QStringLiteral("A"));
    EXPECT_EQ(Cell(1, 2), QStringLiteral(" "));
    EXPECT_TRUE(Planer.Schedules[0].Active);
    // ShowSchedules made the first schedule the current one, so Daily is used although Other was
    // added last. Index -1 in the recorded call asks for a new task.
    Form->CreateScheduledTask();
    EXPECT_EQ(Calls, QStringList{"-1|" + Planer.JobDir + "|Daily| -hide -logmode:1"});
    // Names a task cannot carry are refused before the dialog.
    for (const QString &Bad : {QStringLiteral("a/b"), QStringLiteral("tab\there"), QStringLiteral("x:y")}) {
        // The name is taken from the editor, not from the selected row, so changing the field is
        // enough.
        Form->leName->setText(Bad);
        Form->CreateScheduledTask();
        EXPECT_EQ(Messages.Handler.Questions.last(),
                  "\"" + Bad + "\" contains invalid characters (* ? < > : \" / \\ |)!");
    }
    EXPECT_EQ(Calls.size(), 1);
}

TEST_F(PlanerWindow, EditingAgainAfterARetryKeepsToTheSameTask)
{
    Edit("Daily", 2, 5);
    Form->AddSchedule();
    QStringList Calls;
    // The first answer picks task 3 and asks for a correction; the second
    // makes a new task and asks again; then it is done.
    QList<std::pair<int, int>> Answers{{3, mrRetry}, {-1, mrRetry}, {-1, mrOk}};
    Form->Seams.Status = [] { return 0; };
    Form->Seams.EditTask = [&](int Index, int Trigger, const QString &, const QString &Name, const QString &,
                               int &TaskNr, int &TrgNr, bool Retry) {
        Calls << QStringLiteral("%1 %2 %3 %4").arg(Index).arg(Trigger).arg(Name).arg(Retry);
        // Each call uses up one answer, and the three answers match the three expected calls.
        const auto Answer = Answers.takeFirst();
        TaskNr = Answer.first;
        TrgNr = 1;
        return Answer.second;
    };
    Form->ShowSchedules();
    Form->EditScheduledTask();
    // Index 0 leaves the choice of a task open. The chosen task 3 comes back as 4, one higher,
    // with its trigger 1 and the retry flag set. Task -1 means a new one: it stays -1, and trigger
    // and flag go back to 0 although the answer named trigger 1.
    EXPECT_EQ(Calls, (QStringList{"0 0 Daily 0", "4 1 Daily 1", "-1 0 Daily 0"}));
    // Without a task of the planner the wizard would make one of the name.
    Form->leName->setText("a/b");
    Form->EditScheduledTask();
    EXPECT_EQ(Calls.size(), 3);
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith("\"a/b\" contains invalid characters"));
}

TEST_F(PlanerWindow, SchedulerErrorIsShownOnceAndTheWindowStays)
{
    Form->Seams.Status = [] { return -1; };
    Form->Seams.ErrorText = [](int) { return QStringLiteral("No user manager"); };
    Form->ShowSchedules();
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    // Only the end is compared: the scheduler's text has to follow the closing bracket on a line
    // of its own.
    EXPECT_TRUE(Messages.Handler.Questions[0].endsWith(QStringLiteral(")\r\nNo user manager")));
    EXPECT_FALSE(Form->btnCreateTask->isEnabled());
    EXPECT_FALSE(Form->btnShowTasks->isEnabled());
}

TEST_F(PlanerWindow, DesktopShortcutStartsThePlannerWithTheSchedule)
{
    Edit("My Week", 2, 5);
    Form->AddSchedule();
    // Has to be set up before the click, which returns only once the dialog is closed.
    vxtest::WhenShown<TDesktopIconDialog>([](TDesktopIconDialog *Dialog) {
        EXPECT_EQ(Dialog->edShortcut->text(), QStringLiteral("VxSched-My Week"));
        Dialog->OKBtn->click();
    });
    Form->btnShortcut->click();
    const QString Link = Form->DesktopDir + "/VxSched-My Week.lnk";
    // The link is addressed by its .lnk name, while the file on disk is the .desktop one that
    // DesktopFileName gives.
    ASSERT_TRUE(QFile::exists(DesktopFileName(Link)));
    QString Target, Args, WorkDir, Description;
    bool RunAs = false;
    ASSERT_EQ(ReadShellLink(Link, Target, Args, WorkDir, Description, RunAs), S_OK);
    EXPECT_EQ(Target, QStringLiteral("/opt/voskara/VxPlaner"));
    EXPECT_EQ(WorkDir, Planer.JobDir);
    EXPECT_EQ(Description, QStringLiteral("My Week"));
    // The name contains a space, so getting it back as a single first word shows that it was
    // quoted in the arguments. The default options stand between it and the closing -interactive.
    const QStringList Words = SplitCommandLine(Args);
    ASSERT_GE(Words.size(), 3);
    EXPECT_EQ(Words.first(), QStringLiteral("My Week"));
    EXPECT_EQ(Words.last(), QStringLiteral("-interactive"));
    EXPECT_TRUE(Words.contains(QStringLiteral("-hide")));
    // An extra check of the file's format, left out where the tool is not installed.
    if (!FindProgram("desktop-file-validate").isEmpty()) {
        const vxtest::TToolRun Check = vxtest::RunTool("desktop-file-validate", {DesktopFileName(Link)});
        EXPECT_EQ(Check.ExitCode, 0) << Check.Output.toStdString() << Check.Errors.toStdString();
    }
    // A second time it asks before replacing.
    vxtest::WhenShown<TDesktopIconDialog>([](TDesktopIconDialog *Dialog) { Dialog->OKBtn->click(); });
    Messages.Handler.Answers = {mrNo};
    Form->btnShortcut->click();
    EXPECT_EQ(Messages.Handler.Questions.last(), QStringLiteral("Replace existing desktop shortcut: VxSched-My Week?"));
    // Names the planner's command line cannot carry are refused before the
    // dialog; nothing is written.
    for (const QString &Bad : {QStringLiteral("a/b"), QStringLiteral("-Daily")}) {
        Form->leName->setText(Bad);
        Form->btnShortcut->click();
        EXPECT_TRUE(Messages.Handler.Questions.last().startsWith("\"" + Bad + "\" ")) << Bad.toStdString();
    }
    EXPECT_EQ(QDir(Form->DesktopDir).entryList(QDir::Files), QStringList{"VxSched-My Week.desktop"});
}

TEST_F(PlanerWindow, ShortcutReplacedOnAFullDiskStaysAsItWas)
{
    const QByteArray Desktop = QFile::encodeName(Form->DesktopDir);
    // A file system of 64 KiB over the desktop folder can be filled quickly. Mounting needs
    // privileges, so the test is skipped where it is denied.
    if (::mount("tmpfs", Desktop.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // A failed ASSERT leaves the function early, so the unmounting sits in a destructor. It runs
    // before the fixture removes its directory, and MNT_DETACH works even if a file there is still
    // open.
    struct TUnmount
    {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } Unmount{Desktop};
    Edit("Daily", 2, 5);
    Form->AddSchedule();
    const auto Confirm = [] {
        vxtest::WhenShown<TDesktopIconDialog>([](TDesktopIconDialog *Dialog) { Dialog->OKBtn->click(); });
    };
    // The first shortcut is made while there is room; its bytes are the state that must survive.
    Confirm();
    Form->btnShortcut->click();
    const QString File = Form->DesktopDir + "/VxSched-Daily.desktop";
    const QByteArray Before = vxtest::ReadFile(File);
    ASSERT_FALSE(Before.isEmpty());
    QFile Filler(Form->DesktopDir + "/filler");
    ASSERT_TRUE(Filler.open(QIODevice::WriteOnly));
    const QByteArray Block(4096, 'x');
    // QFile buffers its writes, so the full disk may show only in flush. At most sixteen blocks of
    // 4096 bytes fit, so the loop ends soon.
    while (Filler.write(Block) == Block.size() && Filler.flush()) {
    }
    Filler.close();
    // Another description, so the new file differs.
    vxtest::WhenShown<TDesktopIconDialog>([](TDesktopIconDialog *Dialog) {
        Dialog->edDescription->setText(QString(3000, QLatin1Char('d')));
        Dialog->OKBtn->click();
    });
    // Yes answers the question about replacing, so the command goes on to the write that fails.
    Messages.Handler.Answers = {mrYes};
    Form->btnShortcut->click();
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith("Error creating desktop shortcut!\r\n"))
        << Messages.Handler.Questions.last().toStdString();
    EXPECT_EQ(vxtest::ReadFile(File), Before);
    // Hidden files are listed too, so a partly written temporary file left behind would be
    // noticed.
    EXPECT_EQ(QDir(Form->DesktopDir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"VxSched-Daily.desktop", "filler"}));
}

TEST_F(PlanerWindow, ClosingWritesTheListWithTheDayOfAStep)
{
    Edit("Daily", 2, 5);
    Form->AddSchedule();
    // Set directly in the planner's list after the schedule was added. It is read back into a
    // fresh TPlanerSettings, so the value can only come from the file that closing wrote.
    Planer.Schedules[0].LastDay = 46001;
    Form->close();
    TPlanerSettings Read;
    LoadPlanerSettings(Planer.IniName, Read);
    ASSERT_EQ(Read.Schedules.size(), 1);
    EXPECT_EQ(Read.Schedules[0].LastDay, 46001);
}

TEST(PlanerPlacement, WindowPartlyOffTheScreenComesFiftyPixelsInside)
{
    const QRect Area(0, 0, 1280, 770);
    // The margin is 50 pixels at 96 dpi and doubles to 100 at 192. The first window would end at
    // 1500 of 1280, so it moves to 1280 - 500 - 50 = 730. A window that fits stays put, but one at
    // 0,0, touching the edges, is moved in as well.
    struct Case
    {
        QRect Window;
        int Dpi;
        QPoint Expected;
    } Cases[] = {
        {{1000, 600, 500, 400}, 96, {1280 - 500 - 50, 770 - 400 - 50}},
        {{-30, -10, 500, 400}, 96, {50, 50}},
        {{100, 80, 500, 400}, 96, {100, 80}},
        {{0, 0, 500, 400}, 96, {50, 50}},
        {{1000, 600, 500, 400}, 192, {1280 - 500 - 100, 770 - 400 - 100}},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(FitRectToWorkArea(Area, C.Window, C.Dpi), C.Expected) << C.Window.x() << "," << C.Window.y();
    // The work area of a second screen starts at 1280, so the result must include that offset; 450
    // is the width of 400 plus the margin. Only the side that sticks out is corrected: y stays 10,
    // though that is less than the margin.
    EXPECT_EQ(FitRectToWorkArea(QRect(1280, 0, 1920, 1080), QRect(3000, 10, 400, 300), 96), QPoint(1280 + 1920 - 450, 10));
}

} // namespace
