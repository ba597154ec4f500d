// The control panel's page of scheduled tasks over the store in a private
// configuration folder and the recording service manager; the wizard is a
// recording stand-in.
#include "app/SchedulerPage.h"

#include "controls/KqButtons.h"
#include "core/settings/VxUtils.h"
#include "core/text/ExtSysUtils.h"
#include "platform/SchedulerService.h"
#include "platform/WinTask.h"
#include "platform/WinTaskScheduler.h"
#include "schedule/ui/SelSchedTaskDlg.h"
#include "tests/controls/DialogDriver.h"
#include "tests/platform/support/PrivateScheduler.h"
#include "tests/platform/support/TaskTimes.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <memory>

namespace {

using vxtest::At;
using vxtest::Usec;

// Checks the scheduled-tasks page in two layers. The SchedulerPageRules tests call free functions
// for task file names, sorting and export encodings with plain values. The SchedulerPageTest tests
// register tasks in a private folder, drive the page's widgets and compare the list, the details
// panel and the folder. Hooks in Page->Seams replace the wizard and log into Calls, taking their
// results from Answers, while Messages answers the questions. Answers must therefore be filled
// before the click that uses them.
TEST(SchedulerPageRules, TaskFilesOfAnAction)
{
    const struct
    {
        const char *Arguments;
        const char *Files;
    } cases[] = {
        {"/home/u/Jobs/Daily.buj  -force -startapp:scheduler -hide", "Daily.buj"},
        {"\"/home/u/Jobs/My Daily.buj\" /home/u/Jobs/Sub/b.buj -force", "My Daily.buj,Sub/b.buj"},
        {"/srv/other/c.vfj -verify", "/srv/other/c.vfj"},
        {"\"/home/u/Jobs/a,b.buj\" -hide", "a,b.buj"},
        {"-force --hide -", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetActionTaskFiles(c.Arguments, "/home/u/Jobs/"), c.Files) << c.Arguments;
    // Unlike GetActionTaskFiles, this keeps full paths; quotes are removed and words starting with
    // a dash dropped.
    EXPECT_EQ(ActionTaskWords("\"/a b/x.buj\" -force /c.buj"), (QStringList{"/a b/x.buj", "/c.buj"}));
}

TEST(SchedulerPageRules, TitlesAndSorting)
{
    EXPECT_EQ(ScheduleCountTitle("Backup-Daily", 0), "Backup-Daily: No schedule");
    EXPECT_EQ(ScheduleCountTitle("Backup-Daily", 1), "Backup-Daily: 1 schedule");
    EXPECT_EQ(ScheduleCountTitle("Backup-Daily", 3), "Backup-Daily: 3 schedules");

    // Times first sort descending (the oldest and "Not yet run" first), the
    // name ascending; a second click flips.
    const int lastRun = 1;
    // The tag is the column number plus the SortInverted flag. Tag 0 is the name ascending; a
    // first click on the time column gives 1 with the flag set, the next click on it clears the
    // flag.
    int tag = SortTagAfterClick(0, lastRun);
    EXPECT_EQ(tag, lastRun | SortInverted);
    const QStringList older{"b", DateTimeToDisplayStr(At(2026, 1, 1, 8)), ""};
    const QStringList newer{"a", DateTimeToDisplayStr(At(2026, 3, 1, 8)), ""};
    const QStringList never{"c", "Not yet run", ""};
    EXPECT_LT(CompareScheduleRows(older, newer, tag), 0);
    EXPECT_LT(CompareScheduleRows(never, older, tag), 0);
    tag = SortTagAfterClick(tag, lastRun);
    EXPECT_GT(CompareScheduleRows(older, newer, tag), 0);
    // Changing to the name column starts it without the flag, whatever the time column had.
    tag = SortTagAfterClick(tag, 0);
    EXPECT_EQ(tag, 0);
    EXPECT_LT(CompareScheduleRows(newer, older, tag), 0);
    EXPECT_EQ(SortTagAfterClick(0, 0), SortInverted);
}

// Each encoding reads back to the same definition; a character the encoding
// lacks stops the export instead of changing the definition.
TEST(SchedulerPageRules, ExportEncodings)
{
    // The text declares UTF-16 and holds two characters outside ASCII, so each export must rewrite
    // the declaration, and the narrow encodings have something to fail on.
    const QString xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task><Description>Büro €</Description></Task>";
    const struct
    {
        TXmlEncoding Encoding;
        QStringConverter::Encoding Decoder;
        const char *Name;
        QByteArray Start;
    } cases[] = {
        {xeUnicode, QStringConverter::Utf16LE, "UTF-16", QByteArray("\xFF\xFE", 2)},
        {xeUtf8, QStringConverter::Utf8, "UTF-8", QByteArray("\xEF\xBB\xBF")},
    };
    for (const auto &c : cases) {
        QByteArray data;
        QString bad;
        ASSERT_TRUE(EncodeTaskXml(xml, c.Encoding, data, bad)) << c.Name;
        EXPECT_TRUE(data.startsWith(c.Start)) << c.Name;
        QStringDecoder decoder(c.Decoder);
        // The decoder consumes the byte order mark, so the text compares equal without it.
        const QString back = decoder.decode(data);
        // Only the encoding name may differ; for UTF-16 the replacement changes nothing.
        EXPECT_EQ(back, QString(xml).replace("UTF-16", c.Name)) << c.Name;
    }
    QByteArray ansi;
    QString bad;
    ASSERT_TRUE(EncodeTaskXml(xml, xeAnsi, ansi, bad));
    EXPECT_TRUE(ansi.contains("encoding=\"windows-1252\""));
    // In windows-1252 ü is the byte FC and € is 80, one byte each.
    EXPECT_TRUE(ansi.contains("B\xFCro \x80"));
    EXPECT_FALSE(EncodeTaskXml(QString(xml).replace("€", "Ω"), xeAnsi, ansi, bad));
    EXPECT_EQ(bad, "Ω");
    // The array still held the output of the successful call above, so being empty shows that a
    // failed export clears it.
    EXPECT_TRUE(ansi.isEmpty());
    EXPECT_FALSE(EncodeTaskXml(xml, xeAscii, ansi, bad));
    // Both ü and € are missing from ASCII; the one reported is the first in the text.
    EXPECT_EQ(bad, "ü");
    ASSERT_TRUE(EncodeTaskXml(QString(xml).replace("Büro €", "Office"), xeAscii, ansi, bad));
    EXPECT_TRUE(ansi.startsWith("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"));
}

// Gives each test its own folder, service and page. Tests first call Register, then
// RefreshScheduledTasks or FillScheduledTaskList, because the page lists the new tasks only after
// reading the folder.
class SchedulerPageTest : public ::testing::Test
{
protected:
    vxtest::TPrivateScheduler Private;
    // Home and Service are references into Private, which therefore has to be declared before
    // them.
    QTemporaryDir &Home = Private.Home;
    std::shared_ptr<TRecordingSchedulerService> &Service = Private.Service;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    std::unique_ptr<TSchedulerPage> Page;
    vxtest::TScriptedMessagesGuard Messages;
    QStringList Calls;

    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        ASSERT_EQ(CreateTaskScheduler(Scheduler), 0u);
        Page = std::make_unique<TSchedulerPage>();
        Page->TaskDir = "/home/u/Jobs/";
        // Matches the program a task runs, not its name: "Wake" and "Failed" are listed, while
        // "Other" with another program is not.
        Page->Filter = "Voskarex";
        Page->SetScheduler(Scheduler.get());
        // Stands in for the wizard. It logs the task index, trigger index, task and retry flag,
        // then returns the next prepared answer, or mrOk when none is left.
        Page->Seams.EditTask = [this](int AIndex, int ATrgIndex, const QString &ATask, int &, int &ATrgNr,
                                      bool Retry) {
            Calls << QStringLiteral("edit %1 %2 %3 %4").arg(AIndex).arg(ATrgIndex).arg(ATask).arg(Retry);
            ATrgNr = 1;
            return Answers.isEmpty() ? mrOk : Answers.takeFirst();
        };
        // Deletes for real, so the page afterwards shows a changed folder. AIndex counts from 1
        // and ATrgIndex from 0: "delete 1 0" is the first trigger of the first task.
        Page->Seams.DeleteTrigger = [this](int AIndex, int ATrgIndex) {
            Calls << QStringLiteral("delete %1 %2").arg(AIndex).arg(ATrgIndex);
            TWinRegisteredTask *t = Scheduler->TaskFolder()->GetTask(AIndex - 1);
            t->Definition()->DeleteTrigger(ATrgIndex);
            // Registering under the same name stores the shortened definition. EXPECT is used
            // because ASSERT cannot return from a lambda that yields a value.
            EXPECT_GE(Scheduler->TaskFolder()->RegisterTask(t->TaskName(), t->Definition(), "", ""), 0);
            return mrOk;
        };
    }
    void TearDown() override
    {
        // The page holds a plain pointer to the scheduler, so it goes first. Resetting it here
        // also ends it before Messages and Answers, which are declared later and would otherwise
        // be destroyed earlier.
        Page.reset();
        Scheduler.reset();
    }

    // Used from the front, one for each wizard call.
    QList<TModalResult> Answers;

    // A task that runs Program with Arguments and one trigger per type.
    void Register(const QString &Name, const QString &Program, const QString &Arguments,
                  const QList<TWinTaskTriggerType> &Triggers)
    {
        TWinTask task;
        TWinTaskAction *a = task.NewAction(taExec);
        a->SetPath(Program);
        a->SetArguments(Arguments);
        task.SetLogonType(ltToken);
        task.Settings().SetStopOnBatteries(false);
        // Triggers keep the order of the list, so index 1 of {ttWeekly, ttDaily} is the daily one.
        // All start at the same time; the branches add what is particular to a type.
        for (TWinTaskTriggerType type : Triggers) {
            TWinTaskTrigger *t = task.NewTrigger(type);
            t->SetStartTime(At(2026, 3, 2, 8));
            if (type == ttWeekly) {
                t->SetDaysOfWeek(2);
                t->SetWeeksInterval(1);
            }
            if (type == ttDaily)
                t->SetDaysInterval(1);
            if (type == ttEvent)
                t->SetSubscription(WakeUpEventQuery);
        }
        // A failed ASSERT leaves only this helper; the test is marked as failed but continues
        // after the call.
        ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, &task, "", ""), 0)
            << Scheduler->TaskFolder()->ErrorMessage().toStdString();
    }

    // Texts come in the order shown, so comparing them checks the sorting as well as the content.
    QStringList Column(int C) const
    {
        QStringList texts;
        for (int i = 0; i < Page->lvTasks->topLevelItemCount(); ++i)
            texts << Page->lvTasks->topLevelItem(i)->text(C);
        return texts;
    }
};

