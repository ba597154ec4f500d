// The list of the program's scheduled tasks over the task store in a private
// configuration folder and the recording service manager.
#include "schedule/ui/SelSchedTaskDlg.h"

#include "core/sys/WinApiUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "tests/controls/DialogDriver.h"
#include "tests/platform/support/PrivateScheduler.h"
#include "tests/platform/support/TaskTimes.h"
#include "tests/support/ScriptedMessages.h"

#include <QDir>
#include <QHeaderView>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// Stands for a run ended by a signal and for failures of the service manager. It does not fit a
// signed 32-bit value, hence the int() casts where results are compared.
constexpr std::uint32_t E_FAIL_CODE = 0x80004005;
// Ends with the filter text "Voskarex" that Select passes by default, so tasks with this program
// are listed and those with OtherProgram are not.
const QString OwnProgram = "/opt/vx/Voskarex";
const QString OtherProgram = "/usr/bin/other-tool";

using vxtest::At;
using vxtest::Usec;

// The rows of the list: name, status, last run, next run.
QStringList Rows(const TSelectSchedTaskDialog *D)
{
    QStringList rows;
    for (int i = 0; i < D->lvTasks->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *r = D->lvTasks->topLevelItem(i);
        // Empty columns are kept, so a task without a next run gives a line that ends with the
        // separator, as in "Bare | Ready | Not yet run | ".
        rows << QStringList{r->text(0), r->text(1), r->text(2), r->text(3)}.join(" | ");
    }
    return rows;
}

// Gives the names from top to bottom as displayed, which lets tests check the sort order and the
// filter with one comparison.
QStringList Names(const TSelectSchedTaskDialog *D)
{
    QStringList names;
    for (int i = 0; i < D->lvTasks->topLevelItemCount(); ++i)
        names << D->lvTasks->topLevelItem(i)->text(0);
    return names;
}

void ClickHeader(TSelectSchedTaskDialog *D, int Column)
{
    // A real mouse click on the header, so the sort runs through the same path as for a user. The
    // point is 5 pixels inside the left edge of the column and at half the header's height.
    QHeaderView *h = D->lvTasks->header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(Column) + 5, h->height() / 2));
}

// Compares names exactly, including case, and gives -1 for a name that is not listed. Rows move
// when the list is sorted or refreshed, so a row number should be looked up again after such a
// step.
int RowOf(const TSelectSchedTaskDialog *D, const QString &Name)
{
    for (int i = 0; i < D->lvTasks->topLevelItemCount(); ++i)
        if (D->lvTasks->topLevelItem(i)->text(0) == Name)
            return i;
    return -1;
}

void SelectRow(TSelectSchedTaskDialog *D, const QString &Name)
{
    // A name that is not listed clears the selection instead of failing, because topLevelItem(-1)
    // is null and a null current item means none.
    D->lvTasks->setCurrentItem(D->lvTasks->topLevelItem(RowOf(D, Name)));
}

// A point of the viewport over the result icon of a row, and one over its name.
QPoint IconPoint(const TSelectSchedTaskDialog *D, int Row)
{
    const QRect r = D->lvTasks->visualItemRect(D->lvTasks->topLevelItem(Row));
    const int nameEnd = D->lvTasks->columnWidth(0);
    // The icon starts 17 pixels before the end of the name column, and half its size leads to its
    // middle. With a column of 200 and an icon of 16 pixels, x is 200 - 17 + 8 = 191.
    return QPoint(nameEnd - 17 + D->imlStatus->Size() / 2, r.center().y());
}

// Counts how often a window is shown. After Execute has returned, a window that was opened and
// closed again could not be told from one that was not opened, so the Show events are counted
// while it runs.
class TShowCounter : public QObject
{
public:
    int Count = 0;
    bool eventFilter(QObject *, QEvent *Event) override
    {
        Count += Event->type() == QEvent::Show ? 1 : 0;
        // False passes the event on, so the filter watches without changing what the form does.
        return false;
    }
};

