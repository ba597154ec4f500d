// The built program Voskarex against a server that leaves one command
// unanswered: the batch cancel (SIGTERM) ends backup, restore, verify and
// cleanup runs at once, whatever command they wait for; a listing that
// never comes costs a bounded number of time-outs.
#include "tests/maintenance/FtpTaskFile.h"
#include "tests/maintenance/TaskFtpServer.h"
#include "tests/maintenance/VoskarexProgramFixture.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <iostream>

#include <gtest/gtest.h>

namespace {

class FtpCancelProgramTest : public vxtest::VoskarexProgramTest
{
protected:
    FtpCancelProgramTest() : VoskarexProgramTest("ftpcancel") {}

    // A task of Kind ("backup", "restore", "verify", "cleanup") for the
    // server on Port; the option that starts it.
    QString WriteTask(const QString &Kind, int Port, int Timeout)
    {
        vxtest::TFtpTaskFile task{Kind, Port, Timeout};
        task.Folder = Kind == "backup" ? Path("src") : Path(Kind == "restore" ? "out" : "ref");
        // A backup keeps no log here.
        if (Kind != "backup")
            task.Log = Path("task.log");
        return vxtest::WriteFtpTaskFile(Path("task.buj"), task);
    }
    // Staging files a restore left in its target.
    QStringList Staged() const
    {
        QStringList found;
        QDirIterator it(Path("out"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (const QString f = it.next(); !f.endsWith("/a.txt") && !f.endsWith("/big.bin"))
                found << f;
        return found;
    }
};

} // namespace

// Each command held, with a reply time-out of 60 s: SIGTERM once the run
// waits for it ends the run with exit 5 and "Canceled by user" well before
// the time-out would (the figure is about a second; the bound here
// is generous for a loaded machine), leaving no staging file in a restore's
// target and the server's copy whole.
TEST_F(FtpCancelProgramTest, TheBatchCancelEndsARunWhateverCommandTheServerHolds)
{
    struct TCase
    {
        const char *Kind;
        const char *Held;
        QStringList Server;
    };
    const TCase Cases[] = {
        {"backup", "PASS", {}},
        {"backup", "CWD", {"--hold-name", "bak"}},
        {"backup", "MLSD", {}},
        {"backup", "LIST", {"--shape", "list"}},
        {"backup", "PASV", {}},
        {"backup", "TYPE", {}},
        {"backup", "STOR", {}},
        {"backup", "MFMT", {}},
        // The folder's listing after its uploads, which tells their sizes.
        {"backup", "MLSD", {"--shape", "nostamp", "--hold-skip", "1"}},
        {"backup", "MDTM", {"--shape", "list"}},
        {"backup", "LIST", {"--shape", "list", "--hold-skip", "1"}},
        {"backup", "RNFR", {}},
        // The rename of a new file, sent with the folder's others.
        {"backup", "RNTO", {"--hold-name", "b.txt", "--hold-name-ends"}},
        {"restore", "MLSD", {}},
        {"restore", "LIST", {"--shape", "list"}},
        {"restore", "MDTM", {"--shape", "list"}},
        {"restore", "RETR", {}},
        {"restore", "RETR", {"--hold-name", "big.bin"}},
        {"verify", "MLSD", {}},
        {"verify", "RETR", {}},
        {"cleanup", "PASS", {}},
        {"cleanup", "MLSD", {}},
    };
    vxtest::WriteFile(Path("src/a.txt"), "alpha");
    // A file the server does not hold yet.
    vxtest::WriteFile(Path("src/b.txt"), "beta");
    vxtest::WriteFile(Path("ref/a.txt"), "alpha");
    const QByteArray big = vxtest::RandomBytes(3000000, 7);
    // One row: a failed assertion ends the row, not the table.
    const auto row = [&](const TCase &C) {
        QDir(Path("served")).removeRecursively();
        QDir(Path("out")).removeRecursively();
        QFile::remove(Path("task.log"));
        QFile::remove(Path("record.txt"));
        vxtest::WriteFile(Path("served/bak/a.txt"), "alpha");
        if (C.Server.contains("big.bin"))
            vxtest::WriteFile(Path("served/bak/big.bin"), big);
        const QString held = Path("held.txt");
        QFile::remove(held);
        vxtest::TTaskFtpServer ftp;
        ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"),
                              C.Server + QStringList{"--anonymous", "--hold", C.Held, "--held", held}));
        const bool backup = QString(C.Kind) == "backup";
        if (backup)
            vxtest::WriteFile(Path("src/a.txt"), "alpha changed");
        const QString option = WriteTask(C.Kind, ftp.Server->Port(), 60000);
        QProcess P;
        Start(P, {option, Path("task.buj")});
        QDeadlineTimer waiting(120000);
        while (!QFileInfo::exists(held) && !waiting.hasExpired() && !P.waitForFinished(20)) {
        }
        ASSERT_TRUE(QFileInfo::exists(held)) << "the server never held " << C.Held << "\n"
                                             << QString::fromLocal8Bit(P.readAll()).toStdString()
                                             << ftp.Received().join('\n').toStdString();
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(P.processId()), SIGTERM);
        ASSERT_TRUE(P.waitForFinished(120000));
        const qint64 took = since.elapsed();
        Output = QString::fromLocal8Bit(P.readAll());
        ASSERT_EQ(P.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(P.exitCode(), 5) << Output.toStdString() << LogOf("task").toStdString();
        EXPECT_LT(took, 10000);
        std::cout << C.Kind << " " << C.Held << ": ended " << took << " ms after the signal" << std::endl;
        if (!backup) {
            EXPECT_TRUE(LogOf("task").contains("Canceled by user")) << LogOf("task").toStdString();
        }
        // A backup cancelled once its upload is whole may have put it under
        // the name; never is neither copy whole there.
        const QByteArray served = vxtest::ReadFile(Path("served/bak/a.txt"));
        if (backup && served != "alpha") {
            EXPECT_EQ(served, "alpha changed") << "the new copy is whole under the name";
        } else {
            EXPECT_EQ(served, "alpha") << "the server's copy stays whole";
        }
        if (QFileInfo::exists(Path("served/bak/b.txt"))) {
            EXPECT_EQ(vxtest::ReadFile(Path("served/bak/b.txt")), "beta") << "a new file is whole under its name";
        }
        EXPECT_EQ(Staged(), QStringList());
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(std::string(C.Kind) + " " + C.Held + " " + C.Server.join(' ').toStdString());
        row(C);
    }
}

// A listing the server never sends, with a reply time-out of 10 s: the
// restore asks for it once more after a reconnect and then gives up,
// never once for every reconnect it may make.
TEST_F(FtpCancelProgramTest, AListingThatNeverComesIsAskedForTwice)
{
    vxtest::WriteFile(Path("served/bak/a.txt"), "alpha");
    vxtest::TTaskFtpServer ftp;
    ASSERT_TRUE(ftp.Start(Path("served"), Path("record.txt"),
                          {"--anonymous", "--hold", "MLSD", "--hold-every", "--held", Path("held.txt")}));
    const QString option = WriteTask("restore", ftp.Server->Port(), 10000);
    EXPECT_NE(Run({option, Path("task.buj")}), 0) << Output.toStdString();
    EXPECT_EQ(ftp.Received().filter(QRegularExpression("^MLSD")).size(), 2) << ftp.Received().join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("out/a.txt")));
}
