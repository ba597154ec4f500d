/*
 * Takes the backup window through opening, saving, closing, exporting, scheduling and starting a
 * task, and checks the editor's stored settings and the fit of its texts. A test usually writes a
 * task file with MakeTask, loads it with Open and then clicks or calls the window. File and folder
 * dialogs, the main window and the backup run are replaced by functions in Form->Seams; those that
 * decide whether a button is visible must be set before the window is shown. Scripted messages and
 * a scripted prompt supply answers and passwords. The EditorState tests need no window and work on
 * settings held in memory.
 */
#include "editor/BackupForm.h"

#include "controls/ComboBox.h"
#include "controls/KqButtons.h"
#include "controls/SelectListItemsDialog.h"
#include "core/seams/SecretPrompt.h"
#include "core/settings/BuConsts.h"
#include "core/settings/IniFileUtils.h"
#include "core/sys/InitProg.h"
#include "core/text/Translate.h"
#include "editor/EditorState.h"
#include "tests/controls/DialogDriver.h"
#include "tests/support/MnemonicClashes.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QKeySequence>
#include <QListWidget>
#include <QMap>
#include <QTabWidget>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vxtest::TScriptedPrompt;
using vxtest::WhenShown;

// TaskDir and the secret prompt are global to the program, while the folder and the prompt used
// here belong to the fixture. TearDown has to put both back, otherwise they would point to a
// deleted folder and a destroyed object.
class BackupFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Root = Dir.path();
        SavedTaskDir = TaskDir;
        TaskDir = Root;
        for (const char *folder : {"src/a", "src/b", "src/c", "dest"})
            QDir().mkpath(Root + "/" + folder);
        for (const char *file : {"src/a/one.txt", "src/b/two.txt", "src/c/three.txt"})
            vxtest::WriteFile(Root + "/" + file, "data");
        SetSecretPrompt(&Prompt);
        Form = std::make_unique<TBackupForm>();
        // Each save dialog takes the next name from SaveNames; an empty list acts as a cancelled
        // dialog. The list is read at the call, so a test may fill it after the window is built.
        Form->Seams.SaveFileName = [this](const QString &, const QString &, const QString &) {
            return SaveNames.isEmpty() ? QString() : SaveNames.takeFirst();
        };
        Form->Seams.ChooseFolder = [](const QString &, const QString &) { return QString(); };
    }
    void TearDown() override
    {
        // The window goes first, so that the prompt and TaskDir are still in place should it need
        // them while it is destroyed.
        Form.reset();
        SetSecretPrompt(nullptr);
        TaskDir = SavedTaskDir;
    }

    // A task backing up Folders of src/ to dest/, written by the task object.
    QString MakeTask(const QString &Name, const QStringList &Folders, const QByteArray &TaskPwd = {})
    {
        TBuTask task;
        task.BuZiel = Root + "/dest";
        task.TaskPwd = TaskPwd;
        for (const QString &folder : Folders) {
            auto entry = std::make_unique<TExtensionList>(task.NewPeriod, sdmNormal);
            entry->VPath = entry->SPath = Root + "/src/" + folder;
            task.DirList.push_back(std::move(entry));
        }
        const QString file = Root + "/" + Name;
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return the file name.
        EXPECT_TRUE(task.SaveTaskFile(file));
        return file;
    }
    void Open(const QString &File)
    {
        // Showing the window loads the file named here, so the name has to be set first.
        Form->Task.ActTaskName = File;
        Form->show();
    }
    QStringList Lines(const QString &File) const { return TMemIniFile(File).GetLines(); }

    QTemporaryDir Dir;
    QString Root;
    QString SavedTaskDir;
    QStringList SaveNames;
    TScriptedPrompt Prompt;
    vxtest::TScriptedMessagesGuard Messages;
    std::unique_ptr<TBackupForm> Form;
};