TEST_F(SchedulerPageTest, ListsOnlyTheProgramsTasksWithRunsAndResults)
{
    Register("Backup-Daily", "/opt/vx/Voskarex", "/home/u/Jobs/Daily.buj -force", {ttWeekly, ttDaily});
    Register("Other", "/usr/bin/other", "x", {ttDaily});
    Register("Wake", "/opt/vx/Voskarex", "/home/u/Jobs/c.vfj -verify", {ttEvent});
    Register("Failed", "/opt/vx/Voskarex", "/home/u/Jobs/f.buj", {ttDaily});
    // Failed ran at 9:00 and ended with the program's exit code 4.
    for (int i = 0; i < Scheduler->TaskFolder()->TaskCount(); ++i)
        if (Scheduler->TaskFolder()->GetTask(i)->TaskName() == "Failed") {
            // Imitates what the service manager would report for a run that exited normally with
            // status 4.
            TUnitState s;
            s.LoadState = "loaded";
            s.ExecMainStartTimestamp = Usec(At(2026, 3, 3, 9));
            s.ExecMainCode = CLD_EXITED_CODE;
            s.ExecMainStatus = 4;
            s.Result = "exit-code";
            // The key is the task's UnitBase with the suffix of its service unit. The entry must
            // exist before the list is filled below, since the run time and result are read from
            // it.
            Service->States[Scheduler->TaskFolder()->GetTask(i)->UnitBase() + "-t0.service"] = s;
        }

    // Three of the four registered tasks; an ASSERT, because rows 0 to 2 are dereferenced next.
    ASSERT_EQ(Page->FillScheduledTaskList(), 3);
    // Sorted by name, not in order of registration: "Wake" was registered before "Failed".
    EXPECT_EQ(Column(0), (QStringList{"Backup-Daily", "Failed", "Wake"}));
    const int failed = Column(0).indexOf("Failed");
    const QTreeWidgetItem *f = Page->lvTasks->topLevelItem(failed);
    EXPECT_EQ(f->text(1), DateTimeToDisplayStr(At(2026, 3, 3, 9)));
    EXPECT_EQ(f->toolTip(0), "Errors during backup!");
    EXPECT_EQ(Page->lvTasks->topLevelItem(0)->text(1), "Not yet run");
    EXPECT_TRUE(Page->lvTasks->topLevelItem(0)->toolTip(0).isEmpty());
    EXPECT_EQ(Page->lvTasks->topLevelItem(2)->text(2), "on wake up");

    // The first argument is an index in the task folder, not a list row, hence the lookup by name.
    // The second is the trigger, counted from 0.
    Page->RefreshScheduledTasks(Scheduler->TaskFolder()->IndexOfTask("Wake"), 0);
    EXPECT_EQ(Page->laBuTask->text(), "Verify task:");
    EXPECT_EQ(Page->edBuTask->text(), "c.vfj");

    Page->RefreshScheduledTasks(Scheduler->TaskFolder()->IndexOfTask("Backup-Daily"), 1);
    EXPECT_EQ(Page->laTrigger->text(), "Backup-Daily: 2 schedules");
    EXPECT_EQ(Page->edBuTask->text(), "Daily.buj");
    EXPECT_EQ(Page->laBuTask->text(), "Backup task:");
    // Trigger index 1 is shown as 2. It is the last of two, so only the button to the previous one
    // is enabled.
    EXPECT_EQ(Page->paTrgNr->text(), "Schedule 2:");
    EXPECT_TRUE(Page->bbPrevTrigger->isEnabled());
    EXPECT_FALSE(Page->bbNextTrigger->isEnabled());
    Page->StepTrigger(-1);
    EXPECT_EQ(Page->paTrgNr->text(), "Schedule 1:");
    EXPECT_FALSE(Page->bbPrevTrigger->isEnabled());
    EXPECT_TRUE(Page->bbNextTrigger->isEnabled());

    EXPECT_EQ(Page->GetSchedIndex("/home/u/Jobs/Daily.buj"), Scheduler->TaskFolder()->IndexOfTask("Backup-Daily"));
    // The path is compared with case, so "daily.buj" does not find "Daily.buj"; no match gives -1.
    EXPECT_EQ(Page->GetSchedIndex("/home/u/Jobs/daily.buj"), -1);
    EXPECT_EQ(Page->GetSchedIndex("/home/u/Jobs/x.buj"), -1);
}

