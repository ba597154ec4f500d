// The built VxPlaner started as a scheduled task or a shortcut would start
// it: without a display, with a stand-in main program beside it (a link of
// the program in a folder of the test) or with the real one.
#include "planer/PlanerRun.h"
#include "planer/SchedTask.h"

#include "core/sys/WinExecute.h"
#include "core/text/NameBytes.h"
#include "platform/SchedulerService.h"
#include "platform/SystemdSchedulerService.h"
#include "platform/WinTaskScheduler.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

// Where a system log takes events, the planner's events go there; else
// each is written to standard error with the reason.
bool HasSyslog()
{
    return QFile::exists("/dev/log");
}

class VxPlanerProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Bin = QCoreApplication::applicationDirPath();
        ASSERT_TRUE(QDir().mkpath(Path("prog")));
        // The planner takes the main program beside it.
        ASSERT_EQ(::link(QFile::encodeName(Bin + "/VxPlaner").constData(),
                         QFile::encodeName(Path("prog/VxPlaner")).constData()),
                  0);
        ASSERT_EQ(::link(QFile::encodeName(Bin + "/vx_standin_voskarex").constData(),
                         QFile::encodeName(Path("prog/Voskarex")).constData()),
                  0);
        Settings = Path("config/Voskarex6");
        Task = Path("My Tasks/office.buj");
        WriteFile(Task, "task");
    }

    QString Path(const QString &Name) const { return Dir.filePath(Name); }

    // A list of one schedule "Daily" in the file Ini (default
    // VxPlaner.ini in the settings folder).
    void WriteSchedule(int Cycles, int Steps, bool Diff, QString Ini = QString())
    {
        if (Ini.isEmpty())
            Ini = Settings + "/VxPlaner.ini";
        QDir().mkpath(QFileInfo(Ini).path());
        TSchedTask S;
        S.SName = QStringLiteral("Daily");
        S.Task = Task;
        S.Cycles = Cycles;
        S.Steps = Steps;
        S.Diff = Diff;
        SavePlanerSettings(Ini, {0, 0, Path("jobs"), {S}});
    }

    void Start(QProcess &P, const QString &Program, const QStringList &Args)
    {
        vxtest::PrepareHeadlessStart(P, Dir.path());
        QProcessEnvironment Env = P.processEnvironment();
        Env.insert("VX_STANDIN_RECORD", Path("calls.txt"));
        for (auto It = ExtraEnv.cbegin(); It != ExtraEnv.cend(); ++It)
            Env.insert(It.key(), It.value());
        if (!ExtraEnv.contains("INVOCATION_ID"))
            Env.remove("INVOCATION_ID");
        P.setProcessEnvironment(Env);
        P.start(Program, Args);
        ASSERT_TRUE(P.waitForStarted());
    }

    int Run(const QStringList &Args, const QString &Program = QString())
    {
        QProcess P;
        Start(P, Program.isEmpty() ? Path("prog/VxPlaner") : Program, Args);
        return vxtest::FinishStart(P, 120000, Output);
    }

    // The starts of the stand-in, waiting until there are Count.
    QList<QStringList> Calls(int Count)
    {
        QDeadlineTimer Deadline(30000);
        QList<QStringList> Result;
        for (;;) {
            Result.clear();
            for (const QByteArray &Line : ReadFile(Path("calls.txt")).split('\n'))
                if (!Line.isEmpty())
                    Result << QString::fromUtf8(Line).split(QChar(0x1F));
            if (Result.size() >= Count || Deadline.hasExpired())
                return Result;
            QThread::msleep(10);
        }
    }

    QStringList StepArgs(const QString &Folder, const QStringList &Options)
    {
        return QStringList{Task, "-startapp:vxplaner", "-mode:full", "-backupdir:" + Folder, "-force"} + Options;
    }

    QTemporaryDir Dir;
    QString Bin;
    QString Settings;
    QString Task;
    QString Output;
    QMap<QString, QString> ExtraEnv;
};

