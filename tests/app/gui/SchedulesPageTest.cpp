// The schedules page of the control panel offscreen: the editor of one
// schedule, the overview, the calls of other windows, and a schedule made
// on the page run by the built program.
#include "app/BuMainWindow.h"

#include "controls/CheckBoxes.h"
#include "controls/KqButtons.h"
#include "core/settings/IniFileUtils.h"
#include "core/settings/VxUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "platform/RegistryStore.h"
#include "schedule/ScheduleClock.h"
#include "tests/schedule/support/TestClock.h"
#include "tests/app/gui/PanelFolders.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>
#include <memory>

namespace {

class SchedulesPageTest : public ::testing::Test
{
protected:
    vxtest::TPanelFolders Folders;
    QTemporaryDir &Dir = Folders.Dir;
    vxtest::TScriptedMessagesGuard Messages;
    TTestClock Clock{At(2026, 12, 10, 9, 30)}; // a Thursday
    TBuMainForm Form;
    std::unique_ptr<TBuMainWindow> W;
    QString Copied;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Form.Opt.NoAutoMenu = true; // no autostart entry of the user's
        for (int i = 0; i < AutoTaskCount; ++i)
            Form.Main.AutoTasks.emplace_back(QString());
        W = std::make_unique<TBuMainWindow>(Form);
        W->Seams.CopyToClipboard = [this](const QString &Text) { Copied = Text; };
        W->Seams.CanQuerySessionEnd = [] { return true; };
    }

    void TearDown() override
    {
        W.reset();
    }

    // Schedule Index names the task file Name (made when Existing).
    TAutoTask &Schedule(int Index, const QString &Name, TAutoStart Mode, bool Existing = true)
    {
        const QString Path = Dir.filePath(Name);
        if (Existing)
            vxtest::WriteFile(Path, "[Global]\r\nLogFile=1\r\n");
        TAutoTask &T = Form.Main.AutoTasks[Index];
        T = TAutoTask(Path);
        T.BuProcess = Mode;
        return T;
    }

    void ShowPage()
    {
        W->ShowControlPanel();
        W->ShowPage(TBuMainWindow::pgSchedules);
    }

    void Choose(TAutoStart Mode)
    {
        W->cbAutoStart->setCurrentIndex(int(Mode));
        emit W->cbAutoStart->activated(int(Mode));
    }
};

