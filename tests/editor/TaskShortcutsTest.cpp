/*
 * Checks the texts and the link files behind desktop shortcuts for backup tasks. The first test
 * calls the text functions alone and splits some command lines again to prove their quoting. The
 * fixture tests run the whole creation: a callback stands in for the edit dialog and may change
 * the proposal, the link goes to a desktop folder inside a temporary directory, and
 * GetDesktopLinks reads it back. Questions and errors end in a scripted handler, whose answers
 * must be set before the call that asks.
 */
#include "editor/TaskShortcuts.h"

#include "core/sys/WinExecute.h"
#include "platform/DesktopLinks.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(TaskShortcutsTest, NamesDescriptionsAndArguments)
{
    EXPECT_EQ(TaskShortcutName("/home/anna/Voskarex/photos weekly.buj"), "Vx-Bu-photos weekly");
    EXPECT_EQ(TaskShortcutDescription({"/t/a.buj", "/t/b c.buj"}), "Backup: a, b c");
    // Each choice becomes a quoted "number: name", joined by commas. A quote inside a name is
    // doubled, so the list can be taken apart again.
    EXPECT_EQ(ScheduleChoicesText({{2, "Daily"}, {5, "Monday \"early\""}}),
              "\"2: Daily\",\"5: Monday \"\"early\"\"\"");
    EXPECT_EQ(ScheduleChoicesText({}), "");

    // A schedule of -1 puts the quoted task path first; schedule 3 puts #3 in its place. Options
    // are appended as they are, so they bring their own leading blank. In the last row the quote
    // and the backslash of the path each get a backslash in front.
    const struct
    {
        const char *Task;
        int Schedule;
        const char *Options;
        const char *Args;
    } cases[] = {
        {"/t/my task.buj", -1, "", "\"/t/my task.buj\" -force"},
        {"/t/my task.buj", 3, " -hide", "#3 -force -hide"},
        {"/t/a\"b\\c.buj", -1, "", "\"/t/a\\\"b\\\\c.buj\" -force"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Task);
        const QString args = TaskShortcutArgs(c.Task, c.Schedule, c.Options);
        EXPECT_EQ(args, c.Args);
        // The started program reads the task file back as one word.
        if (c.Schedule < 0) {
            // With a schedule the first word is no path, so just the -1 rows come here. value(0)
            // gives an empty string if nothing was split, which fails the comparison instead of
            // reading out of range.
            EXPECT_EQ(SplitCommandLine(args).value(0), QString::fromUtf8(c.Task));
        }
    }
    const QString multi = MultiShortcutArgs({"/t/a.buj", "/t/b c.buj"}, " -quiet");
    EXPECT_EQ(multi, "\"/t/a.buj\" \"/t/b c.buj\" -force -quiet");
    EXPECT_EQ(SplitCommandLine(multi), QStringList({"/t/a.buj", "/t/b c.buj", "-force", "-quiet"}));
}

class TaskShortcutsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes googletest skip the test body, so no test writes to an
        // invalid directory.
        ASSERT_TRUE(Dir.isValid());
        Place.DesktopDir = Dir.filePath("Desktop");
        Place.Program = "/usr/bin/voskarex";
        Place.WorkDir = Dir.filePath("tasks");
        // The tasks folder is not created, nor are the task files the tests name: creating a
        // shortcut has to work from the path alone.
        QDir().mkpath(Place.DesktopDir);
    }
    QString LinkFile(const QString &Name) const { return DesktopFileName(Place.DesktopDir + '/' + Name + ".lnk"); }

    QTemporaryDir Dir;
    TShortcutPlace Place;
    vxtest::TScriptedMessagesGuard Messages;
};

