// Renames sent together on one control connection: each judged by its own
// replies, whatever the server refuses, drops or holds, and what the
// server holds afterwards is what the client says it did.
#include "tests/net/integration/FtpServerFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

class FtpRenameTogether : public FtpServerFixture
{
protected:
    QStringList ServedNames() const { return QDir(Served("d")).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

// Five uploads in a folder take their names in one stream. The server
// refuses one rename, lacks one upload, closes the connection at the first
// rename or holds one rename's reply past the time-out: the renames the
// server did are done, the others fail with the server's reason, and the
// stream went out together (the records hold every command once, or once
// more for those done one by one after a reconnect).
TEST_F(FtpRenameTogether, EachRenameIsJudgedByItsOwnReplies)
{
    struct TCase
    {
        const char *What;
        QStringList Server;
        QString Missing;     // an upload not there
        QStringList Undone;  // renames that fail
        bool Together;       // sent together again on the connection
    };
    const TCase Cases[] = {
        {"all taken", {}, {}, {}, true},
        {"one refused", {"--refuse", "RNTO", "--refuse-name", "c.txt"}, {}, {"c"}, true},
        {"one upload missing", {}, "b.tmp", {"b"}, true},
        {"connection closed at the first rename", {"--close-on", "RNTO"}, {}, {}, true},
        {"one reply held", {"--hold", "RNTO", "--hold-name", "d.txt", "--held", "held"}, {}, {}, false},
        // Every later reply would stand for its neighbour's command.
        {"a reply too many after the second rename", {"--extra-reply-after", "2"}, {}, {}, true},
        {"a reply too many after the last rename", {"--extra-reply-after", "5"}, {}, {}, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        QDir(Root).removeRecursively();
        QFile::remove(Record);
        QStringList all;
        QList<TExtFtp::TRenameStep> Steps;
        for (const char *N : {"a", "b", "c", "d", "e"}) {
            all << N;
            if (C.Missing != QString(N) + ".tmp")
                vxtest::WriteFile(Served(QStringLiteral("d/%1.tmp").arg(N)), N);
            Steps.append({QStringLiteral("%1.tmp").arg(N), QStringLiteral("%1.txt").arg(N), false, {}});
        }
        QStringList Server = C.Server;
        if (Server.contains("--held"))
            Server[Server.indexOf("--held") + 1] = Tmp.filePath("held");
        ASSERT_TRUE(StartServer(Server));
        auto Ftp = MakeClient();
        Ftp->SetReadTimeout(2000);
        ASSERT_TRUE(Ftp->DoConnect(1, false));
        ASSERT_TRUE(Ftp->ChangeToRemoteDir("/d"));
        ASSERT_TRUE(Ftp->RenamesTogether());
        ASSERT_TRUE(Ftp->RenameTogether(Steps));
        QStringList expected;
        for (int I = 0; I < Steps.size(); ++I) {
            const QString N = all[I];
            const bool done = !C.Undone.contains(N);
            EXPECT_EQ(Steps[I].Done, done) << N.toStdString() << " " << Steps[I].Error.toStdString();
            EXPECT_EQ(Steps[I].Error.isEmpty(), done) << N.toStdString();
            if (done)
                expected << N + ".txt";
            else if (C.Missing != N + ".tmp")
                expected << N + ".tmp";
        }
        expected.sort();
        EXPECT_EQ(ServedNames(), expected) << LogText().toStdString();
        if (!C.Undone.isEmpty()) {
            const QString why = Steps[all.indexOf(C.Undone.front())].Error;
            EXPECT_TRUE(why.startsWith("550")) << "the server's reason: " << why.toStdString();
        }
        EXPECT_EQ(Ftp->RenamesTogether(), C.Together) << "after " << C.What;
        // The connection still serves.
        EXPECT_TRUE(Ftp->MakeRemoteDir("/after"));
        Server.clear();
        this->Server.reset();
    }
}

// The server gone while a reply is held: no rename is known to be done,
// and each says why (never the reply of an earlier command).
TEST_F(FtpRenameTogether, AServerGoneMidStreamFailsEveryRenameWithTheReason)
{
    for (const char *N : {"a", "b", "c"})
        vxtest::WriteFile(Served(QStringLiteral("d/%1.tmp").arg(N)), N);
    const QString held = Tmp.filePath("held");
    ASSERT_TRUE(StartServer({"--hold", "RNTO", "--hold-name", "b.txt", "--held", held}));
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, false));
    ASSERT_TRUE(Ftp->ChangeToRemoteDir("/d"));
    QList<TExtFtp::TRenameStep> Steps{{"a.tmp", "a.txt", false, {}}, {"b.tmp", "b.txt", false, {}}, {"c.tmp", "c.txt", false, {}}};
    // The server's QProcess belongs to this thread: the killer only signals it.
    const qint64 Pid = Server->ProcessId();
    ASSERT_GT(Pid, 0);
    std::thread Killer([&] {
        QDeadlineTimer Deadline(60000);
        while (!QFileInfo::exists(held) && !Deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(static_cast<pid_t>(Pid), SIGKILL);
    });
    EXPECT_TRUE(Ftp->RenameTogether(Steps));
    Killer.join();
    for (const TExtFtp::TRenameStep &Step : Steps) {
        SCOPED_TRACE(Step.From.toStdString());
        EXPECT_FALSE(Step.Done);
        EXPECT_FALSE(Step.Error.isEmpty());
        EXPECT_FALSE(Step.Error.startsWith("Last FTP response")) << Step.Error.toStdString();
    }
}

// A name the command line cannot carry: nothing is sent together, the
// caller renames one by one and gets the refusal there.
TEST_F(FtpRenameTogether, ANameNoCommandCarriesSendsNothing)
{
    vxtest::WriteFile(Served("d/a.tmp"), "a");
    ASSERT_TRUE(StartServer());
    auto Ftp = MakeClient();
    ASSERT_TRUE(Ftp->DoConnect(1, false));
    ASSERT_TRUE(Ftp->ChangeToRemoteDir("/d"));
    QList<TExtFtp::TRenameStep> Steps{{"a.tmp", "a.txt", false, {}}, {"b.tmp", "b\r\nDELE a.tmp", false, {}}};
    EXPECT_FALSE(Ftp->RenameTogether(Steps));
    EXPECT_FALSE(ReceivedCommand("RNFR"));
    EXPECT_TRUE(QFileInfo::exists(Served("d/a.tmp")));
}

// A server that takes one command a packet and drops the rest: found out
// within a short wait (not the reply time-out of a minute), once a client;
// the renames then go one by one.
TEST_F(FtpRenameTogether, AServerThatTakesOneCommandAPacketCostsNoTimeOut)
{
    for (const char *N : {"a", "b", "c"})
        vxtest::WriteFile(Served(QStringLiteral("d/%1.tmp").arg(N)), N);
    ASSERT_TRUE(StartServer({"--one-command-per-packet"}));
    auto Ftp = MakeClient();
    Ftp->SetReadTimeout(60000);
    ASSERT_TRUE(Ftp->DoConnect(1, false));
    ASSERT_TRUE(Ftp->ChangeToRemoteDir("/d"));
    QList<TExtFtp::TRenameStep> Steps;
    for (const char *N : {"a", "b", "c"})
        Steps.append({QStringLiteral("%1.tmp").arg(N), QStringLiteral("%1.txt").arg(N), false, {}});
    QElapsedTimer Took;
    Took.start();
    EXPECT_FALSE(Ftp->RenameTogether(Steps)) << "nothing sent together";
    EXPECT_LT(Took.elapsed(), 30000);
    EXPECT_FALSE(Ftp->RenamesTogether());
    EXPECT_FALSE(Ftp->RenameTogether(Steps));
    EXPECT_FALSE(ReceivedCommand("RNFR"));
    for (const TExtFtp::TRenameStep &Step : Steps)
        EXPECT_TRUE(Ftp->RenameFile(Step.From, Step.To, true)) << Step.From.toStdString();
    EXPECT_EQ(ServedNames(), (QStringList{"a.txt", "b.txt", "c.txt"}));
}
