/*
 * Drives the main form from an argument list to the process exit code while the work behind it is
 * replaced by recorders. The shared fixture points the home folder, registry, power actions, event
 * log and messages at a temporary folder or a recording object, and sets the form's Seams to
 * lambdas that answer from a script. A start passes through FormCreate, InitProgram, tmStartTimer
 * and FormDestroy in that order, after which the recorded calls, waits and events are compared.
 * Task folder, settings name and exit state are globals of the program, so they outlive a single
 * form and the tests have to reset what they change.
 */
#include "app/BuMainForm.h"
#include "app/InstanceStart.h"
#include "controls/ImageLoader.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/sys/RunFolders.h"
#include "core/settings/VxUtils.h"
#include "maintenance/VerifyTask.h"
#include "platform/EventLog.h"
#include "platform/PowerActions.h"
#include "platform/SessionEnd.h"
#include "core/settings/IniFileUtils.h"
#include "platform/RegistryStore.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// ---- Start-up helpers ------------------------------------------------------------

TEST(BuMainTest, SettingsFileNamesFromTheCommandLine)
{
    struct Case
    {
        const char *Option;
        const char *Expected;
    };
    // The extension rule depends on the form of the name: behind a folder, "work.txt" still gets
    // ".ini" added, while the bare "work.cfg" keeps its own extension. A ".." is resolved, so
    // "../up/work.ini" seen from /run/here ends in /run/up.
    const Case Cases[] = {
        {"/data/cfg/", "/data/cfg/Voskarex.ini"},   // a folder gets the program's file
        {"/data/cfg/work", "/data/cfg/work.ini"},
        {"/data/cfg/work.ini", "/data/cfg/work.ini"},
        {"/data/cfg/work.txt", "/data/cfg/work.txt.ini"},
        {"work", "/home/u/.config/Voskarex6/work.ini"}, // a bare name lies in the settings folder
        {"work.cfg", "/home/u/.config/Voskarex6/work.cfg"},
        {"sub/work", "/run/here/sub/work.ini"},        // other relative names: the current folder
        {"../up/work.ini", "/run/up/work.ini"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(ResolveIniName(C.Option, "/home/u/.config/Voskarex6/", "/run/here", "Voskarex"),
                  QString::fromUtf8(C.Expected))
            << C.Option;
}

TEST(BuMainTest, TitleAndFirstFileArgument)
{
    EXPECT_EQ(ProgramTitle("6.2.1.57"), "Voskara 6.2.1");
    EXPECT_EQ(ProgramTitle(""), "Voskara 6.4");
    // A word beginning with "/" is a path here, never an option.
    EXPECT_EQ(FirstFileArgument({"-force", "@opts", "/abs/task.buj", "rel.buj"}), "/abs/task.buj");
    // Words beginning with "-" or "@" are passed over until the first plain word.
    EXPECT_EQ(FirstFileArgument({"-force", "@opts", "rel.buj"}), "rel.buj");
    // After "--" the next word counts as a file even when it begins with a dash.
    EXPECT_EQ(FirstFileArgument({"-force", "--", "-odd.buj"}), "-odd.buj");
    // With nothing but options the result is an empty string.
    EXPECT_EQ(FirstFileArgument({"-force", "-ini:x"}), "");
}

// ---- Dispatch ------------------------------------------------------------------------

// Keeps the events instead of writing them.
class RecordingEventLog : public TEventLog
{
public:
    // Answers yes for each source, so an empty event list in a test cannot come from a log
    // reported as absent.
    bool IsAvailable(const QString &) override { return true; }
    std::uint32_t Write(const QString &Source, std::uint16_t EventType, std::uint16_t Category, std::uint32_t EventID,
                        const QStringList &Strings) override
    {
        // One line per event with the ID as eight hex digits, for example type 4, category 1 and
        // ID 0x4000000a. Strings is put in by the last arg() call, so a "%1" within a task name is
        // not taken for a place marker.
        Events << QStringLiteral("%1 %2 %3 0x%4 %5")
                      .arg(Source)
                      .arg(EventType)
                      .arg(Category)
                      .arg(EventID, 8, 16, QLatin1Char('0'))
                      .arg(Strings.join('|'));
        return 0;
    }
    QStringList Events;
};

// One run as the task runner saw it.
struct RunCall
{
    // -1 for a forced run that may carry an end action, 0 for one that must not, and the
    // schedule's number for a scheduled run.
    int Nr;
    TInteraction InterAct;
    QString TaskPath;
    int BuAction;
};

// What the fake run of one task does: the exit state it sets, its result
// (brOK means: the end action it was handed) and its status.
struct FakeRun
{
    // 0 leaves the global exit state untouched, so a good run cannot wipe out the failure of an
    // earlier one.
    int ExitCode = 0;
    int Result = -1; // -1: the end action handed to the run
    TBuStatus Status = bsOK;
};

// Runs complete starts within a temporary folder. The recorders and lists are declared before
// Form, so they are destroyed after it, and the lambdas in its Seams, which capture the fixture,
// do not outlive what they write to. SetUp installs the process-wide handlers and TearDown takes
// them out again.
class DispatchTest : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    // Shared with the program through SetPowerActions; the fixture keeps its own reference to read
    // the calls and to set ExecuteResult.
    std::shared_ptr<TRecordingPowerActions> Power = std::make_shared<TRecordingPowerActions>();
    std::shared_ptr<RecordingEventLog> Events = std::make_shared<RecordingEventLog>();
    THeadlessMessageHandler Messages;
    std::vector<RunCall> Calls;
    // Indexed by the number of entries in Calls, so a test that starts several times has to clear
    // Calls to begin again at the first entry.
    std::vector<FakeRun> Script; // by call; missing entries run well
    QList<int> Waits;
    // Tests with several starts swap a fresh form in here, since Start works on this member.
    TBuMainForm Form;
    QByteArray SavedHome, SavedConfig;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // Kept for TearDown, because the environment belongs to the whole process and later tests
        // read it too.
        SavedHome = qgetenv("HOME");
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(Dir.path()));
        // The default settings folder is derived from this variable, so a start without -ini:
        // finds config/Voskarex6 within Dir and not the settings of the user running the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath("config")));
        SetRegistryStore(std::make_shared<TIniRegistryStore>(Dir.filePath("registry.ini")));
        SetPowerActions(Power);
        SetEventLog(Events);
        // Handed over by address, so the handler has to be uninstalled before the fixture is
        // destroyed.
        SetMessageHandler(&Messages);
        ASSERT_TRUE(QDir().mkpath(Dir.filePath("tasks")));
        Form.Seams.RunTask = [this](int Nr, TInteraction Ia, QThread::Priority, const QString &Path, int BuAction,
                                    TBuStatus &Status) {
            // Calls.size() is the index of this run, so the entry has to be read before the run is
            // appended below: the first run takes Script[0]. Past the end of Script a default
            // FakeRun applies, which succeeds.
            const FakeRun Run = Calls.size() < Script.size() ? Script[Calls.size()] : FakeRun();
            Calls.push_back({Nr, Ia, Path, BuAction});
            if (Run.ExitCode != 0) // a run that goes well leaves the exit state alone
                SetExitCode(Run.ExitCode, 0);
            Status = Run.Status;
            // With -1 the action handed in comes back as the result, so after "-end:shutdown" the
            // form receives brShutdown and carries it out. A given result replaces it, and brOK
            // then leaves nothing to do.
            return static_cast<TBuResult>(Run.Result < 0 ? BuAction : Run.Result);
        };
        // Notes the seconds and returns at once, so delays are checked without being waited for.
        Form.Seams.Wait = [this](int Seconds) { Waits.append(Seconds); };
    }
    void TearDown() override
    {
        // Uninstalls the handlers while the objects behind them still exist; a handler left
        // registered would point into a destroyed fixture.
        SetMessageHandler(nullptr);
        SetPowerActions(nullptr);
        SetEventLog(nullptr);
        SetRegistryStore(nullptr);
        qputenv("HOME", SavedHome);
        qputenv("XDG_CONFIG_HOME", SavedConfig);
        // The exit state is global, so a failure provoked here would otherwise still be set when
        // the next test begins.
        SetExitCode(0, 0);
    }

    // Starts the program with Args (and its own settings file and task
    // folder) and returns its exit code.
    int Start(QStringList Args)
    {
        // The two options are appended behind the test's own words, so even Start({}) passes -ini:
        // and -taskdir:. A test that needs other values for these has to call the form's methods
        // itself.
        Args << "-ini:" + Dir.filePath("Voskarex.ini") << "-taskdir:" + Dir.filePath("tasks");
        // The order of these four calls matters: the options are read first, then settings and
        // folders are set up, then the timer handler dispatches the tasks, and FormDestroy
        // delivers the exit code.
        Form.FormCreate(Args, 0, true);
        Form.InitProgram();
        Form.tmStartTimer();
        return Form.FormDestroy();
    }
    // Takes the name as it is and adds no extension, so an expected path has to be written out
    // with ".buj".
    QString Task(const char *Name) const { return Dir.filePath(QStringLiteral("tasks/") + Name); }
};

