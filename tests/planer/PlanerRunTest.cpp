// The run of a schedule step with a stand-in main program that records its
// arguments, a set clock, recorded messages and a recorded event log.
#include "planer/PlanerRun.h"

#include "platform/EventLog.h"
#include "schedule/ScheduleClock.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

#include <sys/mount.h>

namespace {

using vxtest::ReadFile;
using vxtest::WriteFile;

// The whole number of a TDateTime is the day and the fraction the time, so Day + 0.5 is noon of
// the set day. A test moves time on by changing Day, and the truncated value still gives the same
// day number.
class TFixedClock : public TScheduleClock
{
public:
    TDateTime Day = 0;
    TDateTime Now() const override { return Day + 0.5; }
};

// Stands in for the system's event log: it claims to be available for whatever source it is asked
// about and turns each event into one line of text that a test can compare as a whole.
class TRecordingEventLog : public TEventLog
{
public:
    bool IsAvailable(const QString &) override { return true; }
    std::uint32_t Write(const QString &, std::uint16_t EventType, std::uint16_t Category, std::uint32_t EventID,
                        const QStringList &Strings) override
    {
        // The ID is padded to eight hex digits and the strings are joined with "|", so an event
        // reads "4 2 0x40000019 Wednesday|Daily|" and the task path. The joined strings go in
        // last, so a percent sign in a path is not taken for a place marker.
        Events << QStringLiteral("%1 %2 0x%3 %4")
                      .arg(EventType)
                      .arg(Category)
                      .arg(EventID, 8, 16, QLatin1Char('0'))
                      .arg(Strings.join(QLatin1Char('|')));
        return 0;
    }
    QStringList Events;
};

TDateTime DayOf(int Year, int Month, int Day)
{
    TDateTime Value = 0;
    EncodeDateTime(QDate(Year, Month, Day), 0, Value);
    return Value;
}

// 2026-12-14 is a Monday.
const TDateTime Monday = DayOf(2026, 12, 14);
// One day is 1.0, so adding whole numbers moves along the week. Constants of one source file are
// initialised from top to bottom, which is why Monday has to stay above these two.
const TDateTime Tuesday = Monday + 1;
const TDateTime Wednesday = Monday + 2;

class PlanerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The messages and events contain weekday names such as "Wednesday", so the language must
        // not depend on the machine that runs the tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Clock.Day = Monday;
        SetScheduleClock(&Clock);
        SetEventLog(Log);
        Record = Dir.filePath("calls.txt");
        qputenv("VX_STANDIN_RECORD", QFile::encodeName(Record));
        // Environment variables outlive a test within the same process. Without this, the "4,0"
        // that one test sets would still be there for the next one.
        qunsetenv("VX_STANDIN_CODES");
        qunsetenv("VX_STANDIN_HOLD");
        // The space in the folder name makes each started step also show that the task path
        // arrives as a single argument.
        Task = Dir.filePath("My Tasks/office.buj");
        WriteFile(Task, "task");
        Planer.VxPath = QCoreApplication::applicationDirPath() + QStringLiteral("/vx_standin_voskarex");
        Planer.IniName = Dir.filePath("VxPlaner.ini");
        Planer.DefOptions = QStringLiteral(" -hide -logmode:1");
        Planer.Wait = 3;
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so the global pointer to it has to be dropped
        // before the fixture is destroyed.
        SetScheduleClock(nullptr);
        SetEventLog(nullptr);
        QLocale::setDefault(QLocale::c());
    }

    // Adds a schedule and stores the list.
    TSchedTask &Add(int Cycles, int Steps, bool Diff, int FirstDay = 1)
    {
        TSchedTask S;
        S.SName = QStringLiteral("Daily");
        S.Task = Task;
        S.Cycles = Cycles;
        S.Steps = Steps;
        S.Diff = Diff;
        S.FirstDay = FirstDay;
        Planer.Schedules.append(S);
        QString Error;
        EXPECT_TRUE(Planer.SaveSettings(Error)) << Error.toStdString();
        // The reference points into the list itself, so changes through it reach Planer but not
        // the file just written; a test that needs them there saves again. Another Add may move
        // the elements, so the reference must not be used after that.
        return Planer.Schedules.last();
    }

    // The calls of the stand-in so far, waiting until there are at least
    // Count (the step is not waited for).
    QList<QStringList> Calls(int Count)
    {
        // Running out of time is no failure here: the calls found so far are returned, and the
        // test notices the shortfall through the size it checks.
        QDeadlineTimer Deadline(30000);
        QList<QStringList> Result;
        for (;;) {
            // Every round reads the record from its beginning, so the calls of the round before
            // must be dropped or they would be counted twice.
            Result.clear();
            // Each call is one line with its arguments separated by the character 0x1F, which
            // keeps arguments with spaces whole. The line end after the last call leaves an empty
            // piece, which is skipped.
            for (const QByteArray &Line : ReadFile(Record).split('\n'))
                if (!Line.isEmpty())
                    Result << QString::fromUtf8(Line).split(QChar(0x1F));
            // Count is a minimum, and calls beyond it are returned too. That is why
            // Calls(1).size() == 1 can show that no second call has been recorded.
            if (Result.size() >= Count || Deadline.hasExpired())
                return Result;
            QThread::msleep(10);
        }
    }

    // Reads the file afresh instead of asking Planer, so a test can tell what was stored from what
    // is only in memory. An index beyond the list gives a default schedule.
    TSchedTask Stored(int Index = 0)
    {
        TPlanerSettings Settings;
        LoadPlanerSettings(Planer.IniName, Settings);
        return Settings.Schedules.value(Index);
    }

    // Builds the complete argument list in the order the main program receives it. Some tests look
    // only at element 3, the "-backupdir:" argument, so the order matters to them as well.
    QStringList StepArgs(const QString &Mode, const QString &Folder, const QStringList &Options = {"-hide", "-logmode:1"})
    {
        return QStringList{Task, QStringLiteral("-startapp:vxplaner"), QStringLiteral("-mode:") + Mode,
                           QStringLiteral("-backupdir:") + Folder, QStringLiteral("-force")}
               + Options;
    }

    QTemporaryDir Dir;
    QString Record;
    QString Task;
    TFixedClock Clock;
    std::shared_ptr<TRecordingEventLog> Log = std::make_shared<TRecordingEventLog>();
    vxtest::TScriptedMessagesGuard Messages;
    TPlaner Planer;
};

