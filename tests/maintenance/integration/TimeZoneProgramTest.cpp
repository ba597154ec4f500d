// The built program Voskarex backing up and restoring in zones other than
// UTC, as users east and west of it run it: the times a server is given
// and the times that come back are the sources' to the second, whatever
// the zone of the backup and of the restore; and a file dated past
// 2038-01-19 03:14:07 UTC is handled like one of 2100.
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr std::int64_t Version1Time = 1714903872; // 2024-05-05 10:11:12 UTC
constexpr std::int64_t Version2Time = Version1Time + 3600;
constexpr std::int64_t Y2038 = 2147558400; // 2038-01-20 00:00:00 UTC
constexpr std::int64_t Y2100 = 4102444800; // 2100-01-01 00:00:00 UTC

class TimeZoneProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    TimeZoneProgramTest() : VoskarexProgramTest("zones") {}

    // Runs the program with Args in the zone Zone: its exit code.
    int RunIn(const char *Zone, const QStringList &Args)
    {
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        QProcessEnvironment env = P.processEnvironment();
        env.insert(QStringLiteral("TZ"), QString::fromLatin1(Zone));
        P.setProcessEnvironment(env);
        P.start(Program, WithSettings(Args));
        if (!P.waitForStarted())
            return -1;
        return vxtest::FinishStart(P, 120000, Output);
    }
    void SetTime(const QString &File, std::int64_t Secs)
    {
        const timespec t[2] = {{time_t(Secs), 0}, {time_t(Secs), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(File).constData(), t, 0), 0) << File.toStdString();
    }
    std::int64_t TimeOf(const QString &File) const
    {
        struct stat st;
        return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? std::int64_t(st.st_mtim.tv_sec) : 0;
    }
    // A backup task of the folder src: separate files in one folder, to
    // the folder bak of the server on Port, else to the folder dest.
    QString BackupTask(int Port)
    {
        const QString file = Path("task.buj");
        QString text = QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"
                                      "LogFile=2\r\nLogName=%2\r\nDirCount=1\r\n")
                           .arg(Path("dest"), Path("run.log"));
        if (Port != 0)
            text += QStringLiteral("FtpBackup=1\r\n");
        text += QStringLiteral("[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%1\r\n").arg(Path("src"));
        if (Port != 0)
            text += QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/bak\r\nChangeNames=0\r\n").arg(Port);
        vxtest::WriteFile(file, text.toUtf8());
        return file;
    }
    QString RestoreTask(int Port)
    {
        const QString file = Path("restore.rsj");
        vxtest::WriteFile(file, QStringLiteral("[Restore]\r\nFtpBackup=1\r\nDestDir=%1\r\nOrigin=0\r\nRestoreMode=0\r\n"
                                               "Overwrite=0\r\nLogFile=3\r\nLogName=%2\r\n"
                                               "[Ftp]\r\nHost=127.0.0.1\r\nPort=%3\r\nSubDir=/bak\r\nChangeNames=0\r\n")
                                    .arg(Path("out"), Path("restore.log"))
                                    .arg(Port)
                                    .toUtf8());
        return file;
    }
    // Runs the backup task in Zone with a fresh log: its exit code.
    int Backup(const char *Zone)
    {
        QFile::remove(Path("run.log"));
        return RunIn(Zone, {"-force", Path("task.buj")});
    }
    QString RunLog() const { return QString::fromUtf8(vxtest::ReadFile(Path("run.log"))); }
    static qsizetype Stores(const QStringList &Received)
    {
        return Received.filter(QRegularExpression(QStringLiteral("^STOR "))).size();
    }
};

