// The internal schedules run by the built program: its own settings file
// (-ini:) in a fresh folder holds the schedules, the runs are asked for on
// the command line ("-force" with "#n", "#0", "#" or nothing).
#include "core/settings/IniFileUtils.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/xattr.h>

namespace {

// Runs backup schedules through the built program, started with "-force" or "-auto", and judges
// them by exit code, output, copied files and the keys written back. A test writes task files and
// a settings file with [AutoTaskN] sections into its own temporary folder and then starts the
// program on them. The settings file carries the state from one start to the next, until
// WriteSchedules replaces it. Run waits for the end; Start, WaitForOutput and Terminate serve the
// tests that watch or signal a running program. Sections count from 0 but the program counts
// schedules from 1, so "#2" means [AutoTask1].
class ScheduleProgramTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString Program;
    // Shared by the helpers: Run and RunOnDefault leave the text of their own start here, while
    // WaitForOutput and Terminate append to what is already there.
    QString Output;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The program is expected in the folder of the test binary. A failed assertion in SetUp
        // keeps the test body from running.
        Program = QCoreApplication::applicationDirPath() + QStringLiteral("/Voskarex");
        ASSERT_TRUE(QFileInfo(Program).isExecutable());
    }

    QString Path(const QString &Name) const { return Dir.filePath(Name); }
    QString Ini() const { return Path("settings/Voskarex.ini"); }

    // Gives the exit code, or -1 when the program did not end normally within two minutes. "-ini:"
    // goes in front of Args, so the start uses Ini() and not the user's own settings file.
    int Run(const QStringList &Args)
    {
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.start(Program, QStringList{"-ini:" + Ini()} + Args);
        return vxtest::FinishStart(P, 120000, Output);
    }

    // The same on the user's own settings file (no "-ini:").
    int RunOnDefault(const QStringList &Args)
    {
        QProcess P;
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.start(Program, Args);
        return vxtest::FinishStart(P, 120000, Output);
    }

    // Starts the program without waiting for its end.
    void Start(QProcess &P, const QStringList &Args)
    {
        // The caller owns P and must keep it alive while the program runs: the destructor of
        // QProcess kills a process that is still running.
        vxtest::PrepareHeadlessStart(P, Dir.path());
        P.start(Program, QStringList{"-ini:" + Ini()} + Args);
        ASSERT_TRUE(P.waitForStarted());
    }

    // Waits for Text in what P wrote (kept in Output), up to a minute.
    bool WaitForOutput(QProcess &P, const QString &Text)
    {
        QDeadlineTimer Deadline(60000);
        // Output is not cleared first, so text from an earlier start would satisfy the wait at
        // once. The short waits let the loop notice the deadline or the end of the process.
        while (!Output.contains(Text) && !Deadline.hasExpired() && P.state() == QProcess::Running) {
            P.waitForReadyRead(200);
            Output += QString::fromLocal8Bit(P.readAll());
        }
        // Looked up once more, because the text may have come with the last piece read before the
        // process ended.
        return Output.contains(Text);
    }

    // Sends SIGTERM and waits for the end: the exit code, -1 when a signal
    // ended it.
    int Terminate(QProcess &P)
    {
        ::kill(pid_t(P.processId()), SIGTERM);
        // A program that is still running after two minutes gives -1 too, so a hang and a death by
        // signal look the same to the caller.
        if (!P.waitForFinished(120000))
            return -1;
        Output += QString::fromLocal8Bit(P.readAll());
        return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    }

    // Source and Dest are names below Dir. Keys lands in [Global], in front of DirCount, so each
    // key in it needs its own line end, as in "Speed=400\r\n".
    void WriteTask(const QString &Name, const QString &Source, const QString &Dest, const QString &Keys = QString())
    {
        vxtest::WriteFile(Path(Name), QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\n"
                                                     "CompressAsZip=0\r\n%3DirCount=1\r\n[Dir000]\r\nEnabled=1\r\n"
                                                     "BackupMode=1\r\nSource=%2\r\n")
                                          .arg(Path(Dest), Path(Source), Keys)
                                          .toUtf8());
    }

    // The settings file's day number of today plus Days.
    static QString DayNumber(int Days)
    {
        // 1899-12-30 has the number 693594 and each later day adds one: 1900-01-01 is 2 days on,
        // which gives 693596. Days shifts the result, so -1 is yesterday and 1 is tomorrow.
        return QString::number(QDate(1899, 12, 30).daysTo(QDate::currentDate()) + 693594 + Days);
    }

    // The settings file with the schedules given as "index" -> the keys of
    // their section.
    void WriteSchedules(const QList<QPair<int, QString>> &Sections, const QString &File = QString())
    {
        // TaskCount stays 16 however few sections follow, so a test may use indexes with gaps,
        // such as 0, 3 and 5.
        QString Text = QStringLiteral("[Config]\r\nTaskCount=16\r\n");
        for (const auto &[Index, Keys] : Sections)
            Text += QStringLiteral("[AutoTask%1]\r\n%2").arg(Index).arg(Keys);
        // Replaces the whole file, including the dates, cycle numbers and error states that
        // earlier starts stored in it.
        vxtest::WriteFile(File.isEmpty() ? Ini() : File, Text.toUtf8());
    }

    QString ReadKey(const QString &Section, const QString &Key) const
    {
        // Opened anew for each call, so the value is what the last start left on disk. It looks in
        // Ini() alone; a missing key gives an empty string.
        TMemIniFile File(Ini());
        return File.ReadString(Section, Key, QString());
    }

    // The names of the files below Folder but the time stamps, sorted,
    // relative to it.
    QStringList FilesBelow(const QString &Folder) const
    {
        QStringList Names;
        // A folder that does not exist yields no entries, so an empty list also covers a run that
        // never created its destination.
        QDirIterator It(Path(Folder), QDir::Files, QDirIterator::Subdirectories);
        while (It.hasNext()) {
            const QString Name = QDir(Path(Folder)).relativeFilePath(It.next());
            // Left in, the time stamp files would upset the checks that count copied files.
            if (!Name.endsWith("$TimeStamp.vxu"))
                Names << Name;
        }
        // The iterator promises no order, and the tests compare whole lists and use the first
        // entry.
        Names.sort();
        return Names;
    }
};

