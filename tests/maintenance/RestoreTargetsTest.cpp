// The targets of a restore scan: a target given by folder and name is the
// one given as a whole path, odd names and the root folder too.
#include "maintenance/RestoreTargets.h"

#include <gtest/gtest.h>

namespace {

TEST(RestoreTargets, FolderAndNameAreTheWholePath)
{
    const QString raw = QString(QChar(0xDCFF)) + "raw";
    const struct
    {
        QString Dir, Name;
    } cases[] = {{"/t/", "a.txt"}, {"/t/sub dir/", "a b"}, {"/t/d\nx/", "new\nline"}, {"/", "top"},
                 {"/t/" + raw + "/", raw}, {"/t/a/b/c/d/e/f/", "deep"}};
    TRestoreTargets targets;
    int index = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(targets.Find(c.Dir, c.Name), -1);
        if (index % 2 == 0)
            targets.Insert(c.Dir, c.Name, index);
        else
            targets.Insert(c.Dir + c.Name, index);
        EXPECT_EQ(targets.Find(c.Dir, c.Name), index);
        EXPECT_EQ(targets.Find(c.Dir + c.Name), index);
        EXPECT_FALSE(targets.Contains(c.Dir + c.Name + "x"));
        EXPECT_FALSE(targets.Contains(c.Dir + "x/" + c.Name));
        ++index;
    }
    // The later index of a target stands; names are case-sensitive.
    targets.Insert("/t/a.txt", 9);
    EXPECT_EQ(targets.Find("/t/", "a.txt"), 9);
    EXPECT_FALSE(targets.Contains("/t/A.txt"));
    EXPECT_FALSE(targets.Contains("/t"));
    targets.Clear();
    EXPECT_FALSE(targets.Contains("/t/a.txt"));
}

} // namespace