TEST_F(PlanerRun, WeeklyRotationWaitsThenStartsOnItsFirstDay)
{
    // The first day is 3, Wednesday, and the clock stands on Monday. A rotation that has not begun
    // waits for its first day, so this run may only give a message and must leave NextCyc at 0.
    Add(2, 7, true, 3);
    Planer.RunScheduleStep(0, Planer.DefOptions);
    ASSERT_EQ(Messages.Handler.Questions.size(), 1);
    EXPECT_EQ(Messages.Handler.Questions[0],
              QStringLiteral("First full backup on next \"Wednesday\"!\r\nSchedule: Daily\r\nBackup task: ") + Task);
    EXPECT_EQ(Planer.Schedules[0].NextCyc, 0);
    EXPECT_EQ(Stored().NextCyc, 0);
    EXPECT_FALSE(QFile::exists(Record));

    Clock.Day = Wednesday;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    const auto Started = Calls(1);
    ASSERT_EQ(Started.size(), 1);
    // The weekly folder name is put together from the weekday, the cycle and the mode letter: We,
    // 1 and F for the full backup of the first cycle.
    EXPECT_EQ(Started[0], StepArgs("full", "BuWe1F"));
    const TSchedTask S = Stored();
    // The rotation has moved on to 2 while LastFull keeps 1, the number of the full backup just
    // started. The message further down also shows the 2.
    EXPECT_EQ(S.NextCyc, 2);
    EXPECT_EQ(S.LastFull, 1);
    EXPECT_EQ(S.LastDay, int(Wednesday));
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QStringLiteral("Backup started for schedule: Daily\r\nBackup task: ") + Task
                  + QStringLiteral("\r\nMode: Full / Step: 2"));
    EXPECT_TRUE(Log->Events.isEmpty()) << "nothing silent";
}