TEST_F(DispatchTest, ForcedTasksRunInOrderWithTheirFileNames)
{
    // Covers three ways to name a task: "daily" gets the extension and the task folder, a relative
    // path with its extension gets the folder alone, and an absolute path stays as it is.
    EXPECT_EQ(Start({"-force", "daily", "sub dir/weekly.buj", Dir.filePath("abs.buj")}), 0);
    ASSERT_EQ(Calls.size(), 3u);
    EXPECT_EQ(Calls[0].TaskPath, Task("daily.buj"));
    EXPECT_EQ(Calls[1].TaskPath, Task("sub dir/weekly.buj"));
    EXPECT_EQ(Calls[2].TaskPath, Dir.filePath("abs.buj"));
    for (const RunCall &C : Calls) {
        EXPECT_EQ(C.Nr, -1);               // may carry an end action
        EXPECT_EQ(C.InterAct, iaDelay);    // no -prompt: given
        // Without an -end: option there is no end action to hand over.
        EXPECT_EQ(C.BuAction, 0);
    }
    EXPECT_TRUE(Power->Calls().isEmpty());
}

// The exit code, the tasks that ran and the power calls of a batch run.
TEST_F(DispatchTest, ExitCodesSkipsAndEndActions)
{
    struct Case
    {
        const char *Name;
        QStringList Args;
        // Outcomes by call; an empty list lets each run succeed.
        std::vector<FakeRun> Runs;
        int ExitCode;
        size_t RunCount;
        // In the order of the calls; an empty list also demands that no power action took place.
        QStringList PowerCalls;
    };
    // An exit code alone does not stop a batch: with code 4 and bsOK task b still runs, while
    // bsCanceled and bsBroken drop the rest. For -erractions: the value 16 refuses the end action
    // after code 4 and the value 2 refuses it after code 2, so a mask bit is not simply 1 shifted
    // by the code. Restart is carried out even though mask 16 meets code 4, and a cancelled run
    // passes even mask 31.
    const Case Cases[] = {
        {"success", {"-force", "a", "b"}, {}, 0, 2, {}},
        {"errors go on", {"-force", "a", "b"}, {{4, -1, bsOK}}, 4, 2, {}},
        {"cancel skips the rest", {"-force", "a", "b"}, {{5, -1, bsCanceled}}, 5, 1, {}},
        {"broken skips the rest", {"-force", "a", "b", "c"}, {{0, -1, bsOK}, {2, -1, bsBroken}}, 2, 2, {}},
        {"shutdown after success", {"-force", "-end:shutdown", "-erractions:16", "a"}, {}, 0, 1, {"poweroff force"}},
        {"no shutdown after code 4", {"-force", "-end:shutdown", "-erractions:16", "a"}, {{4, -1, bsOK}}, 4, 1, {}},
        {"mask of another code", {"-force", "-end:shutdown", "-erractions:1", "a"}, {{4, -1, bsOK}}, 4, 1,
         {"poweroff force"}},
        {"cancel never forbids", {"-force", "-end:logoff", "-erractions:31", "a"}, {{5, -1, bsCanceled}}, 5, 1,
         {"logoff force"}},
        {"noaction ignores the task's own", {"-force", "-noaction", "a"}, {{0, brShutdown, bsOK}}, 0, 1, {}},
        {"restart at the end after errors", {"-force", "-end:restart", "-erractions:16", "a", "b"},
         {{4, -1, bsOK}}, 4, 2, {"reboot force"}},
        {"standby at once", {"-force", "-end:standby", "a"}, {}, 0, 1, {"suspend"}},
        {"hibernate refused by the mask", {"-force", "-end:hibernate", "-erractions:2", "a"}, {{2, -1, bsOK}}, 2,
         1, {}},
        {"run ends without the action", {"-force", "-end:shutdown", "a"}, {{0, brOK, bsOK}}, 0, 1, {}},
    };
    for (const Case &C : Cases) {
        // Script is indexed by Calls.size(), so calls left from the case before would make this
        // one begin at a later entry.
        Calls.clear();
        Power->ClearCalls();
        Script = C.Runs;
        // A form is used for one start. The copied Seams go on recording because their lambdas
        // capture the fixture and not the form. After the swap Fresh holds the used form and
        // destroys it at the end of the pass.
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        EXPECT_EQ(Start(C.Args), C.ExitCode) << C.Name;
        EXPECT_EQ(Calls.size(), C.RunCount) << C.Name;
        EXPECT_EQ(Power->Calls(), C.PowerCalls) << C.Name;
    }
}

// "Start backup" in the question of a second start: the task runs in this
// process, may ask, and its own end action is done, "-noaction" or not.
TEST_F(DispatchTest, AStartHandedBackByTheInstanceRunsItsTaskHere)
{
    // The run reports a shutdown of its own although the command line asks for none.
    Script = {{0, brShutdown, bsOK}};
    // Start passes 0 as the second argument, so the sequence is written out here to pass
    // sfRunHere.
    Form.FormCreate({"-noaction", "a", "-ini:" + Dir.filePath("Voskarex.ini"), "-taskdir:" + Dir.filePath("tasks")},
                    sfRunHere, true);
    Form.InitProgram();
    Form.tmStartTimer();
    EXPECT_EQ(Form.FormDestroy(), 0);
    EXPECT_FALSE(Form.NotAvailable);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].TaskPath, Task("a.buj"));
    // A forced batch without a -prompt: option would use iaDelay.
    EXPECT_EQ(Calls[0].InterAct, iaPrompt);
    // With "-force -noaction" the same scripted result leads to no power call; sfRunHere makes the
    // difference.
    EXPECT_EQ(Power->Calls(), QStringList({"poweroff force"}));
}