// Gives each test its own task store and a service manager that records calls instead of carrying
// them out. A test registers tasks with Add, describes their past runs with Ran, leaves a callback
// for the dialog and then calls Select.
class SelSchedTaskDlgTest : public ::testing::Test
{
protected:
    vxtest::TPrivateScheduler Private;
    // An alias into Private, so Private has to stay declared above it. States holds what the
    // manager reports per unit, and Failures makes a named call fail.
    std::shared_ptr<TRecordingSchedulerService> &Service = Private.Service;
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    // Answers the message boxes: Handler.Answers is used in order, one entry per box, and
    // Handler.Questions collects the texts shown.
    vxtest::TScriptedMessagesGuard Messages;

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test goes on with a null
        // Scheduler.
        ASSERT_TRUE(Private.Home.isValid());
        ASSERT_EQ(CreateTaskScheduler(Scheduler), 0u);
    }
    // Drops the scheduler while the private store and the service are still there.
    void TearDown() override { Scheduler.reset(); }

    // Registers a task starting Program; Triggers adds its schedules.
    void Add(const QString &Name, const QString &Program = OwnProgram,
             std::function<void(TWinTask &)> Triggers = nullptr)
    {
        TWinTask task;
        // The arguments, folder, author and description follow from the name, so tests can state
        // the expected details without reading the task back.
        TWinTaskAction *a = task.NewAction(taExec);
        a->SetPath(Program);
        a->SetArguments("-force /home/anna/" + Name + ".buj");
        a->SetWorkingDirectory("/home/anna");
        task.SetLogonType(ltToken);
        task.SetDescription("Backup of " + Name);
        task.SetAuthor("anna");
        task.Settings().SetStopOnBatteries(false);
        // Runs after the defaults are set, so a test can also replace them here, such as the
        // description. Without Triggers the task has no schedule at all.
        if (Triggers)
            Triggers(task);
        // Negative results are failures. The assertion leaves Add and not the calling test, so the
        // folder's message is added to explain the errors that follow.
        ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, &task, "", ""), 0)
            << Scheduler->TaskFolder()->ErrorMessage().toStdString();
    }
    static void Daily(TWinTask &Task)
    {
        // Starts on 2 March 2026 at 08:30 and repeats after one day, which the details show as "At
        // 08:30 every day".
        TWinTaskTrigger *t = Task.NewTrigger(ttDaily);
        t->SetStartTime(At(2026, 3, 2, 8, 30));
        t->SetDaysInterval(1);
    }
    QString Base(const QString &Name) const
    {
        // The common start of the task's unit names: ".service" is added for the run and
        // "-t0.timer" for a timer. The task must be registered already, because the name is looked
        // up in the folder.
        return Scheduler->TaskFolder()->GetTask(Scheduler->TaskFolder()->IndexOfTask(Name))->UnitBase();
    }
    // The task's run service ended at Time with exit status Status (Code
    // CLD_EXITED_CODE) or by a signal (another code).
    void Ran(const QString &Name, TDateTime Time, int Status, int Code = CLD_EXITED_CODE)
    {
        // Nothing is run: this only sets what the manager will report, from which the dialog takes
        // the last run and its result. Call it after Add, since Base needs the registered task.
        TUnitState s;
        s.LoadState = "loaded";
        s.ExecMainStartTimestamp = Usec(Time);
        s.ExecMainCode = Code;
        s.ExecMainStatus = Status;
        Service->States[Base(Name) + ".service"] = s;
    }

    TModalResult Select(int &TaskIndex, int &TrgIndex, const QString &Filter = "Voskarex")
    {
        // -2 is not a result the dialog gives, so a test can tell an index that was set to -1 from
        // one that was left alone. Values the caller put there before are overwritten.
        TaskIndex = TrgIndex = -2;
        return SelectScheduledTask("Backup", Scheduler.get(), Filter, TaskIndex, TrgIndex);
    }
};

// ---- Rules ---------------------------------------------------------------------------

TEST(SelSchedTaskRules, SortingFollowsTheClickedColumnAndItsFlag)
{
    // The names and states differ in case on purpose. By character code "Beta" would come before
    // "alpha" and "Ready" before "disabled"; the expected signs hold only if case is ignored.
    const TTaskRowKeys older{"alpha", "Ready", 46000, 0};
    const TTaskRowKeys newer{"Beta", "disabled", 46001, 46005};
    const struct
    {
        // A column number combined with the SortInverted flag, which is how the sort state is kept
        // in a single value.
        int Tag;
        int Expected; // older against newer
    } cases[] = {
        {tcName, -1},
        {tcName | SortInverted, 1},
        {tcStatus, 1},
        {tcStatus | SortInverted, -1},
        {tcLastRun, 1}, // newest first
        {tcLastRun | SortInverted, -1},
        {tcNextRun, 1}, // no time counts as the oldest
        {tcNextRun | SortInverted, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Tag);
        EXPECT_EQ(CompareTaskRows(older, newer, c.Tag), c.Expected);
        // Swapping the rows must flip the sign and a row must equal itself; a sort with a
        // comparison that breaks these rules has no dependable order.
        EXPECT_EQ(CompareTaskRows(newer, older, c.Tag), -c.Expected);
        EXPECT_EQ(CompareTaskRows(older, older, c.Tag), 0);
    }
    EXPECT_EQ(CompareTaskRows({"ALPHA", "", 0, 0}, {"alpha", "", 0, 0}, tcName), 0);

    const struct
    {
        // The tag before the click, the clicked column and the tag after it. A click on the sorted
        // column flips the flag. A change to last run or status sets it, so these begin inverted,
        // while the change from inverted status to name begins without it.
        int Tag, Column, After;
    } clicks[] = {
        {tcName, tcName, tcName | SortInverted},
        {tcName | SortInverted, tcName, tcName},
        {tcName, tcLastRun, tcLastRun | SortInverted},
        {tcLastRun | SortInverted, tcLastRun, tcLastRun},
        {tcLastRun, tcStatus, tcStatus | SortInverted},
        {tcStatus | SortInverted, tcName, tcName},
    };
    for (const auto &c : clicks)
        EXPECT_EQ(SortTagAfterClick(c.Tag, c.Column), c.After) << c.Tag << " " << c.Column;
}

