#include "core/fs/FolderWalk.h"

#include "tests/core/FileTestTree.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

using vxtest::FileTree;

namespace {

class FolderWalkTest : public FileTree
{
protected:
    void SetUp() override
    {
        MkDir("base/a/b");
        MkDir("outside");
        Write("base/a/file");
        Walk.Reset(Path("base"));
    }
    // Opens Rel below the tree, made where Create; the errno.
    int Open(const QString &Rel, bool Create = false)
    {
        Made.clear();
        return Walk.Open(Path(Rel), Create, Folder, Blocked, &Made);
    }
    int OpenFds() const
    {
        const QDir fds(QStringLiteral("/proc/self/fd"));
        return int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    }
    TFolderWalk Walk;
    std::shared_ptr<TFolderHandle> Folder;
    QString Blocked;
    QStringList Made;
};

// One walk after another, each on from the folders the last one held: a
// link or a file met on a part not held yet is refused and named, and
// nothing is made where it points.
TEST_F(FolderWalkTest, EachWalkGoesOnFromTheLastNeverThroughALink)
{
    const struct {
        const char *Rel;
        bool Create;
        int Errno; // ELOOP: a link, refused as ELOOP or ENOTDIR
        const char *Blocked;
        QStringList Made;
    } cases[] = {
        {"base", false, 0, "", {}},
        {"base/a/b", false, 0, "", {}},
        {"base/a/b/c/d", false, ENOENT, "", {}},
        {"base/a/b/c/d", true, 0, "", {"base/a/b/c", "base/a/b/c/d"}},
        {"base/a/b/c/e", true, 0, "", {"base/a/b/c/e"}},
        {"base/a/link/x", true, ELOOP, "base/a/link", {}},
        {"base/a/file/x", true, ENOTDIR, "base/a/file", {}},
        {"base/a/../x", true, EINVAL, "base/a/..", {}},
        {"outside/x", true, EXDEV, "outside/x", {}},
        {"base/a/b", true, 0, "", {}},
    };
    Link(Path("outside"), "base/a/link");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Rel);
        const int rc = Open(c.Rel, c.Create);
        if (c.Errno == ELOOP) {
            EXPECT_TRUE(rc == ELOOP || rc == ENOTDIR) << rc;
        } else {
            EXPECT_EQ(rc, c.Errno);
        }
        EXPECT_EQ(Blocked, *c.Blocked ? Path(c.Blocked) : QString());
        QStringList made;
        for (const QString &m : c.Made)
            made.append(Path(m));
        EXPECT_EQ(Made, made);
        EXPECT_EQ(bool(Folder), rc == 0);
        if (Folder) {
            EXPECT_TRUE(Folder->IsAt(Path(c.Rel)));
        }
    }
    EXPECT_TRUE(QDir(Path("outside")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("base/x")));
}

// What changes in the tree between two walks: a part not held is walked
// again and a link there refused; a held folder removed is looked for
// again by its name; a held folder moved aside for a link keeps its files,
// never the link's target.
TEST_F(FolderWalkTest, AChangedTreeIsNeverFollowedIntoALink)
{
    ASSERT_EQ(Open("base/a/b", true), 0);

    ASSERT_TRUE(QDir().mkpath(Path("base/x")));
    ASSERT_TRUE(QDir(Path("base/x")).removeRecursively());
    Link(Path("outside"), "base/x");
    const int rc = Open("base/x/y", true);
    EXPECT_TRUE(rc == ELOOP || rc == ENOTDIR) << rc;
    EXPECT_EQ(Blocked, Path("base/x"));

    ASSERT_EQ(Open("base/a/b", true), 0);
    ASSERT_TRUE(QDir(Path("base/a/b")).removeRecursively());
    MkDir("base/a/b");
    ASSERT_EQ(Open("base/a/b/c", true), 0);
    EXPECT_TRUE(Folder->IsAt(Path("base/a/b/c")));

    ASSERT_EQ(Open("base/a/b", true), 0);
    ASSERT_TRUE(QDir().rename(Path("base/a/b"), Path("base/a/aside")));
    Link(Path("outside"), "base/a/b");
    ASSERT_EQ(Open("base/a/b/new", true), 0);
    EXPECT_TRUE(Folder->IsAt(Path("base/a/aside/new")));
    EXPECT_TRUE(QDir(Path("outside")).isEmpty());
    EXPECT_TRUE(QFileInfo(Path("base/a/b")).isSymLink());

    // The root removed and made again: opened again by its name.
    ASSERT_TRUE(QDir(Path("base")).removeRecursively());
    MkDir("base");
    ASSERT_EQ(Open("base/z", true), 0);
    EXPECT_TRUE(Folder->IsAt(Path("base/z")));
}

// Only the folders of the last path stay open, however many were walked.
TEST_F(FolderWalkTest, OnlyTheLastPathIsHeldOpen)
{
    ASSERT_EQ(Open("base/a/b/c0", true), 0);
    Folder.reset();
    const int held = OpenFds();
    for (int i = 1; i < 200; ++i)
        ASSERT_EQ(Open(QStringLiteral("base/a/b/c%1/d").arg(i), true), 0);
    Folder.reset();
    EXPECT_LE(OpenFds(), held + 1);
    Walk.Reset(Path("base"));
    EXPECT_LE(OpenFds(), held - 4);
}

} // namespace
