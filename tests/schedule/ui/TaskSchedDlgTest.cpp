// The scheduled-task wizard over the recording scheduler backend: what it
// registers, what it refuses and what it asks.
#include "schedule/ui/TaskSchedDlg.h"

#include "core/sys/WinApiUtils.h"
#include "editor/CleanupDlg.h"
#include "editor/RestoreDlg.h"
#include "editor/VerifyDlg.h"
#include "core/sys/WinExecute.h"
#include "platform/TaskSchedulerError.h"
#include "platform/TaskStore.h"
#include "platform/WinTaskUnits.h"
#include "tests/schedule/ui/support/WizardFixture.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Records the text a line input was opened with.
class TNameInput : public vxtest::TScriptedMessages
{
public:
    // Gets one entry for each opened input and is not emptied between runs, so a test that opens
    // several wizards has to clear it before comparing.
    QStringList Proposed;
    bool InputTextLine(QPoint Pos, const QString &Titel, const QString &Desc1, QString &AText) override
    {
        // Recorded before the base call, because AText is passed by reference and the scripted
        // reply may replace the proposal.
        Proposed << AText;
        return TScriptedMessages::InputTextLine(Pos, Titel, Desc1, AText);
    }
};

// Each test scripts the replies in Messages, lets Run drive the wizard and then looks at three
// things: the dialog's result, the recorded messages and what the scheduler's root folder or the
// unit files hold.
class TaskSchedDlgTest : public vxtest::TWizardFixture
{
protected:
    // Lines answers the name inputs and Answers the message boxes. Questions collects the text of
    // both kinds in the order they appeared, so a name input also counts as an entry there.
    TNameInput Messages;

    void SetUp() override
    {
        // The base fixture goes first, since the lines below already use its Jobs folder and
        // Dialog.
        TWizardFixture::SetUp();
        vxtest::WriteFile(Jobs + "Daily.buj", "x");
        // A fixed path keeps the expected command lines independent of where the test binary lies.
        Dialog->Program = "/opt/vx/Voskarex";
        SetMessageHandler(&Messages);
    }
    void TearDown() override
    {
        // The handler is a member of this fixture, so the global pointer to it must be gone before
        // the fixture is destroyed.
        SetMessageHandler(nullptr);
        TWizardFixture::TearDown();
    }

    // AIndex selects the mode: -1 creates a task for the files in Task, -2 imports the XML file
    // named there, 0 asks the task list, and 1 or more edits that task counted from one. ATrg, Nr
    // and Trg count from zero, so editing with AIndex 1 returns Nr 0. OnShown runs while the
    // dialog is visible; if it does not close the dialog, the run still goes on to the end of the
    // wizard.
    TModalResult Run(std::function<void(TTaskScheduleDialog *)> OnShown, int AIndex, int ATrg, TVxAction Action,
                     const QString &Task, int &Nr, int &Trg, bool Retry = false)
    {
        return RunWizard(OnShown, AIndex, ATrg, Action, Task, Nr, Trg, Retry);
    }
    TModalResult Run(std::function<void(TTaskScheduleDialog *)> OnShown, int AIndex, TVxAction Action,
                     const QString &Task)
    {
        // For tests that don't care about the returned task and trigger index.
        int nr = 0, trg = 0;
        return Run(OnShown, AIndex, 0, Action, Task, nr, trg);
    }

    // A new backup task "Backup-Daily" with the page as initialised.
    void NewDaily(std::function<void(TTaskScheduleDialog *)> OnShown = nullptr)
    {
        Messages.Lines = {"Backup-Daily"};
        // A failed ASSERT leaves only this helper, not the calling test. The recorded questions
        // are printed because an unexpected message is the likeliest reason for another result.
        ASSERT_EQ(Run(OnShown, -1, paBackup, Jobs + "Daily.buj"), mrOk) << Messages.Questions.join("|").toStdString();
    }
    TWinTask *Task(int Index)
    {
        // Index counts from zero and is not checked, so the task must exist. Changes made through
        // the returned pointer still need RegisterTask to be stored.
        return Scheduler->TaskFolder()->GetTask(Index)->Definition();
    }
    QString UnitText(const QString &Name)
    {
        return QString::fromUtf8(vxtest::ReadFile(Units() + "/" + Name));
    }
};