TEST_F(DispatchTest, EndActionIsHandedToTheRunsOnlyWhenAllowed)
{
    struct Case
    {
        QStringList Args;
        int Nr;
        int BuAction;
    };
    // A run that may carry the action gets -1 and the action's code. Restart stays with the form
    // and -noaction removes the action, so in both cases the run gets 0 and brOK.
    const Case Cases[] = {
        {{"-force", "-end:shutdown", "a"}, -1, brShutdown},
        {{"-force", "-end:logoff", "a"}, -1, brLogOff},
        {{"-force", "-end:hibernate", "a"}, -1, brHibernate},
        {{"-force", "-end:restart", "a"}, 0, brOK},  // done at the end in any case
        {{"-force", "-end:shutdown", "-noaction", "a"}, 0, brOK},
    };
    for (const Case &C : Cases) {
        Calls.clear();
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        // The exit code is of no interest here; what counts is what reached the run.
        Start(C.Args);
        ASSERT_EQ(Calls.size(), 1u) << C.Args.join(' ').toStdString();
        EXPECT_EQ(Calls[0].Nr, C.Nr) << C.Args.join(' ').toStdString();
        EXPECT_EQ(Calls[0].BuAction, C.BuAction) << C.Args.join(' ').toStdString();
    }
}

TEST_F(DispatchTest, RepeatedRunsPromptModeAndDelay)
{
    // brRepeat runs the same task once more, so three entries serve task a: two repeats and an
    // end. Task b is the fourth call, finds no entry and succeeds by default.
    Script = {{0, brRepeat, bsOK}, {0, brRepeat, bsOK}, {0, brOK, bsOK}};
    EXPECT_EQ(Start({"-force", "-prompt:quiet", "-delay:2m", "a", "b"}), 0);
    ASSERT_EQ(Calls.size(), 4u); // a three times, then b
    EXPECT_EQ(Calls[2].TaskPath, Task("a.buj"));
    EXPECT_EQ(Calls[3].TaskPath, Task("b.buj"));
    EXPECT_EQ(Calls[0].InterAct, iaQuiet);
    // "2m" is 120 seconds. The single entry shows that the delay comes once for the batch, not
    // again for b or for the repeats.
    EXPECT_EQ(Waits, QList<int>{120});
}

// Quiet batch starts and starts by another program leave an entry in the
// system log; so does a failed end action.
TEST_F(DispatchTest, BatchStartAndFailedShutdownEvents)
{
    struct Case
    {
        QStringList Args;
        QStringList Expected;
    };
    // The event text is the task list joined by commas, with a name containing a blank put in
    // quotes: a and "b c" become a,"b c". A forced start with neither a quiet mode nor a calling
    // program leaves no entry.
    const Case Cases[] = {
        {{"-force", "a"}, {}},
        {{"-force", "-quiet", "a", "b c"}, {"Voskara 4 1 0x4000000a a,\"b c\""}},
        {{"-force", "-startapp:vxplaner", "a"}, {"Voskara 4 1 0x4000000a a"}},
    };
    for (const Case &C : Cases) {
        // Cleared for each case, as the list is compared as a whole.
        Events->Events.clear();
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        Start(C.Args);
        EXPECT_EQ(Events->Events, C.Expected) << C.Args.join(' ').toStdString();
    }
    Events->Events.clear();
    // A result other than 0 makes the recorded power action fail. It is set after the table, so
    // the cases above run with a working one.
    Power->ExecuteResult = 5;
    TBuMainForm Fresh;
    Fresh.Seams = Form.Seams;
    std::swap(Form, Fresh);
    Start({"-force", "-end:hibernate", "a"});
    ASSERT_EQ(Events->Events.size(), 1);
    // Only the beginning is compared: type 1 and the ID of the failed end action, without the text
    // that follows.
    EXPECT_TRUE(Events->Events[0].startsWith("Voskara 1 1 0xc0000013 ")) << Events->Events[0].toStdString();
}

TEST_F(DispatchTest, OneClickBackupRunsTheDefaultTask)
{
    vxtest::WriteFile(Task("default.buj"), "[Global]\n");
    // The default task is a program setting.
    vxtest::WriteFile(Dir.filePath("Voskarex.ini"), "[Config]\nDefaultTask=default\n");
    // There is neither -force nor a task name: with -dir: the start falls back to DefaultTask, and
    // "default" becomes default.buj in the task folder.
    EXPECT_EQ(Start({"-hide", "-dir:" + Dir.filePath("photos")}), 0);
    ASSERT_EQ(Calls.size(), 1u);
    EXPECT_EQ(Calls[0].TaskPath, Task("default.buj"));
}

TEST_F(DispatchTest, WithoutDefaultTaskNothingRuns)
{
    // The same kind of start with no DefaultTask stored ends with 0 and not with an error.
    EXPECT_EQ(Start({"-dir:" + Dir.filePath("photos")}), 0);
    EXPECT_TRUE(Calls.empty());
}

// What later parts of the program do ends with a message and its own code,
// and runs nothing.
TEST_F(DispatchTest, LogoffBackupsRunWhenTheDesktopEndsTheSession)
{
    // Schedule 3 at logoff, not before 00:00.
    vxtest::WriteFile(Dir.filePath("Voskarex.ini"),
                      ("[Config]\r\nTaskCount=16\r\n[AutoTask2]\r\nName=" + Task("evening.buj")
                       + "\r\nMode=4\r\nBackupTime=0\r\n")
                          .toUtf8());
    // Stands in for the desktop's session management: the test asks Query when it wants the
    // session to end, and the program's own requests are kept in Calls.
    auto Backend = std::make_shared<TRecordingSessionEnd>();
    SetSessionEnd(Backend);
    // With a logoff schedule present -auto starts nothing yet; the form only stays resident.
    EXPECT_EQ(Start({"-auto"}), 0);
    EXPECT_TRUE(Form.Resident);
    EXPECT_TRUE(Calls.empty());

    // Set after the start, which made no calls, so this entry belongs to the logoff run.
    Script = {{ecErrors, brOK, bsOK}};
    bool Finished = false;
    TLogoffGuardSeams Seams;
    Seams.Finished = [&] { Finished = true; };
    Form.ArmLogoffBackups(Seams);
    // The false answer holds the session back for the backup. The run and Finished have both taken
    // place by the time Query returns, so the checks below need no waiting.
    EXPECT_FALSE(Backend->Query());
    EXPECT_TRUE(Finished);
    ASSERT_EQ(Calls.size(), 1u);
    // The run number is the section number plus one: [AutoTask2] is schedule 3.
    EXPECT_EQ(Calls[0].Nr, 3);
    // Having refused the end once, the program has to ask for it itself after the backups.
    EXPECT_TRUE(Backend->Calls.contains("EndSession"));
    EXPECT_TRUE(Power->Calls().isEmpty()) << Power->Calls().join(' ').toStdString(); // no session terminated
    EXPECT_EQ(Form.Main.LastError, ecErrors);
    // Read back from the file, to show that the error was stored and not just kept in the form.
    // The default -1 would reveal a missing entry.
    EXPECT_EQ(TMemIniFile(Dir.filePath("Voskarex.ini")).ReadInteger("Config", "LastError", -1), ecErrors);
    // The logoff backups are done, so a second question no longer holds the session back.
    EXPECT_TRUE(Backend->Query());
    // TearDown does not reset the session end, so each test that sets one has to remove it.
    SetSessionEnd(nullptr);
}

