// The built program Voskarex against servers that lie about what they
// moved: half a file confirmed with 226, half a file and then both
// connections closed, bytes without end, a listing line without end, an
// upload kept short. Each restore, verify and backup through them, on a
// server of MLSD and on one of LIST only, with files on both sides of the
// size a run moves in its own thread: the run ends with errors (exit 4),
// the user's old file and the server's copy stay whole, and no staging file
// or upload is left.
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr std::int64_t OldTime = 1577836800; // 2020-01-01, older than any copy
const char *const Shapes[] = {"full", "list"};
// Below, at and above the size a run moves in its own thread (256 KiB).
constexpr qint64 Sizes[] = {1000, 200000, 400000};
const char *const RetrModes[] = {"half", "half-drop", "endless"};

class HostileServerProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    HostileServerProgramTest() : VoskarexProgramTest("hostile") {}

    // A server of Shape serving the folder served (backup in /bak) with
    // the hostile options Mode.
    void Serve(const char *Shape, const QStringList &Mode)
    {
        Ftp.Server.reset();
        ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt"),
                              QStringList{"--anonymous", "--shape", QString::fromLatin1(Shape)} + Mode));
    }
    // Runs the task file Name with Option: in [Section] its log Log.log
    // and Keys, then the server's keys.
    int RunTask(const QString &Option, const QString &Name, const QString &Section, const QString &Keys,
                const QString &Log)
    {
        const QString file = Path(Name);
        vxtest::WriteFile(file, (QStringLiteral("[%1]\r\nLogFile=3\r\nLogName=%2\r\n").arg(Section, Path(Log + ".log"))
                                 + Keys
                                 + QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/bak\r\nChangeNames=0\r\n")
                                       .arg(Ftp.Server->Port()))
                                    .toUtf8());
        QFile::remove(Path(Log + ".log"));
        return Run({Option, file});
    }
    int Restore()
    {
        return RunTask("-restore", "restore.rsj",
                       "Restore", "FtpBackup=1\r\nDestDir=" + Path("out")
                           + "\r\nOrigin=0\r\nRestoreMode=0\r\nOverwrite=1\r\n",
                       "restore");
    }
    int Verify()
    {
        return RunTask("-verify", "verify.vfj",
                       "Verify", "FtpBackup=1\r\nVerifyMode=0\r\nDestDir=" + Path("src") + "\r\nOrigin=0\r\n",
                       "verify");
    }
    int Backup()
    {
        return RunTask("-force", "task.buj",
                       "Global",
                       "Destination=ftp\r\nDestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\nFtpBackup=1\r\n"
                       "DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource="
                           + Path("src") + "\r\n",
                       "backup");
    }
    void SetOld(const QString &File)
    {
        const timespec t[2] = {{time_t(OldTime), 0}, {time_t(OldTime), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(File).constData(), t, 0), 0) << File.toStdString();
    }
    // Every entry of the folder Rel, hidden ones too.
    QStringList Entries(const QString &Rel) const
    {
        return QDir(Path(Rel)).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::string Said(const char *Log) const
    {
        return (Output + QLatin1Char('\n') + LogOf(QString::fromLatin1(Log))).toStdString();
    }

    vxtest::TTaskFtpServer Ftp;
};

// The server's copy is whole and newer than the user's file, but every
// download of it lies: the restore fails the file and keeps the old one,
// the verify fails it, and nothing is left beside the target.
TEST_F(HostileServerProgramTest, ADownloadThatIsNotWholeIsAnError)
{
    const QByteArray old = "the user's older version, whole";
    for (const char *shape : Shapes)
        for (const qint64 size : Sizes)
            for (const char *mode : RetrModes) {
                SCOPED_TRACE(std::string(shape) + " server, " + std::to_string(size) + " bytes, " + mode);
                const QByteArray data = vxtest::RandomBytes(size, unsigned(size));
                QDir(Path("out")).removeRecursively();
                vxtest::WriteFile(Path("served/bak/f.bin"), data);
                vxtest::WriteFile(Path("src/f.bin"), data);
                vxtest::WriteFile(Path("out/f.bin"), old);
                SetOld(Path("out/f.bin"));
                Serve(shape, {"--retr-mode", QString::fromLatin1(mode)});

                EXPECT_EQ(Restore(), 4) << Said("restore");
                EXPECT_EQ(vxtest::ReadFile(Path("out/f.bin")), old);
                EXPECT_EQ(Entries("out"), QStringList{"f.bin"});

                EXPECT_EQ(Verify(), 4) << Said("verify");
                EXPECT_EQ(vxtest::ReadFile(Path("served/bak/f.bin")), data);
            }
}

// The server keeps only the first half of every upload and confirms it
// with 226, or closes both connections where the 226 was due: the backup
// fails the file, the server's older copy stays whole under the name and
// no upload is left beside it, on the server or in the source folder.
TEST_F(HostileServerProgramTest, AnUploadThatIsNotWholeNeverTakesTheName)
{
    const QByteArray old = "the server's older copy, whole";
    const QStringList StorModes[] = {{}, {"--short-stor-drop"}};
    for (const char *shape : Shapes)
        for (const qint64 size : Sizes)
            for (const QStringList &mode : StorModes) {
                SCOPED_TRACE(std::string(shape) + " server, " + std::to_string(size) + " bytes, short STOR "
                             + mode.join(' ').toStdString());
                QDir(Path("served")).removeRecursively();
                QDir(Path("src")).removeRecursively();
                vxtest::WriteFile(Path("served/bak/f.bin"), old);
                SetOld(Path("served/bak/f.bin"));
                vxtest::WriteFile(Path("src/f.bin"), vxtest::RandomBytes(size, unsigned(size)));
                Serve(shape, QStringList{"--short-stor", QString::number(size / 2)} + mode);

                EXPECT_EQ(Backup(), 4) << Said("backup");
                EXPECT_EQ(vxtest::ReadFile(Path("served/bak/f.bin")), old);
                EXPECT_EQ(Entries("served/bak"), QStringList{"f.bin"});
                EXPECT_EQ(Entries("src"), QStringList{"f.bin"});
            }
}

// A listing whose first line runs 8 MiB without a line end: the line is
// passed over and named with its folder, every file listed after it is
// restored and verified whole.
TEST_F(HostileServerProgramTest, AListingLineWithoutEndIsPassedOverAndNamed)
{
    const QByteArray data = vxtest::RandomBytes(1000, 5);
    for (const char *shape : Shapes) {
        SCOPED_TRACE(shape);
        QDir(Path("out")).removeRecursively();
        vxtest::WriteFile(Path("served/bak/f.bin"), data);
        vxtest::WriteFile(Path("src/f.bin"), data);
        Serve(shape, {"--long-line", QString::number(8 << 20)});

        EXPECT_EQ(Restore(), 4) << Said("restore");
        EXPECT_EQ(vxtest::ReadFile(Path("out/f.bin")), data);
        EXPECT_EQ(Entries("out"), QStringList{"f.bin"});
        const QString log = LogOf("restore");
        EXPECT_TRUE(log.contains("yyyyyyyy...") && log.contains("/bak")) << log.toStdString();

        EXPECT_EQ(Verify(), 4) << Said("verify");
        EXPECT_TRUE(LogOf("verify").contains("yyyyyyyy...")) << Said("verify");
    }
}

} // namespace
