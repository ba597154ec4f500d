// Group runs with a stand-in main program: what it is started with, how its
// exit codes are reported, the run log, the error mail and the end action.
#include "core/seams/MsgDialogs.h"
#include "platform/PowerActions.h"
#include "starter/StarterRun.h"
#include "tests/starter/integration/StandInVoskarex.h"
#include "tests/support/ScriptedMessages.h"
#include "tests/support/SmtpTestServer.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using vxtest::TStandInStart;

// Runs groups inside the test process through TStarterRun, with the script of TStandInVoskarex as
// the program to start. A test fills Run.Settings and Run.Options, calls RunGroup for one group or
// CheckForce for a whole unattended run, then compares the recorded starts with LogList, ErrCount,
// ExitCode and the log file. Task decides how the script ends by writing a code file beside the
// task file. Dialogs, power actions and mail go to scripted or recording substitutes, which have
// to be in place before the run.
class StarterRunTest : public ::testing::Test
{
protected:
    // Tmp has to be declared before StandIn, since members are built in declaration order and
    // StandIn's folders lie inside Tmp.
    StarterRunTest() : StandIn(Tmp.filePath("prog"), Tmp.filePath("rec"))
    {
        Run.VxPath = StandIn.Path;
        Run.LogName = Tmp.filePath("VxStarter.log");
        Run.LogRetryDelay = 0;
        Run.ProcessMessages = nullptr;
    }

    // A task file in the temporary folder that ends the stand-in with Code.
    QString Task(const QString &Name, const QByteArray &Code = "0")
    {
        // The script looks for a code file only beside its last argument. When several tasks go
        // into one start, the code of the last one decides and the others have no effect.
        const QString path = Tmp.filePath(Name);
        vxtest::WriteFile(path, "[Global]\r\n");
        vxtest::WriteFile(path + ".code", Code);
        return path;
    }

    // The reference stays good when further groups are added: the vector holds pointers, so
    // growing it moves those and not the group itself.
    TTaskProperties &AddGroup(const QString &Name)
    {
        Run.Settings.Groups.push_back(std::make_unique<TTaskProperties>(Name));
        return *Run.Settings.Groups.back();
    }

    // Compares whole arguments, not parts of them. The result points into Starts, so that list has
    // to outlive it and must not be reassigned while the pointer is in use; null means that no
    // start had the argument.
    static const TStandInStart *WithArg(const QList<TStandInStart> &Starts, const QString &Arg)
    {
        for (const TStandInStart &s : Starts)
            if (s.Args.contains(Arg))
                return &s;
        return nullptr;
    }

    // Text ending in a newline gives one empty string at the end, which counts in the size.
    QStringList LogLines() const { return QString::fromUtf8(vxtest::ReadFile(Run.LogName)).split('\n'); }

    QTemporaryDir Tmp;
    vxtest::TStandInVoskarex StandIn;
    TStarterRun Run;
};

// Position in the group, not the number of ticked tasks, sets the instance and the delay. With b
// unticked, c is still third: -xinst:3 and 2 * 10 = 20 for the delay, while a at index 0 gets no
// delay option at all.
TEST_F(StarterRunTest, ParallelStartsKeepTheirPositions)
{
    TTaskProperties &g = AddGroup("P");
    g.ParProc = true;
    g.StartDelay = 10;
    const QString a = Task("a.buj"), b = Task("b.buj"), c = Task("c.buj");
    g.AddTask(a, true);
    g.AddTask(b, false);
    g.AddTask(c, true);
    ASSERT_TRUE(Run.RunGroup(0, false));
    QList<TStandInStart> starts = StandIn.Starts();
    ASSERT_EQ(starts.size(), 2);
    const TStandInStart *first = WithArg(starts, a);
    const TStandInStart *third = WithArg(starts, c);
    ASSERT_TRUE(first && third);
    EXPECT_TRUE(first->Args.contains("-xinst:1"));
    EXPECT_TRUE(first->Args.filter("-delay:").isEmpty());
    EXPECT_EQ(third->Args.filter("-delay:"), QStringList{"-delay:20"});
    EXPECT_TRUE(third->Args.contains("-xinst:3"));
    EXPECT_EQ(first->Args.mid(0, 3), (QStringList{"-startapp:vxstarter", "-prompt:delay", "-nosound"}));
    EXPECT_EQ(Run.ErrCount, 0);

    // All three ticked: the third still has one delay option.
    StandIn.Clear();
    // Ticks b, at index 1, which now has to get 1 * 10 = 10 while c keeps its 20.
    g.SetChecked(1, true);
    ASSERT_TRUE(Run.RunGroup(0, false));
    // Replacing the list leaves first and third pointing at old entries, so the tasks are looked
    // up again below.
    starts = StandIn.Starts();
    ASSERT_EQ(starts.size(), 3);
    EXPECT_EQ(WithArg(starts, c)->Args.filter("-delay:"), QStringList{"-delay:20"});
    EXPECT_EQ(WithArg(starts, b)->Args.filter("-delay:"), QStringList{"-delay:10"});
    // RunGroup adds to LogList without clearing it: two tasks from the first run and three from
    // the second.
    EXPECT_EQ(Run.LogList.filter("Backup task: ").size(), 5);
}

