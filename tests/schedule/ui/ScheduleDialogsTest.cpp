/*
 * Drives four schedule dialogs the way a user would and checks what they hand back to their
 * callers. A dialog holds its caller while it is open, so a test first leaves a callback with
 * WhenShown and then makes the call that opens the dialog. The callback reads controls, clicks,
 * and confirms or cancels; what it saw goes into locals that are compared once the call has
 * returned. Settings travel by reference, so the checks after a cancel look at the same variables
 * as those after OK.
 */
#include "schedule/ui/AdvancedScheduleDlg.h"
#include "schedule/ui/DesktopIconDlg.h"
#include "schedule/ui/ErrorActionDlg.h"
#include "schedule/ui/ShortcutDlg.h"
#include "schedule/ScheduleClock.h"
#include "tests/controls/DialogDriver.h"

#include <QAbstractItemView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vxtest::WhenShown;

// ---- Error actions ----------------------------------------------------------------

TEST(ErrorActionDlg, OnlyTheKnownBitsComeBack)
{
    QString title;
    QList<bool> shown;
    WhenShown<TErrorActionDialog>([&](TErrorActionDialog *d) {
        title = d->gbSettings->title();
        for (QCheckBox *c : {d->cbErr1, d->cbErr2, d->cbErr4, d->cbErr8, d->cbErr16})
            shown << c->isChecked();
        d->OKBtn->click();
    });
    // 40 is 32 + 8. The dialog has boxes for 1, 2, 4, 8 and 16, so 8 shows as checked, 32 has no
    // box, and OK writes back just 8.
    int mask = 40;
    ASSERT_TRUE(EditErrorActions(QPoint(30, 30), "Shutdown", mask));
    EXPECT_EQ(title, "No Shutdown on these errors");
    EXPECT_EQ(shown, QList<bool>({false, false, false, true, false}));
    EXPECT_EQ(mask, 8);

    // Two boxes change before Cancel, so a mask that is still 8 shows that the clicks stay inside
    // the dialog.
    WhenShown<TErrorActionDialog>([](TErrorActionDialog *d) {
        d->cbErr1->click();
        d->cbErr16->click();
        d->CancelBtn->click();
    });
    EXPECT_FALSE(EditErrorActions(QPoint(30, 30), "Sleep", mask));
    EXPECT_EQ(mask, 8);
    // Starting from 8, the clicks add 1 and 16 and take 8 away, which gives 17.
    WhenShown<TErrorActionDialog>([](TErrorActionDialog *d) {
        d->cbErr1->click();
        d->cbErr16->click();
        d->cbErr8->click();
        d->OKBtn->click();
    });
    ASSERT_TRUE(EditErrorActions(QPoint(30, 30), "Sleep", mask));
    EXPECT_EQ(mask, 17);
}

// ---- Advanced schedule options -----------------------------------------------------

// Opens the dialog on Set, runs Action on it and confirms (or cancels).
bool RunAdvanced(TAdvancedSettings &Set, std::function<void(TAdvancedScheduleDialog *)> Action, bool Ok = true)
{
    // Registered before EditAdvancedSettings, because that call does not return until the dialog
    // has closed. Action and Ok are captured by copy, while the locals a test's own lambda refers
    // to must outlive the call.
    WhenShown<TAdvancedScheduleDialog>([Action, Ok](TAdvancedScheduleDialog *d) {
        Action(d);
        (Ok ? d->OKBtn : d->CancelBtn)->click();
    });
    return EditAdvancedSettings(Set);
}

