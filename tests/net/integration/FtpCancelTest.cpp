// A run's cancel reaches every wait of the client, whatever command the
// server leaves unanswered; the run's closing steps still reach the server
// after it. A listing that never comes costs a bounded number of time-outs.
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
// time-out would take 60 s), it fails, and a command after it still
// reaches the server.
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
        // The run's closing steps still go out (the server holds only the first).
        if (C.Do) {
            EXPECT_TRUE(Ftp->MakeRemoteDir("/closing"));
            EXPECT_TRUE(QFileInfo(Served("closing")).isDir());
        }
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