TEST_F(DispatchTest, LogoffBackupsLockTheSessionFirstAndWaitTheDelayBeforeTheEnd)
{
    // The same logoff schedule as in the test before, now with locking switched on and a shutdown
    // delay of 1.
    vxtest::WriteFile(Dir.filePath("Voskarex.ini"),
                      ("[Config]\r\nTaskCount=16\r\nLockComputer=1\r\nShutdownDelay=1\r\n[AutoTask2]\r\nName="
                       + Task("evening.buj") + "\r\nMode=4\r\nBackupTime=0\r\n")
                          .toUtf8());
    auto Backend = std::make_shared<TRecordingSessionEnd>();
    SetSessionEnd(Backend);
    EXPECT_EQ(Start({"-auto"}), 0);
    EXPECT_EQ(Waits, QList<int>{2}) << "the resident notice comes after 2 s; no closing wait";
    // Drops the wait of the resident notice, so what follows belongs to the logoff alone.
    Waits.clear();
    Script = {{ecOK, brOK, bsOK}};
    TLogoffGuardSeams Seams;
    QList<int> WaitsAtEnd;
    // Takes a copy of the waits at the moment of finishing. Looking at Waits after Query would not
    // tell whether the delay came before or after that moment.
    Seams.Finished = [&] { WaitsAtEnd = Waits; };
    Form.ArmLogoffBackups(Seams);
    EXPECT_FALSE(Backend->Query());
    ASSERT_EQ(Calls.size(), 1u);
    // A lock and nothing else: the end of the session goes through the session backend, not
    // through a power action.
    EXPECT_EQ(Power->Calls(), QStringList{"lock"});
    // The session ends only after the delay.
    EXPECT_EQ(WaitsAtEnd, QList<int>{1});
    EXPECT_TRUE(Backend->Calls.contains("EndSession"));
    SetSessionEnd(nullptr);
}

TEST_F(DispatchTest, StartsNotAvailableYet)
{
    // The fixture sets neither EditTask, ShowControlPanel nor AskStartTask, so these starts have
    // no window to open and end with the code and message of an unavailable function.
    const QList<QStringList> Cases = {
        {},                                  // the main window
        {"-edit", "a"},
        {"a.buj"},                           // interactive start with a task
    };
    for (const QStringList &Args : Cases) {
        Calls.clear();
        Power->ClearCalls();
        Messages.ClearRecords();
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        EXPECT_EQ(Start(Args), NotAvailableExitCode) << Args.join(' ').toStdString();
        EXPECT_TRUE(Calls.empty()) << Args.join(' ').toStdString();
        EXPECT_TRUE(Power->Calls().isEmpty()) << Args.join(' ').toStdString();
        // Stops the test on an empty list, since last() below needs at least one record.
        ASSERT_FALSE(Messages.Records().isEmpty());
        EXPECT_TRUE(Messages.Records().last().Text.contains("not available")) << Args.join(' ').toStdString();
    }
}

TEST_F(DispatchTest, ShowLogShowsTheNamedOrTheDefaultLogAndRunsNothing)
{
    QStringList Shown;
    Form.Seams.ViewLog = [&](const QString &LogFile) { Shown << LogFile; };
    EXPECT_EQ(Start({"-showlog", "-logdir:" + Dir.filePath("logs"), "daily"}), 0);
    // The log takes the task's name with ".log" and lies in the folder given by -logdir:.
    EXPECT_EQ(Shown, QStringList{Dir.filePath("logs/daily.log")});
    EXPECT_TRUE(Calls.empty());
    EXPECT_FALSE(Form.NotAvailable);

    // The second start needs a new form; the copied ViewLog goes on writing to the same list.
    TBuMainForm Fresh;
    Fresh.Seams = Form.Seams;
    std::swap(Form, Fresh);
    EXPECT_EQ(Start({"-showlog"}), 0);
    EXPECT_EQ(Shown.value(1), QString()); // the viewer takes the default log
    EXPECT_TRUE(Calls.empty());
}

TEST_F(DispatchTest, EditAloneOpensANewTask)
{
    QStringList Opened;
    Form.Seams.EditTask = [&](const QString &TaskPath) { Opened << TaskPath; };
    EXPECT_EQ(Start({"-edit"}), 0);
    // A list holding one empty name: the window was opened exactly once and without a path. An
    // empty list would mean that it was not opened at all.
    EXPECT_EQ(Opened, QStringList{QString()});
    EXPECT_FALSE(Form.NotAvailable);
    EXPECT_TRUE(Calls.empty());
}

TEST_F(DispatchTest, APlainStartShowsTheControlPanelAfterTheDispatch)
{
    int Shown = 0;
    Form.Seams.ShowControlPanel = [&] {
        // A name handed over now is opened, not kept for after a run.
        EXPECT_FALSE(Form.BackupIsRunning);
        ++Shown;
    };
    EXPECT_EQ(Start({}), 0);
    // The panel is shown once and not again while the form is closed.
    EXPECT_EQ(Shown, 1);
    EXPECT_TRUE(Form.ControlPanel);
    EXPECT_FALSE(Form.NotAvailable);
    EXPECT_TRUE(Calls.empty());
}

