// A run's cancel reaches every wait of the client, whatever command the
// server leaves unanswered; nothing but QUIT reaches the server after it. A listing that never comes costs a bounded number of time-outs.
#include "tests/net/integration/FtpServerFixture.h"

#include "core/seams/CancelWake.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

class FtpCancel : public FtpServerFixture
{
protected:
    void TearDown() override
    {
        ClearRunCancel();
        FtpServerFixture::TearDown();
    }
};

// Sets Canceled and wakes the waits once the server holds its command.
class TCanceller
{
public:
    TCanceller(const QString &Held, std::atomic<bool> &Canceled)
        : FThread([this, Held, &Canceled] {
              while (!FStop && !QFileInfo::exists(Held))
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              if (FStop)
                  return;
              // Told before the cancel: the waiting side may look the
              // moment the cancel reaches it.
              Since.start();
              FCanceledNow = true;
              Canceled = true;
              RaiseRunCancel();
          })
    {
    }
    ~TCanceller()
    {
        FStop = true;
        FThread.join();
    }
    bool Canceled() const { return FCanceledNow; }
    QElapsedTimer Since;

private:
    std::atomic<bool> FStop{false};
    std::atomic<bool> FCanceledNow{false};
    std::thread FThread;
};

} // namespace

// With a reply time-out of 60 s, each command held by the server: the
// cancel ends the operation waiting for it within a generous bound (the
// time-out would take 60 s), it fails, and no command or connection
// follows it.
TEST_F(FtpCancel, ACancelEndsTheWaitForAnyCommandTheServerHolds)
{
    struct TCase
    {
        const char *Held;
        QStringList Server;
        std::function<bool(TExtFtp &)> Do; // after the login; none: the login itself
    };
    const auto download = [](TExtFtp &F) {
        QBuffer Data;
        Data.open(QIODevice::ReadWrite);
        return F.Fill("f.txt", &Data) == 0;
    };
    const auto list = [](TExtFtp &F) {
        QList<TFtpListItem> Items;
        return F.ListRemoteFolder("/", Items);
    };
    const TCase Cases[] = {
        {"PASS", {}, {}},
        {"CWD", {"--hold-name", "sub"}, [](TExtFtp &F) { return F.ChangeToRemoteDir("/sub"); }},
        {"MLSD", {}, list},
        {"LIST", {"--no-mlst"}, list},
        {"PASV", {}, list},
        {"TYPE", {}, download},
        {"RETR", {}, download},
        {"MDTM", {}, [](TExtFtp &F) { return F.GetModTime("f.txt", true) > 1.0; }},
        {"STOR",
         {},
         [](TExtFtp &F) {
             QByteArray Bytes(100000, 'x');
             QBuffer Data(&Bytes);
             Data.open(QIODevice::ReadOnly);
             return F.Flush(&Data, "up.txt", false) == 0;
         }},
        {"RNFR", {}, [](TExtFtp &F) { return F.RenameRemoteFile("/f.txt", "/g.txt"); }},
        // Renames sent together: the cancel reaches the wait for their replies.
        {"RNTO",
         {},
         [](TExtFtp &F) {
             QList<TExtFtp::TRenameStep> Steps{{"f.txt", "g.txt", false, {}}};
             return F.ChangeToRemoteDir("/") && F.RenameTogether(Steps) && Steps.front().Done;
         }},
        {"MFMT", {}, [](TExtFtp &F) { return F.SetTimeStamp("f.txt", 44000.0, true); }},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Held);
        ClearRunCancel();
        QDir(Root).removeRecursively();
        QFile::remove(Record);
        ASSERT_TRUE(QDir().mkpath(Served("sub")));
        vxtest::WriteFile(Served("f.txt"), "data");
        const QString held = Tmp.filePath(QStringLiteral("held-") + C.Held);
        ASSERT_TRUE(StartServer(C.Server + QStringList{"--hold", C.Held, "--held", held}));
        auto Ftp = MakeClient();
        std::atomic<bool> Canceled{false};
        Ftp->SetRunWait([&Canceled] { return Canceled.load(); }, RunCancelFd(), {});
        bool Ok = false;
        qint64 Took = -1;
        {
            TCanceller Canceller(held, Canceled);
            Ok = C.Do ? Ftp->DoConnect(1, false) && C.Do(*Ftp) : Ftp->DoConnect(1, false);
            ASSERT_TRUE(Canceller.Canceled()) << "the server never held " << C.Held;
            Took = Canceller.Since.elapsed();
        }
        EXPECT_FALSE(Ok);
        // The figure is about a second; a loaded machine gets more.
        EXPECT_LT(Took, 10000);
        EXPECT_TRUE(LogText().contains("Canceled by user")) << LogText().toStdString();
        // After the cancel nothing more goes out, no new connection is made,
        // and the logout waits for no reply long: the run ends at once.
        QElapsedTimer Closing;
        Closing.start();
        EXPECT_FALSE(Ftp->MakeRemoteDir("/closing"));
        EXPECT_TRUE(Ftp->WaitCanceled());
        EXPECT_FALSE(Ftp->ReConnectRemote("/", false, false));
        Ftp->Disconnect();
        EXPECT_LT(Closing.elapsed(), 2000);
        EXPECT_FALSE(QFileInfo::exists(Served("closing")));
        const QStringList Lines = Received();
        const qsizetype HeldAt = Lines.indexOf(QString::fromUtf8(vxtest::ReadFile(held)).trimmed());
        ASSERT_GE(HeldAt, 0);
        // Renames sent together went out with their closing NOOP, before the cancel.
        const qsizetype SentWith = QString(C.Held) == "RNTO" && Lines.value(HeldAt + 1) == "NOOP" ? 1 : 0;
        for (qsizetype I = HeldAt + 1 + SentWith; I < Lines.size(); ++I)
            EXPECT_EQ(Lines.at(I), "QUIT") << Lines.join('\n').toStdString();
        Server.reset();
    }
}

