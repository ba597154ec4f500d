// The folders a restore writes into: one of this user that lacks its
// owner's access is opened up while the run writes and gets its own bits
// back at the end, unless something else set them meanwhile.
#include "maintenance/TargetFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QStringList>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr mode_t Open = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr mode_t ReadOnly = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr mode_t ListOnly = S_IRUSR | S_IRGRP;
constexpr mode_t Private = S_IRUSR | S_IXUSR;
constexpr mode_t Shared = S_IRWXU | S_IRGRP | S_IXGRP;

mode_t BitsOf(const QString &Path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mode & ALLPERMS : mode_t(-1);
}

TEST(TargetFolders, AFolderWrittenIntoIsOpenedForItsOwnerAndGetsItsBitsBack)
{
    struct Case
    {
        const char *What;
        const char *Dir;     // below the target, opened to be written into
        const char *Folder;  // the folder whose bits are checked
        mode_t Before;       // its bits before the run (0: made by the run)
        mode_t While;        // while the run writes
        std::function<void(const QString &)> Meanwhile; // between the writes and the end
        mode_t After;
    };
    const auto setTo = [](mode_t Mode) {
        return [Mode](const QString &Path) { ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), Mode), 0); };
    };
    const auto nothing = [](const QString &) {};
    const Case cases[] = {
        {"read-only folder", "ro", "ro", ReadOnly, ReadOnly | S_IRWXU, nothing, ReadOnly},
        {"owner may not enter", "ro", "ro", ListOnly, ListOnly | S_IRWXU, nothing, ListOnly},
        {"writable folder", "rw", "rw", Open, Open, nothing, Open},
        {"parent of a folder the run makes", "ro/new", "ro", Private, Private | S_IRWXU, nothing, Private},
        {"bits set meanwhile", "ro", "ro", ReadOnly, ReadOnly | S_IRWXU, setTo(Shared), Shared},
        {"made read-only meanwhile", "ro", "ro", ReadOnly, ReadOnly | S_IRWXU, setTo(S_IRUSR | S_IXUSR),
         S_IRUSR | S_IXUSR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString folder = tmp.filePath(QString::fromLatin1(c.Folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.Before), 0);
        TTargetFolders folders;
        folders.Reset(tmp.path(), true);
        TTargetFolder out;
        QString blocked;
        QStringList made;
        ASSERT_EQ(folders.Open(tmp.filePath(QString::fromLatin1(c.Dir)), true, out, blocked, &made), 0);
        EXPECT_EQ(BitsOf(folder), c.While);
        // Opened again for the next file: nothing more happens.
        ASSERT_EQ(folders.Open(tmp.filePath(QString::fromLatin1(c.Dir)), true, out, blocked), 0);
        EXPECT_EQ(BitsOf(folder), c.While);
        c.Meanwhile(folder);
        folders.PutBackModes();
        EXPECT_EQ(BitsOf(folder), c.After);
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    }
}

// Opened only to look (no writes): the folder keeps its bits throughout;
// opened again after its bits were set, it is looked at again.
TEST(TargetFolders, AFolderOnlyReadIsLeftAloneAndOneSetSinceIsLookedAtAgain)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString ro = tmp.filePath("ro");
    ASSERT_TRUE(QDir().mkpath(ro));
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), ReadOnly), 0);
    TTargetFolders folders;
    folders.Reset(tmp.path(), true);
    TTargetFolder out;
    QString blocked;
    ASSERT_EQ(folders.Open(ro, false, out, blocked), 0);
    EXPECT_EQ(BitsOf(ro), ReadOnly);
    ASSERT_EQ(folders.Open(ro, true, out, blocked), 0);
    EXPECT_EQ(BitsOf(ro), ReadOnly | S_IRWXU);
    // Made read-only again by the folder pass, then written into by a link.
    ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), Private), 0);
    folders.OpenForWrites(out);
    EXPECT_EQ(BitsOf(ro), Private);
    folders.OpenForWrites(out, true);
    EXPECT_EQ(BitsOf(ro), Private | S_IRWXU);
    folders.PutBackModes();
    EXPECT_EQ(BitsOf(ro), Private);
    ::chmod(QFile::encodeName(ro).constData(), S_IRWXU);
}

// A target of thousands of folders: only the path opened last stays open
// (the folder written into and its parents), however many were opened,
// and folders opened up get their bits back all the same.
TEST(TargetFolders, OnlyThePathOpenedLastStaysOpen)
{
    const auto openHandles = [] { return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(); };
    if (!QFileInfo::exists("/proc/self/fd"))
        GTEST_SKIP() << "no /proc here to count open handles";
    constexpr int Folders = 400;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    for (int d = 0; d < Folders; d += 2) {
        const QString ro = tmp.filePath(QStringLiteral("ro%1").arg(d));
        ASSERT_TRUE(QDir().mkpath(ro));
        ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), ReadOnly), 0);
    }
    TTargetFolders folders;
    folders.Reset(tmp.path(), true);
    const qsizetype before = openHandles();
    TTargetFolder out;
    QString blocked;
    for (int d = 0; d < Folders; ++d) {
        // Read-only ones stand, the others are made, with a folder below each.
        const QString dir = tmp.filePath(QStringLiteral("%1%2/sub").arg(d % 2 == 0 ? "ro" : "new").arg(d));
        ASSERT_EQ(folders.Open(dir, true, out, blocked), 0) << dir.toStdString();
    }
    // The target, the last folder and the one below it.
    EXPECT_LE(openHandles() - before, 3);
    out = {};
    folders.PutBackModes();
    for (int d = 0; d < Folders; d += 2) {
        const QString ro = tmp.filePath(QStringLiteral("ro%1").arg(d));
        EXPECT_EQ(BitsOf(ro), ReadOnly) << ro.toStdString();
        ::chmod(QFile::encodeName(ro).constData(), S_IRWXU);
    }
}

} // namespace