TEST_F(PlanerRun, SilentScheduleReportsToTheEventLogOnly)
{
    TSchedTask &S = Add(2, 7, true, 3);
    // Set in memory only, after Add has saved the list, and the run follows the list in memory.
    S.Silent = true;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    Clock.Day = Wednesday;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    Calls(1);
    Planer.RunScheduleStep(0, Planer.DefOptions);
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    // One event for each of the three runs: waiting for Wednesday, the step started, and the day
    // already done. All have type 4, and the ID tells them apart.
    EXPECT_EQ(Log->Events, (QStringList{QStringLiteral("4 2 0x40000019 Wednesday|Daily|") + Task,
                                        QStringLiteral("4 2 0x40000017 Daily|") + Task + QStringLiteral("|Full|2"),
                                        QStringLiteral("4 2 0x40000018 Daily|") + Task}));
    EXPECT_EQ(Calls(1).size(), 1) << "the second start the same day starts nothing";
}

TEST_F(PlanerRun, CatchUpFullBackupIsWaitedForBeforeTheDaysStep)
{
    TSchedTask &S = Add(2, 7, true, 1);
    // With 7 steps a cycle, step 8 is the full backup that opens the second cycle. It belongs to
    // Monday, but the clock says Tuesday, so it was missed and has to be made up first.
    S.NextCyc = 8;
    S.LastFull = 1;
    Clock.Day = Tuesday;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    const auto Started = Calls(2);
    ASSERT_EQ(Started.size(), 2);
    // The order in the record matters: the differential backup builds on the full one, so Monday's
    // folder must come before Tuesday's. Both carry cycle 2.
    EXPECT_EQ(Started[0], StepArgs("full", "BuMo2F"));
    EXPECT_EQ(Started[1], StepArgs("differential", "BuTu2D"));
    EXPECT_EQ(Stored().NextCyc, 9);
    // The full backup made up counts as step 8, so later differentials refer to it and no longer
    // to step 1.
    EXPECT_EQ(Stored().LastFull, 8);
    ASSERT_EQ(Messages.Handler.Questions.size(), 2);
    EXPECT_TRUE(Messages.Handler.Questions[0].endsWith(QStringLiteral("Mode: Full / Step: 8")));
    EXPECT_TRUE(Messages.Handler.Questions[1].endsWith(QStringLiteral("Mode: Differential / Step: 9")));
}

TEST_F(PlanerRun, FailedCatchUpIsReportedAndTheDaysStepRunsAnyway)
{
    TSchedTask &S = Add(2, 7, false, 1);
    S.NextCyc = 8;
    S.LastFull = 1;
    Clock.Day = Tuesday;
    // The codes are used up call by call: the full backup made up returns 4 and the day's own step
    // returns 0.
    qputenv("VX_STANDIN_CODES", "4,0");
    Planer.RunScheduleStep(0, Planer.DefOptions);
    const auto Started = Calls(2);
    ASSERT_EQ(Started.size(), 2);
    EXPECT_EQ(Started[1], StepArgs("incremental", "BuTu2I"));
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    // This is the first message of the run, so no "Backup started" message for the failed full
    // backup comes before it.
    EXPECT_EQ(Messages.Handler.Questions[0], QStringLiteral("\"Voskarex\" returned exit code: 4\r\nSchedule: Daily\r\nBackup task: ")
                                                 + Task);
    // Silently the same as an event of the type information.
    Log->Events.clear();
    Planer.Schedules[0].Silent = true;
    // Puts the rotation back to where it stood before the first run. LastDay has to be cleared as
    // well, or the run would end with the day already done.
    Planer.Schedules[0].NextCyc = 8;
    Planer.Schedules[0].LastFull = 1;
    Planer.Schedules[0].LastDay = 0;
    // Without the old record, Calls(2) waits for the two calls of this run instead of finding
    // those of the first.
    QFile::remove(Record);
    Planer.RunScheduleStep(0, Planer.DefOptions);
    Calls(2);
    ASSERT_EQ(Log->Events.size(), 2);
    EXPECT_EQ(Log->Events[0], QStringLiteral("4 2 0xc0000015 ExitCode = 4|Daily|") + Task);
}

