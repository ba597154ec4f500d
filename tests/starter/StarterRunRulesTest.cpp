// The rules of a group run: the main program's command lines, its exit
// codes as messages, the end-action lines and the starter's exit status.
#include "core/sys/WinExecute.h"
#include "starter/StarterRun.h"
#include "tests/support/TestSupport.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Pins down the starter's rules by calling its functions directly, without starting the main
// program. Most checks compare returned text or numbers with tables: command lines are built and
// split again, wait results become messages and exit codes, account names are taken apart. The run
// log test is the one that writes to disk, and it changes the limits of the whole test process for
// a moment. The tests share no state and can run in any order.
TEST(StarterRunRules, GroupCommandLine)
{
    // The delay is not set here; it appears as -wait:5 in the rows with status 1 and 3 and is left
    // out for 0, 2 and 4.
    TTaskProperties g("G");
    struct Case
    {
        // Selects the -prompt word: 0 quiet, 1 delay, 2 wait, 3 error, 4 silent.
        int Status;
        bool NoSplash, PlaySound, RunAs;
        const char *LogDir;
        const char *Ini;
        const char *Expected;
    } cases[] = {
        {1, false, false, false, "", "", "/opt/vx/Voskarex -startapp:vxstarter -prompt:delay -nosound -wait:5 -force -noaction"},
        {0, true, true, true, "", "", "/opt/vx/Voskarex -startapp:vxstarter -prompt:quiet -hide -elevate -force -noaction"},
        {2, false, true, false, "/logs", "/cfg/", "/opt/vx/Voskarex -startapp:vxstarter -prompt:wait -ini:/cfg/ -logdir:/logs -force -noaction"},
        {3, false, true, false, "/my logs", "", "/opt/vx/Voskarex -startapp:vxstarter -prompt:error \"-logdir:/my logs\" -wait:5 -force -noaction"},
        {4, false, true, false, "", "", "/opt/vx/Voskarex -startapp:vxstarter -prompt:silent -force -noaction"},
    };
    for (const Case &c : cases) {
        // One object serves all rows, so each field that varies is assigned every time and nothing
        // carries over from the row before.
        g.Status = c.Status;
        g.NoSplash = c.NoSplash;
        g.PlaySound = c.PlaySound;
        g.RunAs = c.RunAs;
        g.AltLogDir = QString::fromUtf8(c.LogDir);
        // For "/my logs" the quotes enclose the whole option, "-logdir:/my logs", and not just its
        // value.
        EXPECT_EQ(BuildGroupCommandLine(g, "/opt/vx/Voskarex", QString::fromUtf8(c.Ini)), QString::fromUtf8(c.Expected));
    }
    // A program path with a blank is one word.
    g.Status = 4;
    const QString line = BuildGroupCommandLine(g, "/opt/my vx/Voskarex", "/my cfg/");
    const QStringList words = SplitCommandLine(line);
    EXPECT_EQ(words.value(0), "/opt/my vx/Voskarex");
    EXPECT_TRUE(words.contains("-ini:/my cfg/"));
}

TEST(StarterRunRules, ParallelCommandLines)
{
    // Positions 0 and 2 ticked, 1 not, start delay 10.
    EXPECT_EQ(ParallelTaskCommandLine("vx", 0, 10, "/t/a.buj"), "vx -xinst:1 /t/a.buj");
    // The delay is position times start delay, 2 * 10 = 20, and the instance number is position +
    // 1. A product of 0 drops the -delay option, as for position 0 or a start delay of 0.
    EXPECT_EQ(ParallelTaskCommandLine("vx", 2, 10, "/t/c.buj"), "vx -delay:20 -xinst:3 /t/c.buj");
    EXPECT_EQ(ParallelTaskCommandLine("vx", 2, 0, "/t/c.buj"), "vx -xinst:3 /t/c.buj");
    EXPECT_EQ(ParallelTaskCommandLine("vx", 1, 5, "/t/my task.buj"), "vx -delay:5 -xinst:2 \"/t/my task.buj\"");
    EXPECT_EQ(SequentialCommandLine("vx", {"/t/a.buj", "/t/b c.buj"}), "vx /t/a.buj \"/t/b c.buj\"");
    // A round trip: quotes and backslash are escaped on building and come back unchanged as word
    // 1, after the program.
    EXPECT_EQ(SplitCommandLine(SequentialCommandLine("vx", {"/t/\"odd\" \\name.buj"})).value(1),
              "/t/\"odd\" \\name.buj");
}