TEST(SelSchedTaskRules, EveryResultButZeroWarnsWithItsText)
{
    const struct
    {
        // The result as the task reports it. Two scheduler states, not run yet and still running,
        // are not zero but count as fine too. Small numbers have their own texts, and other codes
        // fall back to the system's text.
        int Result;
        TResultIcon Icon;
        // Hints are wrapped at 50 characters. The text for 5 breaks after "an", where the line has
        // 47 characters, because "error!" would take it to 54.
        QString Hint;
    } cases[] = {
        {0, riOk, ""},
        {int(SCHED_S_TASK_HAS_NOT_RUN), riOk, ""},
        {int(SCHED_S_TASK_RUNNING), riOk, ""},
        {1, riError, "Task not found!"},
        {4, riError, "Errors during backup!"},
        {5, riError, "The backup was aborted by the user or due to an\nerror!"},
        {6, riError, "Invalid task configuration!"},
        {9, riError, "Unexpected error!"},
        {int(E_FAIL_CODE), riError, WrapText(GetSystemErrorText(E_FAIL_CODE), 50)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Result);
        EXPECT_EQ(ResultIconOf(c.Result), c.Icon);
        EXPECT_EQ(TaskResultHint(c.Result), c.Hint);
    }
    // Without this the comparison above could pass with two empty texts.
    EXPECT_FALSE(TaskResultHint(int(E_FAIL_CODE)).isEmpty());
    for (const QString &line : TaskResultHint(int(0x80070005)).split('\n'))
        EXPECT_LE(line.size(), 50);
}

// ---- The dialog ----------------------------------------------------------------------

TEST_F(SelSchedTaskDlgTest, NoTaskOfTheProgramGivesNoWithoutWindow)
{
    int task = 0, trigger = 0;
    // No callback is registered, as the call must return without opening the dialog.
    EXPECT_EQ(Select(task, trigger), mrNo);
    EXPECT_EQ(task, -1);

    Add("Other", OtherProgram, Daily);
    // Contains the program's name but does not end with it, so the filter must leave it out.
    Add("Viewer", "/usr/bin/Voskarex-viewer", Daily);
    TSelectSchedTaskDialog form;
    // The form is created here and not through Select because the event filter has to be installed
    // on it before Execute.
    TShowCounter shows;
    form.installEventFilter(&shows);
    task = trigger = -2;
    EXPECT_EQ(form.Execute("Backup", Scheduler.get(), "Voskarex", task, trigger), mrNo);
    EXPECT_EQ(task, -1);
    // Even with no matching task the task index is set to -1, while the trigger index keeps the
    // caller's value.
    EXPECT_EQ(trigger, -2);
    EXPECT_EQ(shows.Count, 0);
    bool shown = false;
    // The filter is the end of the program path, whatever its case.
    Add("Mine", "/opt/VX/VOSKAREX", Daily);
    QStringList rows;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        shown = true;
        rows = Names(d);
        d->reject();
    });
    EXPECT_EQ(Select(task, trigger), mrCancel);
    EXPECT_EQ(rows, QStringList{"Mine"});
    // The index refers to the folder with its three tasks and not to the list, where "Mine" is the
    // only row.
    EXPECT_EQ(task, Scheduler->TaskFolder()->IndexOfTask("Mine"));
    EXPECT_EQ(trigger, -2); // only set with "Edit task"
}