// Saves two stored task files through the window and compares them line by line with the fixtures.
// Number and order of the lines must stay; a different value is accepted only for the listed keys
// and the name filter.
TEST_F(BackupFormTest, TaskFilesOpenedAndSavedKeepEveryKey)
{
    // Stored secrets get a new salt with every save; they must read the same.
    const QStringList secrets = {"Version", "TaskPwd", "Password", "PreCommand", "PostCommand"};
    for (const char *name : {"global-zip.buj", "global-folders.buj"}) {
        SCOPED_TRACE(name);
        const QString file = Root + "/" + name;
        ASSERT_TRUE(QFile::copy(vxtest::SourceDir() + "/tests/engine/fixtures/" + name, file));
        // The copy takes over the permissions of the fixture, which may be read-only, and the
        // window does not save to a read-only task file.
        QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        Open(file);
        ASSERT_EQ(Form->ACaptType, ctBuTask);
        // Noted before the save, to be compared with what the saved file gives back. The prompt
        // gets the task password, since a protected file is overwritten only with it.
        const QByteArray pwd = Form->Task.TaskPwd;
        const QByteArray crypt = Form->Task.CryptPwd;
        Prompt.Answer = QString::fromLatin1(pwd);
        Form->SetEditStatus(TEditStatus::esChanged);
        Form->SaveTask();
        EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);
        const QStringList before = Lines(vxtest::SourceDir() + "/tests/engine/fixtures/" + name);
        const QStringList after = Lines(file);
        ASSERT_EQ(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const QString key = before[i].section('=', 0, 0);
            // The reader takes the match-all name filter "*" as "*.*".
            if (after[i] != before[i] && !(before[i] == "Filter=*" && after[i] == "Filter=*.*")) {
                // A differing line must still have the same key, so a lost or moved key cannot
                // pass as a changed secret.
                EXPECT_EQ(after[i].section('=', 0, 0), key);
                EXPECT_TRUE(secrets.contains(key)) << after[i].toStdString();
            }
        }
        TBuTask reread;
        ASSERT_TRUE(reread.LoadTaskFile(file, true, iaNone));
        EXPECT_EQ(reread.TaskPwd, pwd);
        EXPECT_EQ(reread.CryptPwd, crypt);
        // Hidden so that Open shows the window anew and loads the second file.
        Form->hide();
    }
}

// A wrong password must leave the file as it is, byte for byte, and the task marked as changed, so
// nothing is lost and the user can try again. The right one then saves without a new edit, because
// the status is still esChanged from the last round.
TEST_F(BackupFormTest, OverwritePasswordGuardsTheFile)
{
    const QString file = MakeTask("locked.buj", {"a"}, "secret");
    const QByteArray original = vxtest::ReadFile(file);
    Open(file);
    for (const char *answer : {"", "wrong"}) {
        SCOPED_TRACE(answer);
        Messages.Handler.Questions.clear();
        Prompt.Answer = answer;
        Form->SetEditStatus(TEditStatus::esChanged);
        Form->SaveTask();
        EXPECT_EQ(vxtest::ReadFile(file), original);
        EXPECT_TRUE(Messages.Handler.Questions.contains("Unauthorized attempt to overwrite the taskfile!"));
        EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);
    }
    Prompt.Answer = "secret";
    Form->SaveTask();
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);
}

TEST_F(BackupFormTest, ClosingAsksToSaveAChangedTask)
{
    const QString file = MakeTask("task.buj", {"a"});
    const QByteArray original = vxtest::ReadFile(file);
    Open(file);
    Form->BuZiel->setEditText(Root + "/elsewhere");
    ASSERT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);

    // Cancel keeps the window open with its change unsaved, so the second close below has to ask
    // again.
    Messages.Handler.Answers = {mrCancel};
    Form->close();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Save changed task to \"" + file + "\"?");

    // No: the file stays as it was and the task counts as saved.
    Messages.Handler.Answers = {mrNo};
    Form->close();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(vxtest::ReadFile(file), original);
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);
}

// A task without a file gets its own question text instead of one with a file name, and
// QuerySaveTask gives 1 for No.
TEST_F(BackupFormTest, NewTaskAnsweredNoDropsItsChanges)
{
    Form->show();
    EXPECT_EQ(Form->ACaptType, ctNew);
    EXPECT_EQ(Form->laTaskName->text(), "New backup task");
    Form->BuZiel->setEditText(Root + "/dest");
    Messages.Handler.Answers = {mrNo};
    EXPECT_EQ(Form->QuerySaveTask(), 1);
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Save new backup task?");
}