TEST(AdvancedScheduleDlg, StoredMinutesShowInTheirUnitAndComeBack)
{
    const struct
    {
        // Stored values in minutes. A value shows in a larger unit if that unit fits: 90 stays in
        // minutes, 120 becomes 2 hours, a limit of 4320 becomes 3 days. The duration stops at
        // hours, so 1440 is 24 hours there.
        int Interval, Duration, Limit;
        const char *IntervalShown, *DurationShown, *LimitShown;
        // The limit expected after OK. It differs from the stored one just for 10500, which shows
        // as 7 days and so comes back as 7 * 1440 = 10080; the odd 420 minutes are lost although
        // nothing was edited.
        int LimitBack;
    } cases[] = {
        {90, 0, 4320, "90 minute(s)", "0 hour(s)", "3 day(s)", 4320},
        {120, 150, 10500, "2 hour(s)", "150 minute(s)", "7 day(s)", 10080},
        {60, 60, 90, "1 hour(s)", "1 hour(s)", "90 minute(s)", 90},
        {30, 1440, 1500, "30 minute(s)", "24 hour(s)", "25 hour(s)", 1500},
    };
    for (const auto &c : cases) {
        TAdvancedSettings set;
        // Both switches are on so that the number and unit fields take part in what OK writes
        // back.
        set.RepeatTask = set.UseLimit = true;
        set.MinutesInterval = c.Interval;
        set.MinutesDuration = c.Duration;
        set.MinutesLimit = c.Limit;
        QString interval, duration, limit;
        ASSERT_TRUE(RunAdvanced(set, [&](TAdvancedScheduleDialog *d) {
            interval = d->edInterval->text() + " " + d->cbRepUnit->currentText();
            duration = d->edDuration->text() + " " + d->cbDurUnit->currentText();
            limit = d->edLimit->text() + " " + d->cbLimitUnit->currentText();
        }));
        EXPECT_EQ(interval, c.IntervalShown);
        EXPECT_EQ(duration, c.DurationShown);
        EXPECT_EQ(limit, c.LimitShown);
        EXPECT_EQ(set.MinutesInterval, c.Interval);
        EXPECT_EQ(set.MinutesDuration, c.Duration);
        EXPECT_EQ(set.MinutesLimit, c.LimitBack);
    }
}

TEST(AdvancedScheduleDlg, UnitsAndTypedNumbersKeepTheirRanges)
{
    TAdvancedSettings set;
    set.RepeatTask = set.UseLimit = true;
    set.MinutesInterval = set.MinutesDuration = 60;
    set.MinutesLimit = 4320;
    qint64 storedMax = 0, dayMax = 0;
    QString hint;
    ASSERT_TRUE(RunAdvanced(set, [&](TAdvancedScheduleDialog *d) {
        // Read before a unit is touched: the stored 4320 minutes show as 3 days with a maximum of
        // 365. Choosing days by hand raises it to 3650, so the two maxima have to be read at
        // different moments.
        storedMax = d->edLimit->MaxValue();
        d->cbLimitUnit->setCurrentIndex(1); // hours: 6
        d->cbLimitUnit->setCurrentIndex(0); // days: 3, up to 3650
        dayMax = d->edLimit->MaxValue();
        // 4000 is above the maximum of 3650 days, so the limit comes back as 3650 * 1440 minutes.
        d->edLimit->setText("4000");
        // The same index means different units in different boxes: 1 is minutes here but hours in
        // cbLimitUnit.
        d->cbRepUnit->setCurrentIndex(1); // minutes: 30
        hint = d->edInterval->toolTip();
        // The interval in minutes has to stay below one day, so 5000 is cut to 1439.
        d->edInterval->setText("5000");
        d->cbDurUnit->showPopup();
        d->cbDurUnit->hidePopup(); // closing the list resets the duration to an hour
    }));
    EXPECT_EQ(storedMax, 365);
    EXPECT_EQ(dayMax, 3650);
    EXPECT_EQ(hint, "Number of minute(s)");
    EXPECT_EQ(set.MinutesLimit, 3650 * 1440);
    EXPECT_EQ(set.MinutesInterval, 1439);
    EXPECT_EQ(set.MinutesDuration, 60);
}