TEST_F(SelSchedTaskDlgTest, RowsAndDetailsShowWhatTheTasksSay)
{
    Add("Daily", OwnProgram, Daily);
    // An event trigger with the wake-up query has no time to show, so the next run column gives
    // the words "on wake up".
    Add("Wake", OwnProgram, [](TWinTask &t) {
        TWinTaskTrigger *w = t.NewTrigger(ttEvent);
        w->SetSubscription(WakeUpEventQuery);
        w->SetStartTime(0);
    });
    // The repeated part alone has 12 * 19 = 228 characters, enough to overflow the field.
    const QString longText = "A description much longer than the field is wide, " + QString("so it is shortened ").repeated(12);
    // Two triggers in a fixed order: the logon trigger comes first, and the next run column shows
    // "on logon" although a daily schedule follows.
    Add("Logon", OwnProgram, [&](TWinTask &t) {
        t.SetDescription(longText);
        t.NewTrigger(ttLogon)->SetLogonUserId(GetDomainUserName());
        Daily(t);
    });
    Add("Other", OtherProgram, Daily);
    Add("Bare");
    Ran("Daily", At(2026, 3, 3, 8, 30), 0);
    TUnitState timer;
    timer.LoadState = "loaded";
    // The next run comes from the timer unit and is not worked out from the trigger; the year 2030
    // differs from the trigger's start in 2026 to make that visible.
    timer.NextElapseUSecRealtime = Usec(At(2030, 3, 4, 8, 30));
    Service->States[Base("Daily") + "-t0.timer"] = timer;

    QStringList rows, triggers;
    QString title, group, application, parameters, workDir, comment, creator, hint, runHint;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        title = d->windowTitle();
        rows = Rows(d);
        SelectRow(d, "Logon");
        group = d->gbDetails->title();
        application = d->edApplication->text();
        parameters = d->edParameters->text();
        workDir = d->edWorkDir->text();
        // The locals are crosswise to their names: comment takes the tool tip with the whole text,
        // hint takes the shortened text of the field.
        comment = d->edComment->toolTip();
        hint = d->edComment->text();
        creator = d->edCreator->text();
        runHint = d->btbRun->toolTip();
        for (int i = 0; i < d->lbTriggers->count(); ++i)
            triggers << d->lbTriggers->item(i)->text();
        d->btbCancel->click();
    });
    int task = 0, trigger = 0;
    EXPECT_EQ(Select(task, trigger), mrCancel);
    EXPECT_EQ(title, "Select Scheduled Task (Backup)");
    const QString last = TaskTimeToStr(At(2026, 3, 3, 8, 30));
    const QString next = TaskTimeToStr(At(2030, 3, 4, 8, 30));
    // The tasks were added in another order and come out sorted by name, without "Other". Those
    // with no reported run show "Not yet run".
    EXPECT_EQ(rows, QStringList({"Bare | Ready | Not yet run | ", "Daily | Ready | " + last + " | " + next,
                                 "Logon | Ready | Not yet run | on logon", "Wake | Ready | Not yet run | on wake up"}));
    EXPECT_EQ(group, "Properties of task: Logon");
    EXPECT_EQ(application, OwnProgram);
    EXPECT_EQ(parameters, "-force /home/anna/Logon.buj");
    EXPECT_EQ(workDir, "/home/anna");
    // A long text is shortened, the whole of it in the hint.
    EXPECT_EQ(comment, longText);
    EXPECT_LT(hint.size(), longText.size());
    EXPECT_TRUE(hint.endsWith("...")) << hint.toStdString();
    EXPECT_EQ(creator, "anna");
    EXPECT_EQ(runHint, "Run task");
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(triggers.size(), 2);
    EXPECT_TRUE(triggers[0].startsWith("1: ")) << triggers[0].toStdString();
    // Schedule lines are numbered from 1 in the list, while trigger indexes given to the caller
    // start at 0.
    EXPECT_TRUE(triggers[1].startsWith("2: At 08:30 every day")) << triggers[1].toStdString();
    // The selected task is reported even though the dialog was cancelled.
    EXPECT_EQ(task, Scheduler->TaskFolder()->IndexOfTask("Logon"));
}

