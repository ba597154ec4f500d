// Programs run before and after a backup: real programs started through the
// process runner.
#include "core/sys/InitProg.h"
#include "core/seams/MsgDialogs.h"
#include "core/seams/ProgressSink.h"
#include "core/seams/SecretPrompt.h"
#include "core/sys/WinApiUtils.h"
#include "core/sys/WinExecute.h"
#include "engine/task/BuTask.h"
#include "tests/engine/TaskLogFixture.h"

#include <QElapsedTimer>

#include <csignal>
#include <QProcess>
#include <QTimer>

namespace {

// Types a scripted password and keeps what it was asked.
class TScriptedPrompt : public TSecretPrompt
{
public:
    TModalResult InputPassword(QPoint, const QString &Title, const QString &Prompt, bool, bool, QString &Pwd,
                               int &) override
    {
        // Title and prompt are joined by "|" so that a test can check both with one comparison.
        Asked << Title + "|" + Prompt;
        Pwd = Typed;
        return mrOk;
    }
    TModalResult InputLogon(const QString &, const QString &, bool, QString &, QString &) override { return mrCancel; }

    QString Typed;
    QStringList Asked;
};

// Runs commands through a task with an open log. The messages a run would show are recorded
// instead, so a test can check the result, the log and the dialogs of one command.
class ExternalProg : public vxtest::TaskLogTest
{
protected:
    void SetUp() override
    {
        // Goes first: it moves the program-wide log and task folders into the temporary tree
        // before the log is opened.
        TaskLogTest::SetUp();
        SetMessageHandler(&Messages);
        ASSERT_EQ(Task.OpenLogFile(3, "prog.log", true), 0);
    }
    // The handler is a member of this fixture and a prompt is local to its test, so the
    // program-wide pointers must not outlive them. The reset clears a stop request left in the
    // shared run control.
    void TearDown() override
    {
        SetMessageHandler(nullptr);
        SetSecretPrompt(nullptr);
        GetProgressSink()->RunControl().Reset();
        TaskLogTest::TearDown();
    }
    // Status -1 stands for a program before the backup; 0 and above is the state of a finished
    // backup. Wait holds the ExtProg flags together with the time-out, so ExtProgEnabled | 1 is an
    // enabled program with a time-out of 1.
    TExtProgResult Run(const QString &Command, int ErrorLevel, int Wait, int Status = -1,
                       TInteraction InterAct = iaQuiet)
    {
        TExtProgResult res;
        Task.RunExternalProgram({Command, ErrorLevel, Wait}, InterAct, Status, res);
        return res;
    }
    QStringList Lines()
    {
        // Lines still held by the task would be missing from the file without this flush.
        Task.FlushLogFile(0);
        return LogLines(Task.LastLogFile);
    }
    QString AllText()
    {
        // Reads the temporary log as well, so that a text that must not be written anywhere is
        // looked for in both files.
        Task.FlushLogFile(0);
        return QString::fromUtf8(vxtest::ReadFile(Task.LastLogFile) + vxtest::ReadFile(Task.TempLogName));
    }

    TBuTask Task;
    THeadlessMessageHandler Messages;
};

TEST_F(ExternalProg, ExitCodesAgainstErrorLevelAndConditions)
{
    struct TCase
    {
        const char *Name;
        QString Command;
        // Before the backup this is the lowest exit code that is rejected: with 3, code 2 is
        // accepted and 3 is not. After the backup the cases use the Post constants, which either
        // ignore the exit code or let it count.
        int ErrorLevel;
        int Status; // -1 before the backup
        int ResStatus;
        int Code;
        QString Line;
    } const cases[] = {
        {"success", "sh -c 'exit 0'", 1, -1, ExtProgDone, 0, "  ### External program was successful: sh -c 'exit 0'"},
        {"before, below the error level", "sh -c 'exit 2'", 3, -1, ExtProgDone, 2,
         "  ### External program (sh -c 'exit 2') returned accepted errorlevel: 2"},
        {"before, at the error level", "sh -c 'exit 3'", 3, -1, ExtProgRejected, 3,
         "  ### Error executing: sh -c 'exit 3' -> Returned errorlevel = 3"},
        {"after, exit code ignored", "sh -c 'exit 5'", PostIgnoreErrorLevel, 0, ExtProgDone, 5,
         "  ### External program (sh -c 'exit 5') returned accepted errorlevel: 5"},
        {"after, exit code counts", "sh -c 'exit 5'", PostCondError, 0, ExtProgRejected, 5,
         "  ### Error executing: sh -c 'exit 5' -> Returned errorlevel = 5"},
        {"killed by a signal", "sh -c 'kill -9 $$'", 1, -1, ExtProgRejected, 137,
         "  ### Error executing: sh -c 'kill -9 $$' -> Returned errorlevel = 137"},
    };
    // A program killed by a signal is reported as 128 plus the signal's number: kill -9 gives 137,
    // which is above the error level of 1.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The log grows over all cases, so only the lines from here on belong to this one: the
        // start and the result.
        const qsizetype before = Lines().size();
        const TExtProgResult res = Run(c.Command, c.ErrorLevel, ExtProgEnabled, c.Status);
        EXPECT_EQ(res.Status, c.ResStatus);
        EXPECT_EQ(res.Code, c.Code);
        const QStringList lines = Lines().mid(before);
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "  ### Starting external program: " + c.Command);
        EXPECT_EQ(lines[1], c.Line);
    }
}