// An interactive start with a task file, as a file manager starts it: a
// backup task asks what to do (its answer decides), a tool task opens over
// the control panel, "#" runs the schedules at once.
TEST_F(DispatchTest, AnInteractiveStartWithATaskFileDoesWhatTheUserAnswers)
{
    struct Case
    {
        const char *Name;
        QStringList Args;
        // Where no question is expected this is StartAnswerCancel: if a tool task were asked about
        // after all, the start would end without the panel and the case would fail.
        int Answer;              // of the start question
        QStringList Asked;       // task files asked about
        size_t Runs;
        bool Panel;
        QString Open;            // the task opened after the panel
        // Compared only where Open names a task; in the other cases the value has no effect.
        TInstanceMode Mode;
    };
    // The extension decides the kind of task whatever its case: "old.CUJ" is a cleanup task and
    // keeps its spelling. With "-edit" such a file still goes through the panel, wherever the
    // option stands. "#" gives no runs here, as the test sets up no schedules.
    const Case Cases[] = {
        {"start backup", {"daily"}, StartAnswerStart, {Task("daily.buj")}, 1, false, "", TInstanceMode::Edit},
        {"edit", {"daily.buj"}, StartAnswerEdit, {Task("daily.buj")}, 0, true, Task("daily.buj"),
         TInstanceMode::Edit},
        {"show in the panel", {"daily"}, StartAnswerPanel, {Task("daily.buj")}, 0, true, Task("daily.buj"),
         TInstanceMode::ControlPanel},
        {"cancel ends", {"daily"}, StartAnswerCancel, {Task("daily.buj")}, 0, false, "", TInstanceMode::Edit},
        {"a restore task opens unasked", {"photos.rsj"}, StartAnswerCancel, {}, 0, true, Task("photos.rsj"),
         TInstanceMode::Edit},
        {"a cleanup task opens unasked", {"old.CUJ"}, StartAnswerCancel, {}, 0, true, Task("old.CUJ"),
         TInstanceMode::Edit},
        {"a verify task opens unasked", {"check.vfj"}, StartAnswerCancel, {}, 0, true, Task("check.vfj"),
         TInstanceMode::Edit},
        {"the schedules run unasked", {"#"}, StartAnswerCancel, {}, 0, false, "", TInstanceMode::Edit},
        // Never as a backup task in the task window.
        {"a restore task to edit opens in its dialog", {"-edit", "photos.rsj"}, StartAnswerCancel, {}, 0, true,
         Task("photos.rsj"), TInstanceMode::Edit},
        {"a cleanup task to edit opens in its dialog", {"old.cuj", "-edit"}, StartAnswerCancel, {}, 0, true,
         Task("old.cuj"), TInstanceMode::Edit},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        Calls.clear();
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        QStringList Asked;
        int Shown = 0;
        // The lambdas refer to variables of this pass. The Seams copied into Fresh still refer to
        // those of the pass before, so both have to be replaced before Start.
        Form.Seams.AskStartTask = [&](const QString &TaskName) {
            Asked << TaskName;
            return C.Answer;
        };
        Form.Seams.ShowControlPanel = [&] { ++Shown; };
        EXPECT_EQ(Start(C.Args), 0);
        EXPECT_EQ(Asked, C.Asked);
        EXPECT_EQ(Calls.size(), C.Runs);
        if (C.Runs > 0) {
            EXPECT_EQ(Calls[0].InterAct, iaPrompt);
        }
        EXPECT_EQ(Form.ControlPanel, C.Panel);
        EXPECT_EQ(Shown, C.Panel ? 1 : 0);
        EXPECT_EQ(Form.OpenTaskName, C.Open);
        // OpenTaskMode means something only together with a task to open.
        if (!C.Open.isEmpty()) {
            EXPECT_EQ(Form.OpenTaskMode, C.Mode);
        }
        EXPECT_FALSE(Form.NotAvailable);
    }
}

TEST_F(DispatchTest, EditOpensTheFirstNamedTaskInTheTaskWindow)
{
    QStringList Edited;
    Form.Seams.EditTask = [&](const QString &TaskPath) { Edited.append(TaskPath); };
    EXPECT_EQ(Start({"-edit", "daily", "weekly"}), 0);
    // Only the first name is opened; "weekly" is left out.
    EXPECT_EQ(Edited, QStringList{Task("daily.buj")});
    EXPECT_TRUE(Calls.empty());
}

// Restore and cleanup batches: each run starts its exit state anew, the
// batch ends with the first failure; a run that ends before it changes
// anything stops the batch; a missing task file is reported and counts.
TEST_F(DispatchTest, RestoreAndCleanupBatches)
{
    struct TaskRun {
        int Exit;
        TBuResult Result;
    };
    struct Case {
        QStringList Args;
        // A call beyond the list ends with 0 and brOK.
        std::vector<TaskRun> Runs;  // by call
        QStringList Ran;            // task file names
        int Exit;
        // Searched for as a part of the event lines; an empty string skips the check.
        QString Event;              // expected in the events
    };
    // What stops a batch is the result, not the code: brError with 3 drops task c, while code 4
    // with brOK lets b run. The first failure is kept, so a later 0 does not replace 4 and a later
    // 4 does not replace 6. A missing file gives 1 and the batch goes on with the next name.
    const QList<Case> Cases = {
        {{"-restore", "a", "b", "c"}, {{0, brOK}, {3, brError}}, {"a.rsj", "b.rsj"}, 3, ""},
        {{"-restore", "a", "b"}, {{4, brOK}, {0, brOK}}, {"a.rsj", "b.rsj"}, 4, ""},
        {{"-restore", "a", "b"}, {{0, brOK}, {5, brOK}}, {"a.rsj", "b.rsj"}, 5, ""},
        {{"-restore", "-prompt:quiet", "none", "a"}, {{0, brOK}}, {"a.rsj"}, 1, "0xc000000f"},
        {{"-restore", "none.rsj"}, {}, {}, 1, ""},
        {{"-clean", "a", "b", "c"}, {{0, brOK}, {3, brError}}, {"a.cuj", "b.cuj"}, 3, ""},
        {{"-clean", "a", "b"}, {{6, brOK}, {4, brOK}}, {"a.cuj", "b.cuj"}, 6, ""},
        {{"-clean", "-prompt:quiet", "none", "a"}, {{0, brOK}}, {"a.cuj"}, 1, "0xc0000010"},
        {{"-clean", "old.cuj"}, {}, {}, 1, ""},
    };
    // c exists as well, so its absence from the runs shows that the batch stopped and not that the
    // file was missing.
    for (const char *n : {"a.rsj", "b.rsj", "c.rsj", "a.cuj", "b.cuj", "c.cuj"})
        vxtest::WriteFile(Task(n), "[Restore]\r\n");
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QStringList ran;
        Events->Events.clear();
        Messages.ClearRecords();
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        const auto run = [&](const QString &Path, int, int, TInteraction) {
            // As with Script, the number of runs so far is the index, so it has to be read before
            // the name is appended.
            const TaskRun r = ran.size() < qsizetype(c.Runs.size()) ? c.Runs[size_t(ran.size())] : TaskRun{0, brOK};
            ran << QFileInfo(Path).fileName();
            // Written straight to the global, even when it is 0, as a run that starts its exit
            // state anew would do. Keeping an earlier failure is thus left to the batch.
            TaskErrorStatus = r.Exit;
            return r.Result;
        };
        // One lambda serves both kinds; the extension in the recorded file name tells them apart.
        Form.Seams.RunRestore = run;
        Form.Seams.RunCleanup = run;
        EXPECT_EQ(Start(c.Args), c.Exit);
        EXPECT_EQ(ran, c.Ran);
        if (!c.Event.isEmpty()) {
            EXPECT_FALSE(Events->Events.filter(c.Event).isEmpty()) << Events->Events.join('\n').toStdString();
        }
        // RunTask is for backup tasks and must stay unused here.
        EXPECT_TRUE(Calls.empty());
    }
}

