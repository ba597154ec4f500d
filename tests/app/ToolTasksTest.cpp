// The decisions of the tools page: what a restore, verify or cleanup task
// file shows in its panel, the lists as the page keeps them, and the
// desktop shortcut of a task.
#include "app/ToolTasks.h"

#include "core/settings/BuConsts.h"
#include "core/text/DateTimeFormat.h"
#include "platform/DesktopLinks.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Turns a calendar day into the TDateTime that the task reader takes and that the expected texts
// are formatted from.
TDateTime Day(int Y, int M, int D)
{
    TDateTime V = 0;
    EncodeDateTime(QDate(Y, M, D), 0, V);
    return V;
}

TEST(ToolTasksTest, DetailsOfTaskFiles)
{
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    // A fixed day, so that the fallback for an unreadable date, one year back, is known: 10
    // December 2025.
    const TDateTime Today = Day(2026, 12, 10);
    // Formatted with the program's own DateFormat, so the expected text follows that format
    // instead of repeating it.
    const QString YearAgo = FormatDateTime(DateFormat, Day(2025, 12, 10));
    // Several rows differ in one key to pin a rule. TimeCount=999 is taken as it stands, 12000
    // becomes 0. RestoreMode=2 means a single archive for /b/set.zip but separated files for
    // /b/set. Mode 11 names a date for a restore and means all files for a verify. In a cleanup,
    // mode 2 with a count of 3 is three weeks, with a count of 0 or without any keys four weeks.
    const struct
    {
        const char *Name;
        TToolKind Kind;
        // The complete content of the task file; keys left out of it test the defaults.
        const char *Keys;
        const char *From;
        const char *To;
        QString KindText;
        // The lines are joined by \r\n, and some texts end with one because an empty line follows.
        // It is a QString, since some rows build it from a formatted date.
        QString Info;
    } Cases[] = {
        {"restore: a date that is none is a year ago", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set\r\nDestDir=/t\r\nMode=1\r\nDate=not a date\r\nOverwrite=1\r\n", "/b/set", "/t",
         "Restore separated files from:", "All files older than " + YearAgo + "\r\noverwrite older files"},
        {"restore: not older than one day, with a filter", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set\r\nOrigin=1\r\nMode=4\r\nTimeCount=1\r\nFilterMode=2\r\nFilter=*.tmp\r\n"
         "Regular=1\r\n",
         "/b/set", "Orginal source", "Restore separated files from:",
         "All files not older than 1 day\r\nnot matching to \"*.tmp\" (RE)\r\noverwrite no files"},
        {"restore: one zip archive per directory", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=1\r\nMode=11\r\nDate=2026-01-02\r\nOverwrite=0\r\n",
         "/b/set.zip", "", "Restore from zip archives per directory:",
         "All files from " + FormatDateTime(DateFormat, Day(2026, 1, 2)) + "\r\noverwrite all files"},
        {"restore: the single archive the run restores from", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=2\r\nMode=9\r\nTimeCount=999\r\n", "/b/set.zip", "",
         "Restore from single zip archive:", "All files older than 999 years\r\noverwrite no files"},
        // The summary tells what the run takes: its defaults and its ranges.
        {"restore: a count the run does not take is its default", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=2\r\nMode=9\r\nTimeCount=12000\r\n", "/b/set.zip", "",
         "Restore from single zip archive:", "All files older than 0 years\r\noverwrite no files"},
        {"restore: without a mode all files", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set\r\nDestDir=/t\r\nDate=2026-01-02\r\n", "/b/set", "/t",
         "Restore separated files from:", "All files \r\noverwrite no files"},
        {"restore: a mode the run does not know is all files", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set\r\nMode=12\r\nDate=2026-01-02\r\n", "/b/set", "",
         "Restore separated files from:", "All files \r\noverwrite no files"},
        {"verify: without a mode all files", TToolKind::Verify, "[Verify]\r\nSource=/b/v\r\nDate=2026-01-02\r\n",
         "/b/v", "", "Verify separated files from:", "All files \r\n"},
        {"cleanup: a count of 0 is the older format's mode (2: four weeks)", TToolKind::Cleanup,
         "[Cleanup]\r\nDirectory=/b/old\r\nMode=2\r\nTimeCount=0\r\n", "/b/old", "", "",
         "All files\r\nolder than 4 weeks\r\n"},
        {"cleanup: the older format's mode 3 is six months", TToolKind::Cleanup,
         "[Cleanup]\r\nDirectory=/b/old\r\nMode=3\r\n", "/b/old", "", "", "All files\r\nolder than 6 months\r\n"},
        {"cleanup: without keys four weeks", TToolKind::Cleanup, "[Cleanup]\r\nDirectory=/b/old\r\n", "/b/old", "",
         "", "All files\r\nolder than 4 weeks\r\n"},
        {"restore: a folder is never an archive", TToolKind::Restore,
         "[Restore]\r\nSource=/b/set\r\nRestoreMode=2\r\nMode=0\r\n", "/b/set", "", "Restore separated files from:",
         "All files \r\noverwrite no files"},
        {"verify: not older than one day", TToolKind::Verify,
         "[Verify]\r\nSource=/b/v.zip\r\nDestDir=/src\r\nVerifyMode=2\r\nMode=4\r\nTimeCount=1\r\n", "/b/v.zip", "/src",
         "Verify single zip archive:", "All files not older than 1 day\r\n"},
        {"verify: mode 11 is the restore's alone", TToolKind::Verify,
         "[Verify]\r\nSource=/b/v.zip\r\nVerifyMode=1\r\nMode=11\r\nFilterMode=1\r\nFilter=a*\r\n", "/b/v.zip", "",
         "Verify zip archives per directory:", "All files \r\nmatching to \"a*\""},
        {"cleanup: security backups matching a mask", TToolKind::Cleanup,
         "[Cleanup]\r\nDirectory=/b/old\r\nSubject=2\r\nFilterMode=1\r\nFilter=*.bak\r\nMode=2\r\nTimeCount=3\r\n",
         "/b/old", "", "", "Only security backups matching to \"*.bak\"\r\nolder than 3 weeks\r\n"},
        {"cleanup: root directories, types and synchronisation", TToolKind::Cleanup,
         "[Cleanup]\r\nDirectory=/b/old\r\nSubject=1\r\nMode=6\r\nDate=2026-03-04\r\nTypes=2\r\nTypeList=.tmp;.log\r\n"
         "Sync=1\r\n",
         "/b/old", "", "",
         "All root directories\r\nsince " + FormatDateTime(DateFormat, Day(2026, 3, 4))
             + "\r\nall except these file types: \".tmp;.log\"\r\nSynchronize with source directory"},
    };
    // Numbers the files, so that each row reads a task file of its own.
    int n = 0;
    for (const auto &C : Cases) {
        // Adds the row's name to each failure message inside the loop.
        SCOPED_TRACE(C.Name);
        // The extension follows from the kind of task, just as the reader is given both.
        const QString File = Dir.filePath(QStringLiteral("t%1.%2").arg(n++).arg(ToolExtension(C.Kind)));
        vxtest::WriteFile(File, C.Keys);
        const TToolTaskDetails D = ReadToolTaskDetails(C.Kind, File, Today);
        EXPECT_TRUE(D.Exists);
        // completeBaseName cuts only the last extension: t0 for the first file.
        EXPECT_EQ(D.TaskName, QFileInfo(File).completeBaseName());
        EXPECT_EQ(D.From, C.From);
        EXPECT_EQ(D.To, C.To);
        EXPECT_EQ(D.KindText, C.KindText);
        EXPECT_EQ(D.Info, C.Info);
    }
    // A missing file is no error. Exists is false and the paths are empty, but the heading still
    // has the text for separated files, so the panel has something to show.
    const TToolTaskDetails None = ReadToolTaskDetails(TToolKind::Verify, Dir.filePath("gone.vfj"), Today);
    EXPECT_FALSE(None.Exists);
    EXPECT_TRUE(None.From.isEmpty());
    EXPECT_EQ(None.KindText, "Verify separated files from:");
}