// A listing the server never sends: one time-out, one reconnect and one
// more time-out, not a time-out for every reconnect an operation may make.
TEST_F(FtpCancel, AListingThatNeverComesCostsOneRetry)
{
    const QString held = Tmp.filePath("held");
    ASSERT_TRUE(StartServer({"--hold", "MLSD", "--hold-every", "--held", held}));
    auto Ftp = MakeClient();
    Ftp->SetReadTimeout(2000);
    ASSERT_TRUE(Ftp->DoConnect(1, false));
    QList<TFtpListItem> Items;
    EXPECT_FALSE(Ftp->ListRemoteFolder("/", Items));
    EXPECT_EQ(Received().filter(QRegularExpression("^MLSD")).size(), 2);
    EXPECT_EQ(LogText().count("Trying to reconnect"), 1) << LogText().toStdString();
}

// A server that leaves one command unanswered every time it comes, with a
// reply time-out of 1 s: two time-outs in a row, whatever the command,
// and the server counts as one that stopped answering; the text names it
// and the command; that command is not sent again, a later request of it
// fails at once.
TEST_F(FtpCancel, TwoTimeOutsInARowOfAnyCommandStopTheClient)
{
    struct TCase
    {
        const char *Held;
        QStringList Server;
        std::function<bool(TExtFtp &)> Do;
    };
    const TCase Cases[] = {
        {"MDTM", {}, [](TExtFtp &F) { return F.GetModTime("f.txt", true) > 1.0; }},
        {"MFMT", {}, [](TExtFtp &F) { return F.SetTimeStamp("f.txt", 44000.0, true); }},
        {"DELE", {}, [](TExtFtp &F) { return F.DeleteRemoteFile("/f.txt"); }},
        {"RNFR", {}, [](TExtFtp &F) { return F.RenameRemoteFile("/f.txt", "/g.txt"); }},
        {"MLSD",
         {},
         [](TExtFtp &F) {
             QList<TFtpListItem> Items;
             return F.ListRemoteFolder("/", Items);
         }},
        {"LIST",
         {"--no-mlst"},
         [](TExtFtp &F) {
             QList<TFtpListItem> Items;
             return F.ListRemoteFolder("/", Items);
         }},
        {"RNTO",
         {},
         [](TExtFtp &F) {
             QList<TExtFtp::TRenameStep> Steps{{"f.txt", "g.txt", false, {}}, {"h.txt", "i.txt", false, {}},
                                               {"j.txt", "k.txt", false, {}}};
             return F.ChangeToRemoteDir("/") && F.RenameTogether(Steps) && Steps.front().Done;
         }},
        {"RETR",
         {},
         [](TExtFtp &F) {
             QBuffer Data;
             Data.open(QIODevice::ReadWrite);
             return F.Fill("f.txt", &Data, 4) == 0;
         }},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Held);
        QDir(Root).removeRecursively();
        QFile::remove(Record);
        ASSERT_TRUE(QDir().mkpath(Root));
        for (const char *Name : {"f.txt", "h.txt", "j.txt"})
            vxtest::WriteFile(Served(Name), "data");
        ASSERT_TRUE(StartServer(C.Server + QStringList{"--hold", C.Held, "--hold-every", "--held", Tmp.filePath("held")}));
        auto Ftp = MakeClient();
        Ftp->SetReadTimeout(1000);
        ASSERT_TRUE(Ftp->DoConnect(1, false));
        int Tries = 0;
        while (!Ftp->ServerStalled() && Tries < 3) {
            EXPECT_FALSE(C.Do(*Ftp));
            ++Tries;
        }
        EXPECT_TRUE(Ftp->ServerStalled());
        EXPECT_LE(Tries, TExtFtp::StalledTransfers);
        EXPECT_TRUE(Ftp->StalledText().contains(QStringLiteral("127.0.0.1:%1").arg(Server->Port())));
        EXPECT_TRUE(Ftp->StalledText().contains(QStringLiteral("no reply to ") + C.Held))
            << Ftp->StalledText().toStdString();
        // The command is refused unsent, at once.
        const auto sent = [&] { return Received().filter(QRegularExpression(QStringLiteral("^") + C.Held)); };
        const QStringList Before = sent();
        QElapsedTimer Refused;
        Refused.start();
        EXPECT_FALSE(C.Do(*Ftp));
        EXPECT_LT(Refused.elapsed(), 1000);
        EXPECT_EQ(sent(), Before);
        Server.reset();
    }
}
