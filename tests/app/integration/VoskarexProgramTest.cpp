// The built program Voskarex, started as a user or a scheduler would: its own
// settings file (-ini:) in a fresh folder, no display, task files on the
// command line; checked by its exit code and what it leaves behind.
#include "core/fs/StagingFiles.h"
#include "core/sys/WinApiUtils.h"
#include "engine/task/ExternalProg.h"
#include "tests/support/PrivateBus.h"
#include "tests/net/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <functional>
#include <tuple>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

class VoskarexProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Program;
    QString Output; // standard error and output of the last start
    QStringList Launcher; // a program that starts Voskarex (with its arguments), or none
    QMap<QString, QString> ExtraEnv; // set for the program on top of the rest

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable()) << Program.toStdString();
        ASSERT_TRUE(QDir().mkpath(Dir.filePath("runtime")));
        QFile::setPermissions(Dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    // The first file in Dir whose name matches the mask (hidden ones
    // included), "" when there is none.
    QString StagingFile(const QString &Dir, const QString &Mask) const
    {
        const QStringList found = QDir(Path(Dir)).entryList({Mask}, QDir::Files | QDir::Hidden);
        return found.isEmpty() ? QString() : Path(Dir + "/" + found.front());
    }

    // Runs the program with its settings file in the test's folder (with
    // OwnSettings; else in the user's settings folder); the exit code, or -1
    // when it did not end normally.
    // Sets P up as a start without display, with its own home folder.
    void Prepare(QProcess &P)
    {
        vxtest::PrepareHeadlessStart(P, Dir.path());
        QProcessEnvironment Env = P.processEnvironment();
        for (auto It = ExtraEnv.cbegin(); It != ExtraEnv.cend(); ++It)
            Env.insert(It.key(), It.value());
        P.setProcessEnvironment(Env);
    }

    // Starts the program as Run does, without waiting for its end.
    void Start(QProcess &P, const QStringList &Args)
    {
        Prepare(P);
        P.start(Program, QStringList{"-ini:" + Path("settings/Voskarex.ini")} + Args);
        ASSERT_TRUE(P.waitForStarted());
    }

    int Run(QStringList Args, bool OwnSettings = true)
    {
        QProcess P;
        Prepare(P);
        if (OwnSettings)
            Args.prepend("-ini:" + Path("settings/Voskarex.ini"));
        if (Launcher.isEmpty())
            P.start(Program, Args);
        else
            P.start(Launcher.front(), Launcher.mid(1) + QStringList(vxtest::ReachableProgram(Program)) + Args);
        return vxtest::FinishStart(P, 120000, Output);
    }

    // The keys of plain copies in one folder.
    static inline const QString PlainKeys = QStringLiteral("DestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n");
    // The keys of one archive "backup.zip" for the run.
    static inline const QString ArchiveKeys = QStringLiteral("DestMode=4\r\nZipName=backup\r\n");

    // "task.buj": Source backed up into the folder /backup of the FTP
    // server on Port with the [Global] keys Keys.
    void WriteFtpTask(const QString &Source, int Port, const QString &Keys)
    {
        WriteTask("task.buj", Source, "ftp", Keys + "FtpBackup=1\r\n");
        QFile Task(Path("task.buj"));
        ASSERT_TRUE(Task.open(QIODevice::Append));
        Task.write(QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/backup\r\nChangeNames=0\r\n")
                       .arg(Port)
                       .toUtf8());
    }
    // Starts "task.buj" and kills the program once File has grown past
    // 100 kB (however slow the machine); false when it never did.
    bool KillWhenGrown(const QString &File) { return KillWhenGrown([&File] { return File; }); }
    // The same for the file Dir's first name that matches Mask.
    bool KillWhenGrown(const QString &Dir, const QString &Mask)
    {
        return KillWhenGrown([&] { return StagingFile(Dir, Mask); });
    }
    bool KillWhenGrown(const std::function<QString()> &File)
    {
        QProcess P;
        Start(P, {"-force", Path("task.buj")});
        QDeadlineTimer deadline(120000);
        while (QFileInfo(File()).size() < 100000 && P.state() != QProcess::NotRunning && !deadline.hasExpired())
            QThread::msleep(20);
        const bool grown = QFileInfo(File()).size() > 0;
        ::kill(pid_t(P.processId()), SIGKILL);
        P.waitForFinished();
        return grown;
    }

    // A task that backs up Source into Dest with the [Global] keys Keys.
    void WriteTask(const QString &Name, const QString &Source, const QString &Dest, const QString &Keys = PlainKeys)
    {
        vxtest::WriteFile(Path(Name), QStringLiteral("[Global]\r\nDestination=%1\r\n%3"
                                                     "DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%2\r\n")
                                          .arg(Dest, Source, Keys)
                                          .toUtf8());
    }
};

// The three tests below need the whole backup run of a task file.

TEST_F(VoskarexProgramTest, MissingTaskFileEndsWithCodeOne)
{
    EXPECT_EQ(Run({"-force", Path("missing.buj")}), 1) << Output.toStdString();
}

TEST_F(VoskarexProgramTest, TaskWithoutDestinationEndsWithCodeSix)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("invalid.buj", Path("src"), QString());
    EXPECT_EQ(Run({"-force", Path("invalid.buj")}), 6) << Output.toStdString();
}

// Each task in a child process of its own; the parent ends with the first
// failure in task order.
TEST_F(VoskarexProgramTest, ParallelTasksRunAsChildrenAndTheFirstFailureIsTheExitCode)
{
    vxtest::WriteFile(Path("src one/a.txt"), "alpha");
    vxtest::WriteFile(Path("src two/b.txt"), "beta");
    WriteTask("task one.buj", Path("src one"), Path("dest one"));
    WriteTask("two.buj", Path("src two"), Path("dest two"));
    WriteTask("invalid.buj", Path("src two"), QString());
    EXPECT_EQ(Run({"-force", "-parallel", Path("task one.buj"), Path("two.buj")}), 0) << Output.toStdString();
    EXPECT_TRUE(QFileInfo(Path("dest one/a.txt")).isFile());
    EXPECT_TRUE(QFileInfo(Path("dest two/b.txt")).isFile());

    EXPECT_EQ(Run({"-force", "-parallel", Path("task one.buj"), Path("invalid.buj")}), 6) << Output.toStdString();
    EXPECT_EQ(Run({"-force", "-parallel", Path("missing.buj"), Path("invalid.buj")}), 1) << Output.toStdString();
}

TEST_F(VoskarexProgramTest, PlainBackupEndsWithCodeZeroAndCopiesTheFiles)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/sub/b.txt"), "beta");
    WriteTask("tasks/plain.buj", Path("src"), Path("dest"));
    // A relative task name is looked for in the task folder, with ".buj".
    EXPECT_EQ(Run({"-force", "-taskdir:" + Path("tasks"), "plain"}), 0) << Output.toStdString();
    QStringList Found;
    for (const QString &Name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
        QDirIterator It(Path("dest"), {Name}, QDir::Files, QDirIterator::Subdirectories);
        if (It.hasNext())
            Found << vxtest::ReadFile(It.next());
    }
    EXPECT_EQ(Found, QStringList({"alpha", "beta"}));
}

TEST_F(VoskarexProgramTest, TasksAfterACancelledOneAreSkipped)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    // A missing source folder is an error of the task, not a cancel: the
    // next task runs.
    WriteTask("first.buj", Path("missing"), Path("dest1"));
    WriteTask("second.buj", Path("src"), Path("dest2"));
    EXPECT_EQ(Run({"-force", Path("first.buj"), Path("second.buj")}), 3) << Output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("dest2/a.txt")));
    // A task that nobody can give its encryption password is cancelled, and
    // the tasks after it are skipped.
    QFile::remove(Path("dest2/a.txt"));
    vxtest::WriteFile(Path("first.buj"),
                      QStringLiteral("[Global]\r\nDestination=%1\r\nEncrypt=3\r\nDirCount=1\r\n[Dir000]\r\n"
                                     "BackupMode=1\r\nSource=%2\r\n")
                          .arg(Path("dest1"), Path("src"))
                          .toUtf8());
    EXPECT_EQ(Run({"-force", Path("first.buj"), Path("second.buj")}), 5) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dest2/a.txt")));
}

// A task that fails does not stop the batch: the tasks after it run, and
// the program ends with the failure's code (the last one's when several
// fail). Only a cancel skips the rest (above).
TEST_F(VoskarexProgramTest, TasksAfterAFailedOneStillRun)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("t1.buj", Path("src"), Path("dest1"));
    WriteTask("t2.buj", Path("src"), Path("dest2"));
    WriteTask("nosource.buj", Path("missing"), Path("dest3"));
    vxtest::WriteFile(Path("nodest.buj"), "[Global]\r\nDirCount=1\r\n[Dir000]\r\nSource=" + Path("src").toUtf8() + "\r\n");
    const struct
    {
        QStringList Bad;
        int Exit;
    } cases[] = {
        {{Path("gone.buj")}, 1},
        {{Path("nosource.buj")}, 3},
        {{Path("nodest.buj")}, 6},
        {{Path("nosource.buj"), Path("gone.buj")}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Bad.join(' ').toStdString());
        QDir(Path("dest1")).removeRecursively();
        QDir(Path("dest2")).removeRecursively();
        EXPECT_EQ(Run(QStringList{"-force", Path("t1.buj")} + c.Bad + QStringList{Path("t2.buj")}), c.Exit)
            << Output.toStdString();
        EXPECT_TRUE(QFileInfo::exists(Path("dest1/a.txt")));
        EXPECT_TRUE(QFileInfo::exists(Path("dest2/a.txt")));
    }
}