TEST_F(TaskShortcutsFileTest, OneTaskOrOneOfItsSchedules)
{
    TShortcutEdit seen;
    int chosen = -1;
    // The proposal is copied before it is changed, so seen holds what was offered. chosen is
    // captured by reference: setting it between calls decides the schedule and the administrator
    // flag of the next one.
    const TEditDesktopShortcut edit = [&](TShortcutEdit &E) {
        seen = E;
        E.Schedule = chosen;
        E.RunAsAdmin = chosen >= 0;
        return true;
    };
    const QString task = Dir.filePath("tasks/photos weekly.buj");
    ASSERT_TRUE(CreateTaskShortcut(task, {{2, "Evening"}}, edit, QPoint(), Place));
    EXPECT_EQ(seen.Name, "Vx-Bu-photos weekly");
    EXPECT_EQ(seen.Description, "Backup: photos weekly");
    EXPECT_EQ(seen.Schedules, "\"2: Evening\"");
    EXPECT_EQ(seen.Caption, "Create Desktop shortcut to start backups");
    TShellLinkData data;
    ASSERT_EQ(GetDesktopLinks()->Read(LinkFile("Vx-Bu-photos weekly"), data), S_OK);
    EXPECT_EQ(data.Target, "/usr/bin/voskarex");
    EXPECT_EQ(SplitCommandLine(data.Args), QStringList({task, "-force"}));
    EXPECT_EQ(data.WorkDir, Place.WorkDir);
    EXPECT_EQ(data.Description, "Backup: photos weekly");
    EXPECT_FALSE(data.RunAsAdmin);

    // The same name again: replaced only after Yes.
    chosen = 2;
    Messages.Handler.Answers = {mrNo};
    EXPECT_FALSE(CreateTaskShortcut(task, {{2, "Evening"}}, edit, QPoint(), Place));
    EXPECT_EQ(Messages.Handler.Questions.value(0), "Replace existing desktop shortcut \"Vx-Bu-photos weekly\"?");
    ASSERT_EQ(GetDesktopLinks()->Read(LinkFile("Vx-Bu-photos weekly"), data), S_OK);
    // The dialog had already picked schedule 2, yet after No the link keeps the arguments of the
    // first call.
    EXPECT_EQ(SplitCommandLine(data.Args), QStringList({task, "-force"}));
    Messages.Handler.Answers = {mrYes};
    ASSERT_TRUE(CreateTaskShortcut(task, {{2, "Evening"}}, edit, QPoint(), Place));
    ASSERT_EQ(GetDesktopLinks()->Read(LinkFile("Vx-Bu-photos weekly"), data), S_OK);
    EXPECT_EQ(SplitCommandLine(data.Args), QStringList({"#2", "-force"}));
    EXPECT_TRUE(data.RunAsAdmin);
}

TEST_F(TaskShortcutsFileTest, SeveralTasksTakeTheEditedDescription)
{
    const TEditDesktopShortcut edit = [](TShortcutEdit &E) {
        EXPECT_EQ(E.Name, "Vx-Bu-a");
        EXPECT_EQ(E.Description, "Backup: a, b c");
        E.Name = "Both";
        E.Description = "Evening backups";
        // Starts with a blank because the options are joined directly to "-force".
        E.Options = " -quiet";
        return true;
    };
    ASSERT_TRUE(CreateMultiTaskShortcut({"/t/a.buj", "/t/b c.buj"}, edit, QPoint(), Place));
    TShellLinkData data;
    ASSERT_EQ(GetDesktopLinks()->Read(LinkFile("Both"), data), S_OK);
    EXPECT_EQ(data.Description, "Evening backups");
    EXPECT_EQ(SplitCommandLine(data.Args), QStringList({"/t/a.buj", "/t/b c.buj", "-force", "-quiet"}));
}

// The control panel names the shortcut of its selection after its current
// task, which need not be the first.
TEST_F(TaskShortcutsFileTest, SeveralTasksOfferTheGivenName)
{
    QString offered;
    const TEditDesktopShortcut edit = [&offered](TShortcutEdit &E) {
        offered = E.Name;
        return true;
    };
    // The last argument replaces the default name, which would be "Vx-Bu-a" after the first task.
    // The order of the tasks in the arguments stays the same.
    ASSERT_TRUE(CreateMultiTaskShortcut({"/t/a.buj", "/t/b c.buj"}, edit, QPoint(), Place, "Vx-Bu-b c"));
    EXPECT_EQ(offered, "Vx-Bu-b c");
    TShellLinkData data;
    ASSERT_EQ(GetDesktopLinks()->Read(LinkFile("Vx-Bu-b c"), data), S_OK);
    EXPECT_EQ(SplitCommandLine(data.Args), QStringList({"/t/a.buj", "/t/b c.buj", "-force"}));
}

TEST_F(TaskShortcutsFileTest, NothingWithoutTheDialogOrWhenItIsCancelledAndFailuresAreShown)
{
    const QString task = Dir.filePath("tasks/t.buj");
    EXPECT_FALSE(CreateTaskShortcut(task, {}, nullptr, QPoint(), Place));
    EXPECT_FALSE(CreateTaskShortcut(task, {}, [](TShortcutEdit &) { return false; }, QPoint(), Place));
    // An empty task path is refused although this dialog would accept.
    EXPECT_FALSE(CreateTaskShortcut("", {}, [](TShortcutEdit &) { return true; }, QPoint(), Place));
    EXPECT_TRUE(QDir(Place.DesktopDir).isEmpty());
    // The three refusals are silent: no link and no message.
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());

    // A desktop "folder" that is a file: no link can be written there.
    vxtest::WriteFile(Dir.filePath("not a folder"), "x");
    Place.DesktopDir = Dir.filePath("not a folder");
    EXPECT_FALSE(CreateTaskShortcut(task, {}, [](TShortcutEdit &) { return true; }, QPoint(), Place));
    // Error texts are collected in the same list as questions. A count of one also shows that the
    // earlier refusals added nothing.
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("Error creating desktop shortcut!\r\n"));
}

} // namespace