TEST_F(SchedulerPageTest, DeletingTheOnlyScheduleLeavesAnEmptyPanel)
{
    Register("Backup-Daily", "/opt/vx/Voskarex", "/home/u/Jobs/Daily.buj -force", {ttDaily});
    Page->RefreshScheduledTasks(0, 0);
    // The question is asked during the click, so its answer has to be ready before.
    Messages.Handler.Answers = {mrYes};
    Page->bbRemTrigger->click();
    EXPECT_EQ(Calls, QStringList{"delete 1 0"});
    // The task itself stays registered without a trigger, which is why a new schedule can still be
    // added.
    EXPECT_EQ(Page->laTrigger->text(), "Backup-Daily: No schedule");
    EXPECT_TRUE(Page->paTrgNr->text().isEmpty());
    EXPECT_FALSE(Page->bbRemTrigger->isEnabled());
    EXPECT_TRUE(Page->bbNewTrigger->isEnabled());
}

// The wizard is asked again while it wants a retry; only an edit of the
// selected task keeps the previous attempt's entries.
TEST_F(SchedulerPageTest, RetriesKeepEntriesOnlyForTheSelectedTask)
{
    Register("Backup-Daily", "/opt/vx/Voskarex", "/home/u/Jobs/Daily.buj -force", {ttDaily});
    Page->Seams.CurrentTask = [] { return QStringLiteral("/home/u/Jobs/Daily.buj"); };
    Page->RefreshScheduledTasks(0, 0);
    Answers = {mrRetry, mrOk};
    Page->btnEditSched->click();
    // The first mrRetry makes the page ask again with the flag at 1, mrOk ends the loop. The task
    // index 1 is the selected row's folder index 0 plus one.
    EXPECT_EQ(Calls, (QStringList{"edit 1 0 /home/u/Jobs/Daily.buj 0", "edit 1 0 /home/u/Jobs/Daily.buj 1"}));

    Calls.clear();
    // Without a selection the same mrRetry leads to a second call, but its flag stays 0, so the
    // wizard starts afresh.
    Page->lvTasks->setCurrentItem(nullptr);
    Answers = {mrRetry, mrOk};
    Page->EditScheduledTask(0);
    EXPECT_EQ(Calls, (QStringList{"edit 0 0 /home/u/Jobs/Daily.buj 0", "edit 0 0 /home/u/Jobs/Daily.buj 0"}));

    Calls.clear();
    Answers = {mrRetry, mrCancel};
    EXPECT_FALSE(Page->NewScheduledTask("\"/home/u/Jobs/a b.buj\",/home/u/Jobs/c.buj"));
    // Index -1 marks a new task. The quoted list of files reaches the wizard unchanged, and the
    // final mrCancel makes the call return false.
    EXPECT_EQ(Calls, (QStringList{"edit -1 0 \"/home/u/Jobs/a b.buj\",/home/u/Jobs/c.buj 0",
                                  "edit -1 0 \"/home/u/Jobs/a b.buj\",/home/u/Jobs/c.buj 0"}));
}

