/*
 * Exercises the file helpers on a real temporary tree and checks two things after each call: the
 * result, given as a Windows error number or a bool, and what is then on disk. The fixture
 * supplies the tree: its own helpers take names relative to the root, while the functions under
 * test get the full name from Path(). Tests build their entries first, then narrow modes or set
 * times, because later writes would disturb both. The prefix rule test is the exception, as it
 * compares strings and touches no files. Tests that need a second file system skip themselves when
 * none can be mounted.
 */
#include "core/fs/XlFileUtils.h"
#include "core/text/SystemErrors.h"

#include "tests/core/FileTestTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vxtest::FileTree;
using vxtest::ReadFile;

namespace {

TEST(MakeLongPath, PrefixRule)
{
    // The drive prefix is 3 characters, so these names are 3 + 244 = 247 and 3 + 245 = 248
    // characters long. 247 is the longest drive path that stays as it is; one more character
    // brings the prefix.
    const QString drive247 = "C:\\" + QString(244, 'a');
    const QString drive248 = "C:\\" + QString(245, 'a');
    // Names that start with two backslashes get the UNC form at any length, while names that
    // already carry the prefix come back unchanged, so applying the function twice does no harm.
    // Without a drive or a double backslash even 300 characters stay bare.
    const struct {
        QString In;
        QString Out;
    } cases[] = {
        {drive247, drive247},
        {drive248, "\\\\?\\" + drive248},
        {"\\\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\?\\" + drive248, "\\\\?\\" + drive248},
        {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
        {"\\\\.\\device", "\\\\?\\UNC\\.\\device"},
        {QString(300, 'r'), QString(300, 'r')},
        {"/" + QString(300, 'p'), "/" + QString(300, 'p')},
        {"", ""},
        {"C", "C"},
        {"C:..\\x", "C:..\\x"},
    };
    // The input is cut to 20 characters in the message, so that a failing long row stays readable.
    for (const auto &c : cases)
        EXPECT_EQ(MakeLongPath(c.In), c.Out) << c.In.left(20).toStdString();
}

// Adds nothing to FileTree; it gives the tests their own suite name.
class XlFileUtilsTest : public FileTree
{
};

TEST_F(XlFileUtilsTest, Deleting)
{
    EXPECT_EQ(XlDeleteFile(Path("missing"), true), int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(XlDeleteFile(Path("missing"), false), int(ERROR_FILE_NOT_FOUND));
    // A missing parent folder is told apart from a missing name in a folder that exists.
    EXPECT_EQ(XlDeleteFile(Path("nofolder/x"), false), int(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(XlDeleteFileIfExists(Path("missing"), true), 0);

    // The existence test follows links: a dangling link is left alone.
    Link(Path("gone"), "dangling");
    EXPECT_EQ(XlDeleteFileIfExists(Path("dangling"), true), 0);
    EXPECT_TRUE(Exists("dangling"));
    // The plain delete works on the link itself, so the name that counted as absent above is
    // removed here.
    EXPECT_TRUE(XlTryDeleteFile(Path("dangling"), true));
    EXPECT_FALSE(Exists("dangling"));

    Write("ro");
    // Removing a name needs write access to its folder, not to the file, but the read-only bits
    // must not make the helper refuse either.
    SetMode("ro", 0444);
    EXPECT_EQ(XlDeleteFile(Path("ro"), true), 0);
    EXPECT_FALSE(Exists("ro"));

    MkDir("dir");
    // A folder is refused as a file and has to survive this call, because the next steps remove it
    // properly.
    EXPECT_EQ(XlDeleteFile(Path("dir"), false), int(ERROR_ACCESS_DENIED));
    SetMode("dir", 0555);
    EXPECT_EQ(XlRemoveDirEx(Path("dir"), true), 0);
    EXPECT_FALSE(Exists("dir"));
    Write("full/f");
    // The file inside blocks the removal; nothing is deleted recursively.
    EXPECT_EQ(XlRemoveDir(Path("full")), int(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(XlRemoveDirEx(Path("missing"), true), int(ERROR_FILE_NOT_FOUND));
}

// Removing an entry of a folder of this user that lacks its owner's write
// access, as the copy of a read-only folder does: the folder
// opens for the removal and keeps its bits after; a folder that does not
// need it is left as it is, and a link named as the folder is never opened.
// Both callers rely on it: deleting in the runs (XlDeleteFile,
// XlRemoveDirEx) and the cleanup. As an unprivileged user: root removes
// anything anyway.
TEST_F(XlFileUtilsTest, RemovingInAReadOnlyFolderKeepsItsBits)
{
    if (vxtest::RanAsUnprivilegedUser())
        return;
    // These are 0555 and 0755: they differ only in the owner's write bit, the one that decides
    // whether an entry can be removed.
    constexpr mode_t ReadOnly = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    constexpr mode_t Open = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    // Entry is the name handed to the removal, Holder the real folder behind it. They differ in
    // the link row, where the bits must be checked on the folder and not on the link.
    struct Case
    {
        const char *What;
        const char *Entry;  // removed
        bool Folder;        // an empty folder, else a file
        const char *Holder; // the real folder that holds it
        mode_t Bits;        // of the holder, before and after
        int Result;
    };
    const Case cases[] = {
        {"file in a read-only folder", "ro/f.txt", false, "ro", ReadOnly, 0},
        {"folder in a read-only folder", "ro/sub", true, "ro", ReadOnly, 0},
        {"file in a writable folder", "rw/f.txt", false, "rw", Open, 0},
        {"file named through a link to a read-only folder", "link/f.txt", false, "ro", ReadOnly,
         int(ERROR_ACCESS_DENIED)},
        {"missing file in a read-only folder", "ro/none", false, "ro", ReadOnly, int(ERROR_FILE_NOT_FOUND)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString holder = QString::fromLatin1(c.Holder);
        // Swaps the first part of the entry for the real folder: "link/f.txt" with holder "ro"
        // gives "ro/f.txt". The entry can so be made before the link exists.
        const QString made = holder + QString::fromLatin1(c.Entry).mid(QString::fromLatin1(c.Entry).indexOf('/'));
        // The row ending in "none" gets only its holder, so its entry is missing from the start.
        if (c.Folder)
            MkDir(made);
        else if (!QString::fromLatin1(c.Entry).endsWith("none"))
            Write(made);
        else
            MkDir(holder);
        Link(Path("ro"), "link");
        // The bits go on last, since an unprivileged user could not create the entry in a folder
        // of mode 0555.
        SetMode(holder, c.Bits);
        const int rc = c.Folder ? XlRemoveDirEx(Path(c.Entry), true) : XlDeleteFile(Path(c.Entry), true);
        EXPECT_EQ(rc, c.Result);
        EXPECT_EQ(Mode(holder) & ALLPERMS, c.Bits);
        // Gives the owner full access again, so that the entry can be made anew below and the
        // holder can be emptied at the end.
        SetMode(holder, S_IRWXU);
        // Only the refused removal leaves an entry behind; in the missing row there was none to
        // begin with.
        EXPECT_EQ(Exists(made), c.Result != 0 && c.Result != int(ERROR_FILE_NOT_FOUND));
        // Not through the runs' wrappers: the same for the cleanup's call.
        if (c.Result == 0) {
            if (c.Folder)
                MkDir(made);
            else
                Write(made);
            SetMode(holder, c.Bits);
            EXPECT_EQ(RemoveInReadOnlyFolder(Path(c.Entry), c.Folder), 0);
            EXPECT_EQ(Mode(holder) & ALLPERMS, c.Bits);
            SetMode(holder, S_IRWXU);
            EXPECT_FALSE(Exists(made));
        }
        // The next row makes the same names again, so the link and the holder must both be gone by
        // then.
        QFile::remove(Path("link"));
        QDir(Path(holder)).removeRecursively();
    }
}

TEST_F(XlFileUtilsTest, MoveNeverReplaces)
{
    Write("a", "first");
    Write("b", "second");
    // A taken target is an error, and both files must keep their contents, not just the target.
    EXPECT_EQ(XlMoveFile(Path("a"), Path("b")), int(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadFile(Path("a")), "first");
    EXPECT_EQ(ReadFile(Path("b")), "second");
    EXPECT_EQ(XlMoveFile(Path("a"), Path("c")), 0);
    EXPECT_EQ(ReadFile(Path("c")), "first");
    EXPECT_FALSE(Exists("a"));
    EXPECT_EQ(XlMoveFile(Path("a"), Path("d")), int(ERROR_FILE_NOT_FOUND));
    // The source exists here, so the result can only speak of the target's missing folder.
    EXPECT_EQ(XlMoveFile(Path("c"), Path("nofolder/d")), int(ERROR_PATH_NOT_FOUND));

    EXPECT_EQ(XlMoveFileWithAttr(Path("c"), Path("e"), int(faReadOnly)), 0);
    // Read-only means that no write bit is left for owner, group or others.
    EXPECT_EQ(Mode("e") & 0222, mode_t(0));
    EXPECT_EQ(XlMoveFileWithAttr(Path("c"), Path("f"), 0), int(ERROR_FILE_NOT_FOUND));
}

TEST_F(XlFileUtilsTest, MoveToAnotherFileSystemCopiesThenDeletes)
{
    // A rename cannot cross file systems, so a second one forces the move to copy the data and
    // then delete the source.
    if (!MountSmallTmpfs("other", "1m"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("src", "payload");
    // An unusual mode and an old time: a copy that merely took the defaults for new files would
    // not match them.
    SetMode("src", 0604);
    SetMTime("src", 1300000000);
    Write("other/taken", "keep");

    // The taken name is refused on this path as well, and the source must not be deleted after a
    // copy that never took place.
    EXPECT_EQ(XlMoveFile(Path("src"), Path("other/taken")), int(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadFile(Path("other/taken")), "keep");
    EXPECT_TRUE(Exists("src"));

    EXPECT_EQ(XlMoveFile(Path("src"), Path("other/moved")), 0);
    EXPECT_FALSE(Exists("src"));
    EXPECT_EQ(ReadFile(Path("other/moved")), "payload");
    EXPECT_EQ(Mode("other/moved"), mode_t(0604));
    EXPECT_EQ(MTime("other/moved").tv_sec, 1300000000);
    // The full listing also shows that the copy left no temporary name behind.
    EXPECT_EQ(Names("other"), QStringList({"moved", "taken"}));

    MkDir("folder");
    // Only files are copied across; a folder is refused and stays where it was.
    EXPECT_EQ(XlMoveFile(Path("folder"), Path("other/folder")), int(ERROR_NOT_SAME_DEVICE));
    EXPECT_TRUE(Exists("folder"));
}

TEST_F(XlFileUtilsTest, MoveToAFullFileSystemLeavesTheSource)
{
    if (!MountSmallTmpfs("small", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // 512 KiB is eight times the size of the target file system, so the copy has to fail while
    // writing.
    Write("big", QByteArray(512 * 1024, 'x'));
    EXPECT_EQ(XlMoveFile(Path("big"), Path("small/big")), int(ERROR_DISK_FULL));
    EXPECT_EQ(GetFileSize64(Path("big")), 512 * 1024);
    // The partly written target must be removed, otherwise a cut-off file would pass for a
    // finished move.
    EXPECT_TRUE(Names("small").isEmpty());
}

TEST_F(XlFileUtilsTest, TimesAndQueries)
{
    TFileTimestamps ts;
    ts.Valid = true;
    ts.LastWriteTime = UnixTimeToFileTime(1000000000);
    // An ordinary user cannot change the times of the root folder, yet the call has to report
    // success for it.
    EXPECT_EQ(XlSetDirTimestamps("/", ts, false, true), 0);
    MkDir("d");
    EXPECT_EQ(XlSetDirTimestamps(Path("d"), ts, false, false), 0);
    EXPECT_EQ(MTime("d").tv_sec, 1000000000);
    XlGetDirTimestamps(Path("d"), true, ts);
    EXPECT_TRUE(ts.Valid);
    // The same variable still holds valid times from the call before, so a failed query must clear
    // Valid itself.
    XlGetDirTimestamps(Path("missing"), true, ts);
    EXPECT_FALSE(ts.Valid);

    int code = 0;
    EXPECT_FALSE(XlCheckDirAccess(Path("missing"), code));
    EXPECT_EQ(code, int(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(XlCheckDirAccess(Path("d"), code));

    Write("f", "abc");
    EXPECT_EQ(XlGetFileSize(Path("f")), 3);
    // The default comes back only when the file is missing; the variant without one gives 0
    // instead.
    EXPECT_EQ(XlFileAgeDef(Path("missing"), 42.0), 42.0);
    EXPECT_EQ(XlFileAge(Path("missing")), 0);
    EXPECT_GT(XlFileAgeDef(Path("f"), 42.0), 42.0);
    EXPECT_TRUE(XlForceDirectories(Path("x/y/z")));
    EXPECT_TRUE(XlDirectoryExists(Path("x/y/z")));
    // An empty name raises an exception, unlike a folder that cannot be made, which gives false.
    EXPECT_THROW(XlForceDirectories(QString()), EInOutError);
}

// A folder of copies whose times already stand is not written at all: its
// status change time stays, so a run over an unchanged tree dirties none.
TEST_F(XlFileUtilsTest, FolderTimesThatStandAreNotWrittenAgain)
{
    // Setting the times of an entry also moves its status change time, and that one cannot be set
    // by the caller, so it betrays a write even when the same values are written. Seconds and
    // nanoseconds are joined into one number because two changes can fall in the same second.
    const auto ctime = [this](const char *Rel) {
        struct stat st {};
        ::lstat(Native(Rel).constData(), &st);
        return std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    };
    const auto atime = [this](const char *Rel) {
        struct stat st {};
        ::lstat(Native(Rel).constData(), &st);
        return st.st_atim.tv_sec;
    };
    TFileTimestamps ts;
    ts.Valid = true;
    ts.LastWriteTime = UnixTimeToFileTime(1000000000);
    ts.LastAccessTime = UnixTimeToFileTime(1100000000);
    // Each variant differs from ts in a single time, so a row shows which difference leads to a
    // write.
    TFileTimestamps otherAccess = ts;
    otherAccess.LastAccessTime = UnixTimeToFileTime(1200000000);
    TFileTimestamps otherWrite = ts;
    otherWrite.LastWriteTime = UnixTimeToFileTime(1050000000);
    // AllTimes decides whether the access time counts: the same otherAccess is ignored when it is
    // false and written when it is true.
    const struct {
        const char *What;
        const TFileTimestamps &Times;
        bool AllTimes;
        bool Written;
        time_t Access; // afterwards
        time_t Write;
    } cases[] = {
        {"both stand", ts, true, false, 1100000000, 1000000000},
        {"the write time stands, the access time is not set", otherAccess, false, false, 1100000000, 1000000000},
        {"the access time differs", otherAccess, true, true, 1200000000, 1000000000},
        {"the write time differs", otherWrite, false, true, 1100000000, 1050000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        MkDir("d");
        // Brings the new folder to the state that the row's times are compared with; without it
        // the remaining checks would mean nothing.
        ASSERT_EQ(XlSetDirTimestamps(Path("d"), ts, false, true), 0);
        const std::int64_t before = ctime("d");
        // Until the file system's clock has moved on, a write could keep the
        // status change time as it was.
        timespec now {};
        // Bounds the wait, so that a clock that stands still or lags behind cannot hang the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            ::usleep(1000);
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        } while (std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec <= before
                 && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(XlSetDirTimestamps(Path("d"), c.Times, false, c.AllTimes), 0);
        EXPECT_EQ(ctime("d") != before, c.Written);
        EXPECT_EQ(atime("d"), c.Access);
        EXPECT_EQ(MTime("d").tv_sec, c.Write);
        // The next row needs a folder of its own with a fresh status change time.
        ASSERT_EQ(::rmdir(Native("d").constData()), 0);
    }
}

TEST_F(XlFileUtilsTest, ForcedDirectoriesMakeEveryMissingLevelAndRefuseFilesInTheWay)
{
    MkDir("real");
    Write("file");
    Link(Path("real"), "link");
    // The rows run in order and build on each other: "a/b" is already there because "a/b/c/d" made
    // it.
    const struct {
        const char *Dir;
        bool Made;
        int Errno; // when not made
    } cases[] = {
        {"new", true, 0},
        {"a/b/c/d", true, 0},
        {"a/b/e/", true, 0},      // a trailing delimiter
        {"a//b//f", true, 0},     // doubled delimiters
        {"a/b", true, 0},         // already there
        {"link/under", true, 0},  // a level that is a link to a folder is followed
        {"file", false, ENOTDIR}, // a file in the folder's place
        {"file/x/y", false, ENOTDIR},
    };
    for (const auto &c : cases) {
        // A successful call need not reset errno, so an old value could otherwise pass for this
        // row's error.
        errno = 0;
        EXPECT_EQ(XlForceDirectories(Path(c.Dir)), c.Made) << c.Dir;
        if (c.Made) {
            EXPECT_TRUE(XlDirectoryExists(Path(c.Dir))) << c.Dir;
        } else {
            EXPECT_EQ(errno, c.Errno) << c.Dir;
        }
    }
    // The level made through the link has to appear in the folder the link points to.
    EXPECT_TRUE(XlDirectoryExists(Path("real/under")));
    // A folder that refuses new entries: the error of the level that failed.
    if (::geteuid() != 0) {
        MkDir("closed");
        SetMode("closed", 0555);
        errno = 0;
        // The first level already fails, and its EACCES must reach the caller instead of an error
        // about the level below it.
        EXPECT_FALSE(XlForceDirectories(Path("closed/x/y")));
        EXPECT_EQ(errno, EACCES);
        SetMode("closed", 0755);
    }
}

TEST_F(XlFileUtilsTest, AttributesOfANewFileAreSetInItsFolderAsByName)
{
    MkDir("d");
    // O_PATH gives a handle that only marks the place of the folder, enough for calls that take a
    // folder and a name.
    const int dir = ::open(Native("d").constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // Before is the mode the file starts with; both directions are covered, setting read-only and
    // lifting it, as well as the two cases where nothing changes.
    const struct {
        const char *Name;
        mode_t Before;
        int Attr;
        bool ReadOnly;
    } cases[] = {
        {"plain", 0644, int(faArchive), false},
        {"to-ro", 0644, int(faArchive | faReadOnly), true},
        {"from-ro", 0444, int(faArchive), false},
        {"stays-ro", 0444, int(faArchive | faReadOnly), true},
    };
    for (const auto &c : cases) {
        const QString rel = QStringLiteral("d/") + c.Name;
        Write(rel);
        SetMode(rel, c.Before);
        EXPECT_EQ(XlNewFileSetAttrAt(dir, Path(rel), c.Attr), 0) << c.Name;
        const int attr = XlFileGetAttr(Path(rel));
        EXPECT_EQ((attr & int(faReadOnly)) != 0, c.ReadOnly) << c.Name;
        EXPECT_NE(attr & int(faArchive), 0) << c.Name;
        EXPECT_EQ(Mode(rel) & 0444, mode_t(0444)) << c.Name << ": read bits kept";
    }
    // Gone, or a link in the file's place: the link's target stays as it was.
    EXPECT_EQ(XlNewFileSetAttrAt(dir, Path("d/missing"), int(faArchive | faReadOnly)), int(ERROR_FILE_NOT_FOUND));
    Write("target");
    SetMode("target", 0644);
    Link(Path("target"), "d/link");
    // The call reports success although the link's target keeps its write bits, so 0 does not
    // prove that a file became read-only.
    EXPECT_EQ(XlNewFileSetAttrAt(dir, Path("d/link"), int(faArchive | faReadOnly)), 0);
    EXPECT_EQ(Mode("target"), mode_t(0644));
    ::close(dir);
}

} // namespace
