// The backup wizard: the decisions of its steps against a test mount table,
// and the steps driven as a user would.
#include "controls/CheckBoxes.h"
#include "controls/KqButtons.h"
#include "core/sys/InitProg.h"
#include "core/text/NameBytes.h"
#include "core/text/Translate.h"
#include "editor/WizardDialog.h"
#include "tests/controls/DialogDriver.h"
#include "tests/core/ListedMountTable.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QMap>
#include <QRegularExpression>
#include <QTest>
#include <QScopeGuard>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// "/" and a USB stick "STICK" at /run/media/user/STICK.
const QString Stick = QStringLiteral("/run/media/user/STICK");

// SetMountTable gets a pointer to the member Table, so TearDown takes it out again before the
// fixture is destroyed. Without that, later code would look up volumes in a table that is gone.
class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two volumes are enough for the decisions below: whatever is not under the stick belongs
        // to "/". The label "STICK" is what a destination such as ":STICK:/Backup" is resolved by.
        Table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}, {Stick, "/dev/sdb1", "vfat", "STICK", "12AB"}};
        SetMountTable(&Table);
    }
    void TearDown() override { SetMountTable(nullptr); }
    vxtest::TListedMountTable Table;
};

// ---- Decisions ----

TEST_F(WizardTest, AMountRootSuggestsItsBackupFolder)
{
    // The suggestion is added just when the chosen folder is itself a mount point, with or without
    // a slash at its end. "/run/media/user/STICK/old" lies below one and comes back as it is, and
    // "/" gives "/Backup" without a doubled slash.
    const struct
    {
        const char *Chosen;
        QString Shown;
    } cases[] = {
        {"/run/media/user/STICK", Stick + "/Backup"},
        {"/run/media/user/STICK/", Stick + "/Backup"},
        {"/run/media/user/STICK/old", Stick + "/old"},
        {"/run/media/user/stick", "/run/media/user/stick"}, // no mount point: taken as chosen
        {"/", "/Backup"},
        {"/home/user/Backup", "/home/user/Backup"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SuggestTargetDir(c.Chosen), c.Shown) << c.Chosen;
}

TEST_F(WizardTest, TheRootQuestionComesForAMountPoint)
{
    // The same question is answered for typed paths and for paths that start with a volume label.
    // A label is looked up in the mount table first, so ":STICK:/" counts as a root, while
    // ":OTHER:/" has no mount point to compare with and is let through.
    const struct
    {
        const char *Dest;
        bool Root;
    } cases[] = {
        {"/run/media/user/STICK", true},
        {"/run/media/user/STICK/", true},
        {"/", true},
        {":STICK:/", true},                // the label of the mounted stick
        {"/run/media/user/stick", false},  // another case is another folder
        {"/run/media/user/STICK/Backup", false},
        {":OTHER:/", false},               // not mounted: nothing to compare
        {"/home/user/Backup", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDestVolumeRoot(c.Dest), c.Root) << c.Dest;
}

TEST_F(WizardTest, DestinationInsideAFolderIsFoundAsPaths)
{
    // Folders are compared by whole path parts and with their case, and the same folder counts as
    // inside. A placeholder has no value yet, so the comparison ends before it: "/data/%date%/x"
    // is treated as "/data" and lies inside "/data", while "/x/%date%" leaves "/x", which is not
    // inside "/x/2026".
    const struct
    {
        const char *Dest;
        QStringList Dirs;
        bool Inside;
    } cases[] = {
        {"/data/backup", {"/data"}, true},
        {"/data", {"/data"}, true},
        {"/data/", {"/data"}, true},
        {"/databackup", {"/data"}, false},          // a name that only starts alike
        {"/Data/backup", {"/data"}, false},         // "/Data" is not "/data"
        {"/data/backup", {"/Data"}, false},
        {"/data/%date%/x", {"/data"}, true},        // up to the placeholder
        {"/x/%date%", {"/x/2026"}, false},
        {"/home/user", {"/home/user/docs"}, false}, // a source inside the destination is the run's matter
        {":STICK:/data/b", {Stick + "/data"}, true},
        {":OTHER:/data/b", {"/data"}, false},       // medium not mounted: not compared
        {"", {"/data"}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DestInsideSource(c.Dest, c.Dirs), c.Inside) << c.Dest;
}

TEST_F(WizardTest, MethodsAgainstTheFolders)
{
    // The last parts of both paths are equal, so a method that names its folders or archives after
    // the last part would put two sources into one place.
    const QStringList twoData = {"/a/Data", "/b/Data"};
    // The first folder belongs to "/" and the second to the stick. Methods that do not separate by
    // drive answer SeveralDrives for this pair, those that do let it pass.
    const QStringList twoVolumes = {"/home/user/docs", Stick + "/photos"};
    // Last names are compared without regard to case here, unlike the paths in DestInsideSource:
    // "/a/Data" and "/b/data" clash. An empty folder list passes, since the check for at least one
    // folder belongs to the step before.
    const struct
    {
        int Method;
        QStringList Dirs;
        TMethodCheck Result;
    } cases[] = {
        {DestModeByRootDir, twoData, TMethodCheck::DuplicateLastNames},
        {DestModeZipByRootDir, twoData, TMethodCheck::DuplicateLastNames},
        {DestModeByRootDir, {"/a/Data", "/b/data"}, TMethodCheck::DuplicateLastNames}, // the run's rule
        {DestModeByRootDir, {"/a/Data", "/b/Data2"}, TMethodCheck::Passed},
        {DestModeFullPath, twoData, TMethodCheck::Passed},
        {DestModeFullPath, twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeOneDir, twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeZipAll, twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeZipBySubdir, twoVolumes, TMethodCheck::SeveralDrives},
        {DestModeByDrive, twoVolumes, TMethodCheck::Passed},
        {DestModeZipByDriveAndSubdir, twoVolumes, TMethodCheck::Passed},
        {DestModeFullPath, {Stick + "/photos"}, TMethodCheck::Passed},
        {DestModeFullPath, {}, TMethodCheck::Passed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckSourceDrives(c.Method, c.Dirs), c.Result) << c.Method << " " << c.Dirs.join(',').toStdString();
}

TEST_F(WizardTest, DestinationInTheRootOfASourceVolume)
{
    const QStringList onStick = {Stick + "/photos"};
    const QString inRoot = Stick + "/Backup";
    // A destination is refused if it is the root of a volume that also holds a source, or a folder
    // directly in that root. "/Backup/daily" on the stick is one level deeper and passes. The
    // methods that put a drive part into the path may use such a folder, but not "/" itself. For
    // the other methods "/Backup" is refused too, because "/home/user/docs" is on the same volume.
    const struct
    {
        int Method;
        QString Dest;
        QStringList Dirs;
        bool Refused;
    } cases[] = {
        {DestModeFullPath, inRoot, onStick, true},
        {DestModeOneDir, inRoot, onStick, true},
        {DestModeByRootDir, inRoot, onStick, true},
        {DestModeZipAll, inRoot, onStick, true},
        {DestModeZipByRootDir, inRoot, onStick, true},
        {DestModeByDrive, inRoot, onStick, false},
        {DestModeZipByDriveAndSubdir, inRoot, onStick, false},
        {DestModeZipBySubdir, inRoot, onStick, false},
        {DestModeFullPath, Stick, onStick, true},                 // the root itself
        {DestModeFullPath, Stick + "/Backup/daily", onStick, false},
        {DestModeFullPath, inRoot, {"/home/user/docs"}, false},  // no folder on the stick
        {DestModeFullPath, ":STICK:/Backup", onStick, true},
        {DestModeByDrive, "/", {"/home/user/docs"}, true},        // each folder onto itself
        {DestModeZipByDriveAndSubdir, "/", {"/home/user/docs"}, true},
        {DestModeFullPath, "/Backup", {"/home/user/docs"}, true},
        {DestModeByDrive, "/Backup", {"/home/user/docs"}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DestInSourceDriveRoot(c.Method, c.Dest, c.Dirs), c.Refused)
            << c.Method << " " << c.Dest.toStdString();
}

TEST(WizardSchedule, WhatEachKindShows)
{
    // The view depends on the kind of schedule alone, so it can be checked without a window.
    // ScheduleKindsAndSlots looks at a daily, a logon and a logoff schedule again through the
    // visible controls.
    const struct
    {
        TAutoStart Mode;
        TWizardAutoView View;
    } cases[] = {
        {asNone, {false, false, false, false, false}},
        {asLogon, {false, false, false, false, false}},
        {asDaily, {false, false, false, false, false}},
        {asDailyAt, {true, false, true, true, true}},
        {asLogoff, {true, true, false, false, false}},
        {asWeekly, {false, false, true, false, true}},
        {asWeekDay, {false, false, true, false, true}},
        {asByRequest, {false, false, true, true, false}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WizardAutoView(c.Mode), c.View) << c.Mode;
}

// ---- The steps ----

// Runs the wizard on Task with the steps of Drive; its result.
int RunWizard(TBackupTask &Task, TWizardSeams Seams, std::function<void(TWizardDialog *)> Drive)
{
    // The driver has to be registered first, because ExecuteWizard returns after the window was
    // closed. Each driver must therefore end with something that closes the wizard, such as
    // reject(), btnNew or a successful btnFinish. The locals it captures by reference can be
    // checked once this function is back.
    vxtest::WhenShown<TWizardDialog>(Drive);
    return ExecuteWizard(Task, Seams);
}

TWizardSeams TestSeams(const QString &TaskFile)
{
    // The seams stand in for the dialogs and system queries, so no test waits for a user. An empty
    // name or list from a chooser means that it was cancelled. NewPassword and EditFtp are not set
    // here; a test that ticks encryption or selects FTP has to supply its own.
    TWizardSeams seams;
    seams.SaveName = [TaskFile](const QString &) { return TaskFile; };
    seams.FreeAutoTask = [] { return 3; };
    seams.ChooseFolder = [](const QString &, const QString &) { return QString(); };
    seams.ChooseFolders = [](const QString &, const QString &) { return QStringList(); };
    seams.CanQuerySessionEnd = [] { return true; };
    return seams;
}

TEST_F(WizardTest, TypedMountPointAsksTheRootQuestion)
{
    vxtest::TScriptedMessagesGuard messages;
    // The answers are used up in order: No keeps the wizard on step 1, Yes to the same question on
    // the second click lets it go on to step 2.
    messages.Handler.Answers = {mrNo, mrYes};
    TBackupTask task;
    int stepAfterNo = -1, stepAfterYes = -1;
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        w->btnWizard->click();
        w->edTargetDir->setText(Stick);
        w->btnNext2->click();
        stepAfterNo = w->Step();
        w->btnNext2->click();
        stepAfterYes = w->Step();
        w->reject();
    });
    EXPECT_EQ(stepAfterNo, 1);
    EXPECT_EQ(stepAfterYes, 2);
    ASSERT_EQ(messages.Handler.Questions.size(), 2);
    EXPECT_TRUE(messages.Handler.Questions[0].startsWith("Root folder selected as backup destination!"));
}

TEST_F(WizardTest, ChosenStickRootBecomesItsBackupFolder)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams("/tmp/t.buj");
    // The chooser returns the bare mount point. The field must show the folder suggested for it,
    // the same rule that SuggestTargetDir is tested for above.
    seams.ChooseFolder = [](const QString &, const QString &) { return Stick; };
    TBackupTask task;
    QString shown;
    RunWizard(task, seams, [&](TWizardDialog *w) {
        // The empty destination opens the folder dialog on entering the step.
        w->btnWizard->click();
        shown = w->edTargetDir->text();
        w->reject();
    });
    EXPECT_EQ(shown, Stick + "/Backup");
}

TEST_F(WizardTest, AMissingMediumIsAskedForBeforeTheFolderDialog)
{
    vxtest::TScriptedMessagesGuard messages; // no answers: Cancel
    TWizardSeams seams = TestSeams("/tmp/t.buj");
    QString start = "-";
    seams.ChooseFolder = [&](const QString &, const QString &Start) {
        start = Start;
        return QString();
    };
    TBackupTask task;
    // No entry of the mount table has the label OTHER, so the wizard has no path to start the
    // folder dialog at. It asks for the medium once; after the cancelled question the dialog still
    // opens, but without a start folder named after the label.
    task.TargetDir = ":OTHER:/Backup/%date%";
    QString kept;
    RunWizard(task, seams, [&](TWizardDialog *w) {
        w->ShowStep(1);
        w->btnTargetDir->click();
        kept = w->edTargetDir->text();
        w->reject();
    });
    ASSERT_EQ(messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(messages.Handler.Questions[0].contains("OTHER")) << messages.Handler.Questions[0].toStdString();
    EXPECT_FALSE(start.contains("OTHER")); // the dialog starts elsewhere
    EXPECT_EQ(kept, ":OTHER:/Backup/%date%"); // cancelled: unchanged
}

TEST_F(WizardTest, DestinationStepRefusesWhatCannotBeADestination)
{
    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    QList<int> steps;
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        w->ShowStep(1);
        w->edTargetDir->clear();
        w->btnNext2->click();
        steps.append(w->Step());
        // The bar is refused in a destination although Linux allows it in file names. Both
        // refusals are plain messages that leave the wizard on step 1, so no answers are scripted.
        w->edTargetDir->setText("/home/user/a|b");
        w->btnNext2->click();
        steps.append(w->Step());
        w->reject();
    });
    EXPECT_EQ(steps, QList<int>({1, 1}));
    EXPECT_EQ(messages.Handler.Questions,
              QStringList({"Please select a destination directory for your backup!",
                           "Illegal character in destination directory!"}));
}

TEST_F(WizardTest, FolderStepChecks)
{
    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    QList<int> steps;
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        w->edTargetDir->setText("/data/backup");
        w->ShowStep(2);
        // "Next" adds the folders of the ticked boxes to the list. Left ticked, they would make
        // the first click pass on a machine that has such folders, and the message about an empty
        // list would not come.
        w->CheckUserFolders(0); // whatever the user folders of this machine
        w->btnNext3->click(); // nothing chosen
        steps.append(w->Step());
        w->AddDirectory("/data");
        w->btnNext3->click(); // the destination inside it
        steps.append(w->Step());
        // The source is still "/data". "/databackup" just starts with the same letters and is
        // accepted, as is "/Data/backup" further down, which differs in case. Both clicks reach
        // step 3.
        w->edTargetDir->setText("/databackup");
        w->btnNext3->click();
        steps.append(w->Step());
        w->ShowStep(2);
        w->edTargetDir->setText("/Data/backup");
        w->btnNext3->click();
        steps.append(w->Step());
        w->reject();
    });
    EXPECT_EQ(steps, QList<int>({2, 2, 3, 3}));
    EXPECT_EQ(messages.Handler.Questions,
              QStringList({"You must select at least one directory for backup!",
                           "Overlapping of source and destination directories is not allowed!"}));
}

