/*
 * Starts real child programs such as sh, printf and sleep, and checks the result, the captured
 * output and what stays running afterwards. Each run ends in one int: 0 for success, ExitCodeFlag
 * combined with the exit code for a program that ran and failed, or a plain system error or
 * WAIT_TIMEOUT when it did not start or did not end in time. The first group of tests covers
 * one-way runs and process handles. The conversation tests feed a TOutputHandler that reads output
 * piece by piece and writes answers back through TProgramInput. Some tests change process-wide
 * state, namely environment variables and the message handler, and put it back before they return.
 */
#include "core/fs/FileUtils.h"
#include "core/fs/PathUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/NameBytes.h"
#include "core/text/SystemErrors.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace {

// One row of the table below. Expected is the complete result word, so a row for exit code 3 needs
// ExitCodeFlag | 3 and not a bare 3, which would read as a system error.
struct RunCase
{
    const char *Name;
    const char *CmdLine;
    std::uint8_t Flags;
    int Expected;
    QStringList Output;
};

TEST(WinExecute, ResultWordAndOutput)
{
    // Death by a signal is reported the way a shell does it, as 128 plus the signal number:
    // SIGKILL (9) gives 137 and SIGSEGV (11) gives 139, both with the flag. In these rows sh kills
    // itself through $$, so it is the direct child that dies. In the last row the quotes only
    // group arguments and are removed on the way.
    const RunCase cases[] = {
        {"exit 0", "sh -c 'echo hi'", epCapture, 0, {"hi"}},
        {"exit 3", "sh -c 'echo hi; exit 3'", epCapture, ExitCodeFlag | 3, {"hi"}},
        {"exit 255", "sh -c 'exit 255'", epCapture, ExitCodeFlag | 255, {}},
        {"stderr dropped", "sh -c 'echo out; echo err >&2'", epCapture, 0, {"out"}},
        {"stderr captured", "sh -c 'echo out; echo err >&2'", epCapture | epStdErr, 0, {"out", "err"}},
        {"CR LF lines", "printf 'a\\r\\nb\\r\\n'", epCapture, 0, {"a", "b"}},
        {"no final break", "printf 'a\\nb'", epCapture, 0, {"a", "b"}},
        {"UTF-8", "printf '\\303\\244\\342\\202\\254'", epCapture, 0, {QString::fromUtf8("\xC3\xA4\xE2\x82\xAC")}},
        {"killed by a signal", "sh -c 'echo before; kill -9 $$'", epCapture, ExitCodeFlag | (128 + 9), {"before"}},
        {"crash", "sh -c 'kill -SEGV $$'", epCapture, ExitCodeFlag | (128 + 11), {}},
        {"no shell between value and program", "echo '$(touch /tmp/never)' ';' '|' '*'", epCapture, 0,
         {"$(touch /tmp/never) ; | *"}},
    };
    for (const RunCase &c : cases) {
        // The list starts with a stale entry, so the rows that expect no output also prove that
        // the call replaces old content instead of appending to it.
        QStringList output{"old"};
        const int result = ExecuteConsoleProgram(QString::fromUtf8(c.CmdLine), QString(), c.Flags, 10000, true, &output);
        EXPECT_EQ(result, c.Expected) << c.Name;
        EXPECT_EQ(output, c.Output) << c.Name;
    }
}

