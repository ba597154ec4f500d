/*
 * Checks how a settings folder is kept to its owner, first as a decision on one entry's mode and
 * ownership, then on a real folder in a temporary tree. The second test depends on its order: it
 * sets wide modes, lets MakeFolderPrivate narrow them, and after that names the folder with
 * SetPrivateFolder, which changes what NewFileModeIn and ReplaceFileWhole do there. The named
 * folder and the umask outlast the calls that set them, so the test resets both.
 */
#include "core/fs/PrivateFolder.h"
#include "core/fs/WholeFile.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;
constexpr mode_t OwnerFolder = S_IRWXU;
constexpr mode_t SharedFile = OwnerOnly | S_IRGRP | S_IROTH;
constexpr mode_t SharedFolder = OwnerFolder | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;

TEST(PrivateFolder, WhatIsTightened)
{
    struct Case
    {
        const char *What;
        mode_t Mode;
        bool Owned;
        TPrivateAction Action;
    };
    // One bit for group or others is enough to tighten an owned file, whether read (0644), write
    // (0620) or exec (0601). A file of mode 0 has nothing to take away. A link's own bits do not
    // control access, so even 0777 is left.
    const Case cases[] = {
        {"a shared folder", S_IFDIR | SharedFolder, true, TPrivateAction::Tighten},
        {"a private folder", S_IFDIR | OwnerFolder, true, TPrivateAction::Leave},
        {"a file others may read", S_IFREG | SharedFile, true, TPrivateAction::Tighten},
        {"a file only the group may write", S_IFREG | OwnerOnly | S_IWGRP, true, TPrivateAction::Tighten},
        {"a file others may only run", S_IFREG | OwnerOnly | S_IXOTH, true, TPrivateAction::Tighten},
        {"a private file", S_IFREG | OwnerOnly, true, TPrivateAction::Leave},
        {"a file nobody may read", S_IFREG, true, TPrivateAction::Leave},
        {"another user's file", S_IFREG | SharedFile, false, TPrivateAction::Leave},
        {"another user's folder", S_IFDIR | SharedFolder, false, TPrivateAction::Leave},
        {"a link", S_IFLNK | S_IRWXU | S_IRWXG | S_IRWXO, true, TPrivateAction::Leave},
        {"a pipe", S_IFIFO | SharedFile, true, TPrivateAction::Leave},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PrivateEntryAction(c.Mode, c.Owned), c.Action) << c.What;
}

mode_t ModeOf(const QString &Path)
{
    struct stat st;
    // lstat looks at a link itself, not its target. The mask cuts off the file type but keeps the
    // set-id and sticky bits. A failed call gives mode_t(-1), which equals no real mode, so a
    // missing file fails the comparison.
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mode & ALLPERMS : mode_t(-1);
}

// The settings folder as an older version left it: the folder and its
// files become their owner's, what is below them and what a link leads to
// stay as they are; new files there are made private once it is named so.
TEST(PrivateFolder, TheFolderAndItsFilesBecomeTheOwners)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    ::chmod(QFile::encodeName(top.path()).constData(), SharedFolder);
    const QString dir = top.filePath("Voskarex6");
    ASSERT_TRUE(QDir().mkpath(dir + "/FtpTimes"));
    vxtest::WriteFile(dir + "/Voskarex.ini", "x");
    vxtest::WriteFile(dir + "/Voskarex.log", "x");
    vxtest::WriteFile(dir + "/FtpTimes/record", "x");
    vxtest::WriteFile(top.filePath("outside.txt"), "x");
    // The target is relative to the link's folder and leads to outside.txt beside it, whose mode
    // shows later whether the link was followed.
    ASSERT_EQ(::symlink("../outside.txt", QFile::encodeName(dir + "/link.txt").constData()), 0);
    for (const QString &f : {dir, dir + "/FtpTimes"})
        ::chmod(QFile::encodeName(f).constData(), SharedFolder);
    for (const QString &f : {dir + "/Voskarex.ini", dir + "/FtpTimes/record", top.filePath("outside.txt")})
        ::chmod(QFile::encodeName(f).constData(), SharedFile);
    ::chmod(QFile::encodeName(dir + "/Voskarex.log").constData(), SharedFile | S_IWGRP);

    // Before the folder is named private the answer is 0666, which the umask narrows when the file
    // is created.
    EXPECT_EQ(NewFileModeIn(dir + "/new.ini"), mode_t(OwnerOnly | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH));
    EXPECT_EQ(MakeFolderPrivate(dir), QStringList());
    EXPECT_EQ(ModeOf(dir), OwnerFolder);
    EXPECT_EQ(ModeOf(dir + "/Voskarex.ini"), OwnerOnly);
    EXPECT_EQ(ModeOf(dir + "/Voskarex.log"), OwnerOnly);
    EXPECT_EQ(ModeOf(dir + "/FtpTimes"), SharedFolder);
    EXPECT_EQ(ModeOf(dir + "/FtpTimes/record"), SharedFile);
    EXPECT_EQ(ModeOf(top.filePath("outside.txt")), SharedFile);
    // Twice is the same; a folder that is not there is nothing to do.
    EXPECT_EQ(MakeFolderPrivate(dir), QStringList());
    EXPECT_EQ(MakeFolderPrivate(top.filePath("missing")), QStringList());

    // New files in the folder named private are private, whatever the
    // umask; elsewhere (below it too) the umask decides.
    const mode_t old = ::umask(S_IWGRP | S_IWOTH);
    // Named with a trailing slash, yet it has to cover dir + "/new.ini" all the same.
    SetPrivateFolder(dir + "/");
    EXPECT_EQ(NewFileModeIn(dir + "/new.ini"), OwnerOnly);
    EXPECT_NE(NewFileModeIn(dir + "/FtpTimes/new"), OwnerOnly);
    // A neighbour folder whose path merely begins with the same text; comparing bare prefixes
    // would wrongly include it.
    EXPECT_NE(NewFileModeIn(dir + "x/new.ini"), OwnerOnly);
    ASSERT_EQ(ReplaceFileWhole(dir + "/new.ini", QByteArray("[A]\r\n")), 0);
    ASSERT_EQ(ReplaceFileWhole(top.filePath("shared.ini"), QByteArray("[A]\r\n")), 0);
    // An empty name ends the private treatment, so later tests in this process get ordinary modes.
    SetPrivateFolder(QString());
    ::umask(old);
    EXPECT_EQ(ModeOf(dir + "/new.ini"), OwnerOnly);
    // Written under umask 022 outside the private folder: 0666 without 022 is 0644.
    EXPECT_EQ(ModeOf(top.filePath("shared.ini")), SharedFile);
}

} // namespace