// Three starts walk through one cycle: ActCycle names the step to run next and goes 1, 2, 3 and
// back to 1, while LastCycle takes the number of the step just done.
TEST_F(ScheduleProgramTest, DifferentialCycleOfThreeDailySteps)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    vxtest::WriteFile(Path("src/b.txt"), "beta");
    WriteTask("cycle.buj", "src", "dest");
    // ActCycle=1 makes the first start the full step. LastCycle=1000 differs from any step of this
    // cycle, so the 1 read back later must come from the run.
    WriteSchedules({{1, QStringLiteral("Name=%1\r\nMode=0\r\nStepMode=1\r\nCycles=3\r\nActCycle=1\r\n"
                                       "SchedMode=1\r\nLastCycle=1000\r\n")
                            .arg(Path("cycle.buj"))}});

    ASSERT_EQ(Run({"-force", "#2"}), 0) << Output.toStdString();
    const QStringList Full = FilesBelow("dest");
    ASSERT_EQ(Full.size(), 2) << Full.join(' ').toStdString();
    EXPECT_TRUE(Full[0].startsWith("BD01F/")) << Full[0].toStdString();
    EXPECT_EQ(ReadKey("AutoTask1", "ActCycle"), "2");
    EXPECT_EQ(ReadKey("AutoTask1", "LastCycle"), "1");
    EXPECT_EQ(ReadKey("AutoTask1", "ErrorStatus"), "0");

    // Changed after the full step: the differential steps copy it alone.
    vxtest::WriteFile(Path("src/b.txt"), "beta, changed");
    ASSERT_EQ(Run({"-force", "#2"}), 0) << Output.toStdString();
    ASSERT_EQ(Run({"-force", "#2"}), 0) << Output.toStdString();
    EXPECT_EQ(ReadKey("AutoTask1", "ActCycle"), "1");
    EXPECT_EQ(ReadKey("AutoTask1", "LastCycle"), "3");
    QStringList Steps;
    for (const QString &Name : FilesBelow("dest"))
        Steps << Name.section('/', 0, 0);
    // The first path part is the step folder, repeated for each file in it. The names are sorted,
    // so the folders come out in step order.
    Steps.removeDuplicates();
    EXPECT_EQ(Steps, QStringList({"BD01F", "BD02D", "BD03D"}));

    // The probe comes after the three runs, so the new attribute cannot change what they copied.
    // Where it cannot be set, the checks above still count and just the per-file ones are skipped.
    const QByteArray Probe = QFile::encodeName(Path("src/a.txt"));
    if (::setxattr(Probe.constData(), "user.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user xattrs here: every file counts as changed";
    for (const QString &Step : {QStringLiteral("BD02D"), QStringLiteral("BD03D")}) {
        QStringList Names;
        for (const QString &Name : FilesBelow("dest/" + Step))
            Names << QFileInfo(Name).fileName();
        // The third step copies b.txt again although it did not change after the second: a
        // differential step compares with the full step, not with the step before it.
        EXPECT_EQ(Names, QStringList({"b.txt"})) << Step.toStdString();
    }
}

TEST_F(ScheduleProgramTest, ScheduleNumbersBeyondSixteenRunNothing)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("t.buj", "src", "dest");
    // This schedule is active, so a number out of range that fell back to another schedule would
    // show as files in dest.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=1\r\n").arg(Path("t.buj"))}});
    EXPECT_EQ(Run({"-force", "#17"}), 0) << Output.toStdString();
    EXPECT_TRUE(FilesBelow("dest").isEmpty());
    QDirIterator Logs(Dir.path(), {"*.log"}, QDir::Files, QDirIterator::Subdirectories);
    // The text after << is evaluated just when the check fails, so next() is called only if there
    // is an entry.
    EXPECT_FALSE(Logs.hasNext()) << Logs.next().toStdString();
}