TEST_F(TaskSchedDlgTest, ANewBackupTaskIsRegisteredWithTheDesignedCommandLine)
{
    // Start values other than the expected 0, so that a zero afterwards proves the wizard has
    // written both.
    int nr = 7, trg = 7;
    Messages.Lines = {"Backup-Daily"};
    QString options, title;
    const TModalResult r = Run(
        [&](TTaskScheduleDialog *d) {
            // The texts are copied while the dialog is open and compared after the run, when its
            // pages may have changed.
            options = d->edOptions->text();
            title = d->windowTitle();
            EXPECT_EQ(d->edTasks->text(), "Daily.buj");
            EXPECT_TRUE(d->btnTask->isVisible());
            EXPECT_FALSE(d->btnBack->isEnabled());
        },
        -1, 0, paBackup, Jobs + "Daily.buj", nr, trg);
    ASSERT_EQ(r, mrOk) << Messages.Questions.join("|").toStdString();
    EXPECT_EQ(Messages.Proposed, QStringList{"Backup-Daily"});
    EXPECT_EQ(title, "Scheduled Task Wizard (Backup)");
    EXPECT_EQ(options, "-force -startapp:scheduler -hide -prompt:delay -wait:3");
    EXPECT_EQ(nr, 0);
    EXPECT_EQ(trg, 0);
    TWinTask *t = Task(0);
    EXPECT_EQ(Scheduler->TaskFolder()->GetTask(0)->TaskName(), "Backup-Daily");
    const TWinTaskAction *a = t->GetAction(0);
    EXPECT_EQ(a->Path(), "/opt/vx/Voskarex");
    // The two blanks after the file are part of the stored text, which is compared literally here.
    // Splitting into words below makes them irrelevant.
    EXPECT_EQ(a->Arguments(), Jobs + "Daily.buj  -force -startapp:scheduler -hide -prompt:delay -wait:3");
    EXPECT_EQ(t->UserData(), "Backup");
    EXPECT_EQ(t->Description(), "This task was created by Voskara");
    EXPECT_EQ(t->LogonType(), ltToken);
    ASSERT_EQ(t->TriggerCount(), 1);
    EXPECT_EQ(t->GetTrigger(0)->TriggerType(), ttDaily);
    EXPECT_EQ(DateTimeToQDateTime(t->GetTrigger(0)->StartTime()).toString("yyyy-MM-dd hh:mm"), "2026-03-02 08:30");

    // The service runs the program with the task and each option as a word.
    const QString base = TaskUnitBase("\\", "Backup-Daily");
    QString exec;
    // "ExecStart=" has 10 characters, so mid(10) leaves just the command line.
    for (const QString &line : UnitText(base + "-t0.service").split('\n'))
        if (line.startsWith("ExecStart="))
            exec = line.mid(10);
    const QStringList words = SplitCommandLine(exec);
    const QStringList expected{"/opt/vx/Voskarex", Jobs + "Daily.buj", "-force", "-startapp:scheduler", "-hide",
                               "-prompt:delay", "-wait:3"};
    // Only the last seven words are compared, since other words may stand before the program. The
    // size is checked first so that the start position of mid cannot be negative.
    ASSERT_GE(words.size(), expected.size()) << exec.toStdString();
    EXPECT_EQ(words.mid(words.size() - expected.size()), expected) << exec.toStdString();
}

TEST_F(TaskSchedDlgTest, TaskFilesShowRelativeAndAreStoredWhole)
{
    // One name with a blank and one with the list separator: both need quotes in the edit line.
    // The third file lies in a subfolder, which has to remain visible in the relative name.
    vxtest::WriteFile(Jobs + "My Job.buj", "x");
    vxtest::WriteFile(Jobs + "a,b.buj", "x");
    QDir().mkpath(Jobs + "Sub");
    vxtest::WriteFile(Jobs + "Sub/c.buj", "x");
    QString shown;
    Messages.Lines = {"Several"};
    // The list is separated by commas, and an entry containing a blank or comma is quoted.
    ASSERT_EQ(Run([&](TTaskScheduleDialog *d) { shown = d->edTasks->text(); }, -1, paBackup,
                  "\"" + Jobs + "My Job.buj\",\"" + Jobs + "a,b.buj\"," + Jobs + "Sub/c.buj"),
              mrOk) << Messages.Questions.join("|").toStdString();
    EXPECT_EQ(shown, "\"My Job.buj\",\"a,b.buj\",Sub/c.buj");
    const QStringList words = SplitCommandLine(Task(0)->GetAction(0)->Arguments());
    // Taking the first option as the fourth word proves that neither the blank nor the comma has
    // split a file name into two words.
    EXPECT_EQ(words.mid(0, 4), QStringList({Jobs + "My Job.buj", Jobs + "a,b.buj", Jobs + "Sub/c.buj", "-force"}));
}