TEST_F(WizardTest, FoldersAreListedOnceInTheOrderChosen)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams("/tmp/t.buj");
    seams.ChooseFolders = [](const QString &Title, const QString &) {
        EXPECT_EQ(Title, "Select directory to be backed up");
        // The first name holds a comma and blanks and must stay one entry. The last one is the
        // same folder with a slash at its end, so three chosen folders give two in the list.
        return QStringList({"/home/user/a, b c", "/home/user/docs", "/home/user/a, b c/"});
    };
    TBackupTask task;
    QStringList listed;
    // Removing asks first; this Yes is for the click on btRemove.
    messages.Handler.Answers = {mrYes};
    QStringList afterRemove;
    RunWizard(task, seams, [&](TWizardDialog *w) {
        w->ShowStep(2);
        w->btFolder->click();
        listed = w->Directories();
        EXPECT_EQ(w->LastPath, "/home/user/a, b c");
        w->lbDirectories->item(0)->setSelected(true);
        w->btRemove->click();
        afterRemove = w->Directories();
        w->reject();
    });
    EXPECT_EQ(listed, QStringList({"/home/user/a, b c", "/home/user/docs"}));
    EXPECT_EQ(afterRemove, QStringList({"/home/user/docs"}));
    EXPECT_EQ(messages.Handler.Questions, QStringList({"Remove selected directories from list?"}));
}