// Verify batches end like restore batches.
TEST_F(DispatchTest, VerifyBatches)
{
    struct Case {
        QStringList Args;
        // By call; a call beyond the list ends with 0.
        std::vector<int> Exits; // by call; brError with 3
        QStringList Ran;
        int Exit;
    };
    // Code 3 comes with brError and ends the batch after a, whereas the missing "none" gives 1 and
    // b is still verified.
    const QList<Case> Cases = {
        {{"-verify", "a", "b"}, {3, 0}, {"a.vfj"}, 3},
        {{"-verify", "a", "b"}, {0, 4}, {"a.vfj", "b.vfj"}, 4},
        {{"-verify", "-prompt:quiet", "none", "b"}, {0}, {"b.vfj"}, 1},
    };
    for (const char *n : {"a.vfj", "b.vfj"})
        vxtest::WriteFile(Task(n), "[Verify]\r\n");
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        QStringList ran;
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        // Starts with a value that shows whether a run took place and passed its log mode.
        int logMode = -1;
        Form.Seams.RunVerify = [&](const QString &Path, int PMode, int, int, TInteraction) {
            const int exit = ran.size() < qsizetype(c.Exits.size()) ? c.Exits[size_t(ran.size())] : 0;
            ran << QFileInfo(Path).fileName();
            logMode = PMode;
            TaskErrorStatus = exit;
            return exit == 3 ? brError : brOK;
        };
        EXPECT_EQ(Start(c.Args), c.Exit);
        EXPECT_EQ(ran, c.Ran);
        // No log option was given, so the run has to receive the default mode of verify logs.
        EXPECT_EQ(logMode, GetDefaultLogMode(VerifyLogKind));
        EXPECT_TRUE(Calls.empty());
    }
}

TEST_F(DispatchTest, ParallelWithOneTaskRunsInSequence)
{
    // The task arrives at RunTask in this process, so no child was started for it.
    EXPECT_EQ(Start({"-force", "-parallel", "a"}), 0);
    EXPECT_EQ(Calls.size(), 1u);
}

// ---- Parallel runs ----------------------------------------------------------------

TEST(ParallelTest, OptionsPassedToTheChildren)
{
    struct Case
    {
        QThread::Priority Priority;
        TInteraction InterAct;
        int Origin;
        QStringList Options;
    };
    // Normal priority, iaNone and origin 0 add nothing. The speeds are coarser than the
    // priorities: high and time critical both become fast, lowest and idle both slow. An origin
    // without a name, such as 6, is left out.
    const Case Cases[] = {
        {QThread::NormalPriority, iaNone, 0, {}},
        {QThread::NormalPriority, iaPrompt, 0, {"-prompt:wait"}},
        {QThread::NormalPriority, iaDelay, 0, {"-prompt:delay"}},
        {QThread::NormalPriority, iaQuiet, 0, {"-prompt:quiet"}},
        {QThread::NormalPriority, iaErrorPrompt, 0, {"-prompt:error"}},
        {QThread::HighPriority, iaQuietError, 1, {"-prompt:silent", "-speed:fast", "-startapp:scheduler"}},
        {QThread::TimeCriticalPriority, iaNone, 2, {"-speed:fast", "-startapp:merulox"}},
        {QThread::LowestPriority, iaNone, 3, {"-speed:slow", "-startapp:vxstarter"}},
        {QThread::IdlePriority, iaNone, 4, {"-speed:slow", "-startapp:vxplaner"}},
        {QThread::InheritPriority, iaNone, 5, {"-startapp:vxmon"}},
        {QThread::NormalPriority, iaNone, 6, {}},
    };
    for (const Case &C : Cases) {
        EXPECT_EQ(ChildOptions(C.Priority, C.InterAct, C.Origin), C.Options) << C.Options.join(' ').toStdString();
        // What the child reads back.
        TCmdOptions Back;
        // Parses the produced options as a child would, so that both sides of the agreement are
        // tested together.
        for (const QString &Option : C.Options)
            ParseOption(Option, Back);
        // The mode has to survive the round trip; for iaNone no option is passed, so the default
        // of TCmdOptions has to be iaNone too.
        EXPECT_EQ(Back.InterActiveMode, C.InterAct == iaNone ? iaNone : C.InterAct);
        // Origin 6 has no option, so the child reads back 0.
        EXPECT_EQ(Back.StartOrigin, C.Origin <= 5 ? C.Origin : 0);
    }
}

// The children as a recording runner sees them: started from an argument
// vector, watched until each has ended, their exit codes read.
class ParallelDispatchTest : public DispatchTest
{
protected:
    struct Child
    {
        // The program comes first and the full path of the task last; the lambdas below rely on
        // this to recognise the task.
        QStringList Args;
        // Counts the calls of Wait for this child, including the one that reported its end.
        int Polls = 0;
    };
    std::vector<Child> Children;
    QMap<QString, int> ExitCodes;   // by task file name; missing: 0
    QMap<QString, int> PollsNeeded; // rounds a child keeps running
    // Full task paths, compared with the last argument.
    QStringList Unstartable;

    void SetUp() override
    {
        // Has to come first: it sets up the folder and the other Seams that the child starter is
        // added to.
        DispatchTest::SetUp();
        Form.Seams.ChildStarter.Start = [this](const QString &Program, const QStringList &Args) -> TProcessHandle {
            EXPECT_EQ(Program, Args.front());
            // Throws before the child is recorded, so Children holds only those that were really
            // started.
            if (Unstartable.contains(Args.back()))
                throw EProcessError("No such file or directory", 2);
            Children.push_back({Args});
            // The handle is the position counted from 1, so 0 is never given out.
            return TProcessHandle(Children.size());
        };
        Form.Seams.ChildStarter.Wait = [this](TProcessHandle Handle, int) {
            // Undoes the counting from 1 to find the child again.
            Child &C = Children[size_t(Handle - 1)];
            const QString Task = C.Args.back();
            // With 5 rounds needed, the first five calls time out and the sixth delivers the exit
            // code.
            if (++C.Polls <= PollsNeeded.value(Task))
                return int(WAIT_TIMEOUT);
            const int Code = ExitCodes.value(Task);
            // A failure carries ExitCodeFlag beside the code, which the parent has to take off
            // again: code 4 has to come out of the parent as 4.
            return Code == 0 ? 0 : ExitCodeFlag | Code;
        };
    }

    // A parallel start leaves out names without a file, so the tasks have to exist on disk.
    void Touch(const QString &Name) { vxtest::WriteFile(Dir.filePath("tasks/" + Name), "[Global]\r\n"); }
    QStringList Tasks() const
    {
        QStringList Names;
        for (const Child &C : Children)
            Names << C.Args.back();
        return Names;
    }
};