TEST(AdvancedScheduleDlg, ExpiryProposalAndCancel)
{
    TAdvancedSettings set;
    // A marker value with UseEndDate left off. It must come through OK untouched, since an end
    // date that is not in use is not written.
    set.EndDate = 12345.5;
    QDate proposed;
    QTime time;
    ASSERT_TRUE(RunAdvanced(set, [&](TAdvancedScheduleDialog *d) {
        // With no expiry in use the pickers show a proposal based on the schedule clock's current
        // date, not the stored 12345.5.
        proposed = d->dpExpire->date();
        time = d->dtExpire->time();
        d->cbExpire->click();
        d->dpExpire->setDate(QDate(2030, 1, 2));
        d->cbExpire->click(); // unchecked again: the stored date stays
    }));
    EXPECT_EQ(proposed, ProposedExpiry(DateTimeToQDateTime(ScheduleNow()).date()));
    EXPECT_EQ(time, QTime(12, 0));
    EXPECT_FALSE(set.UseEndDate);
    EXPECT_EQ(set.EndDate, 12345.5);

    ASSERT_TRUE(RunAdvanced(set, [](TAdvancedScheduleDialog *d) {
        d->cbExpire->click();
        d->dpExpire->setDate(QDate(2030, 1, 2));
        // The 30 seconds are there to be dropped: the stored end date is 07:45:00 exactly, read as
        // UTC.
        d->dtExpire->setTime(QTime(7, 45, 30));
    }));
    EXPECT_TRUE(set.UseEndDate);
    EXPECT_EQ(DateTimeToQDateTime(set.EndDate), QDateTime(QDate(2030, 1, 2), QTime(7, 45), Qt::UTC));

    // A full copy, so that the comparison after Cancel covers the fields the callback did not
    // touch as well.
    const TAdvancedSettings before = set;
    EXPECT_FALSE(RunAdvanced(set, [](TAdvancedScheduleDialog *d) {
        // The box is checked at this point because the run before stored an end date, so this
        // click switches the expiry off.
        d->cbExpire->click();
        d->cbNetwork->click();
        d->edLimit->setText("9");
    }, false));
    EXPECT_EQ(set, before);
}

TEST(AdvancedScheduleDlg, PowerBoxDrivesTheBatteryBox)
{
    TAdvancedSettings set;
    set.PowerOnly = true;
    set.StopBattery = false;
    // The flags start with the opposite of what is expected, so a callback that did not run cannot
    // pass the checks.
    bool enabledAtStart = false, afterOff = true, checkedAfterOn = false, repeatEnabled = true;
    ASSERT_TRUE(RunAdvanced(set, [&](TAdvancedScheduleDialog *d) {
        enabledAtStart = d->cbOnBatteries->isEnabled();
        // RepeatTask is off, so neither the interval nor the stop-at-end box may be usable.
        repeatEnabled = d->edInterval->isEnabled() || d->cbStopAtEnd->isEnabled();
        // Switching power off disables and clears the battery box; switching it on again enables
        // and checks it. That is why StopBattery ends as true although it was stored as false.
        d->cbPower->click();
        afterOff = d->cbOnBatteries->isEnabled() || d->cbOnBatteries->isChecked();
        d->cbPower->click();
        checkedAfterOn = d->cbOnBatteries->isEnabled() && d->cbOnBatteries->isChecked();
        d->cbWakeUp->click();
        d->cbReRun->click();
    }));
    EXPECT_TRUE(enabledAtStart);
    EXPECT_FALSE(repeatEnabled);
    EXPECT_FALSE(afterOff);
    EXPECT_TRUE(checkedAfterOn);
    EXPECT_TRUE(set.PowerOnly && set.StopBattery && set.WakeUp && set.ReRun);
    EXPECT_FALSE(set.NetworkOnly || set.RepeatTask || set.UseLimit);
}

// ---- Desktop shortcut dialog ----------------------------------------------------------

struct TIconRun
{
    // The arguments of one Execute call, kept as members. Results stay in them after a run, so a
    // test that runs twice starts the second run from the first one's output unless it resets the
    // fields.
    QString Caption = "Create Desktop shortcut to start backups";
    QString Tasks = "\"/home/u/Jobs/Daily.buj\"";
    QString AutoTasks;
    QString Name = "Vx-Bu-Daily", Description = "Backup: Daily", Options;
    // -5 matches none of the results the tests expect (-1, 0 and 2), so a value that was not
    // written back stands out.
    int RunAs = 0, AutoTask = -5;