// A change of the same size an hour after the first version: west of UTC
// a copy stamped in local time looked newer and the change never went up;
// east of it every unchanged file went up again. The restore runs in the
// other zone and brings the times back to the second.
TEST_F(TimeZoneProgramTest, AServerGetsTheSourceTimeInEveryZone)
{
    const struct {
        const char *Shape;
        const char *BackupZone, *RestoreZone;
    } cases[] = {
        {"list", "America/New_York", "Europe/Berlin"},
        {"list", "Europe/Berlin", "America/New_York"},
        {"full", "America/New_York", "Europe/Berlin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Shape);
        SCOPED_TRACE(c.BackupZone);
        QDir(Path("served")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("served/bak")));
        vxtest::TTaskFtpServer ftp;
        ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--shape", c.Shape}));
        const int port = ftp.Server->Port();
        BackupTask(port);
        vxtest::WriteFile(Path("src/a.txt"), "version 1");
        SetTime(Path("src/a.txt"), Version1Time);

        ASSERT_EQ(Backup(c.BackupZone), 0) << Output.toStdString() << RunLog().toStdString();
        EXPECT_EQ(TimeOf(Path("served/bak/a.txt")), Version1Time) << RunLog().toStdString();

        const qsizetype stored = Stores(ftp.Received());
        ASSERT_EQ(Backup(c.BackupZone), 0) << Output.toStdString();
        EXPECT_EQ(Stores(ftp.Received()), stored) << "nothing changed, nothing uploaded\n" << RunLog().toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("served/bak/a.txt")), "version 1");

        vxtest::WriteFile(Path("src/a.txt"), "version 2");
        SetTime(Path("src/a.txt"), Version2Time);
        ASSERT_EQ(Backup(c.BackupZone), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("served/bak/a.txt")), "version 2") << RunLog().toStdString();
        EXPECT_EQ(TimeOf(Path("served/bak/a.txt")), Version2Time);

        QFile::remove(Path("restore.log"));
        ASSERT_EQ(RunIn(c.RestoreZone, {"-restore", RestoreTask(port)}), 0)
            << Output.toStdString() << vxtest::ReadFile(Path("restore.log")).constData();
        EXPECT_EQ(vxtest::ReadFile(Path("out/a.txt")), "version 2");
        EXPECT_EQ(TimeOf(Path("out/a.txt")), Version2Time) << vxtest::ReadFile(Path("restore.log")).constData();
    }
}

// Files dated 2038-01-20 and 2100 lie past the clock: their copies take the
// time of the backup, which the log says once, where each is copied; a
// second run copies neither again. Locally and on a server alike.
TEST_F(TimeZoneProgramTest, FilesDatedPast2038AreCopiedOnce)
{
    for (const bool ftpDest : {false, true}) {
        SCOPED_TRACE(ftpDest ? "FTP" : "folder");
        QDir(Path("served")).removeRecursively();
        QDir(Path("dest")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("served/bak")));
        vxtest::TTaskFtpServer ftp;
        if (ftpDest) {
            ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous"}));
        }
        BackupTask(ftpDest ? ftp.Server->Port() : 0);
        const QString copies = ftpDest ? Path("served/bak/") : Path("dest/");
        vxtest::WriteFile(Path("src/y2038.txt"), "2038");
        SetTime(Path("src/y2038.txt"), Y2038);
        vxtest::WriteFile(Path("src/y2100.txt"), "2100");
        SetTime(Path("src/y2100.txt"), Y2100);
        vxtest::WriteFile(Path("src/today.txt"), "today");

        const std::int64_t before = std::int64_t(time(nullptr));
        ASSERT_EQ(Backup("Europe/Berlin"), 0) << Output.toStdString() << RunLog().toStdString();
        const std::int64_t after = std::int64_t(time(nullptr));
        const QString first = RunLog();
        for (const char *name : {"y2038.txt", "y2100.txt"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(vxtest::ReadFile(copies + name), QByteArray(name + 1, 4));
            EXPECT_GE(TimeOf(copies + name), before - 2);
            EXPECT_LE(TimeOf(copies + name), after + 2);
            const QString said = QStringLiteral("The time of \"%1\" lies in the future").arg(QLatin1String(name));
            EXPECT_EQ(first.count(said), 1) << first.toStdString();
        }
        EXPECT_FALSE(first.contains("\"today.txt\" lies in the future")) << first.toStdString();

        ASSERT_EQ(Backup("Europe/Berlin"), 0) << Output.toStdString();
        const QString second = RunLog();
        EXPECT_TRUE(second.contains("No files copied")) << second.toStdString();
        EXPECT_FALSE(second.contains("Copied: ")) << second.toStdString();
        EXPECT_FALSE(second.contains("lies in the future")) << second.toStdString();
    }
}

} // namespace