// The end action of a batch run goes to the login manager: here a stand-in
// on a private bus that the program takes for the system bus. A program
// before the run asks it from outside (busctl) which locks are held.
TEST_F(VoskarexProgramTest, BatchShutdownAsksTheLoginManagerAfterTheRun)
{
    vxtest::PrivateBus Bus;
    ASSERT_TRUE(Bus.Start("vx_fake_logind"));
    ExtraEnv = {{"DBUS_SYSTEM_BUS_ADDRESS", Bus.Address()}, {"DBUS_SESSION_BUS_ADDRESS", Bus.Address()}};
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("probe.sh"), "#!/bin/sh\nexec busctl --user call org.freedesktop.login1 "
                                        "/org/freedesktop/login1 org.freedesktop.login1.Manager ListInhibitors "
                                        ">\"$1\"\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("probe.sh")).constData(), S_IRWXU), 0);
    WriteTask("task.buj", Path("src"), Path("dest"),
              PlainKeys + "PreCommand=" + Path("probe.sh") + " " + Path("locks.txt") + "\r\nPreWait=8192\r\n");
    EXPECT_EQ(Run({"-force", "-end:shutdown", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Path("dest/a.txt")));
    // During the run: one lock of ours.
    const QByteArray Locks = vxtest::ReadFile(Path("locks.txt"));
    EXPECT_TRUE(Locks.startsWith("a(ssssuu) 1 \"sleep")) << Locks.toStdString();
    EXPECT_TRUE(Locks.contains("\"Voskara\"")) << Locks.toStdString();
    // After it: the lock is gone before the machine is powered off, without
    // asking anybody.
    Bus.Stop();
    const QStringList Calls = Bus.Calls();
    ASSERT_EQ(Calls.size(), 3) << Calls.join('\n').toStdString();
    EXPECT_TRUE(Calls[0].startsWith("Inhibit sleep") && Calls[0].contains("|Voskara|")) << Calls[0].toStdString();
    EXPECT_EQ(Calls.mid(1), QStringList({"Release 1", "PowerOff false"}));
}

// Without a login manager (a container) the shutdown fails with the
// program's own message, and nothing pretends it was done.
TEST_F(VoskarexProgramTest, BatchShutdownWithoutLoginManagerIsReported)
{
    vxtest::PrivateBus Bus;
    ASSERT_TRUE(Bus.Start("vx_fake_logind", {"--no-name"}));
    ExtraEnv = {{"DBUS_SYSTEM_BUS_ADDRESS", Bus.Address()}};
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("task.buj", Path("src"), Path("dest"));
    EXPECT_EQ(Run({"-force", "-end:shutdown", "-prompt:error", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Error on shutting down or logging off!")) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Function not available on this system")) << Output.toStdString();
    Bus.Stop();
    EXPECT_TRUE(Bus.Calls().isEmpty());
}

// What does not need the backup run.

// Without a display the log a "-showlog" start shows goes to standard
// output; a missing one is a missing file.
TEST_F(VoskarexProgramTest, ShowLogWithoutADisplayWritesTheLog)
{
    vxtest::WriteFile(Path("logs/daily.log"), "Voskara - daily\n  *** Error: ümlaut\n");
    vxtest::WriteFile(Path("settings/Voskarex.log"), "the default log\n");
    EXPECT_EQ(Run({"-showlog", Path("logs/daily")}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Voskara - daily\n  *** Error: ümlaut")) << Output.toStdString();
    EXPECT_FALSE(Output.contains("not available")) << Output.toStdString();

    EXPECT_EQ(Run({"-showlog"}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("the default log")) << Output.toStdString();

    EXPECT_EQ(Run({"-showlog", "-logdir:" + Path("logs"), "weekly"}), 1) << Output.toStdString();
    EXPECT_TRUE(Output.contains(Path("logs/weekly.log") + "\" not found!")) << Output.toStdString();

    // A log that is there but cannot be read says why, never "not found".
    ASSERT_TRUE(QDir().mkpath(Path("logs/folder.log")));
    vxtest::WriteFile(Path("logs/locked.log"), "secret");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("logs/locked.log")).constData(), 0), 0);
    struct Case
    {
        const char *Name;
        bool Checked; // root reads a file of any mode
    };
    for (const Case &C : {Case{"folder", true}, Case{"locked", ::geteuid() != 0}}) {
        if (!C.Checked)
            continue;
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Run({"-showlog", "-logdir:" + Path("logs"), C.Name}), 1) << Output.toStdString();
        EXPECT_TRUE(Output.contains("Cannot open file \"" + Path(QString("logs/") + C.Name + ".log") + "\"."))
            << Output.toStdString();
        EXPECT_FALSE(Output.contains("not found")) << Output.toStdString();
    }
}

// A log whose name holds bytes that are no UTF-8 is found by those bytes,
// named on the command line as a shell passes it.
TEST_F(VoskarexProgramTest, ShowLogFindsALogWhoseNameIsNoUtf8)
{
    const QByteArray Dir8 = QFile::encodeName(Path("logs"));
    ASSERT_TRUE(QDir().mkpath(Path("logs")));
    {
        QFile Log;
        const int Fd = ::open((Dir8 + "/caf\xE9.log").constData(), O_WRONLY | O_CREAT | O_TRUNC, S_IRUSR | S_IWUSR);
        ASSERT_GE(Fd, 0);
        ASSERT_TRUE(Log.open(Fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        Log.write("the log named in Latin-1\n");
    }
    QProcess P;
    Prepare(P);
    // The shell makes the byte; a QProcess argument could not carry it.
    P.start("/bin/sh", {"-c", "exec \"$0\" \"$1\" -showlog \"$2/$(printf 'caf\\351')\"", Program,
                        "-ini:" + Path("settings/Voskarex.ini"), Path("logs")});
    EXPECT_EQ(vxtest::FinishStart(P, 120000, Output), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("the log named in Latin-1")) << Output.toStdString();
}

// The icon set is read at start: a settings folder whose cfg file names no
// icon style asks once which one to use (unattended: No keeps the one in
// use and stores it).
TEST_F(VoskarexProgramTest, AnIconStyleNeverStoredIsAskedForOnce)
{
    // Beside the settings file of "-ini:".
    const QString Cfg = Path("settings/Voskarex.cfg");
    vxtest::WriteFile(Cfg, "[Language]\r\nLangID=en\r\n");
    const QString Question = "supports different icon styles";
    EXPECT_EQ(Run({}), 7) << Output.toStdString();
    EXPECT_TRUE(Output.contains(Question)) << Output.toStdString();
    const QByteArray Written = vxtest::ReadFile(Cfg);
    const QString Text = Written.startsWith("\xff\xfe")
                             ? QString::fromUtf16(reinterpret_cast<const char16_t *>(Written.constData() + 2),
                                                  (Written.size() - 2) / 2)
                             : QString::fromUtf8(Written);
    EXPECT_TRUE(Text.contains("ImageStyle=0")) << Text.toStdString();
    EXPECT_EQ(Run({}), 7) << Output.toStdString();
    EXPECT_FALSE(Output.contains(Question)) << Output.toStdString();
}

TEST_F(VoskarexProgramTest, FirstStartIsAnsweredUnattended)
{
    Run({"-force", Path("missing.buj")}, false);
    EXPECT_TRUE(QFileInfo(Path("config/Voskarex6")).isDir());
    EXPECT_TRUE(Output.contains("started for the first time")) << Output.toStdString();
    EXPECT_FALSE(Output.contains("not available")) << Output.toStdString();
}

TEST_F(VoskarexProgramTest, OptionFiles)
{
    vxtest::WriteFile(Path("opts.txt"), "; the cleanup of old archives\n-clean ; comment\n\nold.cuj\n");
    EXPECT_EQ(Run({"@" + Path("opts.txt")}), 1);
    EXPECT_TRUE(Output.contains("old.cuj\" not found!")) << Output.toStdString();

    // A missing file is reported and the rest of the line is not used: the
    // start asks for the control panel, which needs a display.
    EXPECT_EQ(Run({"-force", "@" + Path("none.txt"), "a.buj"}), 7);
    EXPECT_TRUE(Output.contains(Path("none.txt"))) << Output.toStdString();
    EXPECT_FALSE(Output.contains("a.buj")) << Output.toStdString();
}

// Without a display the windows are refused at once instead of waiting,
// unseen, for a user.
TEST_F(VoskarexProgramTest, WindowStartsWithoutADisplayEndWithAMessage)
{
    WriteTask("plain.buj", Path("src"), Path("dest"));
    const QList<QStringList> Cases = {{}, {"-edit", Path("plain.buj")}};
    for (const QStringList &Args : Cases) {
        SCOPED_TRACE(Args.join(' ').toStdString());
        EXPECT_EQ(Run(Args), 7);
        EXPECT_TRUE(Output.contains("No display found")) << Output.toStdString();
    }
}

TEST_F(VoskarexProgramTest, BatchRunLeavesTheSettingsFileAsItWas)
{
    const QByteArray Settings = "[Config]\r\nWaitTime=9\r\nCustom=kept\r\n[Other]\r\nKey=1\r\n";
    vxtest::WriteFile(Path("settings/Voskarex.ini"), Settings);
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("plain.buj", Path("src"), Path("dest"));
    Run({"-force", "-hide", Path("plain.buj")});
    EXPECT_EQ(vxtest::ReadFile(Path("settings/Voskarex.ini")), Settings) << Output.toStdString();
}

TEST_F(VoskarexProgramTest, ProgramCarriesItsVersion)
{
    TFileVersionInfo Info;
    ASSERT_TRUE(ReadFileVersionInfo(Program, Info));
    EXPECT_EQ(Info.Version.count('.'), 3);
    EXPECT_FALSE(Info.InternalName.isEmpty());
}

} // namespace

namespace {

// Exit code of an outside tool.
int Tool(const QString &Program, const QStringList &Args)
{
    return vxtest::RunTool(Program, Args).ExitCode;
}

TEST_F(VoskarexProgramTest, KilledArchiveRunKeepsThePreviousArchiveAndTheNextRunCompletes)
{
    for (int i = 0; i < 4; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), vxtest::RandomBytes(400000, unsigned(i + 1)));
    // One archive for the run, stored, at 400 kB/s: a run takes seconds.
    WriteTask("task.buj", Path("src"), Path("dest"), ArchiveKeys + "Speed=400\r\n");
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    const QString zip = Path("dest/backup.zip");
    ASSERT_EQ(Tool("7z", {"t", zip}), 0);
    const QByteArray before = vxtest::ReadFile(zip);

    vxtest::WriteFile(Path("src/new.txt"), "added later");
    QProcess P;
    Start(P, {"-force", Path("task.buj")});
    QString temp;
    // However slow the machine: until the run is well into its archive.
    QDeadlineTimer deadline(120000);
    while (QFileInfo(temp).size() < 100000 && P.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QThread::msleep(20);
        temp = StagingFile("dest", "backup.vx*.tmp.zip");
    }
    ASSERT_GT(QFileInfo(temp).size(), 0) << "the second run writes its archive";
    ::kill(pid_t(P.processId()), SIGKILL);
    P.waitForFinished();

    // The complete archive of the first run is untouched.
    EXPECT_EQ(vxtest::ReadFile(zip), before);
    EXPECT_EQ(Tool("7z", {"t", zip}), 0);

    // The next run takes over the stale lock and the leftover temporary
    // archive and ends with a complete one.
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(Tool("7z", {"t", zip}), 0);
    QProcess L;
    L.start("unzip", {"-l", zip});
    ASSERT_TRUE(L.waitForFinished());
    EXPECT_TRUE(L.readAllStandardOutput().contains("new.txt"));
    EXPECT_FALSE(QFileInfo::exists(Path("settings/Voskarex.lock")));
}

// A run to an FTP server killed while it uploads the new copy of a file:
// the old copy keeps its name and bytes; the next run replaces it and
// leaves nothing of the killed one behind.
TEST_F(VoskarexProgramTest, KilledFtpRunKeepsTheRemoteCopyAndTheNextRunCompletes)
{
    ASSERT_TRUE(QDir().mkpath(Path("served")));
    vxtest::TTestServer Server("ftp_server.py",
                               {"--root", Path("served"), "--user", "tester", "--password", "unused", "--anonymous"});
    ASSERT_TRUE(Server.Start());
    vxtest::WriteFile(Path("src/big.bin"), vxtest::RandomBytes(2000000, 1));
    // Separate files in one folder at 400 kB/s: an upload takes seconds.
    WriteFtpTask(Path("src"), Server.Port(), PlainKeys + "Speed=400\r\n");
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    const QString served = Path("served/backup/big.bin");
    const QByteArray before = vxtest::ReadFile(served);
    ASSERT_EQ(before, vxtest::ReadFile(Path("src/big.bin")));

    const QByteArray next = vxtest::RandomBytes(2000000, 2);
    vxtest::WriteFile(Path("src/big.bin"), next);
    const timeval Later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(Path("src/big.bin")).constData(), Later), 0);
    ASSERT_TRUE(KillWhenGrown("served/backup", "big.bin.vx*.tmp")) << "the second run uploads";
    EXPECT_EQ(vxtest::ReadFile(served), before);

    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(served), next);
    EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden), QStringList{"big.bin"});
}