TEST_F(ScheduleProgramTest, ForceAloneRunsEveryActiveSchedule)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    for (const char *Name : {"logon", "off", "request"})
        WriteTask(QStringLiteral("%1.buj").arg(Name), "src", QStringLiteral("dest-%1").arg(Name));
    // Modes 1 and 7 count as active and mode 0 as switched off. The gaps between the indexes show
    // that missing sections do not end the search.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=1\r\n").arg(Path("logon.buj"))},
                    {3, QStringLiteral("Name=%1\r\nMode=0\r\n").arg(Path("off.buj"))},
                    {5, QStringLiteral("Name=%1\r\nMode=7\r\n").arg(Path("request.buj"))}});
    EXPECT_EQ(Run({"-force"}), 0) << Output.toStdString();
    EXPECT_EQ(FilesBelow("dest-logon").size(), 1);
    EXPECT_EQ(FilesBelow("dest-request").size(), 1);
    EXPECT_TRUE(FilesBelow("dest-off").isEmpty());

    // "#0": the by-request schedules of today's weekday alone.
    EXPECT_EQ(Run({"-force", "#0"}), 0) << Output.toStdString();
    EXPECT_EQ(ReadKey("AutoTask0", "ErrorStatus"), "0");
    EXPECT_TRUE(FilesBelow("dest-off").isEmpty());
}

TEST_F(ScheduleProgramTest, AutoRunsADailyScheduleOncePerDay)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("daily.buj", "src", "dest");
    // With the last run dated yesterday, the daily schedule is due at the first start.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=2\r\nLastDate=%2\r\nLastTime=36000000\r\n")
                            .arg(Path("daily.buj"), DayNumber(-1))}});
    EXPECT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("is closed because there are no more pending backups this day!"))
        << Output.toStdString();
    EXPECT_EQ(FilesBelow("dest").size(), 1);
    // The separator belongs to the prefix so that the day number is compared whole, not just its
    // leading digits.
    EXPECT_TRUE(ReadKey("AutoTask0", "LastDate").startsWith(DayNumber(0) + " ; "))
        << ReadKey("AutoTask0", "LastDate").toStdString();

    // With the first copy gone, a dest folder after the second start could only come from a second
    // run.
    QDir(Path("dest")).removeRecursively();
    EXPECT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dest")));
}

TEST_F(ScheduleProgramTest, AutoShowsItsNoticesAsDesktopNotifications)
{
    vxtest::PrivateBus Bus;
    ASSERT_TRUE(Bus.Start(QStringLiteral("vx_fake_notifications")));
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("daily.buj", "src", "dest");
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=2\r\nLastDate=%2\r\nLastTime=36000000\r\n")
                            .arg(Path("daily.buj"), DayNumber(-1))}});
    QProcess P;
    vxtest::PrepareHeadlessStart(P, Dir.path());
    // Taken after PrepareHeadlessStart, so its settings stay and the bus address is all that
    // changes. The bus must already run, since its address is needed here.
    QProcessEnvironment Env = P.processEnvironment();
    Env.insert("DBUS_SESSION_BUS_ADDRESS", Bus.Address());
    P.setProcessEnvironment(Env);
    P.start(Program, {"-ini:" + Ini(), "-auto"});
    EXPECT_EQ(vxtest::FinishStart(P, 120000, Output), 0) << Output.toStdString();
    EXPECT_EQ(FilesBelow("dest").size(), 1);
    // The same schedule prints this notice when started without the private bus; here it must go
    // to the desktop instead of the output.
    EXPECT_FALSE(Output.contains("no more pending backups")) << Output.toStdString();
    Bus.Stop();
    const QStringList Notices = Bus.Calls().filter("Notify ");
    ASSERT_FALSE(Notices.filter("is closed because there are no more pending backups this day!").isEmpty())
        << Bus.Calls().join('\n').toStdString();
}

