// The built program Voskarex verifying and restoring packed copies of a
// large file of zeros (256 MiB, a few hundred KiB packed), as a scheduler
// starts it, under /usr/bin/time: whatever a copy unpacks to, the run's peak
// memory stays far below it, with the source unchanged, cut to 10 bytes,
// and with an encrypted copy whose size field lies.
#include "maintenance/RestoreTask.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VerifyRunFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

constexpr qint64 Large = qint64(256) << 20;
// Far below what the copies unpack to.
constexpr qint64 MaxGrowthKiB = (Large >> 10) / 4;

class VerifyMemoryProgramTest : public vxtest::VerifyFormsTest
{
protected:
    void SetUp() override
    {
        VerifyFormsTest::SetUp();
        if (!QFileInfo::exists("/usr/bin/time"))
            GTEST_SKIP() << "no /usr/bin/time";
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
        MkDir("home");
        MkDir("tasks");
        // One archive of a name the preparation finds as it is.
        Setup.ZipNameEdit = QStringLiteral("VX-Zip");
    }
    // src/disk.img: Size zero bytes (no blocks on the disk).
    void Zeros(qint64 Size)
    {
        QFile f(Path("src/disk.img"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(f.resize(Size));
    }
    // A fresh backup of src into dest by the method DestMode, packed as F says.
    void BackupAs(int DestMode, const vxtest::TStoredForm &F)
    {
        Setup.DestMode = DestMode;
        VerifyFormsTest::BackupAs(F);
    }
    // The program with Args under /usr/bin/time: its exit code; Peak its
    // largest resident size in KiB.
    // With MaxFileBytes no file the program writes may grow past it: a run
    // that writes more than it may is killed for it (SIGXFSZ).
    int RunProgram(const QStringList &Args, qint64 &Peak, qint64 MaxFileBytes = 0)
    {
        QProcess p;
        vxtest::PrepareHeadlessStart(p, Path("home"));
        const QString peakFile = Path("peak.txt");
        QFile::remove(peakFile);
        const QStringList timed =
            QStringList{"/usr/bin/time", "-f", "%M", "-o", peakFile, Program, "-ini:" + Path("settings/Voskarex.ini")}
            + Args;
        if (MaxFileBytes > 0)
            p.start("/usr/bin/prlimit", QStringList{QStringLiteral("--fsize=%1").arg(MaxFileBytes), "--"} + timed);
        else
            p.start(timed.first(), timed.mid(1));
        EXPECT_TRUE(p.waitForStarted());
        const int code = vxtest::FinishStart(p, 300000, Output);
        Peak = ReadFile(peakFile).trimmed().split('\n').last().toLongLong();
        EXPECT_GT(Peak, 0);
        return code;
    }
    int VerifyProgram(const TVerifyTask &T, qint64 &Peak)
    {
        const QString file = Path("tasks/verify.vfj");
        TVerifyTask saved = T;
        EXPECT_TRUE(saved.SaveTask(file));
        QFile::remove(T.TaskLogName);
        return RunProgram({"-verify", file}, Peak);
    }
    std::string Said() { return Output.toStdString() + "\n" + VerifyLogText(); }

    QString Program;
    QString Output;
};

// Gzip copies, single-file zips and one archive of everything: the backup
// of the large file verifies as it is, and with its source cut to 10 bytes
// it is a size mismatch; neither run holds what the copy unpacks to.
TEST_F(VerifyMemoryProgramTest, PackedCopiesVerifyWithinFlatMemory)
{
    const struct
    {
        const char *Label;
        int DestMode;
        vxtest::TStoredForm Form;
    } cases[] = {
        {"gzip", DestModeOneDir, vxtest::StoredForms[1]},
        {"single-file zip", DestModeOneDir, vxtest::StoredForms[4]},
        {"one archive", DestModeZipAll, vxtest::StoredForms[1]},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        // What a run of the same task over a small file holds.
        Zeros(10);
        BackupAs(c.DestMode, c.Form);
        qint64 base = 0, peak = 0;
        ASSERT_EQ(VerifyProgram(Prepared(), base), 0) << Said();

        Zeros(Large);
        BackupAs(c.DestMode, c.Form);
        const TVerifyTask t = Prepared();
        EXPECT_EQ(VerifyProgram(t, peak), 0) << Said();
        EXPECT_TRUE(VerifyLogHas("disk.img")) << Said();
        EXPECT_LT(peak - base, MaxGrowthKiB) << "peak " << peak << " KiB, small file " << base << " KiB";

        Zeros(10);
        EXPECT_EQ(VerifyProgram(t, peak), 4) << Said();
        EXPECT_TRUE(VerifyLogHas("Size mismatch")) << Said();
        EXPECT_LT(peak - base, MaxGrowthKiB) << "peak " << peak << " KiB, small file " << base << " KiB";
    }
}

// An encrypted gzip copy whose size field says 10 bytes while its data
// inflates to the large file: verify (source as large, or cut to 10 bytes)
// and restore both end with a size mismatch naming the copy, hold nothing
// of what it inflates to, and the restore writes nothing past 10 bytes.
TEST_F(VerifyMemoryProgramTest, EncryptedGzipWhoseSizeFieldLies)
{
    const vxtest::TStoredForm &gze = vxtest::StoredForms[2];
    Zeros(10);
    BackupAs(DestModeOneDir, gze);
    TVerifyTask t = Prepared();
    t.DefPwd = "secret";
    qint64 base = 0, peak = 0;
    ASSERT_EQ(VerifyProgram(t, base), 0) << Said();

    Zeros(Large);
    BackupAs(DestModeOneDir, gze);
    const QString copy = Path("dest/disk.img.gze");
    QByteArray lying = ReadFile(copy);
    ASSERT_EQ(qFromLittleEndian<qint64>(lying.constData() + 24), Large);
    qToLittleEndian<qint64>(10, lying.data() + 24);
    WriteFile(copy, lying);

    for (qint64 refSize : {Large, qint64(10)}) {
        SCOPED_TRACE(refSize);
        Zeros(refSize);
        EXPECT_EQ(VerifyProgram(t, peak), 4) << Said();
        EXPECT_TRUE(VerifyLogHas("Size mismatch")) << Said();
        EXPECT_LT(peak - base, MaxGrowthKiB) << "peak " << peak << " KiB, small file " << base << " KiB";
    }

    TRestoreTask r;
    r.Source = Path("dest");
    r.DestDir = Path("out");
    r.Overwrite = owAll;
    r.DefPwd = "secret";
    r.ProtMode = 3;
    r.TaskLogName = Path("logs/restore.log");
    ASSERT_TRUE(r.SaveTask(Path("tasks/restore.rsj")));
    // Nothing past the declared 10 bytes is written, not even for a moment.
    constexpr qint64 FileLimit = 16 << 20;
    EXPECT_EQ(RunProgram({"-restore", Path("tasks/restore.rsj")}, peak, FileLimit), 4) << Output.toStdString();
    const QString log = QString::fromUtf8(ReadFile(Path("logs/restore.log")));
    EXPECT_TRUE(log.contains("Size mismatch") && log.contains("disk.img.gze")) << log.toStdString();
    EXPECT_LT(peak - base, MaxGrowthKiB) << "peak " << peak << " KiB, small file " << base << " KiB";
    EXPECT_LE(QFileInfo(Path("out/disk.img")).size(), 10);
}

// From an FTP server: a gzip copy and a single-file zip of the large file,
// its source cut to 10 bytes, are size mismatches within flat memory.
TEST_F(VerifyMemoryProgramTest, CopiesOnAnFtpServerVerifyWithinFlatMemory)
{
    MkDir("served/backup");
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt")));
    Base.SetFtpSource(true);
    Base.FtpPar = ftp.Params("backup");
    for (const vxtest::TStoredForm &f : {vxtest::StoredForms[1], vxtest::StoredForms[4]}) {
        SCOPED_TRACE(f.Name);
        // The copies of dest served as the backup run wrote them.
        // (Names an FTP command cannot carry are not served.)
        auto serve = [&] {
            QDir(Path("served/backup")).removeRecursively();
            QDirIterator it(Path("dest"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QString rel = QDir(Path("dest")).relativeFilePath(file);
                if (!rel.contains('\n'))
                    WriteFile(Path("served/backup/" + rel), ReadFile(file));
            }
            WriteFile(Path("served/backup/$TimeStamp.vxu"), "stamp");
        };
        Zeros(10);
        BackupAs(DestModeOneDir, f);
        serve();
        qint64 base = 0, peak = 0;
        ASSERT_EQ(VerifyProgram(Base, base), 0) << Said();

        Zeros(Large);
        BackupAs(DestModeOneDir, f);
        serve();
        EXPECT_EQ(VerifyProgram(Base, peak), 0) << Said();
        EXPECT_LT(peak - base, MaxGrowthKiB) << "peak " << peak << " KiB, small file " << base << " KiB";
        Zeros(10);
        EXPECT_EQ(VerifyProgram(Base, peak), 4) << Said();
        EXPECT_LT(peak - base, MaxGrowthKiB) << "peak " << peak << " KiB, small file " << base << " KiB";
    }
}

} // namespace