TEST_F(VxPlanerProgramTest, ScheduleNameRunsTheStepWithTheDefaultOrItsOwnOptions)
{
    WriteSchedule(2, 5, true);
    EXPECT_EQ(Run({"Daily"}), 0) << Output.toStdString();
    EXPECT_EQ(Calls(1).value(0), StepArgs("Bu01F", {"-hide", "-logmode:1"}));
    // Without a display the report is an event, never a message box (whose
    // text would stand on one line); without a system log the event's
    // message is written out.
    EXPECT_FALSE(Output.contains("Backup started for schedule: Daily Backup task")) << Output.toStdString();
    EXPECT_TRUE(HasSyslog() || Output.contains("Backup started for schedule: Daily\nBackup task: " + Task + "\nMode: Full / Step: 2"))
        << Output.toStdString();
    TPlanerSettings Read;
    LoadPlanerSettings(Settings + "/VxPlaner.ini", Read);
    ASSERT_EQ(Read.Schedules.size(), 1);
    EXPECT_EQ(Read.Schedules[0].NextCyc, 2);
    // The same day again: already done.
    EXPECT_EQ(Run({"daily", "-hide"}), 0);
    EXPECT_EQ(Calls(1).size(), 1);
    EXPECT_TRUE(HasSyslog() || Output.contains("Backup already done for this day!\nSchedule: Daily\nBackup task: " + Task))
        << Output.toStdString();
    Read.Schedules[0].LastDay = 0;
    WriteRotationState(Settings + "/VxPlaner.ini", Read.Schedules[0]);
    EXPECT_EQ(Run({"Daily", "-hide"}), 0) << Output.toStdString();
    const auto Started = Calls(2);
    ASSERT_EQ(Started.size(), 2);
    EXPECT_EQ(Started[1], (QStringList{Task, "-startapp:vxplaner", "-mode:differential", "-backupdir:Bu02D", "-force", "-hide"}));
}

// A step whose task file is gone or cannot be read starts nothing: the
// planner ends with the reason and the rotation stays where it was, so the
// next step is the full backup the rotation still owes, never an
// incremental without one behind it.
TEST_F(VxPlanerProgramTest, AStepWhoseTaskFileCannotBeReadStartsNothingAndKeepsTheRotation)
{
    const QByteArray Native = QFile::encodeName(Task);
    struct Case
    {
        const char *What;
        std::function<void()> Make;
        QString Reason;
    };
    const Case Cases[] = {
        {"missing", [] {}, "not found!"},
        {"a folder", [&] { ASSERT_EQ(::mkdir(Native.constData(), S_IRWXU), 0); }, "Is a directory"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(Native.constData(), S_IRUSR | S_IWUSR), 0); }, "no regular file"},
    };
    WriteSchedule(2, 5, true);
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        ::unlink(Native.constData());
        ::rmdir(Native.constData());
        C.Make();
        EXPECT_EQ(Run({"Daily"}), 1) << Output.toStdString();
        EXPECT_TRUE(HasSyslog() || (Output.contains(Task) && Output.contains(C.Reason))) << Output.toStdString();
        EXPECT_FALSE(Output.contains("Backup started")) << Output.toStdString();
        EXPECT_FALSE(QFile::exists(Path("calls.txt")));
        TPlanerSettings Read;
        LoadPlanerSettings(Settings + "/VxPlaner.ini", Read);
        ASSERT_EQ(Read.Schedules.size(), 1);
        EXPECT_EQ(Read.Schedules[0].NextCyc, 0);
        EXPECT_EQ(Read.Schedules[0].LastDay, 0);
    }
    ::rmdir(Native.constData());
    ::unlink(Native.constData());
    WriteFile(Task, "task");
    EXPECT_EQ(Run({"Daily"}), 0) << Output.toStdString();
    EXPECT_EQ(Calls(1).value(0), StepArgs("Bu01F", {"-hide", "-logmode:1"}));
}

TEST_F(VxPlanerProgramTest, AlternativeSettingsFileIsHandedOn)
{
    WriteSchedule(2, 5, true, Settings + "/Office.ini");
    EXPECT_EQ(Run({"-ini:Office", "Daily"}), 0) << Output.toStdString();
    EXPECT_EQ(Calls(1).value(0), StepArgs("Bu01F", {"-hide", "-logmode:1", "-ini:" + Settings + "/Office.ini"}));
    EXPECT_FALSE(QFile::exists(Settings + "/VxPlaner.ini")) << "a scheduled step writes only its rotation";
}