    bool Run(std::function<void(TDesktopIconDialog *)> Action, bool Ok = true)
    {
        WhenShown<TDesktopIconDialog>([Action, Ok](TDesktopIconDialog *d) {
            Action(d);
            (Ok ? d->OKBtn : d->CancelBtn)->click();
        });
        // A new form for each run: what carries over between runs is in this struct and not in the
        // controls.
        TDesktopIconDialog form;
        return form.Execute(Caption, Tasks, AutoTasks, Name, Description, Options, RunAs, AutoTask);
    }
};

void ChooseAutoTask(TDesktopIconDialog *D, const QString &Item)
{
    // The order matters. The button opens the list, the index picks the entry, and closing the
    // list makes the choice count; a list closed without a choice means "None". A text that is not
    // in the list gives index -1.
    D->btAutoTask->click();
    D->cbAutoTask->setCurrentIndex(D->cbAutoTask->findText(Item));
    D->cbAutoTask->hidePopup();
}

TEST(DesktopIconDlg, SeveralTasksAreCountedAndMayRunInParallel)
{
    TIconRun r;
    // Three ways to write a path in one string: quoted because of a space, bare, and quoted with
    // an escaped quote inside. The hint must show them unquoted, one per line.
    r.Tasks = "\"/home/u/Jobs/a b.buj\" /home/u/Jobs/c.buj \"/home/u/Jobs/d\\\"e.buj\"";
    // An automatic task is on offer, yet its button must stay hidden because several tasks are
    // selected.
    r.AutoTasks = "\"1: Evening\"";
    QString text, hint;
    bool autoShown = true, parallelShown = false, actionShownParallel = true;
    ASSERT_TRUE(r.Run([&](TDesktopIconDialog *d) {
        text = d->edTasks->text();
        hint = d->edTasks->toolTip();
        autoShown = d->btAutoTask->isVisible();
        parallelShown = d->cbParallel->isVisible();
        d->cbParallel->click();
        actionShownParallel = d->cbAction->isVisible();
        // Set in code because the box is hidden by now; unchecked it would normally add -noaction.
        d->cbAction->setChecked(false);
    }));
    EXPECT_EQ(text, "3 selected tasks");
    EXPECT_EQ(hint, "/home/u/Jobs/a b.buj\n/home/u/Jobs/c.buj\n/home/u/Jobs/d\"e.buj");
    EXPECT_FALSE(autoShown);
    EXPECT_TRUE(parallelShown);
    EXPECT_FALSE(actionShownParallel);
    EXPECT_EQ(r.Options, " -prompt:delay -parallel -hide"); // no -noaction with parallel processing
}

TEST(DesktopIconDlg, AnAutomaticTaskReplacesTheTaskAndNoneBringsItBack)
{
    TIconRun r;
    r.AutoTasks = "\"1: Evening\",\"2: Daily\"";
    QStringList items;
    QString tasks2, desc2, tasksNone, descNone;
    bool actionShown2 = true, actionShownNone = false, parallelShown = true;
    ASSERT_TRUE(r.Run([&](TDesktopIconDialog *d) {
        for (int i = 0; i < d->cbAutoTask->count(); ++i)
            items << d->cbAutoTask->itemText(i);
        parallelShown = d->cbParallel->isVisible();
        // The automatic task replaces the task text and the description and hides the action box.
        // "None" must then bring back the values the dialog was opened with, so both directions
        // are recorded before the final choice.
        ChooseAutoTask(d, "2: Daily");
        tasks2 = d->edTasks->text();
        desc2 = d->edDescription->text();
        actionShown2 = d->cbAction->isVisible();
        ChooseAutoTask(d, "None");
        tasksNone = d->edTasks->text();
        descNone = d->edDescription->text();
        actionShownNone = d->cbAction->isVisible();
        ChooseAutoTask(d, "2: Daily");
    }));
    EXPECT_EQ(items, QStringList({"Automatic backups:", "0: All \"By request\"", "1: Evening", "2: Daily", "None"}));
    EXPECT_FALSE(parallelShown);
    EXPECT_EQ(tasks2, "Automatic backup 2: Daily");
    EXPECT_EQ(desc2, "Automatic backup 2: Daily");
    EXPECT_FALSE(actionShown2);
    EXPECT_EQ(tasksNone, "\"/home/u/Jobs/Daily.buj\"");
    EXPECT_EQ(descNone, "Backup: Daily");
    EXPECT_TRUE(actionShownNone);
    // The result is the number in front of the name, not the list index: "2: Daily" is at index 3,
    // behind the heading and entry 0.
    EXPECT_EQ(r.AutoTask, 2);
    EXPECT_EQ(r.Description, "Automatic backup 2: Daily");

    QString all;
    ASSERT_TRUE(r.Run([&](TDesktopIconDialog *d) {
        ChooseAutoTask(d, "0: All \"By request\"");
        all = d->edTasks->text();
    }));
    EXPECT_EQ(r.AutoTask, 0);
    EXPECT_EQ(all, "Automatic backups: All \"By request\"");
    // Closing the list without a choice is "none".
    ASSERT_TRUE(r.Run([](TDesktopIconDialog *d) {
        d->btAutoTask->click();
        d->cbAutoTask->hidePopup();
    }));
    EXPECT_EQ(r.AutoTask, -1);
}