TEST_F(BackupFormTest, SaveAsUnderANewNamePointsTheSchedulesAtIt)
{
    const QString file = MakeTask("old.buj", {"a"}, "pw");
    Open(file);
    // A count the copy must not take over: the new file starts at 1 again and also drops the
    // password of the old one.
    Form->Task.BackupCount = 7;
    QList<QPair<int, QString>> repointed;
    // Schedules are indexed from 0 but shown from 1, so 1 and 4 appear as "2,5" in the question
    // and reach RepointSchedule as 1 and 4.
    Form->Seams.SchedulesOf = [&](const QString &TaskFile) {
        return TaskFile == file ? QList<int>{1, 4} : QList<int>{};
    };
    Form->Seams.RepointSchedule = [&](int Index, const QString &TaskFile) { repointed.append({Index, TaskFile}); };
    QStringList added;
    Form->Seams.TaskAdded = [&](const QString &TaskFile) { added.append(TaskFile); };
    const QString newName = Root + "/new.buj";
    SaveNames = {newName};
    Messages.Handler.Answers = {mrYes};
    Form->SaveTaskAs(true);
    EXPECT_TRUE(Messages.Handler.Questions.contains(
        "The task \"old.buj\" is used for automatic backup 2,5.\r\nDo you want to replace it by the new task "
        "\"new.buj\"?"));
    EXPECT_EQ(repointed, (QList<QPair<int, QString>>{{1, newName}, {4, newName}}));
    EXPECT_EQ(added, QStringList{newName});
    EXPECT_EQ(Form->Task.ActTaskName, newName);
    EXPECT_EQ(Form->laTaskName->text(), "Backup task: new");
    TBuTask saved;
    ASSERT_TRUE(saved.LoadTaskFile(newName, true, iaNone));
    EXPECT_TRUE(saved.TaskPwd.isEmpty());
    EXPECT_EQ(saved.BackupCount, 1);
}

TEST_F(BackupFormTest, ReadOnlyTaskFileIsSavedUnderAnotherName)
{
    const QString file = MakeTask("readonly.buj", {"a"});
    QFile(file).setPermissions(QFile::ReadOwner);
    const QByteArray original = vxtest::ReadFile(file);
    Open(file);
    Form->BuZiel->setEditText(Root + "/dest2");
    const QString other = Root + "/copy.buj";
    SaveNames = {other};
    // The save button goes on to the save dialog by itself, which takes copy.buj from SaveNames.
    // The edited destination must arrive in that file, and the window continues with it as the
    // open task.
    Form->bbSave->click();
    EXPECT_TRUE(Messages.Handler.Questions.contains("The loaded task file is read only, save task using another name!"));
    EXPECT_EQ(vxtest::ReadFile(file), original);
    EXPECT_EQ(Form->Task.ActTaskName, other);
    EXPECT_EQ(TMemIniFile(other).ReadString("Global", "Destination", ""), Root + "/dest2");
}

TEST_F(BackupFormTest, ExportWritesTheChosenFoldersAndLeavesTheOpenTaskAlone)
{
    const QString file = MakeTask("three.buj", {"a", "b", "c"});
    Open(file);
    ASSERT_EQ(Form->Task.DirList.size(), 3u);
    Form->SetEditStatus(TEditStatus::esChanged);
    const QString exported = Root + "/export.buj";
    SaveNames = {exported};
    // Prepared before the action is triggered, since the dialog holds up the export until it is
    // closed. The function unchecks the third folder and confirms.
    WhenShown<TSelectListItemsDialog>([](TSelectListItemsDialog *d) {
        d->clItems->item(2)->setCheckState(Qt::Unchecked);
        d->OKBtn->click();
    });
    QMetaObject::invokeMethod(Form->itmExport, &QAction::trigger);
    EXPECT_EQ(TMemIniFile(exported).ReadInteger("Global", "DirCount", 0), 2);
    // Sections count from 000: of a, b and c only c is unchecked, so Dir000 is a and Dir001 is b.
    EXPECT_EQ(TMemIniFile(exported).ReadString("Dir001", "Source", ""), Root + "/src/b");
    EXPECT_EQ(Form->Task.ActTaskName, file);
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esChanged);

    const QByteArray exportedBytes = vxtest::ReadFile(exported);
    // Saving the open task afterwards shows that the export did not touch it: it still writes
    // three folders to its own file, and the exported bytes stay the same.
    Form->SaveTask();
    EXPECT_EQ(TMemIniFile(file).ReadInteger("Global", "DirCount", 0), 3);
    EXPECT_EQ(vxtest::ReadFile(exported), exportedBytes);
}