TEST(StarterRunRules, ExitCodes)
{
    struct Case
    {
        // ExitCodeFlag marks a program that ran and ended with the code in the lower bits. Codes
        // without a text of their own, such as 9 or 128 + 9 = 137, keep their value and get the
        // "Unexpected error" message.
        int Wait;
        int Result;
        const char *Msg;
    } cases[] = {
        {0, 0, ""},
        {ExitCodeFlag | 1, 1, "Error reported by Voskara: Task not found!"},
        {ExitCodeFlag | 4, 4, "Error reported by Voskara: Errors during backup!"},
        {ExitCodeFlag | 5, 5, "Error reported by Voskara: The backup was aborted by the user or due to an error!"},
        {ExitCodeFlag | 6, 6, "Error reported by Voskara: Invalid task configuration!"},
        {ExitCodeFlag | 9, 9, "Error reported by Voskara: Unexpected error!"},
        // Killed by SIGKILL.
        {ExitCodeFlag | (128 + 9), 137, "Error reported by Voskara: Unexpected error!"},
    };
    for (const Case &c : cases) {
        QString msg;
        EXPECT_EQ(MainProgramResult(c.Wait, msg), c.Result);
        EXPECT_EQ(msg, QString::fromUtf8(c.Msg));
    }
    QString msg;
    // Without the flag, 6 is a failure to execute and not the program's own code 6, so the result
    // is 8 with a different message.
    EXPECT_EQ(MainProgramResult(6, msg), 8);
    EXPECT_TRUE(msg.startsWith("Error on executing Voskara: ")) << msg.toStdString();

    // Code 4 depends on the second argument, shown for 1 but not for 2 or 3; code 5 is shown for
    // both 0 and 3.
    EXPECT_TRUE(ShowsInteractiveError(5, 0));
    EXPECT_TRUE(ShowsInteractiveError(4, 1));
    EXPECT_FALSE(ShowsInteractiveError(4, 2));
    EXPECT_FALSE(ShowsInteractiveError(4, 3));
    EXPECT_TRUE(ShowsInteractiveError(5, 3));

    EXPECT_EQ(StarterExitCode(false, false, 0), 0);
    EXPECT_EQ(StarterExitCode(false, false, 2), 4);
    // The second flag outranks the error count: one error alone would give 4.
    EXPECT_EQ(StarterExitCode(false, true, 1), 5);
    EXPECT_EQ(StarterExitCode(true, false, 0), 4);
}

TEST(StarterRunRules, AccountsAndLines)
{
    QString domain, user;
    // The first backslash separates; later ones belong to the user name.
    SplitAccount("dom\\name\\x", domain, user);
    EXPECT_EQ(domain, "dom");
    EXPECT_EQ(user, "name\\x");
    // The variables still hold the previous result, so this also checks that the domain is
    // cleared.
    SplitAccount("name", domain, user);
    EXPECT_TRUE(domain.isEmpty());
    EXPECT_EQ(user, "name");

    const QString me = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    EXPECT_TRUE(IsOwnAccount(""));
    EXPECT_TRUE(IsOwnAccount(me));
    EXPECT_TRUE(IsOwnAccount(".\\" + me));
    EXPECT_TRUE(IsOwnAccount(QSysInfo::machineHostName() + "\\" + me));
    EXPECT_FALSE(IsOwnAccount("otherhost-x\\" + me));
    EXPECT_FALSE(IsOwnAccount(me + "x"));

    // A shutdown, restart or log-off decides the line even if a suspend mode is set as well.
    EXPECT_EQ(EndActionLine(dmShutdown, TSuspendMode::smStandby), "  ==> The system will be shut down!");
    EXPECT_EQ(EndActionLine(dmRestart, TSuspendMode::smNone), "  ==> The system will be restarted!");
    EXPECT_EQ(EndActionLine(dmLogOff, TSuspendMode::smNone), "  ==> The user will be logged off!");
    EXPECT_EQ(EndActionLine(dmNone, TSuspendMode::smHibernate), "  ==> The system will enter the hibernate state!");
    EXPECT_EQ(EndActionLine(dmNone, TSuspendMode::smStandby), "  ==> The system will enter the standby state!");
    EXPECT_EQ(EndActionLine(dmPowerOff, TSuspendMode::smStandby), "");
    EXPECT_EQ(EndActionLine(dmNone, TSuspendMode::smNone), "");
    EXPECT_EQ(ErrorCountText(1), "1 error");
    EXPECT_EQ(ErrorCountText(3), "3 errors");
}

// A run log that meets a full file system keeps the earlier runs whole and
// leaves no half block for the next run's lines to run into.
TEST(StarterRunRules, RunLogOnAFullDisk)
{
    QTemporaryDir tmp;
    const QString log = tmp.filePath("VxStarter.log");
    ASSERT_TRUE(AppendRunLog(log, {"first run", "  *** error"}, 0));
    const QByteArray kept = vxtest::ReadFile(log);
    EXPECT_EQ(kept, "first run\n  *** error\n\n");

    // The file size limit stands in for the full disk: the write stops
    // part-way with an error.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error the code
    // can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The log holds 23 bytes, so the limit is 33 and the 200 characters cannot fit. The hard limit
    // stays as it was, since an ordinary user could not raise it again.
    small.rlim_cur = rlim_t(kept.size() + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = AppendRunLog(log, {QString(200, 'x')}, 0);
    // The limit holds for every file the process writes, so it is lifted before the checks report
    // anything.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    // The bytes that did fit must be gone again, or the third run would continue the broken line.
    EXPECT_EQ(vxtest::ReadFile(log), kept);

    ASSERT_TRUE(AppendRunLog(log, {"third run"}, 0));
    EXPECT_EQ(vxtest::ReadFile(log), kept + "third run\n\n");
}

} // namespace