TEST(ToolTasksTest, ListsKeepEveryNameOnceAndAtMost25)
{
    // Five more than the limit, with numbered names that show which end is cut.
    TTaskList Thirty;
    for (int i = 0; i < 30; ++i)
        Thirty.append({QStringLiteral("t%1.vfj").arg(i), false});
    const TTaskList Cut = NormalizeToolList(Thirty);
    // Has to stop the test on a wrong size, because first() and last() must not be called on an
    // empty list.
    ASSERT_EQ(Cut.size(), ToolListMax);
    EXPECT_EQ(Cut.first().Name, "t0.vfj");
    // Counting starts at 0, so t24 is the 25th and last name kept; the later ones are cut.
    EXPECT_EQ(Cut.last().Name, "t24.vfj");
    // The first of two equal names keeps its place, and an entry with an empty name is dropped.
    EXPECT_EQ(NormalizeToolList({{"a.rsj", false}, {"b.rsj", false}, {"a.rsj", false}, {"", false}}),
              TTaskList({{"a.rsj", false}, {"b.rsj", false}}));
}

// Covers the name, the description and the arguments of the shortcut for each kind of tool.
TEST(ToolTasksTest, ShortcutOfATask)
{
    const struct
    {
        TToolKind Kind;
        // The task name has a space, quotes and a percent sign, the characters that need care in
        // the Exec line of a desktop entry. Name and description show them unescaped.
        const char *Name, *Description, *Option;
    } Cases[] = {
        {TToolKind::Restore, "Vx-Rest-my \"set\" 100%", "Restore: my \"set\" 100%", "-restore"},
        {TToolKind::Verify, "Vx-Ver-my \"set\" 100%", "Verify: my \"set\" 100%", "-verify"},
        {TToolKind::Cleanup, "Vx-Clean-my \"set\" 100%", "Cleanup: my \"set\" 100%", "-clean"},
    };
    for (const auto &C : Cases) {
        // Both texts use the file name without folder and extension, while the arguments carry the
        // full path.
        const QString Task = "/tasks/my \"set\" 100%." + ToolExtension(C.Kind);
        EXPECT_EQ(ToolShortcutName(C.Kind, Task), C.Name);
        EXPECT_EQ(ToolShortcutDescription(C.Kind, Task), C.Description);
        const QStringList Args = ToolShortcutArgs(C.Kind, Task);
        // The program is not part of this list, so the caller puts it in front, as the line below
        // does.
        EXPECT_EQ(Args, QStringList({Task, C.Option, "-hide"}));
        // The Exec line gives the vector back.
        QStringList Back;
        // In an Exec line %f and the like are field codes and quotes delimit arguments. Unless
        // both are escaped, 100% or "set" would come back changed or split.
        ASSERT_TRUE(ExecToArgs(ArgsToExec(QStringList{"/opt/vx/Voskarex"} + Args), Back));
        EXPECT_EQ(Back, QStringList{"/opt/vx/Voskarex"} + Args);
    }
}

} // namespace