// A settings file named on the command line by bytes that are no UTF-8 (as
// a shell passes them) is that file: its schedule runs and its rotation is
// written back there.
TEST_F(VxPlanerProgramTest, SettingsFileNamedByBytesThatAreNoUtf8)
{
    const QString ini = Settings + "/" + BytesToName("caf\xe9.ini");
    WriteSchedule(2, 5, true, ini);
    QProcess P;
    // The shell makes the byte; a QProcess argument could not carry it.
    Start(P, "/bin/sh", {"-c", "exec \"$0\" -ini:\"$1/$(printf 'caf\\351.ini')\" Daily", Path("prog/VxPlaner"), Settings});
    EXPECT_EQ(vxtest::FinishStart(P, 120000, Output), 0) << Output.toStdString();
    EXPECT_EQ(Calls(1).size(), 1);
    TPlanerSettings Read;
    LoadPlanerSettings(ini, Read);
    ASSERT_EQ(Read.Schedules.size(), 1);
    EXPECT_EQ(Read.Schedules[0].NextCyc, 2);
    EXPECT_FALSE(QFile::exists(Settings + "/VxPlaner.ini"));
    // The temporary folder's removal goes by names that cannot carry the byte.
    ::unlink(NameToBytes(ini).constData());
}

// A schedule that does not exist is said on standard error and fails the
// start; without a name there is nothing to run. No line carries an error of
// a missing system log.
TEST_F(VxPlanerProgramTest, UnknownScheduleOrNoNameEndsAtOnceWithoutADisplay)
{
    WriteSchedule(2, 5, true);
    EXPECT_EQ(Run({"Weekly"}), ScheduleNotFoundExitCode) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Schedule \"Weekly\" not found!")) << Output.toStdString();
    EXPECT_EQ(Run({"-ini:Office", "Daily"}), ScheduleNotFoundExitCode) << Output.toStdString();
    EXPECT_TRUE(Output.contains("File\n\"" + Settings + "/Office.ini\"\nnot found!")) << Output.toStdString();
    EXPECT_EQ(Run({}), 0) << Output.toStdString();
    EXPECT_FALSE(QFile::exists(Path("calls.txt")));
    EXPECT_TRUE(HasSyslog() || Output.contains("Event 0xC000001A, category 2: ; " + Settings + "/VxPlaner.ini")) << Output.toStdString();
    // A step that ran, reported without a system log: its event line alone.
    EXPECT_EQ(Run({"Daily"}), 0) << Output.toStdString();
    EXPECT_FALSE(Output.contains("(0x")) << Output.toStdString();
}

// Without a system log a report of the planner is its message, never the
// bare event: a weekly rotation that waits for the day of its first full
// backup says so in words.
TEST_F(VxPlanerProgramTest, ReportWithoutASystemLogIsItsMessage)
{
    if (HasSyslog())
        GTEST_SKIP() << "the events go to the system log here";
    TSchedTask S;
    S.SName = QStringLiteral("Daily");
    S.Task = Task;
    S.Steps = 7;
    S.FirstDay = QDate::currentDate().dayOfWeek() % 7 + 1; // tomorrow
    S.NextCyc = 0;
    QDir().mkpath(Settings);
    SavePlanerSettings(Settings + "/VxPlaner.ini", {0, 0, Path("jobs"), {S}});
    EXPECT_EQ(Run({"Daily"}), 0) << Output.toStdString();
    EXPECT_FALSE(QFile::exists(Path("calls.txt")));
    EXPECT_FALSE(Output.contains("Event 0x")) << Output.toStdString();
    EXPECT_TRUE(Output.contains(QRegularExpression("First full backup on next \"[^\"]+\"!\nSchedule: Daily\nBackup task: "
                                                   + QRegularExpression::escape(Task) + "\n")))
        << Output.toStdString();
}