// A working folder with a blank or a closing backslash, and task files whose
// name begins with "-", are scheduled as they are, also when the task is
// edited again.
TEST_F(TaskSchedDlgTest, OddFoldersAndTaskNamesAreScheduled)
{
    vxtest::WriteFile(Jobs + "a.buj", "x");
    vxtest::WriteFile(Jobs + "-x.buj", "x");
    for (const QString &work : {Jobs + "with blank", Jobs + "back\\"}) {
        SCOPED_TRACE(work.toStdString());
        QDir().mkpath(work);
        // The lengths of the two folders differ by five characters ("with blank" has 10, "back\"
        // has 5), so each round gets a task name of its own and the second does not meet the
        // "already exists" question.
        const QString name = "Odd " + QString::number(work.size());
        Messages.Lines = {name};
        const auto setWork = [&](TTaskScheduleDialog *d) { d->edWorkDir->setText(work); };
        ASSERT_EQ(Run(setWork, -1, paBackup, "\"" + Jobs + "a.buj\"," + Jobs + "-x.buj"), mrOk)
            << Messages.Questions.join("|").toStdString();
        const int index = Scheduler->TaskFolder()->IndexOfTask(name);
        ASSERT_GE(index, 0);
        const TWinTaskAction *a = Task(index)->GetAction(0);
        EXPECT_EQ(a->WorkingDirectory(), work);
        const QStringList words = SplitCommandLine(a->Arguments());
        ASSERT_GE(words.size(), 3);
        // Resolved against the jobs folder, so a relative and an absolute spelling of the file
        // both pass.
        EXPECT_EQ(QFileInfo(QDir(Jobs), words[0]).absoluteFilePath(), Jobs + "a.buj");
        // A word beginning with "-" would look like an option to the program. The file has to be
        // written in another way, such as with a folder in front, and still lead to the same path.
        EXPECT_FALSE(words[1].startsWith('-')) << words[1].toStdString();
        EXPECT_EQ(QFileInfo(QDir(Jobs), words[1]).absoluteFilePath(), Jobs + "-x.buj");
        const QString base = TaskUnitBase("\\", name);
        // A backslash at the end of a line in a unit file joins it with the next one. The slash
        // after the folder prevents this, and matching up to TimeoutStartSec= shows that the next
        // setting has kept its own line.
        EXPECT_TRUE(UnitText(base + ".service").contains("\nWorkingDirectory=" + work + "/\nTimeoutStartSec="))
            << UnitText(base + ".service").toStdString();

        // Edited again: the same files and folder.
        QString shown;
        // Stands in for the task list, which the wizard asks when it is run with index 0. Index is
        // set counting from zero, as IndexOfTask returns it.
        Dialog->SelectTask = [&](const QString &, TWinTaskScheduler *, const QString &, int &Index, int &Trg) {
            Index = index;
            Trg = 0;
            return mrOk;
        };
        int nr = 0, trg = 0;
        ASSERT_EQ(Run([&](TTaskScheduleDialog *d) { shown = d->edTasks->text() + "|" + d->edWorkDir->text(); }, 0, 0,
                      paBackup, "", nr, trg),
                  mrOk)
            << Messages.Questions.join("|").toStdString();
        EXPECT_EQ(shown, "a.buj,-x.buj|" + work);
        // The index is looked up again by name, because storing the task anew may have changed its
        // place in the folder. The first two words are the files, which must not change by being
        // edited.
        EXPECT_EQ(SplitCommandLine(Task(Scheduler->TaskFolder()->IndexOfTask(name))->GetAction(0)->Arguments()).mid(0, 2),
                  words.mid(0, 2));
        // The lambda holds references to variables of this round, so it must not outlive it.
        Dialog->SelectTask = nullptr;
    }
}

TEST_F(TaskSchedDlgTest, NamesAreCheckedAndNeverReplaceAnotherTask)
{
    NewDaily();
    // The proposed name exists: edit it?  No.
    Messages.Questions.clear();
    // No reply is scripted, and the handler's default declines. The single recorded entry shows
    // that the name input isn't even opened when the proposed name is taken.
    EXPECT_EQ(Run(nullptr, -1, paBackup, Jobs + "Daily.buj"), mrCancel);
    EXPECT_EQ(Messages.Questions, QStringList{"Task \"Backup-Daily\" already exists - edit?"});

    // Invalid characters: the input again; a name changed to an existing
    // one asks again.
    vxtest::WriteFile(Jobs + "Weekly.buj", "x");
    Messages.Questions.clear();
    // "a/b" fails on a listed character and "x<tab>y" on a control character, which the message
    // doesn't list. "backup-daily" differs from the existing task only in case and still counts as
    // the same name.
    Messages.Lines = {"a/b", "x\ty", "backup-daily"};
    // The first two close the error boxes, the third declines editing. Name inputs take their
    // reply from Lines and use up none of these.
    Messages.Answers = {mrOk, mrOk, mrNo};
    EXPECT_EQ(Run(nullptr, -1, paBackup, Jobs + "Weekly.buj"), mrCancel);
    EXPECT_EQ(Messages.Questions,
              QStringList({"Name of new scheduled task:",
                           "Task Scheduler\r\n\"a/b\" contains invalid characters (* ? < > : \" / \\ |)!",
                           "Name of new scheduled task:",
                           "Task Scheduler\r\n\"x\ty\" contains invalid characters (* ? < > : \" / \\ |)!",
                           "Name of new scheduled task:", "Task \"backup-daily\" already exists - edit?"}));
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
    // Cancel in the name input.
    Messages.Questions.clear();
    // With Lines used up, the name input counts as cancelled.
    EXPECT_EQ(Run(nullptr, -1, paBackup, Jobs + "Weekly.buj"), mrCancel);
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
}