TEST(DesktopIconDlg, OptionsAndTheActionAfterTheBackup)
{
    TIconRun r;
    bool runAsShown = false;
    ASSERT_TRUE(r.Run([&](TDesktopIconDialog *d) { runAsShown = d->cbRunAs->isVisible(); }));
    // Empty options on entry come back as the defaults; options that are already given, as in the
    // last run below, do not get -hide added.
    EXPECT_EQ(r.Options, " -prompt:delay -hide");
    EXPECT_EQ(r.AutoTask, -1);
    EXPECT_EQ(r.RunAs, 0);
    EXPECT_TRUE(runAsShown);

    // Cleared so that the next run starts from the defaults again and not from the options just
    // written.
    r.Options.clear();
    ASSERT_TRUE(r.Run([](TDesktopIconDialog *d) {
        d->cbAction->click();
        // The handler is called directly with the radio button it should act on.
        d->ActionClick(d->rbShutdown);
    }));
    EXPECT_EQ(r.Options, " -prompt:delay -hide -noaction -end:shutdown");

    bool enabledSleep = false, enabledNone = true;
    QString hintSleep, hintNone;
    r.Options.clear();
    ASSERT_TRUE(r.Run([&](TDesktopIconDialog *d) {
        // Error actions make sense just for an action that ends or suspends the system, so the
        // button and its hint follow the choice: there for standby, gone for none.
        d->ActionClick(d->rbStandby);
        enabledSleep = d->bbErrorAction->isEnabled();
        hintSleep = d->bbErrorAction->toolTip();
        d->ActionClick(d->rbNone);
        enabledNone = d->bbErrorAction->isEnabled();
        hintNone = d->bbErrorAction->toolTip();
    }));
    EXPECT_TRUE(enabledSleep);
    EXPECT_EQ(hintSleep, "Disable Sleep on errors");
    EXPECT_FALSE(enabledNone);
    EXPECT_TRUE(hintNone.isEmpty());

    // The error actions of the chosen action, other options kept behind.
    r.Options = " -prompt:silent -end:hybrid -delay:30";
    // -1 hides the administrator box and must come back as -1, unlike 0, which shows it unchecked.
    r.RunAs = -1;
    QString group;
    bool status4 = false, runAsHidden = false;
    ASSERT_TRUE(r.Run([&](TDesktopIconDialog *d) {
        status4 = d->rbStatus[4]->isChecked();
        runAsHidden = d->cbRunAs->isHidden();
        // The nested callback has to be in place before bbErrorAction is clicked, since that click
        // opens a second dialog and returns after it has closed.
        WhenShown<TErrorActionDialog>([&group](TErrorActionDialog *e) {
            group = e->gbSettings->title();
            e->cbErr2->click();
            e->OKBtn->click();
        });
        d->bbErrorAction->click();
    }));
    EXPECT_TRUE(status4);
    EXPECT_TRUE(runAsHidden);
    EXPECT_EQ(group, "No Hybrid shutdown on these errors");
    // The new -erractions:2 goes directly behind the -end: switch it belongs to, and -delay:30
    // keeps its place after it.
    EXPECT_EQ(r.Options, " -prompt:silent -end:hybrid -erractions:2 -delay:30");
    EXPECT_EQ(r.RunAs, -1);
}

