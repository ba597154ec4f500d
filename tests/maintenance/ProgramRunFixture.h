// Backups made by the backup run, restored or verified by the built program
// Voskarex as a user or a scheduler starts it: without a display, with its
// own settings file and home folder, in a time zone of the test's choice;
// a loopback FTP server serves the folder "served" when a test starts it.
#pragma once

#include "tests/maintenance/RestoreRunFixture.h"
#include "tests/maintenance/TaskFtpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace vxtest {

class ProgramRunTest : public RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
        MkDir("home");
        MkDir("served/bak");
    }
    void TearDown() override
    {
        Ftp.Server.reset();
        RestoreRunTest::TearDown();
    }

    // Runs the program with Args after the option naming the test's settings
    // file, in the time zone Zone (TZ; the test's own when empty): its exit
    // code; what it wrote goes into Output.
    int RunProgram(const QStringList &Args, const QString &Zone = QString())
    {
        QProcess p;
        PrepareHeadlessStart(p, Path("home"));
        if (!Zone.isEmpty()) {
            QProcessEnvironment env = p.processEnvironment();
            env.insert(QStringLiteral("TZ"), Zone);
            p.setProcessEnvironment(env);
        }
        p.start(Program, QStringList{"-ini:" + Path("settings/Voskarex.ini")} + Args);
        EXPECT_TRUE(p.waitForStarted());
        return FinishStart(p, 300000, Output);
    }

    // The restore of the last backup (tasks/task.buj) into out, every file
    // unpacked, with a log of the level ProtMode (logs/restore.log, removed
    // first), saved as a task file: its path.
    QString RestoreTaskFile(int ProtMode)
    {
        TRestoreTask t;
        t.PrepareFromBackupTask(Path("tasks/task.buj"));
        t.Origin = false;
        t.DestDir = Path("out");
        t.Overwrite = owAll;
        t.GzUnpack = t.ZipUnpack = true;
        t.ProtMode = ProtMode;
        t.TaskLogName = Path("logs/restore.log");
        QFile::remove(t.TaskLogName);
        const QString file = Path("tasks/restore.rsj");
        EXPECT_TRUE(t.SaveTask(file));
        return file;
    }

    QString Program;
    QString Output;
    TTaskFtpServer Ftp;
};

} // namespace vxtest