TEST_F(SchedulesPageTest, EditorEdgeCases)
{
    Schedule(0, "first.buj", asDailyAt);
    Schedule(2, "third.buj", asDailyAt);
    Schedule(4, "gone.buj", asLogon, false);
    ShowPage();
    ASSERT_EQ(W->AutoTaskNr, 0);
    EXPECT_EQ(W->laAutoLog->text(), "Log: Short");

    // An emptied name is switched to "Never" when shown again.
    W->AutoTaskName->clear();
    W->AutoTaskBtn[1]->click();
    W->AutoTaskBtn[0]->click();
    EXPECT_EQ(W->cbAutoStart->currentIndex(), int(asNone));
    EXPECT_EQ(Form.Main.AutoTasks[0].BuProcess, asNone);
    EXPECT_FALSE(W->bbEditTask->isEnabled());

    // Schedule 3 from "Daily at selected time" to "Never": No keeps it.
    W->AutoTaskBtn[2]->click();
    Messages.Handler.Answers = {mrNo};
    Choose(asNone);
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_EQ(Messages.Handler.Questions.last(), "Do you really want to disable this automatic backup (third)?");
    EXPECT_EQ(W->cbAutoStart->currentIndex(), int(asDailyAt));
    EXPECT_EQ(Form.Main.AutoTasks[2].BuProcess, asDailyAt);

    // "Always on logoff": 08:00, no weekdays, the status window closes.
    Messages.Handler.Answers = {mrYes};
    Choose(asLogoff);
    EXPECT_EQ(Messages.Handler.Questions.last(), "Do you really want to change this automatic backup (third)?");
    EXPECT_EQ(W->dtpAutoTime->time(), QTime(8, 0));
    EXPECT_EQ(W->laAutoTime->text(), "not before");
    EXPECT_TRUE(W->ccWeekdays->isHidden());
    EXPECT_EQ(W->AutoEndCbx->currentIndex(), int(iaDelay));
    const TAutoTask &Third = Form.Main.AutoTasks[2];
    EXPECT_EQ(Third.BuProcess, asLogoff);
    EXPECT_NEAR(Third.NextTime, At(2026, 12, 11, 8, 0), 1e-6); // 08:00 has passed today
    EXPECT_EQ(Third.AutoEnd, iaDelay);
    EXPECT_TRUE(Form.Main.LogOffActive);

    // A missing task file: log "Off".
    W->AutoTaskBtn[4]->click();
    EXPECT_EQ(W->laAutoLog->text(), "Log: Off");

    // A click on the button panel beside the buttons selects nothing.
    const QPoint Beside(W->pnAutoButtons->width() - 2, W->pnAutoButtons->height() / 2);
    ASSERT_EQ(W->pnAutoButtons->childAt(Beside), nullptr);
    QTest::mouseClick(W->pnAutoButtons, Qt::LeftButton, {}, Beside);
    EXPECT_EQ(W->AutoTaskNr, 4);

    // "Keep running in background" follows the schedules on a selection.
    Messages.Handler.Answers = {mrYes, mrYes};
    W->AutoTaskBtn[2]->click();
    EXPECT_TRUE(W->cbSysTray->isChecked()); // a logoff schedule keeps the program
    Choose(asLogon);
    W->AutoTaskBtn[0]->click();
    EXPECT_FALSE(W->cbSysTray->isChecked());
    EXPECT_EQ(W->bbExit->text(), "End");
    W->cbSysTray->click();
    EXPECT_TRUE(W->cbSysTray->isChecked());
    EXPECT_TRUE(Form.Main.WaitActive);
    EXPECT_EQ(W->bbExit->text(), "Standby");
    W->AutoTaskBtn[4]->click();
    EXPECT_FALSE(W->cbSysTray->isChecked());
    Choose(asDailyAt); // from "Always on logon": asked
    W->AutoTaskBtn[0]->click();
    EXPECT_TRUE(W->cbSysTray->isChecked());
}

// At the window's minimum size every control of the page lies inside its
// parent and gets at least the width it needs, in each layout of the editor
// and in the longer German texts.
TEST_F(SchedulesPageTest, EveryControlFitsAtTheMinimumSize)
{
    Schedule(0, "a task with a rather long name.buj", asDailyAt);
    ShowPage();
    W->resize(W->minimumSize());
    for (const char *Language : {"en", "de"}) {
        SetTranslationLanguage(QString::fromLatin1(Language));
        W->retranslate();
        for (TAutoStart Mode : {asDailyAt, asLogoff, asWeekly, asByRequest}) {
            Form.Main.AutoTasks[0].BuProcess = Mode;
            W->ShowAutoTask(0);
            QCoreApplication::processEvents();
            QWidget *Page = W->pcMain->currentWidget();
            ASSERT_EQ(Page->objectName(), "tsAutoBackup");
            ASSERT_LE(Page->width(), W->width());
            for (QWidget *C : Page->findChildren<QWidget *>()) {
                if (!C->isVisibleTo(Page) || C->isWindow() || !C->parentWidget())
                    continue;
                const QString What = QStringLiteral("%1 (%2, %3, mode %4)")
                                         .arg(C->objectName(), C->metaObject()->className(), Language)
                                         .arg(int(Mode));
                EXPECT_TRUE(C->parentWidget()->rect().contains(C->geometry())) << What.toStdString();
                const QSize Needed = C->minimumSizeHint();
                const auto *Label = qobject_cast<QLabel *>(C);
                if (Needed.isValid() && !(Label && Label->wordWrap())) {
                    EXPECT_GE(C->width(), Needed.width()) << What.toStdString();
                }
            }
        }
    }
    SetTranslationLanguage(QStringLiteral("en"));
}