TEST(DesktopIconDlg, RunAsAdministratorChangesOnlyOnOk)
{
    QString name = "Vx-Bu-Daily", desc, options;
    int autoTask = 0;
    for (bool ok : {false, true}) {
        // Declared inside the loop so that both passes start at 0; the click then sets 1, which
        // may reach the caller on OK but not on Cancel.
        unsigned char runAs = 0;
        WhenShown<TDesktopIconDialog>([ok](TDesktopIconDialog *d) {
            EXPECT_TRUE(d->cbRunAs->isVisible());
            d->cbRunAs->click();
            (ok ? d->OKBtn : d->CancelBtn)->click();
        });
        EXPECT_EQ(EditDesktopShortcut("Shortcut", "\"/t/a.buj\"", "", name, desc, options, runAs, autoTask), ok);
        EXPECT_EQ(runAs, ok ? 1 : 0);
    }
}

// ---- Starter shortcut dialog ----------------------------------------------------------

TEST(ShortcutDlg, GroupsAndOptionsRoundTrip)
{
    TShortcutDialog form;
    QString name = "Evening", cmd = "Daily Office -force -logmode:1 -end:shutdown -term";
    QList<bool> selected;
    bool log = false, term = false, shutdown = false, lockShown = true;
    QString button, label;
    WhenShown<TShortcutDialog>([&](TShortcutDialog *d) {
        for (int i = 0; i < d->lbConfigs->count(); ++i)
            selected << d->lbConfigs->item(i)->isSelected();
        log = d->cbWritelog->isChecked();
        term = d->cbTerm->isChecked() && d->cbTerm->isEnabled();
        shutdown = d->rbAction[5]->isChecked();
        lockShown = d->cbLockScreen->isVisible();
        button = d->OKBtn->text();
        label = d->laName->text();
        d->OKBtn->click();
    });
    ASSERT_TRUE(form.Execute("Edit scheduled task", "Name of task:", false, "Daily,Office,\"Office PCs\"", name,
                             cmd, "Next"));
    // Groups are matched by their whole name: "Office" in the command does not select "Office
    // PCs".
    EXPECT_EQ(selected, QList<bool>({true, true, false}));
    EXPECT_TRUE(log && term && shutdown);
    EXPECT_FALSE(lockShown);
    EXPECT_EQ(button, "Next");
    EXPECT_EQ(label, "Name of task:");
    EXPECT_EQ(cmd, "Daily Office -force -logmode:1 -end:shutdown -term");

    // Term only with the end actions; the starter's check keeps the dialog open.
    int checks = 0;
    // The counter makes the check refuse the first OK and accept the second, so one callback can
    // see both outcomes.
    form.ConfirmCheck = [&checks](TShortcutDialog *d) { return ++checks > 1 && !d->edName->text().isEmpty(); };
    WhenShown<TShortcutDialog>([](TShortcutDialog *d) {
        d->rbAction[1]->click();
        EXPECT_FALSE(d->cbTerm->isEnabled() || d->cbTerm->isChecked());
        d->rbAction[2]->click();
        // Has no effect, as Qt ignores click() on a disabled button; the resulting command must
        // therefore be without -term.
        d->cbTerm->click();
        d->lbConfigs->item(2)->setSelected(true);
        d->cbLockScreen->click();
        d->OKBtn->click();
        EXPECT_TRUE(d->isVisible());
        d->OKBtn->click();
    });
    ASSERT_TRUE(form.Execute("Shortcut", "Name of shortcut:", true, "Daily,Office,\"Office PCs\"", name, cmd, ""));
    EXPECT_EQ(checks, 2);
    // The newly selected group is written with quotes because of its space, and -suspend:standby
    // takes the place of -end:shutdown.
    EXPECT_EQ(cmd, "Daily Office \"Office PCs\" -force -logmode:1 -lockscreen -suspend:standby");
}

} // namespace