TEST_F(SelSchedTaskDlgTest, EditTaskGivesTheTaskAndTheScheduleLine)
{
    Add("Bare");
    Add("Two", OwnProgram, [](TWinTask &t) {
        Daily(t);
        // Two identical schedules, so nothing but the selected line can tell them apart in the
        // result.
        Daily(t);
    });
    const struct
    {
        const char *Row;
        int Line; // selected schedule line, -1 none
        // The trigger index for the caller: -1 for a task without schedules, the first schedule if
        // no line is selected, otherwise the selected line.
        int Expected;
    } cases[] = {
        {"Bare", -1, -1},
        {"Two", -1, 0},
        {"Two", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Row);
        WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
            // The row has to be selected first, since the schedule lines belong to the selected
            // task.
            SelectRow(d, c.Row);
            if (c.Line >= 0)
                d->lbTriggers->setCurrentRow(c.Line);
            d->btbEdit->click();
        });
        int task = 0, trigger = 0;
        EXPECT_EQ(Select(task, trigger), mrOk);
        EXPECT_EQ(task, Scheduler->TaskFolder()->IndexOfTask(c.Row));
        EXPECT_EQ(trigger, c.Expected);
    }

    // A double click edits too.
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        const QRect r = d->lvTasks->visualItemRect(d->lvTasks->topLevelItem(RowOf(d, "Two")));
        // The single click selects the row; the double click on the same spot then edits it.
        QTest::mouseClick(d->lvTasks->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(d->lvTasks->viewport(), Qt::LeftButton, {}, r.center());
    });
    int task = 0, trigger = 0;
    EXPECT_EQ(Select(task, trigger), mrOk);
    EXPECT_EQ(task, Scheduler->TaskFolder()->IndexOfTask("Two"));
    EXPECT_EQ(trigger, 0);

    // Edit with nothing selected asks; "No" closes with mrYes.
    Messages.Handler.Answers = {mrYes, mrNo};
    int asked = 0;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        d->lvTasks->setCurrentItem(nullptr);
        d->btbEdit->click(); // Yes: stays open
        // Read between the two clicks: after "Yes" the dialog must still be open, and the second
        // click with "No" closes it.
        asked = d->isVisible() ? 1 : 0;
        d->btbEdit->click();
    });
    EXPECT_EQ(Select(task, trigger), mrYes);
    EXPECT_EQ(asked, 1);
    // With no selection there is no task to report, so the index is -1 beside mrYes.
    EXPECT_EQ(task, -1);
    EXPECT_EQ(Messages.Handler.Questions, QStringList({"No task selected - rectify?", "No task selected - rectify?"}));
}

TEST_F(SelSchedTaskDlgTest, DeletingATaskEndsWithYes)
{
    for (const char *name : {"A", "B", "C"})
        Add(name, OwnProgram, Daily);
    Add("Other", OtherProgram, Daily);
    // The folder where each task is one XML file, which lets the checks look past the list at what
    // is really stored.
    const QString store = Private.Store();

    // Deleting one of three, then "Edit task": mrYes, not mrOk.
    Messages.Handler.Answers = {mrNo, mrYes};
    QStringList before, after;
    QString shown;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        SelectRow(d, "B");
        d->btnDelete->click(); // No
        before = Names(d);
        d->btnDelete->click(); // Yes
        after = Names(d);
        // After the middle row is gone the selection is on "A", the row before it, and the details
        // must have followed.
        shown = d->gbDetails->title();
        d->btbEdit->click();
    });
    int task = 0, trigger = 0;
    // The deletion decides the result: mrYes is given although the dialog was closed with "Edit
    // task", and the index still names the selected task.
    EXPECT_EQ(Select(task, trigger), mrYes);
    EXPECT_EQ(before, QStringList({"A", "B", "C"}));
    EXPECT_EQ(after, QStringList({"A", "C"}));
    EXPECT_EQ(shown, "Properties of task: A");
    EXPECT_EQ(task, Scheduler->TaskFolder()->IndexOfTask("A"));
    EXPECT_EQ(Messages.Handler.Questions, QStringList({"Delete selected task?", "Delete selected task?"}));
    EXPECT_FALSE(QFile::exists(store + "/B.xml"));
    EXPECT_TRUE(QFile::exists(store + "/Other.xml"));

    // A deletion that fails shows the folder's message and keeps the list.
    Service->Failures["disable"] = {E_FAIL_CODE, "Manager went away"};
    // mrYes confirms the deletion and mrOk closes the box with the error text.
    Messages.Handler.Answers = {mrYes, mrOk};
    Messages.Handler.Questions.clear();
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        d->btnDelete->click();
        after = Names(d);
        d->btbCancel->click();
    });
    // mrCancel and not mrYes: nothing was deleted in this run, and the earlier deletion does not
    // count for a new dialog.
    EXPECT_EQ(Select(task, trigger), mrCancel);
    EXPECT_EQ(after, QStringList({"A", "C"}));
    EXPECT_EQ(Messages.Handler.Questions, QStringList({"Delete selected task?", "Manager went away"}));
    EXPECT_TRUE(QFile::exists(store + "/A.xml"));

    // Deleting the last listed task closes the dialog.
    Service->Failures.clear();
    Messages.Handler.Answers = {mrYes, mrYes};
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        // "A" and "C" are left. No button closes the dialog here; removing the second one must do
        // so, or the call would not return.
        d->btnDelete->click();
        d->btnDelete->click();
    });
    EXPECT_EQ(Select(task, trigger), mrYes);
    EXPECT_EQ(task, -1);
    // What remains is "Other", which the list does not show; its presence in the folder does not
    // keep the dialog open.
    EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
}

