// The built program Voskarex verifying backups the backup run made, as a
// scheduler starts it ("-verify" with a task file, without a display):
// archives with encrypted names, archives named by date and found by the
// mask the preparation makes, gzip files cut short, and a log that cannot
// be written. Checked by the exit code, the task log and standard error.
#include "core/fs/PathUtils.h"
#include "tests/maintenance/VerifyRunFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

using vxtest::ReadFile;
using vxtest::StoredForms;
using vxtest::WriteFile;

class VerifyBackupsProgramTest : public vxtest::VerifyFormsTest
{
protected:
    void SetUp() override
    {
        VerifyFormsTest::SetUp();
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
        MkDir("home");
        Setup.ZipNameEdit = QStringLiteral("VX-Zip");
    }
    // A fresh backup of src by the zip method Mode; the task prepared from it.
    TVerifyTask BackupByMethod(int Mode)
    {
        QDir(Path("dest")).removeRecursively();
        Setup.DestMode = Mode;
        Backup();
        return Prepared();
    }
    // Saves T as a task file and verifies it with the built program: its
    // exit code; Output gets what it wrote.
    int RunProgram(const TVerifyTask &T)
    {
        const QString file = Path("tasks/verify.vfj");
        TVerifyTask saved = T;
        EXPECT_TRUE(saved.SaveTask(file));
        QFile::remove(T.TaskLogName);
        QProcess p;
        vxtest::PrepareHeadlessStart(p, Path("home"));
        p.start(Program, {"-ini:" + Path("settings/Voskarex.ini"), "-verify", file});
        EXPECT_TRUE(p.waitForStarted());
        return vxtest::FinishStart(p, 120000, Output);
    }
    std::string Said() { return Output.toStdString() + "\n" + VerifyLogText(); }

    QString Program;
    QString Output;
};

// Names and data encrypted with AES: the fixed password reads the names
// and every file verifies; without one nobody answers and the run ends
// cancelled, never as files "not found".
TEST_F(VerifyBackupsProgramTest, ArchivesWithEncryptedNames)
{
    Setup.SetEncryptMode(1);
    Setup.cbFixPwd = true;
    Setup.CryptPwd = "zip secret";
    Setup.cbEncNames = true;
    for (int mode : {DestModeZipAll, DestModeZipBySubdir}) {
        SCOPED_TRACE(mode);
        TVerifyTask t = BackupByMethod(mode);
        t.DefPwd = "zip secret";
        EXPECT_EQ(RunProgram(t), 0) << Said();
        EXPECT_TRUE(VerifyLogHas("big.txt (")) << Said();
        EXPECT_FALSE(VerifyLogHas("Reference file not found")) << Said();

        Write("src/a.txt", "alphX");
        EXPECT_EQ(RunProgram(t), 4) << Said();
        EXPECT_TRUE(VerifyLogHas("Difference to reference file: " + Path("src/a.txt"))) << Said();
        Write("src/a.txt", "alpha");

        t.DefPwd.clear();
        EXPECT_EQ(RunProgram(t), 5) << Said();
        EXPECT_TRUE(VerifyLogHas("Status: Canceled by user")) << Said();
    }
}

// A backup named "VX-Zip-%date%" is verified through the mask "VX-Zip-*.zip"
// in both zip layouts; where no archive matches, the start says so on one
// log line.
TEST_F(VerifyBackupsProgramTest, ArchivesNamedByDate)
{
    Setup.ZipNameEdit = QStringLiteral("VX-Zip-%date%");
    for (int mode : {DestModeZipAll, DestModeZipBySubdir}) {
        SCOPED_TRACE(mode);
        TVerifyTask t = BackupByMethod(mode);
        ASSERT_TRUE(t.Source.endsWith("/VX-Zip-*.zip")) << t.Source.toStdString();
        EXPECT_EQ(RunProgram(t), 0) << Said();
        EXPECT_TRUE(VerifyLogHas("big.txt (")) << Said();
        EXPECT_TRUE(VerifyLogHas("b.txt (")) << Said();

        Write("src/sub/b.txt", "bravo bravX");
        EXPECT_EQ(RunProgram(t), 4) << Said();
        Write("src/sub/b.txt", "bravo bravo");

        for (const QString &archive : Archives())
            QFile::remove(archive);
        EXPECT_EQ(RunProgram(t), 3) << Said();
        EXPECT_TRUE(VerifyLogHas("File \"" + t.Source + "\" not found!")) << Said();
        EXPECT_FALSE(VerifyLogHas("\\r\\n")) << Said();
    }
}