// A run to an FTP server killed while it uploads the second part of its
// split archive: the previous set keeps every part; the next run replaces
// it, leaves no upload, aside part or temporary archive behind.
TEST_F(VoskarexProgramTest, KilledFtpArchiveUploadKeepsThePreviousSetAndTheNextRunCompletes)
{
    ASSERT_TRUE(QDir().mkpath(Path("served")));
    ASSERT_TRUE(QDir().mkpath(Path("tmp")));
    ExtraEnv = {{"TMPDIR", Path("tmp")}};
    vxtest::TTestServer Server("ftp_server.py",
                               {"--root", Path("served"), "--user", "tester", "--password", "unused", "--anonymous"});
    ASSERT_TRUE(Server.Start());
    for (int i = 0; i < 4; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), vxtest::RandomBytes(400000, unsigned(i + 1)));
    // Volumes of 500 kB at 400 kB/s: a part takes seconds.
    WriteFtpTask(Path("src"), Server.Port(), ArchiveKeys + "ZipSize=500000\r\nSpeed=400\r\n");
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    const QString zip = Path("served/backup/backup.zip");
    ASSERT_TRUE(QFileInfo::exists(Path("served/backup/backup.z03")));
    ASSERT_EQ(Tool("7z", {"t", zip}), 0);
    const auto parts = [this] { return QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden); };
    const QStringList set = parts();
    QList<QByteArray> before;
    for (const QString &Part : set)
        before << vxtest::ReadFile(Path("served/backup/" + Part));

    vxtest::WriteFile(Path("src/new.txt"), "added later");
    ASSERT_TRUE(KillWhenGrown(Path("served/backup/backup.z02.tmp"))) << "the second run uploads its second part";
    for (int i = 0; i < set.size(); ++i)
        EXPECT_EQ(vxtest::ReadFile(Path("served/backup/" + set[i])), before[i]) << set[i].toStdString();
    EXPECT_EQ(Tool("7z", {"t", zip}), 0);

    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(parts(), set);
    EXPECT_EQ(Tool("7z", {"t", zip}), 0);
    QProcess L;
    L.start("7z", {"l", zip});
    ASSERT_TRUE(L.waitForFinished());
    EXPECT_TRUE(L.readAllStandardOutput().contains("new.txt"));
    QDirIterator left(Path("tmp"), {"VxTemp*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    EXPECT_FALSE(left.hasNext()) << left.next().toStdString();
}

// Waits, with the deadline of a slow machine, until Done holds.
bool WaitFor(const std::function<bool()> &Done)
{
    const QDeadlineTimer Deadline(60000);
    while (!Done()) {
        if (Deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Every file below Dir (hidden ones too), relative to Dir.
QStringList FilesBelow(const QString &Dir)
{
    QStringList Names;
    QDirIterator It(Dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (It.hasNext())
        Names << QDir(Dir).relativeFilePath(It.next());
    Names.sort();
    return Names;
}

// Sends SIGTERM to the running program (twice: the second comes while the
// run cancels) and waits for its end; the exit code, -1 when a signal ended it.
int Terminate(QProcess &P, QString &Output)
{
    for (int i = 0; i < 2; ++i)
        ::kill(pid_t(P.processId()), SIGTERM);
    if (!P.waitForFinished(120000))
        return -1;
    Output = QString::fromLocal8Bit(P.readAll());
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
}

// A run to an FTP server killed while its synchronisation deletes (the
// task names no case rule for the server, so names are stored in lower
// case): every copy whose source is there keeps its bytes, and the next
// run removes the rest.
TEST_F(VoskarexProgramTest, KilledFtpSynchronisationKeepsEveryCurrentCopy)
{
    ASSERT_TRUE(QDir().mkpath(Path("served")));
    vxtest::TTestServer Server("ftp_server.py", {"--root", Path("served"), "--user", "tester", "--password", "unused",
                                                 "--anonymous", "--record", Path("record.txt"), "--dele-delay", "1"});
    ASSERT_TRUE(Server.Start());
    vxtest::WriteFile(Path("src/Alpha.TXT"), "alpha");
    vxtest::WriteFile(Path("src/with blank.txt"), "blank");
    vxtest::WriteFile(Path("src/Sub/Charlie.txt"), "charlie");
    WriteTask("task.buj", Path("src"), "ftp", PlainKeys + "FtpBackup=1\r\nSyncMode=1\r\n");
    QFile Task(Path("task.buj"));
    ASSERT_TRUE(Task.open(QIODevice::Append));
    Task.write(QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/backup\r\n").arg(Server.Port()).toUtf8());
    Task.close();
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    const QMap<QString, QByteArray> current = {{"alpha.txt", "alpha"}, {"with blank.txt", "blank"},
                                               {"sub/charlie.txt", "charlie"}};
    for (auto It = current.cbegin(); It != current.cend(); ++It)
        ASSERT_EQ(vxtest::ReadFile(Path("served/backup/" + It.key())), It.value()) << It.key().toStdString();
    for (const char *Stale : {"old 1.txt", "old 2.txt", "Alpha.TXT.old", "sub/gone.txt", "gone dir/x.txt"})
        vxtest::WriteFile(Path(QStringLiteral("served/backup/") + Stale), "stale");

    QFile::remove(Path("record.txt"));
    QProcess P;
    Start(P, {"-force", Path("task.buj")});
    ASSERT_TRUE(WaitFor([&] {
        return vxtest::ReadFile(Path("record.txt")).contains("DELE ") || P.state() == QProcess::NotRunning;
    }));
    ::kill(pid_t(P.processId()), SIGKILL);
    P.waitForFinished();
    for (auto It = current.cbegin(); It != current.cend(); ++It)
        EXPECT_EQ(vxtest::ReadFile(Path("served/backup/" + It.key())), It.value()) << It.key().toStdString();
    EXPECT_GT(FilesBelow(Path("served/backup")).size(), current.size()) << "killed before the synchronisation ended";

    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    QStringList expected = current.keys();
    expected.sort();
    EXPECT_EQ(FilesBelow(Path("served/backup")), expected);
}

// A synchronisation the server does not let delete (a file, or the folder
// of a file that went): the entry stays, its error line is written, and the
// run tells it in its status and exit code instead of ending "OK".
TEST_F(VoskarexProgramTest, SynchronisationDeletesTheServerRefusedAreErrorsOfTheRun)
{
    const struct
    {
        const char *Refused;
        const char *Stale;   // below the served backup folder
        const char *Remains; // what the refusal leaves there
        const char *Line;
    } Rows[] = {
        {"DELE", "old file.txt", "old file.txt", "*** Error deleting file: \"old file.txt\""},
        {"RMD", "gone dir/x.txt", "gone dir", "*** Error deleting directory: \"gone dir\""},
    };
    vxtest::WriteFile(Path("src/kept.txt"), "kept");
    for (const auto &row : Rows) {
        SCOPED_TRACE(row.Refused);
        QDir(Path("served")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("served")));
        vxtest::TTestServer Server("ftp_server.py", {"--root", Path("served"), "--user", "tester", "--password",
                                                     "unused", "--anonymous", "--refuse", row.Refused});
        ASSERT_TRUE(Server.Start());
        const QString log = Path("sync.log");
        QFile::remove(log);
        WriteFtpTask(Path("src"), Server.Port(),
                     PlainKeys + QStringLiteral("SyncMode=1\r\nLogFile=3\r\nLogName=%1\r\n").arg(log));
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        vxtest::WriteFile(Path("served/backup/") + row.Stale, "stale");
        QFile::remove(log);

        EXPECT_EQ(Run({"-force", Path("task.buj")}), 4) << Output.toStdString();
        const QString text = QString::fromUtf8(vxtest::ReadFile(log));
        EXPECT_TRUE(text.contains(row.Line)) << text.toStdString();
        EXPECT_TRUE(text.contains("Status: 1 error during backup")) << text.toStdString();
        EXPECT_FALSE(text.contains("Status: OK")) << text.toStdString();
        EXPECT_TRUE(QFileInfo::exists(Path("served/backup/") + row.Remains));
        EXPECT_EQ(vxtest::ReadFile(Path("served/backup/kept.txt")), "kept");
    }
}

TEST_F(VoskarexProgramTest, TerminationSignalCancelsAPlainRunAndLeavesOnlyWholeCopies)
{
    QMap<QString, QByteArray> Sources;
    for (int i = 0; i < 6; ++i) {
        const QString Name = QStringLiteral("f%1.bin").arg(i);
        Sources[Name] = vxtest::RandomBytes(400000, unsigned(i + 1));
        vxtest::WriteFile(Path("src/" + Name), Sources[Name]);
    }
    // At 400 kB/s a file takes a second.
    WriteTask("task.buj", Path("src"), Path("dest"), PlainKeys + "Speed=400\r\n");
    QProcess P;
    Start(P, {"-force", Path("task.buj")});
    ASSERT_TRUE(WaitFor([&] { return !FilesBelow(Path("dest")).isEmpty(); })) << "the run copies";
    EXPECT_EQ(Terminate(P, Output), 5) << Output.toStdString();

    // The copy under way is gone, under whatever name it was written.
    for (const QString &Name : FilesBelow(Path("dest")))
        EXPECT_EQ(vxtest::ReadFile(Path("dest/" + Name)), Sources.value(Name)) << Name.toStdString();
    const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
    EXPECT_TRUE(Log.contains("Canceled by user")) << Log.toStdString();
    EXPECT_TRUE(Log.contains("==> End: ")) << Log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("settings/Voskarex.lock")));
}

// SIGTERM, SIGINT or SIGHUP while the synchronisation removes what the
// source no longer has (sent at the removal of the first stale copy): the
// run removes nothing more and ends as cancelled.
TEST_F(VoskarexProgramTest, TerminationSignalCancelsTheSynchronisation)
{
    vxtest::WriteFile(Path("src/keep.txt"), "keep");
    WriteTask("task.buj", Path("src"), Path("dest"), PlainKeys + "SyncMode=1\r\nLogFile=3\r\n");
    for (const char *signal : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(signal);
        QStringList stale;
        for (int i = 0; i < 20; ++i) {
            stale << Path(QStringLiteral("dest/stale-%1.txt").arg(i, 2, 10, QChar('0')));
            vxtest::WriteFile(stale.back(), "stale");
        }
        QFile::remove(Path("settings/Voskarex.log"));
        // The leak check does not work in a traced process.
        ExtraEnv["ASAN_OPTIONS"] = qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0";
        Launcher = {"strace", "-f", "-o", "/dev/null", "-e", "trace=unlink,unlinkat", "-e",
                    QStringLiteral("inject=unlink,unlinkat:signal=%1:when=1").arg(QLatin1String(signal))};
        for (const QString &file : std::as_const(stale))
            Launcher << "-P" << file;
        EXPECT_EQ(Run({"-force", Path("task.buj")}), 5) << Output.toStdString();
        Launcher.clear();
        ExtraEnv.clear();
        int left = 0;
        for (const QString &file : std::as_const(stale))
            left += QFileInfo::exists(file) ? 1 : 0;
        // The one being removed when the signal came.
        EXPECT_EQ(left, 19);
        EXPECT_EQ(vxtest::ReadFile(Path("dest/keep.txt")), "keep");
        const QString log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
        EXPECT_TRUE(log.contains("Canceled by user")) << log.toStdString();
        // The next run completes the synchronisation.
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        EXPECT_EQ(FilesBelow(Path("dest")), QStringList{"keep.txt"});
    }
}

TEST_F(VoskarexProgramTest, TerminationSignalCancelsAnArchiveRunAndKeepsThePreviousArchive)
{
    for (int i = 0; i < 4; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), vxtest::RandomBytes(400000, unsigned(i + 1)));
    WriteTask("task.buj", Path("src"), Path("dest"), ArchiveKeys);
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    const QString Zip = Path("dest/backup.zip");
    const QByteArray Before = vxtest::ReadFile(Zip);

    vxtest::WriteFile(Path("src/new.txt"), "added later");
    WriteTask("task.buj", Path("src"), Path("dest"), ArchiveKeys + "Speed=400\r\n");
    QProcess P;
    Start(P, {"-force", Path("task.buj")});
    ASSERT_TRUE(WaitFor([&] { return FilesBelow(Path("dest")).size() > 1; })) << "the run writes its archive";
    EXPECT_EQ(Terminate(P, Output), 5) << Output.toStdString();

    EXPECT_EQ(FilesBelow(Path("dest")), QStringList({"backup.zip"}));
    EXPECT_EQ(vxtest::ReadFile(Zip), Before);
    EXPECT_EQ(Tool("unzip", {"-tq", Zip}), 0);
    const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
    EXPECT_TRUE(Log.contains("Canceled by user")) << Log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("settings/Voskarex.lock")));
}

TEST_F(VoskarexProgramTest, DeletedSourceGoesToTheTrashOfAFreshAccount)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("task.buj", Path("src"), Path("dest"), PlainKeys + "DeleteFile=1\r\n");
    ASSERT_TRUE(QDir().mkpath(Path("home")) && QDir().mkpath(Path("work")));
    QProcess P;
    Prepare(P);
    // No ~/.local/share yet and no XDG_DATA_HOME; started in a folder of its own.
    QProcessEnvironment Env = P.processEnvironment();
    Env.insert("HOME", Path("home"));
    Env.remove("XDG_DATA_HOME");
    P.setProcessEnvironment(Env);
    P.setWorkingDirectory(Path("work"));
    P.start(Program, {"-ini:" + Path("settings/Voskarex.ini"), "-force", Path("task.buj")});
    ASSERT_TRUE(P.waitForFinished(120000));
    EXPECT_EQ(P.exitCode(), 0) << P.readAll().toStdString();

    EXPECT_EQ(vxtest::ReadFile(Path("dest/a.txt")), "alpha");
    EXPECT_FALSE(QFileInfo::exists(Path("src/a.txt")));
    EXPECT_EQ(vxtest::ReadFile(Path("home/.local/share/Trash/files/a.txt")), "alpha");
    EXPECT_TRUE(QFileInfo::exists(Path("home/.local/share/Trash/info/a.txt.trashinfo")));
    EXPECT_EQ(QDir(Path("work")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(VoskarexProgramTest, SourceEntryThatCannotBeReadIsAnErrorAndTheRestIsCopied)
{
    // A folder whose names can be listed but whose entries cannot be reached
    // (no search permission): as an unprivileged user, since root reaches
    // everything.
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/listed/unreachable.txt"), "hidden");
    vxtest::WriteFile(Path("task.buj"),
                      QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"
                                     "LogName=%2\r\n"
                                     "LogFile=3\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%3\r\n")
                          .arg(Path("dest"), Path("logs/run.log"), Path("src"))
                          .toUtf8());
    const QStringList command = vxtest::OrdinaryUserCommand(Program, Dir.path());
    if (command.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: there is no ordinary user to run as";
    Launcher = command.mid(0, command.size() - 1);
    constexpr mode_t ListedOnly = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    const QByteArray listed = QFile::encodeName(Path("src/listed"));
    ASSERT_EQ(::chmod(listed.constData(), ListedOnly), 0);
    const auto reopen = qScopeGuard([&] { ::chmod(listed.constData(), S_IRWXU); });
    EXPECT_EQ(Run({"-force", Path("task.buj")}), 4) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("dest/a.txt")), "alpha") << vxtest::ReadFile(Path("logs/run.log")).constData();
    const QByteArray log = vxtest::ReadFile(Path("logs/run.log"));
    EXPECT_TRUE(log.contains("*** Error - Could not open file: \"" + Path("src/listed/unreachable.txt").toUtf8() + '"'))
        << log.constData();
}

} // namespace

namespace {

// Runs of one task in several processes at once, and runs killed while
// they write: what the destination holds afterwards.
class RunSafetyTest : public VoskarexProgramTest
{
protected:
    enum class TMethod { Plain = 2, Archive = 4 };