// The mail-profile task: a dialog cancelled at any step or a file that
// cannot be written leaves the open task as it was and writes nothing.
TEST_F(BackupFormTest, MailProfileTaskCancelledOrUnwritableChangesNothing)
{
    const QString file = MakeTask("open.buj", {"a"});
    Open(file);
    const QString profile = Root + "/src/b";
    // Folders holds the answers of the folder dialogs in their order, an empty one being a cancel.
    // Each list must have an answer for every folder dialog its case opens, because takeFirst may
    // not be called on an empty list.
    struct TCase
    {
        const char *Name;
        QStringList Folders;
        QString SaveName;
        bool ErrorShown;
    };
    const TCase cases[] = {
        {"profile dialog cancelled", {""}, Root + "/mail.buj", false},
        {"destination dialog cancelled", {profile, ""}, Root + "/mail.buj", false},
        {"save dialog cancelled", {profile, Root + "/dest"}, "", false},
        {"folder of the task file missing", {profile, Root + "/dest"}, Root + "/missing/mail.buj", true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList folders = c.Folders;
        Form->Seams.ChooseFolder = [&folders](const QString &, const QString &) { return folders.takeFirst(); };
        SaveNames = c.SaveName.isEmpty() ? QStringList() : QStringList{c.SaveName};
        Messages.Handler.Questions.clear();
        QString name = file;
        EXPECT_FALSE(Form->NewTbTask(name));
        EXPECT_EQ(name, file);
        EXPECT_FALSE(QFileInfo::exists(Root + "/mail.buj"));
        EXPECT_EQ(Messages.Handler.Questions.size(), c.ErrorShown ? 1 : 0);
        if (c.ErrorShown) {
            EXPECT_TRUE(Messages.Handler.Questions.value(0).startsWith(
                "Error saving task \"" + Root + "/missing/mail.buj\"!"));
        }
        EXPECT_EQ(Form->Task.ActTaskName, file);
        EXPECT_EQ(Form->Task.DirList.size(), 1u);
    }
}

// "Time schedule": only for a saved task; a task with a schedule asks
// whether to add another or edit it; the window closes when the main window
// took over.
TEST_F(BackupFormTest, TimeScheduleOfTheSavedTask)
{
    Form->show();
    EXPECT_FALSE(Form->sbAuto->isVisible()) << "without the main window there is no schedule";
    Form->hide();
    const QString file = MakeTask("task.buj", {"a"});
    // One row for each way through the button. Answers are the buttons of the question, 0 to add
    // and 1 to edit; a row without an answer stands for a question that was closed. With schedules
    // 4 and 9, edit opens the first one, so Shown is 4.
    struct TCase
    {
        const char *Name;
        bool Saved;        // false: the task window holds a new task
        QList<int> Existing; // schedules of the task
        QList<int> Answers;
        bool Made;         // what the main window answers
        QString Added;     // "" none, else "prompt" or "no prompt"
        int Shown;         // schedule shown, -1 none
        bool Closed;
    };
    const TCase cases[] = {
        {"new task", false, {}, {}, true, "", -1, false},
        {"no schedule yet", true, {}, {}, true, "prompt", -1, true},
        {"none made", true, {}, {}, false, "prompt", -1, false},
        {"has one: add", true, {4, 9}, {0}, true, "no prompt", -1, true},
        {"has one: edit", true, {4, 9}, {1}, true, "", 4, true},
        {"has one: question closed", true, {4}, {}, true, "", -1, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new window for each row, since a row may close it and the seams refer to variables of
        // the current round.
        Form = std::make_unique<TBackupForm>();
        QString added;
        int shown = -1;
        Form->Seams.AddSchedule = [&](QPoint, const QString &TaskFile, bool NoPrompt) {
            EXPECT_EQ(TaskFile, file);
            added = NoPrompt ? "no prompt" : "prompt";
            return c.Made;
        };
        Form->Seams.ShowSchedule = [&shown](int Index) { shown = Index; };
        Form->Seams.SchedulesOf = [&c, file](const QString &TaskFile) {
            return TaskFile == file ? c.Existing : QList<int>();
        };
        if (c.Saved)
            Open(file);
        else
            Form->show();
        ASSERT_TRUE(Form->sbAuto->isVisible());
        Messages.Handler.Answers = c.Answers;
        Messages.Handler.Questions.clear();
        Form->sbAuto->click();
        EXPECT_EQ(added, c.Added);
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(Form->isVisible(), !c.Closed);
        if (!c.Existing.isEmpty()) {
            EXPECT_EQ(Messages.Handler.Questions.value(0),
                      "This task has already a time schedule!\r\nAdd new or edit existing time schedule?");
        }
    }
}

// A changed task is saved first; Cancel in that question ends it.
TEST_F(BackupFormTest, TimeScheduleOfAChangedTaskAsksToSaveFirst)
{
    const QString file = MakeTask("task.buj", {"a"});
    int added = 0;
    Form->Seams.AddSchedule = [&added](QPoint, const QString &, bool) { return ++added > 0; };
    Open(file);
    Form->SetEditStatus(TEditStatus::esChanged);
    Messages.Handler.Answers = {mrCancel};
    Form->sbAuto->click();
    EXPECT_EQ(added, 0);
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Save changed task to \"" + file + "\"?");
    // The cancel left the task changed, so the same click asks again; this time the file is saved
    // and the schedule is added once.
    Messages.Handler.Answers = {mrYes};
    Form->sbAuto->click();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);
}

