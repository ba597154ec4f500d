/*
 * Tests what a run does at its destination besides copying: the time-stamp file, the checks before
 * the start, the removal of old security copies and the building of names. Most tests lay out a
 * small tree, call one function and compare the names left in the folder, so that leftovers show
 * up as well as losses. The tests of security copies set their rules in Task.BakSec and hand the
 * run made by NewRun to the function. Tests that need a full or read-only disk mount a small tmpfs
 * and are skipped where that is not permitted.
 */
#include "engine/run/RunDestination.h"

#include "core/text/DateTimeFormat.h"
#include "core/text/Exceptions.h"
#include "core/fs/FileUtils.h"
#include "tests/engine/BackupRunFixture.h"

#include <QDateTime>

#include <cmath>
#include <cstring>
#include <optional>

namespace {

using namespace vxtest;

// Built in UTC, so that no clock change in the time zone of the machine can shift or invalidate
// the given hour.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0)
{
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(QDate(Y, M, D), QTime(H, N), Qt::UTC), v);
    return v;
}

// ---- Time-stamp file ----

class TimestampFile : public FileTree
{
protected:
    QString Stamp() const { return Path("dest/$TimeStamp.vxu"); }
};

TEST_F(TimestampFile, HoldsTheStartAsLittleEndianDoubleAndAsItsTime)
{
    MkDir("dest");
    const TDateTime start = At(2024, 3, 1, 14, 30);
    WriteTimestampFile(Path("dest"), start);
    // The raw bytes are compared because reading the value back would not reveal a changed byte
    // order: writer and reader could change together.
    EXPECT_EQ(ReadFile(Stamp()), QByteArray::fromHex("55555555" "1325E640"));
    // TDateTime counts in days, so this tolerance is one second. The value read from the content
    // below must match exactly, as the double is stored unrounded.
    EXPECT_NEAR(GetFileAge(Stamp(), true), start, 1.0 / SecsPerDay);
    EXPECT_EQ(ReadTimestampFile(Path("dest")), start);
    // Nothing of the write is left beside it.
    EXPECT_EQ(Names("dest"), QStringList({"$TimeStamp.vxu"}));
}

TEST_F(TimestampFile, ANewRunReplacesTheOldStamp)
{
    MkDir("dest");
    WriteTimestampFile(Path("dest"), At(2024, 3, 1));
    WriteTimestampFile(Path("dest"), At(2024, 3, 2, 8));
    EXPECT_EQ(ReadTimestampFile(Path("dest")), At(2024, 3, 2, 8));
    EXPECT_EQ(Names("dest"), QStringList({"$TimeStamp.vxu"}));
}