// Without ParProc the ticked tasks share one start, in group order and after the options. The
// script records one line per argument, so a path or log folder with a blank shows up as one entry
// only if it was passed as one word.
TEST_F(StarterRunTest, SequentialRunPassesEveryTickedTaskAsOneWord)
{
    TTaskProperties &g = AddGroup("S");
    g.Status = 3;
    g.AltLogDir = Tmp.filePath("my logs");
    const QString a = Task("with blank.buj"), b = Task("plain.buj");
    g.AddTask(a, true);
    g.AddTask(Task("skipped.buj"), false);
    g.AddTask(b, true);
    ASSERT_TRUE(Run.RunGroup(0, false));
    const QList<TStandInStart> starts = StandIn.Starts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].Args,
              (QStringList{"-startapp:vxstarter", "-prompt:error", "-logdir:" + Tmp.filePath("my logs"), "-nosound",
                           "-wait:5", "-force", "-noaction", a, b}));
    // Started directly: the session's display stays.
    EXPECT_EQ(starts[0].Display, qEnvironmentVariable("DISPLAY"));
}

// The message depends on both the exit code and the group's Status: code 4 is reported with Status
// 1 but passes silently with Status 3. A script ended by a signal has no exit code of its own and
// gets the same text as the unknown code 9.
TEST_F(StarterRunTest, InteractiveErrorsFollowTheStatusWindow)
{
    vxtest::TScriptedMessagesGuard messages;
    TTaskProperties &g = AddGroup("I");
    struct Case
    {
        QByteArray Code;
        int Status;
        const char *Message; // "" none
    } cases[] = {
        {"5", 0, "Error reported by Voskara: The backup was aborted by the user or due to an error!"},
        {"4", 3, ""},
        {"4", 1, "Error reported by Voskara: Errors during backup!"},
        {"9", 2, "Error reported by Voskara: Unexpected error!"},
        {"kill", 0, "Error reported by Voskara: Unexpected error!"},
        {"0", 0, ""},
    };
    for (const Case &c : cases) {
        // Each case rewrites the same task file and its code, so the group is emptied first;
        // otherwise a start would pass the file more than once.
        g.ClearTasks();
        g.Status = c.Status;
        g.AddTask(Task("i.buj", c.Code), true);
        // Questions collects across runs; cleared here, it holds just this case's message, or
        // nothing.
        messages.Handler.Questions.clear();
        ASSERT_TRUE(Run.RunGroup(0, true));
        const QString expected = QString::fromUtf8(c.Message);
        EXPECT_EQ(messages.Handler.Questions, expected.isEmpty() ? QStringList() : QStringList{expected}) << c.Code.data();
    }
    // Interactive runs count nothing.
    EXPECT_EQ(Run.ErrCount, 0);
}

// A ticked task whose file is missing is logged and counted but stays in the group, so it runs
// again once the file is back, for instance when a medium is plugged in.
TEST_F(StarterRunTest, MissingTaskStaysButIsNotPassed)
{
    TTaskProperties &g = AddGroup("Daily");
    const QString here = Task("here.buj");
    const QString away = Tmp.filePath("media/away.buj");
    g.AddTask(away, true);
    g.AddTask(here, true);
    Run.Options.Force = true;
    // "daily" has to find the group "Daily", so case does not matter; "Nope" matches no group.
    Run.Options.Groups = {"daily", "Nope"};
    Run.Options.WriteLog = true;
    EXPECT_TRUE(Run.CheckForce());
    QList<TStandInStart> starts = StandIn.Starts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_FALSE(starts[0].Args.contains(away));
    EXPECT_EQ(starts[0].Args.last(), here);
    EXPECT_TRUE(Run.LogList.contains("  *** Task not found! - Backup task: " + away));
    EXPECT_TRUE(Run.LogList.contains("  *** Unknown group: Nope"));
    // One error for the missing task and one for the unknown group. The task that was there ended
    // with 0 and adds none.
    EXPECT_EQ(Run.ErrCount, 2);
    EXPECT_EQ(Run.ExitCode(), 4);
    EXPECT_EQ(g.TaskCount(), 2);

    // Back again: it runs.
    vxtest::WriteFile(away, "[Global]\r\n");
    StandIn.Clear();
    Run.Options.Groups = {"Daily"};
    EXPECT_TRUE(Run.CheckForce());
    starts = StandIn.Starts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].Args.mid(starts[0].Args.size() - 2), (QStringList{away, here}));
    // CheckForce starts its count afresh, so the two errors of the run before are gone and the
    // exit code is back to 0.
    EXPECT_EQ(Run.ErrCount, 0);
    EXPECT_EQ(Run.ExitCode(), 0);
}