TEST_F(SchedulesPageTest, AddingToSixteenNamedSchedulesChangesNothing)
{
    for (int i = 0; i < AutoTaskCount; ++i)
        Schedule(i, QStringLiteral("t%1.buj").arg(i), asLogon);
    ShowPage();
    W->AutoTaskBtn[5]->click();
    const QString Task = Dir.filePath("new.buj");
    vxtest::WriteFile(Task, "[Global]\r\n");
    Messages.Handler.Answers = {mrYes};
    EXPECT_FALSE(W->AddSchedule(QPoint(), Task, false));
    EXPECT_EQ(Messages.Handler.Questions,
              QStringList({"Add new schedule for this backup?",
                           "The maximum number of 16 backup schedules is exceeded!"}));
    EXPECT_EQ(W->AutoTaskNr, -1);
    for (int i = 0; i < AutoTaskCount; ++i)
        EXPECT_EQ(Form.Main.AutoTasks[i].TaskName, QStringLiteral("t%1").arg(i));

    // A free one takes the task and is shown, keeping its mode.
    Form.Main.AutoTasks[9] = TAutoTask(QString());
    EXPECT_EQ(W->GetFreeAutoTask(), 9);
    EXPECT_TRUE(W->AddSchedule(QPoint(), Task, true));
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgSchedules);
    EXPECT_EQ(W->AutoTaskNr, 9);
    EXPECT_EQ(W->AutoTaskName->text(), "new");
    EXPECT_EQ(Form.Main.AutoTasks[9].BuProcess, asNone);
    EXPECT_FALSE(W->AddSchedule(QPoint(), QString(), true));
}

TEST_F(SchedulesPageTest, OverviewAndCopiedList)
{
    ShowPage();
    ASSERT_EQ(W->lvSchedules->topLevelItemCount(), 1);
    EXPECT_EQ(W->lvSchedules->topLevelItem(0)->text(1), "No automatic backups configured");
    EXPECT_EQ(W->GetSchedulesAsText(), "No automatic backups configured");

    Schedule(1, "short.buj", asLogon);
    TAutoTask &Long = Schedule(11, "a rather long task name.buj", asByRequest);
    Long.SchedProps.StepMode = 1;
    Long.SchedProps.NumZyk = 7;
    Long.SchedProps.SchedMode = TSchedMode::smDiff;
    Long.ErrStatus = 4;
    W->ShowAutoBackups(11);
    ASSERT_EQ(W->lvSchedules->topLevelItemCount(), 4);
    EXPECT_EQ(W->lvSchedules->currentItem(), W->lvSchedules->topLevelItem(2));
    EXPECT_EQ(W->lvSchedules->topLevelItem(2)->text(1), "Backup task: a rather long task name");
    EXPECT_TRUE(W->lvSchedules->topLevelItem(3)->text(1).endsWith(" (" + Long.GetAltSchedDesc() + ")"));

    // A click on the second row of schedule 2 shows schedule 2.
    W->lvSchedules->setCurrentItem(W->lvSchedules->topLevelItem(1));
    W->lvSchedulesClick();
    EXPECT_EQ(W->AutoTaskNr, 1);
    EXPECT_EQ(W->lvSchedules->currentItem(), W->lvSchedules->topLevelItem(0));

    W->bbSchedListClick();
    const QStringList Lines = Copied.split("\r\n");
    ASSERT_EQ(Lines.size(), 6) << Copied.toStdString();
    EXPECT_TRUE(Lines[0].endsWith(" - Automatic backups"));
    EXPECT_EQ(Lines[1], QString(Lines[0].size(), '='));
    EXPECT_EQ(Lines[2], "     Backup task              Schedule");
    EXPECT_EQ(Lines[4], " 2:  short                    Always on logon");
    EXPECT_TRUE(Lines[5].startsWith("12:  a rather long task name"));
    EXPECT_EQ(Lines[5].mid(30, 35).trimmed(), "By request");
    EXPECT_EQ(Lines[5].mid(65), Long.GetAltSchedDesc());
    EXPECT_EQ(Lines[3], QString(std::max(Lines[4].size(), Lines[5].size()), '-'));
}