    // task.buj: src into dest, plain copies in one folder or one stored zip
    // archive "backup.zip", at Speed kB/s (0: no limit), with a verbose log.
    void WriteRunTask(TMethod Method, int Speed, const QString &Extra = QString())
    {
        WriteTask("task.buj", Path("src"), Path("dest"),
                  (Method == TMethod::Archive ? ArchiveKeys + QStringLiteral("Compress=0\r\n") : PlainKeys)
                      + QStringLiteral("Speed=%1\r\nLogFile=3\r\n").arg(Speed) + Extra);
    }
    // A program that ends once the file named by its argument exists (at
    // the latest after two minutes).
    QString WaitScript()
    {
        const QString script = Path("wait-for.sh");
        vxtest::WriteFile(script, "#!/bin/sh\ni=0\nwhile [ ! -e \"$1\" ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n");
        EXPECT_EQ(::chmod(QFile::encodeName(script).constData(), S_IRWXU), 0);
        return script;
    }
    // Starts the task with its log in LogDir; the process is killed when
    // the test ends early.
    QProcess &Launch(const QString &LogDir)
    {
        QProcess &p = *Started.emplace_back(std::make_unique<QProcess>());
        Prepare(p);
        p.start(Program, {"-ini:" + Path("settings/Voskarex.ini"), "-force", "-logdir:" + Path(LogDir), Path("task.buj")});
        EXPECT_TRUE(p.waitForStarted());
        return p;
    }
    // The exit code of P, -1 when it did not end normally.
    static int Finish(QProcess &P)
    {
        if (!P.waitForFinished(120000))
            P.kill();
        P.waitForFinished();
        return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    }
    static void Kill(QProcess &P)
    {
        if (P.state() != QProcess::NotRunning)
            ::kill(pid_t(P.processId()), SIGKILL);
        P.waitForFinished();
    }
    // Everything the logs in LogDir say, and the names they report as copied.
    QString LogText(const QString &LogDir) const
    {
        QString text;
        QDirIterator it(Path(LogDir), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            text += QString::fromUtf8(vxtest::ReadFile(it.next()));
        return text;
    }
    QStringList CopiedIn(const QString &LogDir) const
    {
        QStringList names;
        static const QRegularExpression copied(QStringLiteral("Copied(?: and verified)?: \"([^\"]+)\""));
        for (auto it = copied.globalMatch(LogText(LogDir)); it.hasNext();)
            names << it.next().captured(1);
        return names;
    }
    // The source files, relative and sorted.
    QStringList SourceFiles() const
    {
        QStringList names = QDir(Path("src")).entryList(QDir::Files);
        names.sort();
        return names;
    }
    // The file names stored in a zip archive (the archive keeps the full
    // source path), sorted.
    static QStringList ZipNames(const QString &Zip)
    {
        QStringList names;
        for (const QString &entry : QString::fromUtf8(vxtest::RunTool("unzip", {"-Z1", Zip}).Output).split('\n', Qt::SkipEmptyParts))
            if (!entry.endsWith('/'))
                names << entry.section('/', -1);
        names.sort();
        return names;
    }
    static QByteArray ZipEntry(const QString &Zip, const QString &Name)
    {
        return vxtest::RunTool("unzip", {"-p", Zip, "*/" + Name}).Output;
    }
    void TearDown() override
    {
        for (const auto &p : Started)
            Kill(*p);
        VoskarexProgramTest::TearDown();
    }
    std::vector<std::unique_ptr<QProcess>> Started;
    // "restore.rsj": the folder /backup of the FTP server on Port restored
    // into "out", logged verbosely into "restore.log".
    void WriteFtpRestoreTask(int Port)
    {
        vxtest::WriteFile(Path("restore.rsj"),
                          QStringLiteral("[Restore]\r\nFtpBackup=1\r\nDestDir=%1\r\nOrigin=0\r\nRestoreMode=0\r\n"
                                         "Overwrite=1\r\nLogFile=3\r\nLogName=%2\r\n"
                                         "[Ftp]\r\nHost=127.0.0.1\r\nPort=%3\r\nSubDir=/backup\r\nChangeNames=0\r\n")
                              .arg(Path("out"), Path("restore.log"))
                              .arg(Port)
                              .toUtf8());
    }
    // Leftovers of staging in dest: hidden copies, archives, anything ".tmp".
    QStringList StagingLeft() const
    {
        return QDir(Path("dest")).entryList({"*.tmp", "*.tmp.*", "*.vx*"}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(RunSafetyTest, ASecondRunOfTheTaskEndsAtOnceAndTheFirstCompletes)
{
    for (int i = 0; i < 12; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i, 2, 10, QChar('0'))),
                          vxtest::RandomBytes(100000, unsigned(i + 1)));
    for (const TMethod method : {TMethod::Plain, TMethod::Archive}) {
        SCOPED_TRACE(int(method));
        QDir(Path("dest")).removeRecursively();
        QDir(Path("logs-a")).removeRecursively();
        QDir(Path("logs-b")).removeRecursively();
        // About two seconds of copying at 600 kB/s; then the program after
        // the backup holds the first run until the test lets it go, so the
        // second surely meets a running first however slow it starts.
        const QString release = Path("release");
        QFile::remove(release);
        WriteRunTask(method, 600,
                     QStringLiteral("PostCommand=%1 %2\r\nPostWait=%3\r\n")
                         .arg(WaitScript(), release)
                         .arg(ExtProgEnabled));
        const QString staging = method == TMethod::Archive ? "backup.vx*.tmp.zip" : ".*.vx*.tmp";
        QElapsedTimer started;
        started.start();
        QProcess &first = Launch("logs-a");
        const qint64 firstPid = first.processId();
        // The first run holds the task once it writes.
        ASSERT_TRUE(WaitFor([&] { return !StagingFile("dest", staging).isEmpty(); }));
        if (started.elapsed() < 500)
            QThread::msleep(500 - started.elapsed());
        QProcess &second = Launch("logs-b");
        const int secondCode = Finish(second);
        vxtest::WriteFile(release, "go");
        const int firstCode = Finish(first);
        EXPECT_EQ(firstCode, 0) << LogText("logs-a").toStdString();
        EXPECT_EQ(secondCode, 2) << LogText("logs-b").toStdString();
        EXPECT_TRUE(LogText("logs-b").contains(
            QStringLiteral("is already running in another process (process id %1)").arg(firstPid)))
            << LogText("logs-b").toStdString();
        EXPECT_TRUE(CopiedIn("logs-b").isEmpty());

        QStringList copied = CopiedIn("logs-a");
        copied.sort();
        EXPECT_EQ(copied, SourceFiles());
        if (method == TMethod::Archive) {
            const QString zip = Path("dest/backup.zip");
            EXPECT_EQ(vxtest::RunTool("unzip", {"-tq", zip}).ExitCode, 0);
            EXPECT_EQ(ZipNames(zip), SourceFiles());
        } else {
            for (const QString &name : copied)
                EXPECT_EQ(vxtest::ReadFile(Path("dest/" + name)), vxtest::ReadFile(Path("src/" + name)))
                    << name.toStdString();
        }
        EXPECT_EQ(StagingLeft(), QStringList());
    }
}

TEST_F(RunSafetyTest, AnArchiveRunKilledAtAnyMomentLeavesTheOldOrTheNewArchiveWhole)
{
    for (int i = 0; i < 4; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), vxtest::RandomBytes(150000, unsigned(i + 1)));
    vxtest::WriteFile(Path("src/version.txt"), "0");
    // Limited to 600 kB/s, a run takes about a second: its length sets the
    // range of the moments.
    WriteRunTask(TMethod::Archive, 600);
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    const int runMs = int(timer.elapsed());
    const QString zip = Path("dest/backup.zip");

    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator moments(seed);
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        const QByteArray before = vxtest::ReadFile(zip);
        vxtest::WriteFile(Path("src/version.txt"), QByteArray::number(round));
        QProcess &run = Launch("logs");
        QThread::msleep(moments.bounded(runMs + runMs / 5 + 1));
        Kill(run);

        const QByteArray after = vxtest::ReadFile(zip);
        ASSERT_FALSE(after.isEmpty()) << "an archive is always there";
        EXPECT_EQ(vxtest::RunTool("unzip", {"-tq", zip}).ExitCode, 0);
        if (after != before) {
            EXPECT_EQ(ZipEntry(zip, "version.txt"), QByteArray::number(round));
            EXPECT_EQ(ZipNames(zip), SourceFiles());
        }
    }
    // The next whole run clears what the killed ones left.
    WriteRunTask(TMethod::Archive, 0);
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(StagingLeft(), QStringList());
    EXPECT_EQ(ZipEntry(zip, "version.txt"), "20");
}

TEST_F(RunSafetyTest, AFirstCopyKilledHalfwayIsCopiedWholeByTheNextRun)
{
    const QByteArray big = vxtest::RandomBytes(20 * 1024 * 1024, 5);
    vxtest::WriteFile(Path("src/big.bin"), big);
    // Ten seconds at 2000 kB/s: killed long before the end.
    WriteRunTask(TMethod::Plain, 2000);
    QProcess &run = Launch("logs");
    ASSERT_TRUE(WaitFor([&] {
        return QFileInfo(StagingFile("dest", ".big.bin.vx*.tmp")).size() > 0 || QFileInfo::exists(Path("dest/big.bin"));
    }));
    Kill(run);
    EXPECT_FALSE(QFileInfo::exists(Path("dest/big.bin"))) << "no part of a copy under the final name";

    WriteRunTask(TMethod::Plain, 0);
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_TRUE(vxtest::ReadFile(Path("dest/big.bin")) == big) << "the copy is whole";
    EXPECT_EQ(StagingLeft(), QStringList());
}

// A replacement on an FTP server killed before its copy has its time: the
// next run after a change whose time is older than that upload (as "cp -p"
// or "tar x" leave it) still uploads it. The server stamps the upload, or
// only the final name (the run then keeps the replaced copy aside until
// the stamp is set).
TEST_F(RunSafetyTest, AnFtpReplacementKilledBeforeItsTimeIsSetIsUploadedAgain)
{
    struct TCase
    {
        const char *Name;
        QStringList Server; // how the server treats MFMT in the killed run
    };
    const TCase Cases[] = {
        {"stamped as an upload", {"--hold", "MFMT"}},
        {"stamped under its name only", {"--refuse", "MFMT", "--refuse-name", ".tmp", "--hold", "MFMT"}},
    };
    const time_t now = time(nullptr);
    const auto stamp = [&](time_t T) {
        const timeval times[2] = {{T, 0}, {T, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(Path("src/a.txt")).constData(), times), 0);
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        QDir(Path("served")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("served")));
        const QString held = Path("held.txt");
        QFile::remove(held);
        const QStringList base{"--root", Path("served"), "--user", "tester", "--password", "unused", "--anonymous"};
        auto server = std::make_unique<vxtest::TTestServer>("ftp_server.py", base);
        ASSERT_TRUE(server->Start());
        vxtest::WriteFile(Path("src/a.txt"), "version 1");
        stamp(now - 2 * 86400);
        WriteFtpTask(Path("src"), server->Port(), PlainKeys + "LogFile=3\r\n");
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        ASSERT_EQ(vxtest::ReadFile(Path("served/backup/a.txt")), "version 1");

        // The second version goes up; the run is killed while the server
        // holds the time stamp.
        server = std::make_unique<vxtest::TTestServer>("ftp_server.py", base + C.Server + QStringList{"--held", held});
        ASSERT_TRUE(server->Start());
        WriteFtpTask(Path("src"), server->Port(), PlainKeys + "LogFile=3\r\n");
        vxtest::WriteFile(Path("src/a.txt"), "version 2");
        stamp(now - 86400);
        QProcess &run = Launch("logs");
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(held); })) << "the run sets the time";
        Kill(run);

        // The third version is newer than the second, older than its upload.
        server = std::make_unique<vxtest::TTestServer>("ftp_server.py", base);
        ASSERT_TRUE(server->Start());
        WriteFtpTask(Path("src"), server->Port(), PlainKeys + "LogFile=3\r\n");
        vxtest::WriteFile(Path("src/a.txt"), "version 3");
        stamp(now - 86400 + 60);
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("served/backup/a.txt")), "version 3");
        EXPECT_EQ(QFileInfo(Path("served/backup/a.txt")).lastModified().toSecsSinceEpoch(), now - 86400 + 60);
        EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden), QStringList{"a.txt"});
    }
}

// On a server that keeps no times (MFMT refused) each copy bears its
// upload's time: a change of the same size whose time is older than that
// upload (as "cp -p" or "tar x" leave it) still goes up on the next run,
// and a run without a change uploads nothing. So too for a name the task's
// rules change on the server (case, replaced characters).
TEST_F(RunSafetyTest, ASameSizeChangeWithAnOlderTimeReachesAServerWithoutStamps)
{
    struct TCase
    {
        const char *Name;   // in the source
        const char *Served; // on the server
        const char *Rules;  // of the task's names
    };
    const TCase Cases[] = {
        {"doc.txt", "doc.txt", "ChangeNames=0\r\n"},
        {"Doc:1.TXT", "doc%003a1.txt", "ChangeNames=1\r\nReplChar=:\r\n"},
    };
    for (const TCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path("src/") + c.Name;
        const QString served = Path("served/backup/") + c.Served;
        QDir(Path("served")).removeRecursively();
        QDir(Path("src")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("src")));
        const auto stamp = [&](time_t T) {
            const timeval times[2] = {{T, 0}, {T, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(source).constData(), times), 0);
        };
        const QStringList base{"--root", Path("served"), "--user", "tester", "--password", "unused", "--anonymous",
                               "--shape", "nostamp", "--record", Path("record.txt")};
        ASSERT_TRUE(QDir().mkpath(Path("served")));
        QFile::remove(Path("record.txt"));
        vxtest::TTestServer server("ftp_server.py", base);
        ASSERT_TRUE(server.Start());
        WriteFtpTask(Path("src"), server.Port(), PlainKeys + "LogFile=3\r\n");
        QByteArray task = vxtest::ReadFile(Path("task.buj"));
        task.replace("ChangeNames=0\r\n", c.Rules);
        vxtest::WriteFile(Path("task.buj"), task);
        const auto stored = [&] {
            int n = 0;
            for (const QByteArray &line : vxtest::ReadFile(Path("record.txt")).split('\n'))
                n += line.startsWith("STOR ") && line.contains(c.Served);
            return n;
        };

        vxtest::WriteFile(source, "version 2 longer\n");
        stamp(1650067200); // 2022-04-16
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        ASSERT_EQ(vxtest::ReadFile(served), "version 2 longer\n");
        const int first = stored();

        vxtest::WriteFile(source, "version 3 longer\n");
        stamp(1650153600); // 2022-04-17, long before the upload
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(served), "version 3 longer\n");
        // Uploaded once more, as the first time.
        EXPECT_EQ(stored(), 2 * first);

        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        EXPECT_EQ(stored(), 2 * first) << "unchanged: not uploaded again";
        EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden), QStringList{c.Served});
    }
}

// Runs to a server that keeps no times (MFMT refused) of doc.txt, whose
// version 3 has the size of version 2 and a time older than its upload.
class NoTimesServerTest : public RunSafetyTest
{
protected:
    const QString Source = Path("src/doc.txt");
    const QString Served = Path("served/backup/doc.txt");
    const QStringList Base{"--root",  Path("served"), "--user",  "tester",          "--password", "unused",
                           "--anonymous", "--shape", "nostamp", "--record", Path("record.txt")};
    std::unique_ptr<vxtest::TTestServer> Server;

    void SetUp() override
    {
        RunSafetyTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(Path("src")));
    }
    // A fresh server folder and settings folder (no record).
    void Fresh()
    {
        for (const char *Folder : {"served", "settings/FtpTimes", "logs", "out"})
            QDir(Path(Folder)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("served")));
        QFile::remove(Path("record.txt"));
        QFile::remove(Path("restore.log"));
    }
    // The server, with Extra for what it does, and the task for it.
    void Serve(const QStringList &Extra = {})
    {
        Server = std::make_unique<vxtest::TTestServer>("ftp_server.py", Base + Extra);
        ASSERT_TRUE(Server->Start());
        WriteFtpTask(Path("src"), Server->Port(), PlainKeys + "LogFile=3\r\n");
    }
    void Version(const QByteArray &Text, time_t Time)
    {
        vxtest::WriteFile(Source, Text);
        const timeval times[2] = {{Time, 0}, {Time, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(Source).constData(), times), 0);
    }
    int Backup() { return Run({"-force", "-logdir:" + Path("logs"), Path("task.buj")}); }
    // Uploads of doc.txt the server took (STOR of any of its names).
    int Stored() const
    {
        int n = 0;
        for (const QByteArray &line : vxtest::ReadFile(Path("record.txt")).split('\n'))
            n += line.startsWith("STOR ") && line.contains("doc.txt");
        return n;
    }
    // The one record of times in the settings folder.
    QString Record() const
    {
        const QStringList files = QDir(Path("settings/FtpTimes")).entryList({"*.txt"}, QDir::Files);
        return files.size() == 1 ? Path("settings/FtpTimes/" + files.front()) : QString();
    }
    // Version 2 backed up to a fresh server folder (the server doing Extra).
    void BackUpVersion2(const QStringList &Extra = {})
    {
        Fresh();
        Serve(Extra);
        Version("version 2 longer\n", April16);
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        ASSERT_EQ(vxtest::ReadFile(Served), "version 2 longer\n");
    }
    // The next run uploads nothing: the copy is known up to date.
    void ExpectNoUpload()
    {
        const int stored = Stored();
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        EXPECT_EQ(Stored(), stored) << "unchanged: not uploaded again";
    }
    static constexpr time_t April16 = 1650067200; // 2022
    static constexpr time_t April17 = 1650153600;
};

// A replacement killed at either step of its rename (the server holds the
// RNFR, or the RNTO, of its upload onto the old copy's name) or before it,
// while the listing that tells the upload's size is held: the record
// still describes the copy standing under the name, so the next run
// uploads the change, and the run after it nothing. One server throughout:
// the record is of its address.
TEST_F(NoTimesServerTest, AReplacementKilledAtItsRenameIsUploadedByTheNextRun)
{
    struct TCase
    {
        const char *Name;
        QStringList Hold;
    };
    const TCase Cases[] = {
        {"RNFR held", {"--hold", "RNFR", "--hold-name", "doc.txt.vx"}},
        {"RNTO held", {"--hold", "RNTO", "--hold-name", "/doc.txt", "--hold-name-ends"}},
        // The listing on entering the folder passes; the one after its
        // uploads is held.
        {"listing after the upload held", {"--hold", "MLSD", "--hold-skip", "1"}},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString held = Path("held.txt");
        const QString holding = Path("holding");
        QFile::remove(held);
        QFile::remove(holding);
        BackUpVersion2(C.Hold + QStringList{"--held", held, "--hold-while", holding});
        vxtest::WriteFile(holding, "");
        Version("version 3 longer\n", April17);
        const int stored = Stored();
        QProcess &run = Launch("logs");
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(held); })) << "the server holds the command";
        Kill(run);
        ASSERT_EQ(Stored(), stored + 1) << "held after the upload";
        ASSERT_EQ(vxtest::ReadFile(Served), "version 2 longer\n") << "killed before the rename";

        QFile::remove(holding);
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served), "version 3 longer\n");
        ExpectNoUpload();
        EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
    }
}