TEST_F(PlanerRun, SecondStartTheSameDayAsksWithInteractiveAndRepeatsTheStep)
{
    Add(4, 5, true);
    Planer.RunScheduleStep(0, Planer.DefOptions);
    Calls(1);
    EXPECT_EQ(Stored().NextCyc, 2);
    // Without "-interactive": a timed message, nothing started.
    Planer.RunScheduleStep(0, Planer.DefOptions);
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QStringLiteral("Backup already done for this day!\r\nSchedule: Daily\r\nBackup task: ") + Task);
    // With it, No starts nothing and Yes runs the same step again.
    Planer.IntAct = true;
    Messages.Handler.Answers = {mrNo};
    Planer.RunScheduleStep(0, Planer.DefOptions);
    EXPECT_TRUE(Messages.Handler.Questions.last().endsWith(QStringLiteral("\r\nRun again?")));
    Messages.Handler.Answers = {mrYes};
    Planer.RunScheduleStep(0, Planer.DefOptions);
    const auto Started = Calls(2);
    // Four runs have led to two calls, so neither the timed message nor the answer No started
    // anything.
    ASSERT_EQ(Started.size(), 2);
    // The repeated step uses the same folder and mode as the first, and NextCyc ends at 2 again.
    // If a repeat counted as a new step, it would be 3 and the rotation would lose a day.
    EXPECT_EQ(Started[1], Started[0]);
    EXPECT_EQ(Started[1][3], QStringLiteral("-backupdir:Bu01F"));
    EXPECT_EQ(Stored().NextCyc, 2);
    EXPECT_EQ(Planer.Schedules[0].NextCyc, 2);
}

TEST_F(PlanerRun, StartFailureLeavesFileAndMemoryAsTheyWere)
{
    TSchedTask &S = Add(2, 7, true, 1);
    S.NextCyc = 8;
    S.LastFull = 1;
    S.LastDay = 5;
    QString Error;
    // Add stored the schedule before its rotation was changed. Saving again gives file and memory
    // the same 8, 1 and 5, so that a change to either would show.
    ASSERT_TRUE(Planer.SaveSettings(Error));
    Planer.VxPath = Dir.filePath("no such program");
    Clock.Day = Tuesday;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    // A copy of the state in memory after the failed start; it is checked against the numbers set
    // above and then the file is checked against it.
    const TSchedTask Expected = Planer.Schedules[0];
    EXPECT_EQ(Expected.NextCyc, 8);
    EXPECT_EQ(Expected.LastFull, 1);
    EXPECT_EQ(Expected.LastDay, 5);
    EXPECT_EQ(Stored(), Expected);
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith(QStringLiteral("Error ")));
    EXPECT_TRUE(Messages.Handler.Questions.last().contains(QStringLiteral(" on starting \"Voskarex\"!\r\nSchedule: Daily")));
    // Silently an error event with the system's text.
    Planer.IsBatch = true;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    ASSERT_FALSE(Log->Events.isEmpty());
    // A failed start has type 1, an error, while an exit code of the main program is logged under
    // the same ID with type 4. The system's text between the two ends varies, so only the start
    // and the end are compared.
    EXPECT_TRUE(Log->Events.last().startsWith(QStringLiteral("1 2 0xc0000015 ")));
    EXPECT_TRUE(Log->Events.last().endsWith(QStringLiteral("|Daily|") + Task));
}

TEST_F(PlanerRun, StepStartedFromTheWindowCountsForTheDayAfterTheListIsSaved)
{
    Add(4, 5, true);
    Planer.RunScheduleStep(0, Planer.DefOptions);
    Calls(1);
    // The window closes and writes the whole list.
    QString Error;
    ASSERT_TRUE(Planer.SaveSettings(Error));
    // A second planner with nothing but the settings file in common, as in a later start of the
    // program. What it knows of the day can only come from that file.
    TPlaner Later;
    Later.IniName = Planer.IniName;
    Later.VxPath = Planer.VxPath;
    Later.LoadSettings();
    Later.IsBatch = true;
    // Written in lower case on purpose: the name of the command line finds the schedule "Daily"
    // without regard to case.
    Later.SchedName = QStringLiteral("daily");
    // True means that the start is finished and no window is to open; false lets the window open.
    EXPECT_TRUE(Later.CheckSchedule());
    EXPECT_EQ(Log->Events, QStringList{QStringLiteral("4 2 0x40000018 Daily|") + Task});
    EXPECT_EQ(Calls(1).size(), 1);
}