TEST_F(SchedulerPageTest, DeleteAsksAndExportWritesTheDefinition)
{
    Register("Backup-Daily", "/opt/vx/Voskarex", "/home/u/Jobs/Daily.buj -force", {ttDaily});
    Register("Backup-Weekly", "/opt/vx/Voskarex", "/home/u/Jobs/Weekly.buj -force", {ttWeekly});
    // Index 1 is "Backup-Weekly"; both exports and both delete attempts below apply to it.
    Page->RefreshScheduledTasks(1, 0);
    const QString exported = Home.filePath("out/task.xml");
    QDir().mkpath(Home.filePath("out"));
    Page->Seams.ChooseExportFile = [&](const QString &, QString &File, TXmlEncoding &Encoding) {
        File = exported;
        Encoding = xeUtf8;
        return true;
    };
    Page->btnExpSched->click();
    const QByteArray data = vxtest::ReadFile(exported);
    EXPECT_TRUE(data.startsWith("\xEF\xBB\xBF<?xml")) << data.left(60).toStdString();
    EXPECT_TRUE(data.contains("Weekly.buj"));

    // The program's own dialog: the encoding chosen below the file type.
    Page->Seams.ChooseExportFile = nullptr;
    // A second file name, so that the result of the first export cannot satisfy the checks on this
    // one.
    const QString ascii = Home.filePath("out/ascii.xml");
    // Has to be set up before the click, which returns only when the file dialog is closed.
    vxtest::WhenShown<QFileDialog>([&](QFileDialog *Dlg) {
        auto *Encodings = Dlg->findChild<QComboBox *>("cbEncoding");
        ASSERT_NE(Encodings, nullptr);
        EXPECT_EQ(Encodings->currentText(), "Unicode");
        // The enum value serves as the row, so the box must list the encodings in the order of
        // TXmlEncoding.
        Encodings->setCurrentIndex(xeAscii);
        Dlg->selectFile(ascii);
        // Called by name because QFileDialog declares accept as protected.
        QMetaObject::invokeMethod(Dlg, "accept");
    });
    Page->btnExpSched->click();
    const QByteArray plain = vxtest::ReadFile(ascii);
    // ASCII has no byte order mark, so the file begins directly with the declaration, unlike the
    // UTF-8 export above.
    EXPECT_TRUE(plain.startsWith("<?xml")) << plain.left(60).toStdString();
    EXPECT_TRUE(plain.contains("Weekly.buj"));

    Messages.Handler.Answers = {mrNo};
    Page->btnDelSched->click();
    // After No both tasks remain; the same click answered with Yes then removes the weekly one.
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 2);
    Messages.Handler.Answers = {mrYes};
    Page->btnDelSched->click();
    EXPECT_EQ(Column(0), QStringList{"Backup-Daily"});
}