// A program that never ran must not look like one that exited with a code, so these results come
// without ExitCodeFlag.
TEST(WinExecute, StartFailuresAreSystemErrors)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // The file now exists but has no execute permission, which is what the ERROR_ACCESS_DENIED row
    // needs.
    plain.close();
    // A missing file in an existing folder and a missing folder on the way to it give different
    // errors. The last row names a program that exists, so its error can only come from the
    // working folder.
    const struct { QString CmdLine; QString WorkDir; int Expected; } cases[] = {
        {"vx-no-such-program-here", {}, int(ERROR_FILE_NOT_FOUND)},
        {dir.filePath("missing"), {}, int(ERROR_FILE_NOT_FOUND)},
        {dir.filePath("nodir/missing"), {}, int(ERROR_PATH_NOT_FOUND)},
        {dir.filePath("plain"), {}, int(ERROR_ACCESS_DENIED)},
        {"", {}, int(ERROR_FILE_NOT_FOUND)},
        {"true", dir.filePath("nodir"), int(ERROR_DIRECTORY)},
    };
    for (const auto &c : cases) {
        QStringList output;
        EXPECT_EQ(ExecuteConsoleProgram(c.CmdLine, c.WorkDir, epCapture, 5000, true, &output), c.Expected)
            << c.CmdLine.toStdString();
    }
}

// A pipe holds far less than 1 MiB, so the child blocks in its writes unless the parent reads
// while it waits. The time-out of 0 sets no limit: a call that read only after the program's end
// would hang here.
TEST(WinExecute, LargeOutputDoesNotBlock)
{
    QStringList output;
    // 16384 lines of 63 characters + line break: 1 MiB.
    const int result = ExecuteConsoleProgram(
        "sh -c 'i=0; while [ $i -lt 16384 ]; do echo "
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk; i=$((i+1)); done'",
        QString(), epCapture, 0, true, &output);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(output.size(), 16384);
    // Two alphabets and the letters a to k make 26 + 26 + 11 = 63 characters, so the last line
    // arrived whole.
    EXPECT_EQ(output.last().size(), 63);
}

// Each line of yes is 16 characters and a break, 17 bytes. 8388608 bytes are 493447 such lines and
// 9 bytes more, so head stops inside a line; the first echo ends that fragment and the second
// writes the real last line.
TEST(WinExecute, OnlyTheEndOfALongOutputIsKept)
{
    QStringList output;
    // 8 MiB of lines, then a last line: read to the end, kept from the end.
    const int result = ExecuteConsoleProgram("sh -c 'yes 0123456789abcdef | head -c 8388608; echo; echo end'",
                                             QString(), epCapture, 0, true, &output);
    EXPECT_EQ(result, 0);
    ASSERT_GT(output.size(), 2);
    // The first entry is the marker that something was dropped. It is not program output, so the
    // count below starts at index 1.
    EXPECT_EQ(output.first(), "… output shortened");
    EXPECT_EQ(output.last(), "end");
    // Adds up the kept lines with one byte for each break, leaving out the marker and the final
    // "end".
    qsizetype kept = 0;
    for (qsizetype i = 1; i < output.size() - 1; ++i) {
        kept += output[i].size() + 1;
        // The line before "end" is the 9-byte fragment left by head, so it is counted but not
        // compared.
        if (i < output.size() - 2) {
            ASSERT_EQ(output[i], "0123456789abcdef") << i; // whole lines only
        }
    }
    EXPECT_LE(kept, MaxCapturedOutput);
    // The allowance of 100 covers the line given up at the cut to keep whole lines and the
    // uncounted "end" with its break.
    EXPECT_GT(kept, MaxCapturedOutput - 100);
}

TEST(WinExecute, TimeOutLeavesTheProgramRunning)
{
    QElapsedTimer t;
    t.start();
    // The odd duration of 101.5 seconds makes the command line distinctive enough for pkill to
    // find just this program. pkill returns 0 only if it matched a process, so the clean-up is at
    // the same time the check that the program survived the time-out.
    QStringList output{"old"};
    EXPECT_EQ(ExecuteConsoleProgram("sleep 101.5", QString(), epCapture, 1000, true, &output), int(WAIT_TIMEOUT));
    // Generous for a slow machine, yet well under the 101.5 seconds the program runs: the call did
    // not wait for its end.
    EXPECT_LT(t.elapsed(), 50000);
    EXPECT_TRUE(output.isEmpty());
    // Still running, as intended; the test cleans up after itself.
    EXPECT_EQ(QProcess::execute("pkill", {"-f", "^sleep 101.5$"}), 0);
}