TEST_F(VxPlanerProgramTest, ServiceStartWaitsForTheStepAndEndsWithItsCode)
{
    WriteSchedule(2, 5, true);
    const QString Hold = Path("release");
    ExtraEnv["VX_STANDIN_HOLD"] = Hold;
    ExtraEnv["VX_STANDIN_CODES"] = "4,0";
    // Not started by a service: the planner ends while the step still runs.
    EXPECT_EQ(Run({"Daily"}), 0) << Output.toStdString();
    EXPECT_EQ(Calls(1).size(), 1);
    WriteFile(Hold, "go");
    QFile::remove(Hold);
    // Started by its unit: it stays until the step ends, and ends with its code.
    TPlanerSettings Read;
    LoadPlanerSettings(Settings + "/VxPlaner.ini", Read);
    Read.Schedules[0].LastDay = 0;
    WriteRotationState(Settings + "/VxPlaner.ini", Read.Schedules[0]);
    QFile::remove(Path("calls.txt"));
    ExtraEnv["INVOCATION_ID"] = "0123456789abcdef";
    QProcess P;
    Start(P, Path("prog/VxPlaner"), {"Daily"});
    EXPECT_EQ(Calls(1).size(), 1);
    EXPECT_FALSE(P.waitForFinished(500)) << "the planner waits for the step";
    WriteFile(Hold, "go");
    EXPECT_EQ(vxtest::FinishStart(P, 60000, Output), 4) << Output.toStdString();
    EXPECT_TRUE(HasSyslog() || Output.contains("\"Voskarex\" returned exit code: 4\nSchedule: Daily\nBackup task: " + Task))
        << Output.toStdString();
}