TEST_F(WizardTest, MethodStepRefusalsAndTheSwitchOfMethod)
{
    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    struct
    {
        QList<int> Steps;
        QList<int> Modes;
    } seen;
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        // Records the step and the method right after the click, then returns to step 3. Each
        // round so starts from the same step, whether the one before was refused or went on to
        // step 4.
        const auto next = [&] {
            w->btnNext4->click();
            seen.Steps.append(w->Step());
            seen.Modes.append(w->TargetMode());
            w->ShowStep(3);
        };
        w->edTargetDir->setText("/home/user/Backup");
        w->AddDirectory("/a/Data");
        w->AddDirectory("/b/Data");
        w->ShowStep(3);
        w->SetTargetMode(DestModeByRootDir);
        next(); // same last names
        w->lbDirectories->clear();
        w->AddDirectory("/home/user/docs");
        w->AddDirectory(Stick + "/photos");
        // A refusal for several drives also changes the method: the step stays 3, but TargetMode()
        // then gives DestModeByDrive. The zip method of the next round turns into
        // DestModeZipByDriveAndSubdir in the same way.
        w->SetTargetMode(DestModeFullPath);
        next(); // two volumes: switched to per-drive folders
        w->SetTargetMode(DestModeZipAll);
        // With a name given, the round is about the drives and not about the missing zip name,
        // which has a round of its own below.
        w->edZipName->setText("all");
        next(); // two volumes: switched to per-drive zip archives
        w->lbDirectories->clear();
        w->AddDirectory(Stick + "/photos");
        w->edTargetDir->setText(Stick + "/Backup");
        w->SetTargetMode(DestModeFullPath);
        next(); // the destination is in the root of the source's volume
        w->SetTargetMode(DestModeByDrive);
        next(); // accepted
        w->edTargetDir->setText("/home/user/Backup");
        w->SetTargetMode(DestModeZipAll);
        w->edZipName->clear();
        next(); // no zip name
        w->SetTargetMode(DestModeZipByRootDir);
        next(); // one per root folder needs none
        w->reject();
    });
    // Seven rounds: five are refused and stay on step 3, the fifth and the last reach step 4. That
    // is why there are five messages. Rounds two and three share the text about several drives, so
    // Questions[2] is not looked at again.
    EXPECT_EQ(seen.Steps, QList<int>({3, 3, 3, 3, 4, 3, 4}));
    EXPECT_EQ(seen.Modes, QList<int>({DestModeByRootDir, DestModeByDrive, DestModeZipByDriveAndSubdir,
                                      DestModeFullPath, DestModeByDrive, DestModeZipAll, DestModeZipByRootDir}));
    ASSERT_EQ(messages.Handler.Questions.size(), 5);
    EXPECT_EQ(messages.Handler.Questions[0], "The selected method \"Separated by root directory\" requires\r\nunique "
                                             "names of the last subdirectory of each selected path!");
    EXPECT_EQ(messages.Handler.Questions[1],
              "If a task contains more than one source drive, you must use\r\neither the method \"As separate "
              "files\" and \"Separate directories for drives\"\r\nor \"Into zip archive(s)\" and \"Separated by "
              "drive and subdirectory\"!");
    EXPECT_TRUE(messages.Handler.Questions[3].startsWith("Your destination is the root directory of the source drive!"));
    EXPECT_EQ(messages.Handler.Questions[4], "No name specified for zip archive!");
}

