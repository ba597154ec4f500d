// Times of zip entries across time zones, with the built program: a backup
// made by Voskarex in one zone is restored by Voskarex in another (or in
// the same zone, where a time of the autumn overlap hour is ambiguous in
// local time). Every file comes back with its own second, never later; a
// copy on a server with the server's exact time. Archives of earlier runs,
// whose entries hold only the local DOS time, restore as they always did.
#include "core/transfer/ZipRead.h"
#include "maintenance/VerifyTask.h"
#include "tests/maintenance/ProgramRunFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using vxtest::ReadFile;

// Source files and their times (UTC seconds; each file gets 0.9 s more).
struct TTimedFile
{
    const char *Name;
    std::int64_t Time;
};
const TTimedFile TimedFiles[] = {
    {"summer.txt", 1720000001},            // 2024-07-03 09:46:41 UTC
    {"winter.txt", 1705320001},            // 2024-01-15 12:00:01 UTC
    {"sub/overlap-first.txt", 1729989001}, // 02:30:01 CEST in Berlin, before the clock goes back
    {"sub/overlap-second.txt", 1729992601}, // 02:30:01 CET in Berlin, after it
    {"sub/ny-overlap.txt", 1730615401},    // 01:30:01 EST in New York, the second pass
};
constexpr long Fraction = 900000000;

const QString Utc = QStringLiteral("UTC");
const QString NewYork = QStringLiteral("America/New_York");
const QString Berlin = QStringLiteral("Europe/Berlin");

class ZipTimesProgramTest : public vxtest::ProgramRunTest
{
protected:
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        for (const TTimedFile &f : TimedFiles) {
            Write(QStringLiteral("src/") + f.Name, QByteArray(f.Name).repeated(50));
            SetTime(QStringLiteral("src/") + f.Name, f.Time, Fraction);
        }
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "---- program\n" << Output.toStdString() << "\n---- restore log\n"
                      << RestoreLog().join('\n').toStdString() << std::endl;
        ProgramRunTest::TearDown();
    }

    // Backs src/x.txt up at First and again at Second into dated archives
    // per folder (the first renamed to an older date) below dest, emptied first.
    void SaveTwiceInDatedArchives(const QString &Zone, std::int64_t First, std::int64_t Second);
    void SetTime(const QString &Rel, std::int64_t Secs, long Nanos)
    {
        const timespec t[2] = {{time_t(Secs), Nanos}, {time_t(Secs), Nanos}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path(Rel)).constData(), t, 0), 0) << Rel.toStdString();
    }
    // The last write of File in nanoseconds since 1970.
    static std::int64_t TimeOf(const QString &File)
    {
        struct stat st;
        if (::lstat(QFile::encodeName(File).constData(), &st) != 0)
            return 0;
        return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
};

