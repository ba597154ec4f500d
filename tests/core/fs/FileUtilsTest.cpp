/*
 * Checks copying, attributes, folder scans, deletion, streams and links on real files under Linux,
 * against Win32-style error codes and attribute bits. The fixture's tests build a small tree with
 * the helpers of FileTree, which take names relative to the test's folder, then call the code with
 * full paths from Path() and look at the disk again. The archive bit runs through many of them: a
 * mark in an extended attribute records the state in which a file was archived, and a missing or
 * outdated mark reads as the bit being set. Scans start with one of the FindFirst functions, go on
 * with FindNext while the code is 0 and end with FindClose; TFolderNames carries a listing from
 * one scan to the next. Several tests skip themselves where extended attributes, a mount or an
 * ordinary user account are not to be had.
 */
#include "core/fs/ArchiveMark.h"
#include "core/fs/FileUtils.h"
#include "core/fs/FileUtilsPrivate.h"
#include "core/fs/FolderHandover.h"
#include "core/text/SystemErrors.h"

#include "tests/core/FileTestTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

using vxtest::FileTree;
using vxtest::ReadFile;

namespace {

// Adds nothing to FileTree; the type of its own gives these tests their group name.
class FileUtilsTest : public FileTree
{
};

// --- Copying ---------------------------------------------------------------------

TEST_F(FileUtilsTest, CopyOntoReadOnlyDestKeepsSourceModeAndTime)
{
    Write("src.txt", "new contents");
    SetMode("src.txt", 0640);
    SetMTime("src.txt", 1600000000);
    Write("dst.txt", "old");
    // Without a write bit the old file cannot simply be opened for writing by an ordinary user, so
    // the copy has to get past the mode and still end with the source's 0640, not 0444.
    SetMode("dst.txt", 0444);

    // -1 asks for the source's own attributes. The 4-byte buffer splits the 12 bytes of "new
    // contents" into three rounds, so the loop is tested as well as a single read.
    CopyFileWithAttributes(Path("src.txt"), Path("dst.txt"), -1, 4);

    EXPECT_EQ(ReadFile(Path("dst.txt")), "new contents");
    EXPECT_EQ(Mode("dst.txt"), mode_t(0640));
    EXPECT_EQ(MTime("dst.txt").tv_sec, 1600000000);
    EXPECT_EQ(Names(""), QStringList({"dst.txt", "src.txt"})); // no temporary file left
}

TEST_F(FileUtilsTest, CopyAppliesGivenAttributes)
{
    Write("src", "x");
    SetMode("src", 0644);
    // Explicit attributes take the place of the source's: faReadOnly turns 0644 into 0444, taking
    // the write bit from the owner.
    CopyFileWithAttributes(Path("src"), Path("ro"), int(faReadOnly | faArchive), 1024);
    EXPECT_EQ(Mode("ro"), mode_t(0444));
    EXPECT_EQ(FileGetAttr(Path("ro")) & int(faReadOnly), int(faReadOnly));

    // A read-only source copied as writable gets its write bits back.
    SetMode("src", 0444);
    CopyFileWithAttributes(Path("src"), Path("rw"), int(faArchive), 1024);
    // Tests the owner's write bit alone; which other write bits come back is left open.
    EXPECT_TRUE(Mode("rw") & S_IWUSR);
}

TEST_F(FileUtilsTest, CopyTreatsNamesCaseSensitively)
{
    Write("a", "lower");
    // "a" and "A" are two files here. A comparison that ignored case would take this for a copy
    // onto itself and do nothing, and "A" would not exist.
    CopyFileWithAttributes(Path("a"), Path("A"), -1, 1024);
    EXPECT_EQ(ReadFile(Path("A")), "lower");
    // The very same name: nothing to do, no error.
    EXPECT_NO_THROW(CopyFileWithAttributes(Path("a"), Path("a"), -1, 1024));
    EXPECT_EQ(ReadFile(Path("a")), "lower");
}

TEST_F(FileUtilsTest, CopyOfExactBufferMultiple)
{
    // 1536 bytes are exactly three buffers of 512, so no short read announces the end of the file.
    // The copy must neither lose the last full block nor write one too many.
    const QByteArray data(3 * 512, 'z');
    Write("src", data);
    CopyFileWithAttributes(Path("src"), Path("dst"), -1, 512);
    EXPECT_EQ(ReadFile(Path("dst")), data);
    // CopyFileRaw reports through its return value, 0 for success, where CopyFileWithAttributes
    // throws ECopyError.
    EXPECT_EQ(CopyFileRaw(Path("src"), Path("raw"), 512), 0);
    EXPECT_EQ(ReadFile(Path("raw")), data);
}

// One failing copy and the error it must raise. Source, Dest and Named are relative to the test's
// folder; an empty Dest stands for a null destination string.
struct CopyFailure
{
    const char *Source;
    const char *Dest;
    int Code;
    const char *Message; // with %1 for the named file
    // The file the message must blame: the source when that cannot be used or no destination is
    // given, otherwise the destination.
    const char *Named;
};

TEST_F(FileUtilsTest, CopyFailuresNameFileAndCodeAndLeaveDestAlone)
{
    Write("src", "source");
    Write("dst", "complete");
    MkDir("dir");
    // 300 characters are more than the 255 bytes that usual Linux file systems allow for one name,
    // so this copy fails by its name alone, in an existing folder.
    const QString longName = QString(300, QLatin1Char('n'));
    // A folder in place of a file gives different codes by role: as the source it counts as not
    // found (2), as the destination it cannot be created (5). A missing folder above the
    // destination gives 3.
    const CopyFailure cases[] = {
        {"missing", "dst", 2, "File not found: \"%1\"", "missing"},
        {"src", "", 2, "File not found: \"%1\"", "src"},
        {"dir", "dst", 2, "File not found: \"%1\"", "dir"},
        {"src", "nofolder/dst", 3, "Error creating \"%1\"", "nofolder/dst"},
        {"src", "dir", 5, "Error creating \"%1\"", "dir"},
    };
    for (const CopyFailure &c : cases) {
        SCOPED_TRACE(c.Dest);
        // Path("") would give the test's own folder, an existing destination, so the empty entry
        // has to be passed on as a null string instead.
        const QString dest = QString::fromUtf8(c.Dest).isEmpty() ? QString() : Path(c.Dest);
        try {
            CopyFileWithAttributes(Path(c.Source), dest, -1, 1024);
            // Reached when the copy returns normally. A plain EXPECT_THROW would notice that too,
            // but would not let the code and the message be examined.
            ADD_FAILURE() << "no error";
        } catch (const ECopyError &e) {
            EXPECT_EQ(e.ErrorCode(), c.Code);
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message).arg(Path(c.Named)));
        }
    }
    try {
        CopyFileWithAttributes(Path("src"), Path(longName), -1, 1024);
        ADD_FAILURE() << "no error";
    } catch (const ECopyError &e) {
        EXPECT_EQ(e.ErrorCode(), int(ERROR_FILENAME_EXCED_RANGE));
    }
    // After six failed copies the old destination still has its contents, and the exact listing
    // shows that no partial or temporary file was left behind.
    EXPECT_EQ(ReadFile(Path("dst")), "complete");
    EXPECT_EQ(Names(""), QStringList({"dir", "dst", "src"}));
    EXPECT_TRUE(Names("dir").isEmpty());
}