// Whatever became of the record (a new machine, a settings folder lost,
// a damaged file, something that is no file): the change still goes up,
// once, the log names the record, and restores of the folder end. A
// folder in the record's place cannot be replaced: each run uploads the
// copy again, which that row does not count.
// Every copy whose time the server would not set says so with the
// server's refusal, never with the reply of the rename before it; the
// lock file the record's writers leave beside it keeps no later run
// waiting.
TEST_F(NoTimesServerTest, EveryUnsetTimeSaysWhatTheServerAnswered)
{
    Fresh();
    Serve();
    for (const char *Name : {"a.txt", "b.txt", "c.txt"})
        vxtest::WriteFile(Path("src/") + Name, Name);
    Version("version 2 longer\n", April16);
    ASSERT_EQ(Backup(), 0) << Output.toStdString();
    const QStringList lines = LogText("logs").split('\n');
    int warned = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].contains("Timestamp could not be set"))
            continue;
        ++warned;
        EXPECT_TRUE(lines[i + 1].contains("502")) << lines[i + 1].toStdString();
    }
    EXPECT_EQ(warned, 4);
    // A second run into the same folder takes the lock at once.
    Version("version 3 longer\n", April17);
    ASSERT_EQ(Backup(), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Served), "version 3 longer\n");
}

TEST_F(NoTimesServerTest, AChangeGoesUpWhateverBecameOfTheRecord)
{
    struct TCase
    {
        const char *Name;
        std::function<void(const QString &Record)> Make;
        bool Writable; // the run can put a sound record in its place
    };
    const auto replace = [](const QByteArray &Data) {
        return [Data](const QString &Record) { vxtest::WriteFile(Record, Data); };
    };
    const TCase Cases[] = {
        {"missing", [](const QString &Record) { QFile::remove(Record); }, true},
        {"garbage", replace("\x01\x02 not a record\n"), true},
        {"cut inside a line", replace("voskara ftp times 2\ndoc.txt\t17"), true},
        {"a folder", [](const QString &Record) { QFile::remove(Record); ASSERT_TRUE(QDir().mkpath(Record)); }, false},
        {"a pipe",
         [](const QString &Record) {
             QFile::remove(Record);
             ASSERT_EQ(::mkfifo(QFile::encodeName(Record).constData(), S_IRUSR | S_IWUSR), 0);
         },
         true},
        {"a link to an endless device",
         [](const QString &Record) { QFile::remove(Record); ASSERT_TRUE(QFile::link("/dev/zero", Record)); }, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        BackUpVersion2();
        const QString record = Record();
        ASSERT_FALSE(record.isEmpty());
        Version("version 3 longer\n", April17);
        C.Make(record);

        // A restore of the folder ends, and says what it could not read.
        WriteFtpRestoreTask(Server->Port());
        EXPECT_GE(Run({"-restore", Path("restore.rsj")}), 0) << "ended";
        EXPECT_EQ(vxtest::ReadFile(Path("out/doc.txt")), "version 2 longer\n");
        const QString restoreLog = QString::fromUtf8(vxtest::ReadFile(Path("restore.log")));
        if (QString(C.Name) != "missing") {
            EXPECT_TRUE(restoreLog.contains(record)) << restoreLog.toStdString();
        }

        const int before = Stored();
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served), "version 3 longer\n");
        EXPECT_GT(Stored(), before);
        const QString log = LogText("logs");
        EXPECT_TRUE(log.contains(record)) << log.toStdString();
        if (C.Writable)
            ExpectNoUpload(); // the fresh record holds
        EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
    }
}

// A record of times that cannot be read (garbage or a folder in its
// place): a verify of the folder still compares the copy, finds a change
// on the server, and its log names the record.
TEST_F(NoTimesServerTest, VerifyNamesARecordItCannotReadAndStillCompares)
{
    struct TCase
    {
        const char *Name;
        std::function<void(const QString &Record)> Make;
    };
    const TCase Cases[] = {
        {"garbage", [](const QString &Record) { vxtest::WriteFile(Record, "\x01\x02 not a record\n"); }},
        {"a folder", [](const QString &Record) { QFile::remove(Record); ASSERT_TRUE(QDir().mkpath(Record)); }},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        BackUpVersion2();
        const QString record = Record();
        ASSERT_FALSE(record.isEmpty());
        C.Make(record);
        const QString log = Path("verify.log");
        vxtest::WriteFile(Path("verify.vfj"),
                          QStringLiteral("[Verify]\r\nFtpBackup=1\r\nDestDir=%1\r\nOrigin=0\r\nLogFile=3\r\nLogName=%2\r\n"
                                         "[Ftp]\r\nHost=127.0.0.1\r\nPort=%3\r\nSubDir=/backup\r\nChangeNames=0\r\n")
                              .arg(Path("src"), log)
                              .arg(Server->Port())
                              .toUtf8());
        QFile::remove(log);
        EXPECT_EQ(Run({"-verify", Path("verify.vfj")}), 0) << Output.toStdString();
        QString text = QString::fromUtf8(vxtest::ReadFile(log));
        EXPECT_TRUE(text.contains(record)) << text.toStdString();
        EXPECT_TRUE(text.contains("1 file verified")) << text.toStdString();

        vxtest::WriteFile(Served, "version 2 longeR\n");
        QFile::remove(log);
        EXPECT_EQ(Run({"-verify", Path("verify.vfj")}), 4) << Output.toStdString();
        text = QString::fromUtf8(vxtest::ReadFile(log));
        EXPECT_TRUE(text.contains("(D)")) << text.toStdString();
        EXPECT_TRUE(text.contains(record)) << text.toStdString();
    }
}

// A server that keeps only the first bytes of an upload and still confirms
// it (full, no-times and LIST-only servers): the short upload never takes
// the name, the old copy stays whole, the run reports the file as failed
// and leaves no upload behind, and the next run to a sound server uploads
// the change.
TEST_F(NoTimesServerTest, AnUploadTheServerKeptShortNeverTakesTheName)
{
    const QByteArray version2 = vxtest::RandomBytes(1 << 20, 2);
    const QByteArray version3 = vxtest::RandomBytes(1 << 20, 3);
    for (const char *Shape : {"full", "nostamp", "list"}) {
        SCOPED_TRACE(Shape);
        Fresh();
        Serve({"--shape", Shape});
        Version(version2, April16);
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        ASSERT_EQ(vxtest::ReadFile(Served), version2);

        Serve({"--shape", Shape, "--short-stor", "300000"});
        Version(version3, April17);
        EXPECT_EQ(Backup(), 4) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served), version2) << "the old copy stays whole";
        EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.txt"});
        const QString log = LogText("logs");
        EXPECT_TRUE(log.contains("on the server does not fit the data sent (300000 / 1048576)")) << log.toStdString();

        Serve({"--shape", Shape});
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served), version3);
    }
}

// A folder of more uploads than wait together for one listing: they take
// their names in batches, each whole (its size told by a listing, never
// asked for by itself); on the server that keeps no times each copy's
// meant time is recorded for the time its upload bears, and the next run
// uploads nothing.
TEST_F(NoTimesServerTest, EveryUploadOfAFolderOfManyIsWholeAndKnown)
{
    constexpr int Files = 300; // more than one batch
    QStringList names;
    for (int i = 0; i < Files; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        const QString file = Path("src/") + name;
        vxtest::WriteFile(file, QByteArray("file ").repeated(i + 1));
        const timeval times[2] = {{April16 + 60 * i, 0}, {April16 + 60 * i, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(file).constData(), times), 0);
        names << name;
    }
    const auto count = [&](const char *Verb) {
        return int(vxtest::ReadFile(Path("record.txt")).count(QByteArray("\n") + Verb + ' '));
    };
    for (const char *Shape : {"full", "list", "nostamp"}) {
        SCOPED_TRACE(Shape);
        Fresh();
        Serve({"--shape", Shape});
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        QStringList served = QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden);
        served.removeAll(QStringLiteral("$TimeStamp.vxu"));
        EXPECT_EQ(served, names);
        EXPECT_EQ(count("MLST") + count("SIZE"), 0);
        // Each name's meant time, for the time its copy bears.
        QHash<QString, QSet<QPair<qint64, qint64>>> recorded;
        if (QString(Shape) == "nostamp") {
            ASSERT_FALSE(Record().isEmpty());
            for (const QByteArray &line : vxtest::ReadFile(Record()).split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() == 4)
                    recorded[QString::fromUtf8(f[0])].insert({f[1].toLongLong(), f[2].toLongLong()});
            }
        }
        for (int i = 0; i < Files; ++i) {
            const QString copy = Path("served/backup/") + names[i];
            EXPECT_EQ(vxtest::ReadFile(copy), vxtest::ReadFile(Path("src/") + names[i])) << names[i].toStdString();
            const qint64 bears = QFileInfo(copy).lastModified().toSecsSinceEpoch();
            const qint64 meant = April16 + 60 * i;
            if (QString(Shape) == "nostamp") {
                EXPECT_TRUE(recorded.value(names[i]).contains({bears, meant * 1000})) << names[i].toStdString();
            } else {
                EXPECT_EQ(bears, meant) << names[i].toStdString();
            }
        }
        const int stored = count("STOR");
        EXPECT_EQ(stored, Files);
        ASSERT_EQ(Backup(), 0) << Output.toStdString();
        EXPECT_EQ(count("STOR"), stored) << "unchanged: not uploaded again";
    }
}

// New files of a folder take their names together. A server that refuses
// one rename fails that file only (its copy never under the name), one
// that closes the connection at the first rename has every rename looked
// up and finished after a new connection; the next run leaves nothing
// behind and the run after it uploads nothing.
TEST_F(NoTimesServerTest, RenamesSentTogetherFailOnlyWhatTheServerRefused)
{
    constexpr int Files = 20;
    for (int i = 0; i < Files; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.txt").arg(i, 2, 10, QLatin1Char('0'))), QByteArray::number(i));
    const auto copies = [&] {
        QStringList names = QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("$TimeStamp.vxu"));
        return names;
    };
    // Every copy whole under its name, nothing else.
    const auto whole = [&] {
        QStringList want;
        for (int i = 0; i < Files; ++i) {
            want << QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
            EXPECT_EQ(vxtest::ReadFile(Path("served/backup/") + want.last()), QByteArray::number(i));
        }
        EXPECT_EQ(copies(), want) << "no upload left beside the copies";
    };
    // The next run uploads nothing (the record of times is of the server's
    // address: one server throughout).
    const auto nothingUp = [&] {
        const int stored = int(vxtest::ReadFile(Path("record.txt")).count("\nSTOR "));
        EXPECT_EQ(Backup(), 0) << Output.toStdString();
        EXPECT_EQ(int(vxtest::ReadFile(Path("record.txt")).count("\nSTOR ")), stored);
    };
    const QString refusing = Path("refusing");
    for (const char *Shape : {"nostamp", "full", "list"}) {
        SCOPED_TRACE(Shape);
        Fresh();
        vxtest::WriteFile(refusing, "");
        Serve({"--shape", Shape, "--refuse", "RNTO", "--refuse-name", "f07.txt", "--refuse-while", refusing});
        EXPECT_EQ(Backup(), 4) << Output.toStdString();
        const QString log = LogText("logs");
        EXPECT_TRUE(log.contains("f07.txt") && log.contains("550 Refused by the test server")) << log.toStdString();
        const QStringList left = copies();
        EXPECT_FALSE(left.contains("f07.txt"));
        EXPECT_EQ(left.filter(QRegularExpression("^f\\d\\d\\.txt$")).size(), Files - 1) << left.join(' ').toStdString();
        QFile::remove(refusing);
        EXPECT_EQ(Backup(), 0) << Output.toStdString();
        whole();
        nothingUp();

        Fresh();
        Serve({"--shape", Shape, "--close-on", "RNTO"});
        EXPECT_EQ(Backup(), 0) << Output.toStdString() << LogText("logs").toStdString();
        whole();
        nothingUp();
    }
}

// Two runs at once, of two tasks into one folder of a server that keeps
// no times (names with blanks and umlauts): both end, no entry of the
// record is lost: every change went up, and later runs upload nothing.
TEST_F(NoTimesServerTest, TwoRunsAtOnceIntoOneFolderLoseNoEntry)
{
    ExtraEnv["TZ"] = "America/New_York";
    Fresh();
    Server = std::make_unique<vxtest::TTestServer>("ftp_server.py", Base);
    ASSERT_TRUE(Server->Start());
    const QStringList Names = {"one.txt", "two words.txt", "drei ä ö.txt", " lead blank.txt", "x.bin", "z"};
    for (const QString task : {"a", "b"}) {
        WriteTask(task + ".buj", Path("src-" + task), "ftp", PlainKeys + "FtpBackup=1\r\nLogFile=3\r\n");
        QFile file(Path(task + ".buj"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QStringLiteral("[Ftp]\r\nHost=127.0.0.1\r\nPort=%1\r\nSubDir=/backup\r\nChangeNames=0\r\n")
                       .arg(Server->Port())
                       .toUtf8());
        file.close();
        for (int i = 0; i < Names.size(); ++i) {
            const QString file = Path("src-" + task + "/" + task + Names[i]);
            vxtest::WriteFile(file, (task + Names[i] + " version 1\n").toUtf8());
            const timeval times[2] = {{April16 + i, 0}, {April16 + i, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(file).constData(), times), 0);
        }
    }
    const auto stores = [&] { return int(vxtest::ReadFile(Path("record.txt")).count("\nSTOR ")); };
    const auto launch = [&](const QString &Task) -> QProcess & {
        QProcess &p = *Started.emplace_back(std::make_unique<QProcess>());
        Prepare(p);
        p.start(Program, {"-ini:" + Path("settings/Voskarex.ini"), "-force", "-logdir:" + Path("logs-" + Task),
                          Path(Task + ".buj")});
        EXPECT_TRUE(p.waitForStarted());
        return p;
    };
    const auto bothAtOnce = [&] {
        QProcess &a = launch("a");
        QProcess &b = launch("b");
        EXPECT_EQ(Finish(a), 0) << LogText("logs-a").toStdString();
        EXPECT_EQ(Finish(b), 0) << LogText("logs-b").toStdString();
    };
    const auto servedAsSources = [&] {
        for (const QString task : {"a", "b"})
            for (const QString &name : Names)
                EXPECT_EQ(vxtest::ReadFile(Path("served/backup/" + task + name)),
                          vxtest::ReadFile(Path("src-" + task + "/" + task + name)))
                    << (task + name).toStdString();
        EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden).size(), 2 * Names.size());
    };

    bothAtOnce();
    servedAsSources();
    int before = stores();
    bothAtOnce();
    EXPECT_EQ(stores(), before) << "nothing changed: nothing uploaded";

    // Two changes in each, both long before the uploads: one of the same
    // size, found by the time meant for its copy alone, one of another size.
    for (const QString task : {"a", "b"}) {
        const QString same = Path("src-" + task + "/" + task + Names[1]);
        QByteArray data = vxtest::ReadFile(same);
        data[0] = 'Q';
        vxtest::WriteFile(same, data);
        const timeval later[2] = {{April17, 0}, {April17, 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(same).constData(), later), 0);
        const QString newer = Path("src-" + task + "/" + task + Names[2]);
        vxtest::WriteFile(newer, "version 2, longer than the first\n");
        ASSERT_EQ(::utimes(QFile::encodeName(newer).constData(), later), 0);
    }
    bothAtOnce();
    servedAsSources();
    before = stores();
    for (const QString task : {"a", "b"})
        EXPECT_EQ(Run({"-force", "-logdir:" + Path("logs-" + task), Path(task + ".buj")}), 0) << Output.toStdString();
    EXPECT_EQ(stores(), before) << "nothing changed since: nothing uploaded";
}