TEST_F(SchedulesPageTest, MissingTaskIsNotOpenedByDoubleClick)
{
    Schedule(0, "gone.buj", asLogon, false);
    Schedule(1, "here.buj", asLogon);
    ShowPage();
    W->lvSchedules->setCurrentItem(W->lvSchedules->topLevelItem(0));
    W->lvSchedulesDblClick();
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgSchedules);
    W->lvSchedules->setCurrentItem(W->lvSchedules->topLevelItem(2));
    W->lvSchedulesDblClick();
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgBackup);
    ASSERT_FALSE(W->Tasks().isEmpty());
    EXPECT_EQ(W->Tasks().first().Name, "here.buj");
}

// The backup page's schedule buttons: a new schedule for the current task,
// and the schedules page with the schedule of a line of the task.
TEST_F(SchedulesPageTest, BackupPageScheduleButtons)
{
    const QString Plain = Dir.filePath("plain.buj");
    vxtest::WriteFile(Plain, "[Global]\r\nDestination=/tmp\r\nDestMode=1\r\n");
    const QString Sched = Schedule(2, "sched.buj", asLogon).TaskPath;
    Schedule(6, "sched.buj", asDailyAt);
    Form.Main.BackupList = {{"plain.buj", false}, {"sched.buj", false}};
    W->ShowControlPanel();
    ASSERT_EQ(W->CurrentPage(), TBuMainWindow::pgBackup);
    ASSERT_EQ(W->CurrentTask(), Plain);
    EXPECT_TRUE(W->bbBuAddSchedule->isEnabled());
    EXPECT_FALSE(W->bbBuEditSchedule->isEnabled());

    // Add asks: No changes nothing, Yes takes the first free schedule.
    Messages.Handler.Answers = {mrNo, mrYes};
    W->bbBuAddSchedule->click();
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgBackup);
    EXPECT_TRUE(Form.Main.AutoTasks[0].TaskPath.isEmpty());
    W->bbBuAddSchedule->click();
    EXPECT_EQ(Messages.Handler.Questions,
              QStringList({"Add new schedule for this backup?", "Add new schedule for this backup?"}));
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgSchedules);
    EXPECT_EQ(W->AutoTaskNr, 0);
    EXPECT_EQ(Form.Main.AutoTasks[0].TaskPath, Plain);
    EXPECT_EQ(W->AutoTaskName->text(), "plain");
    // Back on the backup page the task lists it.
    W->ShowPage(TBuMainWindow::pgBackup);
    ASSERT_EQ(W->pnSelBackup->lbTimeSched->count(), 1);
    EXPECT_TRUE(W->pnSelBackup->lbTimeSched->item(0)->text().endsWith("(1)"));
    EXPECT_TRUE(W->bbBuEditSchedule->isEnabled());

    // The second line of the other task edits its schedule 7.
    W->lbMyBackups->setCurrentRow(1);
    W->lbMyBackupsClick();
    ASSERT_EQ(W->CurrentTask(), Sched);
    ASSERT_EQ(W->pnSelBackup->lbTimeSched->count(), 2);
    W->pnSelBackup->lbTimeSched->setCurrentRow(1);
    W->bbBuEditSchedule->click();
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgSchedules);
    EXPECT_EQ(W->AutoTaskNr, 6);
    EXPECT_EQ(W->AutoTaskName->text(), "sched");
    EXPECT_EQ(W->cbAutoStart->currentIndex(), int(asDailyAt));

    // A double click on its first line shows schedule 3.
    W->ShowPage(TBuMainWindow::pgBackup);
    ASSERT_EQ(W->CurrentTask(), Sched);
    QListWidget *Lines = W->pnSelBackup->lbTimeSched;
    Lines->setCurrentRow(0);
    emit Lines->itemDoubleClicked(Lines->item(0));
    EXPECT_EQ(W->CurrentPage(), TBuMainWindow::pgSchedules);
    EXPECT_EQ(W->AutoTaskNr, 2);
}

