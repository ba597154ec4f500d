#include "core/fs/FolderHandle.h"
#include "core/fs/FileUtils.h"

#include "tests/core/FileTestTree.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::FileTree;

namespace {

class FolderHandleTest : public FileTree
{
protected:
    void SetUp() override
    {
        MkDir("base/a/b");
        MkDir("outside");
        Write("base/a/file");
        Link(Path("outside"), "base/a/link");
    }
    // The folder a handle stands for is the folder Rel names now.
    bool IsFolder(const TFolderHandle &H, const QString &Rel) const { return H.IsAt(Path(Rel)); }
};

TEST_F(FolderHandleTest, PartsBelowTheBaseAreNeverFollowed)
{
    const struct {
        const char *Sub;
        int Errno;
    } cases[] = {
        {"", 0},     {"a", 0},         {"a/b", 0},      {"a//b/", 0}, {"a/link", ELOOP},
        {"a/file", ENOTDIR}, {"a/missing", ENOENT}, {"a/..", EINVAL}, {"../base", EINVAL},
    };
    for (const auto &c : cases) {
        std::shared_ptr<TFolderHandle> h;
        const int rc = TFolderHandle::OpenBelow(Path("base"), c.Sub, h);
        if (c.Errno == ELOOP) {
            EXPECT_TRUE(rc == ELOOP || rc == ENOTDIR) << c.Sub << ": " << rc;
        } else {
            EXPECT_EQ(rc, c.Errno) << c.Sub;
        }
        EXPECT_EQ(bool(h), rc == 0) << c.Sub;
    }
    // The base itself is followed: it is the folder the task names.
    Link(Path("base"), "baselink");
    std::shared_ptr<TFolderHandle> h;
    ASSERT_EQ(TFolderHandle::OpenBelow(Path("baselink"), "a", h), 0);
    EXPECT_TRUE(IsFolder(*h, "base/a"));
}

// Missing parts are made one in the other, opened as made: a link or a
// file on the way ends the walk, and nothing is made where a link points.
TEST_F(FolderHandleTest, PartsAreMadeBelowTheBaseNeverThroughALink)
{
    const struct {
        const char *Sub;
        int Errno;
        int Made;
    } cases[] = {
        {"a/b", 0, 0},          {"a/new", 0, 1},           {"a/new/deeper/end", 0, 2},
        {"a/link/x", ELOOP, 0}, {"a/file/x", ENOTDIR, 0}, {"a/../x", EINVAL, 0},
    };
    for (const auto &c : cases) {
        std::shared_ptr<TFolderHandle> h;
        int made = -1;
        const int rc = TFolderHandle::MakeBelow(Path("base"), c.Sub, h, &made);
        if (c.Errno == ELOOP) {
            EXPECT_TRUE(rc == ELOOP || rc == ENOTDIR) << c.Sub << ": " << rc;
        } else {
            EXPECT_EQ(rc, c.Errno) << c.Sub;
        }
        EXPECT_EQ(made, c.Made) << c.Sub;
        EXPECT_EQ(bool(h), rc == 0) << c.Sub;
        if (h) {
            EXPECT_TRUE(IsFolder(*h, QStringLiteral("base/") + c.Sub)) << c.Sub;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(Path("outside/x")));
    EXPECT_FALSE(QFileInfo::exists(Path("base/x")));
}

TEST_F(FolderHandleTest, AChildIsWhatOpeningBelowGivesForOnePartMore)
{
    std::shared_ptr<TFolderHandle> a;
    ASSERT_EQ(TFolderHandle::OpenBelow(Path("base"), "a", a), 0);
    const struct {
        const char *Name;
        int Errno;
    } cases[] = {
        {"b", 0}, {"link", ELOOP}, {"file", ENOTDIR}, {"missing", ENOENT}, {"..", EINVAL}, {"b/c", EINVAL}, {"", EINVAL},
    };
    for (const auto &c : cases) {
        std::shared_ptr<TFolderHandle> child;
        const int rc = a->OpenChild(c.Name, child);
        if (c.Errno == ELOOP) {
            EXPECT_TRUE(rc == ELOOP || rc == ENOTDIR) << c.Name << ": " << rc;
        } else {
            EXPECT_EQ(rc, c.Errno) << c.Name;
        }
        EXPECT_EQ(bool(child), rc == 0) << c.Name;
    }
    std::shared_ptr<TFolderHandle> b;
    ASSERT_EQ(a->OpenChild("b", b), 0);
    EXPECT_TRUE(IsFolder(*b, "base/a/b"));

    // The parent moved away and a link to another folder put in its place:
    // the child is still opened in the folder the parent's handle holds.
    ASSERT_EQ(::rename(Native("base/a").constData(), Native("base/a.moved").constData()), 0);
    MkDir("outside/b");
    Link(Path("outside"), "base/a");
    std::shared_ptr<TFolderHandle> again;
    ASSERT_EQ(a->OpenChild("b", again), 0);
    EXPECT_TRUE(IsFolder(*again, "base/a.moved/b"));
    EXPECT_FALSE(IsFolder(*again, "outside/b"));
}

TEST_F(FolderHandleTest, AFolderIsFinishedThroughItsParentOnlyWhereItStillIs)
{
    MkDir("base/a/.hidden");
    MkDir("base/a/ro");
    SetMode("base/a/ro", 0555);
    std::shared_ptr<TFolderHandle> a;
    ASSERT_EQ(TFolderHandle::OpenBelow(Path("base"), "a", a), 0);
    const struct {
        const char *Name;
        int Attr; // -1: not this folder
    } cases[] = {
        {"b", int(faDirectory | faArchive)},
        {".hidden", int(faDirectory | faArchive | faHidden)},
        {"ro", int(faDirectory | faArchive | faReadOnly)},
    };
    for (const auto &c : cases) {
        std::shared_ptr<TFolderHandle> child;
        ASSERT_EQ(a->OpenChild(c.Name, child), 0) << c.Name;
        EXPECT_EQ(child->UnmarkedAttrAt(*a, c.Name), c.Attr) << c.Name;
        // Asked under another name, or as a path: not there.
        EXPECT_EQ(child->UnmarkedAttrAt(*a, "file"), -1) << c.Name;
        EXPECT_EQ(child->UnmarkedAttrAt(*a, QString("../a/") + c.Name), -1) << c.Name;
    }
    std::shared_ptr<TFolderHandle> b;
    ASSERT_EQ(a->OpenChild("b", b), 0);
    // Replaced by a link to another folder, or by another folder: the
    // handle's folder is no longer there, nothing goes through the name.
    ASSERT_EQ(::rename(Native("base/a/b").constData(), Native("base/a/b.moved").constData()), 0);
    Link(Path("outside"), "base/a/b");
    EXPECT_EQ(b->UnmarkedAttrAt(*a, "b"), -1);
    ASSERT_EQ(::unlink(Native("base/a/b").constData()), 0);
    MkDir("base/a/b");
    EXPECT_EQ(b->UnmarkedAttrAt(*a, "b"), -1);
    ASSERT_EQ(::rmdir(Native("base/a/b").constData()), 0);
    EXPECT_EQ(b->UnmarkedAttrAt(*a, "b"), -1);
    EXPECT_EQ(b->UnmarkedAttrAt(*a, "b.moved"), int(faDirectory | faArchive));
}

} // namespace