// A replacement of a private file killed while the server holds its
// rename or its mode: a whole copy stands under the file's name, or comes
// back by a restore where the server keeps a present name (the killed run
// had set the old copy aside); at neither moment can others read the data
// of the private file on the server. The next run puts the new version up.
TEST_F(RunSafetyTest, AnFtpReplacementKilledAtItsRenameOrModeLeavesAWholePrivateCopy)
{
    struct TCase
    {
        const char *Name;
        QStringList Server; // of the killed run
        bool ByRestore;     // the name is empty until a restore
    };
    const TCase Cases[] = {
        // The rename onto the file's own name, not one onto an aside name.
        {"rename onto the name held", {"--hold", "RNTO", "--hold-name", "/private.txt", "--hold-name-ends"}, false},
        {"mode held", {"--hold", "SITE", "--hold-name", "private.txt"}, false},
        {"no rename onto a present name, killed between the renames",
         {"--rnto-no-replace", "--hold", "RNFR", "--hold-name", "private.txt.vx", "--hold-skip", "1"}, true},
    };
    constexpr mode_t Private = S_IRUSR | S_IWUSR;
    constexpr mode_t Others = S_IRWXG | S_IRWXO;
    const auto modeOf = [](const QString &File) {
        struct stat st {};
        return ::stat(QFile::encodeName(File).constData(), &st) == 0 ? mode_t(st.st_mode & ALLPERMS) : mode_t(-1);
    };
    // Every file of the served folder holding data of private.txt is
    // readable by its owner only.
    const auto noneReadable = [&] {
        QStringList open;
        for (const QFileInfo &f : QDir(Path("served/backup")).entryInfoList(QDir::Files | QDir::Hidden))
            if (f.fileName().startsWith("private.txt") && f.size() > 0 && (modeOf(f.filePath()) & Others) != 0)
                open << f.fileName();
        return open;
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        QDir(Path("served")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Path("served")));
        const QString held = Path("held.txt");
        QFile::remove(held);
        const QStringList base{"--root", Path("served"), "--user", "tester", "--password", "unused", "--anonymous"};
        auto server = std::make_unique<vxtest::TTestServer>("ftp_server.py", base);
        ASSERT_TRUE(server->Start());
        vxtest::WriteFile(Path("src/private.txt"), "version 1 of a private file");
        ASSERT_EQ(::chmod(QFile::encodeName(Path("src/private.txt")).constData(), Private), 0);
        WriteFtpTask(Path("src"), server->Port(), PlainKeys + "LogFile=3\r\n");
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        ASSERT_EQ(vxtest::ReadFile(Path("served/backup/private.txt")), "version 1 of a private file");
        EXPECT_EQ(modeOf(Path("served/backup/private.txt")), Private);

        server = std::make_unique<vxtest::TTestServer>("ftp_server.py", base + C.Server + QStringList{"--held", held});
        ASSERT_TRUE(server->Start());
        WriteFtpTask(Path("src"), server->Port(), PlainKeys + "LogFile=3\r\n");
        vxtest::WriteFile(Path("src/private.txt"), "version 2 of the private file");
        QProcess &run = Launch("logs");
        ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(held); })) << "the server holds the command";
        EXPECT_EQ(noneReadable(), QStringList());
        Kill(run);
        EXPECT_EQ(noneReadable(), QStringList());

        if (C.ByRestore) {
            EXPECT_FALSE(QFileInfo::exists(Path("served/backup/private.txt")));
            server = std::make_unique<vxtest::TTestServer>("ftp_server.py", base);
            ASSERT_TRUE(server->Start());
            WriteFtpRestoreTask(server->Port());
            EXPECT_EQ(Run({"-restore", Path("restore.rsj")}), 0)
                << Output.toStdString() << vxtest::ReadFile(Path("restore.log")).constData();
            EXPECT_EQ(vxtest::ReadFile(Path("out/private.txt")), "version 1 of a private file")
                << vxtest::ReadFile(Path("restore.log")).constData();
        } else {
            EXPECT_EQ(vxtest::ReadFile(Path("served/backup/private.txt")), "version 1 of a private file");
            server = std::make_unique<vxtest::TTestServer>("ftp_server.py", base);
            ASSERT_TRUE(server->Start());
        }

        // A sound server again: the new version goes up, nothing is left.
        WriteFtpTask(Path("src"), server->Port(), PlainKeys + "LogFile=3\r\n");
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("served/backup/private.txt")), "version 2 of the private file");
        EXPECT_EQ(modeOf(Path("served/backup/private.txt")), Private);
        EXPECT_EQ(QDir(Path("served/backup")).entryList(QDir::Files | QDir::Hidden), QStringList{"private.txt"});
    }
}

// A run of a dated archive killed while it writes leaves its staging
// archive beside the good one of the day, matching the default mask of the
// name: restore and verify by that mask take the good archive.
TEST_F(RunSafetyTest, AnArchiveRunKilledLeavesTheGoodArchiveToRestoreAndVerify)
{
    for (int i = 0; i < 4; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), vxtest::RandomBytes(150000, unsigned(i + 1)));
    const QString keys = QStringLiteral("DestMode=4\r\nZipName=VX-Zip-%date%\r\nCompress=0\r\nLogFile=3\r\n");
    WriteTask("task.buj", Path("src"), Path("dest"), keys);
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    const QStringList good = QDir(Path("dest")).entryList({"VX-Zip-*.zip"}, QDir::Files);
    ASSERT_EQ(good.size(), 1);

    // About a second of writing at 600 kB/s.
    WriteTask("task.buj", Path("src"), Path("dest"), keys + "Speed=600\r\n");
    QProcess &run = Launch("logs");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(StagingFile("dest", "VX-Zip-*.vx*.tmp.zip")).size() > 0; }));
    Kill(run);
    ASSERT_FALSE(StagingFile("dest", "VX-Zip-*.vx*.tmp.zip").isEmpty()) << "the killed run left its archive";

    const QString mask = Path("dest/VX-Zip-*.zip");
    vxtest::WriteFile(Path("restore.rsj"),
                      QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOrigin=0\r\nRestoreMode=2\r\n"
                                     "Overwrite=0\r\nLogFile=3\r\nLogName=%3\r\n")
                          .arg(mask, Path("out"), Path("restore.log"))
                          .toUtf8());
    vxtest::WriteFile(Path("verify.vfj"),
                      QStringLiteral("[Verify]\r\nSource=%1\r\nDestDir=/\r\nOrigin=0\r\nVerifyMode=2\r\n"
                                     "LogFile=3\r\nLogName=%2\r\n")
                          .arg(mask, Path("verify.log"))
                          .toUtf8());
    EXPECT_EQ(Run({"-restore", Path("restore.rsj")}), 0)
        << Output.toStdString() << vxtest::ReadFile(Path("restore.log")).constData();
    for (const QString &name : SourceFiles())
        EXPECT_EQ(vxtest::ReadFile(Path("out") + Path("src/" + name)), vxtest::ReadFile(Path("src/" + name)))
            << name.toStdString();
    EXPECT_EQ(Run({"-verify", Path("verify.vfj")}), 0)
        << Output.toStdString() << vxtest::ReadFile(Path("verify.log")).constData();
    EXPECT_TRUE(QString::fromUtf8(vxtest::ReadFile(Path("verify.log"))).contains(Path("dest/" + good.front())));
}