// F11 tells the hint of the focused control of the editor.
TEST_F(SchedulesPageTest, F11ShowsTheHintOfTheFocusedControl)
{
    Schedule(0, "first.buj", asDailyAt).WeekDay = 0b101;
    ShowPage();
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    const struct
    {
        QWidget *Control;
        QString Hint;
    } Cases[] = {
        {W->AutoTaskBtn[0], "first"},
        {W->AutoTaskName, Dir.filePath("first.buj")},
        {W->bbLoadAutoTask, "Select backup task"},
        {W->bbRemTask, "Delete backup schedule"},
        {W->bbEditTask, "Edit backup task"},
        {W->btbRunAuto, "Run unscheduled backup"},
        {W->cbAutoStart, "Time schedule for backup"},
        {W->dtpAutoTime, "Time of day"},
        {W->AutoEndCbx, "Status window"},
        {W->PriorityCB, "Process priority for automatic backup"},
        {W->bbShowLog, "Show log file"},
        {W->lvSchedules, "Edit backup schedule"},
        {W->bbSchedList, "Copy list of schedules to clipboard"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Control->objectName().toStdString());
        C.Control->setFocus();
        ASSERT_TRUE(C.Control->hasFocus());
        Messages.Handler.Questions.clear();
        QTest::keyClick(C.Control, Qt::Key_F11);
        EXPECT_EQ(Messages.Handler.Questions, QStringList{C.Hint});
    }
    // The weekdays say which days are chosen, the box their short names.
    W->ccWeekdays->setFocus();
    Messages.Handler.Questions.clear();
    QTest::keyClick(W->ccWeekdays, Qt::Key_F11);
    EXPECT_EQ(Messages.Handler.Questions, QStringList{"Selected days: Monday,Wednesday"});
    EXPECT_EQ(W->ccWeekdays->BoxText(), "Mo,We");
}

// A schedule made on the page and written when the window closes is run
// by the built program with "-force #n" as shown.
// What the backup wizard hands over for a new task: daily at 18:00 from
// Monday to Friday, caught up at the next logon. The first free schedule
// takes it; closing the window stores it and writes the autostart entry.
TEST_F(SchedulesPageTest, TheWizardsScheduleIsStoredWithTheAutostartEntry)
{
    const QByteArray OldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toLocal8Bit());
    // The entry is the user's own settings file's: the window works on it.
    IniName = ChooseIniLocation(QString(), false, ReadIniPathFromRegistry(QString())).FileName;
    Form.Opt.NoAutoMenu = false;
    Schedule(0, "first.buj", asLogon);
    Schedule(1, "second.buj", asNone);
    const QString Task = Dir.filePath("wizard task.buj");
    vxtest::WriteFile(Task, "[Global]\r\n");
    ShowPage();
    const int Slot = W->GetFreeAutoTask();
    ASSERT_EQ(Slot, 2);
    W->SetAutoTask(Slot, Task, asDailyAt, 0.75, 31, true);
    EXPECT_EQ(W->AutoTaskNr, 2);
    EXPECT_EQ(W->AutoTaskName->text(), "wizard task");
    W->close();

    const TMemIniFile Ini(IniName);
    TAutoTask Stored(Ini.ReadString("AutoTask2", "Name", ""));
    Stored.LoadFromIni(Ini, "AutoTask2");
    EXPECT_EQ(Stored.TaskPath, Task);
    EXPECT_EQ(Stored.BuProcess, asDailyAt);
    EXPECT_EQ(Stored.WeekDay, 31u);
    EXPECT_TRUE(Stored.RunIfMissed);
    EXPECT_EQ(QTime::fromMSecsSinceStartOfDay(int(std::lround((Stored.NextTime - std::floor(Stored.NextTime)) * 86400000.0))),
              QTime(18, 0));
    const QString Entry = QString::fromUtf8(vxtest::ReadFile(Dir.filePath("config/autostart/Voskarex.desktop")));
    qputenv("XDG_CONFIG_HOME", OldConfig);
    EXPECT_TRUE(Entry.contains("-auto")) << Entry.toStdString();
}

