// The targets of a restore scan: a target given by folder and name is the
// one given as a whole path, odd names and the root folder too, whether
// its entry keeps whole paths or a name in shared folders.
#include "maintenance/FileTransferList.h"
#include "maintenance/RestoreTargets.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(RestoreTargets, FolderAndNameAreTheWholePath)
{
    const QString raw = QString(QChar(0xDCFF)) + "raw";
    const struct
    {
        QString Dir, Name;
    } cases[] = {{"/t/", "a.txt"}, {"/t/sub dir/", "a b"}, {"/t/d\nx/", "new\nline"}, {"/", "top"},
                 {"/t/" + raw + "/", raw}, {"/t/a/b/c/d/e/f/", "deep"}};
    TFileTransferList list;
    TRestoreTargets targets;
    targets.Reset(list);
    // An entry of a folder of the scan, or of whole paths (zip entries).
    const auto add = [&list](const QString &Dir, const QString &Name, bool Whole) {
        if (Whole)
            return list.AddItem(Name, ftFile, "/b/" + Name, Dir + Name, 0, 0, 0, 1, 1, false, false, false, true);
        const auto folders = std::make_shared<const TEntryFolders>(TEntryFolders{"/b/", Dir});
        return list.AddEntry(Name, TFileTransferInfo(ftFile, folders, Name, Name, 0, 0, 0, 1, 1, false, false,
                                                     false, true));
    };
    int n = 0;
    for (const auto &c : cases) {
        EXPECT_EQ(targets.Find(c.Dir, c.Name), -1);
        const int index = add(c.Dir, c.Name, n++ % 2 == 1);
        targets.Insert(index);
        EXPECT_EQ(targets.Find(c.Dir, c.Name), index);
        EXPECT_EQ(targets.Find(c.Dir + c.Name), index);
        EXPECT_FALSE(targets.Contains(c.Dir + c.Name + "x"));
        EXPECT_FALSE(targets.Contains(c.Dir + "x/" + c.Name));
    }
    // The later index of a target stands; names are case-sensitive.
    const int later = add("/t/", "a.txt", true);
    targets.Insert(later);
    EXPECT_EQ(targets.Find("/t/", "a.txt"), later);
    EXPECT_FALSE(targets.Contains("/t/A.txt"));
    EXPECT_FALSE(targets.Contains("/t"));
    targets.Reset(list);
    EXPECT_FALSE(targets.Contains("/t/a.txt"));
}

// A folder of many files: every one is found after the table has grown,
// and a name only one letter off is not.
TEST(RestoreTargets, ManyFilesOfOneFolder)
{
    TFileTransferList list;
    TRestoreTargets targets;
    targets.Reset(list);
    const auto folders = std::make_shared<const TEntryFolders>(TEntryFolders{"/b/", "/t/"});
    constexpr int Files = 5000;
    for (int i = 0; i < Files; ++i) {
        const QString name = QString("file%1.txt").arg(i);
        targets.Insert(list.AddEntry(name, TFileTransferInfo(ftFile, folders, name, name, 0, 0, 0, 1, 1, false,
                                                             false, false, true)));
    }
    for (int i = 0; i < Files; ++i) {
        ASSERT_EQ(targets.Find("/t/", QString("file%1.txt").arg(i)), i);
        ASSERT_FALSE(targets.Contains(QString("/t/file%1.txT").arg(i)));
    }
}

} // namespace
