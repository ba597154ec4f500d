// The built program Voskarex cleaning up as a user or a scheduler starts it:
// "-clean" with task files, without a display, its own settings file;
// checked by the exit code, the log, the mail and what is left in the
// folder. A run killed or terminated in the middle leaves every file it was
// not to delete; an unprivileged run deletes in its own read-only folders
// and reports what it cannot delete.
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CleanupProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Program;
    QString Output;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
    }
    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    // Writes Rel, dated Age by "touch -d" ("40 days ago").
    void Dated(const QString &Rel, const QString &Age)
    {
        vxtest::WriteFile(Path(Rel), "data");
        ASSERT_EQ(vxtest::RunTool("/usr/bin/touch", {"-d", Age, Path(Rel)}).ExitCode, 0);
    }
    // A cleanup task of Folder with its own log Name.log: every file older
    // than 30 days, security copies "*.bak-*" kept; the first of two equal
    // keys counts, so Keys go first.
    QString Task(const QString &Name, const QString &Folder, const QString &Keys = {})
    {
        const QString file = Path(Name + ".cuj");
        const qsizetype mail = Keys.indexOf("[Mail]");
        vxtest::WriteFile(file, QStringLiteral("[Cleanup]\r\n%3Directory=%1\r\nMode=1\r\nTimeCount=30\r\nLogFile=3\r\n"
                                               "LogName=%2\r\nBakFiles=1\r\nBakSuffix=bak-#\r\n%4")
                                    .arg(Folder, Path(Name + ".log"), Keys.left(mail < 0 ? Keys.size() : mail),
                                         mail < 0 ? QString() : Keys.mid(mail))
                                    .toUtf8());
        return file;
    }
    QString LogOf(const QString &Name) const { return QString::fromUtf8(vxtest::ReadFile(Path(Name + ".log"))); }
    void Prepare(QProcess &P, const QStringList &Args)
    {
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.start(Program, QStringList{"-ini:" + Path("settings/Voskarex.ini")} + Args);
        ASSERT_TRUE(P.waitForStarted());
    }
    int Run(const QStringList &Args)
    {
        QProcess P;
        Prepare(P, Args);
        return vxtest::FinishStart(P, 120000, Output);
    }
    int Count(const QString &Rel, const QString &Mask)
    {
        int n = 0;
        QDirIterator it(Path(Rel), {Mask}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }
};

