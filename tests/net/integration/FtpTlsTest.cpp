// Who TExtFtp trusts, checked against what the server received: a refused
// certificate or a refused TLS ends the connect before the user name goes
// out, never with a plain login.
#include "tests/net/integration/FtpServerFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <atomic>

namespace {

// The tests start a server with a chosen certificate, connect a client from MakeClient with a
// security mode and a certificate check, and compare the client's answer with the commands the
// server received. The server's side matters because a failed DoConnect alone would not show
// whether the user name had already gone out. Record keeps the commands of earlier connects, so a
// test that has already logged in removes it before it expects USER to be absent.
class FtpTls : public FtpServerFixture {};

// What the server offers, not what the client asks for; the table also pairs the two where they
// disagree, as a Plain server with a client that requires TLS.
enum class TServer { Plain, Explicit, Implicit };

// A plain server gets no arguments at all, so Cert and Key are ignored for it and the caller can
// pass them in every row.
QStringList ServerArgs(TServer Kind, const QString &Cert, const QString &Key)
{
    switch (Kind) {
    case TServer::Plain:
        return {};
    case TServer::Explicit:
        return {"--tls", "explicit", "--cert", Cert, "--key", Key};
    case TServer::Implicit:
        return {"--tls", "implicit", "--cert", Cert, "--key", Key};
    }
    // The three cases return by themselves; only a value outside the enumerators gets here and
    // then means a plain server.
    return {};
}

} // namespace