// Archives per folder of several dates: of one name the newest entry is the
// backup's, as a restore takes it; the older ones are not differences.
TEST_F(VerifyBackupsProgramTest, NewestEntryOfSeveralDatedArchives)
{
    Setup.ZipNameEdit = QStringLiteral("VX-Zip-%date%");
    Setup.DestMode = DestModeZipBySubdir;
    Write("src/a.txt", "an older alpha");
    SetMTime("src/a.txt", 1600000000);
    Backup();
    for (const QString &archive : Archives())
        ASSERT_TRUE(QFile::rename(archive, GetParentDir(archive) + "/VX-Zip-2000-01-01.zip"));
    Write("src/a.txt", "alpha");
    SetMTime("src/a.txt", 1700000000);
    Backup();
    ASSERT_EQ(Archives().filter("VX-Zip-2000-01-01.zip").size() * 2, Archives().size()) << vxtest::TreeText(Path("dest"));
    TVerifyTask t = Prepared();
    EXPECT_EQ(RunProgram(t), 0) << Said();
    EXPECT_EQ(VerifyLog().filter("Verified: a.txt (").size(), 1) << Said();
}

// The trailer of a gzip file (CRC-32 and length) is read: a copy of a text
// cut by its last byte, or with a byte of its CRC changed, inflates to the
// whole text and still is a difference. With AES (no CRC there) a copy cut
// short is a difference too.
TEST_F(VerifyBackupsProgramTest, GzipFilesCutShort)
{
    for (const vxtest::TStoredForm &f : {StoredForms[1], StoredForms[2]}) {
        SCOPED_TRACE(f.Name);
        BackupAs(f);
        TVerifyTask t = Base;
        t.DefPwd = "secret";
        EXPECT_EQ(RunProgram(t), 0) << Said();
        const QString name = f.Encrypt ? "sub/b.txt.gze" : "sub/b.txt.gz";
        const QString stored = Path("dest/" + name);
        const QByteArray kept = ReadFile(stored);
        for (int damage : f.Encrypt ? QList<int>{0} : QList<int>{0, 1}) {
            SCOPED_TRACE(damage);
            QByteArray data = kept;
            if (damage == 0)
                data.chop(1);
            else
                data[data.size() - 8] = char(data[data.size() - 8] ^ 0x01);
            WriteFile(stored, data);
            EXPECT_EQ(RunProgram(t), 4) << Said();
            EXPECT_TRUE(VerifyLogHas(QStringLiteral("\"%1\" (D)").arg(name))) << Said();
            EXPECT_TRUE(VerifyLogHas("Status: 1 error during verification")) << Said();
        }
        WriteFile(stored, kept);
    }
}

// A verify whose log cannot be made has no record: it says so on standard
// error and does not pass.
TEST_F(VerifyBackupsProgramTest, LogThatCannotBeOpened)
{
    Backup();
    Write("plain-file", "not a folder");
    TVerifyTask t = Base;
    t.TaskLogName = Path("plain-file/verify.log");
    EXPECT_EQ(RunProgram(t), 4) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Error writing \"" + Path("plain-file/verify.log") + "\"")) << Output.toStdString();
    t.TaskLogName = Path("logs/verify.log");
    EXPECT_EQ(RunProgram(t), 0) << Said();
    EXPECT_FALSE(Output.contains("Error writing")) << Output.toStdString();
}

// A verify whose log lands on a full volume has no record: it says so on
// standard error and does not pass.
TEST_F(VerifyBackupsProgramTest, LogOnAFullVolume)
{
    if (!MountSmallTmpfs("small", "64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here";
    QFile filler(Path("small/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    filler.write(vxtest::RandomBytes(256 * 1024, 3));
    filler.close();
    Backup();
    TVerifyTask t = Base;
    t.TaskLogName = Path("small/verify.log");
    EXPECT_EQ(RunProgram(t), 4) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Error writing \"" + Path("small/verify.log") + "\"")) << Output.toStdString();
}

} // namespace
