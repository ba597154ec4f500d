// The built program Voskarex restoring and verifying, as a scheduler starts
// it ("-restore" and "-verify" with task files, a short log), backups that
// hold the edges of what a user stores: empty files in archives per folder,
// the user's empty files under names of stored forms, the user's files
// named like a run's temporary files, and a compressed copy whose first
// sector is gone. Every file comes back or is named: none is left out unsaid.
#include "maintenance/VerifyRun.h"
#include "net/FtpNames.h"
#include "tests/maintenance/ProgramRunFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

class StoredEdgesProgramTest : public vxtest::ProgramRunTest
{
protected:
    void SetUp() override
    {
        ProgramRunTest::SetUp();
        ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt")));
        Setup.ZipNameEdit = QStringLiteral("VX");
    }

    // Backs src up to the folder dest or to the server's folder bak, both
    // emptied first.
    void BackupTo(bool ToFtp)
    {
        QDir(Path("dest")).removeRecursively();
        QDir(Path("served/bak")).removeRecursively();
        MkDir("served/bak");
        Setup.BuFtp = ToFtp;
        Setup.FtpPar = Ftp.Params(QStringLiteral("/bak"));
        Backup();
    }
    // Where the backup keeps its copies.
    QString Stored(bool ToFtp, const QString &Name) const
    {
        return Path((ToFtp ? "served/bak/" : "dest/") + Name);
    }
    // A restore of the last backup into out (emptied first) with a short
    // log: the program's exit code.
    int RestoreByProgram()
    {
        QDir(Path("out")).removeRecursively();
        return RunProgram({"-restore", RestoreTaskFile(1)});
    }
    // A verify of the last backup against src with a short log.
    int VerifyByProgram()
    {
        TVerifyTask t;
        t.PrepareFromBackupTask(Path("tasks/task.buj"));
        if (t.VerifyMode == vmSeparateFiles) {
            t.Origin = false;
            t.DestDir = Path("src");
        }
        t.Unpack = true;
        t.ProtMode = 1;
        t.TaskLogName = Path("logs/verify.log");
        QFile::remove(t.TaskLogName);
        const QString file = Path("tasks/verify.vfj");
        EXPECT_TRUE(t.SaveTask(file));
        return RunProgram({"-verify", file});
    }
    QStringList VerifyLog() { return LogLines(Path("logs/verify.log")); }
    // A line of Lines holds every text of Parts.
    static bool HasLine(const QStringList &Lines, const QStringList &Parts)
    {
        for (const QString &l : Lines) {
            bool all = true;
            for (const QString &p : Parts)
                all = all && l.contains(p);
            if (all)
                return true;
        }
        return false;
    }
    std::string Said() { return (Output + "\n" + RestoreLog().join('\n') + "\n" + VerifyLog().join('\n')).toStdString(); }
};

// Archives per folder hold the user's empty files as entries without data:
// each comes back as the empty file it is, and the verify counts it.
TEST_F(StoredEdgesProgramTest, EmptyFilesInArchivesPerFolder)
{
    Write("src/empty.txt", "");
    Write("src/sub/nothing.dat", "");
    Setup.DestMode = DestModeZipBySubdir;
    BackupTo(false);
    EXPECT_EQ(RestoreByProgram(), 0) << Said();
    for (const char *rel : {"empty.txt", "sub/nothing.dat", "a.txt", "sub/b.txt"}) {
        EXPECT_TRUE(QFileInfo::exists(Path("out/") + rel)) << rel << Said();
        EXPECT_EQ(ReadFile(Path("out/") + rel), ReadFile(Path("src/") + rel)) << rel;
    }
    EXPECT_TRUE(RestoreLogHas("Status: OK (4 files restored)")) << Said();
    EXPECT_EQ(VerifyByProgram(), 0) << Said();
    EXPECT_TRUE(HasLine(VerifyLog(), {"Status: OK (4 files verified)"})) << Said();
}