// "Task Scheduler" and its menu: hidden without the main window, disabled
// with the reason without a scheduler; a scheduled task only for the saved
// task file; the wizard gets the file quoted when it holds a blank.
TEST_F(BackupFormTest, ScheduledTasksOfTheSavedTask)
{
    Form->show();
    EXPECT_FALSE(Form->sbScheduler->isVisible());
    EXPECT_FALSE(Form->pmScheduler->menuAction()->isVisible());
    Form->hide();

    // The blank makes this a name that the wizard must get in quotes. A new scheduled task gets
    // the same path without them.
    const QString file = MakeTask("daily, weekly.buj", {"a"});
    QStringList made, edited;
    QString error = "no user manager";
    Form = std::make_unique<TBackupForm>();
    Form->Seams.NewScheduledTask = [&made](const QString &TaskFile) {
        made << TaskFile;
        return true;
    };
    Form->Seams.EditScheduledTask = [&edited](const QString &TaskFile) { edited << TaskFile; };
    // Reads the variable at each call, so clearing it below takes effect when the window is shown
    // again.
    Form->Seams.SchedulerError = [&error] { return error; };
    Form->show();
    ASSERT_TRUE(Form->sbScheduler->isVisible());
    EXPECT_FALSE(Form->sbScheduler->isEnabled());
    EXPECT_EQ(Form->sbScheduler->toolTip(), "no user manager");
    EXPECT_FALSE(Form->pmScheduler->isEnabled());
    Form->hide();

    error.clear();
    // A new task that was never saved has no file to run.
    Form->show();
    EXPECT_TRUE(Form->sbScheduler->isEnabled());
    Form->sbScheduler->click();
    EXPECT_TRUE(made.isEmpty());
    Form->hide();

    Open(file);
    Form->sbScheduler->click();
    Form->itmAddSched->trigger();
    EXPECT_EQ(made, QStringList({file, file}));
    Form->itmEditSched->trigger();
    EXPECT_EQ(edited, QStringList{"\"" + file + "\""});

    // A changed task is saved first; Cancel ends it.
    Form->SetEditStatus(TEditStatus::esChanged);
    Messages.Handler.Answers = {mrCancel};
    Form->sbScheduler->click();
    EXPECT_EQ(made.size(), 2);
    Messages.Handler.Answers = {mrYes};
    Form->sbScheduler->click();
    EXPECT_EQ(made.size(), 3);
    EXPECT_EQ(Form->Task.EditStatus, TEditStatus::esSaved);
}

