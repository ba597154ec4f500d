/*
 * Checks the text work behind the task wizard: names and command lines for new tasks, the path of
 * a moved program, the search for missing task files, the final arguments and the answer to a
 * failed registration. The functions are called directly with tables of input and expected text.
 * Only the search for missing files touches the disk, in a temporary folder.
 */
#include "schedule/TaskWizard.h"

#include "core/sys/WinExecute.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString JobDir = "/home/u/Jobs/";

TEST(TaskWizard, NewTasksAreNamedAfterTheirFirstTask)
{
    // The name comes from the first task without folder and last extension, so "My Job.v2.buj"
    // gives "My Job.v2". Files below JobDir become relative, and quotes stay only around words
    // with a blank. A comma needs quotes in the task list, where it separates entries, but not in
    // the command. The blank after the tasks is there even without options. For paStarter and
    // paMerulox the command is the options alone.
    const struct
    {
        TVxAction Action;
        const char *Task, *Options, *Name, *Cmd;
    } cases[] = {
        {paBackup, "/home/u/Jobs/Daily.buj", "", "Backup-Daily", "Daily.buj "},
        {paBackup, "\"/home/u/Jobs/My Job.v2.buj\",/srv/b.buj", "-delay:30", "Backup-My Job.v2",
         "\"My Job.v2.buj\" /srv/b.buj -delay:30"},
        {paBackup, "\"/home/u/Jobs/a,b.buj\"", "", "Backup-a,b", "a,b.buj "},
        {paRestore, "/srv/r.rsj", "", "Restore-r", "/srv/r.rsj "},
        {paCleanup, "/home/u/Jobs/Sub/c.cuj", "", "Cleanup-c", "Sub/c.cuj "},
        {paVerify, "/home/u/Jobs/v v.vfj", "", "Verify-v v", "\"v v.vfj\" "},
        {paSchedule, "Week plan", "-mode:full", "Schedule-Week plan", "\"Week plan\" -mode:full"},
        {paStarter, "Office", "Office -force", "Starter-Office", "Office -force"},
        {paMerulox, "Mail", "-x", "Merulox-Mail", "-x"},
    };
    for (const auto &c : cases) {
        const TNewSchedTask t = NewSchedTaskOf(c.Action, JobDir, c.Task, c.Options);
        EXPECT_EQ(t.Name, c.Name) << c.Task;
        EXPECT_EQ(t.Cmd, c.Cmd) << c.Task;
    }
    EXPECT_EQ(VxActionUserData(paBackup, "x"), "Backup");
    EXPECT_EQ(VxActionUserData(paSchedule, "Week"), "Schedule-Week");
    EXPECT_EQ(VxActionUserData(paVerify, ""), "Verify");
}

TEST(TaskWizard, AMovedProgramIsLookedForBesideTheRunningOne)
{
    // Only the file name of the old path counts; the folder is that of the running program. Quotes
    // are removed first and put back if the new path has a blank, and an empty old path gives the
    // running program.
    const struct
    {
        const char *Old, *Program, *Result;
    } cases[] = {
        {"/opt/vx/Voskarex", "/opt/vx/Voskarex", "/opt/vx/Voskarex"},
        {"/old/place/Voskarex", "/opt/vx/Voskarex", "/opt/vx/Voskarex"},
        {"\"/old/My Place/VxStarter\"", "/opt/vx/Voskarex", "/opt/vx/VxStarter"},
        {"/old/VxStarter", "/opt/My Vx/Voskarex", "\"/opt/My Vx/VxStarter\""},
        // Folders compare case-sensitively: another case is another folder.
        {"/OPT/vx/Voskarex", "/opt/vx/Voskarex", "/opt/vx/Voskarex"},
        {"", "/opt/vx/Voskarex", "/opt/vx/Voskarex"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgramPathFor(c.Old, c.Program), c.Result) << c.Old;
}

TEST(TaskWizard, NextFindsTheFirstMissingTaskFile)
{
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    vxtest::WriteFile(d + "Daily.buj", "x");
    vxtest::WriteFile(d + "My Job.buj", "x");
    // A folder with a task file's name must still be reported as missing.
    QDir().mkpath(d + "Folder.buj");
    EXPECT_EQ(FirstMissingTaskFile("Daily,\"My Job.buj\"", d, paBackup), "");
    EXPECT_EQ(FirstMissingTaskFile(d + "Daily.buj", "/elsewhere/", paBackup), "");
    EXPECT_EQ(FirstMissingTaskFile("Daily,Weekly", d, paBackup), d + "Weekly.buj");
    // The action decides the extension added to a bare name, so the existing Daily.buj does not
    // help a restore.
    EXPECT_EQ(FirstMissingTaskFile("Daily", d, paRestore), d + "Daily.rsj");
    EXPECT_EQ(FirstMissingTaskFile("Folder.buj", d, paBackup), d + "Folder.buj");
}

TEST(TaskWizard, ArgumentsAreOneWordPerTask)
{
    TTaskCmdSettings s;
    s.Tasks = "Daily.buj";
    EXPECT_EQ(WizardArguments(s, JobDir), "/home/u/Jobs/Daily.buj  -force -startapp:scheduler -hide -prompt:delay -wait:3");
    s.Tasks = "\"My Job.buj\",\"a,b.buj\",/srv/x.buj";
    // Splitting the line again shows that the blank in My Job.buj survived the quoting; the
    // options behind the three files are cut off.
    EXPECT_EQ(SplitCommandLine(WizardArguments(s, JobDir)).mid(0, 3),
              QStringList({"/home/u/Jobs/My Job.buj", "/home/u/Jobs/a,b.buj", "/srv/x.buj"}));
    s.VxAction = paSchedule;
    // A schedule takes just the first entry and goes without -force and -startapp; the user's
    // options come last.
    s.Tasks = "\"Week plan\",ignored";
    s.UserOptions = "-mode:full";
    EXPECT_EQ(WizardArguments(s, JobDir), "\"Week plan\"  -hide -prompt:delay -wait:3 -mode:full");
}

TEST(TaskWizard, LogonFailuresAndInvalidEntriesAreRetried)
{
    const struct
    {
        std::uint32_t Code;
        TModalResult Result;
    } cases[] = {{0x8007052E, mrRetry}, {0x80070534, mrRetry}, {0x8007052F, mrRetry}, {0x80070057, mrRetry},
                 {0x80070032, mrCancel}, {0x80070005, mrCancel}, {0x8004131A, mrCancel}, {1325, mrCancel},
                 {1333, mrCancel}};
    for (const auto &c : cases)
        EXPECT_EQ(RegisterFailureResult(c.Code), c.Result) << std::hex << c.Code;
}

} // namespace