TEST_F(FileUtilsTest, CopyOntoFullDiskReportsDiskFullAndLeavesNothing)
{
    // Mounting needs rights that a test run may not have, so a refusal skips the test and does not
    // fail it.
    if (!MountSmallTmpfs("small", "64k"))
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // 1 MiB is sixteen times what the 64 KiB file system can hold, so the disk runs full during
    // the writing and not when the file is created.
    Write("big", QByteArray(1024 * 1024, 'b'));
    Write("small/keep", "complete");
    try {
        CopyFileWithAttributes(Path("big"), Path("small/keep"), -1, 65536);
        ADD_FAILURE() << "no error";
    } catch (const ECopyError &e) {
        EXPECT_EQ(e.ErrorCode(), int(ERROR_DISK_FULL));
        // The message names the destination asked for, not a temporary file that the data may have
        // gone to.
        EXPECT_EQ(e.Message(), QStringLiteral("Error writing to \"%1\"").arg(Path("small/keep")));
    }
    // The old file outlives the failure, so the copy must not truncate it before the new data is
    // complete.
    EXPECT_EQ(ReadFile(Path("small/keep")), "complete");
    EXPECT_EQ(Names("small"), QStringList({"keep"}));
    // The raw copy writes to a name that did not exist, so after the failure it has to remove its
    // own partial file; the listing below would show it.
    EXPECT_EQ(CopyFileRaw(Path("big"), Path("small/raw"), 65536), int(ERROR_DISK_FULL));
    EXPECT_EQ(Names("small"), QStringList({"keep"}));
}

TEST_F(FileUtilsTest, CopyAltStreamsCopiesUserXattrsButNotTheArchiveMark)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes on this file system";
    Write("src");
    Write("dst");
    // Five bytes without a closing zero, as extended attributes carry a length of their own.
    ASSERT_EQ(::setxattr(Native("src").constData(), "user.note", "hello", 5, 0), 0);
    // With true as the third argument ChangeFileAttr clears the given bits, with false it sets
    // them. Clearing faArchive writes the mark, which gives the source a second extended attribute
    // for the copy to leave out.
    ASSERT_EQ(ChangeFileAttr(Path("src"), faArchive, true, true), 0);
    EXPECT_EQ(CopyAltStreams(Path("src"), Path("dst")), 0);
    // getxattr adds no closing zero. The zeroed buffer supplies it for the string comparison
    // below.
    char buf[16] = {};
    EXPECT_EQ(::getxattr(Native("dst").constData(), "user.note", buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    // A negative result means that the attribute is absent. The mark describes the state of the
    // source file, so it would say nothing true about the destination.
    EXPECT_LT(::getxattr(Native("dst").constData(), ArchivedXattrName, buf, sizeof buf), 0);
    // Nothing to copy is no error.
    Write("plain");
    EXPECT_EQ(CopyAltStreams(Path("plain"), Path("dst")), 0);
}

TEST_F(FileUtilsTest, CopyPermissionsCopiesModeBits)
{
    Write("src");
    Write("dst");
    // 0751 differs from 0600 for owner, group and others, so a copy that missed one of the three
    // groups of bits would show.
    SetMode("src", 0751);
    SetMode("dst", 0600);
    EXPECT_EQ(CopyPermissions(Path("src"), Path("dst")), 0);
    EXPECT_EQ(Mode("dst"), mode_t(0751));
    // The missing file is the source here; the code is returned, nothing is thrown.
    EXPECT_EQ(CopyPermissions(Path("missing"), Path("dst")), int(ERROR_FILE_NOT_FOUND));
}

// --- Attributes ----------------------------------------------------------------------

TEST_F(FileUtilsTest, AttributesFollowTheFile)
{
    Write("file");
    Write(".hidden");
    MkDir("dir");
    // Link takes the target first and the name of the new link second. "gone" is not created,
    // which leaves "dangling" pointing nowhere.
    Link(Path("dir"), "dirlink");
    Link(Path("file"), "filelink");
    Link(Path("gone"), "dangling");
    SetMode("file", 0444);

    // The mask picks out the bits under test. The archive bit is left out of it, since it depends
    // on whether a mark exists.
    EXPECT_EQ(FileGetAttr(Path("file")) & int(faReadOnly | faDirectory | faHidden), int(faReadOnly));
    EXPECT_EQ(FileGetAttr(Path(".hidden")) & int(faHidden), int(faHidden));
    EXPECT_EQ(FileGetAttr(Path("dir")) & int(faDirectory | faReparsePoint), int(faDirectory));
    // With false the link itself is described, yet a link to a folder still carries faDirectory
    // next to faReparsePoint. Code that descends into folders must therefore test both bits.
    EXPECT_EQ(FileGetAttr(Path("dirlink"), false) & int(faDirectory | faReparsePoint),
              int(faDirectory | faReparsePoint));
    EXPECT_EQ(FileGetAttr(Path("filelink"), false) & int(faDirectory | faReparsePoint), int(faReparsePoint));
    // With true the target is described: the link bit is gone and the read-only bit comes from the
    // 0444 of "file".
    EXPECT_EQ(FileGetAttr(Path("filelink"), true) & int(faReparsePoint | faReadOnly), int(faReadOnly));
    // Following a link that leads nowhere gives -1, the same as a missing file; looking at the
    // link itself, as below, still succeeds.
    EXPECT_EQ(FileGetAttr(Path("dangling"), true), -1);
    EXPECT_EQ(FileGetAttr(Path("dangling"), false) & int(faReparsePoint), int(faReparsePoint));
    EXPECT_EQ(FileGetAttr(Path("missing")), -1);

    EXPECT_TRUE(FileExists(Path("filelink")));
    EXPECT_FALSE(FileExists(Path("dangling"), true));
    EXPECT_TRUE(FileExists(Path("dangling"), false));
    // The two folder tests differ on links: DirectoryExists accepts a link to a folder, while
    // IsDirectory wants a real one.
    EXPECT_TRUE(DirectoryExists(Path("dirlink"), false));
    EXPECT_FALSE(IsDirectory(Path("dirlink")));
    EXPECT_TRUE(IsReparsePoint(Path("dirlink")));

    // Read-only is cleared and set again through the write bits.
    EXPECT_EQ(ChangeFileAttr(Path("file"), faReadOnly, true, true), 0);
    EXPECT_TRUE(Mode("file") & S_IWUSR);
    EXPECT_EQ(ChangeFileAttr(Path("file"), faReadOnly, false, true), 0);
    // Setting read-only takes the write bit from owner, group and others alike.
    EXPECT_EQ(Mode("file") & 0222, mode_t(0));
    EXPECT_EQ(ChangeFileAttr(Path("missing"), faReadOnly, true, true), int(ERROR_FILE_NOT_FOUND));
    // Hidden and system cannot be set here and are ignored.
    EXPECT_EQ(ChangeFileAttr(Path("dir"), faHidden | faSysFile, false, true), 0);
}

TEST_F(FileUtilsTest, ArchiveBitFollowsChanges)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes on this file system";
    Write("f", "one");
    // A new file has no mark yet, and that reads as the bit being set: it has not been archived.
    EXPECT_TRUE(FileGetAttr(Path("f")) & int(faArchive));

    EXPECT_EQ(ChangeFileAttr(Path("f"), faArchive, true, true), 0);
    EXPECT_FALSE(FileGetAttr(Path("f")) & int(faArchive));

    // The new text has 11 bytes in place of 3, so the file no longer agrees with its mark. Nobody
    // has to remove the mark for the bit to come back.
    Write("f", "two, longer");
    EXPECT_TRUE(FileGetAttr(Path("f")) & int(faArchive)) << "a change sets the bit";

    EXPECT_EQ(ChangeFileAttr(Path("f"), faArchive, true, true), 0);
    SetMTime("f", 1500000000); // same size, other time
    EXPECT_TRUE(FileGetAttr(Path("f")) & int(faArchive));

    // Setting the bit removes the mark; a read-only file can be cleared too.
    EXPECT_EQ(ChangeFileAttr(Path("f"), faArchive, true, true), 0);
    EXPECT_EQ(ChangeFileAttr(Path("f"), faArchive, false, true), 0);
    char buf[64];
    EXPECT_LT(::getxattr(Native("f").constData(), ArchivedXattrName, buf, sizeof buf), 0);
    // Writing a user extended attribute needs write permission on the file, so for an ordinary
    // user the write bit has to be lent for a moment. The check for 0444 below shows that it is
    // taken back.
    SetMode("f", 0444);
    EXPECT_EQ(ChangeFileAttr(Path("f"), faArchive, true, true), 0);
    EXPECT_EQ(FileGetAttr(Path("f")) & int(faArchive | faReadOnly), int(faReadOnly));
    EXPECT_EQ(Mode("f"), mode_t(0444));

    // A copy told to clear the bit arrives cleared.
    CopyFileWithAttributes(Path("f"), Path("copy"), int(faReadOnly), 1024);
    EXPECT_EQ(FileGetAttr(Path("copy")) & int(faArchive | faReadOnly), int(faReadOnly));
}