TEST_F(FtpTls, TrustTable)
{
    const vxtest::TTestCertificates &C = Certs();
    const QString SelfMd5 = vxtest::OpensslMd5(C.SelfCert);
    // Without a fingerprint the pin rows would test something else, so the test stops before the
    // table.
    ASSERT_FALSE(SelfMd5.isEmpty());
    struct Case
    {
        const char *Name;
        TServer Kind;
        bool SelfSigned;
        int Secure, Verify;
        QString Pin;
        // Connects also decides whether USER and PASS must have arrived. The two flags differ in
        // one row only: a plain server and a client that takes TLS when offered give a connection
        // without TLS.
        bool Connects, Tls;
    };
    // The self-signed certificate is refused under FtpCertNoCheck too, so that value does not
    // switch off the chain check. Its own fingerprint as the pin makes it acceptable, in either
    // letter case. The reverse holds as well: ServerCert passes the chain check, but is refused
    // when the pin names another certificate.
    const Case Cases[] = {
        {"trusted, mode 0", TServer::Explicit, false, FtpSecureExplicit, FtpCertNoCheck, {}, true, true},
        {"trusted, required", TServer::Explicit, false, FtpSecureExplicitRequired, FtpCertNoCheck, {}, true, true},
        {"self-signed, mode 0", TServer::Explicit, true, FtpSecureExplicit, FtpCertNoCheck, {}, false, false},
        {"pin, upper case", TServer::Explicit, true, FtpSecureExplicit, FtpCertFingerprint, SelfMd5, true, true},
        {"pin, lower case", TServer::Explicit, true, FtpSecureExplicitRequired, FtpCertFingerprint, SelfMd5.toLower(), true, true},
        {"wrong pin", TServer::Explicit, true, FtpSecureExplicit, FtpCertFingerprint, QString(SelfMd5).replace(0, 2, "00"), false, false},
        {"pin of another certificate", TServer::Explicit, false, FtpSecureExplicit, FtpCertFingerprint, SelfMd5, false, false},
        {"self-signed, mode 1 unattended", TServer::Explicit, true, FtpSecureExplicit, FtpCertAskUser, {}, false, false},
        {"plain server, TLS when offered", TServer::Plain, false, FtpSecureExplicit, FtpCertNoCheck, {}, true, false},
        {"plain server, TLS required", TServer::Plain, false, FtpSecureExplicitRequired, FtpCertNoCheck, {}, false, false},
        {"implicit", TServer::Implicit, false, FtpSecureImplicit, FtpCertNoCheck, {}, true, true},
        {"implicit, self-signed", TServer::Implicit, true, FtpSecureImplicit, FtpCertNoCheck, {}, false, false},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        // Removed so that a USER or a logged password of an earlier row cannot answer for this
        // one.
        QFile::remove(Record);
        QFile::remove(Log);
        ASSERT_TRUE(StartServer(ServerArgs(c.Kind, c.SelfSigned ? C.SelfCert : C.ServerCert,
                                           c.SelfSigned ? C.SelfKey : C.ServerKey)));
        auto Ftp = MakeClient(c.Secure, c.Verify);
        // The pin has to be set before DoConnect, because the certificate is judged during the
        // connect.
        Ftp->SetPeerFingerprint(c.Pin);
        const bool Connected = Ftp->DoConnect(1, true);
        // Read right after the connect, so the checks below see its message and not one from the
        // later Fill.
        const QString Error = Ftp->IndyError();
        EXPECT_EQ(Connected, c.Connects) << Error.toStdString();
        EXPECT_EQ(Ftp->TlsInUse(), c.Tls);
        EXPECT_EQ(ReceivedCommand("USER"), c.Connects);
        EXPECT_EQ(ReceivedCommand("PASS"), c.Connects);
        // Implicit TLS starts with the handshake and needs no AUTH, so these commands are looked
        // for on an explicit server only. PROT P asks for encrypted data connections.
        if (c.Tls && c.Kind == TServer::Explicit) {
            EXPECT_TRUE(ReceivedCommand("AUTH"));
            EXPECT_TRUE(Received().contains("PROT P"));
        }
        if (c.Connects) {
            // The data connection is protected as the control connection.
            vxtest::WriteFile(Served("f.txt"), "data");
            QBuffer B;
            B.open(QIODevice::ReadWrite);
            EXPECT_EQ(Ftp->Fill("f.txt", &B), 0) << Ftp->IndyError().toStdString();
            EXPECT_EQ(B.data(), "data");
        } else if (c.Kind != TServer::Plain) {
            EXPECT_TRUE(Error.startsWith("Reported error: Error verifying server certificate")) << Error.toStdString();
            // The message has to name the certificate the server showed, not the pin: with the pin
            // of another certificate that is ServerCert, although SelfMd5 was set.
            EXPECT_TRUE(Error.contains(vxtest::OpensslMd5(c.SelfSigned ? C.SelfCert : C.ServerCert)))
                << Error.toStdString();
        }
        EXPECT_FALSE(LogText().contains(Password));
        // The client goes first, so it is not left holding a connection to a server that has
        // already ended.
        Ftp.reset();
        Server.reset();
    }
}

// A pin names one certificate, whatever host it was made for; the chain
// check also wants the host.
TEST_F(FtpTls, APinnedCertificateNeedsNoMatchingHostName)
{
    const vxtest::TTestCertificates &C = Certs();
    ASSERT_TRUE(StartServer(ServerArgs(TServer::Explicit, C.ElsewhereCert, C.ElsewhereKey)));
    // Serves as the control: if the chain check accepted this certificate, the success of the pin
    // below would prove nothing.
    auto Checked = MakeClient(FtpSecureExplicitRequired, FtpCertNoCheck);
    EXPECT_FALSE(Checked->DoConnect(1, true));
    EXPECT_TRUE(Checked->IndyError().contains("Error verifying server certificate")) << Checked->IndyError().toStdString();
    // Has to stand before the second connect, since both clients share one record and Pinned does
    // send USER.
    EXPECT_FALSE(ReceivedCommand("USER"));
    auto Pinned = MakeClient(FtpSecureExplicitRequired, FtpCertFingerprint);
    Pinned->SetPeerFingerprint(vxtest::OpensslMd5(C.ElsewhereCert));
    EXPECT_TRUE(Pinned->DoConnect(1, true)) << Pinned->IndyError().toStdString();
    EXPECT_TRUE(Pinned->TlsInUse());
}