TEST_F(WizardTest, ScheduleKindsAndSlots)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams("/tmp/t.buj");
    int free = -1;
    // Bound by reference, so the driver can change the number of the free slot while the wizard is
    // open: -1 stands for no free slot, 5 for the slot the second click gets.
    seams.FreeAutoTask = [&] { return free; };
    // If the session end cannot be queried, a logoff schedule needs the hint beside its time
    // field. The test looks for both further down.
    seams.CanQuerySessionEnd = [] { return false; };
    TBackupTask task;
    struct
    {
        // The start values are the opposite of what is expected, so a driver that did not run or
        // stopped early cannot pass. The slot starts at -2 because -1 already has a meaning.
        bool NoAfterFull = false;
        bool DailyDays = false, DailyMissed = false, DailyTime = false;
        bool LogonDays = true, LogonMissed = true;
        bool LogoffHint = false, LogoffTime = false;
        QTime LogoffAt;
        int Slot = -2;
    } seen;
    RunWizard(task, seams, [&](TWizardDialog *w) {
        w->ShowStep(4);
        w->rbSched->click(); // all sixteen in use
        seen.NoAfterFull = w->rbNot->isChecked() && !w->gbAutoStart->isEnabled();
        free = 5;
        w->rbSched->click();
        seen.Slot = w->AtNr;
        // 127 has the lowest seven bits set, one for each day of the week: a new daily schedule
        // starts with all of them selected.
        seen.DailyDays = w->ccWeekdays->isVisible() && w->ccWeekdays->Selected() == 127;
        seen.DailyMissed = w->cbRunIfMissed->isVisible() && w->cbRunIfMissed->isChecked();
        seen.DailyTime = w->dtpAutoTime->isVisible();
        w->cbAutoStart->setCurrentIndex(asLogon);
        // Qt emits activated() when the user picks an entry, not when the index is set by code.
        // The signal is therefore sent by hand, or the wizard would not hear of the change.
        w->cbAutoStart->activated(asLogon);
        seen.LogonDays = w->ccWeekdays->isVisible();
        seen.LogonMissed = w->cbRunIfMissed->isVisible();
        w->SetAutoMode(asLogoff);
        seen.LogoffHint = w->laSessionHint->isVisible();
        seen.LogoffTime = w->dtpAutoTime->isVisible();
        seen.LogoffAt = w->dtpAutoTime->time();
        w->reject();
    });
    EXPECT_TRUE(seen.NoAfterFull);
    EXPECT_EQ(messages.Handler.Questions, QStringList({"The maximum number of 16 backup schedules is exceeded!"}));
    EXPECT_EQ(seen.Slot, 5);
    EXPECT_TRUE(seen.DailyDays);
    EXPECT_TRUE(seen.DailyMissed);
    EXPECT_TRUE(seen.DailyTime);
    EXPECT_FALSE(seen.LogonDays);
    EXPECT_FALSE(seen.LogonMissed);
    EXPECT_TRUE(seen.LogoffHint);
    EXPECT_TRUE(seen.LogoffTime);
    EXPECT_EQ(seen.LogoffAt, QTime(8, 0));
}