// Two planners on one schedule, and one killed between the start of its
// step and the write-back: the step runs once, and a killed step is run
// again, never skipped.
TEST_F(VxPlanerProgramTest, TwoPlannersOnOneScheduleAndAKilledOne)
{
    // A weekly rotation that missed the full backup opening its second
    // cycle: the catch-up is waited for, so the planner stays in its step.
    const int Today = QDate::currentDate().dayOfWeek();
    const char *Codes[] = {"", "Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
    TSchedTask S;
    S.SName = QStringLiteral("Daily");
    S.Task = Task;
    S.Steps = 7;
    S.FirstDay = Today % 7 + 1;
    S.NextCyc = 8;
    S.LastFull = 1;
    S.Silent = true;
    TSchedTask Other = S;
    Other.SName = QStringLiteral("Other");
    QDir().mkpath(Settings);
    const QString Ini = Settings + "/VxPlaner.ini";
    SavePlanerSettings(Ini, {0, 0, Path("jobs"), {Other, S}});
    const QByteArray Before = ReadFile(Ini);
    const QString Hold = Path("release");
    ExtraEnv["VX_STANDIN_HOLD"] = Hold;
    QProcess First;
    Start(First, Path("prog/VxPlaner"), {"Daily"});
    const QString CatchUp = QStringLiteral("-backupdir:Bu") + Codes[S.FirstDay] + "2F";
    ASSERT_EQ(Calls(1).size(), 1);
    EXPECT_EQ(Calls(1)[0][3], CatchUp);
    // A second planner on the schedule starts nothing while the first is
    // in its step; another schedule of the file runs meanwhile.
    EXPECT_EQ(Run({"daily"}), 0) << Output.toStdString();
    EXPECT_TRUE(HasSyslog() || Output.contains("Schedule \"Daily\" is being run by another process (")) << Output.toStdString();
    EXPECT_EQ(Calls(1).size(), 1);
    ExtraEnv.remove("VX_STANDIN_HOLD");
    EXPECT_EQ(Run({"Other"}), 0) << Output.toStdString();
    ASSERT_EQ(Calls(3).size(), 3);
    EXPECT_EQ(Calls(3)[1][3], CatchUp);
    TPlanerSettings Read;
    LoadPlanerSettings(Ini, Read);
    ASSERT_EQ(Read.Schedules.size(), 2);
    EXPECT_EQ(Read.Schedules[0].NextCyc, 9);
    EXPECT_EQ(Read.Schedules[1], S) << "the step of the first is not written yet";
    // Killed in its step: nothing written, the file whole.
    const QByteArray WithOther = ReadFile(Ini);
    First.kill();
    First.waitForFinished();
    WriteFile(Hold, "go");
    EXPECT_EQ(ReadFile(Ini), WithOther);
    EXPECT_NE(WithOther, Before);
    // The next start runs the killed step again.
    EXPECT_EQ(Run({"Daily"}), 0) << Output.toStdString();
    const auto Started = Calls(5);
    ASSERT_EQ(Started.size(), 5);
    EXPECT_EQ(Started[Started.size() - 2][3], CatchUp);
    EXPECT_EQ(Started.last()[3], QStringLiteral("-backupdir:Bu") + Codes[Today] + "2D");
    LoadPlanerSettings(Ini, Read);
    EXPECT_EQ(Read.Schedules[1].NextCyc, 9);
    EXPECT_EQ(Read.Schedules[1].LastFull, 8);
    EXPECT_EQ(Read.Schedules[0].NextCyc, 9) << "the other schedule's write-back stays";
}

// Scheduled tasks of several schedules that start at the same minute: every
// write-back stays in the file.
TEST_F(VxPlanerProgramTest, SchedulesStartedAtOnceKeepEveryWriteBack)
{
    constexpr int Count = 8;
    TSchedules List;
    for (int i = 0; i < Count; ++i) {
        TSchedTask S;
        S.SName = QStringLiteral("S%1").arg(i);
        S.Task = Task;
        S.Cycles = 2;
        S.Steps = 5;
        S.Silent = true;
        List << S;
    }
    QDir().mkpath(Settings);
    const QString Ini = Settings + "/VxPlaner.ini";
    SavePlanerSettings(Ini, {0, 0, Path("jobs"), List});
    std::vector<std::unique_ptr<QProcess>> Planners;
    for (int i = 0; i < Count; ++i) {
        Planners.push_back(std::make_unique<QProcess>());
        Start(*Planners.back(), Path("prog/VxPlaner"), {QStringLiteral("S%1").arg(i)});
    }
    for (auto &P : Planners)
        EXPECT_EQ(vxtest::FinishStart(*P, 120000, Output), 0) << Output.toStdString();
    EXPECT_EQ(Calls(Count).size(), Count);
    TPlanerSettings Read;
    LoadPlanerSettings(Ini, Read);
    ASSERT_EQ(Read.Schedules.size(), Count);
    for (const TSchedTask &S : Read.Schedules) {
        EXPECT_EQ(S.NextCyc, 2) << S.SName.toStdString();
        EXPECT_GT(S.LastDay, 0) << S.SName.toStdString();
    }
}

// Under a real user manager (none runs in these containers) the planner's
// scheduled task runs its step and waits for it: the service ends only
// with the main program, and with its exit code.
TEST_F(VxPlanerProgramTest, TheScheduledTaskRunsTheStepToItsEnd)
{
    auto Service = std::make_shared<TSystemdSchedulerService>(QString(), QString(), DefaultUnitFolder());
    if (FindProgram("systemctl").isEmpty() || Service->Connect(ProbeTimeoutMs) != 0)
        GTEST_SKIP() << "no user manager runs";
    SetSchedulerService(Service);
    struct TReset
    {
        ~TReset() { SetSchedulerService(nullptr); }
    } Reset;
    const QString Ini = Path("settings/Plans.ini");
    WriteSchedule(2, 5, true, Ini);
    // Reports to the log, so no box on a desktop waits for an answer.
    TPlanerSettings Plans;
    LoadPlanerSettings(Ini, Plans);
    Plans.Schedules[0].Silent = true;
    SavePlanerSettings(Ini, Plans);
    const QString Hold = Path("release");
    std::unique_ptr<TWinTaskScheduler> Scheduler;
    ASSERT_EQ(CreateTaskScheduler(Scheduler), 0u);
    // The manager's environment lacks the stand-in's settings.
    TWinTask Def;
    TWinTaskAction *Action = Def.NewAction(taExec);
    Action->SetPath("/usr/bin/env");
    Action->SetArguments(JoinCommandLine({"VX_STANDIN_RECORD=" + Path("calls.txt"), "VX_STANDIN_HOLD=" + Hold,
                                          "VX_STANDIN_CODES=4", Path("prog/VxPlaner"), "-ini:" + Ini, "Daily"}));
    Def.SetLogonType(ltToken);
    const QString Name = "Schedule-vx-test-" + QString::number(QCoreApplication::applicationPid());
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(Name, &Def, "", ""), 0)
        << Scheduler->TaskFolder()->ErrorMessage().toStdString();
    struct TDelete
    {
        TWinTaskScheduler *S;
        QString Name;
        ~TDelete() { S->TaskFolder()->DeleteTask(Name); }
    } Delete{Scheduler.get(), Name};
    TWinRegisteredTask *Task = Scheduler->TaskFolder()->GetTask(Scheduler->TaskFolder()->IndexOfTask(Name));
    Task->Run();
    ASSERT_EQ(Calls(1).size(), 1);
    QThread::msleep(1000);
    EXPECT_EQ(Task->Status(), tsRunning) << "the planner waits for its step";
    WriteFile(Hold, "go");
    const QDeadlineTimer Deadline(60000);
    while (Task->Status() == tsRunning && !Deadline.hasExpired())
        QThread::msleep(200);
    EXPECT_NE(Task->Status(), tsRunning);
    EXPECT_EQ(Task->LastResult(), 4);
}