TEST_F(PlanerRun, CheckScheduleWithoutSettingsScheduleOrMainProgram)
{
    Planer.IsBatch = true;
    Planer.SchedName = QStringLiteral("Daily");
    // No settings file exists yet, so the list is empty and the name cannot be found. The event
    // names the settings file that was searched.
    EXPECT_TRUE(Planer.CheckSchedule()) << "a batch start ends";
    EXPECT_EQ(Log->Events, QStringList{QStringLiteral("1 2 0xc000001a Daily|") + Planer.IniName});
    Add(2, 5, true);
    Log->Events.clear();
    Planer.SchedName = QStringLiteral("Weekly");
    Planer.VxPath.clear();
    EXPECT_TRUE(Planer.CheckSchedule());
    // Both faults are reported in one start: the missing main program does not end the check
    // before the schedule is looked up. The first event has no strings, hence the blank at its
    // end.
    EXPECT_EQ(Log->Events, (QStringList{QStringLiteral("1 2 0xc0000016 "), QStringLiteral("1 2 0xc000001a Weekly|") + Planer.IniName}));
    EXPECT_TRUE(Messages.Handler.Questions.isEmpty());
    // Interactively the window opens after the messages.
    Log->Events.clear();
    Planer.IsBatch = false;
    EXPECT_FALSE(Planer.CheckSchedule());
    EXPECT_EQ(Messages.Handler.Questions,
              (QStringList{QStringLiteral("\"Voskarex\" not found on this system!"), QStringLiteral("Schedule \"Weekly\" not found!")}));
    // Without a schedule name there is nothing to run, so the start goes straight on to the window
    // and logs nothing.
    Planer.SchedName.clear();
    EXPECT_FALSE(Planer.CheckSchedule());
    EXPECT_TRUE(Log->Events.isEmpty());
}

TEST_F(PlanerRun, ScheduleNameOfTheCommandLineRunsWithItsOwnOrTheDefaultOptions)
{
    Add(2, 5, true);
    Planer.SchedName = QStringLiteral("Daily");
    EXPECT_TRUE(Planer.CheckSchedule());
    EXPECT_EQ(Calls(1)[0], StepArgs("full", "Bu01F"));
    // Clears the day so that a second step can run on the same Monday. NextCyc stays, so it is
    // step 2, a differential in Bu02D.
    Planer.Schedules[0].LastDay = 0;
    // Options of the command line replace the default ones instead of adding to them, so
    // "-logmode:1" is gone from the arguments.
    Planer.OtherOptions = QStringLiteral(" -hide");
    EXPECT_TRUE(Planer.CheckSchedule());
    EXPECT_EQ(Calls(2)[1], StepArgs("differential", "Bu02D", {"-hide"}));
}

TEST_F(PlanerRun, WaitsForTheStepWhenAServiceStartedIt)
{
    Add(2, 5, true);
    Planer.WaitForStep = true;
    Planer.IsBatch = true;
    qputenv("VX_STANDIN_CODES", "4");
    Planer.RunScheduleStep(0, Planer.DefOptions);
    // Since the step is waited for, its exit code can be passed on as the planner's own, and it is
    // logged after the event of the start.
    EXPECT_EQ(Planer.ExitCode, 4);
    EXPECT_EQ(Log->Events, (QStringList{QStringLiteral("4 2 0x40000017 Daily|") + Task + QStringLiteral("|Full|2"),
                                        QStringLiteral("4 2 0xc0000015 ExitCode = 4|Daily|") + Task}));
    EXPECT_EQ(Stored().NextCyc, 2) << "the step started: the rotation moved on";
}