// Another program changes the tasks while the page shows them: a command
// acts on the task the user selected, by name, never on whatever now has
// its place in the folder; a task that is gone leaves the list.
TEST_F(SchedulerPageTest, ChangesOfAnotherProgramAreReadBeforeACommand)
{
    Register("Backup-B", "/opt/vx/Voskarex", "/home/u/Jobs/B.buj -force", {ttDaily});
    Register("Backup-C", "/opt/vx/Voskarex", "/home/u/Jobs/C.buj -force", {ttDaily});
    Page->RefreshScheduledTasks(0, 0);
    // A second scheduler object plays the other program; the page is not told of what is done
    // through it.
    std::unique_ptr<TWinTaskScheduler> Other;
    ASSERT_EQ(CreateTaskScheduler(Other), 0u);

    // A task sorted before both: "Backup-C" moves from index 1 to 2.
    TWinTask task;
    task.NewAction(taExec)->SetPath("/opt/vx/Voskarex");
    task.GetAction(0)->SetArguments("/home/u/Jobs/A.buj -force");
    task.SetLogonType(ltToken);
    task.NewTrigger(ttDaily)->SetStartTime(At(2026, 3, 2, 8));
    ASSERT_GE(Other->TaskFolder()->RegisterTask("Backup-A", &task, "", ""), 0);
    // The connection is shared: the details panel reads the folder again.
    Scheduler->Refresh();
    // The list still has its two old rows, so row 1 is "Backup-C", while index 1 of the folder is
    // now "Backup-B". Deleting by a remembered index would remove the wrong task.
    Page->lvTasks->setCurrentItem(Page->lvTasks->topLevelItem(1));
    ASSERT_EQ(Page->lvTasks->currentItem()->text(0), "Backup-C");
    Messages.Handler.Answers = {mrYes};
    Page->btnDelSched->click();
    Scheduler->Refresh();
    EXPECT_EQ(Scheduler->TaskFolder()->IndexOfTask("Backup-C"), -1);
    EXPECT_GE(Scheduler->TaskFolder()->IndexOfTask("Backup-B"), 0);
    EXPECT_GE(Scheduler->TaskFolder()->IndexOfTask("Backup-A"), 0);
    // The command also reloads the list, so the task added by the other program appears.
    EXPECT_EQ(Column(0), QStringList({"Backup-A", "Backup-B"}));

    // Gone meanwhile: nothing asked, nothing run, the list without it.
    Page->lvTasks->setCurrentItem(Page->lvTasks->topLevelItem(1));
    ASSERT_TRUE(Other->TaskFolder()->DeleteTask("Backup-B"));
    // Removes the question of the earlier deletion, so the check below covers only the next two
    // clicks.
    Messages.Handler.Questions.clear();
    Page->btnDelSched->click();
    Page->btbRunWinSched->click();
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    EXPECT_EQ(Column(0), QStringList{"Backup-A"});
}