// A run killed at its first removal of a file (where the destination's
// write check removes its test file) leaves no file of the check behind.
TEST_F(RunSafetyTest, ARunKilledAtItsFirstRemovalLeavesNoFileOfTheWriteCheck)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteRunTask(TMethod::Plain, 0);
    ASSERT_TRUE(QDir().mkpath(Path("dest")));
    ExtraEnv["ASAN_OPTIONS"] = qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0";
    Launcher = {"strace", "-f", "-o", Path("strace.txt"), "-e", "trace=unlink,unlinkat", "-e",
                "inject=unlink,unlinkat:signal=KILL:when=1"};
    Run({"-force", Path("task.buj")});
    Launcher.clear();
    ExtraEnv.clear();
    EXPECT_EQ(QDir(Path("dest")).entryList({"test-*"}, QDir::Files | QDir::Hidden), QStringList())
        << vxtest::ReadFile(Path("strace.txt")).constData();
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(QDir(Path("dest")).entryList({"test-*"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(vxtest::ReadFile(Path("dest/a.txt")), "alpha");
}

} // namespace

namespace {

// Owner Uid of Dir and everything below it.
void ChownTree(const QString &Dir, uid_t Uid)
{
    ASSERT_EQ(::chown(QFile::encodeName(Dir).constData(), Uid, Uid), 0);
    QDirIterator It(Dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (It.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(It.next()).constData(), Uid, Uid), 0);
}

TEST_F(VoskarexProgramTest, SynchronisationKeepsTheBackupOfWhatTheUserCannotRead)
{
    // Root reads everything: as root the runs go as an unprivileged user,
    // and the folders they must not read belong to root.
    const bool Root = ::geteuid() == 0;
    const uid_t User = 65534;
    const QString Setpriv = QStandardPaths::findExecutable("setpriv");
    if (Root && Setpriv.isEmpty())
        GTEST_SKIP() << "running as root without setpriv: there is no unprivileged user to run as";
    if (Root)
        Launcher = {Setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    // Folder Rel made unreadable in the way Mode says (0: not even entered,
    // 0444: listed, but its entries cannot be looked at).
    const auto Lock = [&](const QString &Rel, mode_t Mode) {
        if (Root) {
            ASSERT_EQ(::chown(QFile::encodeName(Path(Rel)).constData(), 0, 0), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(Path(Rel)).constData(), Mode), 0);
    };

    // With changed names the source folders are listed to match names.
    for (const int ChangeNames : {0, 1}) {
        SCOPED_TRACE(ChangeNames);
        const QString Src = QStringLiteral("src%1").arg(ChangeNames);
        const QString Task = QStringLiteral("sync%1.buj").arg(ChangeNames);
        const QString Log = Path(QStringLiteral("sync%1.log").arg(ChangeNames));
        vxtest::WriteFile(Path(Src + "/open.txt"), "open");
        vxtest::WriteFile(Path(Src + "/Secret/kept.txt"), "kept");
        vxtest::WriteFile(Path(Src + "/Listed/listed.txt"), "listed");
        vxtest::WriteFile(Path(Src + "/Sub/Deep/deep.txt"), "deep");
        WriteTask(Task, Path(Src), Path("dest" + Src),
                  PlainKeys + QStringLiteral("SyncMode=1\r\nChangeNames=%1\r\nLogFile=3\r\nLogName=%2\r\n")
                      .arg(ChangeNames)
                      .arg(Log));
        if (Root)
            ChownTree(Dir.path(), User);
        ASSERT_EQ(Run({"-force", Path(Task)}), 0) << Output.toStdString();
        QStringList Copies;
        QDirIterator It(Path("dest" + Src), QDir::Files, QDirIterator::Subdirectories);
        while (It.hasNext())
            Copies << It.next();
        ASSERT_EQ(Copies.size(), 4) << Copies.join(' ').toStdString();

        Lock(Src + "/Secret", 0);
        Lock(Src + "/Listed", 0444);
        EXPECT_EQ(Run({"-force", Path(Task)}), 4) << Output.toStdString();
        for (const QString &Copy : Copies)
            EXPECT_TRUE(QFileInfo::exists(Copy)) << Copy.toStdString();
        const QString Text = QString::fromUtf8(vxtest::ReadFile(Log));
        EXPECT_TRUE(Text.contains("Synchronize - Error accessing directory: \"" + Path(Src + "/Secret") + "\""))
            << Text.toStdString();
        EXPECT_TRUE(Text.contains("Synchronize - Error accessing file: \"" + Path(Src + "/Listed/listed.txt") + "\""))
            << Text.toStdString();
        EXPECT_FALSE(Text.contains("was deleted")) << Text.toStdString();
        // Removable again by a test that runs without root.
        ::chmod(QFile::encodeName(Path(Src + "/Secret")).constData(), 0755);
        ::chmod(QFile::encodeName(Path(Src + "/Listed")).constData(), 0755);
    }
}

// The permission bits of a folder as a test reads them.
mode_t FolderBits(const QString &Dir)
{
    struct stat st;
    return ::stat(QFile::encodeName(Dir).constData(), &st) == 0 ? st.st_mode & ALLPERMS : mode_t(-1);
}

// Folder bits the tests below give.
constexpr mode_t OpenBits = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr mode_t PrivateBits = S_IRWXU;
constexpr mode_t SharedBits = S_IRWXU | S_IRGRP | S_IXGRP;
constexpr mode_t ReadOnlyBits = S_IRUSR | S_IXUSR | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;

// Root writes into read-only folders anyway: started by root, the program
// runs as the unprivileged user 65534 (Launcher set so). False when it
// cannot (no setpriv).
bool StartsUnprivileged(QStringList &Launcher)
{
    if (::geteuid() != 0)
        return true;
    const QString Setpriv = QStandardPaths::findExecutable("setpriv");
    if (Setpriv.isEmpty())
        return false;
    Launcher = {Setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
    return true;
}

// A folder's copy and its restore take the folder's permission bits once
// their files are in: a private folder stays private, a read-only one
// stays read-only, and a later run still writes into its copy. As an
// unprivileged user: root writes into read-only folders anyway.
TEST_F(VoskarexProgramTest, CopiesAndRestoresKeepTheFoldersPermissionBits)
{
    const bool Root = ::geteuid() == 0;
    if (!StartsUnprivileged(Launcher))
        GTEST_SKIP() << "running as root without setpriv: there is no unprivileged user to run as";
    struct Folder
    {
        const char *Name;
        mode_t Mode;
    };
    // Deepest first, so that a folder's own bits come last.
    const Folder folders[] = {
        {"private/inner", PrivateBits}, {"private", PrivateBits}, {"open", OpenBits}, {"shared", SharedBits}, {"readonly", ReadOnlyBits},
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto setModes = [&](const QString &Top) {
        for (const Folder &f : folders)
            ASSERT_EQ(::chmod(QFile::encodeName(Path(Top + "/" + f.Name)).constData(), f.Mode), 0) << f.Name;
    };
    const auto expectModes = [&](const QString &Top) {
        for (const Folder &f : folders)
            EXPECT_EQ(FolderBits(Path(Top + "/" + f.Name)), f.Mode & ~mask) << Top.toStdString() << "/" << f.Name;
    };
    // Everything below the test's folder may be removed again.
    const auto openUp = qScopeGuard([this] {
        QDirIterator It(Dir.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (It.hasNext())
            ::chmod(QFile::encodeName(It.next()).constData(), S_IRWXU);
    });
    for (const Folder &f : folders)
        vxtest::WriteFile(Path(QStringLiteral("src/%1/f.txt").arg(f.Name)), f.Name);
    setModes("src");
    WriteTask("task.buj", Path("src"), Path("dest"),
              PlainKeys + QStringLiteral("LogFile=3\r\nLogName=%1\r\n").arg(Path("run.log")));
    if (Root)
        ChownTree(Dir.path(), 65534);
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString() << vxtest::ReadFile(Path("run.log")).constData();
    expectModes("dest");

    // New files and a new folder in the read-only folder: the next run
    // copies them into its read-only copy, which stays read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/readonly")).constData(), OpenBits), 0);
    vxtest::WriteFile(Path("src/readonly/g.txt"), "golf");
    vxtest::WriteFile(Path("src/readonly/new/n.txt"), "november");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("src/readonly")).constData(), ReadOnlyBits), 0);
    if (Root)
        ChownTree(Path("src"), 65534);
    ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString() << vxtest::ReadFile(Path("run.log")).constData();
    EXPECT_EQ(vxtest::ReadFile(Path("dest/readonly/g.txt")), "golf");
    EXPECT_EQ(vxtest::ReadFile(Path("dest/readonly/new/n.txt")), "november");
    expectModes("dest");

    // Restored into an empty folder: the folders as they were, every file in.
    vxtest::WriteFile(Path("restore.rsj"), QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOverwrite=0\r\n"
                                                          "LogFile=3\r\nLogName=%3\r\n")
                                               .arg(Path("dest"), Path("out"), Path("restore.log"))
                                               .toUtf8());
    if (Root)
        ChownTree(Path("restore.rsj"), 65534);
    ASSERT_EQ(Run({"-restore", Path("restore.rsj")}), 0)
        << Output.toStdString() << vxtest::ReadFile(Path("restore.log")).constData();
    expectModes("out");
    for (const Folder &f : folders)
        EXPECT_EQ(vxtest::ReadFile(Path(QStringLiteral("out/%1/f.txt").arg(f.Name))), f.Name);
    EXPECT_EQ(vxtest::ReadFile(Path("out/readonly/new/n.txt")), "november");
}

// A restore over the tree of an earlier one, whose folder of a read-only
// backup folder is read-only: the folder takes the new and the changed
// files and a new folder, and keeps its bits; a folder the user gave other
// bits keeps them. In each form of the backup. As an unprivileged user:
// root writes into read-only folders anyway.
TEST_F(VoskarexProgramTest, ARestoreOverAnEarlierOneWritesIntoItsReadOnlyFolders)
{
    const bool Root = ::geteuid() == 0;
    if (!StartsUnprivileged(Launcher))
        GTEST_SKIP() << "running as root without setpriv: there is no unprivileged user to run as";
    struct Form
    {
        const char *What;
        QString BackupKeys;
        const char *Source; // of the restore, below the test's folder
        int RestoreMode;
        bool FullPaths; // the archive holds the source folder's full path
    };
    const Form forms[] = {
        {"plain", PlainKeys, "dest", 0, false},
        {"gzip", QStringLiteral("DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\n"), "dest", 0, false},
        {"one archive", ArchiveKeys, "dest/backup.zip", 2, true},
    };
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const auto chmodTo = [this](const QString &Rel, mode_t Mode) {
        ASSERT_EQ(::chmod(QFile::encodeName(Path(Rel)).constData(), Mode), 0) << Rel.toStdString();
    };
    // Everything below the test's folder may be removed again.
    const auto openUp = [this] {
        QDirIterator It(Dir.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (It.hasNext())
            ::chmod(QFile::encodeName(It.next()).constData(), S_IRWXU);
    };
    const auto openAtEnd = qScopeGuard(openUp);
    for (const Form &f : forms) {
        SCOPED_TRACE(f.What);
        openUp();
        for (const char *d : {"src", "dest", "out"})
            QDir(Path(d)).removeRecursively();
        const QString out = f.FullPaths ? "out" + Path("src") : QStringLiteral("out");
        vxtest::WriteFile(Path("src/readonly/f.txt"), "foxtrot");
        {
            // Older than its change below, in whatever second that comes.
            QFile file(Path("src/readonly/f.txt"));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite)
                        && file.setFileTime(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC),
                                            QFileDevice::FileModificationTime));
        }
        vxtest::WriteFile(Path("src/open/o.txt"), "oscar");
        chmodTo("src/open", OpenBits);
        chmodTo("src/readonly", ReadOnlyBits);
        WriteTask("task.buj", Path("src"), Path("dest"),
                  f.BackupKeys + QStringLiteral("LogFile=3\r\nLogName=%1\r\n").arg(Path("run.log")));
        vxtest::WriteFile(Path("restore.rsj"),
                          QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nRestoreMode=%3\r\nOverwrite=0\r\n"
                                         "LogFile=3\r\nLogName=%4\r\n")
                              .arg(Path(f.Source), Path("out"))
                              .arg(f.RestoreMode)
                              .arg(Path("restore.log"))
                              .toUtf8());
        if (Root)
            ChownTree(Dir.path(), 65534);
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString() << vxtest::ReadFile(Path("run.log")).constData();
        ASSERT_EQ(Run({"-restore", Path("restore.rsj")}), 0)
            << Output.toStdString() << vxtest::ReadFile(Path("restore.log")).constData();
        // As an earlier restore of the read-only folder leaves it (an archive
        // keeps no folder bits: the user's own then).
        chmodTo(out + "/readonly", ReadOnlyBits);
        chmodTo(out + "/open", PrivateBits);

        chmodTo("src/readonly", OpenBits);
        vxtest::WriteFile(Path("src/readonly/f.txt"), "foxtrot, changed");
        vxtest::WriteFile(Path("src/readonly/g.txt"), "golf");
        vxtest::WriteFile(Path("src/readonly/new/n.txt"), "november");
        vxtest::WriteFile(Path("src/open/p.txt"), "papa");
        chmodTo("src/readonly", ReadOnlyBits);
        if (Root)
            ChownTree(Path("src"), 65534);
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString() << vxtest::ReadFile(Path("run.log")).constData();
        EXPECT_EQ(Run({"-restore", Path("restore.rsj")}), 0)
            << Output.toStdString() << vxtest::ReadFile(Path("restore.log")).constData();
        EXPECT_EQ(vxtest::ReadFile(Path(out + "/readonly/f.txt")), "foxtrot, changed");
        EXPECT_EQ(vxtest::ReadFile(Path(out + "/readonly/g.txt")), "golf");
        EXPECT_EQ(vxtest::ReadFile(Path(out + "/readonly/new/n.txt")), "november");
        EXPECT_EQ(vxtest::ReadFile(Path(out + "/open/p.txt")), "papa");
        EXPECT_EQ(FolderBits(Path(out + "/readonly")), ReadOnlyBits & ~mask);
        EXPECT_EQ(FolderBits(Path(out + "/open")), PrivateBits);
    }
}

// A link planted under the name of a copy is no copy, whatever it points
// to and however new it is: the run copies the source in its place, and the
// file the link named stays as it was.
TEST_F(VoskarexProgramTest, ALinkUnderTheNameOfACopyIsReplacedNotTaken)
{
    struct Case
    {
        const char *Keys;
        const char *Copy;
        QByteArray Start; // of the copy's bytes
    };
    const Case cases[] = {
        {"Compress=1\r\nCompressAsZip=0\r\n", "b.txt.gz", QByteArray("\x1f\x8b")},
        {"Compress=1\r\nCompressAsZip=1\r\n", "b.txt.zip", QByteArray("PK")},
        {"Compress=0\r\nCompressAsZip=0\r\n", "b.txt", QByteArray("bravo")},
    };
    vxtest::WriteFile(Path("src/b.txt"), "bravo");
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    {
        QFile f(Path("src/b.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Copy);
        QDir(Path("dest")).removeRecursively();
        vxtest::WriteFile(Path("other/unrelated.txt"), "unrelated, and newer than the source");
        ASSERT_TRUE(QDir().mkpath(Path("dest")));
        ASSERT_TRUE(QFile::link(Path("other/unrelated.txt"), Path(QStringLiteral("dest/%1").arg(c.Copy))));
        WriteTask("task.buj", Path("src"), Path("dest"), QStringLiteral("DestMode=2\r\n") + c.Keys);
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        const QFileInfo copy(Path(QStringLiteral("dest/%1").arg(c.Copy)));
        EXPECT_FALSE(copy.isSymLink());
        EXPECT_TRUE(vxtest::ReadFile(copy.filePath()).startsWith(c.Start));
        EXPECT_EQ(vxtest::ReadFile(Path("other/unrelated.txt")), "unrelated, and newer than the source");
    }
}

} // namespace

namespace {

// Every file below Dir with its bytes (hidden ones too).
QMap<QString, QByteArray> TreeBytes(const QString &Dir)
{
    QMap<QString, QByteArray> Tree;
    for (const QString &Name : FilesBelow(Dir))
        Tree[Name] = vxtest::ReadFile(Dir + "/" + Name);
    return Tree;
}

// An archive name that leads out of the destination folder, from the task
// file or from -zipname:, makes the task invalid before anything is
// written: the user's files beside the destination and in the source stay
// as they were.
TEST_F(VoskarexProgramTest, ArchiveNamesOutsideTheDestinationMakeTheTaskInvalid)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/x.zip"), "the user's own archive in the source");
    vxtest::WriteFile(Path("x.zip"), "a foreign archive beside the destination");
    vxtest::WriteFile(Path("dest/keep.txt"), "kept");
    const auto Snapshot = [&] { return std::make_tuple(TreeBytes(Path("src")), TreeBytes(Path("dest")), vxtest::ReadFile(Path("x.zip")),
                                                       QDir(Dir.path()).entryList({"*.zip", "*.tmp*", "a"}, QDir::AllEntries | QDir::Hidden)); };
    const auto Before = Snapshot();
    const QStringList Names = {"../x", "../src/x", "a/../../x", "%date%/../x", "x/"};
    for (const QString &Name : Names) {
        for (const bool Option : {false, true}) {
            SCOPED_TRACE((Name + (Option ? " (option)" : " (key)")).toStdString());
            QFile::remove(Path("settings/Voskarex.log"));
            WriteTask("task.buj", Path("src"), Path("dest"),
                      QStringLiteral("DestMode=4\r\nZipName=%1\r\n").arg(Option ? "backup" : Name));
            QStringList Args = {"-force", Path("task.buj")};
            if (Option)
                Args.prepend("-zipname:" + Name);
            EXPECT_EQ(Run(Args), 6) << Output.toStdString();
            const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
            EXPECT_TRUE(Log.contains("*** Invalid task configuration: ")) << Log.toStdString();
            EXPECT_TRUE(Log.contains("-> Invalid name of zip archive: \"")) << Log.toStdString();
            EXPECT_TRUE(Snapshot() == Before);
        }
    }
}

// A split size the task editor would not accept (only 0, "no split", below
// its smallest size) is an invalid task, not a run of countless volumes.
TEST_F(VoskarexProgramTest, SplitSizeBelowTheSmallestMakesTheTaskInvalid)
{
    vxtest::WriteFile(Path("src/a.bin"), vxtest::RandomBytes(200000, 7));
    for (const int Size : {1, 65535, -1}) {
        SCOPED_TRACE(Size);
        WriteTask("task.buj", Path("src"), Path("dest"), ArchiveKeys + QStringLiteral("ZipSize=%1\r\n").arg(Size));
        EXPECT_EQ(Run({"-force", Path("task.buj")}), 6) << Output.toStdString();
        EXPECT_EQ(FilesBelow(Path("dest")), QStringList());
        const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
        EXPECT_TRUE(Log.contains(QStringLiteral("Invalid split size of zip archives: %1").arg(Size))) << Log.toStdString();
    }
    WriteTask("task.buj", Path("src"), Path("dest"), ArchiveKeys + "ZipSize=65536\r\nCompress=0\r\n");
    EXPECT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_TRUE(QFileInfo(Path("dest/backup.zip")).isFile());
    EXPECT_TRUE(QFileInfo(Path("dest/backup.z01")).isFile()) << "split into volumes";
}

// True once the process Pid catches SIGTERM (its handler is in place).
bool CatchesTermination(qint64 Pid)
{
    QFile Status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!Status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &Line : Status.readAll().split('\n'))
        if (Line.startsWith("SigCgt:"))
            return (Line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
    return false;
}

// A batch start has decided to run its task from the moment it can take
// the signal: in its start delay, before the run begins, a signal is a
// cancel with the closing lines, never the death of the process.
TEST_F(VoskarexProgramTest, TerminationSignalInTheStartDelayCancels)
{
    vxtest::WriteFile(Path("src/a.bin"), vxtest::RandomBytes(400000, 3));
    WriteTask("task.buj", Path("src"), Path("dest"), PlainKeys + "Speed=400\r\n");
    for (const int Signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(Signal);
        QFile::remove(Path("settings/Voskarex.log"));
        QProcess P;
        Start(P, {"-force", Path("task.buj")});
        ASSERT_TRUE(WaitFor([&] { return CatchesTermination(P.processId()); }));
        ::kill(pid_t(P.processId()), Signal);
        ASSERT_TRUE(P.waitForFinished(120000));
        Output = QString::fromLocal8Bit(P.readAll());
        ASSERT_EQ(P.exitStatus(), QProcess::NormalExit) << "ended by the signal";
        EXPECT_EQ(P.exitCode(), 5) << Output.toStdString();
        const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
        EXPECT_TRUE(Log.contains("Canceled by user")) << Log.toStdString();
        EXPECT_TRUE(Log.contains("==> End: ")) << Log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path("settings/Voskarex.lock")));
    }
}