TEST(WinExecute, OwnConsoleProgramIsKilledAfterTheWait)
{
    QTemporaryDir dir;
    // The path serves twice: as the file the program would create, and as the text by which its
    // command line is recognised in /proc.
    const QString mark = dir.filePath("mark");
    // Without the kill the program would create the mark after its sleep.
    EXPECT_EQ(ExecuteConsoleProgram("sh -c 'sleep 2; touch " + mark + "'", QString(), epCapture | epOwnConsole,
                                    300, true, nullptr),
              int(WAIT_TIMEOUT));
    // Once no process names the mark any more, the program has either been
    // killed or has made it: no guess of how long that takes.
    const auto running = [&mark] {
        // Folders of /proc that are no processes, and processes that end during the loop, have no
        // cmdline to open and are passed over.
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &pid : pids) {
            // Arguments are separated by NUL bytes here, but the whole text after -c is a single
            // argument, so the mark's path is found unbroken. A killed process not yet reaped has
            // an empty cmdline and does not count as running.
            QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(mark.toUtf8()))
                return true;
        }
        return false;
    };
    const QDeadlineTimer deadline(20000);
    while (running() && !deadline.hasExpired())
        QThread::msleep(20);
    // Both checks are needed: this one fails if the program outlived the deadline, the next one if
    // it ran to its natural end and made the mark.
    EXPECT_FALSE(running());
    EXPECT_FALSE(QFile::exists(mark));
}

TEST(WinExecute, CancelEndsAWaitWithoutTimeOut)
{
    // The timer belongs to this thread and fires only if the waiting call keeps processing events.
    // With a time-out of 0 nothing but the cancel can end the wait early, and it is reported as
    // WAIT_TIMEOUT.
    QTimer::singleShot(200, [] { CancelExecution(); });
    EXPECT_EQ(ExecuteConsoleProgram("sleep 102.5", QString(), epCapture, 0, true, nullptr), int(WAIT_TIMEOUT));
    QProcess::execute("pkill", {"-f", "^sleep 102.5$"});
    // The next run starts with a cleared flag.
    EXPECT_EQ(ExecuteConsoleProgram("sleep 0.2", QString(), epCapture, 0, true, nullptr), 0);
}

TEST(WinExecute, WorkingFolderIsSetOnTheChild)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QStringList output;
    EXPECT_EQ(ExecuteConsoleProgram("pwd", dir.path(), epCapture, 5000, true, &output), 0);
    // pwd prints the path with symbolic links resolved, so the expected path is made canonical
    // too.
    EXPECT_EQ(output, QStringList{QDir(dir.path()).canonicalPath()});
    // The current folder belongs to the whole process; changing it here instead of in the child
    // would affect other code.
    EXPECT_EQ(QDir::currentPath(), before);
}

// With a program name given, the first word of the command line is only the child's argv[0].
// "whatever" is therefore never looked up, and printf gets the format and the two values.
TEST(WinExecute, AppNameIsTheProgram)
{
    QStringList output;
    EXPECT_EQ(RunProcessWithOutput("printf", "whatever '%s-%s' a b", QString(), epCapture, 5000, true, &output), 0);
    EXPECT_EQ(output, QStringList{"a-b"});
}

TEST(WinExecute, OtherCodePage)
{
    QStringList output;
    // 0x84 is "ä" in code page 850.
    EXPECT_EQ(RunProcessWithOutput(QString(), "printf '\\204'", QString(), epCapture, 5000, true, &output, 850), 0);
    EXPECT_EQ(output, QStringList{QString::fromUtf8("\xC3\xA4")});
}

