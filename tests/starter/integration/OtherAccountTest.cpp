// Starts under another local account: as root through runuser, as a plain
// user through su with the password written to su's terminal. A throwaway
// account is made for the test (skipped where useradd is not allowed).
#include "core/sys/WinExecute.h"
#include "core/text/SystemErrors.h"
#include "starter/StarterRun.h"
#include "tests/starter/integration/StandInVoskarex.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const Secret = "Vx-s3cret pass\xC3\xA4";

// A local account with a known password, removed again.
class TThrowawayUser
{
public:
    TThrowawayUser()
    {
        // The process id keeps test runs going on at the same time from sharing an account:
        // process 4711 makes vxst4711.
        Name = QStringLiteral("vxst%1").arg(getpid());
        // On failure Made stays false and Uid empty, and the tests skip. The account gets a real
        // shell because su runs its command through it.
        if (vxtest::RunTool("/usr/sbin/useradd", {"-M", "-d", "/nonexistent", "-s", "/bin/sh", Name}).ExitCode != 0)
            return;
        QProcess p;
        p.start("/usr/sbin/chpasswd", {});
        p.waitForStarted();
        p.write(Name.toUtf8() + ':' + Secret + '\n');
        // chpasswd reads "name:password" lines until end of input; without the close it would go
        // on waiting and waitForFinished would run into its timeout.
        p.closeWriteChannel();
        p.waitForFinished();
        Made = p.exitCode() == 0;
        if (const passwd *pw = getpwnam(Name.toLocal8Bit().constData()))
            Uid = QString::number(pw->pw_uid);
    }
    // Runs whatever Made says, so an account whose password could not be set is removed too.
    ~TThrowawayUser() { vxtest::RunTool("/usr/sbin/userdel", {Name}); }

    QString Name;
    QString Uid;
    bool Made = false;
};

// A folder every account can use, with the stand-in in it.
QString SharedDir()
{
    const QString dir = QStringLiteral("/tmp/vx-starter-account-%1").arg(getpid());
    QDir().mkpath(dir + "/rec");
    // mkpath's modes depend on the umask, so they are set explicitly: others may enter and read
    // here, and may also write in rec, where the script creates its records under the other uid.
    chmod(dir.toLocal8Bit().constData(), 0755);
    chmod((dir + "/rec").toLocal8Bit().constData(), 0777);
    return dir;
}

TEST(StarterOtherAccount, RunuserAsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as root";
    TThrowawayUser user;
    if (!user.Made)
        GTEST_SKIP() << "useradd not allowed here";
    const QString dir = SharedDir();
    vxtest::TStandInVoskarex standIn(dir, dir + "/rec");
    vxtest::WriteFile(dir + "/t.buj", "[Global]\r\n");
    chmod((dir + "/t.buj").toLocal8Bit().constData(), 0644);

    // A stored password, or none with the group asking for it: runuser
    // needs none, so nothing is asked (unattended, an unanswered question
    // would cancel the group).
    const struct
    {
        const char *Name;
        QString Pwd;
        bool Prompt;
    } cases[] = {{"stored password", QString::fromUtf8(Secret), false}, {"password asked", QString(), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both cases record into the same folder, so each counts from what was there before.
        const qsizetype before = standIn.Starts().size();
        TStarterRun run;
        run.VxPath = standIn.Path;
        run.ProcessMessages = nullptr;
        run.Settings.Groups.push_back(std::make_unique<TTaskProperties>("Other"));
        TTaskProperties &g = *run.Settings.Groups.back();
        g.User = user.Name;
        g.Pwd = c.Pwd;
        g.PwdPrompt = c.Prompt;
        g.AddTask(dir + "/t.buj", true);
        ASSERT_TRUE(run.RunGroup(0, false));
        EXPECT_EQ(run.ErrCount, 0) << run.LogList.join('\n').toStdString();
        const QList<vxtest::TStandInStart> starts = standIn.Starts();
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.last().Uid, user.Uid);
        EXPECT_TRUE(starts.last().Display.isEmpty());
        EXPECT_TRUE(starts.last().Wayland.isEmpty());
        EXPECT_EQ(starts.last().Args.last(), dir + "/t.buj");
    }
    // Keeps the next check from passing merely because nothing was recorded. The word searched for
    // is the plain ASCII part of the password, so its encoding does not matter.
    EXPECT_FALSE(standIn.Environments().isEmpty());
    EXPECT_FALSE(standIn.Environments().contains("s3cret"));
    QDir(dir).removeRecursively();
}