// The run lock's file goes with the run, however it ends.
TEST_F(VoskarexProgramTest, RunsLeaveNoLockFiles)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("task.buj", Path("src"), Path("dest"));
    WriteTask("other.buj", Path("src"), Path("dest2"));
    WriteTask("invalid.buj", Path("src"), QString());
    EXPECT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(Run({"-force", Path("other.buj"), Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(Run({"-force", Path("invalid.buj")}), 6) << Output.toStdString();
    EXPECT_EQ(Run({"-force", Path("missing.buj")}), 1) << Output.toStdString();
    EXPECT_TRUE(QFileInfo(Path("dest/a.txt")).isFile());
    EXPECT_EQ(FilesBelow(Path("runtime")).filter(QRegularExpression("task-.*\\.lock$")), QStringList());
}

// A destination written as a network share is not a local folder: without
// a share mounted there it is not reachable, and nothing is made in "/".
TEST_F(VoskarexProgramTest, ShareDestinationThatIsNotMountedIsNotReachable)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    const QString Host = QStringLiteral("vx-no-host-%1").arg(QRandomGenerator::global()->generate());
    WriteTask("task.buj", Path("src"), "//" + Host + "/share/x");
    const int Code = Run({"-force", Path("task.buj")});
    const bool Made = QFileInfo::exists("/" + Host);
    if (Made)
        QDir("/" + Host).removeRecursively();
    EXPECT_EQ(Code, 2) << Output.toStdString();
    EXPECT_FALSE(Made);
    const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
    EXPECT_TRUE(Log.contains("The network share of \"//" + Host + "/share/x\" is not mounted")) << Log.toStdString();
}

// A final rename that fails names the file and gives the system's reason,
// not the hidden staging name: a 254-byte name whose ".gz" form is too long.
TEST_F(VoskarexProgramTest, FailedFinalRenameNamesTheFileAndTheReason)
{
    const QString Name = QString(252, 'n') + ".t";
    vxtest::WriteFile(Path("src/" + Name), "alpha");
    vxtest::WriteFile(Path("src/short.txt"), "beta");
    WriteTask("task.buj", Path("src"), Path("dest"), "DestMode=2\r\nCompress=1\r\nCompressAsZip=0\r\nLogFile=2\r\n");
    EXPECT_EQ(Run({"-force", Path("task.buj")}), 4) << Output.toStdString();
    EXPECT_TRUE(QFileInfo(Path("dest/short.txt.gz")).isFile());
    const QStringList Lines = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log"))).split("\r\n");
    const qsizetype At = Lines.indexOf(QRegularExpression(".*Could not rename temporary file: .*"));
    ASSERT_GE(At, 0) << Lines.join('\n').toStdString();
    EXPECT_TRUE(Lines[At].contains(Name + ".gz\"")) << Lines[At].toStdString();
    EXPECT_FALSE(Lines[At].contains(".tmp")) << Lines[At].toStdString();
    ASSERT_LT(At + 1, Lines.size());
    EXPECT_TRUE(Lines[At + 1].startsWith("      -> ")) << Lines[At + 1].toStdString();
    EXPECT_EQ(StagingFile("dest", ".*"), QString());
}

// The case setting of names changes the names the run makes below the
// destination, never the destination folder the user typed: a new one is
// made as typed, and a restore from that folder finds the backup.
TEST_F(VoskarexProgramTest, TheDestinationKeepsTheCaseTheUserTyped)
{
    struct Case
    {
        const char *Setting;
        const char *Dest;   // typed, made by the run
        const char *Copy;   // below it
        const char *Other;  // the destination in the other case: never made
    };
    const Case cases[] = {
        {"1", "Backups/Daily", "sub/mixed.txt", "backups"},
        {"2", "backups/daily", "SUB/MIXED.TXT", "BACKUPS"},
    };
    vxtest::WriteFile(Path("src/Sub/Mixed.Txt"), "alpha");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Setting);
        QDir(Path("out")).removeRecursively();
        WriteTask("task.buj", Path("src"), Path(QString("out/") + c.Dest),
                  PlainKeys + QString("ChangeNames=%1\r\n").arg(c.Setting));
        ASSERT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path(QString("out/") + c.Dest + "/" + c.Copy)), "alpha");
        EXPECT_EQ(QDir(Path("out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  QStringList{QString(c.Dest).section('/', 0, 0)});
        EXPECT_FALSE(QFileInfo::exists(Path(QString("out/") + c.Other)));

        vxtest::WriteFile(Path("restore.rsj"),
                          QStringLiteral("[Restore]\r\nSource=%1\r\nDestDir=%2\r\nOverwrite=1\r\n")
                              .arg(Path(QString("out/") + c.Dest), Path("restored"))
                              .toUtf8());
        QDir(Path("restored")).removeRecursively();
        EXPECT_EQ(Run({"-restore", Path("restore.rsj")}), 0) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path(QString("restored/") + c.Copy)), "alpha");
    }
}

// A destination volume without room for another file fails the write check
// as a full volume: the run names the volume and the reason and ends as on
// a full disk (5), never as a destination it cannot write to (2).
TEST_F(VoskarexProgramTest, ADestinationVolumeWithoutAFreeInodeIsAFullVolume)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString Volume = Path("volume");
    ASSERT_TRUE(QDir().mkpath(Volume));
    if (::mount("tmpfs", QFile::encodeName(Volume).constData(), "tmpfs", 0, "size=4m,nr_inodes=8") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(Volume).constData(), MNT_DETACH); });
    // Every inode taken but the volume's own.
    for (int i = 0; QFile(Volume + QString("/f%1").arg(i)).open(QIODevice::WriteOnly); ++i)
        ;
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("task.buj", Path("src"), Volume + "/backup");
    EXPECT_EQ(Run({"-force", Path("task.buj")}), 5) << Output.toStdString();
    const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
    EXPECT_TRUE(Log.contains("*** The volume \"" + Volume + "\" is full: ")) << Log.toStdString();
    EXPECT_TRUE(Log.contains("Canceled because of full destination volume")) << Log.toStdString();
    EXPECT_FALSE(Log.contains("Could not write to path")) << Log.toStdString();
}

// What a writer of the task file killed on this machine left beside it
// (a staging file of its counters, megabytes for a large task) is removed
// by the next run's write of the counters; one of another machine sharing
// the folder stays.
TEST_F(VoskarexProgramTest, TheNextRunRemovesWhatAKilledWriterOfTheTaskFileLeft)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("task.buj", Path("src"), Path("dest"));
    const QString Mark = NewMachineStagingTag().mid(StagingProcessPrefix().size(), 4);
    const QString Other = QStringLiteral("%1").arg((Mark.toUInt(nullptr, 16) + 1) & 0xFFFF, 4, 16, QLatin1Char('0'));
    // Beyond the kernel's limit of process ids: no process has it.
    const QString Left = CopyStagingName(Path("task.buj"), "vx4194305-" + Mark + "0a1b");
    const QString Foreign = CopyStagingName(Path("task.buj"), "vx4194305-" + Other + "0a1b");
    vxtest::WriteFile(Left, QByteArray(1 << 20, 'x'));
    vxtest::WriteFile(Foreign, QByteArray(1 << 20, 'x'));
    EXPECT_EQ(Run({"-force", Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("dest/a.txt")), "alpha");
    EXPECT_FALSE(QFileInfo::exists(Left));
    EXPECT_TRUE(QFileInfo::exists(Foreign));
}

// The same with a folder filter or stored subfolders: the task's load walks
// the source's subfolders to mark the filtered ones, and a walk joining the
// names it finds to a path holding a NUL never reaches them (its bytes name
// the folder before the NUL, whose names it would find again for ever).
TEST_F(VoskarexProgramTest, ASourceNameHoldingANulWithAFolderFilterEndsAtOnce)
{
    vxtest::WriteFile(Path("src/cache/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/keep/c.txt"), "charlie");
    vxtest::WriteFile(Path("other/b.txt"), "bravo");
    struct Case
    {
        const char *What;
        QByteArray Source;
        QByteArray Keys;
    };
    const Case Cases[] = {
        {"a folder filter", Path("src").toUtf8() + QByteArray("\0x", 2), "DirFilter=cache\r\n"},
        {"an including folder filter", Path("src").toUtf8() + QByteArray("\0x", 2),
         "DirFilter=cache\r\nIncludeDirs=1\r\n"},
        {"the root and stored subfolders", QByteArray("/\0x/src", 7),
         "DirFilter=cache\r\nSubCount=2\r\nSubDir000=a\r\nSubDir001=b\r\n"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        QDir(Path("dest")).removeRecursively();
        QFile::remove(Path("settings/Voskarex.log"));
        const QByteArray Task = "[Global]\r\nDestination=" + Path("dest").toUtf8() + "\r\n" + PlainKeys.toUtf8()
                                + "DirCount=2\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + C.Source
                                + "\r\n" + C.Keys + "[Dir001]\r\nEnabled=1\r\nBackupMode=1\r\nSource="
                                + Path("other").toUtf8() + "\r\n";
        vxtest::WriteFile(Path("task.buj"), Task);
        // -1: it did not end within the deadline and was killed.
        EXPECT_EQ(Run({"-force", Path("task.buj")}), 3) << Output.toStdString();
        EXPECT_EQ(vxtest::ReadFile(Path("dest/b.txt")), "bravo");
        EXPECT_FALSE(QFileInfo::exists(Path("dest/a.txt")));
        EXPECT_FALSE(QFileInfo::exists(Path("dest/keep")));
        const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
        const QString Named = QString::fromUtf8(C.Source.left(C.Source.indexOf('\0')));
        EXPECT_EQ(Log.split("\r\n").filter("***").size(), 1) << Log.toStdString();
        EXPECT_EQ(Log.split("\r\n").filter("***").filter(Named).size(), 1) << Log.toStdString();
    }
}

// A source folder whose name holds a NUL character cannot be a folder: the
// entry is an error naming it, the other entries are backed up, and the run
// ends as with a missing source folder (3), at once.
TEST_F(VoskarexProgramTest, ASourceNameHoldingANulIsAnInvalidSource)
{
    // With a subfolder below the folder before the NUL, the scan of such a
    // source once went down for ever.
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/sub/x.txt"), "x-ray");
    vxtest::WriteFile(Path("other/b.txt"), "bravo");
    QByteArray Task = "[Global]\r\nDestination=" + Path("dest").toUtf8() + "\r\n" + PlainKeys.toUtf8()
                      + "DirCount=2\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=" + Path("src").toUtf8()
                      + QByteArray("\0x", 2) + "\r\n[Dir001]\r\nEnabled=1\r\nBackupMode=1\r\nSource="
                      + Path("other").toUtf8() + "\r\n";
    vxtest::WriteFile(Path("task.buj"), Task);
    QProcess P;
    Start(P, {"-force", Path("task.buj")});
    const bool Ended = P.waitForFinished(60000);
    if (!Ended) {
        P.kill();
        P.waitForFinished();
    }
    ASSERT_TRUE(Ended) << "the run did not end";
    EXPECT_EQ(P.exitCode(), 3) << P.readAll().toStdString();
    EXPECT_EQ(vxtest::ReadFile(Path("dest/b.txt")), "bravo");
    EXPECT_FALSE(QFileInfo::exists(Path("dest/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(Path("dest/sub/x.txt")));
    const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
    const QStringList Errors = Log.split("\r\n").filter("***").filter(Path("src"));
    EXPECT_EQ(Errors.size(), 1) << Log.toStdString();
}

} // namespace

namespace {

// A second run of a task that runs already, with the same log: the refusal
// goes to standard error and to the error log as what it is, and no log of
// its own is made beside the first run's.
TEST_F(RunSafetyTest, ASecondRunIsRefusedOnStandardErrorAndInTheErrorLog)
{
    for (int i = 0; i < 4; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), vxtest::RandomBytes(100000, unsigned(i + 1)));
    const QString release = Path("release");
    WriteRunTask(TMethod::Plain, 0,
                 QStringLiteral("PostCommand=%1 %2\r\nPostWait=%3\r\n").arg(WaitScript(), release).arg(ExtProgEnabled));
    QProcess &first = Launch("logs");
    const qint64 firstPid = first.processId();
    // The first run holds the task until the program after it ends.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(Path("dest/f3.bin")); }));
    QProcess &second = Launch("logs");
    const int secondCode = Finish(second);
    const QString secondOutput = QString::fromLocal8Bit(second.readAll());
    vxtest::WriteFile(release, "go");
    EXPECT_EQ(Finish(first), 0) << LogText("logs").toStdString();
    EXPECT_EQ(secondCode, 2) << secondOutput.toStdString();

    const QString refusal = QStringLiteral("is already running in another process (process id %1)").arg(firstPid);
    EXPECT_TRUE(secondOutput.contains(refusal)) << secondOutput.toStdString();
    const QStringList logs = FilesBelow(Path("logs"));
    EXPECT_EQ(logs.filter(QRegularExpression("-1\\.log$")), QStringList()) << logs.join(' ').toStdString();
    const QString errors = QString::fromUtf8(vxtest::ReadFile(Path("logs/VxErrors.log")));
    EXPECT_TRUE(errors.contains(refusal)) << errors.toStdString() << logs.join(' ').toStdString();
    EXPECT_FALSE(errors.contains("Destination path not found")) << errors.toStdString();
    EXPECT_EQ(CopiedIn("logs").size(), 4);
}

} // namespace