TEST_F(WizardTest, CancelledSaveDialogKeepsTheWizardOnItsLastStep)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams(QString());
    int asked = 0;
    // An empty name is what the wizard gets when the save dialog is cancelled. It has to stay open
    // on step 4 then, so that the entries are not lost, and the test must close it with the Cancel
    // button of that step.
    seams.SaveName = [&](const QString &) {
        ++asked;
        return QString();
    };
    TBackupTask task;
    bool open = false;
    int step = -1;
    const int result = RunWizard(task, seams, [&](TWizardDialog *w) {
        w->ShowStep(4);
        w->btnFinish->click();
        open = w->isVisible();
        step = w->Step();
        w->btnCancel[4]->click();
    });
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(open);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(result, mrCancel);
}

TEST_F(WizardTest, ConfigureTaskReturnsNoAndKeepsTheRecord)
{
    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    task.TargetDir = "/home/user/Backup";
    // btnNew closes the wizard with mrNo, a result of its own beside mrYes and mrCancel. The
    // caller can tell from it that the task is to be set up by other means, and the record must
    // come back as it was, without a file name.
    const int result = RunWizard(task, TestSeams("/tmp/t.buj"), [](TWizardDialog *w) { w->btnNew->click(); });
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(task.TargetDir, "/home/user/Backup");
    EXPECT_TRUE(task.NewTaskName.isEmpty());
}

TEST_F(WizardTest, DoneFillsTheRecord)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams("/tmp/new.buj");
    // Stands in for the password dialog. Returning true accepts the password, which has to arrive
    // in task.EncPwd unchanged.
    seams.NewPassword = [](QPoint, QByteArray &Pwd) {
        Pwd = "Winter-Garden-7";
        return true;
    };
    TBackupTask task;
    task.TargetDir = "/home/user/Backup";
    const int result = RunWizard(task, seams, [](TWizardDialog *w) {
        w->btnWizard->click();
        w->btnNext2->click();
        w->CheckUserFolders(0); // whatever the user folders of this machine
        w->AddDirectory("/home/user/docs");
        w->AddDirectory("/home/user/a, b c");
        w->btnNext3->click();
        w->rbSingleFiles->click();
        w->rbOrigin->click();
        w->rbGzCompress->click();
        w->cbVerify->click();
        w->cbEncrypt->click();
        w->btnNext4->click();
        w->rbSched->click();
        w->dtpAutoTime->setTime(QTime(18, 0));
        // 31 is 1 + 2 + 4 + 8 + 16, the lowest five day bits. It differs from the 127 a new
        // schedule starts with, so the test shows that the selection is taken over.
        w->ccWeekdays->SetSelected(31);
        w->btnFinish->click();
    });
    ASSERT_EQ(result, mrYes);
    EXPECT_EQ(task.NewTaskName, "/tmp/new.buj");
    EXPECT_EQ(task.TargetDir, "/home/user/Backup");
    EXPECT_FALSE(task.FtpTarget);
    EXPECT_EQ(task.DirList, QStringList({"/home/user/docs", "/home/user/a, b c"}));
    EXPECT_EQ(task.TargetMode, DestModeFullPath);
    // The whole value is compared, so an option that was not ticked would fail the test as well as
    // a missing one.
    EXPECT_EQ(task.Options, unsigned(boGzComp | boVerify | boEncrypt));
    EXPECT_EQ(task.EncPwd, "Winter-Garden-7");
    EXPECT_TRUE(task.ZipName.isEmpty());
    // The slot comes from FreeAutoTask in TestSeams.
    EXPECT_EQ(task.AutoNr, 3);
    EXPECT_EQ(task.AutoMode, asDailyAt);
    // The time is kept as a part of the day: 18:00 is 18 / 24 = 0.75.
    EXPECT_DOUBLE_EQ(task.AutoTime, 0.75);
    EXPECT_EQ(task.AutoDays, 31u);
    EXPECT_TRUE(task.Resume);
}