TEST_F(StarterRunTest, RunLogBlocks)
{
    Run.Options.Force = true;
    // No groups: header, start and end; -logmode:0 writes nothing.
    EXPECT_TRUE(Run.CheckForce());
    EXPECT_FALSE(QFileInfo::exists(Run.LogName));
    // Each CheckForce begins a new LogList, so the later runs here hold three lines again and do
    // not add to these.
    ASSERT_EQ(Run.LogList.size(), 3);
    EXPECT_TRUE(Run.LogList[0].startsWith("VxStarter") || Run.LogList[0].contains("(Version "));
    EXPECT_TRUE(Run.LogList[1].startsWith("  ==> Start: "));
    EXPECT_TRUE(Run.LogList[2].startsWith("  ==> End: "));

    Run.Options.WriteLog = true;
    EXPECT_TRUE(Run.CheckForce());
    EXPECT_TRUE(Run.CheckForce());
    const QStringList lines = LogLines();
    // Two blocks of three lines, each followed by an empty line.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines[4].startsWith(Run.LogList[0]));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(Run.ExitCode(), 0);

    // A log folder without write access: silently no log.
    Run.LogName = Tmp.filePath("nofolder/VxStarter.log");
    // The folder in this path is never created, so the log cannot be opened. The run still has to
    // count as handled.
    EXPECT_TRUE(Run.CheckForce());
    EXPECT_FALSE(QFileInfo::exists(Run.LogName));
}

TEST_F(StarterRunTest, EndActionAfterTheRun)
{
    auto power = std::make_shared<TRecordingPowerActions>();
    // Has to happen before CheckForce: the recorder only notes the calls, where the usual actions
    // would lock and power off the machine running the test.
    SetPowerActions(power);
    TTaskProperties &g = AddGroup("G");
    g.AddTask(Task("g.buj"), true);
    Run.Options.Force = true;
    Run.Options.Groups = {"G"};
    Run.Options.LogOffMode = dmShutdown;
    Run.Options.LockScreen = true;
    EXPECT_TRUE(Run.CheckForce());
    // Order matters: the screen is locked before the shutdown is asked for.
    EXPECT_EQ(power->Calls(), (QStringList{"lock", "poweroff force"}));
    EXPECT_EQ(Run.LogList.last(), "  ==> The system will be shut down!");
    EXPECT_EQ(StandIn.Starts().size(), 1);

    power->ClearCalls();
    Run.Options.LogOffMode = dmNone;
    Run.Options.LockScreen = false;
    Run.Options.SuspendMode = TSuspendMode::smHibernate;
    EXPECT_TRUE(Run.CheckForce());
    EXPECT_EQ(power->Calls(), QStringList{"hibernate"});
    // Takes the recorder out again, so that later tests in this process do not reach it.
    SetPowerActions(nullptr);
}

// Cancelling the selection ends the run before any group starts: no log although WriteLog is set,
// no shutdown although one was chosen, and exit code 5. The question lists the groups as they were
// given, so H appears although no such group exists.
TEST_F(StarterRunTest, CancelledPromptEndsWithoutLogOrAction)
{
    vxtest::TScriptedMessagesGuard messages; // cancels the selection
    auto power = std::make_shared<TRecordingPowerActions>();
    SetPowerActions(power);
    AddGroup("G").AddTask(Task("g.buj"), true);
    Run.Options.Force = true;
    Run.Options.ActPrompt = true;
    Run.Options.WriteLog = true;
    Run.Options.LogOffMode = dmShutdown;
    Run.Options.Groups = {"G", "H"};
    EXPECT_TRUE(Run.CheckForce());
    EXPECT_EQ(messages.Handler.Questions,
              QStringList{"Start configurated backups as different user:\nG, H"});
    EXPECT_FALSE(QFileInfo::exists(Run.LogName));
    EXPECT_TRUE(power->Calls().isEmpty());
    EXPECT_TRUE(StandIn.Starts().isEmpty());
    EXPECT_EQ(Run.ExitCode(), 5);

    // "Backup + Hibernate" with the option box ticked.
    messages.Handler.Answers = {2 | SelectOptionTicked};
    // The flag outlasts the run that set it, so it is reset by hand before the second try.
    Run.Cancelled = false;
    // With the shutdown taken out and no suspend mode set here, the hibernate call can come only
    // from the answer.
    Run.Options.LogOffMode = dmNone;
    EXPECT_TRUE(Run.CheckForce());
    EXPECT_TRUE(Run.Options.TermProgs);
    EXPECT_EQ(power->Calls(), QStringList{"hibernate"});
    SetPowerActions(nullptr);
}