// On an X display of one screen a window stored partly off the screen opens
// 50 pixels inside it.
TEST_F(VxPlanerProgramTest, WindowOffTheScreenOpensInsideItOnX)
{
    if (FindProgram("Xvfb").isEmpty() || FindProgram("xwininfo").isEmpty())
        GTEST_SKIP() << "Xvfb or xwininfo is not installed";
    const QString Ini = Settings + "/VxPlaner.ini";
    QDir().mkpath(Settings);
    SavePlanerSettings(Ini, {700, 1100, Path("jobs"), {}});
    // The window's title and geometry as the X server has it, once shown.
    const QString Script = QStringLiteral(
        "\"$0\" & p=$!; for i in $(seq 600); do "
        "w=$(xwininfo -root -tree | grep 'Configure backup schedules'); "
        "if [ -n \"$w\" ]; then sleep 1; xwininfo -root -tree | grep 'Configure backup schedules'; break; fi; "
        "sleep 0.1; done; kill $p");
    QProcess P;
    vxtest::PrepareHeadlessStart(P, Dir.path());
    P.start(vxtest::SourceDir() + "/tests/support/on-own-xvfb", {"1280x800x24", "sh", "-c", Script, Path("prog/VxPlaner")});
    ASSERT_TRUE(P.waitForStarted());
    EXPECT_NE(vxtest::FinishStart(P, 120000, Output), -1) << Output.toStdString();
    const QRegularExpression Geometry(R"(Configure backup schedules.*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s)");
    const QRegularExpressionMatch M = Geometry.match(Output);
    ASSERT_TRUE(M.hasMatch()) << Output.toStdString();
    const int W = M.captured(1).toInt(), H = M.captured(2).toInt();
    EXPECT_EQ(M.captured(3).toInt(), 1280 - W - 50) << Output.toStdString();
    EXPECT_EQ(M.captured(4).toInt(), 800 - H - 50) << Output.toStdString();
}

