// What every kind of run over FTP tells in its task log about the
// connection it makes: the HOST command it leaves out, and why a proxy
// method it cannot speak fails the connection, from a batch start and from
// the run's dialog alike.
#include "maintenance/CleanupRun.h"
#include "maintenance/VerifyRun.h"
#include "tests/maintenance/RestoreRunFixture.h"
#include "tests/maintenance/TaskFtpServer.h"

#include <functional>

namespace {

// Looked up with QStringList::filter, which matches a substring and respects case, so this text
// has to stay identical to the wording in the log.
const QString HostLine =
    QStringLiteral("=> HOST is not sent: it must come before the login, which the FTP library sends by itself");
const QString ProxyReason = QStringLiteral("it sends the firewall password as an account (ACCT)");

// Runs backup, restore, verify and cleanup against one FTP server started in SetUp and judges each
// run by its log alone. RunKind hides how differently the kinds are started.
class FtpRunNotesTest : public vxtest::RestoreRunTest
{
protected:
    void SetUp() override
    {
        RestoreRunTest::SetUp();
        MkDir("served/bak");
        MkDir("tasks");
        // A failed start leaves SetUp here, so Backup is not reached and gtest skips the test
        // body.
        ASSERT_TRUE(Ftp.Start(Path("served"), Path("record.txt")));
        Backup();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the server goes before the base fixture it was started on.
        Ftp.Server.reset();
        RestoreRunTest::TearDown();
    }

    // The task's FTP settings: the served backup, as Change makes them.
    TFtpParams Params(const std::function<void(TFtpParams &)> &Change)
    {
        // Change edits a fresh copy, so a setting made for one run never carries over to the next.
        TFtpParams p = Ftp.Params(QStringLiteral("/bak"));
        Change(p);
        return p;
    }

    // One run of Kind with the FTP settings Par; its task log.
    QStringList RunKind(const QString &Kind, bool Dialog, const TFtpParams &Par)
    {
        const QString log = Path("logs/" + Kind + ".log");
        // The test calls this three times per case with the same log name; a leftover HOST line
        // from the first run would fail the second, which expects none.
        QFile::remove(log);
        Sink.RunControl().Reset();
        // A backup takes its settings from the fixture's Setup, not from a task object, and logs
        // to run.log. Dialog has no effect in this branch.
        if (Kind == "backup") {
            QFile::remove(Path("logs/run.log"));
            Setup.BuFtp = true;
            Setup.FtpPar = Par;
            Setup.FtpPar.Directory = QStringLiteral("/bak");
            Dirty = true;
            RunTask();
            // Only the FTP switch is turned back; FtpPar keeps the values of this run.
            Setup.BuFtp = false;
            Dirty = true;
            return Log();
        }
        if (Kind == "restore") {
            TRestoreTask t = Base;
            t.RsFtp = true;
            t.Source.clear();
            t.FtpPar = Par;
            t.TaskLogName = log;
            if (!Dialog)
                Restore(t);
            else {
                TRestoreRun run(t);
                run.Seams = RunSeams;
                run.StartInteractive(0);
            }
        } else if (Kind == "verify") {
            TVerifyTask t;
            t.VfFtp = true;
            t.Origin = false;
            t.DestDir = Path("src");
            t.FtpPar = Par;
            t.ProtMode = 3;
            t.TaskLogName = log;
            if (!Dialog) {
                // The run is given only the path, so the FTP settings reach it through the saved
                // file.
                EXPECT_TRUE(t.SaveTask(Path("tasks/verify.vfj")));
                RunVerifyTask(Path("tasks/verify.vfj"), 3, 0, iaQuiet, 0, {});
            } else {
                TVerifyRun run(t);
                run.StartInteractive(0);
            }
        } else {
            // Takes whatever Kind was not matched above, so a misspelt name would run a cleanup.
            TCleanupTask t;
            t.CuFtp = true;
            t.AgeMode = amAll;
            t.FtpPar = Par;
            t.ProtMode = 3;
            t.TaskLogName = log;
            if (!Dialog) {
                EXPECT_TRUE(t.SaveCleanupTask(Path("tasks/clean.cuj")));
                // Left at its defaults on purpose: the settings of t can only arrive through
                // clean.cuj.
                TCleanupTask task;
                TCleanupRun run(task);
                run.StartClean(Path("tasks/clean.cuj"), 0, 0, iaQuiet);
            } else {
                TCleanupRun run(t);
                run.StartInteractive(0);
            }
        }
        return LogLines(log);
    }

    vxtest::TTaskFtpServer Ftp;
};

// Seven cases with three runs each make 21 runs on the same server: HOST asked for, HOST not asked
// for, and the refused proxy method.
TEST_F(FtpRunNotesTest, EveryRunKindLogsTheHostCommandLeftOutAndTheRefusedProxyMethod)
{
    struct Case
    {
        const char *Kind;
        bool Dialog;
    };
    const Case cases[] = {
        {"backup", false},  {"restore", false}, {"restore", true}, {"verify", false},
        {"verify", true},   {"cleanup", false}, {"cleanup", true},
    };
    const TFtpParams withHost = Params([](TFtpParams &p) { p.UseHost = true; });
    // The proxy address is the running test server itself, so the expected failure does not come
    // from an address where nothing listens.
    const TFtpParams hostUserId = Params([this](TFtpParams &p) {
        p.Proxy.Mode = fpcmUserHostFireWallID;
        p.Proxy.Server = QStringLiteral("127.0.0.1");
        p.Proxy.Port = Ftp.Server->Port();
        p.Proxy.Username = QStringLiteral("fw");
        p.Proxy.Password = "fw-pw";
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + (c.Dialog ? " from its dialog" : " in a batch start"));
        QStringList log = RunKind(c.Kind, c.Dialog, withHost);
        // Exactly one: a missing note fails, and so does one repeated within the run.
        EXPECT_EQ(log.filter(HostLine).size(), 1) << log.join('\n').toStdString();
        // A run that asks for no HOST command hears nothing of it.
        log = RunKind(c.Kind, c.Dialog, Params([](TFtpParams &) {}));
        EXPECT_TRUE(log.filter("HOST").isEmpty()) << log.join('\n').toStdString();
        log = RunKind(c.Kind, c.Dialog, hostUserId);
        EXPECT_FALSE(log.filter("Connection to FTP server failed").isEmpty()) << log.join('\n').toStdString();
        EXPECT_FALSE(log.filter(ProxyReason).isEmpty()) << log.join('\n').toStdString();
    }
}

} // namespace