TEST_F(StarterRunTest, PasswordQuestionCancelledSkipsTheLaterGroups)
{
    // Another account, nobody to answer: cancelled. As root no password is
    // asked: the unknown account is the group's error, the later group runs.
    TTaskProperties &g = AddGroup("Other");
    g.User = "vx-nobody-here";
    g.AddTask(Task("o.buj"), true);
    AddGroup("Later").AddTask(Task("l.buj"), true);
    Run.Options.Force = true;
    Run.Options.Groups = {"Other", "Later"};
    EXPECT_TRUE(Run.CheckForce());
    // The two ways differ in what happens to "Later": a cancelled question skips it as well and
    // gives 5, while a failed start of "Other" is an ordinary error, so "Later" makes the single
    // start and the exit code is 4.
    if (StartAsUserNeedsPassword()) {
        EXPECT_TRUE(StandIn.Starts().isEmpty());
        EXPECT_TRUE(Run.LogList.contains("  *** Canceled by user"));
        EXPECT_EQ(Run.ExitCode(), 5);
    } else {
        EXPECT_EQ(StandIn.Starts().size(), 1);
        EXPECT_FALSE(Run.LogList.contains("  *** Canceled by user")) << Run.LogList.join('\n').toStdString();
        EXPECT_EQ(Run.ExitCode(), 4);
    }
}

// Two runs with the same mail settings: the first ends without errors and must send nothing, the
// second has a task ending with 4 and must send exactly one mail.
TEST_F(StarterRunTest, ErrorMailOnlyWithCountedErrors)
{
    const int port = vxtest::SmtpPort("plain");
    if (port == 0)
        GTEST_SKIP() << "no SMTP server";
    TStarterMailData &m = Run.Settings.Mail;
    m.SMTP = "127.0.0.1";
    m.Port = port;
    m.Sender = "starter-test@example.org";
    m.ReplyTo = "admin@example.org";
    m.Recipients = "ops@example.org, boss@example.org";
    // Left empty on purpose: the mail then has to carry the default subject checked below.
    m.Subject = "";
    m.Enabled = true;
    Run.ProgVersName = "VxStarter (Version 6.0.0)";
    TTaskProperties &g = AddGroup("Mail");
    g.AddTask(Task("ok.buj"), true);
    Run.Options.Force = true;
    Run.Options.Groups = {"Mail"};
    EXPECT_TRUE(Run.CheckForce());
    EXPECT_TRUE(vxtest::DeliveredMail("plain", "starter-test@example.org").isEmpty());

    g.ClearTasks();
    g.AddTask(Task("bad.buj", "4"), true);
    EXPECT_TRUE(Run.CheckForce());
    const QJsonArray mails = vxtest::DeliveredMail("plain", "starter-test@example.org");
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject mail = mails[0].toObject();
    const QJsonObject headers = mail.value("headers").toObject();
    EXPECT_EQ(headers.value("Subject").toArray().at(0).toString(), "VxStarter error report");
    EXPECT_EQ(headers.value("User-Agent").toArray().at(0).toString(), "VxStarter (Version 6.0.0)");
    EXPECT_EQ(headers.value("Reply-To").toArray().at(0).toString(), "admin@example.org");
    // The comma-separated recipients have to reach the server as separate addresses, not as one
    // string.
    EXPECT_EQ(mail.value("rcpt").toArray().size(), 2);
    const QStringList body = mail.value("body").toString().split('\n');
    // Guards the indexing below. The lines are trimmed before comparing because mail lines end in
    // CR LF and the split leaves the CR.
    ASSERT_GE(body.size(), 4);
    EXPECT_EQ(body[0].trimmed(), "VxStarter error report1 error:");
    EXPECT_EQ(body[1].trimmed(), "");
    EXPECT_TRUE(mail.value("body").toString().contains("  *** Error reported by Voskara: Errors during backup!"));
}

} // namespace