// Arrows choose the task, Enter edits it; the schedule buttons follow the
// list in the Tab order.
TEST_F(SchedulerPageTest, KeysOfTheList)
{
    Register("Backup-Daily", "/opt/vx/Voskarex", "/home/u/Jobs/Daily.buj -force", {ttDaily, ttWeekly});
    Register("Backup-Weekly", "/opt/vx/Voskarex", "/home/u/Jobs/Weekly.buj -force", {ttWeekly});
    Page->RefreshScheduledTasks(0, 0);
    Page->show();
    // Key presses need the list to have the focus, so the page is first shown and its window
    // activated.
    Page->activateWindow();
    Page->lvTasks->setFocus();
    ASSERT_EQ(Page->lvTasks->currentItem()->text(0), "Backup-Daily");
    QTest::keyClick(Page->lvTasks, Qt::Key_Down);
    EXPECT_EQ(Page->lvTasks->currentItem()->text(0), "Backup-Weekly");
    // Moving the selection with the keys must also update the details panel, not just the list.
    EXPECT_TRUE(Page->laTrigger->text().startsWith("Backup-Weekly")) << Page->laTrigger->text().toStdString();
    QTest::keyClick(Page->lvTasks, Qt::Key_Return);
    ASSERT_EQ(Calls.size(), 1);
    // The wizard gets the folder index plus one and the first trigger, as with the edit button.
    EXPECT_TRUE(Calls[0].startsWith(QStringLiteral("edit %1 0 ").arg(Page->SelectedTaskIndex() + 1)))
        << Calls[0].toStdString();

    // Goes back to the task with two schedules: with only one, the next button would be disabled
    // and missing from the widgets collected below.
    QTest::keyClick(Page->lvTasks, Qt::Key_Up);
    QList<QWidget *> Reached;
    QWidget *W = Page->lvTasks;
    // The focus chain is a ring without an end, so the walk is limited to 30 steps. It also passes
    // widgets that Tab skips, which the condition filters out.
    for (int i = 0; i < 30; ++i) {
        W = W->nextInFocusChain();
        if (W->focusPolicy() & Qt::TabFocus && W->isVisible() && W->isEnabled())
            Reached << W;
    }
    // The casts give the buttons one common type, which the braced list requires.
    for (QWidget *B : {static_cast<QWidget *>(Page->bbNextTrigger), static_cast<QWidget *>(Page->bbNewTrigger),
                       static_cast<QWidget *>(Page->bbRemTrigger)})
        EXPECT_TRUE(Reached.contains(B)) << B->objectName().toStdString();
}

TEST_F(SchedulerPageTest, WithoutSchedulerThePageStaysEmpty)
{
    // Takes away the scheduler that SetUp connected, as if none were available.
    Page->SetScheduler(nullptr);
    // -1 tells a missing scheduler from a folder without matching tasks, which would count 0.
    EXPECT_EQ(Page->FillScheduledTaskList(), -1);
    Page->RefreshScheduledTasks(0, 0);
    EXPECT_EQ(Page->lvTasks->topLevelItemCount(), 0);
    EXPECT_EQ(Page->GetSchedIndex("/home/u/Jobs/Daily.buj"), -1);
    EXPECT_FALSE(Page->bbNewTrigger->isEnabled());
}

} // namespace