// A window open for days and the scheduled runs of the same settings file.
TEST_F(PlanerRun, StepsOfAnotherPlannerAreSeenAndKeptByTheWindow)
{
    Add(4, 5, true);
    // Add has already saved this schedule under the name "Daily"; the new name reaches the file
    // only with the save below.
    Add(2, 7, true, 2).SName = QStringLiteral("Weekly");
    QString Error;
    ASSERT_TRUE(Planer.SaveSettings(Error));
    // Each call is a complete scheduled run with a planner of its own that loads the file, runs
    // one step and is gone. Its default options are not set, so the window's are handed over as
    // those of the command line.
    const auto Scheduled = [this] {
        TPlaner Run;
        Run.IniName = Planer.IniName;
        Run.VxPath = Planer.VxPath;
        Run.IsBatch = true;
        Run.LoadSettings();
        Run.SchedName = QStringLiteral("Daily");
        Run.OtherOptions = Planer.DefOptions;
        EXPECT_TRUE(Run.CheckSchedule());
    };
    Scheduled();
    ASSERT_EQ(Calls(1).size(), 1);
    // The window's list is older: Start finds the day done, and closing
    // the window keeps the scheduled step.
    Planer.RunScheduleStep(0, Planer.DefOptions);
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QStringLiteral("Backup already done for this day!\r\nSchedule: Daily\r\nBackup task: ") + Task);
    EXPECT_EQ(Calls(1).size(), 1);
    Clock.Day = Tuesday;
    Scheduled();
    ASSERT_EQ(Calls(2).size(), 2);
    EXPECT_EQ(Calls(2)[1][3], QStringLiteral("-backupdir:Bu02D"));
    // The window last saw the rotation before Tuesday's scheduled step. Saving must take over the
    // newer 3 from the file instead of writing its own older state back.
    ASSERT_TRUE(Planer.SaveSettings(Error)) << Error.toStdString();
    EXPECT_EQ(Stored().NextCyc, 3);
    EXPECT_EQ(Stored().LastDay, int(Tuesday));
    // A step of the window is its own again.
    Clock.Day = Tuesday + 1;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    ASSERT_EQ(Calls(3).size(), 3);
    EXPECT_EQ(Calls(3)[2][3], QStringLiteral("-backupdir:Bu03D"));
    EXPECT_EQ(Stored().NextCyc, 4);
    // A reset in the window wins over a step run meanwhile.
    Planer.Schedules[0].NextCyc = Planer.Schedules[0].LastDay = 0;
    // Marks the rotation as changed by the user. Without the mark, the 0 could be taken for an
    // outdated state and replaced by the 5 that the scheduled run stores below.
    Planer.RotationEdited(QStringLiteral("daily"));
    Clock.Day = Tuesday + 2;
    Scheduled();
    Calls(4);
    EXPECT_EQ(Stored().NextCyc, 5);
    ASSERT_TRUE(Planer.SaveSettings(Error));
    EXPECT_EQ(Stored().NextCyc, 0);
    EXPECT_EQ(Stored(1).SName, QStringLiteral("Weekly"));
}

TEST_F(PlanerRun, AScheduleBeingRunElsewhereIsNotStartedAgain)
{
    Add(4, 5, true);
    // Shortens the waits for both locks, since this test runs into each of them on purpose.
    Planer.StepLockWait = 200;
    Planer.FileLockWait = 200;
    // Plays the other process by holding the lock of the step. The key is made from the settings
    // file and the name, and "DAILY" has to give the same key as "Daily".
    TScheduleLock Other(StepLockKey(Planer.IniName, QStringLiteral("DAILY")));
    ASSERT_TRUE(Other.Take(0));
    Planer.RunScheduleStep(0, Planer.DefOptions);
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith(
        QStringLiteral("Schedule \"Daily\" is being run by another process (")))
        << Messages.Handler.Questions.last().toStdString();
    Planer.IsBatch = true;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    // A batch start has no message to show and logs the same event as for a day already done.
    EXPECT_EQ(Log->Events, QStringList{QStringLiteral("4 2 0x40000018 Daily|") + Task});
    EXPECT_FALSE(QFile::exists(Record));
    Other.Release();
    // While another planner writes the file, a write-back waits and then
    // says so; the file stays as it was.
    const QByteArray Before = ReadFile(Planer.IniName);
    // This is the second kind of lock, for the settings file and not for one schedule. The step
    // can therefore start, and only writing its result back has to wait.
    TScheduleLock Writer(FileLockKey(Planer.IniName));
    ASSERT_TRUE(Writer.Take(0));
    Planer.IsBatch = false;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    EXPECT_EQ(Calls(1).size(), 1);
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith(QStringLiteral("Error writing to \"")))
        << Messages.Handler.Questions.last().toStdString();
    EXPECT_EQ(ReadFile(Planer.IniName), Before);
    QString Error;
    EXPECT_FALSE(Planer.SaveSettings(Error));
    EXPECT_EQ(ReadFile(Planer.IniName), Before);
    Writer.Release();
    // The day is kept in memory: the list written later holds it.
    ASSERT_TRUE(Planer.SaveSettings(Error));
    EXPECT_EQ(Stored().NextCyc, 2);
    EXPECT_EQ(Stored().LastDay, int(Monday));
}