TEST_F(TaskSchedDlgTest, NextChecksTheTaskFiles)
{
    QStringList errors;
    Messages.Lines = {"Backup-Daily"};
    ASSERT_EQ(Run(
                  [&](TTaskScheduleDialog *d) {
                      // An empty list must keep the wizard on the program page, as must a list
                      // with a missing file.
                      d->edTasks->clear();
                      d->btnNext->click();
                      EXPECT_EQ(d->pcWizard->currentWidget(), d->tsProgram);
                      // Names without folder and extension are completed to the jobs folder and
                      // ".buj". "Daily" is found that way, so only "Missing" is reported, with its
                      // full path.
                      d->edTasks->setText("Daily,Missing");
                      d->btnNext->click();
                      EXPECT_EQ(d->pcWizard->currentWidget(), d->tsProgram);
                      errors = Messages.Questions;
                      d->btnCancel->click();
                  },
                  -1, paBackup, Jobs + "Daily.buj"),
              mrCancel);
    // The first entry is the name input from before the dialog opened and is skipped.
    EXPECT_EQ(errors.mid(1), QStringList({"No tasks specified!", "File not found:\r\n" + Jobs + "Missing.buj"}));
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 0);
}

TEST_F(TaskSchedDlgTest, UnsupportedTriggersAreNamed)
{
    TWinTask task;
    task.NewAction(taExec)->SetPath("/opt/vx/Voskarex");
    task.SetLogonType(ltToken);
    task.NewTrigger(ttLogon); // any user
    task.NewTrigger(ttBoot);
    task.NewTrigger(ttIdle);
    // Not every kind can be registered: the store file is written by hand.
    const QString dir = TaskFolderDir("\\");
    QDir().mkpath(dir);
    vxtest::WriteFile(TaskFileName(dir, "Odd"), task.XmlText().toUtf8());
    // The file was written past the scheduler, so its folder has to be read again before the task
    // can be found.
    Scheduler->Refresh();
    ASSERT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
    // In the order in which the triggers were added above, as k is also the trigger index.
    const char *kinds[] = {"At log on", "At startup", "On idle"};
    for (int k = 0; k < 3; ++k) {
        Messages.Questions.clear();
        int nr = 0, trg = 0;
        bool shown = false;
        // The refusal has to come before the dialog appears, so the callback must not run.
        EXPECT_EQ(Run([&](TTaskScheduleDialog *) { shown = true; }, 1, k, paBackup, "", nr, trg), mrCancel);
        EXPECT_EQ(Messages.Questions, QStringList{QString("The trigger mode \"%1\" is not supported by Voskara.\r\n"
                                                          "Please edit it in its definition file!")
                                                      .arg(kinds[k])});
        EXPECT_FALSE(shown);
    }
}

TEST_F(TaskSchedDlgTest, BackFromTheAccountPageShowsTheWakeUpPage)
{
    QString event, caption;
    bool editShown = false, backEnabled = false;
    Messages.Lines = {"Backup-Daily"};
    ASSERT_EQ(Run(
                  [&](TTaskScheduleDialog *d) {
                      // Leads from the program page to the choice of the schedule. After the
                      // wake-up choice, the next click arrives at the account page, the last one,
                      // where the button reads "Done".
                      d->btnNext->click();
                      d->rbCycle[ciWakeUp]->click();
                      d->btnNext->click();
                      EXPECT_EQ(d->pcSteps->currentWidget(), d->tsUser);
                      EXPECT_EQ(d->btnNext->text(), "Done");
                      // Back must rebuild the event page fully: its text, the edit button, and the
                      // "Next" caption that the account page had replaced. The values are kept for
                      // the checks after the run.
                      d->btnBack->click();
                      event = d->laEvent->text();
                      editShown = d->btEventEdit->isVisible();
                      backEnabled = d->btnBack->isEnabled();
                      caption = d->btnNext->text();
                      EXPECT_EQ(d->pcSteps->currentWidget(), d->tsEvent);
                      // The second step back leaves the inner pages of pcSteps and returns to the
                      // first page of pcWizard.
                      d->btnBack->click();
                      EXPECT_EQ(d->pcWizard->currentWidget(), d->tsProgram);
                      d->btnCancel->click();
                  },
                  -1, paBackup, Jobs + "Daily.buj"),
              mrCancel);
    EXPECT_EQ(event, "On waking up the computer:");
    EXPECT_TRUE(editShown);
    EXPECT_TRUE(backEnabled);
    EXPECT_EQ(caption, "Next");
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 0);
}

TEST_F(TaskSchedDlgTest, AMovedProgramIsTakenFromTheRunningProgramsFolder)
{
    NewDaily();
    TWinTask *t = Task(0);
    // Simulates a task registered by a program in another folder. Registering it under the same
    // name stores the changed definition.
    t->GetAction(0)->SetPath("/old/place/Voskarex");
    ASSERT_EQ(Scheduler->TaskFolder()->RegisterTask("Backup-Daily", t, "", ""), 0);
    int nr = 5, trg = 5;
    Dialog->Program = "/new/place/Voskarex";
    ASSERT_EQ(Run(nullptr, 1, 0, paBackup, "", nr, trg), mrOk);
    EXPECT_EQ(nr, 0);
    EXPECT_EQ(trg, 0);
    // Editing without any change still writes the current program path, while the file and options
    // after it stay as they were.
    EXPECT_EQ(Task(0)->GetAction(0)->Path(), "/new/place/Voskarex");
    EXPECT_EQ(Task(0)->GetAction(0)->Arguments(),
              Jobs + "Daily.buj  -force -startapp:scheduler -hide -prompt:delay -wait:3");
}

