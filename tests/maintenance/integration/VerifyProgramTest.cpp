// The built program Voskarex verifying as a user or a scheduler starts it:
// "-verify" with task files, without a display, its own settings file;
// checked by the exit code and the task logs.
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class VerifyProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    VerifyProgramTest() : VoskarexProgramTest("verify") {}

    void SetUp() override
    {
        VoskarexProgramTest::SetUp();
        for (const char *root : {"backup", "ref"}) {
            vxtest::WriteFile(Path(QString(root) + "/a.txt"), "alpha");
            vxtest::WriteFile(Path(QString(root) + "/sub/b.txt"), "bravo");
        }
        vxtest::WriteFile(Path("other/a.txt"), "alpha");
        vxtest::WriteFile(Path("other/sub/b.txt"), "bravX");
    }
    // A verify task of Source against Reference (own log Name.log).
    QString Task(const QString &Name, const QString &Source, const QString &Reference)
    {
        const QString file = Path(Name + ".vfj");
        vxtest::WriteFile(file, QStringLiteral("[Verify]\r\nSource=%1\r\nDestDir=%2\r\nOrigin=0\r\nLogFile=3\r\n"
                                               "LogName=%3\r\n")
                                    .arg(Source, Reference, Path(Name + ".log"))
                                    .toUtf8());
        return file;
    }
};

TEST_F(VerifyProgramTest, BatchOfVerifyTasks)
{
    struct Case {
        QStringList Tasks;
        int Exit;
    };
    Task("ok", Path("backup"), Path("ref"));
    Task("diff", Path("backup"), Path("other"));
    Task("noloc", "", Path("ref"));
    Task("gone", Path("no-backup"), Path("ref"));
    const Case cases[] = {
        {{"ok"}, 0}, {{"diff"}, 4}, {{"gone", "ok"}, 3}, {{"missing", "ok"}, 1}, {{"ok", "diff"}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Tasks.join(' ').toStdString());
        QStringList args{"-verify"};
        for (const QString &t : c.Tasks)
            args << Path(t);
        EXPECT_EQ(Run(args), c.Exit) << Output.toStdString();
    }
    EXPECT_TRUE(LogOf("ok").contains("Status: OK (2 files verified)")) << LogOf("ok").toStdString();
    EXPECT_TRUE(LogOf("diff").contains("(D)"));
    EXPECT_TRUE(LogOf("gone").contains("Could not find directory: \"" + Path("no-backup") + "\" (S)"));

    // A task without backup location stops the batch: the next is not run.
    QFile::remove(Path("ok.log"));
    EXPECT_EQ(Run({"-verify", Path("noloc"), Path("ok")}), 3) << Output.toStdString();
    EXPECT_TRUE(LogOf("noloc").contains("Please specify the directory to be verified!"));
    EXPECT_FALSE(QFileInfo::exists(Path("ok.log")));
}

// A backup on an FTP server, verified by a batch start with an anonymous
// login: it passes, and a changed byte on the server does not.
TEST_F(VerifyProgramTest, BackupOnAnFtpServer)
{
    vxtest::WriteFile(Path("served/backup/a.txt"), "alpha");
    vxtest::WriteFile(Path("served/backup/sub/b.txt"), "bravo");
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous"}));
    const QString file = Path("ftp.vfj");
    vxtest::WriteFile(file, QStringLiteral("[Verify]\r\nFtpBackup=1\r\nDestDir=%1\r\nOrigin=0\r\nLogFile=3\r\n"
                                           "LogName=%2\r\n[Ftp]\r\nHost=127.0.0.1\r\nPort=%3\r\nSubDir=backup\r\n"
                                           "ChangeNames=0\r\n")
                                .arg(Path("ref"), Path("ftp.log"))
                                .arg(ftp.Server->Port())
                                .toUtf8());
    EXPECT_EQ(Run({"-verify", file}), 0) << Output.toStdString() << LogOf("ftp").toStdString();
    EXPECT_TRUE(LogOf("ftp").contains("Status: OK (2 files verified)")) << LogOf("ftp").toStdString();
    vxtest::WriteFile(Path("served/backup/sub/b.txt"), "bravX");
    EXPECT_EQ(Run({"-verify", file}), 4) << Output.toStdString();
    EXPECT_TRUE(LogOf("ftp").contains("(D)")) << LogOf("ftp").toStdString();
}

// A zip layout on a server: the task is refused at its start, with the
// reason in its log, and the server is never asked for a file.
TEST_F(VerifyProgramTest, AZipLayoutOnAnFtpServerIsRefused)
{
    vxtest::WriteFile(Path("served/backup/sub/vx.zip"), "an archive");
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous"}));
    const QString file = Path("zip.vfj");
    vxtest::WriteFile(file, QStringLiteral("[Verify]\r\nFtpBackup=1\r\nSource=/sub/vx.zip\r\nVerifyMode=2\r\n"
                                           "DestDir=%1\r\nOrigin=0\r\nLogFile=3\r\nLogName=%2\r\n[Ftp]\r\n"
                                           "Host=127.0.0.1\r\nPort=%3\r\nSubDir=backup\r\nChangeNames=0\r\n")
                                .arg(Path("ref"), Path("zip.log"))
                                .arg(ftp.Server->Port())
                                .toUtf8());
    EXPECT_EQ(Run({"-verify", file}), 6) << Output.toStdString() << LogOf("zip").toStdString();
    EXPECT_TRUE(LogOf("zip").contains("Only a backup of separate files can be verified on an FTP server"))
        << LogOf("zip").toStdString();
    EXPECT_TRUE(ftp.Received().filter("RETR").isEmpty());
}

// As an ordinary user: a folder of the backup that cannot be read is an
// error of the verify with the system's reason, as in a restore, for
// separate copies and archives per folder; the rest is verified.
TEST_F(VerifyProgramTest, ABackupFolderThatCannotBeReadIsAnError)
{
    const auto locked = BackupWithALockedFolder();
    ASSERT_TRUE(locked->Locked());
    vxtest::WriteFile(Path("ref/locked/c.txt"), "charlie");
    Task("plain", Path("backup"), Path("ref"));
    Task("perfolder", Path("zips/vx.zip"), Path("ref"));
    vxtest::WriteFile(Path("perfolder.vfj"), vxtest::ReadFile(Path("perfolder.vfj")) + "VerifyMode=1\r\n");
    const struct {
        const char *What;
        const char *Task;
        QString Locked; // as the error names it
    } cases[] = {
        {"separate files", "plain", Path("backup/locked/")},
        {"archives per folder", "perfolder", Path("zips/locked/")},
    };
    if (!AsOrdinaryUser())
        GTEST_SKIP() << "running as root without setpriv: there is no ordinary user to run as";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(Run({"-verify", Path(QString(c.Task) + ".vfj")}), 4) << Output.toStdString()
                                                                        << LogOf(c.Task).toStdString();
        EXPECT_TRUE(vxtest::LogNamesUnreadable(LogOf(c.Task), c.Locked)) << LogOf(c.Task).toStdString();
        EXPECT_TRUE(LogOf(c.Task).contains("a.txt")) << LogOf(c.Task).toStdString();
    }
}

} // namespace
