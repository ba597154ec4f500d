// The built program Voskarex against servers that lie about what they
// moved: half a file confirmed with 226, half a file and then both
// connections closed, bytes without end, a listing line without end. Each
// restore and verify through them, on a server of MLSD and on one
// of LIST only, with files on both sides of the size a run downloads in its
// own thread: the run ends with errors (exit 4), the user's old file and the
// server's copy stay whole, and no staging file is left.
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
// Below, at and above the size a run downloads in its own thread (256 KiB).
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
    QString FtpKeys() const
    {
        return QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/bak\r\nChangeNames=0\r\n")
            .arg(Ftp.Server->Port());
    }
    int Restore()
    {
        const QString file = Path("restore.rsj");
        vxtest::WriteFile(file, (QStringLiteral("[Restore]\r\nFtpBackup=1\r\nDestDir=%1\r\nOrigin=0\r\n"
                                                "RestoreMode=0\r\nOverwrite=1\r\nLogFile=3\r\nLogName=%2\r\n")
                                     .arg(Path("out"), Path("restore.log"))
                                 + FtpKeys())
                                    .toUtf8());
        QFile::remove(Path("restore.log"));
        return Run({"-restore", file});
    }
    int Verify()
    {
        const QString file = Path("verify.vfj");
        vxtest::WriteFile(file, (QStringLiteral("[Verify]\r\nFtpBackup=1\r\nVerifyMode=0\r\nDestDir=%1\r\nOrigin=0\r\n"
                                                "LogFile=3\r\nLogName=%2\r\n")
                                     .arg(Path("src"), Path("verify.log"))
                                 + FtpKeys())
                                    .toUtf8());
        QFile::remove(Path("verify.log"));
        return Run({"-verify", file});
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