TEST(StarterOtherAccount, SuWithPassword)
{
    if (geteuid() == 0) {
        TThrowawayUser user;
        if (!user.Made)
            GTEST_SKIP() << "useradd not allowed here";
        const QString dir = SharedDir();
        vxtest::TStandInVoskarex standIn(dir, dir + "/rec");
        // No newline after the uid: the reading half splits at newlines and expects exactly two
        // parts.
        vxtest::WriteFile(dir + "/account", user.Name.toUtf8() + '\n' + user.Uid.toUtf8());
        chmod((dir + "/account").toLocal8Bit().constData(), 0644);
        qputenv("VX_STARTER_ACCOUNT_DIR", dir.toLocal8Bit());
        vxtest::RanAsUnprivilegedUser();
        qunsetenv("VX_STARTER_ACCOUNT_DIR");
        QDir(dir).removeRecursively();
        return;
    }
    const QString dir = qEnvironmentVariable("VX_STARTER_ACCOUNT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "needs root to make the account";
    const QStringList account = QString::fromUtf8(vxtest::ReadFile(dir + "/account")).split('\n');
    ASSERT_EQ(account.size(), 2);
    // Write is false because the root half has put the script there, in a folder this account
    // cannot write to.
    const vxtest::TStandInVoskarex standIn(dir, dir + "/rec", false);
    // No task.buj.code exists at this path, so the script ends with 0, which the wait below
    // expects.
    const QString cmd = standIn.Path + " -force /nowhere/task.buj";

    // A wrong password: the start error with su's answer, never the password.
    try {
        StartProcessAsUser(account[0], QString(), "wrong-password", cmd, QString());
        FAIL() << "started with a wrong password";
    } catch (const EProcessError &e) {
        EXPECT_EQ(e.Code(), int(ERROR_LOGON_FAILURE));
        EXPECT_TRUE(e.Message().contains("Authentication failure")) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains("wrong-password"));
    }
    EXPECT_THROW(StartProcessAsUser(account[0], "otherdomain", Secret, cmd, QString()), EProcessError);
    // A newline would end the entry at su's terminal early, so such a password has to be refused.
    // None of the refused calls may leave a record: one start is expected at the end.
    EXPECT_THROW(StartProcessAsUser(account[0], QString(), "two\nlines", cmd, QString()), EProcessError);

    // The right one: started, and the password is in no argument vector.
    const TProcessHandle h = StartProcessAsUser(account[0], QString(), QString::fromUtf8(Secret), cmd, QString());
    ASSERT_NE(h, 0);
    // Only this test's own processes count: another program on the machine
    // may name the word.
    const auto parentOf = [](const QString &Pid) {
        // The name in parentheses may itself hold blanks or ')', so fields are counted after the
        // last ')': "12 (a) b) S 7" leaves "S 7", and field 1 is the parent, 7. An empty read
        // gives one field and so no parent.
        const QByteArray stat = vxtest::ReadFile("/proc/" + Pid + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
    };
    QStringList ours{QString::number(QCoreApplication::applicationPid())};
    bool seen = false;
    // A child can be listed before its parent ("1000" sorts before "999"), so passes repeat until
    // one adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const QString &pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs))
            if (!ours.contains(pid) && ours.contains(parentOf(pid))) {
                ours << pid;
                grew = true;
                seen = seen || vxtest::ReadFile("/proc/" + pid + "/cmdline").contains("s3cret");
            }
    }
    EXPECT_FALSE(seen);
    EXPECT_EQ(WaitForProcess(h, 0, true), 0);
    const QList<vxtest::TStandInStart> starts = standIn.Starts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].Uid, account[1]);
    EXPECT_TRUE(starts[0].Display.isEmpty());
    EXPECT_EQ(starts[0].Args, (QStringList{"-force", "/nowhere/task.buj"}));
    EXPECT_FALSE(standIn.Environments().isEmpty());
    EXPECT_FALSE(standIn.Environments().contains("s3cret"));
}

} // namespace
