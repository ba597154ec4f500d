// The built program Voskarex started as a user or a scheduler starts it:
// without a display, in a private folder of the test's own (in the
// temporary folder, named after the test), with its own settings file
// there. Not below the working folder: a program run as another user
// (AsOrdinaryUser) must reach its settings, runtime and temporary folders
// there, wherever the checkout lies.
#pragma once

#include "maintenance/CleanupTask.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <gtest/gtest.h>

namespace vxtest {

class VoskarexProgramTest : public ::testing::Test
{
protected:
    // Prefix names the test's folder ("<Prefix>-XXXXXX").
    explicit VoskarexProgramTest(const QString &Prefix)
        : Dir(ReachableTempPath() + QLatin1Char('/') + Prefix + QStringLiteral("-XXXXXX"))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
    }
    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    // Args after the option naming the test's settings file.
    QStringList WithSettings(const QStringList &Args) const
    {
        return QStringList{"-ini:" + Path("settings/Voskarex.ini")} + Args;
    }
    // Starts the program with Args (WithSettings).
    void Start(QProcess &P, const QStringList &Args)
    {
        PrepareHeadlessStart(P, Dir.path());
        if (!Zone.isEmpty()) {
            QProcessEnvironment env = P.processEnvironment();
            env.insert(QStringLiteral("TZ"), Zone);
            P.setProcessEnvironment(env);
        }
        const QStringList command = User.isEmpty() ? QStringList{Program} : User;
        P.start(command.front(), command.mid(1) + WithSettings(Args));
        ASSERT_TRUE(P.waitForStarted());
    }
    // From now on the program runs as an ordinary user (OrdinaryUserCommand),
    // to whom the test's folder is given. False where root has no way to be
    // one.
    bool AsOrdinaryUser()
    {
        User = OrdinaryUserCommand(Program, Dir.path());
        return !User.isEmpty();
    }
    // Beside backup/a.txt and backup/sub/b.txt a folder backup/locked/ with
    // c.txt, and the same backup as archives per folder in zips/ (vx.zip in
    // each folder). Locked is what an ordinary user cannot read of them
    // (the locked/ folders) until it ends.
    std::unique_ptr<TLockedFolders> BackupWithALockedFolder()
    {
        WriteFile(Path("backup/locked/c.txt"), "charlie");
        const TToolRun made = RunTool(
            "/usr/bin/python3",
            {"-c", "import os,sys,zipfile\nfor d,n,t in (('','a.txt','alpha'),('sub/','b.txt','bravo'),"
                   "('locked/','c.txt','charlie')):\n os.makedirs(sys.argv[1]+'/'+d,exist_ok=True)\n"
                   " with zipfile.ZipFile(sys.argv[1]+'/'+d+'vx.zip','w') as z: z.writestr(n,t)\n",
             Path("zips")});
        EXPECT_EQ(made.ExitCode, 0) << made.Errors.toStdString();
        return std::make_unique<TLockedFolders>(QStringList{Path("backup/locked"), Path("zips/locked")});
    }
    // Runs the program with Args to its end: its exit code; what it wrote in
    // Output.
    int Run(const QStringList &Args)
    {
        QProcess P;
        Start(P, Args);
        return FinishStart(P, 120000, Output);
    }
    // The backup task backup.buj of src, as plain copies (more [Global]
    // keys in Keys, "\r\n"-ended), into /bak on the loopback server at Port,
    // logged into backup.log.
    QString FtpBackupTask(int Port, const QString &Keys = QString()) const
    {
        const QString file = Path(QStringLiteral("backup.buj"));
        WriteFile(file, QStringLiteral("[Global]\r\nDestination=ftp\r\nFtpBackup=1\r\nDestMode=2\r\nCompress=0\r\n"
                                       "%1LogFile=3\r\nLogName=%2\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\n"
                                       "BackupMode=1\r\nSource=%3\r\n[Ftp]\r\nHost=127.0.0.1\r\nPort=%4\r\n"
                                       "SubDir=/bak\r\n")
                            .arg(Keys, Path(QStringLiteral("backup.log")), Path(QStringLiteral("src")))
                            .arg(Port)
                            .toUtf8());
        return file;
    }
    // Gives Task every age, a synchronisation Sync (csFolder: with src) and
    // the log cleanup.log (emptied), and saves it as cleanup.cuj.
    void SaveSyncedCleanup(TCleanupTask &Task, int Sync)
    {
        Task.AgeMode = amAll;
        Task.SyncMode = Sync;
        Task.SyncDir = Path("src");
        Task.ProtMode = 3;
        Task.TaskLogName = Path("cleanup.log");
        EXPECT_TRUE(Task.SaveCleanupTask(Path("cleanup.cuj")));
        QFile::remove(Path("cleanup.log"));
    }
    // The task log Name.log in the test's folder.
    QString LogOf(const QString &Name) const { return QString::fromUtf8(ReadFile(Path(Name + ".log"))); }

    QTemporaryDir Dir;
    QString Program;
    QString Output;
    QStringList User; // the command that runs the program as an ordinary user, or none
    QString Zone;     // the time zone (TZ) of the runs; the test's own when empty
};

} // namespace vxtest
