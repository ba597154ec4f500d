// The proxy methods against a loopback proxy that speaks each
// (tests/net/integration/ftp_proxy.py in front of the loopback server):
// the server's login goes once per connection, paths are the server's, and
// neither password reaches the protocol log or an error text.
#include "tests/net/integration/FtpServerFixture.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {

constexpr const char *ProxyUser = "proxyuser";
constexpr const char *ProxyPassword = "proxy-pw-9";

// A method, the lines the proxy reads ("%1": the server as it is named,
// "%2": the server's password) and what an error says when the proxy's and
// when the server's password is wrong.
struct TMethod
{
    TIdFtpProxyType Mode;
    const char *Name;
    QStringList ProxyLines;
    const char *ProxyRefused;
    const char *ServerRefused;
};
const TMethod Methods[] = {
    {fpcmSite, "site", {"USER proxyuser", "PASS proxy-pw-9", "PWD", "SITE %1"},
     "The FTP proxy refused its login: 530", "The FTP server refused the login: 530"},
    {fpcmOpen, "open", {"USER proxyuser", "PASS proxy-pw-9", "PWD", "OPEN %1"},
     "The FTP proxy refused its login: 530", "The FTP server refused the login: 530"},
    {fpcmUserPass, "userpass", {"USER tester@proxyuser@%1", "PASS %2@proxy-pw-9"}, "530 Proxy login incorrect",
     "530 Authentication failed"},
};

class FtpProxyLogin : public FtpServerFixture
{
protected:
    bool StartProxy(const TMethod &M)
    {
        ProxyRecord = Tmp.filePath(QStringLiteral("proxy-%1.txt").arg(M.Name));
        Cut = Tmp.filePath(QStringLiteral("cut"));
        Proxy = std::make_unique<vxtest::TTestServer>(
            "ftp_proxy.py", QStringList{"--method", M.Name, "--user", ProxyUser, "--password", ProxyPassword,
                                        "--record", ProxyRecord, "--cut", Cut});
        return Proxy->Start();
    }

    std::unique_ptr<TExtFtp> MakeProxyClient(const TMethod &M, const QByteArray &ProxyPw = ProxyPassword)
    {
        auto Ftp = MakeClient();
        TFtpProxyParams P;
        P.Server = "127.0.0.1";
        P.Port = Proxy->Port();
        P.Username = ProxyUser;
        P.Password = ProxyPw;
        P.Mode = M.Mode;
        Ftp->SetProxy(P);
        return Ftp;
    }

    QStringList ProxyReceived() const
    {
        return QString::fromUtf8(vxtest::ReadFile(ProxyRecord)).split('\n', Qt::SkipEmptyParts);
    }
    int ServerLogins() const { return int(Received().count(QStringLiteral("USER ") + User)); }

    void ExpectNoSecrets(const char *Where)
    {
        EXPECT_FALSE(LogText().contains(Password)) << Where;
        EXPECT_FALSE(LogText().contains(ProxyPassword)) << Where;
    }

    QString ProxyRecord, Cut;
    std::unique_ptr<vxtest::TTestServer> Proxy;
};

} // namespace

TEST_F(FtpProxyLogin, EveryMethodCarriesUploadListAndDownload)
{
    ASSERT_TRUE(StartServer());
    for (const TMethod &M : Methods) {
        SCOPED_TRACE(M.Name);
        QFile::remove(Record);
        QFile::remove(Log);
        ASSERT_TRUE(StartProxy(M));
        auto Ftp = MakeProxyClient(M);
        ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
        // The proxy's own folder ("/proxy-home") is nowhere used.
        EXPECT_EQ(Ftp->RemoteDir(), "/");
        QStringList Lines;
        for (const QString &L : M.ProxyLines)
            Lines << QString(L).replace("%1", QStringLiteral("127.0.0.1:%1").arg(Server->Port())).replace("%2", Password);
        EXPECT_EQ(ProxyReceived(), Lines);

        ASSERT_TRUE(Ftp->ForceDir(QStringLiteral("up/%1").arg(M.Name)));
        const QByteArray Data = vxtest::RandomBytes(300000, 5);
        const QString Local = Tmp.filePath("local.bin");
        vxtest::WriteFile(Local, Data);
        ASSERT_EQ(Ftp->CopyFile(Local, "f.bin"), 0) << Ftp->IndyError().toStdString();
        EXPECT_EQ(vxtest::ReadFile(Served(QStringLiteral("up/%1/f.bin").arg(M.Name))), Data);
        ASSERT_TRUE(Ftp->GetFileList());
        EXPECT_EQ(Ftp->FileList().Names(), QStringList{"f.bin"});
        QBuffer Down;
        Down.open(QIODevice::ReadWrite);
        ASSERT_EQ(Ftp->Fill("f.bin", &Down), 0) << Ftp->IndyError().toStdString();
        EXPECT_EQ(Down.data(), Data);

        // One connection, one login at the server, whatever went over it.
        EXPECT_EQ(ServerLogins(), 1);
        EXPECT_EQ(Received().count(QString("PASS ") + Password), 1);
        EXPECT_TRUE(LogText().contains("PASS ***"));
        ExpectNoSecrets(M.Name);
        Ftp->Disconnect();
    }
}