TEST(WinExecute, ArgumentsReachTheChildByTheirBytes)
{
    // A path holding a byte that is no UTF-8 (Latin-1 "e" with an acute
    // accent) names the same file in the child.
    QTemporaryDir dir;
    // BytesToName carries the raw byte 0xE9 through a QString so that NameToBytes can give it
    // back.
    const QString file = BytesToName(QFile::encodeName(dir.path()) + "/caf\xE9.txt");
    // The list holds argv[0] as well, hence "touch" both as program and as first element.
    const TProcessHandle h = StartProcessArgs("touch", {"touch", file}, QString());
    ASSERT_NE(h, 0);
    EXPECT_EQ(WaitForProcess(h, 0, true), 0);
    EXPECT_TRUE(FileExists(file));
    QStringList names;
    int error = 0;
    EXPECT_TRUE(ListNames(dir.path(), names, error));
    // The whole folder is compared, so a second file under a converted name would show up.
    EXPECT_EQ(names, QStringList{ExtractLastDir(file)}) << "no file under another name";
    // QTemporaryDir cannot remove a name that is no UTF-8.
    ::unlink(NameToBytes(file).constData());
}

TEST(WinExecute, WaitForProcessKeepsTheHandleUntilAResult)
{
    const TProcessHandle h = StartProcess("sh -c 'sleep 0.5; exit 4'", QString());
    ASSERT_NE(h, 0);
    // The program sleeps 500 ms, so a wait of 100 ms must time out. The handle stays usable after
    // that, the next wait fetches exit code 4, and having delivered a result the handle is
    // invalid.
    EXPECT_EQ(WaitForProcess(h, 100, false), int(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForProcess(h, 0, false), ExitCodeFlag | 4);
    EXPECT_EQ(WaitForProcess(h, 0, false), int(ERROR_INVALID_HANDLE));

    const TProcessHandle ok = StartProcess("true", QString());
    EXPECT_EQ(WaitForProcess(ok, 10000, true), 0);

    // Unlike ExecuteConsoleProgram, which returns the error, starting without a wait reports
    // failure by an exception.
    EXPECT_THROW(StartProcess("vx-no-such-program-here", QString()), EProcessError);
    try {
        StartProcessAsUser("vx-no-such-user", QString(), "secret", "true", QString());
        FAIL() << "no exception";
    } catch (const EProcessError &e) {
        EXPECT_EQ(e.Code(), int(ERROR_LOGON_FAILURE));
        // Messages may end up in logs or dialogs, so the password must not be part of them.
        EXPECT_FALSE(e.Message().contains("secret"));
    }
}

TEST(WinExecute, ShellExecuteAndWait)
{
    EXPECT_EQ(ShellExecuteAndWait("sh", "-c 'exit 5'", QString(), false, 0, true), ExitCodeFlag | 5);
    // The program inherits the standard handles: keep it short.
    EXPECT_EQ(ShellExecuteAndWait("sleep", "2", QString(), false, -300, false), int(WAIT_TIMEOUT));
    EXPECT_EQ(ShellExecuteAndWait("/vx/no/such/file", QString(), QString(), false, 0, true),
              int(ERROR_FILE_NOT_FOUND));
}

TEST(WinExecute, RunElevatedInAnElevatedProcessDoesNothing)
{
    if (!IsProcessElevated())
        GTEST_SKIP() << "would start pkexec";
    EXPECT_FALSE(RunElevated("true", QString()));
}

} // namespace

namespace {

TEST(WinExecute, CapturedTextIsShownWhenNoListIsGiven)
{
    THeadlessMessageHandler handler;
    // The handler is a local object, so it has to be unregistered before the function returns.
    SetMessageHandler(&handler);
    EXPECT_EQ(RunProcessWithOutput("echo", "echo shown", QString(), epCapture | epShowText, 5000, true, nullptr), 0);
    EXPECT_EQ(RunProcessWithOutput("true", "true", QString(), epCapture | epShowText, 5000, true, nullptr), 0);
    SetMessageHandler(nullptr);
    const QList<TMessageRecord> records = handler.Records();
    ASSERT_EQ(records.size(), 1); // nothing for an empty text
    EXPECT_TRUE(records[0].Text.contains("shown"));
    EXPECT_EQ(records[0].Caption, "echo");
}

} // namespace