TEST_F(FtpTls, AReconnectToAnotherCertificateIsRefused)
{
    const vxtest::TTestCertificates &C = Certs();
    // The server is told this path while no such file exists. Creating it later changes the
    // certificate, so one server can show both.
    const QString Switch = Tmp.filePath("switch");
    ASSERT_TRUE(StartServer({"--tls", "explicit", "--cert", C.SelfCert, "--key", C.SelfKey, "--other-cert",
                             C.OtherCert, "--other-key", C.OtherKey, "--switch", Switch}));
    auto Ftp = MakeClient(FtpSecureExplicitRequired, FtpCertFingerprint);
    Ftp->SetPeerFingerprint(vxtest::OpensslMd5(C.SelfCert));
    ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
    vxtest::WriteFile(Switch, "");
    // The first connect logged in, and its USER would otherwise still be in the record.
    QFile::remove(Record);
    EXPECT_FALSE(Ftp->ReConnect("/", false, false));
    EXPECT_FALSE(ReceivedCommand("USER"));
    // The fingerprint of the new certificate shows that the reconnect failed over the switch and
    // not over a lost server.
    EXPECT_TRUE(Ftp->IndyError().contains(vxtest::OpensslMd5(C.OtherCert)));
}

TEST_F(FtpTls, AnAcceptedCertificateIsAskedAboutOnce)
{
    const vxtest::TTestCertificates &C = Certs();
    ASSERT_TRUE(StartServer({"--tls", "explicit", "--cert", C.SelfCert, "--key", C.SelfKey}));
    auto Ftp = MakeClient(FtpSecureExplicit, FtpCertAskUser);
    int Asked = 0;
    TCerticateInfo Seen;
    Ftp->SetOnConfirmCert([&](const TCerticateInfo &Info) {
        ++Asked;
        Seen = Info;
        return true;
    });
    ASSERT_TRUE(Ftp->DoConnect(1, true)) << Ftp->IndyError().toStdString();
    // With the first connect this makes four connects that meet the same certificate, and Asked
    // must still be 1.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Ftp->ReConnect("/", false, true)) << Ftp->IndyError().toStdString();
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(Seen.Fingerprint, vxtest::OpensslMd5(C.SelfCert));
    EXPECT_EQ(Seen.Subject, "CN=localhost, O=Voskara Self");
    EXPECT_TRUE(Ftp->TlsInUse());
}

// A connect on a transfer thread asks on the GUI thread, which keeps
// serving its events meanwhile.
TEST_F(FtpTls, TheQuestionOfAWorkerIsAskedOnTheGuiThread)
{
    const vxtest::TTestCertificates &C = Certs();
    ASSERT_TRUE(StartServer({"--tls", "explicit", "--cert", C.SelfCert, "--key", C.SelfKey}));
    auto Ftp = MakeClient(FtpSecureExplicitRequired, FtpCertAskUser);
    // Stays null if the question is never asked, and the comparison with the GUI thread then
    // fails.
    QThread *AskedOn = nullptr;
    Ftp->SetOnConfirmCert([&](const TCerticateInfo &) {
        AskedOn = QThread::currentThread();
        return false;
    });
    std::atomic<bool> Done{false};
    // Starts as true, so the check below passes only if DoConnect really ran and returned false.
    bool Connected = true;
    std::unique_ptr<QThread> Worker(QThread::create([&] {
        Connected = Ftp->DoConnect(1, true);
        Done = true;
    }));
    Worker->start();
    QDeadlineTimer Deadline(30000);
    // The GUI thread has to process events here. The question reaches it from the worker, and a
    // plain wait would leave each thread waiting for the other.
    while (!Done && !Deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Connected is a plain bool written by the worker, so it may be read only after the thread has
    // finished.
    ASSERT_TRUE(Worker->wait(30000));
    EXPECT_FALSE(Connected);
    EXPECT_EQ(AskedOn, QCoreApplication::instance()->thread());
    EXPECT_FALSE(ReceivedCommand("USER"));
}