TEST_F(PlanerRun, WeeklyScheduleWithoutAWeekdayReportsTheStoredDay)
{
    // 9 is no weekday, so the first day never comes and nothing is started. The event shows the
    // number where a weekday name would otherwise stand.
    Add(2, 7, true, 9).Silent = true;
    Planer.RunScheduleStep(0, Planer.DefOptions);
    EXPECT_EQ(Log->Events, QStringList{QStringLiteral("4 2 0x40000019 9|Daily|") + Task});
    EXPECT_FALSE(QFile::exists(Record));
}

TEST_F(PlanerRun, UnreadableSettingsAreReportedAndNeverWrittenOver)
{
    // File permissions do not hold back root, so the checks below need an ordinary user. When the
    // helper returns true, the rest is not run in this process.
    if (vxtest::RanAsUnprivilegedUser())
        return;
    Add(2, 5, true);
    const QByteArray Before = ReadFile(Planer.IniName);
    // The file may still be written but not read. A refused save therefore comes from the failed
    // reading and not from a lack of write permission.
    ASSERT_TRUE(QFile::setPermissions(Planer.IniName, QFile::WriteOwner));
    TPlaner Later;
    Later.IniName = Planer.IniName;
    Later.VxPath = Planer.VxPath;
    // Every start ends on it (the start-up names the file and the reason,
    // exit code 9): no window opens on an empty list.
    try {
        Later.LoadSettings();
        ADD_FAILURE() << "the start went on";
    } catch (const EFOpenError &E) {
        EXPECT_TRUE(E.Message().contains(Planer.IniName)) << E.Message().toStdString();
        // What the planner does with a list it could not read all the same.
        Later.SettingsUnreadable = true;
        Later.LoadError = E.Message();
    }
    EXPECT_TRUE(Later.Schedules.isEmpty());
    Later.SchedName = QStringLiteral("Daily");
    Later.IsBatch = true;
    EXPECT_TRUE(Later.CheckSchedule());
    EXPECT_EQ(Log->Events, QStringList{QStringLiteral("1 2 0xc000001a Daily|") + Planer.IniName});
    // A window on it shows the not-found message and never writes its
    // empty list over the file.
    Later.IsBatch = false;
    EXPECT_FALSE(Later.CheckSchedule());
    EXPECT_EQ(Messages.Handler.Questions.last(),
              QStringLiteral("Voskara\r\nFile\r\n\"") + Planer.IniName + QStringLiteral("\"\r\nnot found!"));
    QString Error;
    EXPECT_FALSE(Later.SaveSettings(Error));
    EXPECT_FALSE(Error.isEmpty());
    // A file that became unreadable after the start: the step's write-back
    // and the window's list are refused with the reason.
    Planer.RunScheduleStep(0, Planer.DefOptions);
    Calls(1);
    EXPECT_TRUE(Messages.Handler.Questions.last().contains(Planer.IniName)) << Messages.Handler.Questions.last().toStdString();
    EXPECT_FALSE(Planer.SaveSettings(Error));
    EXPECT_FALSE(Error.isEmpty());
    // The test itself needs to read the file again to show that its bytes have not changed.
    ASSERT_TRUE(QFile::setPermissions(Planer.IniName, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(ReadFile(Planer.IniName), Before);
}

TEST_F(PlanerRun, UnwritableSettingsFolderKeepsTheFileAndTheDayInMemory)
{
    if (vxtest::RanAsUnprivilegedUser())
        return;
    const QString Settings = Dir.filePath("settings");
    QDir().mkpath(Settings);
    // Has to be set before Add, which already saves the list to this path.
    Planer.IniName = Settings + QStringLiteral("/VxPlaner.ini");
    Add(4, 5, true);
    const QByteArray Before = ReadFile(Planer.IniName);
    // Only the folder is closed to writing, while the file keeps its own permissions. That saving
    // fails all the same shows that it needs to create or replace entries in the folder.
    ASSERT_TRUE(QFile::setPermissions(Settings, QFile::ReadOwner | QFile::ExeOwner));
    Planer.RunScheduleStep(0, Planer.DefOptions);
    ASSERT_EQ(Calls(1).size(), 1);
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith(QStringLiteral("Error writing to \"")))
        << Messages.Handler.Questions.last().toStdString();
    QString Error;
    EXPECT_FALSE(Planer.SaveSettings(Error));
    // Opened again before the next save, and also so that the temporary folder can be removed
    // after the test.
    ASSERT_TRUE(QFile::setPermissions(Settings, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_EQ(ReadFile(Planer.IniName), Before);
    ASSERT_TRUE(Planer.SaveSettings(Error)) << Error.toStdString();
    EXPECT_EQ(Stored().LastDay, int(Monday));
}

// Fills the file system of Dir up to the last byte.
void FillUp(const QString &Dir)
{
    QFile Filler(Dir + QStringLiteral("/filler"));
    ASSERT_TRUE(Filler.open(QIODevice::WriteOnly));
    const QByteArray Block(4096, 'x');
    // Flushing after every block brings the full disk to light at once; otherwise the data could
    // wait in the buffer and the write would still seem to succeed.
    while (Filler.write(Block) == Block.size() && Filler.flush()) {
    }
    Filler.close();
}

TEST_F(PlanerRun, FullDiskKeepsTheSettingsFileAsItWas)
{
    const QString Settings = Dir.filePath("settings");
    QDir().mkpath(Settings);
    // Mounting needs rights that an ordinary user lacks, so the test is skipped there. 64k hold 16
    // blocks of 4096 bytes, which are quickly filled.
    if (::mount("tmpfs", QFile::encodeName(Settings).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // The destructor unmounts on every way out of the test, including a failed ASSERT, and before
    // the fixture removes its folder. MNT_DETACH works even while something still has a file open
    // there.
    struct TUnmount
    {
        QByteArray Path;
        ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
    } Unmount{QFile::encodeName(Settings)};
    Planer.IniName = Settings + QStringLiteral("/VxPlaner.ini");
    Add(4, 5, true);
    const QByteArray Before = ReadFile(Planer.IniName);
    FillUp(Settings);
    Planer.RunScheduleStep(0, Planer.DefOptions);
    ASSERT_EQ(Calls(1).size(), 1);
    ASSERT_FALSE(Messages.Handler.Questions.isEmpty());
    EXPECT_TRUE(Messages.Handler.Questions.last().startsWith(QStringLiteral("Error writing to \"") + Planer.IniName))
        << Messages.Handler.Questions.last().toStdString();
    EXPECT_EQ(ReadFile(Planer.IniName), Before);
    QString Error;
    EXPECT_FALSE(Planer.SaveSettings(Error));
    EXPECT_TRUE(Error.contains(Planer.IniName)) << Error.toStdString();
    EXPECT_EQ(ReadFile(Planer.IniName), Before);
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
    // Sorting by name puts capital letters first.
    EXPECT_EQ(QDir(Settings).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"VxPlaner.ini", "filler"}))
        << "no half-written file is left";
    // With room again the list is written with the day of the step.
    QFile::remove(Settings + QStringLiteral("/filler"));
    ASSERT_TRUE(Planer.SaveSettings(Error)) << Error.toStdString();
    EXPECT_EQ(Stored().NextCyc, 2);
    EXPECT_EQ(Stored().LastDay, int(Monday));
}

TEST(PlanerStepArguments, TaskPathsStayOneWordAndNeverAnOption)
{
    // A leading "-" would make the main program read the task as an option; "./" in front names
    // the same file without that. Empty options add no argument.
    EXPECT_EQ(StepArguments(QStringLiteral("-x.buj"), TStepMode::Full, QStringLiteral("Bu01F"), QString()),
              (QStringList{"./-x.buj", "-startapp:vxplaner", "-mode:full", "-backupdir:Bu01F", "-force"}));
    // The task path is passed as it is, quotes included. The options are split at blanks except
    // within quotes, and those quotes are removed, so the path with a space stays one argument.
    EXPECT_EQ(StepArguments(QStringLiteral("/a b/\"q\".buj"), TStepMode::Incremental, QStringLiteral("BuMo3I"),
                            QStringLiteral(" -hide \"-ini:/my dir/x.ini\"")),
              (QStringList{"/a b/\"q\".buj", "-startapp:vxplaner", "-mode:incremental", "-backupdir:BuMo3I", "-force",
                           "-hide", "-ini:/my dir/x.ini"}));
}

} // namespace
