/*
 * Tests the log of a task run: its file name and lock, the lines its level lets through, the error
 * summary, rotation by size, the temporary copy and the error log that collects failed runs. A
 * full run goes through OpenLogFile, InitLog, BeginLog, the write calls, WriteErrorSummary and
 * CloseLogFile; the tests then read the files back with LogLines. Settings, the error status and
 * the receivers of messages, events and status are global, so a test sets them before the call
 * that uses them. TLockHolder plays a competing run, TRecordingEventLog keeps events for
 * inspection.
 */
#include "engine/task/TaskLog.h"

#include "core/seams/MsgDialogs.h"
#include "core/sys/RunFolders.h"
#include "core/seams/StatusSink.h"
#include "core/fs/FileUtils.h"
#include "engine/task/BuTask.h"
#include "platform/EventLog.h"
#include "tests/engine/TaskLogFixture.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unistd.h>

namespace {

// A local date and time as a date-time value.
TDateTime TaskLogTime(const QDate &Date, const QTime &Time)
{
    // Built as UTC, where no daylight-saving gap can make the given clock time invalid.
    TDateTime v = 0;
    TryQDateTimeToDateTime(QDateTime(Date, Time, Qt::UTC), v);
    return v;
}

using vxtest::TaskLogTest;

// Holds an exclusive lock on a file as another run would.
class TLockHolder
{
public:
    explicit TLockHolder(const QString &FileName)
    {
        // A flock lock belongs to the opened file and not to the process, so this second open
        // conflicts with a log held by the same test just as another program would. The flags
        // create a missing file and leave the text of an existing one alone.
        FFd = ::open(QFile::encodeName(FileName).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // LOCK_NB makes a taken lock fail at once instead of waiting. The descriptor then goes
        // back to -1, which Held reports as no lock.
        if (FFd >= 0 && ::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TLockHolder()
    {
        // Closing the descriptor gives up the lock, so the scope of the holder decides how long
        // the file is blocked.
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Held() const { return FFd >= 0; }

private:
    int FFd = -1;
};

// Keeps the events it is given.
class TRecordingEventLog : public TEventLog
{
public:
    // Says yes to every source, so that the global EventLogAvailable alone decides in
    // FailedOpenIsReported.
    bool IsAvailable(const QString &) override { return true; }
    std::uint32_t Write(const QString &Source, std::uint16_t EventType, std::uint16_t, std::uint32_t EventID,
                        const QStringList &Strings) override
    {
        // The values fill TEvent in the order of its fields; the unnamed third argument is not
        // kept.
        Events.append({Source, EventType, EventID, Strings});
        return 0;
    }
    struct TEvent
    {
        QString Source;
        std::uint16_t Type;
        std::uint32_t ID;
        QStringList Strings;
    };
    QList<TEvent> Events;
};

TEST_F(TaskLogTest, RunWritesTheLogLayout)
{
    TTaskLog log;
    // The first argument joins a level, here 2, with option bits; ActMode below shows the level
    // without them. The last argument asks for a temporary copy, and 0 as the result means
    // success.
    ASSERT_EQ(log.OpenLogFile(LogErrorSummary | 2, "task.log", false), 0);
    EXPECT_EQ(log.LastLogFile, Path("logs/task.log"));
    EXPECT_EQ(log.ActMode, 2);
    log.InitLog("Backup");
    log.BeginLog(TaskLogTime(QDate(2024, 3, 5), QTime(14, 7, 9)), "Daily");
    log.WriteToLog("  action");
    log.WriteToLog(3, "verbose only");
    log.WriteErrorToLog(2, "file.txt", "could not copy", "first detail", "");
    // Without a group the colon follows the number directly. The 5 is a system error code, and its
    // text becomes the detail line.
    log.WriteErrorToLog(2, "", "no group", 5);
    log.WriteErrorSummary();
    log.CloseLogFile(false);

    const QStringList lines = LogLines(Path("logs/task.log"));
    // Three opening lines, the action, two errors with one detail line each, the heading with two
    // entries and the closing empty line make 12. The level 3 line is missing because the log runs
    // at level 2.
    ASSERT_EQ(lines.size(), 12) << lines.join('|').toStdString();
    EXPECT_TRUE(QRegularExpression(R"(^.+ - (32|64)-bit \(Version \d+\.\d+\.\d+\.\d+\) \[02\] - Backup$)")
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(log.LogHeader, lines[0]);
    EXPECT_TRUE(lines[1].startsWith("  Operating system: ")) << lines[1].toStdString();
    // The check relies on the seconds alone, 09 from 14:07:09, and so expects no particular date
    // format.
    EXPECT_TRUE(lines[2].startsWith("  ==> Start: ") && lines[2].endsWith(":09 - Daily")) << lines[2].toStdString();
    EXPECT_EQ(log.LogBegin, lines[2]);
    EXPECT_EQ(lines[3], "  action");
    EXPECT_EQ(lines[4], "  *** (1) file.txt: could not copy");
    EXPECT_EQ(lines[5], "      -> first detail");
    EXPECT_EQ(lines[6], "  *** (2): no group");
    EXPECT_TRUE(lines[7].startsWith("      -> System error: ")) << lines[7].toStdString();
    EXPECT_EQ(lines[8], "  *** Summary of errors:");
    EXPECT_EQ(lines[9], "      => (1) file.txt: could not copy");
    EXPECT_EQ(lines[10], "      => (2): no group");
    EXPECT_EQ(lines[11], "");
    // The list of errors ends with the log, so it has to be read before CloseLogFile.
    EXPECT_FALSE(log.LogErrorList().has_value());
}

TEST_F(TaskLogTest, LineFilterByLevelAndWarnings)
{
    // A line is written when its level is not above that of the log. Modes 6 and 7 go beyond this:
    // the warnings bit lets them into a level 1 log, while it does not admit an ordinary level 2
    // line, and mode 7 stays out of a level 2 log even with the bit.
    struct TCase
    {
        int LogMode;
        int MsgMode;
        bool Written;
    } const cases[] = {
        {1, 1, true},  {1, 2, false}, {1, 6, false}, {1 | LogWarnings, 6, true}, {1 | LogWarnings, 2, false},
        {1 | LogWarnings, 7, true}, {2, 2, true},  {2, 3, false}, {2 | LogWarnings, 7, false}, {3, 3, true},
        {3, 0, true},
    };
    for (const TCase &c : cases) {
        // Logs are appended to, so a message left by the row before would make this one look
        // written.
        QFile::remove(Path("logs/filter.log"));
        TTaskLog log;
        ASSERT_EQ(log.OpenLogFile(c.LogMode, "filter.log", false), 0);
        log.WriteToLog(c.MsgMode, "message");
        log.CloseLogFile(false);
        EXPECT_EQ(LogLines(Path("logs/filter.log")).contains("message"), c.Written)
            << "log " << c.LogMode << ", message " << c.MsgMode;
    }
}

TEST_F(TaskLogTest, ErrorsAtShortLevelAreNeitherNumberedNorCollected)
{
    for (const bool warnings : {false, true}) {
        QFile::remove(Path("logs/short.log"));
        TTaskLog log;
        ASSERT_EQ(log.OpenLogFile(1 | LogErrorSummary | (warnings ? LogWarnings : 0), "short.log", false), 0);
        log.WriteErrorToLog("group", "failed", "detail", "");
        log.WriteErrorSummary();
        // The summary bit gives the log a list, but at level 1 no error enters it, so
        // WriteErrorSummary adds nothing, not even a heading.
        EXPECT_TRUE(log.LogErrorList()->isEmpty());
        log.CloseLogFile(false);
        QStringList expected = {"  *** failed"};
        // At level 1 the detail line depends on the warnings bit; the error itself is written
        // either way.
        if (warnings)
            expected << "      -> detail";
        expected << "";
        EXPECT_EQ(LogLines(Path("logs/short.log")), expected) << "warnings " << warnings;
    }
}

TEST_F(TaskLogTest, SummaryListsTheFirstHundredErrors)
{
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(2 | LogErrorSummary, "many.log", false), 0);
    for (int i = 1; i <= 150; ++i)
        log.WriteErrorToLog(2, "f" + QString::number(i), "bad");
    log.WriteErrorSummary();
    log.CloseLogFile(false);

    const QStringList lines = LogLines(Path("logs/many.log"));
    const qsizetype at = lines.indexOf("  *** Summary of errors:");
    ASSERT_GE(at, 0);
    // Starts after the heading, so index 0 is the first error.
    const QStringList summary = lines.mid(at + 1);
    ASSERT_EQ(summary.size(), 102); // 100 errors, the count of the rest, the closing empty line
    EXPECT_EQ(summary[0], "      => (1) f1: bad");
    EXPECT_EQ(summary[99], "      => (100) f100: bad");
    // 150 errors less the 100 listed leave 50.
    EXPECT_EQ(summary[100], "      => 50 more errors");
}

TEST_F(TaskLogTest, NoSummaryWithoutItsBit)
{
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(3, "plain.log", false), 0);
    log.WriteErrorToLog(2, "g", "bad");
    log.WriteErrorSummary();
    log.CloseLogFile(false);
    // Without the summary bit the error has neither number nor group, even at level 3.
    EXPECT_EQ(LogLines(Path("logs/plain.log")), QStringList({"  *** bad", ""}));
}

TEST_F(TaskLogTest, VerboseLinesGetATimeStamp)
{
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(3, "verbose.log", false), 0);
    log.LogTime = true;
    log.WriteToLog("    four blanks");
    log.WriteToLog("      six blanks");
    log.WriteToLog("");
    log.WriteErrorSummary(); // ends the time stamps
    log.WriteToLog("after");
    log.CloseLogFile(false);

    const QStringList lines = LogLines(Path("logs/verbose.log"));
    ASSERT_EQ(lines.size(), 5);
    const QRegularExpression stamp(R"(^  \d\d:\d\d:\d\d\.\d\d\d: (.*)$)");
    // The stamp takes the place of the first four blanks: a line with four keeps none after it, a
    // line with six keeps two. An empty line gets no stamp.
    EXPECT_EQ(stamp.match(lines[0]).captured(1), "four blanks");
    EXPECT_EQ(stamp.match(lines[1]).captured(1), "  six blanks");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "after");
}

TEST_F(TaskLogTest, LogPastItsSizeIsRotated)
{
    // The limit is 1000000 bytes with decimal sizes and 1024000 without. A log of exactly that
    // size stays, and one byte more rotates it.
    struct TCase
    {
        bool Decimal;
        qsizetype Size;
        bool Rotated;
    } const cases[] = {
        {true, 1000001, true},
        {true, 1000000, false},
        {false, 1024000, false},
        {false, 1024001, true},
    };
    const QString dated = Path("logs/size " + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    for (const TCase &c : cases) {
        QFile::remove(Path("logs/size.log"));
        // A dated file left by an earlier row would block the rotation, as the next test shows.
        QFile::remove(dated);
        // The three bytes of the UTF-8 mark count towards the size, so the filler is three
        // shorter.
        QByteArray old = "\xEF\xBB\xBF" + QByteArray(c.Size - 3, 'x');
        vxtest::WriteFile(Path("logs/size.log"), old);
        ProgSettings.LogSettings.DecimalSizes = c.Decimal;

        TTaskLog log;
        ASSERT_EQ(log.OpenLogFile(1, "size.log", false), 0);
        log.WriteToLog("new run");
        log.CloseLogFile(false);

        SCOPED_TRACE(c.Size);
        if (c.Rotated) {
            // Rotation moves the old text unchanged to the dated name; the new log opens with a
            // line that points to it.
            EXPECT_EQ(vxtest::ReadFile(dated), old);
            EXPECT_EQ(LogLines(Path("logs/size.log")),
                      QStringList({"Continuation of \"" + dated + "\"", "", "new run", ""}));
        } else {
            EXPECT_FALSE(QFile::exists(dated));
            // The 11 bytes are "new run" with its line end, 7 + 2, and the closing empty line, 2.
            EXPECT_EQ(QFileInfo(Path("logs/size.log")).size(), c.Size + 11);
        }
    }
}

TEST_F(TaskLogTest, RotationThatWouldReplaceAFileLeavesTheLog)
{
    const QString dated = Path("logs/size " + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    vxtest::WriteFile(dated, "earlier rotation");
    // Twice the decimal limit and well past the other, so only the existing dated file can stop
    // the rotation.
    vxtest::WriteFile(Path("logs/size.log"), "\xEF\xBB\xBF" + QByteArray(2000000, 'x'));
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(1, "size.log", false), 0);
    log.CloseLogFile(false);
    EXPECT_EQ(vxtest::ReadFile(dated), "earlier rotation");
    EXPECT_EQ(QFileInfo(Path("logs/size.log")).size(), 3 + 2000000 + 2); // mark, text, closing line
}

TEST_F(TaskLogTest, LockedLogsPassTheRunOnToFallbackNames)
{
    // The holder's open creates files but no folders, so this must come first.
    MkDir("logs");
    TLockHolder first(Path("logs/task.log"));
    TLockHolder second(Path("logs/task-1.log"));
    ASSERT_TRUE(first.Held() && second.Held());

    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(1, "task.log", false), 0);
    EXPECT_EQ(log.LastLogFile, Path("logs/task-2.log"));
    // While this run holds its log, the next one goes on to "-3".
    TTaskLog other;
    // Both logs live in one process, yet the second is refused task-2.log, because its lock counts
    // for each opening of the file.
    ASSERT_EQ(other.OpenLogFile(1, "task.log", false), 0);
    EXPECT_EQ(other.LastLogFile, Path("logs/task-3.log"));
    other.CloseLogFile(false);
    log.WriteToLog("here");
    log.CloseLogFile(false);
    EXPECT_EQ(LogLines(Path("logs/task-2.log")), QStringList({"here", ""}));
}

TEST_F(TaskLogTest, WhatIsNotARegularFileAtTheLogNameIsPassedOver)
{
    MkDir("logs");
    Write("victim.txt", "keep me");
    struct TCase
    {
        // Plant gets the native path and puts something there that is not a regular file. An
        // ASSERT inside it leaves just the lambda, so the test itself goes on after a failure.
        const char *Name;
        std::function<void(const QByteArray &Path)> Plant;
    } cases[] = {
        {"link", [&](const QByteArray &P) { ASSERT_EQ(::symlink(Native("victim.txt").constData(), P.constData()), 0); }},
        {"dangling", [&](const QByteArray &P) { ASSERT_EQ(::symlink(Native("made.txt").constData(), P.constData()), 0); }},
        {"fifo", [](const QByteArray &P) { ASSERT_EQ(::mkfifo(P.constData(), 0600), 0); }}, // would block a plain open
        {"folder", [](const QByteArray &P) { ASSERT_EQ(::mkdir(P.constData(), 0700), 0); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name) + ".log";
        c.Plant(Native("logs/" + name));
        TTaskLog log;
        ASSERT_EQ(log.OpenLogFile(1, name, false), 0);
        // The log must move to "-1", the same way out as for a locked file.
        EXPECT_EQ(log.LastLogFile, Path("logs/" + QString::fromLatin1(c.Name) + "-1.log"));
        log.WriteToLog("here");
        log.CloseLogFile(false);
    }
    // A log opened through the link would have appended to this file.
    EXPECT_EQ(vxtest::ReadFile(Path("victim.txt")), "keep me");
    // Opening the dangling link with the create flag would have made its target.
    EXPECT_FALSE(QFileInfo::exists(Path("made.txt")));
}

TEST_F(TaskLogTest, CommandLineLogMode)
{
    // Adding 10 to a command line level asks to delete the previous log: 13 runs at level 3 on an
    // empty file, while 3 runs at the same level and appends.
    struct TCase
    {
        int CmdMode;
        int ActMode;
        bool OldKept;
    } const cases[] = {{13, 3, false}, {3, 3, true}, {11, 1, false}, {1, 1, true}};
    for (const TCase &c : cases) {
        // Written anew for each row, since two of them delete the old text.
        vxtest::WriteFile(Path("logs/cmd.log"), "\xEF\xBB\xBFold\r\n");
        TTaskLog log;
        log.CmdProtMode = c.CmdMode;
        // The task's own print, summary and delete bits give way too.
        ASSERT_EQ(log.OpenLogFile(LogErrorSummary | LogDeletePrevious | 1, "cmd.log", false), 0);
        EXPECT_EQ(log.ActMode, c.ActMode);
        EXPECT_FALSE(log.ErrorSummary);
        EXPECT_FALSE(log.TempProt);
        log.CloseLogFile(false);
        EXPECT_EQ(LogLines(Path("logs/cmd.log")).contains("old"), c.OldKept) << c.CmdMode;
    }
}

TEST_F(TaskLogTest, DeletesThePreviousLogWhenAsked)
{
    vxtest::WriteFile(Path("logs/del.log"), "\xEF\xBB\xBFold\r\n");
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(1 | LogDeletePrevious, "del.log", false), 0);
    log.WriteToLog("new");
    log.CloseLogFile(false);
    EXPECT_EQ(LogLines(Path("logs/del.log")), QStringList({"new", ""}));
}

// An empty name gives the default log, a relative one is placed below the log folder and an
// absolute one is used as it is. The test makes no folders itself, so OpenLogFile has to provide
// them.
TEST_F(TaskLogTest, LogNames)
{
    struct TCase
    {
        QString Given;
        QString Expected;
    } const cases[] = {
        {"", Path("logs/Voskarex.log")},
        {"rel/name.txt", Path("logs/rel/name.txt")},
        {Path("abs/own.log"), Path("abs/own.log")},
    };
    for (const TCase &c : cases) {
        TTaskLog log;
        ASSERT_EQ(log.OpenLogFile(1, c.Given, false), 0) << c.Given.toStdString();
        EXPECT_EQ(log.LastLogFile, c.Expected);
        log.CloseLogFile(false);
        EXPECT_TRUE(QFile::exists(c.Expected)) << c.Expected.toStdString();
    }
}

TEST_F(TaskLogTest, LogThatCannotBeCreatedMeansNoLog)
{
    // A regular file stands where the log's folder would have to be, so the folder cannot be made.
    Write("blocker");
    TTaskLog log;
    const int rc = log.OpenLogFile(2, Path("blocker/task.log"), true);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(log.ActMode, 0);
    EXPECT_FALSE(log.TempProt); // no copy after a failed log
    // Writing and closing after a failed open must be harmless, as the run goes on without a log.
    log.WriteToLog("dropped");
    log.CloseLogFile(false);
}

TEST_F(TaskLogTest, FailedOpenIsReported)
{
    THeadlessMessageHandler messages;
    // The handler is a local object registered globally, so it is taken out again before the test
    // ends.
    SetMessageHandler(&messages);
    auto events = std::make_shared<TRecordingEventLog>();
    SetEventLog(events);

    TTaskLog log;
    log.LastLogFile = "/nowhere/task.log";
    // Code 0 means no error and must stay silent. For other codes the second argument chooses the
    // way: true shows a message, false writes to the event log.
    log.CheckLogError(0, true);
    EXPECT_TRUE(messages.Records().isEmpty());
    log.CheckLogError(3, true);
    ASSERT_EQ(messages.Records().size(), 1);
    EXPECT_TRUE(messages.Records()[0].Text.startsWith("Error opening log file!\r\n"));
    EXPECT_TRUE(messages.Records()[0].Text.endsWith("\r\n/nowhere/task.log"));

    log.CheckLogError(3, false);
    EXPECT_TRUE(events->Events.isEmpty()); // the event log is not available
    EventLogAvailable = true;
    log.CheckLogError(3, false);
    // One event, not two: the call made while the event log was unavailable is not delivered
    // later.
    ASSERT_EQ(events->Events.size(), 1);
    EXPECT_EQ(events->Events[0].Source, "Voskara");
    EXPECT_EQ(events->Events[0].Type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(events->Events[0].ID, 0xC000000Du);
    EXPECT_TRUE(events->Events[0].Strings.isEmpty());

    SetEventLog(nullptr);
    SetMessageHandler(nullptr);
}

TEST_F(TaskLogTest, FailedAndCancelledRunsEnterTheErrorLog)
{
    // Status 4 enters the error log and raises ErrorCount, 5 enters it without counting, and 0
    // leaves no entry. A portable run writes none even with the error status 2.
    struct TCase
    {
        int Status;
        bool Portable;
        const char *Text;
        int Counted;
    } const cases[] = {
        {4, false, "  *** Errors during backup!", 1},
        {5, false, "  *** The backup was aborted by the user or due to an error!", 0},
        {0, false, nullptr, 0},
        {2, true, nullptr, 0},
    };
    const QString errorLog = Path("logs/VxErrors.log");
    for (const TCase &c : cases) {
        QFile::remove(errorLog);
        // Starting from 7 tells a raised count, 8 for status 4, from one that was set to 1 or
        // cleared.
        ErrorCount = 7;
        TaskErrorStatus = c.Status;
        TTaskLog log;
        log.IsPortable = c.Portable;
        ASSERT_EQ(log.OpenLogFile(1, "run.log", false), 0);
        log.InitLog("Backup");
        log.BeginLog(TaskLogTime(QDate(2024, 1, 2), QTime(3, 4, 5)), "desc");
        // The argument true asks for the entry in the error log. It repeats the header and start
        // line that InitLog and BeginLog left in LogHeader and LogBegin, so both have to run
        // first.
        log.CloseLogFile(true);

        SCOPED_TRACE(c.Status);
        EXPECT_EQ(ErrorCount, 7 + c.Counted);
        if (c.Text)
            EXPECT_EQ(LogLines(errorLog), QStringList({log.LogHeader, log.LogBegin, c.Text, ""}));
        else
            EXPECT_FALSE(QFile::exists(errorLog));
    }
}

TEST_F(TaskLogTest, ErrorLogGrowsByOneEntryPerRun)
{
    TaskErrorStatus = 3;
    for (int i = 0; i < 2; ++i) {
        TTaskLog log;
        ASSERT_EQ(log.OpenLogFile(0, QString(), false), 0); // no log of its own: the entry still comes
        log.InitLog("Restore");
        log.BeginLog(TaskLogTime(QDate(2024, 1, 2), QTime(3, 4, 5)), "run " + QString::number(i));
        log.CloseLogFile(true);
    }
    const QStringList lines = LogLines(Path("logs/VxErrors.log"));
    // Each entry takes four lines: header, start, reason and an empty line. The second run
    // therefore has its start line at index 5 and its reason at 6.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[1].endsWith(" - run 0"));
    EXPECT_TRUE(lines[5].endsWith(" - run 1"));
    EXPECT_EQ(lines[6], "  *** Source directory not found!");
}

TEST_F(TaskLogTest, TemporaryCopyForTheMail)
{
    TTaskLog log;
    QString printed;
    // Called from within CloseLogFile while the copy still exists. The captured locals must
    // outlive that call.
    log.PrintLog = [&](const QString &FileName) {
        printed = FileName;
        // The copy follows the level of the log, so the verbose line is missing, and it has no
        // closing empty line yet, unlike the log itself.
        EXPECT_EQ(LogLines(FileName), QStringList({"short", "long"}));
    };
    ASSERT_EQ(log.OpenLogFile(2 | LogPrintAfterRun, "mail.log", true), 0);
    ASSERT_TRUE(log.TempProt);
    const QString copy = log.TempLogName;
    EXPECT_TRUE(copy.startsWith(Path("temp/VxLog-")));
    EXPECT_TRUE(QRegularExpression(R"(/VX \d\d-\d\d-\d\d \d\d-\d\d-\d\d\.log$)").match(copy).hasMatch())
        << copy.toStdString();
    // The folder around the copy must not be readable by group or others.
    EXPECT_EQ(QFileInfo(QFileInfo(copy).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    log.WriteToLog(1, "short");
    log.WriteToLog(2, "long");
    log.WriteToLog(3, "verbose");
    log.CloseLogFile(false);
    // Shows that the callback ran at all; otherwise its own check would be skipped unnoticed.
    EXPECT_EQ(printed, copy);
    // The copy is deleted once it has been handed over.
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(LogLines(Path("logs/mail.log")), QStringList({"short", "long", ""}));
}

TEST_F(TaskLogTest, CopyAtLevelShortWhenTheLogIsOff)
{
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(0, "off.log", true), 0);
    EXPECT_EQ(log.ActMode, 0);
    // A copy that was asked for is written even with the log off, at level 1, so the level 2 line
    // is dropped.
    EXPECT_EQ(log.TempMode, 1);
    log.WriteToLog(1, "short");
    log.WriteToLog(2, "long");
    // Brings the text to disk so that it can be read while the copy is still open.
    log.FlushLogFile(1);
    EXPECT_EQ(LogLines(log.TempLogName), QStringList({"short"}));
    log.CloseLogFile(false);
    EXPECT_FALSE(QFile::exists(Path("logs/off.log")));
}

TEST_F(TaskLogTest, CopyInDefaultTempFolderWhenTempDirCannotBeMade)
{
    Write("file");
    // The path leads through a regular file, so this folder cannot be made and the default one is
    // used.
    TempDir = Path("file/temp");
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(1, "t.log", true), 0);
    EXPECT_TRUE(log.TempLogName.startsWith(Path("deftemp/VxLog-")));
    log.CloseLogFile(false);
}

TEST_F(TaskLogTest, CopyNeverGoesIntoAFolderOthersCanEnter)
{
    // The folder name starts with the process ID, so the test can put it there before the log
    // does.
    const QString sub = "temp/VxLog-" + QString::number(QCoreApplication::applicationPid());
    MkDir(sub);
    // Open to everybody: the copy must not use this folder although its name fits, and goes to the
    // default temporary folder.
    SetMode(sub, 0777);
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(1, "t.log", true), 0);
    EXPECT_TRUE(log.TempLogName.startsWith(Path("deftemp/VxLog-"))) << log.TempLogName.toStdString();
    log.CloseLogFile(false);
    EXPECT_TRUE(Names(sub).isEmpty());
}

TEST_F(TaskLogTest, ReleasedLogCanBeTakenByAnotherWriter)
{
    TTaskLog log;
    ASSERT_EQ(log.OpenLogFile(1, "rel.log", false), 0);
    log.WriteToLog("before");
    // The holder is a temporary object that is gone at the end of the statement, so the probe
    // leaves no lock behind.
    EXPECT_FALSE(TLockHolder(Path("logs/rel.log")).Held());
    log.ReleaseLogFile(2); // level 1 is below: nothing happens
    EXPECT_FALSE(TLockHolder(Path("logs/rel.log")).Held());
    log.ReleaseLogFile(1);
    {
        // The block ends before ReopenLogFile. First f closes and puts its text on disk, then the
        // holder gives up the lock, and the log can take the file again.
        TLockHolder program(Path("logs/rel.log"));
        EXPECT_TRUE(program.Held());
        QFile f(Path("logs/rel.log"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("from program\r\n");
    }
    // Writing goes on behind the text added meanwhile, without overwriting it.
    log.ReopenLogFile(1);
    log.WriteToLog("after");
    log.CloseLogFile(false);
    EXPECT_EQ(LogLines(Path("logs/rel.log")), QStringList({"before", "from program", "after", ""}));
}

TEST_F(TaskLogTest, CountedErrorsGoToTheLiveListOfTheTask)
{
    THeadlessStatusSink status;
    SetStatusSink(&status);
    TBuTask task;
    // The title of the live list takes the task's name from this path, without folder and
    // extension.
    task.ActTaskName = Path("tasks/Daily backup.buj");
    task.ShowErrors = true;
    ASSERT_EQ(task.OpenLogFile(2 | LogErrorSummary, "live.log", false), 0);
    task.WriteToLog("no error");
    task.WriteErrorToLog(2, "a.txt", "first");
    task.WriteErrorToLog(2, "b.txt", "second");
    task.CloseLogFile(false);
    SetStatusSink(nullptr);

    const auto records = status.Records();
    // One title and two errors; the plain line adds no record. The entries have the number and the
    // message but not the group, such as a.txt.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].Kind, TStatusSinkRecord::skListTitle);
    EXPECT_TRUE(records[0].Text.contains("Daily backup"));
    EXPECT_EQ(records[1].Text, "(1) first");
    EXPECT_EQ(records[2].Text, "(2) second");
}

TEST_F(TaskLogTest, TaskLinesGoToItsOpenLog)
{
    TBuTask task;
    ASSERT_EQ(task.OpenLogFile(1, "task.log", false), 0);
    // A counter update that fails reports through the task's log.
    EXPECT_FALSE(task.UpdateTaskCounters(Path("missing/none.buj")));
    task.CloseLogFile(false);
    const QStringList lines = LogLines(Path("logs/task.log"));
    // At least the error line and the closing empty line.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("  *** ")) << lines[0].toStdString();
}

} // namespace