TEST_F(SelSchedTaskDlgTest, ATaskDeletedByAnotherProgramIsReportedNotGuessed)
{
    Add("A", OwnProgram, Daily);
    Add("B", OwnProgram, Daily);
    Messages.Handler.Answers = {mrYes, mrOk};
    QStringList after;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        SelectRow(d, "B");
        // Another program deletes "B" while the list shows it.
        TWinTaskScheduler other(Service);
        // A second scheduler on the same store and service plays the other program, so the
        // dialog's own scheduler does not learn of the deletion.
        EXPECT_EQ(other.Init(), 0u);
        EXPECT_TRUE(other.TaskFolder() && other.TaskFolder()->DeleteTask("B"));
        d->btnDelete->click();
        after = Names(d);
        d->btbCancel->click();
    });
    int task = 0, trigger = 0;
    EXPECT_EQ(Select(task, trigger), mrCancel);
    ASSERT_EQ(Messages.Handler.Questions.size(), 2);
    EXPECT_EQ(Messages.Handler.Questions[0], "Delete selected task?");
    // Only the end of the message is fixed: it has to name the task that could not be found.
    EXPECT_TRUE(Messages.Handler.Questions[1].endsWith(": B")) << Messages.Handler.Questions[1].toStdString();
    // The list stays as it was and no neighbour is deleted in place of "B"; the file of "A" proves
    // the latter.
    EXPECT_EQ(after, QStringList({"A", "B"}));
    EXPECT_TRUE(QFile::exists(Private.Store() + "/A.xml"));
}

TEST_F(SelSchedTaskDlgTest, AStateChangedOutsideShowsWithinTheTimer)
{
    Add("Job", OwnProgram, Daily);
    Add("Idle", OwnProgram, Daily);
    Messages.Handler.Answers = {mrYes};
    bool running = false;
    QString status, runHint, selected;
    QStringList calls, order;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        SelectRow(d, "Job");
        // Sorted by status, the running task moves to the top, and stays the selected one.
        ClickHeader(d, tcStatus);
        TUnitState active;
        active.LoadState = "loaded";
        active.ActiveState = "active";
        active.ExecMainStartTimestamp = Usec(At(2026, 5, 1, 12));
        // Changed behind the dialog's back while it is open, so just its own refresh can bring the
        // new state into the list.
        Service->States[Base("Job") + ".service"] = active;
        // Keeps events running for up to 10 seconds so the dialog's timer can fire. The row is
        // looked up on each try because it moves when the state changes.
        running = QTest::qWaitFor([&] { return d->lvTasks->topLevelItem(RowOf(d, "Job"))->text(1) == "Running"; },
                                  10000);
        status = d->tsStatus->isEnabled() ? "switch enabled" : "switch disabled";
        runHint = d->btbRun->toolTip();
        selected = d->gbDetails->title();
        order = Names(d);
        // Clears what the refreshes recorded, so the list holds the calls caused by the next
        // click.
        Service->ClearCalls();
        // One button serves both purposes: for a running task it asks to stop it, and the hint has
        // changed to "Stop task".
        d->btbRun->click(); // "Stop selected task?" Yes
        calls = Service->Calls();
        d->btbCancel->click();
    });
    int task = 0, trigger = 0;
    EXPECT_EQ(Select(task, trigger), mrCancel);
    EXPECT_TRUE(running);
    EXPECT_EQ(status, "switch disabled");
    EXPECT_EQ(runHint, "Stop task");
    EXPECT_EQ(selected, "Properties of task: Job");
    // The first click on the status column sorts it inverted, so "Running" stands above "Ready".
    // By name "Idle" would be first.
    EXPECT_EQ(order, QStringList({"Job", "Idle"}));
    EXPECT_EQ(Messages.Handler.Questions, QStringList{"Stop selected task?"});
    EXPECT_TRUE(calls.contains("stop " + Base("Job") + ".service")) << calls.join("\n").toStdString();
}