TEST_F(BackupFormTest, EditingReturnsTheTaskOnlyWhenItsFileIsThere)
{
    const QString file = MakeTask("edit.buj", {"a"});
    // Prepared before the call, because EditBackupTask returns only after the window is closed.
    WhenShown<TBackupForm>([](TBackupForm *f) { f->close(); });
    EXPECT_EQ(Form->EditBackupTask(file, 0), file);
    WhenShown<TBackupForm>([&](TBackupForm *f) {
        // The file vanishes while the window is open. What counts is whether it exists at the end,
        // not at the start, so the result is empty.
        QFile::remove(file);
        f->close();
    });
    EXPECT_EQ(Form->EditBackupTask(file, 0), "");
    // A new task closed without saving.
    WhenShown<TBackupForm>([](TBackupForm *f) { f->close(); });
    EXPECT_EQ(Form->NewBackupTask(QString(), false, TFtpParams()), "");
}

TEST_F(BackupFormTest, StartAndSimulationHandTheOpenTaskToTheRun)
{
    const QString file = MakeTask("start.buj", {"a"});
    Open(file);
    QList<bool> runs;
    TBuTask *started = nullptr;
    bool confirmed = false;
    // Takes the place of the backup run: it notes what it was given and calls the confirmation,
    // which uses one of the Yes answers prepared below.
    Form->Seams.StartBackup = [&](QPoint, TBuTask &Task, bool DoBackup, const std::function<bool()> &Confirm,
                                  const std::function<bool()> &) {
        started = &Task;
        runs.append(DoBackup);
        confirmed = Confirm();
        return brOK;
    };
    Messages.Handler.Answers = {mrYes, mrYes};
    Form->StartBtn->click();
    Form->itmSimBackupClick();
    EXPECT_EQ(runs, (QList<bool>{true, false}));
    // Compared by address: the run gets the task of the window itself and not a copy.
    EXPECT_EQ(started, &Form->Task);
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(Form->DoBackup);
}

// ---- Editor state in the settings file -----------------------------------------------------

TEST(EditorState, TypeListsAreCappedAndNamelessOnesSkipped)
{
    TMemIniFile ini{QString()};
    ini.WriteInteger("Backup", "FilterCount", 150);
    // Writes more lists than are read. Number 3 has no name, and the mode alternates: even numbers
    // include, odd ones exclude.
    for (int i = 0; i < 150; ++i) {
        const QString section = "Filter" + QString::number(i);
        ini.WriteString(section, "Name", i == 3 ? QString() : "List " + QString::number(i));
        ini.WriteInteger(section, "Mode", i % 2);
        ini.WriteString(section, "Include", "DOC,ODT");
        ini.WriteString(section, "Exclude", "TMP");
    }
    const TTypeLists lists = ReadTypeLists(ini, TTimePeriod());
    // Sections 0 to 99 are read, which is 100, and the nameless number 3 is skipped, which leaves
    // 99.
    ASSERT_EQ(lists.size(), 99u);
    // The gap closes in memory, so index 3 holds List 4 and the last index, 98, holds List 99.
    EXPECT_EQ(lists[3].Name, "List 4"); // the sections keep their numbers
    EXPECT_EQ(lists.back().Name, "List 99");
    EXPECT_EQ(lists[0].List->InclMode, buInclude);
    EXPECT_EQ(lists[0].List->Include.CommaText(), "DOC,ODT");

    // The 99 lists fill sections 0 to 98 when written, so section 99 is a leftover that has to be
    // removed.
    ini.WriteString("Filter99", "Name", "stale");
    WriteTypeLists(ini, lists);
    EXPECT_FALSE(ini.SectionExists("Filter99"));
    EXPECT_TRUE(ini.SectionExists("Filter120")); // beyond the 100 the program keeps
    EXPECT_EQ(ini.ReadInteger("Backup", "FilterCount", 0), 99);
    // Only the list the mode uses is written.
    EXPECT_FALSE(ini.ValueExists("Filter0", "Exclude"));
    EXPECT_EQ(ini.ReadString("Filter1", "Exclude", ""), "TMP");
    EXPECT_FALSE(ini.ValueExists("Filter1", "Include"));
}