TEST_F(TaskSchedDlgTest, AnotherUserIsRetriedWithThePreviousEntries)
{
    NewDaily();
    int nr = 0, trg = 0;
    Messages.Questions.clear();
    const TModalResult r = Run(
        [](TTaskScheduleDialog *d) {
            d->btnNext->click();
            d->rbCycle[ciWeekly]->click();
            // Monday is ticked from the start and index 0 is Monday, so index 4 adds Friday to it.
            d->cbDay[4]->click(); // and Friday
            d->btnNext->click();
            d->rbAnyUser->click();
            EXPECT_TRUE(d->edUser->isEnabled());
            EXPECT_FALSE(d->edPwd->isVisible());
            d->edUser->setText("HOST\\someoneelse");
        },
        1, 0, paBackup, "", nr, trg);
    // mrRetry tells the caller to open the wizard again with Retry set, which the second run below
    // does.
    EXPECT_EQ(r, mrRetry);
    ASSERT_EQ(Messages.Questions.size(), 1);
    EXPECT_TRUE(Messages.Questions[0].startsWith("Could not create or modify scheduled task!\r\n"));
    EXPECT_TRUE(Messages.Questions[0].contains("someoneelse"));
    EXPECT_EQ(Task(0)->GetTrigger(0)->TriggerType(), ttDaily) << "the task stays as it was";

    // The repeated call shows the entries of the previous attempt.
    QString user;
    bool any = false, weekly = false;
    const TModalResult again = Run(
        [&](TTaskScheduleDialog *d) {
            user = d->edUser->text();
            any = d->rbAnyUser->isChecked();
            weekly = d->rbCycle[ciWeekly]->isChecked();
            // Two steps without changes lead to the account page, so the weekly schedule stored at
            // the end can only come from the entries of the first attempt.
            d->btnNext->click();
            d->btnNext->click();
            d->rbLoggedUser->click();
        },
        1, 0, paBackup, "", nr, trg, true);
    EXPECT_EQ(user, "HOST\\someoneelse");
    EXPECT_TRUE(any);
    EXPECT_TRUE(weekly);
    ASSERT_EQ(again, mrOk);
    ASSERT_EQ(Task(0)->TriggerCount(), 1);
    EXPECT_EQ(Task(0)->GetTrigger(0)->TriggerType(), ttWeekly);
    // Bit 0 of the mask is Sunday, so cbDay[0] (Monday) gives 1 << 1 = 2 and cbDay[4] (Friday)
    // gives 1 << 5 = 32.
    EXPECT_EQ(Task(0)->GetTrigger(0)->DaysOfWeek(), 2 | 32);
    EXPECT_EQ(trg, 0);
}

TEST_F(TaskSchedDlgTest, AChangedKindIsAppendedAndItsIndexReturned)
{
    NewDaily();
    TWinTask *t = Task(0);
    // A second trigger behind the daily one makes a change of order visible.
    t->NewTrigger(ttTime)->SetStartTime(At(2026, 4, 1, 9, 0));
    ASSERT_EQ(Scheduler->TaskFolder()->RegisterTask("Backup-Daily", t, "", ""), 0);
    int nr = 0, trg = 0;
    QString label;
    ASSERT_EQ(Run(
                  [&](TTaskScheduleDialog *d) {
                      label = d->laTrigger->text();
                      d->btnNext->click();
                      d->rbCycle[ciMonthly]->click();
                      d->ccMonthDays->SetSelected(LastDayOfMonthBit);
                  },
                  1, 0, paBackup, "", nr, trg),
              mrOk);
    EXPECT_EQ(label, "1st Schedule");
    // The daily trigger at 0 is removed, the one-time trigger moves from 1 to 0, and the new
    // monthly one is added at 1. The caller needs the returned index, as the one it passed in now
    // means another trigger.
    EXPECT_EQ(trg, 1);
    ASSERT_EQ(Task(0)->TriggerCount(), 2);
    EXPECT_EQ(Task(0)->GetTrigger(0)->TriggerType(), ttTime);
    EXPECT_TRUE(Task(0)->GetTrigger(1)->RunOnLastDayOfMonth());
    const QString timer = UnitText(TaskUnitBase("\\", "Backup-Daily") + "-t1.timer");
    // In a systemd calendar, "~01" counts from the end of the month and so means its last day. The
    // time 08:30 is carried over from the daily trigger, and the "-t1" in the unit name follows
    // the new position.
    EXPECT_TRUE(timer.contains("OnCalendar=*-*~01 08:30:00")) << timer.toStdString();
}