// The user's own empty "zero.gz", "zero.zip", "zero.enc" stored unchanged
// hold nothing a damaged copy could have lost: each comes back empty with a
// line that it was taken as it is stored, and the verify agrees, from a
// folder and from a server.
TEST_F(StoredEdgesProgramTest, EmptyFilesUnderNamesOfStoredForms)
{
    const QStringList zeros{"zero.gz", "zero.zip", "zero.enc"};
    for (const QString &z : zeros)
        Write("src/" + z, "");
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp ? "server" : "folder");
        BackupTo(ftp);
        for (const QString &z : zeros)
            ASSERT_EQ(QFileInfo(Stored(ftp, z)).size(), 0) << z.toStdString();
        EXPECT_EQ(RestoreByProgram(), 0) << Said();
        for (const QString &z : zeros) {
            EXPECT_TRUE(QFileInfo::exists(Path("out/" + z))) << z.toStdString() << Said();
            EXPECT_EQ(QFileInfo(Path("out/" + z)).size(), 0) << z.toStdString();
            EXPECT_TRUE(HasLine(RestoreLog(), {"Taken as it is stored", z})) << z.toStdString() << Said();
        }
        EXPECT_FALSE(RestoreLogHas("Damaged backup file")) << Said();
        EXPECT_EQ(VerifyByProgram(), 0) << Said();
        // From a server a file whose reference bears its own name is compared
        // with it as it is stored, unsaid.
        for (const QString &z : zeros)
            EXPECT_TRUE(ftp || HasLine(VerifyLog(), {"Taken as it is stored", z})) << z.toStdString() << Said();
        EXPECT_TRUE(HasLine(VerifyLog(), {"Status: OK (5 files verified)"})) << Said();
    }
}

// The user's files named like a run's temporary files are passed over by
// restore and verify, as leftovers of runs are: each is named at the short
// level and counted in the final status, so that "OK" hides none.
TEST_F(StoredEdgesProgramTest, FilesNamedLikeTemporaryFilesOfRunsAreNamedAndCounted)
{
    const QString local = QStringLiteral(".notes.vx4242424-0000abcd.tmp");
    const QString mine = FtpMachineMark();
    const QString other = mine == QLatin1String("00000000") ? QStringLiteral("ffffffff") : QStringLiteral("00000000");
    const QStringList onServer{"r.txt.vx999999-" + mine + ".tmp", "q.txt.vx999999-" + mine + ".~old",
                               "s.txt.vx999999-" + other + ".tmp"};
    Write("src/" + local, "the user's notes");
    // With its final name there, an aside copy is no stand-in for it.
    Write("src/q.txt", "the final name");
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp ? "server" : "folder");
        BackupTo(ftp);
        ASSERT_TRUE(QFileInfo::exists(Stored(ftp, local)));
        QStringList passed{local};
        if (ftp)
            for (const QString &name : onServer) {
                WriteFile(Stored(true, name), "kept by the user");
                passed.append(name);
            }
        const QString count = passed.size() == 1 ? QStringLiteral("1 temporary file of a backup run passed over")
                                                 : QStringLiteral("%1 temporary files of backup runs passed over")
                                                       .arg(passed.size());
        EXPECT_EQ(RestoreByProgram(), 0) << Said();
        EXPECT_EQ(ReadFile(Path("out/a.txt")), "alpha");
        for (const QString &name : passed)
            EXPECT_TRUE(HasLine(RestoreLog(), {"Passed over, a temporary file of a backup run", name}))
                << name.toStdString() << Said();
        EXPECT_TRUE(HasLine(RestoreLog(), {"Status: OK (", count})) << Said();
        EXPECT_EQ(VerifyByProgram(), 0) << Said();
        for (const QString &name : passed)
            EXPECT_TRUE(HasLine(VerifyLog(), {"Passed over, a temporary file of a backup run", name}))
                << name.toStdString() << Said();
        EXPECT_TRUE(HasLine(VerifyLog(), {"Status: OK (3 files verified - " + count + ")"})) << Said();
    }
}

// A compressed copy whose first sector is zeroed holds no gzip start: it is
// taken as it is stored, with a warning naming it; the verify names it the
// same way and finds no reference of that name (an error).
TEST_F(StoredEdgesProgramTest, ACompressedCopyWithoutItsStartIsNamed)
{
    Write("src/big.bin", vxtest::RandomBytes(300000, 11));
    Setup.cbCompress = true;
    for (const bool ftp : {false, true}) {
        SCOPED_TRACE(ftp ? "server" : "folder");
        BackupTo(ftp);
        const QString copy = Stored(ftp, "big.bin.gz");
        QByteArray data = ReadFile(copy);
        ASSERT_GT(data.size(), 512);
        data.replace(0, 512, QByteArray(512, '\0'));
        WriteFile(copy, data);
        EXPECT_EQ(RestoreByProgram(), 0) << Said();
        EXPECT_EQ(ReadFile(Path("out/big.bin.gz")), data);
        EXPECT_TRUE(HasLine(RestoreLog(), {"  *** Taken as it is stored", "big.bin.gz"})) << Said();
        EXPECT_EQ(VerifyByProgram(), 4) << Said();
        EXPECT_TRUE(HasLine(VerifyLog(), {"  *** Taken as it is stored", "big.bin.gz"})) << Said();
    }
}

} // namespace
