/*
 * Checks the logged rename, folder creation and attribute calls of a TBuTask against real files:
 * the return code, the state on disk and the exact log text. The fixture opens ops.log at LogLevel
 * before a test body starts; the test then makes its calls, and Lines() flushes the log and reads
 * it back for comparison. A derived fixture repeats some calls at level 2 to show which success
 * lines remain. The read-only volume cases fill a small tmpfs first and remount it afterwards, and
 * are skipped where mounting is not possible.
 */
#include "core/fs/FileUtils.h"
#include "core/fs/XlFileUtils.h"
#include "engine/task/BuTask.h"
#include "tests/engine/TaskLogFixture.h"

namespace {

class LoggedFileOps : public vxtest::TaskLogTest
{
protected:
    void SetUp() override
    {
        TaskLogTest::SetUp();
        ASSERT_EQ(Task.OpenLogFile(LogLevel | LogErrorSummary, "ops.log", false), 0);
    }
    // The lines written so far.
    QStringList Lines()
    {
        // Flushed first, since lines still buffered in the task would be missing from the file
        // read next.
        Task.FlushLogFile(0);
        return LogLines(Path("logs/ops.log"));
    }

    // Read once, when SetUp opens the log; a derived fixture has to change it before calling this
    // SetUp.
    int LogLevel = 3;
    TBuTask Task;
};

TEST_F(LoggedFileOps, RenameWithAndWithoutAttributes)
{
    MkDir("dest/sub");
    Write("dest/sub/a.txt");
    Write("dest/sub/c.txt");
    // Filled beforehand so that the check below proves a successful rename clears the text.
    QString err = "stale";
    EXPECT_EQ(Task.RenameFileLogged(Path("dest"), Path("dest/sub/a.txt"), Path("dest/sub/b.txt"), -1, 2, err), 0);
    EXPECT_TRUE(err.isEmpty());
    EXPECT_TRUE(Exists("dest/sub/b.txt"));
    // Passing faReadOnly instead of -1 makes the renamed file read-only as well; the log line has
    // the same form either way.
    EXPECT_EQ(Task.RenameFileLogged(Path("dest"), Path("dest/sub/c.txt"), Path("dest/sub/d.txt"), int(faReadOnly), 2,
                                    err),
              0);
    EXPECT_NE(XlFileGetAttr(Path("dest/sub/d.txt")) & int(faReadOnly), 0);
    // Names are logged relative to the first argument: dest/sub/a.txt below dest becomes
    // "sub/a.txt".
    EXPECT_EQ(Lines(), QStringList({"      File was renamed: \"sub/a.txt\" to \"sub/b.txt\"",
                                    "      File was renamed: \"sub/c.txt\" to \"sub/d.txt\""}));
}

TEST_F(LoggedFileOps, RenameOntoAnExistingNameFailsAfterFiveAttempts)
{
    Write("a");
    Write("b", "keep");
    QString err;
    const int rc = Task.RenameFileLogged(Tmp.path(), Path("a"), Path("b"), -1, 2, err);
    EXPECT_GT(rc, 0);
    EXPECT_TRUE(err.startsWith("System error: ")) << err.toStdString();
    EXPECT_TRUE(err.endsWith(" (5)")) << err.toStdString();
    // The target's own content must survive: a rename that replaced it would leave other text
    // here.
    EXPECT_EQ(vxtest::ReadFile(Path("b")), "keep");
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    // Unlike the success line, the error line gives both full paths, even though they lie below
    // the folder passed first.
    EXPECT_EQ(lines[0], "  *** (1) B: Error renaming File: \"" + Path("a") + "\" to \"" + Path("b") + "\"");
    EXPECT_EQ(lines[1], "      -> " + err);
}

TEST_F(LoggedFileOps, RenameInAReadOnlyFolderFailsAfterFiveAttempts)
{
    if (!MountSmallTmpfs("ro", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // The file has to exist before the remount, as nothing can be written there afterwards.
    Write("ro/old.txt");
    ASSERT_TRUE(RemountReadOnly("ro"));
    QString err;
    const int rc = Task.RenameFileLogged(Path("ro"), Path("ro/old.txt"), Path("ro/new.txt"), -1, 2, err);
    EXPECT_EQ(rc, int(ERROR_WRITE_PROTECT));
    EXPECT_TRUE(err.endsWith(" (5)")) << err.toStdString();
    EXPECT_TRUE(Exists("ro/old.txt"));
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("  *** (1) B: Error renaming File: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("(5)")) << lines[1].toStdString();
    // Counted like every other error.
    ASSERT_EQ(Task.LogErrorList()->size(), 1);
}

TEST_F(LoggedFileOps, CreateDirectory)
{
    MkDir("dest");
    EXPECT_TRUE(Task.CreateDirLogged(Path("dest"), false)); // exists: nothing logged
    // Neither a nor b exists yet. Both are made by one call, which logs a single line for the full
    // path.
    EXPECT_TRUE(Task.CreateDirLogged(Path("dest/a/b"), false));
    // The last argument, true, selects the deeper indented "Creating subdirectory" form.
    EXPECT_TRUE(Task.CreateDirLogged(Path("dest/a/b/c"), "G", true));
    EXPECT_TRUE(QFileInfo(Path("dest/a/b/c")).isDir());
    EXPECT_EQ(Lines(), QStringList({"  Creating directory: \"" + Path("dest/a/b") + "\"",
                                    "      Creating subdirectory: \"" + Path("dest/a/b/c") + "\""}));
}

TEST_F(LoggedFileOps, NewFolderNamesTakeTheCaseOfTheTask)
{
    MkDir("Dest");
    Task.FnMode = tcLower;
    EXPECT_TRUE(Task.CreateDirLogged(Path("Dest/New/Sub"), false));
    // Only the missing parts change case: New/Sub becomes new/sub, while the existing Dest keeps
    // its capital.
    EXPECT_TRUE(QFileInfo(Path("Dest/new/sub")).isDir());
    EXPECT_FALSE(Exists("dest"));
}

TEST_F(LoggedFileOps, FolderThatCannotBeCreated)
{
    // A regular file as the parent makes creation fail for root too, where a read-only folder
    // would not.
    Write("file");
    EXPECT_FALSE(Task.CreateDirLogged(Path("file/sub"), "Group", false));
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "  *** (1) Group: Could not create directory: \"" + Path("file/sub") + "\"");
    EXPECT_TRUE(lines[1].startsWith("      -> System error: ")) << lines[1].toStdString();
}

TEST_F(LoggedFileOps, SetAttributes)
{
    Write("f");
    const int attr = XlFileGetAttr(Path("f"));
    ASSERT_GE(attr, 0);
    EXPECT_EQ(Task.SetAttributesLogged(Path("f"), attr, "G", false), 0); // unchanged: nothing logged
    EXPECT_EQ(Task.SetAttributesLogged(Path("f"), attr | int(faReadOnly), "G", false), 0);
    EXPECT_NE(XlFileGetAttr(Path("f")) & int(faReadOnly), 0);
    // A missing file returns 2 without a log line, so the one line expected below belongs to the
    // read-only change.
    EXPECT_EQ(Task.SetAttributesLogged(Path("missing"), attr, "G", false), 2);
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "     -> Attributes of \"" + Path("f") + "\" were changed to "
                            + FileAttrToStr(std::uint32_t(attr | int(faReadOnly))));
}

TEST_F(LoggedFileOps, AttributeFailureOnAReadOnlyVolume)
{
    if (!MountSmallTmpfs("ro", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("ro/f");
    const int attr = XlFileGetAttr(Path("ro/f"));
    ASSERT_TRUE(RemountReadOnly("ro"));
    const int rc = Task.SetAttributesLogged(Path("ro/f"), attr | int(faReadOnly), "G", false);
    EXPECT_NE(rc, 0);
    const QStringList lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("  *** (1) G: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(Path("ro/f")));
    EXPECT_TRUE(lines[1].endsWith(" (6)")) << lines[1].toStdString();
}

class LoggedFileOpsLong : public LoggedFileOps
{
protected:
    void SetUp() override
    {
        // Must come before the base SetUp, which opens the log with this value; set later, it
        // would leave the log at level 3.
        LogLevel = 2;
        LoggedFileOps::SetUp();
    }
};

TEST_F(LoggedFileOpsLong, SuccessLinesBelowVerbose)
{
    Write("f");
    Write("g");
    const int attr = XlFileGetAttr(Path("f"));
    EXPECT_EQ(Task.SetAttributesLogged(Path("f"), attr | int(faReadOnly), "G", false), 0);
    // The attribute of f serves for g too, as both were just written the same way.
    EXPECT_EQ(Task.SetAttributesLogged(Path("g"), attr | int(faReadOnly), "G", true), 0); // forced: no line
    QString err;
    EXPECT_EQ(Task.RenameFileLogged(Tmp.path(), Path("g"), Path("h"), -1, 2, err), 0); // verbose only
    // One line from three successful calls. At this level it lacks the "-> " that the same message
    // carries at level 3.
    EXPECT_EQ(Lines(), QStringList({"      Attributes of \"" + Path("f") + "\" were changed to "
                                    + FileAttrToStr(std::uint32_t(attr | int(faReadOnly)))}));
}

} // namespace
