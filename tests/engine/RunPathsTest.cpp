// Whole runs whose source folder is a mount point with nothing mounted:
// they must leave the backup as it was.
#include "core/MountTable.h"
#include "tests/core/ListedMountTable.h"
#include "tests/engine/RunTaskFixture.h"

#include <QDir>

namespace {

using namespace vxtest;

TEST_F(RunBackupTest, SourceOnAMountPointWithNothingMountedKeepsItsBackup)
{
    Setup.SyncMode = 1;
    ASSERT_EQ(RunTask(), 0);
    ASSERT_EQ(ReadFile(Copy("a.txt")), "alpha");

    // The volume is gone: its mount point is an empty folder.
    ASSERT_TRUE(QDir(Path("src")).removeRecursively());
    MkDir("src");
    TListedMountTable table;
    table.Entries = {{"/", "/dev/sda1", "ext4", "", ""}};
    table.Configured = {Path("src")};
    SetMountTable(&table);
    // The destination's write test may add and remove a file in a folder.
    const std::string before = TreeText(Path("dest"), false);
    const int code = RunTask();
    SetMountTable(nullptr);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(TreeText(Path("dest"), false), before);
    EXPECT_TRUE(LogHas("Directory \"" + Path("src") + "/\" not found!"));
}

} // namespace