TEST_F(CleanupProgramTest, BatchOfCleanupTasksWithExitCodesAndMail)
{
    const QString sender = "cleanup-batch@vx.test";
    const QString mail = QStringLiteral("SendMail=1\r\n[Mail]\r\nSMTP=127.0.0.1\r\nPort=%1\r\nSender=%2\r\n"
                                        "Recipients=c@z\r\n")
                             .arg(vxtest::SmtpPort("plain"))
                             .arg(sender);
    Dated("dest/old.txt", "40 days ago");
    Dated("dest/new.txt", "2 days ago");
    Dated("dest/old.bak-2.txt", "40 days ago");
    Task("missing-folder", Path("nowhere"), mail);
    Task("bad-amount", Path("dest"), "FreeSpace=1\r\nSpaceSize=lots\r\n");
    Task("nothing", Path("dest"), "Mode=1\r\nTimeCount=300\r\n");
    Task("clean", Path("dest"));
    struct Case {
        QStringList Tasks;
        int Exit;
    };
    const Case cases[] = {
        {{"missing-folder"}, 3},
        {{"bad-amount"}, 6},
        {{"nothing"}, 0},
        {{"no-such-task", "nothing"}, 1},
        {{"nothing", "missing-folder", "clean"}, 3}, // the batch stops at the failed start
        {{"clean"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Tasks.join(' ').toStdString());
        QStringList args{"-clean"};
        for (const QString &t : c.Tasks)
            args << Path(t);
        EXPECT_EQ(Run(args), c.Exit) << Output.toStdString();
        if (c.Tasks == QStringList{"bad-amount"}) {
            EXPECT_TRUE(Output.contains("Invalid size value!")) << Output.toStdString();
            EXPECT_TRUE(QFileInfo::exists(Path("dest/old.txt")));
        }
    }
    EXPECT_TRUE(LogOf("missing-folder").contains("Cleanup task: missing-folder.cuj"));
    EXPECT_TRUE(LogOf("missing-folder").contains("  *** Could not find directory: \"" + Path("nowhere") + "\""));
    EXPECT_TRUE(LogOf("nothing").contains("  ==> No matching files for Cleanup found!"));
    EXPECT_TRUE(LogOf("clean").contains("File was deleted: \"old.txt\"")) << LogOf("clean").toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dest/old.txt")));
    EXPECT_TRUE(QFileInfo::exists(Path("dest/new.txt")));
    EXPECT_TRUE(QFileInfo::exists(Path("dest/old.bak-2.txt")));
    const QJsonArray sent = vxtest::DeliveredMail("plain", sender);
    ASSERT_FALSE(sent.isEmpty());
    const QString subject = sent.last().toObject().value("headers").toObject().value("Subject").toArray().first().toString();
    EXPECT_TRUE(subject.startsWith("Voskara: Cleanup on ")) << subject.toStdString();
}

// A run killed or terminated while it deletes: every file it was not to
// delete is still there, and the next run finishes the work.
TEST_F(CleanupProgramTest, KilledAndTerminatedRunsKeepWhatMustStay)
{
    constexpr int Dirs = 40, Files = 250;
    const QString task = Task("big", Path("big"));
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        for (int d = 0; d < Dirs; ++d) {
            const QString dir = Path(QStringLiteral("big/d%1/").arg(d));
            ASSERT_TRUE(QDir().mkpath(dir));
            for (int f = 0; f < Files; ++f)
                vxtest::WriteFile(dir + QStringLiteral("old%1.txt").arg(f), "x");
            vxtest::WriteFile(dir + "young.txt", "keep");
            vxtest::WriteFile(dir + "old.bak-2.txt", "keep");
        }
        ASSERT_EQ(vxtest::RunTool("/bin/sh", {"-c", "find \"$0\" -name 'old*' -exec touch -d '40 days ago' {} +",
                                              Path("big")})
                      .ExitCode,
                  0);
        const int total = Count("big", "old*.txt");
        QProcess P;
        Prepare(P, {"-clean", task});
        const QDeadlineTimer deadline(120000);
        while (Count("big", "old*.txt") > total - 50 && P.state() == QProcess::Running && !deadline.hasExpired())
            QThread::usleep(500);
        ::kill(pid_t(P.processId()), signal);
        ASSERT_TRUE(P.waitForFinished(60000));
        if (signal == SIGTERM && P.exitStatus() == QProcess::NormalExit && Count("big", "old[0-9]*.txt") > 0) {
            EXPECT_EQ(P.exitCode(), 5) << P.readAll().toStdString();
        }
        EXPECT_EQ(Count("big", "young.txt"), Dirs);
        EXPECT_EQ(Count("big", "old.bak-2.txt"), Dirs);
        ASSERT_EQ(Run({"-clean", task}), 0) << Output.toStdString();
        EXPECT_EQ(Count("big", "old[0-9]*.txt"), 0);
        EXPECT_EQ(Count("big", "young.txt"), Dirs);
        EXPECT_EQ(Count("big", "old.bak-2.txt"), Dirs);
    }
}

// A cleanup on an FTP server killed in the middle of its deletions leaves
// every file it was not to delete; run again, it ends the work.
TEST_F(CleanupProgramTest, KilledFtpRunKeepsWhatMustStay)
{
    constexpr int Files = 40;
    for (int f = 0; f < Files; ++f)
        Dated(QStringLiteral("served/clean/old%1.txt").arg(f), "40 days ago");
    Dated("served/clean/young.txt", "2 days ago");
    Dated("served/clean/with blank young.txt", "2 days ago");
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous", "--dele-delay", "0.05"}));
    const QString task = Task("ftp", QString(), "FtpBackup=1\r\n");
    QFile f(task);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=clean\r\nChangeNames=0\r\n")
                .arg(ftp.Server->Port())
                .toUtf8());
    f.close();
    const auto deletions = [&] { return int(ftp.Received().filter(QRegularExpression("^DELE ")).size()); };
    QProcess P;
    Prepare(P, {"-clean", task});
    const QDeadlineTimer deadline(120000);
    while (deletions() < 5 && P.state() == QProcess::Running && !deadline.hasExpired())
        QThread::msleep(5);
    ::kill(pid_t(P.processId()), SIGKILL);
    ASSERT_TRUE(P.waitForFinished(60000));
    EXPECT_GT(Count("served/clean", "old*.txt"), 0);
    EXPECT_EQ(Count("served/clean", "*young.txt"), 2);
    ASSERT_EQ(Run({"-clean", task}), 0) << Output.toStdString() << LogOf("ftp").toStdString();
    EXPECT_EQ(Count("served/clean", "old*.txt"), 0);
    EXPECT_EQ(Count("served/clean", "*young.txt"), 2);
}