TEST(WizardTaskName, TheFirstFolderNamesTheTask)
{
    // The name is the last part of the first folder, without a slash at the end or a dot at the
    // start, so ".config" does not give a hidden task file. "/" has no last part and an empty list
    // no folder; both fall back to "Backup.buj".
    const struct
    {
        QStringList Dirs;
        const char *Name;
    } cases[] = {
        {{"/home/user/docs", "/home/user/music"}, "docs.buj"},
        {{"/home/user/docs/"}, "docs.buj"},
        {{"/home/user/.config"}, "config.buj"},
        {{"/home/user/My photos"}, "My photos.buj"},
        {{"/"}, "Backup.buj"},
        {{}, "Backup.buj"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProposedTaskName(c.Dirs), c.Name) << c.Dirs.join(',').toStdString();
}

// "Done" asks for the file with a name offered; "Back" on the destination
// step goes to the start, clicked through the window.
TEST_F(WizardTest, TheSaveDialogOffersANameAndTheDestinationStepGoesBack)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams("/tmp/new.buj");
    QStringList offered;
    seams.SaveName = [&](const QString &Proposed) {
        offered << Proposed;
        return QStringLiteral("/tmp/new.buj");
    };
    TBackupTask task;
    task.TargetDir = "/home/user/Backup";
    QList<int> steps;
    // Sends a real mouse press to the window at the middle of the button, instead of calling
    // click() on it. The button must be visible and not covered, so this also finds a layout in
    // which it cannot be reached. The ASSERT leaves the lambda only, the driver goes on.
    const auto click = [](TWizardDialog *w, QWidget *Button) {
        ASSERT_TRUE(Button->isVisible());
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, Button->mapTo(w, Button->rect().center()));
    };
    const int result = RunWizard(task, seams, [&](TWizardDialog *w) {
        QTest::keyClick(w->windowHandle(), Qt::Key_Return); // "Start wizard"
        steps << w->Step();
        click(w, w->btnBack2);
        steps << w->Step();
        click(w, w->btnWizard);
        click(w, w->btnNext2);
        w->AddDirectory("/home/user/docs");
        click(w, w->btnNext3);
        click(w, w->btnNext4);
        click(w, w->btnFinish);
    });
    // Return on the first page leads to step 1, and Back from there to step 0. The clicks after
    // that run through all steps once more up to "Done".
    EXPECT_EQ(steps, QList<int>({1, 0}));
    ASSERT_EQ(result, mrYes);
    EXPECT_EQ(offered, QStringList({"docs.buj"}));
    EXPECT_EQ(task.NewTaskName, "/tmp/new.buj");
}

TEST_F(WizardTest, FtpDestinationThroughItsSettings)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams("/tmp/ftp.buj");
    int edits = 0;
    seams.EditFtp = [&](TFtpParams &Par) {
        ++edits;
        // The first click on rbFtp is cancelled, and the wizard must select the folder destination
        // again. Without that the second click would not be a change of kind and the settings
        // would not be asked for anew.
        if (edits == 1)
            return false; // Cancel goes back to the folder destination
        // The settings arrive with a directory already filled in. The test leaves it alone and
        // finds it again in the finished task.
        EXPECT_EQ(Par.Directory, "Backup");
        Par.Host = "ftp.example.org";
        Par.Username = "backup";
        return true;
    };
    TBackupTask task;
    bool folderAfterCancel = false;
    const int result = RunWizard(task, seams, [&](TWizardDialog *w) {
        w->ShowStep(1);
        w->rbFtp->click();
        folderAfterCancel = w->rbWindows->isChecked();
        w->rbFtp->click();
        w->btnNext2->click();
        w->CheckUserFolders(0); // whatever the user folders of this machine
        w->AddDirectory("/home/user/docs");
        w->btnNext3->click();
        w->rbZipFiles->click();
        w->rbZip->click();
        w->edZipName->setText("docs");
        w->btnNext4->click();
        w->btnFinish->click();
    });
    ASSERT_EQ(result, mrYes);
    EXPECT_TRUE(folderAfterCancel);
    EXPECT_TRUE(task.FtpTarget);
    EXPECT_EQ(task.FtpSettings.Host, "ftp.example.org");
    EXPECT_EQ(task.FtpSettings.Directory, "Backup");
    EXPECT_EQ(task.TargetMode, DestModeZipAll);
    EXPECT_EQ(task.ZipName, "docs");
    // No schedule was chosen on the last step, so the task gets no slot although the seam has one
    // free.
    EXPECT_EQ(task.AutoNr, -1);
}

// The user folders come from the XDG user folders of the settings home.
class WizardUserFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Home.isValid());
        // The variable belongs to the whole process, so its value is kept for TearDown. It must
        // point to the temporary home before a test opens the wizard, since the boxes are ticked
        // from the folders found then.
        OldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", (Home.path() + "/config").toLocal8Bit());
        QDir().mkpath(Home.path() + "/config");
        QDir().mkpath(Home.path() + "/docs");
        QDir().mkpath(Home.path() + "/music");
        // The pictures folder is named in the file but not created. This gives the tests a folder
        // that is configured and still missing, beside two that exist.
        vxtest::WriteFile(Home.path() + "/config/user-dirs.dirs",
                          ("XDG_DOCUMENTS_DIR=\"" + Home.path() + "/docs\"\nXDG_MUSIC_DIR=\"" + Home.path()
                           + "/music\"\nXDG_PICTURES_DIR=\"" + Home.path() + "/pictures\"\n")
                              .toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", OldConfig); }
    QTemporaryDir Home;
    QByteArray OldConfig;
};

