// The built program Voskarex restoring as a user or a scheduler starts it:
// "-restore" with task files, without a display, its own settings file;
// checked by the exit code and what is left in the target. A run killed in
// the middle of a file leaves the old file whole under its name.
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RestoreProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    RestoreProgramTest() : VoskarexProgramTest("restore") {}

    void SetUp() override
    {
        VoskarexProgramTest::SetUp();
        vxtest::WriteFile(Path("backup/a.txt"), "alpha");
        vxtest::WriteFile(Path("backup/sub/b.txt"), "bravo");
    }
    // A restore task from Source into Target (own log Name.log).
    QString Task(const QString &Name, const QString &Source, const QString &Target, const QString &Keys = {})
    {
        const QString file = Path(Name + ".rsj");
        vxtest::WriteFile(file, QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOverwrite=0\r\nLogFile=3\r\n"
                                               "LogName=%3\r\n%4")
                                    .arg(Source, Target, Path(Name + ".log"), Keys)
                                    .toUtf8());
        return file;
    }
    QStringList Hidden(const QString &Rel) const
    {
        return QDir(Path(Rel)).entryList({".*.tmp"}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(RestoreProgramTest, BatchOfRestoreTasks)
{
    struct Case {
        QStringList Tasks;
        int Exit;
    };
    Task("a", Path("backup"), Path("out-a"));
    Task("b", Path("no-backup"), Path("out-b"));
    Task("c", Path("backup"), Path("out-c"));
    vxtest::WriteFile(Path("file"), "x");
    Task("under-file", Path("backup"), Path("file/out"));
    const Case cases[] = {
        {{"a"}, 0},
        {{"a", "b", "c"}, 3},
        {{"missing", "a"}, 1},
        {{"under-file"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Tasks.join(' ').toStdString());
        for (const char *d : {"out-a", "out-c"})
            QDir(Path(d)).removeRecursively();
        QStringList args{"-restore"};
        for (const QString &t : c.Tasks)
            args << Path(t);
        EXPECT_EQ(Run(args), c.Exit) << Output.toStdString();
    }
    // The second case: a and b ran, c did not.
    QDir(Path("out-a")).removeRecursively();
    ASSERT_EQ(Run({"-restore", Path("a"), Path("b"), Path("c")}), 3);
    EXPECT_EQ(vxtest::ReadFile(Path("out-a/sub/b.txt")), "bravo");
    EXPECT_TRUE(LogOf("b").contains("Could not find directory: \"" + Path("no-backup") + "\" (S)"));
    EXPECT_FALSE(QFileInfo::exists(Path("out-c")));
}

// A batch restore with nothing to do ends its log as every run does, and
// says how many files are up to date, under the line that says why.
TEST_F(RestoreProgramTest, NothingToRestoreEndsTheLogWithEndAndStatus)
{
    const QString task = Path("again.rsj");
    vxtest::WriteFile(task, QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOverwrite=1\r\nLogFile=3\r\n"
                                           "LogName=%3\r\n")
                                .arg(Path("backup"), Path("out"), Path("again.log"))
                                .toUtf8());
    ASSERT_EQ(Run({"-restore", task}), 0) << Output.toStdString();
    ASSERT_EQ(vxtest::ReadFile(Path("out/sub/b.txt")), "bravo");
    QFile::remove(Path("again.log"));
    EXPECT_EQ(Run({"-restore", task}), 0) << Output.toStdString();
    const QStringList lines = LogOf("again").split(QStringLiteral("\r\n"));
    const qsizetype at = lines.indexOf("  ==> No matching files for Restore found!");
    ASSERT_GE(at, 0) << LogOf("again").toStdString();
    ASSERT_LT(at + 3, lines.size()) << LogOf("again").toStdString();
    EXPECT_EQ(lines[at + 1], "      2 files are up to date!") << LogOf("again").toStdString();
    EXPECT_TRUE(lines[at + 2].startsWith("  ==> End: ")) << LogOf("again").toStdString();
    EXPECT_EQ(lines[at + 3], "  Status: OK (No files restored)") << LogOf("again").toStdString();
}

// An archive that yields no file: a file that is no zip and an archive
// without entries. The status line of the log and the report mail say no
// file was restored, and the target stays empty.
TEST_F(RestoreProgramTest, NothingRestoredFromAnArchiveSaysSoInStatusAndMail)
{
    const QString sender = "restore-nothing@vx.test";
    const QString mail = QStringLiteral("RestoreMode=2\r\nSendMail=1\r\n[Mail]\r\nSMTP=127.0.0.1\r\nPort=%1\r\n"
                                        "Sender=%2\r\nRecipients=c@z\r\n")
                             .arg(vxtest::SmtpPort("plain"))
                             .arg(sender);
    vxtest::WriteFile(Path("not-a-zip.zip"), "plain text, no archive");
    // The end record alone: an archive of no entries.
    vxtest::WriteFile(Path("empty.zip"), QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    const struct {
        const char *Archive;
        int Exit;
    } cases[] = {
        {"not-a-zip.zip", 4},
        {"empty.zip", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Archive);
        QDir(Path("out")).removeRecursively();
        QFile::remove(Path("nothing.log"));
        const int mailsBefore = int(vxtest::DeliveredMail("plain", sender).size());
        EXPECT_EQ(Run({"-restore", Task("nothing", Path(c.Archive), Path("out"), mail)}), c.Exit)
            << Output.toStdString() << LogOf("nothing").toStdString();
        const QString log = LogOf("nothing");
        const QStringList status = log.split(QStringLiteral("\r\n")).filter(QStringLiteral("  Status: "));
        ASSERT_EQ(status.size(), 1) << log.toStdString();
        EXPECT_TRUE(status.first().endsWith("(No files restored)")) << log.toStdString();
        EXPECT_TRUE(QDir(Path("out")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        const QJsonArray sent = vxtest::DeliveredMail("plain", sender);
        ASSERT_EQ(int(sent.size()), mailsBefore + 1) << log.toStdString();
        const QString body = sent.last().toObject().value("body").toString();
        EXPECT_TRUE(body.contains(status.first().trimmed())) << body.toStdString();
        EXPECT_TRUE(body.contains("No files restored")) << body.toStdString();
        EXPECT_FALSE(body.contains("1 file restored")) << body.toStdString();
    }
}

// A restore killed while it writes a file, from a gzip-variant file or out
// of a zip archive: the old file stays whole under its name; the next
// restore into the folder removes the leftover and puts the new file in
// place. A terminated restore ends as cancelled.
TEST_F(RestoreProgramTest, KilledAndCancelledRestoresKeepTheOldFile)
{
    // A large file of zeros: small as a gzip file, long to write.
    ASSERT_TRUE(QDir().mkpath(Path("src")));
    {
        QFile big(Path("src/big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(200 * 1024 * 1024));
    }
    // The copy in the run's gzip variant: its extra field holds the sizes.
    ASSERT_TRUE(QDir().mkpath(Path("big")));
    const vxtest::TToolRun zipped = vxtest::RunTool(
        "/usr/bin/python3",
        {"-c", "import struct,sys,zlib\nn=200*1024*1024\nc=zlib.compressobj(1,zlib.DEFLATED,-15)\n"
               "b=bytes(1<<20)\nz=b''.join(c.compress(b) for i in range(200))+c.flush()\ncrc=0\n"
               "for i in range(200): crc=zlib.crc32(b,crc)\nwith open(sys.argv[1],'wb') as f:\n"
               " f.write(b'\\x1f\\x8b\\x08\\x0c'+struct.pack('<I',1)+b'\\x00\\x00'"
               "+struct.pack('<HHHqq',20,1,16,len(z),n)+b'big.bin\\x00'+z+struct.pack('<II',crc,n&0xffffffff))",
         Path("big/big.bin.gz")});
    ASSERT_EQ(zipped.ExitCode, 0) << zipped.Errors.toStdString();
    // The same file as the entry of a zip archive.
    const vxtest::TToolRun archived =
        vxtest::RunTool("/usr/bin/zip", {"-1", "-j", "-q", Path("big.zip"), Path("src/big.bin")});
    ASSERT_EQ(archived.ExitCode, 0) << archived.Errors.toStdString();
    QFile::remove(Path("src/big.bin"));
    const QString tasks[] = {Task("big", Path("big"), Path("target"), "Overwrite=0\r\n"),
                             Task("bigzip", Path("big.zip"), Path("target"), "Overwrite=0\r\nRestoreMode=2\r\n")};
    vxtest::WriteFile(Path("target/big.bin"), "the old file");
    for (const auto &[task, signal] : {std::pair(tasks[0], SIGTERM), std::pair(tasks[0], SIGKILL),
                                       std::pair(tasks[1], SIGTERM), std::pair(tasks[1], SIGKILL)}) {
        SCOPED_TRACE(task.toStdString() + " " + std::to_string(signal));
        for (const QString &left : Hidden("target"))
            QFile::remove(Path("target/" + left));
        QProcess P;
        Start(P, {"-restore", task});
        // The staging file appears before the data is written (the terminated
        // run leaves none).
        const QDeadlineTimer deadline(60000);
        while (Hidden("target").isEmpty() && P.state() == QProcess::Running && !deadline.hasExpired())
            QThread::usleep(200);
        ASSERT_FALSE(Hidden("target").isEmpty()) << "no staging file seen";
        ::kill(pid_t(P.processId()), signal);
        ASSERT_TRUE(P.waitForFinished(60000));
        EXPECT_EQ(vxtest::ReadFile(Path("target/big.bin")), "the old file");
        if (signal == SIGTERM) {
            EXPECT_EQ(P.exitCode(), 5) << P.readAll().toStdString();
            EXPECT_TRUE(Hidden("target").isEmpty());
        } else {
            EXPECT_EQ(Hidden("target").size(), 1); // the killed run's, under a hidden name
        }
    }
    // The next run clears what the killed one left and restores.
    ASSERT_EQ(Run({"-restore", tasks[1]}), 0) << Output.toStdString();
    EXPECT_TRUE(Hidden("target").isEmpty());
    EXPECT_EQ(QFileInfo(Path("target/big.bin")).size(), 200 * 1024 * 1024);
}

// A restore of many small new files, from a plain backup and out of zip
// archives (one of Info-ZIP with Unix times, one of this program with local
// DOS times), killed at several moments: every file under its own name is
// whole and carries its mode and the backup's time; the next restore
// completes the tree and leaves no staging file.
TEST_F(RestoreProgramTest, AKilledRestoreOfManyFilesLeavesOnlyWholeFiles)
{
    constexpr int Folders = 40, PerFolder = 100;
    for (int d = 0; d < Folders; ++d)
        for (int f = 0; f < PerFolder; ++f) {
            const QString name = Path(QStringLiteral("many/d%1/f%2.txt").arg(d).arg(f));
            vxtest::WriteFile(name, QByteArray(100 + f * 37, char('a' + d % 26)));
            // Private and read-only files among them: their modes come through the handle.
            if (f % 7 == 3)
                QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
            else if (f % 11 == 5)
                QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        }
    const vxtest::TToolRun zipped =
        vxtest::RunTool("/bin/sh", {"-c", "cd \"$1\" && exec /usr/bin/zip -r -q \"$2\" .", "sh", Path("many"),
                                    Path("many.zip")});
    ASSERT_EQ(zipped.ExitCode, 0) << zipped.Errors.toStdString();
    // The program's own archive keeps the full path of the tree below "/".
    vxtest::WriteFile(Path("own.buj"),
                      QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=4\r\nZipName=own\r\nCompress=1\r\n"
                                     "CompressAsZip=0\r\nDirCount=1\r\nLogFile=0\r\n\r\n[Dir000]\r\nEnabled=1\r\n"
                                     "BackupMode=1\r\nSource=%2\r\n")
                          .arg(Path("own"), Path("many"))
                          .toUtf8());
    ASSERT_EQ(Run({"-force", Path("own.buj")}), 0) << Output.toStdString();
    const QString ownRoot = Path("many").mid(1) + QLatin1Char('/');
    enum TTimes { Exact, TwoSeconds };
    struct Case
    {
        const char *What;
        QString Task;
        QString Root; // where the tree lands below the target
        TTimes Times;
    };
    const Case cases[] = {
        {"plain backup", Task("many", Path("many"), Path("out")), QString(), Exact},
        {"zip archive", Task("manyzip", Path("many.zip"), Path("out"), "RestoreMode=2\r\n"), QString(), TwoSeconds},
        {"own archive", Task("ownzip", Path("own/own.zip"), Path("out"), "RestoreMode=2\r\n"), ownRoot, TwoSeconds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString out = Path("out/" + c.Root);
        const auto restored = [&] {
            QStringList names;
            QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                names << it.next().mid(out.size());
            return names;
        };
        const auto checkWhole = [&] {
            for (const QString &name : restored()) {
                const QFileInfo copy(out + name), original(Path("many/" + name));
                EXPECT_EQ(vxtest::ReadFile(copy.filePath()), vxtest::ReadFile(original.filePath()))
                    << name.toStdString();
                EXPECT_EQ(copy.permissions(), original.permissions()) << name.toStdString();
                // The time the archive keeps: Info-ZIP's is on the even second
                // of the DOS fields, this program's in them (local time).
                const qint64 late = original.lastModified().msecsTo(copy.lastModified());
                if (c.Times == Exact)
                    EXPECT_EQ(copy.lastModified(), original.lastModified()) << name.toStdString();
                else
                    EXPECT_TRUE(late > -2000 && late < 2000) << name.toStdString() << ' ' << late;
            }
        };
        for (const int killAt : {1, Folders * PerFolder / 4, Folders * PerFolder / 2}) {
            SCOPED_TRACE(killAt);
            QDir(Path("out")).removeRecursively();
            QProcess P;
            Start(P, {"-restore", c.Task});
            const QDeadlineTimer deadline(120000);
            while (restored().size() < killAt && P.state() == QProcess::Running && !deadline.hasExpired())
                QThread::usleep(500);
            ::kill(pid_t(P.processId()), SIGKILL);
            ASSERT_TRUE(P.waitForFinished(60000));
            checkWhole();
        }
        ASSERT_EQ(Run({"-restore", c.Task}), 0) << Output.toStdString();
        EXPECT_EQ(restored().size(), Folders * PerFolder);
        checkWhole();
        QDirIterator hidden(Path("out"), {".*.tmp"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        EXPECT_FALSE(hidden.hasNext()) << hidden.next().toStdString();
    }
}

// A zip layout from a server: the task is refused at its start, with the
// reason in its log, and nothing is fetched or written.
TEST_F(RestoreProgramTest, AZipLayoutFromAnFtpServerIsRefused)
{
    vxtest::WriteFile(Path("served/bak/sub/vx.zip"), "an archive");
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"), {"--anonymous"}));
    const QString file = Path("zip.rsj");
    vxtest::WriteFile(file, QStringLiteral("[Restore]\r\nFtpBackup=1\r\nSource=/sub/vx.zip\r\nRestoreMode=2\r\n"
                                           "DestDir=%1\r\nOrigin=0\r\nLogFile=3\r\nLogName=%2\r\n[Ftp]\r\n"
                                           "Host=127.0.0.1\r\nPort=%3\r\nSubDir=bak\r\nChangeNames=0\r\n")
                                .arg(Path("out"), Path("zip.log"))
                                .arg(ftp.Server->Port())
                                .toUtf8());
    EXPECT_EQ(Run({"-restore", file}), 6) << Output.toStdString() << LogOf("zip").toStdString();
    EXPECT_TRUE(LogOf("zip").contains("Only a backup of separate files can be restored from an FTP server"))
        << LogOf("zip").toStdString();
    EXPECT_TRUE(ftp.Received().filter("RETR").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Path("out/vx.zip")));
}

// A target volume that fills up (no inode left, or no room for data): the
// restore stops at the first file that does not fit, with one line naming
// the volume, never one line for every file after it.
TEST_F(RestoreProgramTest, AFullTargetVolumeStopsTheRestoreWithOneLine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Case
    {
        const char *What;
        const char *Options;
    };
    const Case cases[] = {{"no inode left", "size=8m,nr_inodes=40"}, {"no room for data", "size=256k"}};
    for (int f = 0; f < 200; ++f)
        vxtest::WriteFile(Path(QStringLiteral("many/d%1/f%2.bin").arg(f / 20).arg(f)), QByteArray(4000, char('a' + f % 26)));
    const QString task = Task("full", Path("many"), Path("target/out"));
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString target = Path(QStringLiteral("target%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(target));
        if (::mount("tmpfs", QFile::encodeName(target).constData(), "tmpfs", 0, c.Options) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(target).constData(), MNT_DETACH); });
        Task("full", Path("many"), target + "/out");
        QFile::remove(Path("full.log"));
        EXPECT_EQ(Run({"-restore", task}), 4) << Output.toStdString();
        const QStringList errors = LogOf("full").split("\r\n").filter("***");
        EXPECT_EQ(errors.filter("The volume \"" + target + "\" is full: ").size(), 1) << errors.join('\n').toStdString();
        EXPECT_LE(errors.size(), 3) << errors.join('\n').toStdString();
        // What was restored is whole.
        QDirIterator it(target + "/out", QDir::Files, QDirIterator::Subdirectories);
        int whole = 0;
        while (it.hasNext()) {
            const QString file = it.next();
            EXPECT_EQ(vxtest::ReadFile(file), vxtest::ReadFile(Path("many" + file.mid(target.size() + 4))))
                << file.toStdString();
            ++whole;
        }
        EXPECT_GT(whole, 0);
        EXPECT_LT(whole, 200);
    }
}

// A desktop's limit of open handles (set far lower here): a restore of
// thousands of folders, one file each, restores every file in every way it
// walks a backup, never ending early nor passing files over unnamed.
TEST_F(RestoreProgramTest, ThousandsOfFoldersUnderALowHandleLimit)
{
    constexpr int Folders = 2500;
    constexpr rlim_t Handles = 256;
    // The tree as plain copies, as archives per folder and as one archive.
    const vxtest::TToolRun made = vxtest::RunTool(
        "/usr/bin/python3",
        {"-c", "import os,sys,zipfile\nroot=sys.argv[1]\nos.makedirs(root)\n"
               "with zipfile.ZipFile(root+'/all.zip','w') as whole:\n"
               " for d in range(int(sys.argv[2])):\n"
               "  name='d%04d'%d\n  data=name.encode()\n"
               "  os.makedirs(root+'/plain/'+name)\n  open(root+'/plain/'+name+'/f.txt','wb').write(data)\n"
               "  whole.writestr(name+'/f.txt',data)\n  os.makedirs(root+'/zips/'+name)\n"
               "  with zipfile.ZipFile(root+'/zips/'+name+'/vx.zip','w') as z: z.writestr('f.txt',data)\n",
         Path("many"), QString::number(Folders)});
    ASSERT_EQ(made.ExitCode, 0) << made.Errors.toStdString();
    struct Case
    {
        const char *What;
        QString Task;
    };
    const Case cases[] = {
        {"separate files", Task("plain", Path("many/plain"), Path("out-plain"))},
        {"whole list of security copies", Task("whole", Path("many/plain"), Path("out-whole"), "SecurityCopies=1\r\n")},
        {"archives per folder", Task("perfolder", Path("many/zips/vx.zip"), Path("out-perfolder"), "RestoreMode=1\r\n")},
        {"one archive", Task("onezip", Path("many/all.zip"), Path("out-onezip"), "RestoreMode=2\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.setChildProcessModifier([] {
            const struct rlimit limit = {Handles, Handles};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        P.start(Program, WithSettings({"-restore", c.Task}));
        ASSERT_TRUE(P.waitForStarted());
        const QString name = QFileInfo(c.Task).completeBaseName();
        EXPECT_EQ(vxtest::FinishStart(P, 900000, Output), 0) << Output.toStdString();
        const QStringList errors = LogOf(name).split("\r\n").filter("***");
        EXPECT_TRUE(errors.isEmpty()) << errors.mid(0, 5).join('\n').toStdString();
        int whole = 0;
        for (int d = 0; d < Folders; ++d) {
            const QString folder = QStringLiteral("d%1").arg(d, 4, 10, QLatin1Char('0'));
            whole += vxtest::ReadFile(Path("out-" + name + "/" + folder + "/f.txt")) == folder.toUtf8() ? 1 : 0;
        }
        EXPECT_EQ(whole, Folders);
    }
}

// As an ordinary user: a folder of the backup that cannot be read is an
// error of the run with the system's reason, never taken for an empty one;
// everything else is restored.
TEST_F(RestoreProgramTest, ABackupFolderThatCannotBeReadIsAnError)
{
    const auto locked = BackupWithALockedFolder();
    ASSERT_TRUE(locked->Locked());
    struct Case
    {
        const char *What;
        QString Task;
        QString Locked; // as the error names it
    };
    const Case cases[] = {
        {"separate files", Task("plain", Path("backup"), Path("out-plain")), Path("backup/locked/")},
        {"whole list of security copies", Task("whole", Path("backup"), Path("out-whole"), "SecurityCopies=1\r\n"),
         Path("backup/locked/")},
        {"archives per folder", Task("perfolder", Path("zips/vx.zip"), Path("out-perfolder"), "RestoreMode=1\r\n"),
         Path("zips/locked/")},
    };
    if (!AsOrdinaryUser())
        GTEST_SKIP() << "running as root without setpriv: there is no ordinary user to run as";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        const QString name = QFileInfo(c.Task).completeBaseName();
        EXPECT_EQ(Run({"-restore", c.Task}), 4) << Output.toStdString() << LogOf(name).toStdString();
        const QString log = LogOf(name);
        EXPECT_TRUE(vxtest::LogNamesUnreadable(log, c.Locked)) << log.toStdString();
        EXPECT_TRUE(log.contains("\r\n  Status: 1 error(s) during restore (2 files restored)\r\n")) << log.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("out-" + name + "/a.txt")), "alpha");
        EXPECT_EQ(vxtest::ReadFile(Path("out-" + name + "/sub/b.txt")), "bravo");
        EXPECT_FALSE(QFileInfo::exists(Path("out-" + name + "/locked/c.txt")));
    }
}

} // namespace
