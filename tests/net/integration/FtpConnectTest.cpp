// Connecting: attempts against a dead server, the first error kept for the
// run's log, and logins through a proxy without a password in the log.
#include "tests/net/integration/FtpServerFixture.h"

#include <QBuffer>
#include <QFile>

namespace {

class FtpConnect : public FtpServerFixture {};

} // namespace

TEST_F(FtpConnect, ADeadServerIsTriedNRepeatTimes)
{
    // A port that was just free: the server that had it is gone.
    ASSERT_TRUE(StartServer());
    const int Port = Server->Port();
    Server.reset();
    struct Case { int NRepeat, Attempts; };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
        QFile::remove(Log);
        auto Ftp = MakeClient();
        Ftp->SetPort(Port);
        EXPECT_FALSE(Ftp->DoConnect(c.NRepeat, true));
        EXPECT_EQ(LogText().count(" failed\n"), c.Attempts) << c.NRepeat;
        EXPECT_TRUE(LogText().contains("Reported error: ")) << c.NRepeat;
        const QString First = Ftp->IndyError();
        EXPECT_TRUE(First.startsWith("Reported error: ")) << First.toStdString();
        EXPECT_TRUE(First.contains("onnect")) << First.toStdString();
        EXPECT_TRUE(Ftp->IndyError().startsWith("Last FTP response: "));
        EXPECT_FALSE(Ftp->Connected());
        // Transfers say so without hanging.
        QBuffer B;
        B.open(QIODevice::ReadWrite);
        EXPECT_EQ(Ftp->Fill("x", &B), TExtFtp::ftpNoConnection);
    }
}

TEST_F(FtpConnect, IndyErrorKeepsTheFirstError)
{
    auto Ftp = MakeClient();
    Ftp->SetIndyError("first\r\n error ");
    Ftp->SetIndyError("second");
    EXPECT_EQ(Ftp->IndyError(), "Reported error: first error");
    EXPECT_EQ(Ftp->IndyError(), "Last FTP response: 0 ");
}

TEST_F(FtpConnect, ProxyLoginsKeepThePasswordsOutOfTheLog)
{
    ASSERT_TRUE(StartServer({"--user", "tester@ftp.example.org"}));
    auto Ftp = MakeClient();
    Ftp->SetHost("ftp.example.org");
    Ftp->SetPort(21);
    TFtpProxyParams Proxy;
    Proxy.Server = "127.0.0.1";
    Proxy.Port = Server->Port();
    Proxy.Username = "proxyuser";
    Proxy.Password = "proxy-secret";
    Proxy.Mode = fpcmUserSite;
    Ftp->SetProxy(Proxy);
    ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
    EXPECT_TRUE(Received().contains("USER tester@ftp.example.org"));
    EXPECT_TRUE(Received().contains(QString("PASS ") + Password));
    EXPECT_TRUE(LogText().contains("PASS ***"));
    EXPECT_FALSE(LogText().contains(Password));
    EXPECT_FALSE(LogText().contains("proxy-secret"));
    EXPECT_EQ(vxtest::RunTool("grep", {"-c", Password, Log}).Output.trimmed(), "0");

    // Methods that cannot be spoken end the connect, naming the method.
    QFile::remove(Record);
    Proxy.Mode = fpcmUserHostFireWallID;
    Ftp->SetProxy(Proxy);
    EXPECT_FALSE(Ftp->DoConnect(1, true));
    // With the reason, which the task log shows.
    const QString refused = Ftp->IndyError();
    EXPECT_TRUE(refused.contains("hostuserId")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("sends the firewall password as an account (ACCT)")) << refused.toStdString();
    EXPECT_TRUE(Received().isEmpty());
}