// A full disk: the write fails only when the file is flushed; the old stamp
// stays whole and nothing of the write is left.
TEST_F(TimestampFile, AFullDiskKeepsTheOldStamp)
{
    // Mounting needs rights that a normal user often lacks, hence the skip. The old stamp has to
    // be written before the disk is filled.
    if (!MountSmallTmpfs("dest", "64k"))
        GTEST_SKIP() << "mounting is not allowed here";
    WriteTimestampFile(Path("dest"), At(2024, 3, 1));
    {
        QFile filler(Path("dest/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Flushing after each block makes the lack of space show up here; otherwise write could go
        // on filling the buffer of QFile. The enclosing scope closes the file before the stamp is
        // written.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    EXPECT_THROW(WriteTimestampFile(Path("dest"), At(2024, 3, 2, 8)), EInOutError);
    EXPECT_EQ(ReadTimestampFile(Path("dest")), At(2024, 3, 1));
    EXPECT_EQ(Names("dest"), QStringList({"$TimeStamp.vxu", "filler"}));
}

TEST_F(TimestampFile, ReadsWhatThereIsPaddedWithZeroBytes)
{
    const QByteArray full = QByteArray::fromHex("555555551325E640");
    struct Case
    {
        const char *Name;
        std::optional<QByteArray> Content; // none: no file
        // Given as bytes, since a padded value has no handy decimal form. Four bytes plus four
        // zero bytes make a tiny number that is still not 0, which is why the comparison below is
        // exact.
        QByteArray Value;                  // the 8 bytes of the expected value
    };
    const Case cases[] = {
        {"no file", std::nullopt, QByteArray(8, '\0')},
        {"empty file", QByteArray(), QByteArray(8, '\0')},
        {"four bytes", full.left(4), full.left(4) + QByteArray(4, '\0')},
        {"eight bytes", full, full},
        {"longer file", full + "trailing", full},
    };
    for (const Case &c : cases) {
        // Clears the file of the previous case, so that a case without content really finds none.
        QFile::remove(Stamp());
        if (c.Content)
            Write("dest/$TimeStamp.vxu", *c.Content);
        TDateTime expected = 0;
        // Takes the bytes in the order of the machine, so the table fits a little-endian one.
        std::memcpy(&expected, c.Value.constData(), 8);
        EXPECT_EQ(ReadTimestampFile(Path("dest")), expected) << c.Name;
    }
}

// An old stamp that cannot be replaced is passed over without an exception, whether it is
// write-protected or a folder has its name. The run goes on with the old stamp; only a new file
// that cannot be created raises, as the next test shows.
TEST_F(TimestampFile, AnOldStampThatMustStayLeavesNothingWritten)
{
    Write("dest/$TimeStamp.vxu", "12345678");
    SetMode("dest/$TimeStamp.vxu", 0444);
    EXPECT_NO_THROW(WriteTimestampFile(Path("dest"), At(2024, 3, 1)));
    EXPECT_EQ(ReadFile(Stamp()), "12345678");

    MkDir("other/$TimeStamp.vxu");
    EXPECT_NO_THROW(WriteTimestampFile(Path("other"), At(2024, 3, 1)));
    EXPECT_TRUE(IsDirectory(Path("other/$TimeStamp.vxu")));
}

// The destination is a plain file in the first call and does not exist in the second.
// WriteTimestampFile does not create the folder itself but raises in both cases.
TEST_F(TimestampFile, AFileThatCannotBeCreatedRaises)
{
    Write("file", "x");
    EXPECT_THROW(WriteTimestampFile(Path("file"), At(2024, 3, 1)), EInOutError);
    EXPECT_THROW(WriteTimestampFile(Path("missing"), At(2024, 3, 1)), EInOutError);
}

// ---- Destination checks ----

TEST_F(TimestampFile, EmptyDestinationHoldsNothingButTheStamp)
{
    struct Case
    {
        const char *Name;
        QStringList Files, Dirs;
        bool Empty;
    };
    // A missing folder counts as empty. The stamp is recognised by its exact spelling, and even an
    // empty subfolder beside it makes the destination count as used.
    const Case cases[] = {
        {"missing folder", {}, {}, true},
        {"empty folder", {}, {""}, true},
        {"only the stamp", {"$TimeStamp.vxu"}, {}, true},
        {"stamp and an empty subfolder", {"$TimeStamp.vxu"}, {"sub"}, false},
        {"stamp in lower case", {"$timestamp.vxu"}, {}, false},
        {"hidden file", {".keep"}, {}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A folder of its own for each case, d1 to d6, keeps the files of one case from spoiling
        // the next.
        const QString dir = QStringLiteral("d%1").arg(++n);
        for (const QString &f : c.Files)
            Write(dir + "/" + f);
        // An empty name stands for the folder itself: the second case makes "d2/" and nothing in
        // it.
        for (const QString &d : c.Dirs)
            MkDir(dir + "/" + d);
        EXPECT_EQ(IsDestDirEmpty(Path(dir)), c.Empty) << c.Name;
    }
}

class DestChecks : public BackupRunTest
{
};

TEST_F(DestChecks, WriteAccessIsTestedWhereTheMethodWrites)
{
    // A file in the way of a folder makes the test of that folder fail; so
    // each method shows which folder it tests.
    struct Case
    {
        int Method;
        const char *Source;
        const char *Blocker; // below dest; "" none
        bool Writable;
    };
    // Methods 1 and 7 rebuild the full source path, so a file named home blocks them. Method 3
    // uses only the last folder, so Documents blocks it and home does not. For the other methods
    // the blockers listed make no difference. In "/home/../../x" the second ".." has nothing left
    // to leave and stays at the destination, so the folder tested is dest/x, where the blocker
    // lies.
    const Case cases[] = {
        {1, "/home/me/Documents", "", true},
        {1, "/home/me/Documents", "home", false},
        {1, "/home/me/Documents", "Documents", true},
        {7, "/home/me/Documents", "home", false},
        {3, "/home/me/Documents", "Documents", false},
        {3, "/home/me/Documents", "home", true},
        {2, "/home/me/Documents", "home", true},
        {4, "/home/me/Documents", "Documents", true},
        {5, "/home/me/Documents", "home", true},
        {0, "/home/me/Documents", "home", true},
        {6, "/home/me/Documents", "Documents", true},
        // ".." never leads out of the destination.
        {1, "/home/../../x", "x", false},
        {1, "/", "home", true},
    };
    for (const Case &c : cases) {
        // Starts each case from an empty destination, so that a blocker or a folder left by one
        // case cannot decide the next.
        QDir(Path("dest")).removeRecursively();
        MkDir("dest");
        if (*c.Blocker)
            Write(QStringLiteral("dest/") + c.Blocker);
        Task.DestMode = c.Method;
        EXPECT_EQ(CheckDestWriteAccess(Task, Path("dest"), c.Source), c.Writable)
            << "method " << c.Method << " " << c.Source << " blocked by " << c.Blocker;
        // The test leaves no folder behind.
        EXPECT_EQ(Names("dest"), *c.Blocker ? QStringList({c.Blocker}) : QStringList())
            << "method " << c.Method << " " << c.Source;
    }
}

// Both levels, new and deeper, are created for the test and both must be gone afterwards. Below a
// plain file no folder can be made, so the second check reports no access.
TEST_F(DestChecks, AMissingDestinationIsMadeForTheTestAndRemovedAgain)
{
    Task.DestMode = 1;
    EXPECT_TRUE(CheckDestWriteAccess(Task, Path("dest/new/deeper"), "/data/photos"));
    EXPECT_EQ(Names("dest"), QStringList());
    Write("blocked");
    EXPECT_FALSE(CheckDestWriteAccess(Task, Path("blocked/sub"), "/data"));
}

TEST_F(DestChecks, NoEarlierSourceInside)
{
    struct Case
    {
        QStringList Sources;
        const char *Source;
        int Index;
        bool Result;
    };
    // The same folder listed earlier counts as inside, with or without a closing slash, while
    // /dataOld only shares its first letters and does not. Case matters. With index 9 and three
    // folders, positions 0 and 1 are looked at and position 2 is not, which explains the opposite
    // results of the last two cases.
    const Case cases[] = {
        {{"/data/Photos", "/other", "/data"}, "/data", 2, false},
        {{"/dataOld", "/other", "/data"}, "/data", 2, true},
        {{"/data", "/other", "/data"}, "/data/", 2, false},
        {{"/data/", "/other", "/data"}, "/data", 2, false},
        {{"/Data/Photos", "/other", "/data"}, "/data", 2, true},
        // Only folders before the position count.
        {{"/other", "/data", "/data/Photos"}, "/data", 1, true},
        // The position is limited to the last but one folder.
        {{"/other", "/x", "/data/Photos"}, "/data", 9, true},
        {{"/other", "/data/Photos", "/x"}, "/data", 9, false},
    };
    for (const Case &c : cases) {
        // The task is shared by the cases, so the folders of the previous one have to go first.
        Task.DirList.clear();
        for (const QString &s : c.Sources) {
            auto e = std::make_unique<TExtensionList>(TTimePeriod(), sdmNormal);
            e->SPath = s;
            Task.DirList.push_back(std::move(e));
        }
        EXPECT_EQ(NoEarlierSourceInside(Task, c.Source, c.Index), c.Result)
            << c.Sources.join(",").toStdString() << " " << c.Source << " at " << c.Index;
    }
}

// ---- Dated security-copy folders ----

class SecurityDirs : public BackupRunTest
{
protected:
    void SetUp() override
    {
        BackupRunTest::SetUp();
        Task.BakSec.DirMode = sdRootDate;
        Task.BakSec.DirPrefix = "Bak";
        Task.BakSec.DirSuffix = "";
        Task.BakSec.AgeInWeeks = 2;
        // A fixed day in place of the clock keeps the limit stable: two weeks before 2024-03-20 is
        // 2024-03-06.
        NewRun().Heute = At(2024, 3, 20, 9);
    }
};

TEST_F(SecurityDirs, FoldersPastTheAgeGoWithTheirContent)
{
    struct Entry
    {
        const char *Name;
        bool Folder;
        bool Stays;
    };
    // The two dates around the limit matter most. 2024-03-05 is 15 days old and goes; 2024-03-06
    // is 14 days old and stays, even though the run starts at 9:00, so the time of day does not
    // count. A folder is matched only if its whole name is prefix, dash and valid date.
    const Entry entries[] = {
        {"Bak-2024-03-05", true, false},
        {"Bak-2023-12-31", true, false},
        {"Bak-2024-03-06", true, true},
        {"Bak-2024-03-20", true, true},
        {"Bak-2024-13-01", true, true},  // no date
        {"Bak-2024-01-01", false, true}, // a file
        {"Bak-2024-01-01x", true, true},
        {"Bak_2024-01-01", true, true},
        {"Other-2024-01-01", true, true},
    };
    for (const Entry &e : entries) {
        // The folders get a file, so that deleting them has to include their content.
        if (e.Folder)
            Write(QStringLiteral("dest/") + e.Name + "/f.txt");
        else
            Write(QStringLiteral("dest/") + e.Name);
    }
    EXPECT_EQ(CleanupSecurityDirs(*Run, Path("dest")), 0);
    for (const Entry &e : entries)
        EXPECT_EQ(Exists(QStringLiteral("dest/") + e.Name), e.Stays) << e.Name;
    EXPECT_EQ(LinesWith("Directory was deleted").size(), 2);
    EXPECT_EQ(LinesWith("Delete directories with security backups older than 2 weeks").size(), 1);
}

// The name is put together as prefix, suffix, dash and date: "my-bak" + "-x" + "-2024-01-01".
// Dashes in the first two parts must not be mistaken for the one before the date.
TEST_F(SecurityDirs, TheDateIsReadBehindPrefixAndSuffixWithDashes)
{
    Task.BakSec.DirPrefix = "my-bak";
    Task.BakSec.DirSuffix = "-x";
    MkDir("dest/my-bak-x-2024-01-01");
    MkDir("dest/my-bak-x-2024-03-19");
    CleanupSecurityDirs(*Run, Path("dest"));
    EXPECT_EQ(Names("dest"), QStringList({"my-bak-x-2024-03-19"}));
}

// Both names carry dates long past the limit, so only the kind of entry protects them. Neither
// counts as a match, which is why the log says that none was found.
TEST_F(SecurityDirs, LinksAndWriteProtectedFoldersAreNotTouched)
{
    Write("elsewhere/keep.txt");
    Link(Path("elsewhere"), "dest/Bak-2024-01-01");
    MkDir("dest/Bak-2024-01-02");
    SetMode("dest/Bak-2024-01-02", 0555);
    CleanupSecurityDirs(*Run, Path("dest"));
    EXPECT_TRUE(Exists("dest/Bak-2024-01-01"));
    EXPECT_TRUE(Exists("elsewhere/keep.txt"));
    EXPECT_TRUE(Exists("dest/Bak-2024-01-02"));
    EXPECT_EQ(LinesWith("No matching directories found").size(), 1);
    SetMode("dest/Bak-2024-01-02", 0755);
}

TEST_F(SecurityDirs, AShortLogCountsTheDeletedFolders)
{
    // The log opened by the fixture has to be closed before another can be opened with level 1. At
    // that level one line with the sum replaces the line for each folder.
    Task.CloseLogFile(false);
    ASSERT_EQ(Task.OpenLogFile(1, "short.log", false), 0);
    MkDir("dest/Bak-2024-01-01");
    MkDir("dest/Bak-2024-01-02");
    CleanupSecurityDirs(*Run, Path("dest"));
    Task.FlushLogFile(0);
    const QStringList lines = LogLines(Path("logs/short.log"));
    EXPECT_EQ(lines.filter("  ->  2 directories deleted").size(), 1);
    EXPECT_TRUE(lines.filter("Directory was deleted").isEmpty());
}

TEST_F(SecurityDirs, AFolderThatCannotBeRemovedIsAnErrorAndCounted)
{
    if (!MountSmallTmpfs("dest/Bak-2024-01-01", "1m"))
        GTEST_SKIP() << "mounting is not allowed here";
    Write("dest/Bak-2024-01-01/kept.txt");
    // The file must be written before the remount makes the folder read-only. A read-only mount
    // stops the deletion even for root, whom plain permissions would not hold back.
    ASSERT_EQ(::mount("tmpfs", Native("dest/Bak-2024-01-01").constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                      "size=1m"),
              0);
    // The return value is the number of errors. The log also reports that no folder matched, since
    // that line depends on what was deleted.
    EXPECT_EQ(CleanupSecurityDirs(*Run, Path("dest")), 1);
    EXPECT_TRUE(Exists("dest/Bak-2024-01-01/kept.txt"));
    EXPECT_EQ(LinesWith("Error deleting directory").size(), 1);
    EXPECT_EQ(LinesWith("No matching directories found").size(), 1);
}

TEST_F(SecurityDirs, NothingHappensWithoutAgeOrDatedFolders)
{
    MkDir("dest/Bak-2020-01-01");
    // First the age is switched off with 0, then it is set again and the mode changed, so each
    // call has just one reason to do nothing. Not even the heading may reach the log.
    Task.BakSec.AgeInWeeks = 0;
    CleanupSecurityDirs(*Run, Path("dest"));
    Task.BakSec.AgeInWeeks = 2;
    Task.BakSec.DirMode = sdRootDir;
    CleanupSecurityDirs(*Run, Path("dest"));
    EXPECT_TRUE(Exists("dest/Bak-2020-01-01"));
    EXPECT_TRUE(LinesWith("security backups").isEmpty());
}

// ---- Numbered security copies of an archive ----

class ArchiveCopies : public BackupRunTest
{
protected:
    // Copies lie beside the archive, and "#" in the suffix becomes a two-digit number, as in
    // Backup.01.zip. Some tests change these settings after NewRun, so the rotation has to read
    // them from the task when it is called.
    void SetUp() override
    {
        BackupRunTest::SetUp();
        Task.BakSec.DirMode = sdNone;
        Task.BakSec.FileSuffix = "#";
        Task.BakSec.MaxHist = 3;
        Task.BakSec.MinHist = 0;
        Task.BakSec.AgeInWeeks = 0;
        NewRun();
    }
    // An archive written as Volumes volumes before the last: each volume
    // holds Tag and its number; the last ends with the end record naming
    // its disk.
    void Archive(const QString &Rel, const QByteArray &Tag, int Volumes = 0)
    {
        // Cuts off "zip" but keeps the dot, so that "dest/Backup.zip" gives "dest/Backup.z01" for
        // the first volume.
        const QString base = Rel.left(Rel.size() - 3);
        for (int i = 1; i <= Volumes; ++i)
            Write(base + QStringLiteral("z%1").arg(i, 2, 10, QLatin1Char('0')), Tag + "-" + QByteArray::number(i));
        // The smallest end record of a ZIP file, 22 bytes: a signature of 4, the disk number in 2
        // with the low byte first, and 16 zero bytes. Disks count from 0, so the last one has the
        // number of volumes before it; two volumes give the bytes 02 00.
        QByteArray end("PK\x05\x06", 4);
        end += char(Volumes & 0xFF);
        end += char(Volumes >> 8);
        end += QByteArray(16, '\0');
        Write(Rel, Tag + end);
    }
    // Tells which archive a file came from. It relies on tags of exactly two characters, such as
    // "A0".
    QByteArray Tag(const QString &Rel) { return ReadFile(Path(Rel)).left(2); }
    // For tests in which the rotation must succeed; those that expect trouble call the function
    // themselves to look at the counts.
    void Rotate()
    {
        int errors = 0, warnings = 0;
        RotateArchiveSecurityCopies(*Run, Path("dest/Backup.zip"), errors, warnings);
        EXPECT_EQ(errors, 0);
    }
};

TEST_F(ArchiveCopies, CopiesMoveUpAndTheArchiveBecomesTheFirst)
{
    // With three copies kept, 02 becomes 03, 01 becomes 02 and the archive becomes 01. Number 05
    // lies beyond the limit and is deleted, though 03 and 04 are missing before it.
    Archive("dest/Backup.zip", "A0");
    Archive("dest/Backup.01.zip", "A1");
    Archive("dest/Backup.02.zip", "A2");
    Archive("dest/Backup.05.zip", "A5");
    Rotate();
    // The archive keeps its own name until the new one is renamed over it.
    EXPECT_EQ(Names("dest"), QStringList({"Backup.01.zip", "Backup.02.zip", "Backup.03.zip", "Backup.zip"}));
    EXPECT_EQ(Tag("dest/Backup.zip"), "A0");
    EXPECT_EQ(Tag("dest/Backup.01.zip"), "A0");
    EXPECT_EQ(Tag("dest/Backup.02.zip"), "A1");
    EXPECT_EQ(Tag("dest/Backup.03.zip"), "A2");
}

// With a limit of one, the old first copy is replaced and not moved up. The second copy stays
// although it is beyond the limit, unlike number 05 in the test before.
TEST_F(ArchiveCopies, OneCopyKeptTouchesNothingElse)
{
    Task.BakSec.MaxHist = 1;
    Archive("dest/Backup.zip", "A0");
    Archive("dest/Backup.01.zip", "A1");
    Archive("dest/Backup.02.zip", "A2");
    Rotate();
    EXPECT_EQ(Names("dest"), QStringList({"Backup.01.zip", "Backup.02.zip", "Backup.zip"}));
    EXPECT_EQ(Tag("dest/Backup.01.zip"), "A0");
    EXPECT_EQ(Tag("dest/Backup.02.zip"), "A2");
}

TEST_F(ArchiveCopies, SplitArchivesMoveWithAllTheirVolumes)
{
    Archive("dest/Backup.zip", "A0", 2);
    Archive("dest/Backup.01.zip", "A1", 1);
    Archive("dest/Backup.02.zip", "A2");
    Archive("dest/Backup.03.zip", "A3", 3); // dropped: three copies kept
    Rotate();
    // A split archive leaves its place completely, unlike the single file above: neither
    // Backup.zip nor its volumes remain. The three volumes of the old third copy must go too, or
    // they would lie beside the new one, which has none.
    EXPECT_EQ(Names("dest"), QStringList({"Backup.01.z01", "Backup.01.z02", "Backup.01.zip", "Backup.02.z01",
                                          "Backup.02.zip", "Backup.03.zip"}));
    EXPECT_EQ(ReadFile(Path("dest/Backup.01.z01")), "A0-1");
    EXPECT_EQ(ReadFile(Path("dest/Backup.01.z02")), "A0-2");
    EXPECT_EQ(ReadFile(Path("dest/Backup.02.z01")), "A1-1");
    EXPECT_EQ(Tag("dest/Backup.03.zip"), "A2");
}

TEST_F(ArchiveCopies, CopiesPastTheAgeGoUnlessTheyAreAmongTheLastKept)
{
    Task.BakSec.AgeInWeeks = 1;
    Task.BakSec.MinHist = 2;
    Archive("dest/Backup.zip", "A0");
    Archive("dest/Backup.01.zip", "A1", 1);
    Archive("dest/Backup.02.zip", "A2", 1);
    const time_t old = time_t(QDateTime::currentSecsSinceEpoch()) - 30 * 86400;
    // Only the .zip files are made old, after they were written, as writing sets the time anew.
    // The volumes keep the present time, so a copy's age must be judged by its .zip.
    for (const char *f : {"dest/Backup.01.zip", "dest/Backup.02.zip"})
        SetMTime(f, old);
    Rotate();
    // Copy 2 was old and beyond the two kept whatever their age: gone with
    // its volume; copy 1 is within them and moves up.
    EXPECT_EQ(Names("dest"), QStringList({"Backup.01.zip", "Backup.02.z01", "Backup.02.zip", "Backup.zip"}));
    EXPECT_EQ(Tag("dest/Backup.02.zip"), "A1");
    EXPECT_EQ(ReadFile(Path("dest/Backup.02.z01")), "A1-1");
}

// The folder is named by prefix and suffix and is created when needed. Text around "#" is kept, so
// "v#" gives v01, and the volume moves along with its archive.
TEST_F(ArchiveCopies, CopiesGoIntoTheirFolder)
{
    Task.BakSec.DirMode = sdSubDir;
    Task.BakSec.DirPrefix = "Old";
    Task.BakSec.DirSuffix = "-copies";
    Task.BakSec.FileSuffix = "v#";
    Archive("dest/Backup.zip", "A0", 1);
    Rotate();
    EXPECT_EQ(Names("dest"), QStringList({"Old-copies"}));
    EXPECT_EQ(Names("dest/Old-copies"), QStringList({"Backup.v01.z01", "Backup.v01.zip"}));
}

TEST_F(ArchiveCopies, AFailedMoveKeepsTheArchiveWhole)
{
    Archive("dest/Backup.zip", "A0", 2);
    // A folder in place of the first copy's second volume cannot be deleted.
    Write("dest/Backup.01.z02/x");
    int errors = 0, warnings = 0;
    // The first volume could be moved before the second fails, so the test looks at the content of
    // both volumes and not just at the archive.
    RotateArchiveSecurityCopies(*Run, Path("dest/Backup.zip"), errors, warnings);
    EXPECT_TRUE(Exists("dest/Backup.zip"));
    EXPECT_EQ(ReadFile(Path("dest/Backup.z01")), "A0-1");
    EXPECT_EQ(ReadFile(Path("dest/Backup.z02")), "A0-2");
}

TEST_F(ArchiveCopies, AVolumeThatCannotMovePutsTheOthersBack)
{
    Archive("dest/Backup.zip", "A0", 2);
    // The end record still names two volumes, so the rotation expects this one and fails on it.
    // The first must be back under its old name, with no Backup.01 file left and a single error
    // counted.
    ASSERT_TRUE(QFile::remove(Path("dest/Backup.z02")));
    int errors = 0, warnings = 0;
    RotateArchiveSecurityCopies(*Run, Path("dest/Backup.zip"), errors, warnings);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(Names("dest"), QStringList({"Backup.z01", "Backup.zip"}));
}

// ---- Names ----

TEST(RunNames, ModePlaceholder)
{
    struct Case
    {
        const char *Text;
        int Mode;
        const char *Result;
    };
    // The placeholder is found in any case and replaced wherever it occurs; the bare word without
    // percent signs stays.
    const Case cases[] = {
        {"/backup/%MODE%", 2, "/backup/Diff"},
        {"/b/%mode%-%Mode%", 0, "/b/Updt-Updt"},
        {"/b/%mode%", 1, "/b/Full"},
        {"/b/%mode%", 3, "/b/Incr"},
        {"/b/mode", 2, "/b/mode"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceModePlaceholder(c.Text, c.Mode), c.Result) << c.Text;
}

TEST(RunNames, ZipName)
{
    TBuTask task;
    auto e = std::make_unique<TExtensionList>(TTimePeriod(), sdmNormal);
    // The volume name stands between the colons. The task has only this folder, so %volume%
    // becomes MYSTICK in the archive name and in the destination alike.
    e->VPath = ":MYSTICK:/data";
    task.DirList.push_back(std::move(e));
    const QString today = FormatDateTime("yyyy-mm-dd", Now());
    struct Case
    {
        QString Text, Result;
    };
    // The ending is added unless the name already has it in any case, and only the very end
    // counts: "a.zip.old" becomes "a.zip.old.zip". An empty name gives a default with the current
    // date.
    const Case cases[] = {
        {"", "VX-Zip-" + today + ".zip"},
        {"daily", "daily.zip"},
        {"Week.ZIP", "Week.ZIP"},
        {"week.zip", "week.zip"},
        {"a.zip.old", "a.zip.old.zip"},
        {"%volume%-set", "MYSTICK-set.zip"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MakeZipName(task, c.Text), c.Result) << c.Text.toStdString();

    task.BuZiel = "/backup/%volume%";
    EXPECT_EQ(GetExpandedDestination(task), "/backup/MYSTICK");
    // With BuFtp set, the expanded destination is empty even though BuZiel still holds a path.
    task.BuFtp = true;
    EXPECT_EQ(GetExpandedDestination(task), "");
}

// A relative folder is joined to the destination with exactly one slash, an absolute one replaces
// it, and an empty one leaves it as it is.
TEST(RunDestinationPath, BackupFolderOfTheCommandLine)
{
    const struct
    {
        const char *Dest, *BuDir, *Path;
    } cases[] = {
        {"/b", "", "/b"},
        {"/b", "sub dir", "/b/sub dir"},
        {"/b/", "sub", "/b/sub"},
        {"/b", "/elsewhere", "/elsewhere"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WithBackupDir(c.Dest, c.BuDir), QString(c.Path)) << c.BuDir;
}

} // namespace