// Both logins refused, each said so with the reply; neither password in the
// text or the log; with SITE and OPEN the server's password never goes to a
// proxy that refused its login or could not reach the server.
TEST_F(FtpProxyLogin, ARefusedLoginSaysWhoRefusedIt)
{
    ASSERT_TRUE(StartServer());
    for (const TMethod &M : Methods) {
        SCOPED_TRACE(M.Name);
        ASSERT_TRUE(StartProxy(M));
        QFile::remove(Record);
        QFile::remove(Log);
        auto Ftp = MakeProxyClient(M, "wrong-proxy-pw");
        EXPECT_FALSE(Ftp->DoConnect(1, true));
        QString Error = Ftp->IndyError();
        EXPECT_TRUE(Error.contains(M.ProxyRefused)) << Error.toStdString();
        EXPECT_FALSE(Error.contains("wrong-proxy-pw"));
        EXPECT_FALSE(Ftp->Connected());
        if (M.Mode == fpcmSite || M.Mode == fpcmOpen) {
            EXPECT_TRUE(Received().isEmpty());
            EXPECT_FALSE(ProxyReceived().join('\n').contains(Password));
        }
        EXPECT_FALSE(LogText().contains("wrong-proxy-pw"));

        QFile::remove(Log);
        Ftp = MakeProxyClient(M);
        Ftp->SetPassword("wrong-server-pw");
        EXPECT_FALSE(Ftp->DoConnect(1, true));
        Error = Ftp->IndyError();
        EXPECT_TRUE(Error.contains(M.ServerRefused)) << Error.toStdString();
        EXPECT_FALSE(Error.contains("wrong-server-pw"));
        EXPECT_FALSE(Ftp->Connected());
        EXPECT_TRUE(LogText().contains(QString("Reported error: ") + M.ServerRefused)) << LogText().toStdString();
        EXPECT_FALSE(LogText().contains("wrong-server-pw"));
        ExpectNoSecrets(M.Name);
    }

    // A server the proxy cannot reach: said so, and no login is sent on.
    for (const TMethod &M : {Methods[0], Methods[1]}) {
        SCOPED_TRACE(M.Name);
        ASSERT_TRUE(StartProxy(M));
        auto Ftp = MakeProxyClient(M);
        const int Port = Server->Port();
        Server.reset();
        Ftp->SetPort(Port);
        EXPECT_FALSE(Ftp->DoConnect(1, true));
        const QString Error = Ftp->IndyError();
        EXPECT_TRUE(Error.contains(QStringLiteral("The FTP proxy could not connect to 127.0.0.1:%1: 421").arg(Port)))
            << Error.toStdString();
        EXPECT_FALSE(ProxyReceived().join('\n').contains("USER tester")) << ProxyReceived().join('\n').toStdString();
        ASSERT_TRUE(StartServer());
    }
}

// A connection that goes away between two commands is not used again
// unnoticed: behind SITE a new one would reach the proxy only. The client
// logs in at the server anew and the download takes the server's path.
TEST_F(FtpProxyLogin, ALostConnectionIsLoggedInAtTheServerAgain)
{
    ASSERT_TRUE(StartServer());
    const TMethod &M = Methods[0];
    ASSERT_TRUE(StartProxy(M));
    const QByteArray Data = vxtest::RandomBytes(1000, 9);
    QDir().mkpath(Served("d"));
    vxtest::WriteFile(Served("d/x.bin"), Data);
    auto Ftp = MakeProxyClient(M);
    ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
    ASSERT_TRUE(Ftp->ChangeToDir("d"));
    ASSERT_EQ(ServerLogins(), 1);

    vxtest::WriteFile(Cut, "");
    const QDeadlineTimer Deadline(30000);
    while (QFile::exists(Cut) && !Deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_FALSE(QFile::exists(Cut));

    QBuffer Down;
    Down.open(QIODevice::ReadWrite);
    ASSERT_EQ(Ftp->Fill("x.bin", &Down), 0) << Ftp->IndyError().toStdString();
    EXPECT_EQ(Down.data(), Data);
    EXPECT_EQ(ServerLogins(), 2);
    EXPECT_TRUE(LogText().contains("Trying to reconnect")) << LogText().toStdString();
    // No command of the client ever reached the proxy itself but its login.
    for (const QString &Line : ProxyReceived())
        EXPECT_TRUE(QStringList({"USER", "PASS", "PWD", "QUIT", "SITE"}).contains(Line.section(' ', 0, 0)))
            << Line.toStdString();
    ExpectNoSecrets(M.Name);
}