TEST_F(WizardUserFolders, TickedBoxesAddTheirFolders)
{
    // Place 1 is the settings folder itself and does not come from user-dirs.dirs. A folder that
    // is not there gives an empty string, not the path from the file.
    EXPECT_EQ(UserFolderPath(0), Home.path() + "/docs");
    EXPECT_EQ(UserFolderPath(1), Home.path() + "/config");
    EXPECT_EQ(UserFolderPath(2), Home.path() + "/music");
    EXPECT_EQ(UserFolderPath(3), QString()); // named, but not there
    EXPECT_EQ(UserFolderPath(7), QString());

    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    QStringList withTwo, withPictures;
    int boxes = 0;
    QStringList ticked;
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        boxes = int(w->findChildren<QCheckBox *>(QRegularExpression("^cbFolder")).size());
        for (int i = 0; i < UserFolderCount; ++i)
            if (w->cbFolders[i]->isChecked())
                ticked << w->cbFolders[i]->objectName();
        w->ShowStep(2);
        // The value is a bit mask, one bit per box: 1 | 4 ticks boxes 0 and 2, the documents and
        // the music. The 8 further down ticks box 3 alone, whose folder is missing: a message
        // comes and the list stays as it was.
        w->CheckUserFolders(1 | 4);
        w->btMyFiles->click();
        withTwo = w->Directories();
        w->CheckUserFolders(8);
        w->btMyFiles->click();
        withPictures = w->Directories();
        w->reject();
    });
    EXPECT_EQ(boxes, UserFolderCount);
    EXPECT_EQ(ticked, QStringList({"cbFolder0", "cbFolder1", "cbFolder2"})); // Pictures and Videos are not there
    EXPECT_EQ(withTwo, QStringList({Home.path() + "/docs", Home.path() + "/music"}));
    EXPECT_EQ(withPictures, withTwo);
    EXPECT_EQ(messages.Handler.Questions, QStringList({"Directory for \"Pictures\" not found!"}));
}

// "Next" takes the ticked folders as chosen, with those of the list: the
// boxes ticked at the start are enough.
TEST_F(WizardUserFolders, TickedBoxesAreChosenFolders)
{
    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    int step = -1;
    QStringList dirs;
    QString error;
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        w->edTargetDir->setText("/tmp/backup");
        w->ShowStep(2);
        // The music folder is put into the list by hand while its box is ticked too. It keeps its
        // first place, and "Next" appends the other two ticked folders after it, without a second
        // entry for music.
        w->AddDirectory(Home.path() + "/music"); // listed and ticked: once
        w->btnNext3->click();
        step = w->Step();
        dirs = w->Directories();
        w->ShowStep(2);
        w->lbDirectories->clear();
        w->btnNext3->click(); // the boxes were taken: nothing is left
        // value(0) gives an empty string if no message came, so the comparison below fails instead
        // of the access going out of range.
        error = messages.Handler.Questions.value(0);
        w->reject();
    });
    EXPECT_EQ(step, 3);
    EXPECT_EQ(dirs, QStringList({Home.path() + "/music", Home.path() + "/docs", Home.path() + "/config"}));
    EXPECT_EQ(error, "You must select at least one directory for backup!");
}

// A home whose name is no UTF-8: its folders by their bytes.
TEST(WizardByteHome, UserFoldersOfAHomeNamedByBytes)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // A lone byte E9 is Latin-1 and no valid UTF-8, so an ordinary conversion to QString and back
    // could lose it. The path is therefore built from bytes and the folders are made with mkdir().
    const QByteArray Home = QFile::encodeName(Dir.path()) + "/h\xe9me";
    // The empty entry makes the home itself and has to come first, because mkdir() does not create
    // missing parents.
    for (const char *Sub : {"", "/Documents", "/.config"})
        ASSERT_EQ(::mkdir((Home + Sub).constData(), S_IRWXU), 0);
    const QByteArray OldHome = qgetenv("HOME"), OldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", Home);
    // Without this variable the settings folder is looked for as ".config" in the home, which is
    // the case to be tested.
    qunsetenv("XDG_CONFIG_HOME");
    const auto Restore = qScopeGuard([&] {
        qputenv("HOME", OldHome);
        // A null array means that the variable was not set before, so it is removed again and not
        // left behind as an empty one.
        if (OldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", OldConfig);
    });
    const QString Name = BytesToName(Home);
    EXPECT_EQ(UserFolderPath(0), Name + "/Documents");
    EXPECT_EQ(UserFolderPath(1), Name + "/.config");
    // Bits 0 and 1 stand for the two folders made above; the others are masked out.
    EXPECT_EQ(ExistingUserFolders() & 3u, 3u);
}