TEST(EditorState, StoredLayoutOutOfBoundsGivesTheDesign)
{
    const struct
    {
        const char *Value;
        int PerMille;
    } values[] = {{"950\u2030", 950}, {"420 \u2030", 420}, {"950", 0}, {"x\u2030", 0}, {"", 0}};
    // The per mille sign is required and may follow a blank; a bare number, or a text that is no
    // number, gives 0.
    for (const auto &v : values)
        EXPECT_EQ(ReadPerMille(QString::fromUtf8(v.Value)), v.PerMille) << v.Value;
    EXPECT_EQ(ReadPerMille(PerMilleText(377)), 377);

    // Right pane: one fifth to four fifths of 1000 pixels, else the design 380.
    EXPECT_EQ(PaneSize(950, 380, 1000, 5, 4, 5), 380);
    // The limits are 1000 / 5 = 200 and 1000 * 4 / 5 = 800. 950 lies above them, 100 below, and 0
    // is what an unreadable text gives, so all three end at the design 380, while 500 is kept.
    EXPECT_EQ(PaneSize(100, 380, 1000, 5, 4, 5), 380);
    EXPECT_EQ(PaneSize(0, 380, 1000, 5, 4, 5), 380);
    EXPECT_EQ(PaneSize(500, 380, 1000, 5, 4, 5), 500);
    // Selections pane: a quarter to three quarters.
    EXPECT_EQ(PaneSize(760, 420, 1000, 4, 3, 4), 420);
    // Here the limits are 250 and 750, so 760 falls back to 420 while 740 stays.
    EXPECT_EQ(PaneSize(740, 420, 1000, 4, 3, 4), 740);

    TMemIniFile ini{QString()};
    // The width comes to 640 and the height is 599, both below the 800 and 600 passed in, and
    // reading raises them to these.
    ini.WriteInteger("MainWindow", "Width", 800 * 8 / 10);
    ini.WriteInteger("MainWindow", "Height", 599);
    ini.WriteInteger("MainWindow", "DualMonPos", 7);
    ini.WriteString("MainWindow", "AutoWidth", "950\u2030");
    TFormProps props;
    ReadFormProps(ini, 800, 600, 1000, 700, 96, props);
    EXPECT_EQ(props.FormPos.w, 800);
    EXPECT_EQ(props.FormPos.h, 600);
    EXPECT_EQ(props.FormPos.xmult, 7);
    EXPECT_EQ(props.CWidth, 950);
    WriteFormProps(ini, props, 96);
    // DualMonPos is still read, but writing the properties removes the key.
    EXPECT_FALSE(ini.ValueExists("MainWindow", "DualMonPos"));
    EXPECT_EQ(ini.ReadString("MainWindow", "AutoWidth", ""), QString::fromUtf8("950\u2030"));
}

TEST_F(BackupFormTest, TopRowCaptionsAreWholeOrGiveWayToTheirIcons)
{
    InitTranslation(ProgramDir + "locale", {});
    // The language is global to the program. The guard resets it even when an assertion leaves the
    // test early.
    const auto Reset = qScopeGuard([] { SetTranslationLanguage(""); });
    // Every button the program can show in the row.
    Form->Seams.EditDesktopShortcut = [](TShortcutEdit &) { return false; };
    Form->Seams.ShowVersionInfo = [] {};
    Form->Seams.AddSchedule = [](QPoint, const QString &, bool) { return false; };
    Form->Seams.NewScheduledTask = [](const QString &) { return false; };
    Open(MakeTask("photos weekly.buj", {"a"}));
    // Brings the layout up to date first, since a resize or a new text takes effect on the widths
    // only with the pending events. Then each visible button must be at least as wide as its size
    // hint, whether it shows its caption or just its icon.
    const auto Row = [this] {
        QApplication::sendPostedEvents();
        Form->layout()->activate();
        std::vector<TKqButton *> Shown;
        for (TKqButton *B : Form->paTop->findChildren<TKqButton *>()) {
            if (B->isVisible()) {
                EXPECT_GE(B->width(), B->sizeHint().width()) << B->objectName().toStdString();
                Shown.push_back(B);
            }
        }
        return Shown;
    };
    for (const char *Lang : {"en", "de"}) {
        SetTranslationLanguage(Lang);
        Form->retranslate();
        Form->resize(2000, 640);
        for (TKqButton *B : Row())
            EXPECT_FALSE(B->GlyphOnly()) << Lang << " " << B->objectName().toStdString();
        Form->resize(960, 640);
        const std::vector<TKqButton *> Shown = Row();
        EXPECT_EQ(Shown.size(), 11u) << Lang;
        EXPECT_FALSE(Form->StartBtn->GlyphOnly()) << Lang;
        // The narrowest window still has room for every icon.
        Form->resize(Form->minimumWidth(), 640);
        // Called for the width checks inside it; the list it returns is not needed.
        Row();
    }
}