TEST_F(ParallelDispatchTest, EachExistingTaskOnceInAChildOfItsOwnAndTheParentWaits)
{
    Touch("a.buj");
    Touch("my task.buj");
    PollsNeeded[Task("a.buj")] = 5;
    // The last argument is the first task under its full path and must not start a second child.
    // "missing" sets the exit code but does not keep the others from starting.
    EXPECT_EQ(Start({"-force", "-parallel", "a", "missing", "my task", Task("a.buj")}), ecTaskNotFound);
    EXPECT_TRUE(Calls.empty()); // nothing ran in the parent
    EXPECT_EQ(Tasks(), QStringList({Task("a.buj"), Task("my task.buj")}));
    ASSERT_EQ(Children.size(), 2u);
    EXPECT_EQ(Children[0].Polls, 6); // waited for until it had ended
    const QString Ini = Dir.filePath("Voskarex.ini");
    const QString Self = Children[0].Args.front();
    // -noaction leaves any end action to the parent, which alone knows when the last child has
    // ended. The default mode is passed on as -prompt:delay. No -taskdir: is needed, as the task
    // comes with its full path.
    EXPECT_EQ(Children[0].Args, QStringList({Self, "-force", "-noaction", "-ini:" + Ini, "-hide", "-prompt:delay",
                                             "-xinst:1", Task("a.buj")}));
    // The first six entries are the same for each child; from there on come the instance number
    // and the task.
    EXPECT_EQ(Children[1].Args.mid(6), QStringList({"-xinst:2", Task("my task.buj")}));
    EXPECT_TRUE(Power->Calls().isEmpty());
}

TEST_F(ParallelDispatchTest, BlanksQuietSlowOriginAndLogFolderReachEveryChild)
{
    Touch("a.buj");
    Touch("b c.buj");
    const QString LogDir = Dir.filePath("log dir");
    // Calls the form directly, because Start would append its own -ini: and this test needs a
    // settings folder with a blank in its name.
    Form.FormCreate({"-force", "-parallel", "-prompt:silent", "-speed:slow", "-startapp:vxstarter",
                     "-logdir:" + LogDir, "a", "b c", "-ini:" + Dir.filePath("my settings/Voskarex.ini"),
                     "-taskdir:" + Dir.filePath("tasks")},
                    0, true);
    Form.InitProgram();
    Form.tmStartTimer();
    EXPECT_EQ(Form.FormDestroy(), 0);
    ASSERT_EQ(Children.size(), 2u);
    for (const Child &C : Children) {
        // Drops the program at the front and the last two entries, instance number and task, which
        // differ from child to child. Names with blanks stay unquoted because each argument is an
        // entry of its own.
        const QStringList Args = C.Args.mid(1, C.Args.size() - 3);
        EXPECT_EQ(Args, QStringList({"-force", "-noaction", "-ini:" + Dir.filePath("my settings/Voskarex.ini"),
                                     "-hide", "-prompt:silent", "-speed:slow", "-startapp:vxstarter",
                                     "-logdir:" + LogDir}));
    }
    EXPECT_EQ(Children[1].Args.back(), Task("b c.buj"));
}

TEST_F(ParallelDispatchTest, TheFirstFailureInTaskOrderIsTheExitCode)
{
    struct Case
    {
        const char *What;
        // By bare file name; the loop turns it into the full path under which the child looks it
        // up.
        QMap<QString, int> Codes;
        QStringList Unstartable;
        QStringList Args;
        int ExitCode;
        QStringList PowerCalls;
    };
    // A child that cannot be started counts as ecErrors. The end action waits for the children's
    // codes: with mask 16 a child ending with 4 prevents the shutdown, while without a failure it
    // is done.
    const Case Cases[] = {
        {"all well", {}, {}, {"a", "b"}, 0, {}},
        {"a child ending with 4", {{"b.buj", 4}}, {}, {"a", "b"}, 4, {}},
        {"task order, not the order of the ends", {{"a.buj", 5}, {"b.buj", 4}}, {}, {"a", "b"}, 5, {}},
        {"a child that could not start", {}, {"b.buj"}, {"a", "b"}, ecErrors, {}},
        {"the error mask after the children's state", {{"b.buj", 4}}, {}, {"-end:shutdown", "-erractions:16", "a", "b"},
         4, {}},
        {"the end action after success", {}, {}, {"-end:shutdown", "-erractions:16", "a", "b"}, 0, {"poweroff force"}},
    };
    Touch("a.buj");
    Touch("b.buj");
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        Children.clear();
        Power->ClearCalls();
        Messages.ClearRecords();
        ExitCodes.clear();
        for (auto It = C.Codes.cbegin(); It != C.Codes.cend(); ++It)
            ExitCodes[Task(It.key().toUtf8().constData())] = It.value();
        PollsNeeded.clear();
        // Makes b end before a. With a ending in 5 and b in 4, a parent that took the first end
        // would return 4, but 5 is expected.
        PollsNeeded[Task("a.buj")] = 3; // the first task ends last
        Unstartable.clear();
        for (const QString &Name : C.Unstartable)
            Unstartable << Task(Name.toUtf8().constData());
        TBuMainForm Fresh;
        Fresh.Seams = Form.Seams;
        std::swap(Form, Fresh);
        EXPECT_EQ(Start(QStringList({"-force", "-parallel"}) + C.Args), C.ExitCode);
        EXPECT_EQ(Power->Calls(), C.PowerCalls);
        if (!C.Unstartable.isEmpty()) {
            ASSERT_FALSE(Messages.Records().isEmpty());
            EXPECT_EQ(Messages.Records().last().Text, "Error on starting Voskara: No such file or directory");
        }
    }

    // The parent's own failure stays.
    Touch("c.buj");
    ExitCodes.clear();
    ExitCodes[Task("c.buj")] = 4;
    // Set before the children run: c ends with 4, which must not replace a failure that the parent
    // already has.
    SetExitCode(ecNoSource, 0);
    Form.RunParallelTasks(Task("c.buj") + "," + Task("b.buj"));
    EXPECT_EQ(TaskErrorStatus, ecNoSource);
}

TEST_F(DispatchTest, LockdownLocksBeforeTheRun)
{
    EXPECT_EQ(Start({"-force", "-end:lockdown", "a"}), 0);
    // Lockdown stands for two power calls, and the list keeps their order: the lock first, the
    // forced power off as the end action.
    EXPECT_EQ(Power->Calls(), QStringList({"lock", "poweroff force"}));
}

TEST_F(DispatchTest, FailedShutdownIsReportedInErrorModes)
{
    Power->ExecuteResult = 5;
    // The exit code stays 0: a failed shutdown is reported but does not turn a good backup into a
    // failed one.
    EXPECT_EQ(Start({"-force", "-end:shutdown", "-prompt:error", "a"}), 0);
    ASSERT_FALSE(Messages.Records().isEmpty());
    EXPECT_TRUE(Messages.Records().last().Text.startsWith("Error on shutting down or logging off!"));
}

// ---- Settings folders -------------------------------------------------------------------