TEST_F(SelSchedTaskDlgTest, RunAndTheSwitchActOnTheSelectedTask)
{
    Add("Job", OwnProgram, Daily);
    const QString b = Base("Job");
    Messages.Handler.Answers = {mrNo, mrYes};
    QStringList calls;
    QString status, thumb, afterOff, afterOn;
    bool runEnabled = true;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        Service->ClearCalls();
        // Refused, so it must not reach the manager; the single start call expected below belongs
        // to the second click.
        d->btbRun->click(); // No
        d->btbRun->click(); // Yes
        calls = Service->Calls();
        // The switch acts without a question, which is why two answers are enough for this run.
        d->tsStatus->click();
        status = d->lvTasks->topLevelItem(0)->text(1);
        thumb = d->tsStatus->ThumbColor().name() + " " + d->tsStatus->StateCaption();
        // A disabled task cannot be started from here, so the Run button must be off while the
        // switch is off.
        runEnabled = d->btbRun->isEnabled();
        afterOff = d->tsStatus->isChecked() ? "on" : "off";
        d->tsStatus->click();
        afterOn = d->lvTasks->topLevelItem(0)->text(1) + " " + d->tsStatus->ThumbColor().name() + " " +
                  d->tsStatus->StateCaption();
        d->btbCancel->click();
    });
    int task = 0, trigger = 0;
    EXPECT_EQ(Select(task, trigger), mrCancel);
    EXPECT_EQ(Messages.Handler.Questions, QStringList({"Run selected task?", "Run selected task?"}));
    EXPECT_EQ(calls, QStringList{"start " + b + ".service"});
    EXPECT_EQ(status, "Disabled");
    EXPECT_EQ(thumb, "#ff0000 No");
    EXPECT_EQ(afterOff, "off");
    EXPECT_FALSE(runEnabled);
    EXPECT_EQ(afterOn, "Ready #008000 Yes");
    // Refreshed first, so the check concerns the task in the scheduler and not what the dialog
    // displayed.
    Scheduler->Refresh();
    EXPECT_TRUE(Scheduler->TaskFolder()->GetTask(0)->Enabled());

    // Failures of the service are shown, not thrown past the dialog.
    Service->Failures["start"] = {E_FAIL_CODE, "Manager went away"};
    Service->Failures["disable"] = {E_FAIL_CODE, "No manager"};
    // One answer for the question and one for each of the two error boxes.
    Messages.Handler.Answers = {mrYes, mrOk, mrOk};
    Messages.Handler.Questions.clear();
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        d->btbRun->click();
        d->tsStatus->click();
        // A switch that could not be carried out must go back to "on", or it would show a state
        // the task does not have.
        afterOff = d->tsStatus->isChecked() ? "on" : "off";
        d->btbCancel->click();
    });
    EXPECT_EQ(Select(task, trigger), mrCancel);
    EXPECT_EQ(Messages.Handler.Questions, QStringList({"Run selected task?", "Manager went away", "No manager"}));
    EXPECT_EQ(afterOff, "on");
    Scheduler->Refresh();
    EXPECT_TRUE(Scheduler->TaskFolder()->GetTask(0)->Enabled());
}

TEST_F(SelSchedTaskDlgTest, SortingByLastRunAndByName)
{
    Add("Bravo", OwnProgram, Daily);
    Add("alpha", OwnProgram, Daily);
    Add("Charlie", OwnProgram, Daily);
    // "Delta" gets no run, so it tests where a missing time is sorted: it counts as the oldest.
    Add("Delta", OwnProgram, Daily);
    Ran("Bravo", At(2026, 3, 1, 8), 0);
    Ran("alpha", At(2026, 3, 5, 8), 0);
    Ran("Charlie", At(2026, 2, 1, 8), 0);
    QList<QStringList> orders;
    int indicator = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    QString kept;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        orders << Names(d);
        // Selected before the first click to show that the selection follows the task through
        // three sorts and not the row number.
        SelectRow(d, "Charlie");
        ClickHeader(d, tcName);
        orders << Names(d);
        ClickHeader(d, tcLastRun);
        orders << Names(d);
        // Read between the two clicks on this column. The arrow shows descending while the flag is
        // set, even though the dates then run from oldest to newest.
        indicator = d->lvTasks->header()->sortIndicatorSection();
        order = d->lvTasks->header()->sortIndicatorOrder();
        ClickHeader(d, tcLastRun);
        orders << Names(d);
        kept = d->lvTasks->currentItem()->text(0);
        d->btbCancel->click();
    });
    int task = 0, trigger = 0;
    EXPECT_EQ(Select(task, trigger), mrCancel);
    ASSERT_EQ(orders.size(), 4);
    EXPECT_EQ(orders[0], QStringList({"alpha", "Bravo", "Charlie", "Delta"}));
    EXPECT_EQ(orders[1], QStringList({"Delta", "Charlie", "Bravo", "alpha"}));
    EXPECT_EQ(orders[2], QStringList({"Delta", "Charlie", "Bravo", "alpha"})); // oldest first, never run before all
    EXPECT_EQ(indicator, int(tcLastRun));
    EXPECT_EQ(order, Qt::DescendingOrder);
    EXPECT_EQ(orders[3], QStringList({"alpha", "Bravo", "Charlie", "Delta"})); // newest first
    EXPECT_EQ(kept, "Charlie");
    EXPECT_EQ(task, Scheduler->TaskFolder()->IndexOfTask("Charlie"));
}