// The buttons along the top have a letter each (Alt + letter), and no
// letter is taken twice among the controls a page shows, in English and in
// German.
TEST_F(BackupFormTest, TheTopRowAndEachPageHaveTheirOwnLetters)
{
    InitTranslation(ProgramDir + "locale", {});
    const auto Reset = qScopeGuard([] { SetTranslationLanguage(""); });
    // Set before Open, so that the buttons depending on these functions are visible and their
    // letters take part in the comparison.
    Form->Seams.EditDesktopShortcut = [](TShortcutEdit &) { return false; };
    Form->Seams.ShowVersionInfo = [] {};
    Form->Seams.AddSchedule = [](QPoint, const QString &, bool) { return false; };
    Form->Seams.NewScheduledTask = [](const QString &) { return false; };
    Open(MakeTask("photos weekly.buj", {"a"}));
    for (const char *Lang : {"en", "de"}) {
        SetTranslationLanguage(Lang);
        Form->retranslate();
        Form->resize(2000, 640);
        // QKeySequence::mnemonic finds the letter marked with an ampersand in the text and gives
        // an empty sequence when there is none.
        for (const TKqButton *B : {Form->bbNew, Form->LoadListBtn, Form->bbSave, Form->bbSaveAs, Form->StartBtn,
                                   Form->sbAuto, Form->sbScheduler, Form->bbShortcut, Form->sbMenu, Form->bbBack})
            EXPECT_FALSE(QKeySequence::mnemonic(B->text()).isEmpty()) << Lang << " " << B->objectName().toStdString();
        for (int Page : {pgDirs, pgSettings, pgOptions}) {
            Form->pcMain->setCurrentIndex(Page);
            QApplication::sendPostedEvents();
            const QStringList Clashes = vxtest::MnemonicClashes(*Form, true);
            EXPECT_TRUE(Clashes.isEmpty()) << Lang << " page " << Page << ": " << Clashes.join("; ").toStdString();
        }
    }
}

// At its design size the window shows every box and choice of its pages
// whole, in English and in German (longer texts).
TEST_F(BackupFormTest, EveryBoxOfThePagesIsWholeAtTheDesignSize)
{
    InitTranslation(ProgramDir + "locale", {});
    const auto Reset = qScopeGuard([] { SetTranslationLanguage(""); });
    Open(MakeTask("photos weekly.buj", {"a"}));
    for (const char *Lang : {"en", "de"}) {
        SetTranslationLanguage(Lang);
        // Sends the event Qt itself uses for a change of language instead of calling retranslate,
        // so the window's reaction to it is tested too.
        QEvent Change(QEvent::LanguageChange);
        QApplication::sendEvent(Form.get(), &Change);
        Form->resize(960, 640);
        for (int Page : {pgDirs, pgSettings, pgOptions}) {
            Form->pcMain->setCurrentIndex(Page);
            QApplication::sendPostedEvents();
            Form->layout()->activate();
            // Of the current page only visible check boxes and radio buttons count. Hidden ones
            // are passed over, because the layout leaves them out and their width says nothing.
            for (QAbstractButton *B : Form->pcMain->currentWidget()->findChildren<QAbstractButton *>()) {
                if ((qobject_cast<QCheckBox *>(B) || qobject_cast<QRadioButton *>(B)) && B->isVisible()) {
                    EXPECT_GE(B->width(), B->sizeHint().width())
                        << Lang << ", page " << Page << ": " << B->text().toStdString();
                }
            }
        }
    }
}

} // namespace