// The forms of zip backups, each made in one zone and restored in another
// (or in the same zone: the overlap hour).
TEST_F(ZipTimesProgramTest, EveryFormRestoredInAnotherZoneKeepsItsTimes)
{
    struct Row
    {
        const char *What;
        int DestMode;
        bool SingleFile; // single-file zips (method 2)
        std::int64_t MaxZipSize;
        const char *ZipName;
        const char *Shape; // of the FTP server; nullptr: a local folder
        QString BackupZone, RestoreZone;
    };
    const Row rows[] = {
        {"one archive", DestModeZipAll, false, 0, "VX", nullptr, Utc, NewYork},
        {"archives per folder", DestModeZipBySubdir, false, 0, "VX", nullptr, Utc, Berlin},
        {"archives per folder, one zone", DestModeZipBySubdir, false, 0, "VX", nullptr, Berlin, Berlin},
        {"split archive", DestModeZipAll, false, 65536, "VX", nullptr, Berlin, NewYork},
        {"dated archives per folder", DestModeZipBySubdir, false, 0, "VX-%date%", nullptr, NewYork, Berlin},
        {"dated archive, one zone", DestModeZipAll, false, 0, "VX-%date%", nullptr, NewYork, NewYork},
        {"single-file zips on a server", 2, true, 0, "", "full", Utc, NewYork},
        {"single-file zips on a server, one zone", 2, true, 0, "", "full", Berlin, Berlin},
        {"single-file zips on a LIST-only server", 2, true, 0, "", "list", Utc, Berlin},
    };
    // A large file runs through several volumes of a split archive.
    Write("src/sub/big.bin", vxtest::RandomBytes(200000, 5));
    SetTime("src/sub/big.bin", 1730615401, Fraction);
    QString shape; // of the server running
    for (const Row &row : rows) {
        SCOPED_TRACE(row.What);
        const bool ftp = row.Shape != nullptr;
        if (ftp && (!Ftp.Server || shape != QLatin1String(row.Shape))) {
            Ftp.Server.reset();
            shape = QString::fromLatin1(row.Shape);
            ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt"), {"--shape", shape}));
        }
        QDir(Path("dest")).removeRecursively();
        QDir(Path("served/bak")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        MkDir("served/bak");
        Setup.BuFtp = ftp;
        Setup.BuZiel = Path("dest");
        if (ftp)
            Setup.FtpPar = Ftp.Params(QStringLiteral("/bak"));
        Setup.DestMode = row.DestMode;
        Setup.cbCompress = true;
        Setup.cbZipCompress = row.SingleFile;
        Setup.MaxZipSize = row.MaxZipSize;
        Setup.ZipNameEdit = QString::fromLatin1(row.ZipName);
        ASSERT_TRUE(Setup.SaveTaskFile(Path("tasks/task.buj")));
        ASSERT_EQ(RunProgram({"-force", Path("tasks/task.buj")}, row.BackupZone), 0) << Output.toStdString();
        ASSERT_EQ(RunProgram({"-restore", RestoreTaskFile(3)}, row.RestoreZone), 0) << Output.toStdString();
        QDirIterator it(Path("src"), QDir::Files, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            const QString source = it.next();
            const QString rel = source.mid(Path("src/").size());
            // One archive keeps the full source path.
            const QString back = row.DestMode == DestModeZipAll ? Path("out") + source : Path("out/" + rel);
            ++files;
            EXPECT_EQ(ReadFile(back), ReadFile(source)) << rel.toStdString();
            const std::int64_t was = TimeOf(source), is = TimeOf(back);
            // Its second; a server's exact time to the fraction, never later.
            EXPECT_EQ(is / 1000000000, was / 1000000000) << rel.toStdString();
            EXPECT_LE(is, was) << rel.toStdString();
        }
        EXPECT_EQ(files, int(std::size(TimedFiles)) + 3); // with a.txt, sub/b.txt and sub/big.bin
    }
}

// An archive per folder written by an earlier run in Berlin: its entries
// hold the local DOS time alone (even seconds). Restored in Berlin it gives
// those times as before.
TEST_F(ZipTimesProgramTest, ArchivesOfEarlierRunsRestoreWithTheirTimes)
{
    const QString archive = Path("old/VX.zip");
    MkDir("old");
    ASSERT_TRUE(QFile::copy(vxtest::SourceDir() + "/tests/maintenance/fixtures/dos-times-berlin.zip", archive));
    {
        TZipRead r(archive, QByteArray(), 0, 0x10000);
        r.ReadDirectory();
        ASSERT_EQ(r.Count(), 2);
        for (int i = 0; i < r.Count(); ++i)
            EXPECT_FALSE(r.Header(i)->HasUnixTime) << "the archive of an earlier run holds no UTC time";
    }
    TRestoreTask t;
    t.Source = archive;
    t.RestMode = rmZipPerFolder;
    t.DestDir = Path("out");
    t.Overwrite = owAll;
    t.ProtMode = 3;
    t.TaskLogName = Path("logs/restore.log");
    ASSERT_TRUE(t.SaveTask(Path("tasks/old.rsj")));
    ASSERT_EQ(RunProgram({"-restore", Path("tasks/old.rsj")}, Berlin), 0) << Output.toStdString();
    // The sources were at the odd second + 0.9 s: the DOS fields hold the
    // even second before.
    EXPECT_EQ(TimeOf(Path("out/summer.txt")), std::int64_t(1720000000) * 1000000000);
    EXPECT_EQ(TimeOf(Path("out/winter.txt")), std::int64_t(1705320000) * 1000000000);
    EXPECT_EQ(ReadFile(Path("out/summer.txt")), QByteArray("summer.txt").repeated(50));
}

} // namespace

