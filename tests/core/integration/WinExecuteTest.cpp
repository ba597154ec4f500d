#include "core/MsgDialogs.h"
#include "core/SystemErrors.h"
#include "core/WinApiUtils.h"
#include "core/WinExecute.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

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
        QStringList output{"old"};
        const int result = ExecuteConsoleProgram(QString::fromUtf8(c.CmdLine), QString(), c.Flags, 10000, true, &output);
        EXPECT_EQ(result, c.Expected) << c.Name;
        EXPECT_EQ(output, c.Output) << c.Name;
    }
}

TEST(WinExecute, StartFailuresAreSystemErrors)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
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
    EXPECT_EQ(output.last().size(), 63);
}

TEST(WinExecute, OnlyTheEndOfALongOutputIsKept)
{
    QStringList output;
    // 8 MiB of lines, then a last line: read to the end, kept from the end.
    const int result = ExecuteConsoleProgram("sh -c 'yes 0123456789abcdef | head -c 8388608; echo; echo end'",
                                             QString(), epCapture, 0, true, &output);
    EXPECT_EQ(result, 0);
    ASSERT_GT(output.size(), 2);
    EXPECT_EQ(output.first(), "… output shortened");
    EXPECT_EQ(output.last(), "end");
    qsizetype kept = 0;
    for (qsizetype i = 1; i < output.size() - 1; ++i) {
        kept += output[i].size() + 1;
        if (i < output.size() - 2) {
            ASSERT_EQ(output[i], "0123456789abcdef") << i; // whole lines only
        }
    }
    EXPECT_LE(kept, MaxCapturedOutput);
    EXPECT_GT(kept, MaxCapturedOutput - 100);
}

TEST(WinExecute, TimeOutLeavesTheProgramRunning)
{
    QElapsedTimer t;
    t.start();
    QStringList output{"old"};
    EXPECT_EQ(ExecuteConsoleProgram("sleep 101.5", QString(), epCapture, 1000, true, &output), int(WAIT_TIMEOUT));
    EXPECT_LT(t.elapsed(), 50000);
    EXPECT_TRUE(output.isEmpty());
    // Still running, as intended; the test cleans up after itself.
    EXPECT_EQ(QProcess::execute("pkill", {"-f", "^sleep 101.5$"}), 0);
}

TEST(WinExecute, OwnConsoleProgramIsKilledAfterTheWait)
{
    QTemporaryDir dir;
    const QString mark = dir.filePath("mark");
    // Without the kill the program would create the mark after its sleep.
    EXPECT_EQ(ExecuteConsoleProgram("sh -c 'sleep 2; touch " + mark + "'", QString(), epCapture | epOwnConsole,
                                    300, true, nullptr),
              int(WAIT_TIMEOUT));
    QThread::sleep(3);
    EXPECT_FALSE(QFile::exists(mark));
}

TEST(WinExecute, CancelEndsAWaitWithoutTimeOut)
{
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
    EXPECT_EQ(output, QStringList{QDir(dir.path()).canonicalPath()});
    EXPECT_EQ(QDir::currentPath(), before);
}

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

TEST(WinExecute, WaitForProcessKeepsTheHandleUntilAResult)
{
    const TProcessHandle h = StartProcess("sh -c 'sleep 0.5; exit 4'", QString());
    ASSERT_NE(h, 0);
    EXPECT_EQ(WaitForProcess(h, 100, false), int(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForProcess(h, 0, false), ExitCodeFlag | 4);
    EXPECT_EQ(WaitForProcess(h, 0, false), int(ERROR_INVALID_HANDLE));

    const TProcessHandle ok = StartProcess("true", QString());
    EXPECT_EQ(WaitForProcess(ok, 10000, true), 0);

    EXPECT_THROW(StartProcess("vx-no-such-program-here", QString()), EProcessError);
    try {
        StartProcessAsUser("someone", QString(), "secret", "true", QString());
        FAIL() << "no exception";
    } catch (const EProcessError &e) {
        EXPECT_EQ(e.Code(), int(ERROR_CALL_NOT_IMPLEMENTED));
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
    SetMessageHandler(&handler);
    EXPECT_EQ(RunProcessWithOutput("echo", "echo shown", QString(), epCapture | epShowText, 5000, true, nullptr), 0);
    EXPECT_EQ(RunProcessWithOutput("true", "true", QString(), epCapture | epShowText, 5000, true, nullptr), 0);
    SetMessageHandler(nullptr);
    const QList<TMessageRecord> records = handler.Records();
    ASSERT_EQ(records.size(), 1); // nothing for an empty text
    EXPECT_TRUE(records[0].Text.contains("shown"));
    EXPECT_TRUE(records[0].Text.startsWith("echo"));
}

} // namespace