// What is set up is in the settings file at once, not only when the window
// closes: a session that ends without a close (logout) keeps it.
TEST_F(SchedulesPageTest, WhatIsSetUpIsWrittenAtOnce)
{
    ShowPage();
    const auto Written = [] {
        const QByteArray Bytes = vxtest::ReadFile(IniName);
        QStringDecoder Decode(QStringConverter::encodingForData(Bytes).value_or(QStringConverter::Utf8));
        return QString(Decode(Bytes));
    };
    const QString Task = Dir.filePath("wizard task.buj");
    vxtest::WriteFile(Task, "[Global]\r\n");
    W->SetAutoTask(W->GetFreeAutoTask(), Task, asDailyAt, 0.75, 31, true);
    {
        const TMemIniFile Ini(IniName);
        EXPECT_EQ(Ini.ReadString("AutoTask0", "Name", ""), Task);
    }

    const QString Added = Dir.filePath("added.buj");
    vxtest::WriteFile(Added, "[Global]\r\n");
    W->Seams.NewBackupTask = [&](const QString &, bool, const TFtpParams &) { return Added; };
    W->ShowPage(TBuMainWindow::pgBackup);
    W->bbBuNewClick();
    EXPECT_TRUE(Written().contains(Added)) << Written().toStdString();

    const QString Restore = Dir.filePath("made.rsj");
    vxtest::WriteFile(Restore, "[Global]\r\n");
    W->pgRestore->Seams.NewTask = [&](const QString &) { return Restore; };
    W->pgRestore->NewClick();
    EXPECT_TRUE(Written().contains(Restore)) << Written().toStdString();
    EXPECT_TRUE(W->isVisible());
}

TEST_F(SchedulesPageTest, AScheduleMadeHereRunsWithForce)
{
    const QString Program = QCoreApplication::applicationDirPath() + "/Voskarex";
    ASSERT_TRUE(QFileInfo(Program).isExecutable());
    vxtest::WriteFile(Dir.filePath("src/a.txt"), "alpha");
    const QString Task = Dir.filePath("tasks/page task.buj");
    vxtest::WriteFile(Task, QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"
                                           "DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%2\r\n")
                                .arg(Dir.filePath("dest"), Dir.filePath("src"))
                                .toUtf8());
    ShowPage();
    ASSERT_TRUE(W->AddSchedule(QPoint(), Task, true));
    ASSERT_EQ(W->AutoTaskNr, 0);
    Choose(asByRequest);
    W->AutoEndCbx->setCurrentIndex(int(iaQuiet));
    W->close();

    TMemIniFile Ini(IniName);
    EXPECT_EQ(Ini.ReadString("AutoTask0", "Name", ""), Task);
    EXPECT_EQ(Ini.ReadInteger("AutoTask0", "Mode", -1), int(asByRequest));
    EXPECT_EQ(Ini.ReadInteger("AutoTask0", "AutoEnd", -1), int(iaQuiet));
    EXPECT_EQ(Ini.ReadInteger("Config", "TaskCount", 0), AutoTaskCount);

    QProcess P;
    vxtest::PrepareHeadlessStart(P, Dir.path());
    P.start(Program, {"-ini:" + IniName, "-force", "#1"});
    QString Output;
    ASSERT_EQ(vxtest::FinishStart(P, 120000, Output), 0) << Output.toStdString();
    QStringList Copies;
    QDirIterator It(Dir.filePath("dest"), {"a.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext())
        Copies << It.next();
    EXPECT_EQ(Copies.size(), 1) << Output.toStdString();
    EXPECT_EQ(TMemIniFile(IniName).ReadInteger("AutoTask0", "ErrorStatus", -1), 0);
}

} // namespace