TEST_F(ExternalProg, RejectedExitCodeIsShownWhenTheRunMayAsk)
{
    Run("sh -c 'exit 4'", 1, ExtProgEnabled, -1, iaPrompt);
    ASSERT_EQ(Messages.Records().size(), 1);
    EXPECT_EQ(Messages.Records()[0].Text, "Error executing:\r\nsh -c 'exit 4'\r\nReturned errorlevel = 4");
    // The same failure in a quiet run adds no message, so the count stays at 1.
    Run("sh -c 'exit 4'", 1, ExtProgEnabled, -1, iaQuiet);
    EXPECT_EQ(Messages.Records().size(), 1);
}

TEST_F(ExternalProg, NothingRunsWithoutCommandOrEnabledBit)
{
    for (const TExternalProg &p : {TExternalProg{"", 1, ExtProgEnabled},
                                   TExternalProg{"sh -c 'touch " + Path("ran") + "'", 1, 0}}) {
        // Filled with values that are not expected, to show that the call sets both fields even
        // when it runs nothing.
        TExtProgResult res{7, 7};
        Task.RunExternalProgram(p, iaQuiet, -1, res);
        EXPECT_EQ(res.Status, ExtProgNotRun);
        EXPECT_EQ(res.Code, 0);
    }
    // The second command would have created this file, so its absence shows that the missing
    // enabled bit stopped it.
    EXPECT_FALSE(Exists("ran"));
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(ExternalProg, ProgramsThatAreNotFound)
{
    // These files exist in the task folder and are still reported as not found: being there is not
    // enough for a script that nothing here can run.
    Write("tasks/job.bat");
    Write("tasks/job.vbs");
    Write("tasks/job.ps1");
    QStringList commands = {"no-such-program-here --x", "job.bat arg", "job.vbs", "missing.sh"};
    // With pwsh installed the script could be started, so the case is valid only without it.
    if (FindProgram("pwsh").isEmpty())
        commands << "job.ps1";
    for (const QString &cmd : commands) {
        SCOPED_TRACE(cmd.toStdString());
        const qsizetype before = Lines().size();
        EXPECT_EQ(Run(cmd, 1, ExtProgEnabled).Status, ExtProgNotFound);
        EXPECT_EQ(Lines().mid(before), QStringList({"  ### External program not found: " + cmd}));
    }
    // The quiet runs above showed nothing, so the single record is this one's.
    Run("job.bat", 1, ExtProgEnabled, -1, iaErrorPrompt);
    ASSERT_EQ(Messages.Records().size(), 1);
    EXPECT_EQ(Messages.Records()[0].Text, "External program not found:\r\njob.bat");
}

TEST_F(ExternalProg, ShellScriptBelowTheTaskFolderGetsItsArgumentsWhole)
{
    MkDir("tasks/my scripts");
    // Writes its own path and each argument followed by "|", then the working folder. An argument
    // split at its blank would show up as an extra "|".
    vxtest::WriteFile(Path("tasks/my scripts/pre.sh"),
                      "printf '%s|' \"$0\" \"$@\" > \"$OUT\"; pwd >> \"$OUT\"\n");
    // The program inherits the variable from the test process, which is why it is removed again
    // right after the run.
    qputenv("OUT", QFile::encodeName(Path("out.txt")));
    Task.BaseDest = Path("dest dir");
    // %dest% is unquoted and its value contains a blank, yet it must arrive as one argument. The
    // relative script name is looked up below the task folder, which is also the working folder,
    // and the status 4 becomes the text "4".
    const TExtProgResult res = Run("'my scripts/pre.sh' %dest% \"two words\" %status%", 1, ExtProgEnabled, 4);
    qunsetenv("OUT");
    EXPECT_EQ(res.Status, ExtProgDone);
    EXPECT_EQ(vxtest::ReadFile(Path("out.txt")).toStdString(),
              (Path("tasks/my scripts/pre.sh") + "|" + Path("dest dir") + "|two words|4|" + Path("tasks") + "\n")
                  .toStdString());
}

TEST_F(ExternalProg, TimeOut)
{
    struct TCase
    {
        int Wait;
        int Status;
    } const cases[] = {{ExtProgEnabled | 1, ExtProgFailed}, {ExtProgEnabled | ExtProgIgnoreTimeout | 1, ExtProgDone}};
    for (const TCase &c : cases) {
        QElapsedTimer timer;
        timer.start();
        const TExtProgResult res = Run("sleep 4", 1, c.Wait);
        // A little under the full second, to leave room for timer inaccuracy.
        EXPECT_GE(timer.elapsed(), 900);
        // Ignoring the time-out changes only the status: the code 258 and the log line are the
        // same in both cases.
        EXPECT_EQ(res.Status, c.Status);
        EXPECT_EQ(res.Code, 258);
        EXPECT_EQ(Lines().last(), "  ### Time out executing external program: sleep 4");
    }
}

TEST_F(ExternalProg, TimeOutQuestionLetsTheBackupGoOn)
{
    // The headless handler answers the question with Cancel: no.
    EXPECT_EQ(Run("sleep 4", 1, ExtProgEnabled | 1, -1, iaPrompt).Status, ExtProgFailed);
    ASSERT_EQ(Messages.Records().size(), 1);
    EXPECT_EQ(Messages.Records()[0].Text, "Time out executing external program: sleep 4\r\nContinue backup?");
}

TEST_F(ExternalProg, StopRequestEndsTheWait)
{
    // Locks the run control with status 2 while the program is waited for; the end of the wait
    // must bring it back to 0.
    Task.ShowExtProgPrompt("External program before backup", "sleep 20");
    TRunControl &control = GetProgressSink()->RunControl();
    EXPECT_EQ(control.LockStatus(), 2);
    // The timer fires only if events are processed in this thread, so the request arrives only
    // because the wait keeps handling them.
    QTimer::singleShot(300, [&] { control.RequestStopProgram(); });
    QElapsedTimer timer;
    timer.start();
    const TExtProgResult res = Run("sleep 20", 1, ExtProgEnabled); // no time-out of its own
    // Well below the 20 seconds of the sleep: the wait ended by the request and not with the
    // program.
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(res.Status, ExtProgFailed);
    EXPECT_EQ(res.Code, 258);
    EXPECT_EQ(control.LockStatus(), 0);
}

TEST_F(ExternalProg, PasswordReachesTheProgramButNoText)
{
    TScriptedPrompt prompt;
    // A shell would act on the semicolon, the $( ) and the quotes, and a second expansion would
    // replace %username%. The password arrives unchanged only if neither happens.
    prompt.Typed = "s3cr;t $(touch pwned) %username% \"q\"";
    SetSecretPrompt(&prompt);
    const QString out = Path("pwd.txt");
    // The "sh" after the script is its $0, so the password is $1 and the file $2. Exit code 3 is
    // above the error level, which forces the error texts that are searched for the password
    // below.
    const QString command = "sh -c 'printf %s \"$1\" > \"$2\"; exit 3' sh %password% " + out;
    const TExtProgResult res = Run(command, 1, ExtProgEnabled, -1, iaPrompt);
    EXPECT_EQ(res.Status, ExtProgRejected);
    EXPECT_EQ(QString::fromUtf8(vxtest::ReadFile(out)), prompt.Typed);
    // The working folder is the task folder, so a touch run from the password would have left its
    // file there.
    EXPECT_FALSE(Exists("tasks/pwned"));

    // The command as texts may show it, with a placeholder where the password went.
    const QString shown = "sh -c 'printf %s \"$1\" > \"$2\"; exit 3' sh <password prompt> " + out;
    ASSERT_EQ(prompt.Asked.size(), 1);
    EXPECT_EQ(prompt.Asked[0], "External program before backup|Executing the external program:\r\n" + shown
                                   + "\r\nrequires a password!");
    const QString text = AllText();
    EXPECT_FALSE(text.contains("s3cr;t"));
    EXPECT_TRUE(text.contains("  ### Error executing: " + shown + " -> Returned errorlevel = 3")) << text.toStdString();
    for (const TMessageRecord &m : Messages.Records())
        EXPECT_FALSE(m.Text.contains("s3cr;t"));
}

TEST_F(ExternalProg, CancelledPasswordPromptRunsNothing)
{
    // Without anybody to answer, the prompt is a cancel.
    const TExtProgResult res = Run("sh -c 'touch " + Path("ran") + "' %password%", 1, ExtProgEnabled);
    EXPECT_EQ(res.Status, ExtProgFailed);
    EXPECT_FALSE(Exists("ran"));
    // One line says why, with the placeholder in place of a password.
    EXPECT_EQ(Lines(), QStringList{"  ### No password was given for the external program, the backup was not started: sh -c 'touch "
                                   + Path("ran") + "' <password prompt>"});
}

TEST_F(ExternalProg, ExitCodeThatCannotBeReadIsNoSuccess)
{
    // A parent that ignores SIGCHLD passes that on: the system then reaps
    // the program itself and its exit code is gone.
    const auto previous = std::signal(SIGCHLD, SIG_IGN);
    const TExtProgResult res = Run("sh -c 'exit 0'", 1, ExtProgEnabled);
    // Put back before the checks, as later programs need their exit codes to be readable.
    std::signal(SIGCHLD, previous);
    EXPECT_EQ(res.Status, ExtProgFailed);
    EXPECT_EQ(Lines().last(), "  ### Error executing: sh -c 'exit 0' -> exit code unknown");
}

TEST_F(ExternalProg, ElevationIsNotAskedForWhenElevatedAlready)
{
    if (!IsProcessElevated())
        GTEST_SKIP() << "needs an elevated test run";
    // With the rights already there, the flag changes nothing and the program runs as usual.
    const TExtProgResult res = Run("sh -c 'exit 0'", 1, ExtProgEnabled | ExtProgAskAdmin);
    EXPECT_EQ(res.Status, ExtProgDone);
}

TEST_F(ExternalProg, HiddenCommandLine)
{
    // The log then names the program by a fixed text instead of its command line.
    Task.CmdEnc = 1;
    Run("sh -c 'exit 0'", 1, ExtProgEnabled);
    EXPECT_EQ(Lines().last(), "  ### External program was successful: Hidden command line");
}

TEST_F(ExternalProg, ProgramMayWriteToTheLog)
{
    Task.WriteToLog("before");
    // The program has to end its line with CR LF itself, because LogLines rejects a line without
    // it.
    const TExtProgResult res = Run("sh -c 'printf \"from program\\r\\n\" >> \"$1\"' sh %logfile%", 1, ExtProgEnabled);
    EXPECT_EQ(res.Status, ExtProgDone);
    Task.WriteToLog("after");
    const QStringList lines = Lines();
    // In order: "before", the start line, the program's own line, the result and "after". The
    // program's line stands third only if the task wrote its earlier lines to the file before
    // starting it.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "before");
    EXPECT_EQ(lines[2], "from program");
    EXPECT_TRUE(lines[3].startsWith("  ### External program was successful: "));
    EXPECT_EQ(lines[4], "after");
}

TEST_F(ExternalProg, PlaceholdersOfTheCommandLine)
{
    Task.ActTaskName = "/t/Daily.buj";
    Task.BaseDest = "/mnt/backup";
    Task.ActZipName = "/mnt/backup/VX.zip";
    UserName = "alice";
    // Taken before the loop, as the name the log has now is what %logfile% must give.
    const QString log = Task.LastLogFile;
    struct TCase
    {
        QString Text;
        QString Status;
        int DestMode;
        QString Expected;
    } const cases[] = {
        {"%TaskName% %dest%", "", 0, "/t/Daily.buj /mnt/backup"},
        {"%zipname%", "", 0, ""},
        {"%zipname%", "", 4, "/mnt/backup/VX.zip"},
        {"%taskdir%|%username%|%status%", "3", 0, Path("tasks") + "|alice|3"},
        {"%sysdir%", "", 0, GetSystemDir()},
        {"%PASSWORD%", "", 0, "<password prompt>"},
        {"%logfile%", "", 0, log},
        {"%progpath%x", "", 0, (ProgramDir.endsWith('/') ? ProgramDir.chopped(1) : ProgramDir) + "x"},
        {"%year%", "", 0, QString::number(QDate::currentDate().year())},
    };
    // %zipname% gives the archive only in a mode that writes one: empty with 0, the full name with
    // 4. %PASSWORD% shows that case does not matter and that this expansion gives the placeholder
    // text. %progpath% comes without its final slash.
    for (const TCase &c : cases) {
        Task.DestMode = c.DestMode;
        EXPECT_EQ(Task.ExpandProgramPlaceholders(c.Text, c.Status), c.Expected) << c.Text.toStdString();
    }
}

} // namespace