TEST_F(ScheduleProgramTest, AutoStaysForADailyAtScheduleAloneAndEndsOnSigterm)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("logon.buj", "src", "dest-logon");
    WriteTask("evening.buj", "src", "dest-evening");
    // The first schedule runs at once. The second is dated tomorrow, so it cannot fall due today
    // and gives the program a reason to stay.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=1\r\n").arg(Path("logon.buj"))},
                    {1, QStringLiteral("Name=%1\r\nMode=3\r\nBackupDate=%2\r\nBackupTime=64800000\r\n")
                            .arg(Path("evening.buj"), DayNumber(1))}});
    QProcess Resident;
    Start(Resident, {"-auto"});
    ASSERT_TRUE(WaitForOutput(Resident, "will remain active to perform scheduled backups!")) << Output.toStdString();
    EXPECT_EQ(FilesBelow("dest-logon").size(), 1);
    EXPECT_FALSE(QFileInfo::exists(Path("dest-evening")));

    // A second automatic start beside it runs nothing.
    QDir(Path("dest-logon")).removeRecursively();
    // Run replaces Output, so the resident's text is set aside and put back before Terminate
    // appends to it.
    const QString First = Output;
    EXPECT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("is already checking the schedules")) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dest-logon")));

    Output = First;
    // An idle resident ends with 0 on SIGTERM; a signal during a run gives 5, as the next test
    // shows.
    EXPECT_EQ(Terminate(Resident), 0) << Output.toStdString();
}

TEST_F(ScheduleProgramTest, SigtermDuringAnAutomaticRunCancelsItAndEnds)
{
    // Six files of 400000 bytes make about six seconds at the speed set below, enough to send the
    // signal while files are still left to copy.
    for (int i = 0; i < 6; ++i)
        vxtest::WriteFile(Path(QStringLiteral("src/f%1.bin").arg(i)), vxtest::RandomBytes(400000, unsigned(i + 1)));
    // At 400 kB/s a file takes a second. Due since midnight, run if missed.
    WriteTask("slow.buj", "src", "dest", "Speed=400\r\n");
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=3\r\nWeekDay=895\r\nBackupDate=%2\r\nBackupTime=0\r\n")
                            .arg(Path("slow.buj"), DayNumber(0))}});
    QProcess P;
    Start(P, {"-auto"});
    QDeadlineTimer Deadline(60000);
    // The first file in dest is the sign that copying has begun. A signal sent earlier would meet
    // a program that has no run to cancel.
    while (FilesBelow("dest").isEmpty() && !Deadline.hasExpired() && P.state() == QProcess::Running)
        P.waitForFinished(100);
    ASSERT_FALSE(FilesBelow("dest").isEmpty()) << "the run copies";
    EXPECT_EQ(Terminate(P), 5) << Output.toStdString();
    const QString Log = QString::fromUtf8(vxtest::ReadFile(Path("settings/Voskarex.log")));
    EXPECT_TRUE(Log.contains("Canceled by user")) << Log.toStdString();
    EXPECT_EQ(ReadKey("AutoTask0", "ErrorStatus"), "5");
}