// An unprivileged user: a read-only folder of the user opens for the
// removal of its file and keeps its bits; a folder of another owner keeps
// its file, which is an error with the system's reason.
TEST_F(CleanupProgramTest, UnprivilegedRunOwnReadOnlyFolderAndForeignFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another owner";
    if (vxtest::RunTool("/usr/bin/setpriv", {"--version"}).ExitCode != 0)
        GTEST_SKIP() << "setpriv is needed to run as an unprivileged user";
    Dated("dest/ro/a.txt", "40 days ago");
    Dated("dest/ro/young.txt", "1 day ago");
    Dated("dest/foreign/b.txt", "40 days ago");
    Dated("dest/c.txt", "40 days ago");
    const QString task = Task("perm", Path("dest"), "EmptyRoot=0\r\n");
    QProcess P;
    vxtest::PrepareHeadlessStart(P, Dir.path());
    ASSERT_EQ(vxtest::RunTool("/bin/chown", {"-R", "65534:65534", Dir.path()}).ExitCode, 0);
    ASSERT_EQ(vxtest::RunTool("/bin/chown", {"-R", "0:0", Path("dest/foreign")}).ExitCode, 0);
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.path()).constData(), 0755), 0);
    constexpr mode_t ReadOnly = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
    ASSERT_EQ(::chmod(QFile::encodeName(Path("dest/ro")).constData(), ReadOnly), 0);
    P.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", vxtest::ReachableProgram(Program),
                                 "-ini:" + Path("settings/Voskarex.ini"), "-clean", task});
    ASSERT_TRUE(P.waitForFinished(120000));
    const QString log = LogOf("perm");
    EXPECT_EQ(P.exitCode(), 4) << P.readAll().toStdString() << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dest/ro/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(Path("dest/c.txt")));
    EXPECT_EQ(vxtest::ReadFile(Path("dest/foreign/b.txt")), "data");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(Path("dest/ro")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & ALLPERMS, ReadOnly);
    const qsizetype at = log.indexOf("Error deleting file: \"foreign/b.txt\"");
    ASSERT_GE(at, 0) << log.toStdString();
    EXPECT_TRUE(log.mid(at).section('\n', 1, 1).contains("System error")) << log.toStdString();
}

// As an ordinary user: a folder the cleanup cannot read is an error of the
// run with the system's reason, never taken for an empty one; what it holds
// stays, in a cleanup of files and in one of root folders.
TEST_F(CleanupProgramTest, AFolderThatCannotBeReadIsAnErrorAndKeepsWhatItHolds)
{
    Dated("files/old.txt", "40 days ago");
    Dated("files/locked/old.txt", "40 days ago");
    Dated("roots/gone/old.txt", "40 days ago");
    Dated("roots/kept/locked/old.txt", "40 days ago");
    ASSERT_EQ(vxtest::RunTool("/usr/bin/touch", {"-d", "40 days ago", Path("roots/gone"), Path("roots/kept")}).ExitCode,
              0);
    struct Case
    {
        const char *What;
        QString Task;
        QString Locked;  // as the error names it
        QString Deleted; // what goes beside it
    };
    const Case cases[] = {
        {"files", Task("files", Path("files")), Path("files/locked/"), Path("files/old.txt")},
        {"root folders", Task("roots", Path("roots"), "Subject=1\r\n"), "kept/locked", Path("roots/gone")},
    };
    QStringList command = vxtest::OrdinaryUserCommand(Program, Dir.path());
    if (command.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: there is no ordinary user to run as";
    vxtest::TLockedFolders locked({Path("files/locked"), Path("roots/kept/locked")});
    ASSERT_TRUE(locked.Locked());
    const QString program = command.takeFirst();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.start(program, command + QStringList{"-ini:" + Path("settings/Voskarex.ini"), "-clean", c.Task});
        ASSERT_TRUE(P.waitForStarted());
        const QString name = QFileInfo(c.Task).completeBaseName();
        EXPECT_EQ(vxtest::FinishStart(P, 120000, Output), 4) << Output.toStdString() << LogOf(name).toStdString();
        const QString log = LogOf(name);
        EXPECT_TRUE(vxtest::LogNamesUnreadable(log, c.Locked)) << log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.Deleted)) << log.toStdString();
    }
    locked.Reopen();
    for (const char *kept : {"files/locked", "roots/kept/locked"})
        EXPECT_EQ(vxtest::ReadFile(Path(QString::fromLatin1(kept) + "/old.txt")), "data");
}

} // namespace