namespace {

// The zip archives below dest.
QStringList Archives(const QString &Dest)
{
    QStringList found;
    QDirIterator it(Dest, {"*.zip"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

void ZipTimesProgramTest::SaveTwiceInDatedArchives(const QString &Zone, std::int64_t First, std::int64_t Second)
{
    QDir(Path("dest")).removeRecursively();
    Setup.BuZiel = Path("dest");
    Setup.DestMode = DestModeZipBySubdir;
    Setup.cbCompress = true;
    Setup.ZipNameEdit = QStringLiteral("VX-%date%");
    ASSERT_TRUE(Setup.SaveTaskFile(Path("tasks/task.buj")));
    Write("src/x.txt", "the first version");
    SetTime("src/x.txt", First, 0);
    ASSERT_EQ(RunProgram({"-force", Path("tasks/task.buj")}, Zone), 0) << Output.toStdString();
    for (const QString &archive : Archives(Path("dest")))
        ASSERT_TRUE(QFile::rename(archive, QFileInfo(archive).path() + "/VX-2000-01-01.zip"));
    Write("src/x.txt", "the second version, saved after the first");
    SetTime("src/x.txt", Second, 0);
    ASSERT_EQ(RunProgram({"-force", Path("tasks/task.buj")}, Zone), 0) << Output.toStdString();
    ASSERT_EQ(Archives(Path("dest")).filter("VX-2000-01-01.zip").size() * 2, Archives(Path("dest")).size());
}

// A file saved twice in the autumn overlap hour of a zone, into two dated
// archives of its folder: the second version's local DOS time reads
// earlier than the first's, its UTC time later.
struct TOverlapSaves
{
    QString Zone;
    std::int64_t First, Second; // UTC seconds; the second reads earlier on the local clock
    const char *Shown;          // the second's local time as the log writes it
};
const TOverlapSaves OverlapSaves[] = {
    {NewYork, 1730611801, 1730614201, "01:10:01"}, // 01:30:01 EDT, then 01:10:01 EST
    {Berlin, 1729989001, 1729991401, "02:10:01"},  // 02:30:01 CEST, then 02:10:01 CET
};

// Verify takes the newest entry by its UTC time, so the source as it is
// now verifies.
TEST_F(ZipTimesProgramTest, VerifyTakesTheNewestOfDatedArchivesByItsUtcTime)
{
    for (const TOverlapSaves &row : OverlapSaves) {
        SCOPED_TRACE(row.Zone.toStdString());
        SaveTwiceInDatedArchives(row.Zone, row.First, row.Second);
        if (HasFatalFailure())
            return;

        TVerifyTask t;
        t.PrepareFromBackupTask(Path("tasks/task.buj"));
        t.ProtMode = 3;
        t.TaskLogName = Path("logs/verify.log");
        QFile::remove(t.TaskLogName);
        ASSERT_TRUE(t.SaveTask(Path("tasks/verify.vfj")));
        EXPECT_EQ(RunProgram({"-verify", Path("tasks/verify.vfj")}, row.Zone), 0)
            << Output.toStdString() << ReadFile(Path("logs/verify.log")).constData();
        EXPECT_TRUE(ReadFile(Path("logs/verify.log")).contains("Verified: x.txt ("))
            << ReadFile(Path("logs/verify.log")).constData();
    }
}

// The same two dated archives restored by folder: the version saved last
// (by UTC) comes back, though its local DOS time reads earlier, and the
// verbose log shows the source's time on the zone's clock.
TEST_F(ZipTimesProgramTest, RestoreByFolderTakesTheNewestEntryByItsUtcTime)
{
    for (const TOverlapSaves &row : OverlapSaves) {
        SCOPED_TRACE(row.Zone.toStdString());
        QDir(Path("out")).removeRecursively();
        SaveTwiceInDatedArchives(row.Zone, row.First, row.Second);
        if (HasFatalFailure())
            return;
        // Restored by folder as the backup task describes it: every dated archive.
        ASSERT_EQ(RunProgram({"-restore", RestoreTaskFile(3)}, row.Zone), 0) << Output.toStdString();
        EXPECT_EQ(ReadFile(Path("out/x.txt")), QByteArray("the second version, saved after the first"));
        EXPECT_EQ(TimeOf(Path("out/x.txt")), row.Second * 1000000000);
        EXPECT_FALSE(RestoreLog().filter(row.Shown).isEmpty()) << RestoreLog().join('\n').toStdString();
    }
}

} // namespace