TEST_F(TaskSchedDlgTest, RefusedSchedulesComeBackForCorrection)
{
    // A random delay cannot be combined with a repetition.
    int nr = 0, trg = 0;
    Messages.Lines = {"Backup-Daily"};
    const TModalResult r = Run(
        [](TTaskScheduleDialog *d) {
            d->btnNext->click();
            d->rbCycle[ciOneTime]->click();
            d->cbRandom->click();
            // Set directly in the page's data, without going through a dialog for the advanced
            // settings.
            d->Page.AdvSet.RepeatTask = true;
        },
        -1, 0, paBackup, Jobs + "Daily.buj", nr, trg);
    EXPECT_EQ(r, mrRetry);
    // No task came into being, so the index is -1 and not the 0 it had before the call.
    EXPECT_EQ(nr, -1);
    // Must be an ASSERT, because last() may not be called on an empty list.
    ASSERT_FALSE(Messages.Questions.isEmpty());
    EXPECT_TRUE(Messages.Questions.last().startsWith("Could not create or modify scheduled task!")) ;
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 0);
}

TEST_F(TaskSchedDlgTest, ImportsAreCheckedBeforeAnythingIsRegistered)
{
    // The name is asked first, then the file read.
    Messages.Lines = {"Imported"};
    // For an import, the task argument is the path of the XML file. Two entries are expected: the
    // name input and the error.
    EXPECT_EQ(Run(nullptr, -2, paBackup, Home.filePath("missing.xml")), mrCancel);
    ASSERT_EQ(Messages.Questions.size(), 2);
    EXPECT_TRUE(Messages.Questions[1].startsWith("Error creating new scheduled task!\r\n- ")) << Messages.Questions[1].toStdString();

    vxtest::WriteFile(Home.filePath("broken.xml"), "<Task><unclosed>");
    Messages.Questions.clear();
    Messages.Lines = {"Imported"};
    EXPECT_EQ(Run(nullptr, -2, paBackup, Home.filePath("broken.xml")), mrCancel);
    ASSERT_EQ(Messages.Questions.size(), 2);
    EXPECT_TRUE(Messages.Questions[1].startsWith("Error creating new scheduled task!\r\n- ")) << Messages.Questions[1].toStdString();

    // Parallel instances are not offered: refused with the layer's text.
    TWinTask task;
    task.NewAction(taExec)->SetPath("/opt/vx/Voskarex");
    task.GetAction(0)->SetArguments(Jobs + "Daily.buj -force");
    task.NewTrigger(ttDaily)->SetStartTime(At(2026, 3, 2, 8, 0));
    // The high run level leads to a message before registering, the parallel instances to the
    // refusal by the registration itself. With the name input in front, that makes three entries.
    task.Settings().SetMultipleInstances(miParallel);
    task.SetHighestRunLevel(true);
    vxtest::WriteFile(Home.filePath("Imported.xml"), task.XmlText().toUtf8());
    Messages.Questions.clear();
    Messages.Lines = {"Imported"};
    EXPECT_EQ(Run(nullptr, -2, paBackup, Home.filePath("Imported.xml")), mrCancel);
    ASSERT_EQ(Messages.Questions.size(), 3) << Messages.Questions.join("|").toStdString();
    EXPECT_TRUE(Messages.Questions[1].contains("highest privileges"));
    EXPECT_TRUE(Messages.Questions[2].startsWith("Could not create or modify scheduled task!"));
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 0);
}

TEST_F(TaskSchedDlgTest, DeleteTriggerAsksNothing)
{
    NewDaily();
    TWinTask *t = Task(0);
    TWinTaskTrigger *weekly = t->NewTrigger(ttWeekly);
    weekly->SetStartTime(At(2026, 4, 1, 9, 0));
    // 8 is 1 << 3, Wednesday, which is also the weekday of the start date 1 April 2026.
    weekly->SetDaysOfWeek(8);
    ASSERT_EQ(Scheduler->TaskFolder()->RegisterTask("Backup-Daily", t, "", ""), 0)
        << Scheduler->TaskFolder()->ErrorMessage().toStdString();
    Messages.Questions.clear();
    // The task counts from one and the trigger from zero, as for Run. Once the daily trigger is
    // deleted, the weekly one moves up to index 0.
    EXPECT_EQ(Dialog->DeleteTrigger(1, 0), mrOk);
    EXPECT_TRUE(Messages.Questions.isEmpty());
    ASSERT_EQ(Task(0)->TriggerCount(), 1);
    EXPECT_EQ(Task(0)->GetTrigger(0)->TriggerType(), ttWeekly);
    // Only one trigger is left, so index 3 is out of range. The message counts from one and
    // therefore names schedule 4.
    EXPECT_EQ(Dialog->DeleteTrigger(1, 3), mrCancel);
    EXPECT_EQ(Messages.Questions, QStringList{"Error deleting schedule 4"});
}