namespace {

// The output of a conversation, answering every question (a piece that ends
// in ": ") with the next of Answers; input closed after the last one.
struct Answerer
{
    // Used up from the front; the handler closes the input right after writing the last one.
    QList<QByteArray> Answers;
    QByteArray Output;
    // Lets a test see that the handler was never called.
    int Calls = 0;

    TOutputHandler Handler()
    {
        // The lambda holds a pointer to this object, which must therefore stay in place until the
        // conversation is over.
        return [this](const QByteArray &Piece, TProgramInput &Input) {
            ++Calls;
            Output += Piece;
            // Looks at everything collected so far, not at the piece alone, so a question split as
            // "Name:" and " " is still recognised.
            if (!Output.endsWith(": ") || Answers.isEmpty())
                return;
            Input.Write(Answers.takeFirst());
            if (Answers.isEmpty())
                Input.Close();
        };
    }
};

QString WriteScript(const QTemporaryDir &Dir, const char *Text)
{
    const QString path = Dir.filePath("conversing");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Text);
    // Linux refuses to run a file that is still open for writing, so it is closed before anyone
    // starts it.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(WinExecuteConversation, AnswersGoOnlyThroughStandardInput)
{
    QTemporaryDir dir;
    // Each way to go wrong has its own exit code: 2 and 3 for an answer that did not arrive, 4 for
    // an input still open after the last answer.
    const QString script = WriteScript(dir, R"(#!/bin/sh
printf 'args: %s\n' "$*"
printf 'env: %s %s %s\n' "$LC_ALL" "$VX_PROBE" "$VX_OUTER"
printf 'Name: '
read name || exit 2
printf 'Secret: '
read secret || exit 3
[ "$secret" = 'open sesame' ] && echo "hello $name"
if read more; then exit 4; fi
)");
    const QByteArray oldLcAll = qgetenv("LC_ALL");
    // Three cases for the environment: LC_ALL is set outside and overridden by the setup, VX_OUTER
    // is inherited, and VX_PROBE=a=b is split at the first "=" so that its value is a=b.
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("VX_OUTER", "outer");
    Answerer a;
    a.Answers = {"alice\n", "open sesame\n"};
    TConversationSetup setup;
    setup.Args = {"conversing", "--user", "alice"};
    setup.Environment = {"LC_ALL=C", "VX_PROBE=a=b"};
    setup.TimeOut = 30000;
    EXPECT_EQ(RunConversation(script, setup, a.Handler()), 0) << a.Output.constData();
    if (oldLcAll.isEmpty())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", oldLcAll);
    qunsetenv("VX_OUTER");
    // Answers come through a pipe and are not echoed, so "Name: " and "Secret: " stand side by
    // side.
    EXPECT_EQ(a.Output, "args: --user alice\nenv: C a=b outer\nName: Secret: hello alice\n");
}

TEST(WinExecuteConversation, EndsAndOutputs)
{
    const struct
    {
        const char *Name;
        const char *Script;
        // False runs the program without input: its first read meets the end of file.
        bool Input;
        int Expected;
        QByteArray Output;
        QByteArray Errors;
    } cases[] = {
        {"exit code and standard error apart", "echo out; echo err >&2; exit 3", true, ExitCodeFlag | 3, "out\n",
         "err\n"},
        {"killed by a signal", "echo before; kill -9 $$", true, ExitCodeFlag | (128 + 9), "before\n", ""},
        {"standard output closed early", "echo early; exec >&-; sleep 0.2; echo late >&2; exit 4", true,
         ExitCodeFlag | 4, "early\n", "late\n"},
        {"answered and closed", "printf 'Go: '; cat; echo done", true, 0, "Go: yes\ndone\n", ""},
        {"no input", "if read x; then echo got; else echo eof; fi", false, 0, "eof\n", ""},
        // Writing to a program that closed its input must not end this process.
        {"input closed by the program", "exec <&-; printf 'Go: '; sleep 0.2; echo after", true, 0, "Go: after\n", ""},
    };
    for (const auto &c : cases) {
        Answerer a;
        // Only scripts that print "Go: " use this answer; in the others the handler just collects
        // output.
        a.Answers = {"yes\n"};
        TConversationSetup setup;
        setup.Args = {"sh", "-c", c.Script};
        setup.TimeOut = 30000;
        setup.Input = c.Input;
        QByteArray errors = "old";
        EXPECT_EQ(RunConversation("sh", setup, a.Handler(), &errors), c.Expected) << c.Name;
        EXPECT_EQ(a.Output, c.Output) << c.Name;
        EXPECT_EQ(errors, c.Errors) << c.Name;
    }
}

TEST(WinExecuteConversation, InputLargerThanThePipeIsWrittenAsTheProgramReads)
{
    Answerer a;
    // 4 MiB, far beyond a pipe's capacity. cat sends everything back while it reads, so writing it
    // all before reading would block both sides: cat on its full output, this process on its full
    // input.
    const QByteArray big(4 << 20, 'x');
    a.Answers = {big};
    TConversationSetup setup;
    setup.Args = {"sh", "-c", "printf 'Go: '; cat"};
    setup.TimeOut = 60000;
    EXPECT_EQ(RunConversation("sh", setup, a.Handler()), 0);
    // The 4 extra bytes are the question "Go: ".
    EXPECT_EQ(a.Output.size(), 4 + big.size());
    EXPECT_TRUE(a.Output.endsWith("xxx"));
}

TEST(WinExecuteConversation, AProgramThatNeverEndsIsKilledAtTheTimeOut)
{
    Answerer a;
    // Far more than the pipe holds, never read: the wait must not hang on it.
    a.Answers = {QByteArray(4 << 20, 'x')};
    TConversationSetup setup;
    // The shell prints its own process number and exec keeps that number for sleep, so the first
    // output line names the process that has to be killed.
    setup.Args = {"sh", "-c", "printf '%s\\nAnswer: ' $$; exec sleep 100"};
    setup.TimeOut = 500;
    EXPECT_EQ(RunConversation("sh", setup, a.Handler()), int(WAIT_TIMEOUT));
    const pid_t pid = a.Output.left(a.Output.indexOf('\n')).toInt();
    // This must be checked before kill: a pid of 0 would address the test's own process group.
    ASSERT_GT(pid, 0) << a.Output.constData();
    QElapsedTimer t;
    t.start();
    // Signal 0 sends nothing and only asks whether the process exists. A killed process counts as
    // existing until it is reaped, hence the polling.
    while (::kill(pid, 0) == 0 && t.elapsed() < 20000)
        QThread::msleep(20);
    EXPECT_NE(::kill(pid, 0), 0) << "still running";
    // ESRCH means there is no such process, as opposed to one that may not be signalled.
    EXPECT_EQ(errno, ESRCH);
}

TEST(WinExecuteConversation, StartFailures)
{
    // An environment entry needs a name before its "=": "NOVALUE" has no "=" and "=x" has an empty
    // name. Both are rejected although the program itself exists.
    const struct
    {
        QString Program;
        QStringList Environment;
        int Expected;
    } cases[] = {
        {"vx-no-such-program-here", {}, int(ERROR_FILE_NOT_FOUND)},
        {"true", {"NOVALUE"}, int(ERROR_INVALID_PARAMETER)},
        {"true", {"=x"}, int(ERROR_INVALID_PARAMETER)},
    };
    for (const auto &c : cases) {
        Answerer a;
        TConversationSetup setup;
        setup.Environment = c.Environment;
        EXPECT_EQ(RunConversation(c.Program, setup, a.Handler()), c.Expected) << c.Program.toStdString();
        EXPECT_EQ(a.Calls, 0);
    }
}

} // namespace