// A new user has no settings file yet: the first start opens the window
// without a message before it. The visible windows are listed until the
// main window or another one shows.
TEST_F(VxPlanerProgramTest, FirstStartWithoutSettingsFileOpensTheWindowAtOnce)
{
    if (FindProgram("Xvfb").isEmpty() || FindProgram("xdotool").isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_FALSE(QFile::exists(Settings + "/VxPlaner.ini"));
    const QString Script = QStringLiteral(
        "\"$0\" & p=$!; for i in $(seq 1200); do "
        "shown=$(for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do "
        "n=$(xdotool getwindowname $w); if [ -n \"$n\" ]; then echo \"window: $n\"; fi; done); "
        "if [ -n \"$shown\" ]; then echo \"$shown\"; break; fi; "
        "sleep 0.1; done; kill $p; wait $p");
    QProcess P;
    vxtest::PrepareHeadlessStart(P, Dir.path());
    P.start(vxtest::SourceDir() + "/tests/support/on-own-xvfb", {"1280x800x24", "sh", "-c", Script, Path("prog/VxPlaner")});
    ASSERT_TRUE(P.waitForStarted());
    EXPECT_NE(vxtest::FinishStart(P, 240000, Output), -1) << Output.toStdString();
    const QStringList Shown = Output.split('\n').filter(QRegularExpression("^window: "));
    ASSERT_FALSE(Shown.isEmpty()) << Output.toStdString();
    // Among the first windows shown: a message before it would block it.
    // (Without a scheduler on this machine its error may show beside it.)
    EXPECT_EQ(Shown.filter("Configure backup schedules").size(), 1) << Output.toStdString();
}

TEST_F(VxPlanerProgramTest, RotationOfTheRealMainProgramWritesFullAndIncrementalFolders)
{
    // The real main program, beside the built planner.
    const QString Source = Path("src");
    const QString Dest = Path("dest");
    WriteFile(Source + "/a.txt", "alpha");
    WriteFile(Source + "/sub/b.txt", "beta");
    // Written an hour ago: a change written during the test is newer beyond
    // the tolerance of the time compare however fast the steps run.
    for (const char *Name : {"/a.txt", "/sub/b.txt"}) {
        const struct utimbuf Old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
        ASSERT_EQ(::utime(QFile::encodeName(Source + Name).constData(), &Old), 0) << Name;
    }
    WriteFile(Task, QStringLiteral("[Global]\r\nDestination=%1\r\nDestMode=2\r\nCompress=0\r\nCompressAsZip=0\r\n"
                                   "DirCount=1\r\n[Dir000]\r\nEnabled=1\r\nBackupMode=1\r\nSource=%2\r\n")
                        .arg(Dest, Source)
                        .toUtf8());
    WriteSchedule(2, 2, false);
    // Waited for as its unit would start it, so each step is complete.
    ExtraEnv["INVOCATION_ID"] = "e2e";
    // Marks of backed-up files need extended attributes; without them every
    // file counts as changed.
    const bool Marks = ::setxattr(QFile::encodeName(Source + "/a.txt").constData(), "user.vxprobe", "1", 1, 0) == 0;
    const auto Step = [&](int N) {
        SCOPED_TRACE(N);
        EXPECT_EQ(Run({"Daily"}, Bin + "/VxPlaner"), 0) << Output.toStdString();
        TPlanerSettings Read;
        LoadPlanerSettings(Settings + "/VxPlaner.ini", Read);
        EXPECT_EQ(Read.Schedules.value(0).NextCyc, N % 4 + 1);
        Read.Schedules[0].LastDay = 0; // the next day
        WriteRotationState(Settings + "/VxPlaner.ini", Read.Schedules[0]);
    };
    Step(1);
    EXPECT_EQ(vxtest::RunTool("/usr/bin/diff", {"-r", Source, Dest + "/Bu01F"}).ExitCode, 0);
    WriteFile(Source + "/sub/b.txt", "beta changed");
    WriteFile(Source + "/c.txt", "gamma");
    Step(2);
    EXPECT_EQ(ReadFile(Dest + "/Bu02I/sub/b.txt"), "beta changed");
    EXPECT_EQ(ReadFile(Dest + "/Bu02I/c.txt"), "gamma");
    EXPECT_TRUE(!Marks || !QFile::exists(Dest + "/Bu02I/a.txt"));
    Step(3);
    EXPECT_EQ(vxtest::RunTool("/usr/bin/diff", {"-r", Source, Dest + "/Bu03F"}).ExitCode, 0);
    WriteFile(Source + "/a.txt", "alpha changed");
    Step(4);
    EXPECT_EQ(ReadFile(Dest + "/Bu04I/a.txt"), "alpha changed");
    if (Marks) {
        EXPECT_FALSE(QFile::exists(Dest + "/Bu04I/c.txt"));
        EXPECT_FALSE(QFile::exists(Dest + "/Bu04I/sub/b.txt"));
    }
    // The rotation starts again with a full backup.
    EXPECT_EQ(Run({"Daily"}, Bin + "/VxPlaner"), 0) << Output.toStdString();
    EXPECT_EQ(vxtest::RunTool("/usr/bin/diff", {"-r", Source, Dest + "/Bu01F"}).ExitCode, 0);
}

} // namespace