TEST_F(TaskSchedDlgTest, TheListDecidesWhatIsEdited)
{
    // No list: the starter has nothing; the others may create one.
    int nr = 9, trg = 9;
    // For the starter the message is a plain notice with the result mrNo. Other actions ask
    // whether to create a task, and declining gives mrCancel.
    EXPECT_EQ(Run(nullptr, 0, 0, paStarter, "Office", nr, trg), mrNo);
    EXPECT_EQ(Messages.Questions, QStringList{"No scheduled tasks using VxStarter found!"});
    Messages.Questions.clear();
    Messages.Answers = {mrNo};
    EXPECT_EQ(Run(nullptr, 0, 0, paBackup, Jobs + "Daily.buj", nr, trg), mrCancel);
    EXPECT_EQ(Messages.Questions, QStringList{"No scheduled tasks using Voskara found!\r\nCreate new task?"});

    NewDaily();
    QString filter;
    Dialog->SelectTask = [&](const QString &, TWinTaskScheduler *, const QString &AFilter, int &Index, int &Trg) {
        filter = AFilter;
        Index = 0;
        Trg = 0;
        return mrOk;
    };
    QString name;
    EXPECT_EQ(Run([&](TTaskScheduleDialog *d) { name = d->edJobName->text(); }, 0, 0, paBackup, "", nr, trg), mrOk);
    // The list is restricted by the file name of Dialog->Program, without its folder.
    EXPECT_EQ(filter, "Voskarex");
    EXPECT_EQ(name, "Backup-Daily");
    // mrYes from the list is handed on to the caller unchanged.
    Dialog->SelectTask = [](const QString &, TWinTaskScheduler *, const QString &, int &, int &) { return mrYes; };
    EXPECT_EQ(Run(nullptr, 0, 0, paBackup, "", nr, trg), mrYes);
    Dialog->SelectTask = [](const QString &, TWinTaskScheduler *, const QString &, int &Index, int &) {
        // The index chosen in the list comes back even when the list is cancelled.
        Index = 3;
        return mrCancel;
    };
    EXPECT_EQ(Run(nullptr, 0, 0, paBackup, "", nr, trg), mrCancel);
    EXPECT_EQ(nr, 3);

    // A task gone meanwhile: an error, nothing read.
    Messages.Questions.clear();
    // Index 4 is given directly, so the list is not asked, and only one task exists.
    EXPECT_EQ(Run(nullptr, 4, 0, paBackup, "", nr, trg), mrCancel);
    EXPECT_EQ(Messages.Questions.size(), 1);
}

TEST_F(TaskSchedDlgTest, ThePageKeepsItsDaysAndOptions)
{
    QString parallel, weekdays;
    bool monday = false, january = false;
    Messages.Lines = {"Backup-Daily"};
    ASSERT_EQ(Run(
                  [&](TTaskScheduleDialog *d) {
                      // The option goes to a fixed place, after -hide and before -prompt, and not
                      // to the end of the line.
                      d->cbParallel->click();
                      parallel = d->edOptions->text();
                      d->btnNext->click();
                      d->rbCycle[ciWeekly]->click();
                      // Unticking the only remaining day must have no effect, or the weekly
                      // trigger would have no day to run on.
                      d->cbDay[0]->click(); // the last ticked day
                      monday = d->cbDay[0]->isChecked();
                      d->rbCycle[ciMonthly]->click();
                      // Clicks every ticked month once. January has to be ticked afterwards, so
                      // the page cannot end up without a month.
                      for (QCheckBox *m : d->cbMonth)
                          if (m->isChecked())
                              m->click();
                      january = d->cbMonth[0]->isChecked();
                      // Back to weekly, so that this kind is stored. The mask 2 below shows that
                      // Monday has survived the visit to the monthly page.
                      d->rbCycle[ciWeekly]->click();
                  },
                  -1, paBackup, Jobs + "Daily.buj"),
              mrOk);
    EXPECT_EQ(parallel, "-force -startapp:scheduler -hide -parallel -prompt:delay -wait:3");
    EXPECT_TRUE(monday);
    EXPECT_TRUE(january);
    EXPECT_EQ(Task(0)->GetTrigger(0)->DaysOfWeek(), 2);
    EXPECT_TRUE(Task(0)->GetAction(0)->Arguments().contains(" -parallel"));
}

TEST_F(TaskSchedDlgTest, RestoreVerifyAndCleanupTasks)
{
    const struct
    {
        TVxAction Action;
        const char *File, *Name, *Option, *Title;
    } cases[] = {{paRestore, "Daily.rsj", "Restore-Daily", "-restore", "Scheduled Task Wizard (Restore)"},
                 {paVerify, "Daily.vfj", "Verify-Daily", "-verify", "Scheduled Task Wizard (Verify)"},
                 {paCleanup, "Daily.cuj", "Cleanup-Daily", "-clean", "Scheduled Task Wizard (Cleanup)"}};
    for (int i = 0; i < 3; ++i) {
        const auto &c = cases[i];
        vxtest::WriteFile(Jobs + c.File, "x");
        Messages.Lines = {c.Name};
        // The list would otherwise still hold the proposals of the earlier rounds.
        Messages.Proposed.clear();
        QString title;
        // Starts as true, so the expected false also proves that the callback has run.
        bool errorButton = true;
        ASSERT_EQ(Run(
                      [&](TTaskScheduleDialog *d) {
                          title = d->windowTitle();
                          errorButton = d->bbErrorAction->isVisible();
                      },
                      -1, c.Action, Jobs + c.File),
                  mrOk);
        EXPECT_EQ(Messages.Proposed, QStringList{c.Name});
        EXPECT_EQ(title, c.Title);
        EXPECT_FALSE(errorButton);
        const int index = Scheduler->TaskFolder()->IndexOfTask(c.Name);
        ASSERT_GE(index, 0);
        // The option that selects the kind of job has to follow the file directly; the general
        // options after it are not compared here.
        EXPECT_EQ(SplitCommandLine(Task(index)->GetAction(0)->Arguments()).mid(0, 2),
                  QStringList({Jobs + c.File, c.Option}));
    }
}