TEST_F(DispatchTest, FoldersOfTheSettingsFileAndTheCommandLine)
{
    vxtest::WriteFile(Dir.filePath("Voskarex.ini"),
                      "[Config]\nJobDir=" + QFile::encodeName(Dir.filePath("stored")) +
                          "\nProtDir=logs\nTempDir=" + QFile::encodeName(Dir.filePath("tmp")) + "\n");
    // Start cannot be used here, as its -taskdir: would hide the stored task folder.
    Form.FormCreate({"-ini:" + Dir.filePath("Voskarex.ini")}, 0, true);
    Form.InitProgram();
    EXPECT_EQ(TaskDir, Dir.filePath("stored") + "/");
    EXPECT_EQ(DefLogName, Dir.filePath("stored/logs/Voskarex.log")); // relative to the task folder
    EXPECT_EQ(TempDir, Dir.filePath("tmp") + "/");
    // InitProgram creates the log folder; the test has not made it.
    EXPECT_TRUE(QFileInfo(Dir.filePath("stored/logs")).isDir());
    EXPECT_EQ(ProgSettings.Directories.IniLoc, ilCommand);
    EXPECT_EQ(IniName, Dir.filePath("Voskarex.ini"));

    // -taskdir: and -logdir: win and are never written back.
    TBuMainForm Other;
    Other.FormCreate({"-ini:" + Dir.filePath("Voskarex.ini"), "-taskdir:" + Dir.filePath("cmd"), "-logdir:cmdlogs"},
                     0, true);
    Other.InitProgram();
    EXPECT_EQ(TaskDir, Dir.filePath("cmd") + "/");
    // A relative -logdir: is taken from the task folder of the command line, not from the stored
    // one.
    EXPECT_EQ(DefLogName, Dir.filePath("cmd/cmdlogs/Voskarex.log"));
    EXPECT_TRUE(Other.Main.CmdTaskDir);
    EXPECT_TRUE(Other.Main.CmdLogDir);
    EXPECT_EQ(Other.Main.JobDir, Dir.filePath("stored")); // kept as stored
}

TEST_F(DispatchTest, DefaultTaskFolderAndFirstStartQuestion)
{
    int Asked = 0;
    // Counts the question and returns -1, which is no button.
    Form.Seams.FirstStartQuestion = [&](const QString &, const QString &Text) {
        ++Asked;
        EXPECT_TRUE(Text.startsWith("The program was started for the first time"));
        return -1;
    };
    // -ini: never asks; a default start on a fresh machine does.
    Form.FormCreate({"-ini:" + Dir.filePath("fresh.ini")}, 0, true);
    Form.InitProgram();
    EXPECT_EQ(Asked, 0);
    TBuMainForm Default;
    // Only this lambda is needed, since no task is dispatched.
    Default.Seams.FirstStartQuestion = Form.Seams.FirstStartQuestion;
    Default.FormCreate({}, 0, true);
    Default.InitProgram();
    EXPECT_EQ(Asked, 1);
    // Follows from the configuration folder that SetUp put into the environment.
    EXPECT_EQ(IniDir, Dir.filePath("config/Voskarex6") + "/");
    EXPECT_EQ(TaskDir, Default.DefTaskDir);
    EXPECT_TRUE(QFileInfo(TaskDir).isDir());
}

// The first start's selection question: "Default" or "Import", and the box
// that opens the preferences; what it asked for waits for the control panel.
TEST_F(DispatchTest, FirstStartAnswersImportAndPreferences)
{
    struct Case
    {
        // The answer is the number of the button, 1 for import, with SelectOptionTicked added as a
        // flag when the box is ticked. Both parts are read separately, so ticking the box alone
        // means button 0 plus preferences. Page -1 means that no preferences were asked for.
        int Answer;
        bool Import;
        int Page;
    };
    const Case Cases[] = {
        {SelectCancelled, false, -1},
        {0, false, -1},
        {1, true, -1},
        {SelectOptionTicked, false, 3},
        {1 | SelectOptionTicked, true, 3},
    };
    for (const Case &C : Cases) {
        QFile::remove(IniName); // each case a first start
        // Hides the fixture's Messages within the loop; a new one per case starts with no
        // questions recorded.
        vxtest::TScriptedMessagesGuard Messages;
        Messages.Handler.Answers = {C.Answer};
        // Its Seams stay unset, so the question goes to the message handler with the scripted
        // answer.
        TBuMainForm Fresh;
        Fresh.FormCreate({}, 0, true);
        Fresh.InitProgram();
        ASSERT_EQ(Messages.Handler.Questions.size(), 1) << C.Answer;
        EXPECT_TRUE(Messages.Handler.Questions[0].startsWith("The program was started for the first time"));
        EXPECT_EQ(Fresh.ImportAtStart, C.Import) << C.Answer;
        EXPECT_EQ(Fresh.PreferencesPage, C.Page) << C.Answer;
    }
}

// "Default" at the first start stores the default preferences at once: a
// later writer of the file (a dialog's section) cannot leave the
// compression preference missing, which reads as "No compression".
TEST_F(DispatchTest, FirstStartDefaultsAreStored)
{
    vxtest::TScriptedMessagesGuard Messages;
    Messages.Handler.Answers = {0};
    TBuMainForm Fresh;
    Fresh.FormCreate({}, 0, true);
    Fresh.InitProgram();
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    // Read from the file itself; -1 would mean that the entry was never written.
    EXPECT_EQ(TMemIniFile(IniName).ReadInteger("Config", "CompPref", -1), 1);
    // The second start finds the settings file of the first, so it must neither ask nor fall back
    // to other values.
    TBuMainForm Next;
    Next.FormCreate({}, 0, true);
    Next.InitProgram();
    EXPECT_EQ(Messages.Handler.Questions.size(), 1); // asked once only
    EXPECT_EQ(ProgSettings.CopySettings.CompMode, 1);
}

// A cfg file without an icon style: an interactive start asks once; No
// stores the style in use, Yes asks for the preferences' first page; runs
// never ask.
TEST_F(DispatchTest, IconStyleQuestion)
{
    struct Case
    {
        QStringList Args;
        int Answer;
        bool Asked;
        // Whether the cfg file holds ImageStyle afterwards.
        bool Stored;
        int Page;
    };
    // Yes stores nothing, because the choice is still to be made on page 0 of the preferences. A
    // style on the command line answers the question beforehand.
    const Case Cases[] = {
        {{}, mrNo, true, true, -1},
        {{}, mrYes, true, false, 0},
        {{"-force", "x.buj"}, mrNo, false, false, -1},
        {{"-auto"}, mrNo, false, false, -1},
        {{"-style:plain"}, mrNo, false, false, -1},
    };
    const QString Ini = Dir.filePath("icons.ini");
    vxtest::WriteFile(Ini, "[Options]\r\n");
    const QString Cfg = Dir.filePath("icons.cfg");
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Args.join(' ').toStdString());
        // Written anew for each case, since the style stored by a "No" would keep the next start
        // from asking.
        vxtest::WriteFile(Cfg, "[Language]\r\nLangID=en\r\n");
        ConfigFileName = Cfg;
        SetIconStyle(ReadIconStyle(C.Args));
        vxtest::TScriptedMessagesGuard Messages;
        Messages.Handler.Answers = {C.Answer};
        TBuMainForm F;
        // -ini: keeps the first-start question away, so the count below is that of the icon
        // question alone.
        F.FormCreate(QStringList{"-ini:" + Ini} + C.Args, 0, true);
        F.InitProgram();
        EXPECT_EQ(Messages.Handler.Questions.size(), C.Asked ? 1 : 0);
        EXPECT_EQ(TMemIniFile(Cfg).ValueExists("Config", "ImageStyle"), C.Stored);
        EXPECT_EQ(F.PreferencesPage, C.Page);
    }
    // Both are globals that TearDown does not reset; the cfg path would point into a deleted
    // folder.
    ConfigFileName.clear();
    SetIconStyle(ReadIconStyle({}));
}

} // namespace