// The logon entry starts the schedules of the user's settings file: only a
// start on that file writes or deletes it.
TEST_F(ScheduleProgramTest, AutostartEntryFollowsTheSchedules)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("t.buj", "src", "dest");
    const QString Entry = Path("config/autostart/Voskarex.desktop");
    // The settings file used without "-ini:". Ini() is the other one, and the test plays the two
    // against each other.
    const QString Default = Path("config/Voskarex6/Voskarex.ini");
    // A start on another settings file with an active schedule writes none.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=7\r\n").arg(Path("t.buj"))}});
    ASSERT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Entry));

    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=7\r\n").arg(Path("t.buj"))}}, Default);
    ASSERT_EQ(RunOnDefault({"-auto"}), 0) << Output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(Entry));
    const vxtest::TToolRun Validate = vxtest::RunTool("desktop-file-validate", {Entry});
    EXPECT_EQ(Validate.ExitCode, 0) << Validate.Output.toStdString() << Validate.Errors.toStdString();
    QString Exec;
    for (const QString &Line : QString::fromUtf8(vxtest::ReadFile(Entry)).split('\n'))
        if (Line.startsWith("Exec="))
            Exec = Line.mid(5);
    // The entry holds no "-ini:", so a logon start reads the user's own settings file.
    EXPECT_EQ(Exec, Program + " -auto");

    // A start on another settings file without active schedules keeps it.
    const QByteArray Written = vxtest::ReadFile(Entry);
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=0\r\n").arg(Path("t.buj"))}});
    ASSERT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    // Compared byte for byte, so rewriting the entry with other content would be noticed as well
    // as deleting it.
    EXPECT_EQ(vxtest::ReadFile(Entry), Written);

    // Only its arguments differ: the user's entry is kept.
    const QByteArray Own = vxtest::ReadFile(Entry).replace(" -auto", " -auto -stay -lang:de");
    vxtest::WriteFile(Entry, Own);
    ASSERT_EQ(RunOnDefault({"-auto"}), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Entry), Own);

    // No schedule active: -disable leaves it, else it goes.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=0\r\n").arg(Path("t.buj"))}}, Default);
    ASSERT_EQ(RunOnDefault({"-auto", "-disable"}), 0) << Output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Entry));
    // The settings are the same as for the start before, so leaving out -disable is what makes the
    // entry go.
    ASSERT_EQ(RunOnDefault({"-auto"}), 0) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Entry));

    // An entry naming another settings file is that file's.
    QByteArray Other = Own;
    // The search text must match the arguments put into Own above, or nothing is replaced and the
    // entry would not name Ini().
    Other.replace(" -auto -stay -lang:de", (" -auto -ini:" + Ini()).toUtf8());
    vxtest::WriteFile(Entry, Other);
    // The user's file has no active schedule, which removed the entry a moment ago; now the entry
    // stays because it names Ini().
    ASSERT_EQ(RunOnDefault({"-auto"}), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::ReadFile(Entry), Other);
    // Ini() has had no active schedule since its last rewrite, so a start on that file removes the
    // entry that belongs to it.
    ASSERT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Entry));
}

TEST_F(ScheduleProgramTest, AutoReportsAndResetsTheLastLogoffError)
{
    // Schedule 3 ended with errors (4) at the last logoff.
    vxtest::WriteFile(Ini(), "[Config]\r\nTaskCount=16\r\nLastError=304\r\nNotifyFailure=1\r\n");
    ASSERT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("There were errors during backup on last logoff/shutdown:")) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Automatic backup 3: ")) << Output.toStdString();
    // The reset makes the report appear once: the next start reads 0 and says nothing.
    EXPECT_EQ(ReadKey("Config", "LastError"), "0");
    ASSERT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_FALSE(Output.contains("There were errors")) << Output.toStdString();
}

TEST_F(ScheduleProgramTest, AutoReportsTheBackupAKilledRunLeft)
{
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    WriteTask("t.buj", "src", "dest");
    const QString Lock = Path("settings/Voskarex.lock");
    const auto LeaveLock = [&] {
        const QString Task = Path("t.buj");
        // The lock holds the task's path as bare UTF-16 in the machine's byte order, with no mark
        // or end character: 20 characters make 40 bytes.
        vxtest::WriteFile(Lock, QByteArray(reinterpret_cast<const char *>(Task.utf16()), Task.size() * 2));
    };
    // No schedule runs the task: the catch-up question, unattended No.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=0\r\n").arg(Path("t.buj"))}});
    LeaveLock();
    ASSERT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Do you want to catch up on this backup now?")) << Output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dest")));
    // The lock is gone even though the backup was not caught up, so the question is not repeated
    // and the second case has to write a new one.
    EXPECT_FALSE(QFileInfo::exists(Lock));

    // An active schedule runs it: the notice, and the schedule runs.
    WriteSchedules({{0, QStringLiteral("Name=%1\r\nMode=1\r\n").arg(Path("t.buj"))}});
    LeaveLock();
    ASSERT_EQ(Run({"-auto"}), 0) << Output.toStdString();
    EXPECT_FALSE(Output.contains("Do you want to catch up")) << Output.toStdString();
    // The section is [AutoTask0], which the program reports as backup 1.
    EXPECT_TRUE(Output.contains("Automatic backup 1: " + Path("t.buj"))) << Output.toStdString();
    EXPECT_EQ(FilesBelow("dest").size(), 1);
}

} // namespace