// The restore, verify and cleanup dialogs schedule their task files in the
// program's wizard.
TEST_F(TaskSchedDlgTest, TheTaskDialogsScheduleTheirTasksInTheWizard)
{
    // Has to be installed before the Init calls, since a dialog takes over the scheduler function
    // there.
    InstallTaskDialogScheduler();
    const QString ini = Home.filePath("Voskarex.ini");
    TRestoreDialog restore;
    restore.Init(ini);
    TVerifyDialog verify;
    verify.Init(ini);
    TCleanUpDialog cleanup;
    cleanup.Init(ini);
    // Removing it again leaves the three initialised dialogs with the function they already have.
    // Only dialogs initialised later, like the one at the end of this test, get none.
    SetTaskDialogScheduler(nullptr);
    const struct
    {
        TTaskDialog *Dialog;
        const char *File, *Name, *Option;
    } cases[] = {{&restore, "My Files.rsj", "Restore-My Files", "-restore"},
                 {&verify, "Daily.vfj", "Verify-Daily", "-verify"},
                 {&cleanup, "Old.cuj", "Cleanup-Old", "-clean"}};
    for (const auto &c : cases) {
        ASSERT_TRUE(c.Dialog->Seams.ScheduleTask) << c.Name;
        vxtest::WriteFile(Jobs + c.File, "x");
        Messages.Lines = {c.Name};
        QTimer poll;
        poll.setInterval(10);
        // ScheduleTask returns only when the wizard is closed, so the clicks must come from a
        // timer that fires inside the wizard's event loop. Until the dialog is visible, each tick
        // does nothing.
        QObject::connect(&poll, &QTimer::timeout, [&poll] {
            TTaskScheduleDialog *d = TaskScheduleDialog();
            if (!d->isVisible())
                return;
            // Stopped before clicking, because a click may process events itself and the timer
            // would then start a second series of clicks.
            poll.stop();
            // Ends when the last Next closes the wizard. The limit of four keeps a page that
            // refuses to go on from looping forever.
            for (int i = 0; i < 4 && d->isVisible(); ++i)
                d->btnNext->click();
        });
        poll.start();
        // The path is passed without quotes, even with the blank in "My Files.rsj", and must still
        // arrive as a single word.
        c.Dialog->Seams.ScheduleTask(Jobs + c.File);
        // The task was registered through the program's wizard, so the fixture's scheduler has to
        // reload its folder to see it.
        Scheduler->Refresh();
        const int index = Scheduler->TaskFolder()->IndexOfTask(c.Name);
        ASSERT_GE(index, 0) << c.Name << ": " << Messages.Questions.join("|").toStdString();
        EXPECT_EQ(SplitCommandLine(Task(index)->GetAction(0)->Arguments()).mid(0, 2),
                  QStringList({Jobs + c.File, c.Option}));
    }
    TRestoreDialog later;
    later.Init(ini);
    EXPECT_FALSE(later.Seams.ScheduleTask);
}

// Runs without the fixture, so the dialog has no scheduler to work with.
TEST(TaskSchedDlg, TheSchedulerMustBeThere)
{
    vxtest::TScriptedMessagesGuard messages;
    TTaskScheduleDialog d;
    EXPECT_FALSE(d.IsAvailable());
    EXPECT_EQ(d.Execute(-1, paBackup, "/tmp/", "/tmp/x.buj", "", false), mrCancel);
    EXPECT_EQ(d.DeleteTrigger(1, 0), mrCancel);
    // The availability check, Execute and DeleteTrigger together may give just this one message,
    // though both operations return mrCancel.
    EXPECT_EQ(messages.Handler.Questions, QStringList{"Scheduled tasks are not available on this computer!"});
    // The fixed beginning is 38 characters long; the details after it are not compared.
    EXPECT_EQ(GetSchedulerErrorText(0x80070005).left(38), "Error on connecting to Task Scheduler:");
    // No service manager of the user: in words, no code.
    EXPECT_EQ(GetSchedulerErrorText(SCHED_E_SERVICE_NOT_RUNNING),
              "Scheduled tasks are not available on this computer!\r\nNo service manager of the user answers.");
}

} // namespace