TEST_F(WizardTest, KeyboardOnly)
{
    vxtest::TScriptedMessagesGuard messages;
    TWizardSeams seams = TestSeams("/tmp/keys.buj");
    TBackupTask task;
    task.TargetDir = "/home/user/Backup";
    QStringList focus;
    bool zip = true;
    const int result = RunWizard(task, seams, [&](TWizardDialog *w) {
        // Keys go to the control that has the focus, as from a real keyboard, so each press
        // depends on where the one before left it. If nothing has the focus, the window itself
        // gets the key.
        const auto key = [&](Qt::Key Key, Qt::KeyboardModifiers Mod = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget *>(w),
                            Key, Mod);
        };
        const auto focused = [&] { focus.append(w->focusWidget() ? w->focusWidget()->objectName() : QString()); };
        focused();
        key(Qt::Key_Return); // "Start wizard"
        focused();
        key(Qt::Key_Return); // Next
        focused();
        // The one action done without a key: it replaces the folder dialog, so that the step can
        // be left with Return.
        w->AddDirectory("/home/user/docs");
        key(Qt::Key_Return);
        focused();
        // Tab and Down must not select the zip kind. The method at the end is then the one the
        // wizard offered by itself, DestModeByDrive.
        key(Qt::Key_Tab); // to the second kind
        key(Qt::Key_Down);
        zip = w->rbZipFiles->isChecked();
        key(Qt::Key_Up);
        key(Qt::Key_Return);
        focused();
        key(Qt::Key_Return); // Done
    });
    EXPECT_EQ(result, mrYes);
    EXPECT_FALSE(zip); // Tab leaves the group of the checked kind
    EXPECT_EQ(task.TargetMode, DestModeByDrive);
    // One name per step, in order: the control that has the focus when the step is entered, so
    // that typing can start there at once.
    EXPECT_EQ(focus, QStringList({"btnWizard", "edTargetDir", "btFolder", "rbSingleFiles", "rbNot"}));
    EXPECT_EQ(task.NewTaskName, "/tmp/keys.buj");
}

// The offscreen platform delivers no shortcuts: the letters of every step
// are checked to be there and unique among the visible controls, in English
// and in German.
TEST_F(WizardTest, EachStepHasItsOwnLetters)
{
    vxtest::TScriptedMessagesGuard messages;
    InitTranslation(ProgramDir + "locale", {});
    // The language is set for the whole process. Other tests compare English messages and would
    // fail if German stayed on after this one.
    const auto Reset = qScopeGuard([] { SetTranslationLanguage(""); });
    TBackupTask task;
    task.TargetDir = "/home/user/Backup";
    QStringList clashes;
    QList<int> counts;
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        // Collects the letters of the controls visible right now. Where two share one, both names
        // go into clashes together with the language and step, and the number of different letters
        // goes into counts.
        const auto check = [&](const QString &Where) {
            QMap<QKeySequence, QString> seen;
            const auto take = [&](const QKeySequence &Key, const QString &Name) {
                if (Key.isEmpty())
                    return;
                if (seen.contains(Key))
                    clashes.append(Where + ": " + seen[Key] + " and " + Name);
                seen[Key] = Name;
            };
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
                if (b->isVisible())
                    take(QKeySequence::mnemonic(b->text()), b->objectName());
            // The letter of a label works through its buddy, the control that gets the focus. A
            // label without one has nothing to jump to and is left out.
            for (QLabel *l : w->findChildren<QLabel *>())
                if (l->isVisible() && l->buddy())
                    take(QKeySequence::mnemonic(l->text()), l->objectName());
            counts.append(int(seen.size()));
        };
        for (const QString Lang : {"en", "de"}) {
            SetTranslationLanguage(Lang);
            w->retranslate();
            // Step 3 shows other controls for single files than for zip archives. The kind is set
            // before the loop, as the German round would otherwise start with the zip kind left
            // from the English one.
            w->rbSingleFiles->click();
            for (int step = 0; step < 5; ++step) {
                w->ShowStep(step);
                check(Lang + " " + QString::number(step));
            }
            w->ShowStep(3);
            w->rbZipFiles->click();
            check(Lang + " zip");
        }
        w->reject();
    });
    EXPECT_TRUE(clashes.isEmpty()) << clashes.join('\n').toStdString();
    // Step 1, the destination, has Back too.
    EXPECT_EQ(counts, QList<int>({2, 6, 7, 6, 4, 7, 2, 6, 7, 6, 4, 7}));
}

TEST_F(WizardTest, F11TellsTheHintOfTheFocusedControl)
{
    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    task.TargetDir = "/home/user/Backup";
    RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        w->ShowStep(1);
        // The focus is set before the key is sent, because the text depends on the focused
        // control. The scripted messages record the hint like a question, so both hints are found
        // there in the order of the key presses.
        w->btnTargetPh->setFocus();
        QTest::keyClick(w->btnTargetPh, Qt::Key_F11);
        w->edTargetDir->setFocus();
        QTest::keyClick(w->edTargetDir, Qt::Key_F11);
        w->reject();
    });
    EXPECT_EQ(messages.Handler.Questions,
              QStringList({"Insert placeholder for date and/or time into name of the destination directory",
                           "Destination directory:"}));
}

TEST_F(WizardTest, EscapeCancelsAndF1NamesTheIntroduction)
{
    vxtest::TScriptedMessagesGuard messages;
    TBackupTask task;
    QString topic;
    const int result = RunWizard(task, TestSeams("/tmp/t.buj"), [&](TWizardDialog *w) {
        // The topic is read directly, without pressing F1, so no help window is opened.
        topic = w->HelpTopic();
        w->ShowStep(3);
        // Escape is sent to the focused control of step 3, not to the window. It has to get
        // through to the dialog from there and end it with mrCancel.
        QTest::keyClick(w->focusWidget(), Qt::Key_Escape);
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(topic, "vx-intro.html");
}

} // namespace