TEST_F(FileUtilsTest, ArchiveBitClearedAsCopiedRecordsWhatWasCopied)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes on this file system";
    // Something that happens to a file between the reading of its stamp and the clearing of its
    // bit, and whether the bit may then still be cleared.
    struct Case
    {
        const char *What;
        std::function<void()> DuringCopy;
        bool Cleared;
    };
    // The bit may be cleared just for the file that was really copied. "replaced" is the hard
    // case: contents and size are the same, but the rename puts another file under the name.
    const Case cases[] = {
        {"unchanged", [] {}, true},
        {"appended to", [this] { Append("f", "more"); }, false},
        {"mode changed", [this] { SetMode("f", 0600); }, false},
        {"replaced", [this] {
             Write("g", "same");
             ASSERT_EQ(::rename(Native("g").constData(), Native("f").constData()), 0);
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        // Starts each round afresh, since the round before may have changed the file's size, mode
        // or identity.
        Write("f", "same");
        SetMode("f", 0644);
        TArchiveStamp before;
        ASSERT_EQ(GetArchiveStamp(Path("f"), before), 0);
        c.DuringCopy();
        // Starts as true so that a refusal has to write false; a call that left the variable alone
        // would fail the last three cases.
        bool cleared = true;
        // A changed file is no error: the code stays 0 and the refusal shows in the last argument
        // alone.
        EXPECT_EQ(ClearArchiveBitAsCopied(Path("f"), before, cleared), 0);
        EXPECT_EQ(cleared, c.Cleared);
        // The bit read back from the disk has to agree with what the call reported.
        EXPECT_EQ((FileGetAttr(Path("f")) & int(faArchive)) == 0, c.Cleared);
    }

    // Cleared, then rewritten with the same size and its time set back.
    TArchiveStamp copied;
    // The last case left its bit set because the stamp was that of the replaced file. A fresh
    // stamp matches, so the clearing works this time.
    ASSERT_EQ(GetArchiveStamp(Path("f"), copied), 0);
    bool cleared = false;
    ASSERT_EQ(ClearArchiveBitAsCopied(Path("f"), copied, cleared), 0);
    ASSERT_TRUE(cleared);
    // "SAME" is as long as "same" and the times are put back, so size and modification time betray
    // nothing. What still tells is the status change time, which setting the times moves on by
    // itself.
    RewriteKeepingTimes("f", "SAME");
    EXPECT_TRUE(FileGetAttr(Path("f")) & int(faArchive));
}

// A thread held up between reading the clock and writing the mark (here: a
// clock time a second old) still leaves the bit cleared.
TEST_F(FileUtilsTest, ArchiveMarkWrittenLateStillClearsTheBit)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes on this file system";
    Write("f", "data");
    TArchiveStamp stamp;
    ASSERT_EQ(GetArchiveStamp(Path("f"), stamp), 0);
    // Calls the inner function to pass a clock time of its own choosing, 1,000,000,000 ns or one
    // second in the past. The mark then looks older than the status change that its own writing
    // causes, which must not be taken for a change of the file.
    ASSERT_EQ(fsdetail::SetArchiveBit(Native("f"), stamp, ArchiveClockNs() - 1'000'000'000, false), 0);
    EXPECT_FALSE(FileGetAttr(Path("f")) & int(faArchive));
    // A change still sets it.
    Append("f", "more");
    EXPECT_TRUE(FileGetAttr(Path("f")) & int(faArchive));
}

// The status changes that follow the mark (the write bit taken back, a
// read-only mode applied) may come late on a busy machine: the mark is then
// written again, unless the file itself changed.
TEST_F(FileUtilsTest, MarkMadeLateByTheFollowingModeChangeIsRenewed)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes on this file system";
    Write("f", "data");
    SetMode("f", 0444);
    TArchiveStamp stamp;
    // Taken while the mode is 0444, the state in which the file ends up again before RenewLateMark
    // is called.
    ASSERT_EQ(GetArchiveStamp(Path("f"), stamp), 0);
    // As left by a writer whose chmod came a second after its clock read.
    const QByteArray stale = EncodeArchiveMark(stamp, ArchiveClockNs() - 1'000'000'000);
    // Lends the write bit so that an ordinary user can place the mark; the return to 0444 below is
    // the late status change under test.
    SetMode("f", 0644);
    ASSERT_EQ(::setxattr(Native("f").constData(), ArchivedXattrName, stale.constData(), size_t(stale.size()), 0), 0);
    SetMode("f", 0444);
    // Makes sure that the old mark really reads as outdated. Otherwise the renewal below could do
    // nothing and the test would still pass.
    ASSERT_TRUE(FileGetAttr(Path("f")) & int(faArchive));
    EXPECT_EQ(fsdetail::RenewLateMark(Native("f"), stamp), 0);
    EXPECT_EQ(FileGetAttr(Path("f")) & int(faArchive | faReadOnly), int(faReadOnly));
    // The renewal needs write access to a read-only file too and must leave the mode as it found
    // it.
    EXPECT_EQ(Mode("f"), mode_t(0444));

    // A file changed since keeps its bit.
    SetMode("f", 0644);
    Append("f", "more");
    // Puts the same old mark on a file that has grown from 4 to 8 bytes. The renewal has to
    // compare the file with the stamp, not merely refresh the time, or the change would be lost to
    // the next backup.
    ASSERT_EQ(::setxattr(Native("f").constData(), ArchivedXattrName, stale.constData(), size_t(stale.size()), 0), 0);
    // Leaving the mark as it is counts as success, so the code alone does not tell whether it was
    // renewed.
    EXPECT_EQ(fsdetail::RenewLateMark(Native("f"), stamp), 0);
    EXPECT_TRUE(FileGetAttr(Path("f")) & int(faArchive));
}

TEST(FileAttrToStr, Letters)
{
    // 0x21 is 0x20 + 0x01, archive and read-only, hence "ra--". 0x426 is 0x400 + 0x20 + 0x04 +
    // 0x02: the link bit adds a fifth letter, while the first four places are there in every row.
    // 0x80 has no letter.
    const struct {
        std::uint32_t Attr;
        const char *Text;
    } cases[] = {{0x21, "ra--"}, {0x426, "-ahsL"}, {0, "----"}, {0x80, "----"}, {0x7, "r-hs"}};
    for (const auto &c : cases)
        EXPECT_EQ(FileAttrToStr(c.Attr), QString::fromLatin1(c.Text)) << c.Attr;
}

// --- Scans --------------------------------------------------------------------------------

QStringList ScanNames(const QString &Path, int Attr)
{
    // Runs a whole scan and returns the names found. A non-zero code ends the loop whether the
    // entries ran out or the scan failed, so an error gives a short or empty list here.
    QStringList names;
    TSearchRec sr;
    for (int rc = FindFirst(Path, Attr, sr); rc == 0; rc = FindNext(sr))
        names.append(sr.Name);
    FindClose(sr);
    // The order in which a folder yields its entries is not defined, so the names are sorted
    // before they are compared.
    names.sort();
    return names;
}

TEST_F(FileUtilsTest, ScansListFilesFoldersAndLinksButNoSpecialFiles)
{
    Write("a.txt");
    Write(".b.txt");
    Write("c.log");
    MkDir("sub");
    Link(Path("a.txt"), "l.txt");
    Link(Path("sub"), "sublink");
    // The name fits "*.txt" on purpose: its absence below is then due to its type and not to the
    // pattern.
    ASSERT_EQ(::mkfifo(Native("fifo.txt").constData(), 0600), 0);

    EXPECT_EQ(ScanNames(Path("*.*"), faFileScan), QStringList({".b.txt", "a.txt", "c.log", "l.txt"}));
    EXPECT_EQ(ScanNames(Path("*.txt"), faFileScan), QStringList({".b.txt", "a.txt", "l.txt"}));
    // faFullScan adds folders, folder links and the two dot entries to the files, but still no
    // fifo.
    EXPECT_EQ(ScanNames(Path("*"), faFullScan),
              QStringList({".", "..", ".b.txt", "a.txt", "c.log", "l.txt", "sub", "sublink"}));

    TSearchRec sr;
    ASSERT_EQ(FindFirst(Path("sublink"), faFullScan, sr), 0);
    EXPECT_EQ(sr.Attr & int(faDirectory | faReparsePoint), int(faDirectory | faReparsePoint));
    // As in Win32 find data, dwReserved0 tells what kind of reparse point a link is.
    EXPECT_EQ(sr.FindData.dwReserved0, IO_REPARSE_TAG_SYMLINK);
    ASSERT_EQ(FindFirst(Path("a.txt"), faFileScan, sr), 0);
    // 4 is the length of what Write puts into a file when it is given no contents.
    EXPECT_EQ(sr.Size, 4);
    // A name without wildcards is a scan of one entry, which then ends like a longer one.
    EXPECT_EQ(FindNext(sr), int(ERROR_NO_MORE_FILES));
    FindClose(sr);

    // A pattern that fits nothing in an existing folder is "file not found", a missing folder is
    // "path not found"; callers can tell the two apart.
    EXPECT_EQ(FindFirst(Path("*.none"), faFileScan, sr), int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirst(Path("nofolder/*.*"), faFileScan, sr), int(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(FindFirst(Path("sub"), faFileScan, sr), int(ERROR_FILE_NOT_FOUND)); // a folder, files asked
}

TEST_F(FileUtilsTest, FolderScanFindsEveryFolderAndFolderLink)
{
    Write("a.txt");
    MkDir("sub");
    MkDir(".hidden");
    Link(Path("sub"), "sublink");
    Link(Path("a.txt"), "filelink");
    Link(Path("gone"), "dangling");
    // Lists the folders by either kind of scan. The faDirectory test drops the files that the
    // plain scan also yields, so that the two results can be compared.
    auto folders = [](const QString &Path, bool DirScan) {
        QStringList names;
        TSearchRec sr;
        for (int rc = DirScan ? FindFirstDir(Path, faFullScan, sr) : FindFirst(Path, faFullScan, sr); rc == 0;
             rc = FindNext(sr))
            if (sr.Attr & int(faDirectory))
                names.append(sr.Name);
        FindClose(sr);
        names.sort();
        return names;
    };
    EXPECT_EQ(folders(Path("*"), true), folders(Path("*"), false));
    // The comparison above would also hold if both scans were wrong alike, so the names are
    // spelled out once. "filelink" and "dangling" are links but lead to no folder.
    EXPECT_EQ(folders(Path("*"), true), QStringList({".", "..", ".hidden", "sub", "sublink"}));
}

TEST_F(FileUtilsTest, WalksWithoutDotsListEverythingElseAlike)
{
    Write("a.txt");
    Write(".dot");
    MkDir("sub");
    // An ordinary name that begins with two dots. Code that skipped the dot entries by their first
    // characters would lose it.
    MkDir("..more");
    Link(Path("sub"), "sublink");
    // Collects names with their attributes, so the comparison below covers both and does not
    // depend on the order of the entries.
    const auto scan = [](const QString &Path, bool DirScan, bool WithDots) {
        QMap<QString, int> attrs;
        TSearchRec sr;
        for (int rc = DirScan ? FindFirstDir(Path, faFullScan, sr, WithDots)
                              : FindFirstAll(Path, faFullScan, sr, true, WithDots);
             rc == 0; rc = FindNext(sr))
            attrs.insert(sr.Name, sr.Attr);
        FindClose(sr);
        return attrs;
    };
    for (const bool dirScan : {true, false}) {
        QMap<QString, int> with = scan(Path("*"), dirScan, true);
        const QMap<QString, int> without = scan(Path("*"), dirScan, false);
        // Shows that the scan with dots really reports them; removing them below would hide it if
        // it did not.
        ASSERT_TRUE(with.contains(".") && with.contains("..")) << dirScan;
        with.remove(".");
        with.remove("..");
        EXPECT_EQ(with, without) << dirScan;
        EXPECT_TRUE(without.contains("..more")) << dirScan;
    }
    // An empty folder: nothing, as an empty listing reports it.
    MkDir("empty");
    TSearchRec sr;
    // With the dots left out an empty folder has nothing to give, so the very first call fails and
    // there is no entry to look at.
    EXPECT_EQ(FindFirstAll(Path("empty/*"), faFullScan, sr, true, false), int(ERROR_FILE_NOT_FOUND));
    FindClose(sr);
    // SubDirNames gives folders and folder links without the dot entries; it is sorted here to
    // make the comparison independent of their order.
    QStringList subDirs = SubDirNames(Path(""));
    subDirs.sort();
    EXPECT_EQ(subDirs, QStringList({"..more", "empty", "sub", "sublink"}));
}

// A walk lists a folder once: its subfolder scan reads the names, the file
// scan after it reuses them, with each entry's status as it is then.
TEST_F(FileUtilsTest, ScansGivenTheNamesOfAnEarlierScanListTheFolderOnce)
{
    // A folder with folders below and one of files alone (whose listing
    // stays open for the scan of its files).
    for (const bool withFolders : {true, false}) {
        SCOPED_TRACE(withFolders ? "with folders" : "files alone");
        const QString dir = withFolders ? QStringLiteral("mixed/") : QStringLiteral("flat/");
        Write(dir + "a.txt");
        Write(dir + "gone.txt");
        Write(dir + "grows.txt");
        if (withFolders) {
            MkDir(dir + "sub");
            Link(Path(dir + "sub"), dir + "sublink");
        }
        ASSERT_EQ(::mkfifo(Native(dir + "fifo").constData(), 0600), 0);
        // Maps each name to its attributes and size. An entry whose status could not be read is
        // recorded with its error code negated, so it cannot pass for one with attributes.
        const auto scan = [&](bool DirScan, TFolderNames *Names) {
            QMap<QString, QPair<int, qint64>> seen;
            TSearchRec sr;
            for (int rc = DirScan ? FindFirstDir(Path(dir + "*"), faFullScan, sr, false, Names)
                                  : FindFirstAll(Path(dir + "*"), faFileScan, sr, false, false, Names);
                 rc == 0; rc = FindNext(sr))
                seen.insert(sr.Name, {sr.Error == 0 ? sr.Attr : -sr.Error, sr.Size});
            FindClose(sr);
            return seen;
        };
        // A first scan given the names reads them and lists as one without.
        TFolderNames names;
        // The reference: the same scan without shared names, taken before anything changes.
        const auto folders = scan(true, nullptr);
        EXPECT_EQ(scan(true, &names), folders);
        EXPECT_TRUE(names.Read);
        // The names hold the whole folder, dot entries and files included, whatever the scan
        // itself returns. With folders that is ".", "..", three files, the fifo, "sub" and
        // "sublink", 8 in all; without the last two, 6.
        EXPECT_EQ(names.Entries.size(), withFolders ? 8u : 6u);
        const auto files = scan(false, nullptr);
        // The four are "a.txt", "gone.txt", "grows.txt" and the fifo, which FindFirstAll lists
        // too.
        EXPECT_EQ(files.size(), 4); // the folder link is no file

        // Changed after the listing: a file removed, a file added, a file grown.
        ASSERT_TRUE(QFile::remove(Path(dir + "gone.txt")));
        Write(dir + "new.txt");
        Write(dir + "grows.txt", QByteArray(100, 'x'));
        // The archive bit is not read in these scans, so growing changes nothing but the size: 100
        // replaces the old one, while the attributes stay equal.
        auto expected = files;
        expected.remove("gone.txt");
        expected["grows.txt"].second = 100;
        // The new file is not in the names; the removed one is no error.
        EXPECT_EQ(scan(false, &names), expected);
        EXPECT_EQ(scan(true, &names), folders);
        EXPECT_EQ(scan(false, &names), expected);
        // The counter-check: a scan that reads the folder anew does see "new.txt", so its absence
        // above comes from reusing the names.
        ASSERT_TRUE(scan(false, nullptr).contains("new.txt"));
    }

    // The folder itself gone: the scan over its names finds no folder.
    TFolderNames missing;
    // Names filled in by hand, as if an earlier scan had read them. The scan must still notice
    // that the folder is missing and not treat each entry as a file that has vanished.
    missing.Read = true;
    missing.Entries.push_back({"a.txt", 0});
    TSearchRec sr;
    EXPECT_EQ(FindFirstAll(Path("nofolder/*"), faFileScan, sr, false, false, &missing), int(ERROR_PATH_NOT_FOUND));
    FindClose(sr);
}

TEST_F(FileUtilsTest, AFolderCheckedInAHandoverIsTheOneListed)
{
    // Counts the open descriptors of this process. Listing the folder opens one itself, but it
    // does so at each count, so the difference is not affected.
    const auto openFds = [] { return QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(); };
    // Lists a folder by a folder scan but returns the names gathered on the way, since those
    // include the files. The dot entries are among them and are taken out.
    const auto names = [this](const QString &Rel) {
        TFolderNames listed;
        TSearchRec sr;
        QStringList seen;
        for (int rc = FindFirstDir(Path(Rel + "/*"), faFullScan, sr, false, &listed); rc == 0; rc = FindNext(sr))
            seen.append(sr.Name);
        FindClose(sr);
        QStringList all;
        for (const TFolderNames::TEntry &e : listed.Entries)
            all.append(QString::fromUtf8(e.Name));
        all.removeAll(".");
        all.removeAll("..");
        all.sort();
        return all;
    };
    Write("a/old.txt");
    Write("b/b.txt");
    // Counted before the handover exists, so that anything it still holds at the end shows as a
    // difference.
    const qsizetype before = openFds();
    int code = -1;
    {
        // Checked, then put aside and replaced: the listing is of the
        // folder that was checked, once; a folder not checked is listed
        // as it is now.
        const TFolderHandover handover;
        // While a handover exists, a successful check keeps the folder it opened for the listing
        // that follows.
        ASSERT_TRUE(CheckDirAccess(Path("a"), code));
        // An open folder stays the same folder when it is renamed. The kept one therefore still
        // lists "old.txt", though its path now leads to a new folder.
        ASSERT_TRUE(QDir().rename(Path("a"), Path("aside")));
        Write("a/new.txt");
        EXPECT_EQ(names("b"), QStringList{"b.txt"});
        // Another thread lists the folder there now.
        QStringList other;
        // What a check keeps belongs to its own thread. The other thread finds nothing kept, reads
        // the path anew and does not use up the folder waiting here.
        std::thread([&] { other = names("a"); }).join();
        EXPECT_EQ(other, QStringList{"new.txt"});
        // The first listing takes the kept folder and uses it up; the second, of the same path,
        // sees what is there now.
        EXPECT_EQ(names("a"), QStringList{"old.txt"});
        EXPECT_EQ(names("a"), QStringList{"new.txt"});
        // A check not followed by its listing leaves nothing open.
        ASSERT_TRUE(CheckDirAccess(Path("b"), code));
        // A second check with no listing in between; whatever either check keeps open has to be
        // closed by the end of this block.
        ASSERT_TRUE(CheckDirAccess(Path("aside"), code));
        EXPECT_FALSE(CheckDirAccess(Path("missing"), code));
        EXPECT_EQ(code, int(ERROR_PATH_NOT_FOUND));
    }
    // The handover has ended with the block, and with it the last folder it held.
    EXPECT_EQ(openFds(), before);
    // Without a handover a check keeps nothing.
    ASSERT_TRUE(CheckDirAccess(Path("a"), code));
    EXPECT_EQ(openFds(), before);
}

TEST_F(FileUtilsTest, AFolderAndItsTimesFromOneLookAsFromTwo)
{
    // Whatever Dir is, the attributes and times match those of the two
    // lookups they replace.
    MkDir("dir");
    SetMTime("dir", 1500000000);
    MkDir("other");
    SetMTime("other", 1400000000);
    Link(Path("other"), "link");
    Write("file", "abc");
    Link(Path("gone"), "dangling");
    MkDir("star*dir");
    MkDir("starXdir");
    // "star*dir" read as a pattern would also fit "starXdir". The odd time on the latter makes a
    // lookup that matched the wrong folder give different times.
    SetMTime("starXdir", 1300000000);
    // Besides folders the list has a link, a plain file, a dead link, a missing name, a path
    // through a file and a name with a wildcard in it.
    for (const char *rel : {"dir", "link", "file", "dangling", "missing", "file/below", "star*dir"}) {
        SCOPED_TRACE(rel);
        TFileInfo one, two;
        TFileTimestamps oneTimes, twoTimes;
        const bool found = GetDirInfoAndTimestamps(Path(rel), one, oneTimes);
        // True as the last argument lets GetFileInfo accept folders, as the combined call does.
        EXPECT_EQ(found, GetFileInfo(Path(rel), two, true));
        GetDirTimestamps(Path(rel), true, twoTimes);
        EXPECT_EQ(one.Attr, two.Attr);
        EXPECT_EQ(one.Name, two.Name);
        // After a failed lookup the file time has no meaning, so it is compared just for entries
        // that were found.
        if (found) {
            EXPECT_EQ(FileTimeToUInt64(one.FileTime), FileTimeToUInt64(two.FileTime));
        }
        EXPECT_EQ(oneTimes.Valid, twoTimes.Valid);
        if (oneTimes.Valid && twoTimes.Valid) {
            EXPECT_EQ(FileTimeToUInt64(oneTimes.LastWriteTime), FileTimeToUInt64(twoTimes.LastWriteTime));
        }
    }
    // A link: its own attributes, the times of the folder it leads to.
    TFileInfo info;
    TFileTimestamps times;
    ASSERT_TRUE(GetDirInfoAndTimestamps(Path("link"), info, times));
    EXPECT_TRUE(info.Attr & faReparsePoint);
    ASSERT_TRUE(times.Valid);
    EXPECT_EQ(FileTimeToUnixTime(times.LastWriteTime), 1400000000);
    ASSERT_TRUE(GetDirInfoAndTimestamps(Path("dir"), info, times));
    EXPECT_EQ(FileTimeToUnixTime(times.LastWriteTime), 1500000000);
}

TEST_F(FileUtilsTest, FullScanListsSpecialFilesMarked)
{
    Write("a.txt");
    ASSERT_EQ(::mkfifo(Native("fifo").constData(), 0600), 0);
    Link(Path("fifo"), "fifolink");
    QMap<QString, int> attrs;
    TSearchRec sr;
    for (int rc = FindFirstAll(Path("*"), faFileScan, sr); rc == 0; rc = FindNext(sr))
        attrs.insert(sr.Name, sr.Attr);
    FindClose(sr);
    // QMap keeps its keys in order, so this list needs no sorting.
    EXPECT_EQ(attrs.keys(), QStringList({"a.txt", "fifo", "fifolink"}));
    EXPECT_EQ(attrs.value("a.txt") & int(faDevice), 0);
    EXPECT_NE(attrs.value("fifo") & int(faDevice), 0);
    // The link is marked for what it leads to: opening it would open the fifo.
    EXPECT_NE(attrs.value("fifolink") & int(faDevice), 0);
    // faNormal means that no other attribute is set, so it cannot stand next to faDevice.
    EXPECT_EQ(attrs.value("fifo") & int(faNormal), 0);
}

TEST_F(FileUtilsTest, ScansAndLookupsThatLeaveTheArchiveBitUnreadReportItSet)
{
    if (!HasUserXattrs())
        GTEST_SKIP() << "no user extended attributes on this file system";
    Write("clear.txt", "cleared");
    Write("set.txt", "changed");
    Write(".hidden", "dot");
    SetMode(".hidden", 0444);
    ASSERT_EQ(ChangeFileAttr(Path("clear.txt"), faArchive, true, true), 0);
    ASSERT_EQ(ChangeFileAttr(Path(".hidden"), faArchive, true, true), 0);
    // One scan of the files with the archive bit read from the marks or left unread; the rest is
    // the same, so the two maps can be compared bit by bit.
    const auto scan = [this](bool ReadArchive) {
        QMap<QString, int> attrs;
        TSearchRec sr;
        for (int rc = FindFirstAll(Path("*"), faFileScan, sr, ReadArchive); rc == 0; rc = FindNext(sr))
            attrs.insert(sr.Name, sr.Attr);
        FindClose(sr);
        return attrs;
    };
    const QMap<QString, int> read = scan(true);
    const QMap<QString, int> unread = scan(false);
    EXPECT_EQ(read.value("clear.txt") & int(faArchive), 0);
    // An exact comparison: the dot in front of the name gives hidden, mode 0444 gives read-only,
    // and the cleared archive bit adds nothing.
    EXPECT_EQ(read.value(".hidden"), int(faHidden | faReadOnly));
    // Has to hold before the loop, which looks up every name in both maps.
    ASSERT_EQ(unread.keys(), read.keys());
    // Leaving the bit unread may change nothing else. For ".hidden", hidden and read-only become
    // hidden, read-only and archive; faNormal is dropped because it cannot stand beside the
    // archive bit.
    for (const QString &name : read.keys())
        EXPECT_EQ(unread.value(name), (read.value(name) & ~int(faNormal)) | int(faArchive)) << name.toStdString();

    TFileInfo info;
    ASSERT_TRUE(GetFileInfo(Path("clear.txt"), info, false));
    EXPECT_EQ(info.Attr & faArchive, 0u);
    // The fourth argument false saves reading the mark. The bit then shows as set although it was
    // cleared above, so such a result must not decide what needs archiving.
    ASSERT_TRUE(GetFileInfo(Path("clear.txt"), info, false, false));
    EXPECT_EQ(info.Attr & faArchive, faArchive);
    EXPECT_EQ(info.Size, 7);
    EXPECT_FALSE(GetFileInfo(Path("missing"), info, false, false));
    EXPECT_FALSE(GetFileInfo(Path("nodir/missing"), info, false, false));
}

TEST_F(FileUtilsTest, NamedEntryLookupsGiveTheErrorOfTheirPath)
{
    Write("f");
    ASSERT_EQ(::mkfifo(Native("fifo").constData(), 0600), 0);
    // The last row is where the two functions part: FindFirst passes over a fifo even when it is
    // named outright, FindFirstAll finds it.
    const struct {
        const char *Name;
        int Code; // FindFirst
        int AllCode; // FindFirstAll
    } cases[] = {
        {"f", 0, 0},
        {"missing", int(ERROR_FILE_NOT_FOUND), int(ERROR_FILE_NOT_FOUND)},
        {"nodir/missing", int(ERROR_PATH_NOT_FOUND), int(ERROR_PATH_NOT_FOUND)},
        {"fifo", int(ERROR_FILE_NOT_FOUND), 0},
    };
    for (const auto &c : cases) {
        TSearchRec sr;
        EXPECT_EQ(FindFirst(Path(c.Name), faFullScan, sr), c.Code) << c.Name;
        EXPECT_EQ(FindFirstAll(Path(c.Name), faFullScan, sr), c.AllCode) << c.Name;
        FindClose(sr);
    }
}

TEST_F(FileUtilsTest, CountFilesWithAndWithoutDot)
{
    Write("a.txt");
    Write("x/b.txt");
    Write("x/y/c.txt");
    Write("x/y/d.doc");
    // Counts "a.txt", "x/b.txt" and "x/y/c.txt". Without subfolders, below, just the first is
    // left, and an empty extension counts "d.doc" as well.
    EXPECT_EQ(CountFiles(Path(""), true, ".txt"), 3);
    EXPECT_EQ(CountFiles(Path(""), true, "txt"), 3);
    EXPECT_EQ(CountFiles(Path(""), false, "txt"), 1);
    EXPECT_EQ(CountFiles(Path(""), true, ""), 4);
    EXPECT_EQ(CountFiles(Path("missing"), true, ""), 0);
}

TEST_F(FileUtilsTest, FileInfoOfEntries)
{
    Write("f", "12345");
    SetMTime("f", 1600000000);
    TFileInfo info;
    ASSERT_TRUE(GetFileInfo(Path("f"), info, false));
    EXPECT_EQ(info.Name, "f");
    EXPECT_EQ(info.Size, 5);
    EXPECT_EQ(FileTimeToUnixTime(info.FileTime), 1600000000);
    EXPECT_EQ(info.Res, 0u);

    MkDir("d");
    // The same info still holds the values of "f". A refused lookup has to overwrite them, here
    // with all bits set for Attr and 0 for the size, not leave the old 5.
    EXPECT_FALSE(GetFileInfo(Path("d"), info, false));
    EXPECT_EQ(info.Attr, 0xFFFFFFFFu);
    EXPECT_EQ(info.Size, 0);
    EXPECT_TRUE(GetFileInfo(Path("d"), info, true));
    EXPECT_TRUE(info.Attr & faDirectory);

    EXPECT_EQ(GetFileSize64(Path("f")), 5);
    // A missing file gives 0, just as an empty one would, so the size cannot serve as a test for
    // existence.
    EXPECT_EQ(GetFileSize64(Path("missing")), 0);
    TWin32FindData fd;
    EXPECT_TRUE(FindFileData(Path("f"), fd));
    EXPECT_EQ(GetFindDataSize(fd), 5);
    // A folder is refused here, as GetFileInfo refuses it when its last argument is false.
    EXPECT_FALSE(FindFileData(Path("d"), fd));
}

TEST_F(FileUtilsTest, AttributeDataFollowsLinksUnlessDangling)
{
    Write("target", "abc");
    Link(Path("target"), "link");
    Link(Path("gone"), "dangling");
    TWin32FileAttributeData data;
    ASSERT_EQ(GetFileAttributeData(Path("link"), data, true), 0);
    EXPECT_EQ(GetAttributeDataSize(data), 3);
    EXPECT_FALSE(data.dwFileAttributes & faReparsePoint);
    ASSERT_EQ(GetFileAttributeData(Path("link"), data, false), 0);
    EXPECT_TRUE(data.dwFileAttributes & faReparsePoint);
    // The size reported for a link itself is 0, not the length of its target's path, which lstat
    // would give.
    EXPECT_EQ(GetAttributeDataSize(data), 0);
    // Asked to follow a link that leads nowhere, the call falls back to the link itself and
    // succeeds, unlike FileGetAttr, which gives -1.
    ASSERT_EQ(GetFileAttributeData(Path("dangling"), data, true), 0);
    EXPECT_TRUE(data.dwFileAttributes & faReparsePoint);
    EXPECT_EQ(GetFileAttributeData(Path("missing"), data, true), int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributeData(Path("missing/x"), data, true), int(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileUtilsTest, AttributeDataOfAnOpenFileIsThatOfItsEntry)
{
    Write("plain.txt", "abc");
    Write(".hidden", "h");
    Write("ro.txt", "r");
    SetMode("ro.txt", 0444);
    Write("marked.txt", "m");
    ASSERT_EQ(ChangeFileAttr(Path("marked.txt"), faArchive, true, true), 0);
    Write("odd\nname \xC3\xA9", "o");
    MkDir("dir");
    // Has lists bits that must be set, HasNot bits that must be clear; bits in neither are covered
    // by the comparison with the entry alone.
    const struct
    {
        const char *Name;
        std::uint32_t Has, HasNot;
    } cases[] = {
        {"plain.txt", faArchive, faHidden | faReadOnly},
        {".hidden", faHidden | faArchive, faReadOnly},
        {"ro.txt", faReadOnly | faArchive, faHidden},
        {"marked.txt", 0, faArchive},
        {"odd\nname \xC3\xA9", faArchive, faHidden},
        {"dir", faDirectory, faReadOnly},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.Name);
        SCOPED_TRACE(c.Name);
        const int fd = ::open(QFile::encodeName(Path(name)).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        TWin32FileAttributeData open, entry;
        // The name is passed along because a descriptor does not tell how the file is called, and
        // the hidden bit depends on the leading dot.
        EXPECT_EQ(GetOpenFileAttributeData(fd, name, open), 0);
        ::close(fd);
        ASSERT_EQ(GetFileAttributeData(Path(name), entry, false), 0);
        // Both ways have to agree on all the bits, so a file can be described while it is open
        // without a second lookup by its path.
        EXPECT_EQ(open.dwFileAttributes, entry.dwFileAttributes);
        EXPECT_EQ(open.dwFileAttributes & c.Has, c.Has);
        EXPECT_EQ(open.dwFileAttributes & c.HasNot, 0u);
        EXPECT_EQ(GetAttributeDataSize(open), GetAttributeDataSize(entry));
        EXPECT_EQ(FileTimeToUInt64(open.ftLastWriteTime), FileTimeToUInt64(entry.ftLastWriteTime));
        EXPECT_EQ(FileTimeToUInt64(open.ftCreationTime), FileTimeToUInt64(entry.ftCreationTime));
    }
}

// --- Deletion and folder tests ------------------------------------------------------------

TEST_F(FileUtilsTest, RemoveDirTreeNeverFollowsLinks)
{
    Write("outside/keep.txt", "precious");
    Write("tree/a.txt");
    Write("tree/sub/b.txt");
    Write("tree/sub/ro.txt");
    SetMode("tree/sub/ro.txt", 0444);
    // A removal that went through this link would delete "keep.txt" outside the tree.
    Link(Path("outside"), "tree/sub/outlink");
    Link(Path("outside/keep.txt"), "tree/filelink");
    Link(Path("gone"), "tree/dangling");
    MkDir("tree/locked/inner");
    // 0500 forbids an ordinary user to delete anything inside "locked", so its mode has to be
    // changed before "inner" can go. Root is not held up by it.
    SetMode("tree/locked", 0500);

    // False empties the folder but keeps the folder itself; true, further down, removes it too.
    EXPECT_TRUE(RemoveDirTree(Path("tree"), false));
    EXPECT_TRUE(Exists("tree"));
    EXPECT_TRUE(Names("tree").isEmpty());
    EXPECT_EQ(ReadFile(Path("outside/keep.txt")), "precious");
    EXPECT_EQ(Names("outside"), QStringList({"keep.txt"}));

    EXPECT_TRUE(RemoveDirTree(Path("tree"), true));
    EXPECT_FALSE(Exists("tree"));
    EXPECT_TRUE(RemoveDirTree(Path("tree"), true)) << "a missing folder is no failure";
}

TEST_F(FileUtilsTest, RemoveDirTreeOnALinkRemovesOnlyTheLink)
{
    Write("target/keep.txt", "precious");
    Link(Path("target"), "treelink");
    // With a slash at the end the system resolves the path to the linked folder. The slash has to
    // be dealt with first, or the target would be emptied.
    for (const char *name : {"treelink", "treelink/"}) {
        EXPECT_TRUE(RemoveDirTree(Path(name), false)) << name;
        EXPECT_EQ(ReadFile(Path("target/keep.txt")), "precious") << name;
        EXPECT_TRUE(Exists("treelink")) << name;
    }
    EXPECT_TRUE(RemoveDirTree(Path("treelink/"), true));
    // Asks about the link itself, since a test that follows links would judge by the target.
    EXPECT_FALSE(QFileInfo(Path("treelink")).isSymLink());
    EXPECT_EQ(ReadFile(Path("target/keep.txt")), "precious");
}

TEST_F(FileUtilsTest, RemoveDirTreeKeepsFoldersAboveAFailure)
{
    // A file on a read-only file system cannot be deleted, not even by root.
    Write("tree/other.txt");
    Write("tree/a/b.txt");
    if (!MountSmallTmpfs("tree/a/sub", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    Write("tree/a/sub/keep.txt");
    // Comes after the file is written, as nothing can be created there once the mount is
    // read-only.
    ASSERT_TRUE(RemountReadOnly("tree/a/sub"));

    EXPECT_FALSE(RemoveDirTree(Path("tree"), true));
    EXPECT_TRUE(Exists("tree/a/sub/keep.txt"));
    // One failure does not stop the removal: what can be deleted goes, and of the tree just the
    // folders leading to the undeletable file remain.
    EXPECT_FALSE(Exists("tree/other.txt"));
    EXPECT_FALSE(Exists("tree/a/b.txt"));
    EXPECT_EQ(Names("tree"), QStringList({"a"}));
}

TEST_F(FileUtilsTest, DeletingFiles)
{
    Write("ro.tmp");
    SetMode("ro.tmp", 0444);
    Write("b.tmp");
    Write("c.keep");
    Link(Path("gone"), "dangling.tmp");
    // The other files keep the time of their creation, so "b.tmp" alone lies before the limit of
    // 1200000000 used below.
    SetMTime("b.tmp", 1000000000);

    EXPECT_EQ(DeleteOlderFiles(Path(""), "*.tmp", UnixTimeToDateTime(1200000000)), 1);
    EXPECT_FALSE(Exists("b.tmp"));
    // Counts the read-only file and the dead link. The mode of the first does not protect it, and
    // the second is matched by its own name without its target being looked for.
    EXPECT_EQ(DeleteMatchingFiles(Path(""), "*.tmp"), 2);
    EXPECT_FALSE(Exists("ro.tmp"));
    EXPECT_FALSE(Exists("dangling.tmp"));
    EXPECT_TRUE(Exists("c.keep"));

    // A file that is already gone counts as deleted.
    EXPECT_TRUE(ForceDeleteFile(Path("missing")));
    EXPECT_TRUE(DeleteFileIfExists(Path("missing")));
    EXPECT_TRUE(ForceDeleteFile(Path("c.keep")));
    EXPECT_FALSE(Exists("c.keep"));
}

TEST_F(FileUtilsTest, FolderTests)
{
    MkDir("empty");
    Write("full/f");
    Write("withsub/sub/f");
    Write("file");
    EXPECT_TRUE(IsDirEmpty(Path("empty")));
    // A missing folder counts as empty, so a true result does not say that the folder exists;
    // FolderFill tells the two apart.
    EXPECT_TRUE(IsDirEmpty(Path("missing")));
    EXPECT_FALSE(IsDirEmpty(Path("full")));
    EXPECT_TRUE(HasNoSubDirs(Path("full")));
    EXPECT_FALSE(HasNoSubDirs(Path("withsub")));

    // Links are followed; a folder whose entries are all hidden is not
    // empty; one that held many entries has long listings to read.
    Write("hidden/.h");
    Link(Path("full"), "toFull");
    Link(Path("empty"), "toEmpty");
    Link(Path("none"), "dangling");
    MkDir("emptied");
    // 500 long names make the folder itself grow, and some file systems keep that size after the
    // deletions. An emptiness test that gave up after a first read without names would miss
    // "last".
    for (int i = 0; i < 500; ++i)
        Write(QStringLiteral("emptied/a-rather-long-name-to-fill-the-listing-%1").arg(i));
    Write("emptied/last");
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(QFile::remove(Path(QStringLiteral("emptied/a-rather-long-name-to-fill-the-listing-%1").arg(i))));
    // A path that leads to a file or through one, and a dead link, all count as no folder and give
    // the same code as a missing one.
    const struct
    {
        const char *Rel;
        TFolderFill Fill;
        int Access; // CheckDirAccess's code
    } cases[] = {
        {"empty", TFolderFill::Empty, 0},
        {"full", TFolderFill::Filled, 0},
        {"hidden", TFolderFill::Filled, 0},
        {"emptied", TFolderFill::Filled, 0},
        {"missing", TFolderFill::NoFolder, int(ERROR_PATH_NOT_FOUND)},
        {"missing/deeper", TFolderFill::NoFolder, int(ERROR_PATH_NOT_FOUND)},
        {"file", TFolderFill::NoFolder, int(ERROR_PATH_NOT_FOUND)},
        {"file/below", TFolderFill::NoFolder, int(ERROR_PATH_NOT_FOUND)},
        {"toFull", TFolderFill::Filled, 0},
        {"toEmpty", TFolderFill::Empty, 0},
        {"dangling", TFolderFill::NoFolder, int(ERROR_PATH_NOT_FOUND)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Rel);
        EXPECT_EQ(FolderFill(Path(c.Rel)), c.Fill);
        EXPECT_EQ(IsDirEmpty(Path(c.Rel)), c.Fill != TFolderFill::Filled);
        // Starts as -1 so that a successful check has to write 0 itself.
        int code = -1;
        EXPECT_EQ(CheckDirAccess(Path(c.Rel), code), c.Access == 0);
        EXPECT_EQ(code, c.Access);
    }

    EXPECT_TRUE(PathNotFound(Path("missing")));
    EXPECT_TRUE(PathNotFound(Path("missing/deeper")));
    // "file" exists but is no folder, so nothing can lie below it and the path counts as missing.
    EXPECT_TRUE(PathNotFound(Path("file/below")));
    EXPECT_FALSE(PathNotFound(Path("file")));
    EXPECT_FALSE(PathNotFound(Path("empty")));
}

TEST_F(FileUtilsTest, UnreadableFolder)
{
    // Permission bits do not stop root from reading a folder, so the refusal this test needs would
    // not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    Write("locked/f");
    SetMode("locked", 0);
    int code = 0;
    EXPECT_FALSE(CheckDirAccess(Path("locked"), code));
    EXPECT_EQ(code, int(ERROR_ACCESS_DENIED));
    // Its entries cannot be told: it counts as holding some.
    EXPECT_EQ(FolderFill(Path("locked")), TFolderFill::Filled);
    EXPECT_FALSE(IsDirEmpty(Path("locked")));
    // Whether "f" exists cannot be seen through the locked folder, and being refused is not the
    // same as being missing.
    EXPECT_FALSE(PathNotFound(Path("locked/f")));
}

// --- Stream and text files -----------------------------------------------------------------

TEST_F(FileUtilsTest, StreamReportsCodesAndTexts)
{
    try {
        TExtFileStream s(Path("missing"), fmOpenRead);
        ADD_FAILURE() << "opened";
    } catch (const EExtFileStreamError &e) {
        EXPECT_EQ(e.ErrorCode(), int(ERROR_FILE_NOT_FOUND));
        // Compares the beginning alone, because the system's own text for the error follows.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(Path("missing"))))
            << e.Message().toStdString();
    }
    try {
        TExtFileStream s(Path("nofolder/new"), fmCreate);
        ADD_FAILURE() << "created";
    } catch (const EExtFileStreamError &e) {
        EXPECT_EQ(e.ErrorCode(), int(ERROR_PATH_NOT_FOUND));
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(Path("nofolder/new"))));
    }

    {
        // The block closes the stream before the file is opened again for reading.
        TExtFileStream s(Path("new"), fmCreate);
        int count = 0;
        EXPECT_EQ(s.Write("hello", 5, count), 0);
        EXPECT_EQ(count, 5);
    }
    TExtFileStream s(Path("new"), fmOpenRead | fmShareDenyWrite);
    char buf[8] = {};
    int count = 0;
    // Asking for 8 bytes of a 5-byte file is no error; the count tells how much came. At the end
    // of the file the code is still 0 and the count is 0.
    EXPECT_EQ(s.Read(buf, 8, count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(s.Read(buf, 8, count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s.Write("x", 1, count), int(ERROR_INVALID_HANDLE)); // opened for reading
    // A failed write sets the count to -1, which sets it apart from a write of no bytes.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(s.Size(), 5);
}

TEST_F(FileUtilsTest, Utf8FileStartsWithBom)
{
    // Longer than the three bytes that replace it, so text left over from the old file would show
    // in the comparison.
    Write("log.txt", "old text");
    EXPECT_EQ(CreateUtf8File(Path("log.txt")), 0);
    EXPECT_EQ(ReadFile(Path("log.txt")), QByteArray("\xEF\xBB\xBF"));
    EXPECT_EQ(CreateUtf8File(Path("nofolder/log.txt")), int(ERROR_PATH_NOT_FOUND));
}

// --- Links ------------------------------------------------------------------------------------

TEST_F(FileUtilsTest, JunctionsAreFolderLinks)
{
    MkDir("target");
    Write("full/f");

    // Takes the path of the link first and its target second. The target has to be checked before
    // the folders above the link are made, or "j" would be left behind.
    EXPECT_EQ(CreateJunction(Path("j/deep"), Path("nothing")), int(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(Exists("j")) << "nothing is made for a missing target";
    // A folder that holds something is refused and keeps its contents; an empty one, below, gives
    // way to the link.
    EXPECT_EQ(CreateJunction(Path("full"), Path("target")), int(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(Names("full"), QStringList({"f"}));

    MkDir("emptydir");
    EXPECT_EQ(CreateJunction(Path("emptydir"), Path("target")), 0);
    // "new" does not exist yet, so the folders above the link are created on the way.
    EXPECT_EQ(CreateJunction(Path("new/junction"), Path("target")), 0);
    for (const char *name : {"emptydir", "new/junction"}) {
        QString target;
        EXPECT_EQ(GetLinkType(Path(name)), 2);
        EXPECT_TRUE(GetLinkFinalPath(Path(name), target));
        // The final path has its links resolved, so it is compared with the canonical path: the
        // test's folder may itself be reached through a link.
        EXPECT_EQ(target, QFileInfo(Path("target")).canonicalFilePath());
    }
    EXPECT_EQ(GetLinkType(Path("target")), 0);
    EXPECT_EQ(GetLinkType(Path("missing")), 0);

    // Filled with values that no failed call may leave behind, so the checks show that both
    // results are reset.
    QString target = "x";
    int type = -1;
    // -1 is what FileGetAttr gives for a missing file, so it means that there are no attributes
    // and hence no link.
    EXPECT_FALSE(GetLinkInfo(Path("emptydir"), -1, target, type));
    EXPECT_TRUE(target.isEmpty());
    EXPECT_EQ(type, 0);
    // The attributes handed in decide: without faReparsePoint the path is not taken for a link,
    // although it is one on the disk.
    EXPECT_FALSE(GetLinkInfo(Path("emptydir"), int(faDirectory), target, type));
    EXPECT_TRUE(GetLinkInfo(Path("emptydir/"), int(faDirectory | faReparsePoint), target, type));
    EXPECT_EQ(type, 2);

    Link(Path("gone"), "dangling");
    EXPECT_FALSE(GetReparseTarget(Path("dangling"), target));
    EXPECT_TRUE(target.isEmpty());
}

TEST_F(FileUtilsTest, NameOfAnOpenFile)
{
    Write("f");
    TExtFileStream s(Path("f"), fmOpenRead);
    QString name;
    EXPECT_TRUE(GetFileNameFromHandle(s.Handle(), name));
    // The name comes back as a full path with links resolved, whatever path the file was opened
    // by.
    EXPECT_EQ(name, QFileInfo(Path("f")).canonicalFilePath());
    EXPECT_FALSE(GetFileNameFromHandle(-1, name));
}

} // namespace
