#include "core/fs/FolderHandle.h"

#include "tests/core/FileTestTree.h"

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

} // namespace