TEST_F(SelSchedTaskDlgTest, TheResultIconWarnsAndItsHintTellsWhy)
{
    Add("Clean", OwnProgram, Daily);
    Add("Errors", OwnProgram, Daily);
    Add("Killed", OwnProgram, Daily);
    Add("Never", OwnProgram, Daily);
    Ran("Clean", At(2026, 3, 1, 8), 0);
    Ran("Errors", At(2026, 3, 1, 9), 4);
    // Code 2 is not CLD_EXITED, so 9 is a signal here and not an exit status. The hint must be the
    // text for E_FAIL_CODE; as an exit status 9 would give "Unexpected error!".
    Ran("Killed", At(2026, 3, 1, 10), 9, 2);
    QList<TResultIcon> icons;
    QStringList hints;
    QString overName, tip;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        // Sorted by name, rows 0 to 3 are Clean, Errors, Killed and Never, the order of the
        // expected lists.
        for (int row = 0; row < 4; ++row) {
            icons << d->RowIcon(row);
            hints << d->ResultHintAt(IconPoint(d, row));
        }
        const QRect r = d->lvTasks->visualItemRect(d->lvTasks->topLevelItem(1));
        // 8 pixels from the left is over the name, where even a row with an error must give no
        // hint.
        overName = d->ResultHintAt(QPoint(8, r.center().y()));
        // The mouse over the icon shows the hint as a tool tip.
        QTest::mouseMove(d->lvTasks->viewport(), IconPoint(d, 1));
        // Sent straight to the viewport in addition to the simulated move, so the handler gets a
        // move with no button pressed at exactly this point.
        QMouseEvent move(QEvent::MouseMove, IconPoint(d, 1), d->lvTasks->viewport()->mapToGlobal(IconPoint(d, 1)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(d->lvTasks->viewport(), &move);
        // The tip appears with a delay. If it does not come within 5 seconds, the text stays empty
        // and the last check fails.
        if (QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000))
            tip = QToolTip::text();
        d->btbCancel->click();
    });
    int task = 0, trigger = 0;
    EXPECT_EQ(Select(task, trigger), mrCancel);
    EXPECT_EQ(icons, QList<TResultIcon>({riOk, riError, riError, riOk}));
    EXPECT_EQ(hints, QStringList({"", "Errors during backup!", WrapText(GetSystemErrorText(E_FAIL_CODE), 50), ""}));
    EXPECT_EQ(overName, "");
    EXPECT_EQ(tip, "Errors during backup!");
}

TEST_F(SelSchedTaskDlgTest, KeysReachTheControlsHelpAndHints)
{
    Add("Job", OwnProgram, Daily);
    QString topic, focus, hint, edit;
    QStringList missed;
    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) {
        topic = d->HelpTopic();
        // Keyboard focus needs an active window; without it QApplication::focusWidget() could be
        // null and the walk would end at once.
        QApplication::setActiveWindow(d);
        focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        QSet<QWidget *> visited;
        // Follows the Tab key from control to control until it returns to one already visited or
        // focus is lost. The limit of 40 ends a walk that does not come round.
        for (QWidget *w = d->focusWidget(); w && !visited.contains(w) && visited.size() < 40;) {
            visited.insert(w);
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
        }
        // Collects controls that accept Tab but were not reached. Left out are those that pass
        // focus to another widget and direct children of item views, which are not separate stops.
        for (QWidget *w : d->findChildren<QWidget *>())
            if (w->isVisibleTo(d) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
                !visited.contains(w) && !qobject_cast<QAbstractItemView *>(w->parentWidget()))
                missed << w->objectName();
        d->edUserAccount->setFocus();
        QTest::keyClick(d->edUserAccount, Qt::Key_F11);
        // F11 shows the label of the focused field as a message. value(0) gives an empty string if
        // none came, so the check fails instead of the access.
        hint = Messages.Handler.Questions.value(0);
        d->lvTasks->setFocus();
        QTest::keyClick(d->lvTasks, Qt::Key_Return);
        edit = d->isVisible() ? "open" : "closed";
        // If Return did not close the dialog, Escape does, so the test fails in its checks and
        // does not hang in Select.
        if (d->isVisible())
            QTest::keyClick(d->lvTasks, Qt::Key_Escape);
    });
    int task = 0, trigger = 0;
    const TModalResult result = Select(task, trigger);
    EXPECT_EQ(topic, "vx-sched.html#tasks");
    EXPECT_EQ(focus, "lvTasks");
    EXPECT_TRUE(missed.isEmpty()) << missed.join(", ").toStdString();
    EXPECT_EQ(hint, "User account:");
    EXPECT_EQ(edit, "closed");
    // Return in the list has the same result as "Edit task", mrOk, while Escape below gives
    // mrCancel.
    EXPECT_EQ(result, mrOk);

    WhenShown<TSelectSchedTaskDialog>([&](TSelectSchedTaskDialog *d) { QTest::keyClick(d->lvTasks, Qt::Key_Escape); });
    EXPECT_EQ(Select(task, trigger), mrCancel);
}

} // namespace
