// The update check and the verified download against a loopback HTTPS
// server holding a version file, a location file, installers and their
// hash files.
#include "net/WebUpdate.h"

#include "tests/net/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// toHex() gives lower-case digits; SetUp() changes the case where a test needs it.
QByteArray Hex(const QByteArray &Data, QCryptographicHash::Algorithm Alg)
{
    return QCryptographicHash::hash(Data, Alg).toHex();
}

// Prepares the served files once per test but leaves the server to StartServer(), because the
// tests differ in the certificate it presents.
class WebUpdateServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come first: Put() writes into the "dl" folder that Prepare() creates.
        ASSERT_TRUE(Site.Prepare());
        // 300003 bytes with a distinct tail, so a file that lost its last part cannot compare
        // equal.
        Installer = QByteArray(300000, 'v') + "end";
        // The version is the text before the bar, here 6.5.0, which CheckThreadTable expects back
        // from the thread.
        Site.Put("vx-setup-64.ver", "6.5.0|Voskara 6.5\r\nNews\r\n");
        // Ends in CR LF on purpose: the download name expected in CheckThreadTable has no line
        // end, so the reader must strip it.
        Site.Put("vx-setup-64.loc", "vx-setup-64-6.5.0.deb\r\n");
        Site.Put("vx-setup-64-6.5.0.deb", Installer);
        // The hash file has the installer's name with its extension replaced. Upper-case digits
        // and a line end, against the lower-case MD5 below, make the matching rows prove that
        // neither affects the comparison.
        Site.Put("vx-setup-64-6.5.0.sha256", Hex(Installer, QCryptographicHash::Sha256).toUpper() + "\n");
        Site.Put("vx-setup-64-6.5.0.md5", Hex(Installer, QCryptographicHash::Md5) + "\n");
        Site.Put("bad.deb", Installer);
        // A well-formed digest of other data, so the failure comes from the comparison and not
        // from an unreadable hash file.
        Site.Put("bad.sha256", Hex("other", QCryptographicHash::Sha256));
        Site.Put("nohash.deb", Installer);
    }

    bool StartServer(const QString &Cert, const QString &Key)
    {
        Server = Site.Start(Cert, Key);
        return Server != nullptr;
    }
    // Needs a successful StartServer() first, since the port comes from Server. The path is filled
    // in last, so a place marker inside it would not be replaced.
    QString Url(const QString &Path) const { return QStringLiteral("https://127.0.0.1:%1/%2").arg(Server->Port()).arg(Path); }
    TTlsTrust Trust() const { return TTlsTrust({Trusted}, QString()); }
    // Hidden and system entries are listed too, so a temporary file with a leading dot cannot go
    // unnoticed.
    QStringList DestFiles() const
    {
        return QDir(Dest).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The order of the members matters. The references below bind to parts of Site, so Site is
    // constructed first; Server comes last and is destroyed first, which ends the process before
    // its folder is deleted.
    vxtest::TUpdateSite Site;
    QTemporaryDir &Tmp = Site.Tmp;
    const vxtest::TTestCertificates &Certs = Site.Certs;
    const QString &Trusted = Site.Trusted, &Dest = Site.Dest;
    QByteArray Installer;
    std::unique_ptr<vxtest::TTestServer> Server;
};

} // namespace

// Only a complete download whose digest matches takes the installer's name;
// anything else leaves neither the file nor its temporary file.
TEST_F(WebUpdateServer, DownloadTable)
{
    ASSERT_TRUE(StartServer(Certs.ServerCert, Certs.ServerKey));
    struct Case
    {
        const char *Name;
        const char *Path;
        // 0 checks nothing, 1 compares MD5 and 2 compares SHA-256, as the rows show.
        int CheckHash;
        bool Ok;
        const char *Error; // start of the message
    };
    const Case Cases[] = {
        {"SHA-256 matches", "dl/vx-setup-64-6.5.0.deb", 2, true, ""},
        {"MD5 matches", "dl/vx-setup-64-6.5.0.deb", 1, true, ""},
        {"no check", "dl/nohash.deb", 0, true, ""},
        {"https redirect", "redirect/dl/vx-setup-64-6.5.0.deb", 2, true, ""},
        {"hash file missing", "dl/nohash.deb", 2, false, "SHA256 hash file not found!"},
        {"MD5 file missing", "dl/nohash.deb", 1, false, "MD5 hash file not found!"},
        {"hash differs", "dl/bad.deb", 2, false, "SHA256 verification failed!"},
        {"connection cut", "cut/dl/vx-setup-64-6.5.0.deb", 0, false, ""},
        {"redirect to http", "redirect-http/dl/vx-setup-64-6.5.0.deb", 0, false, ""},
        {"not on the server", "dl/missing.deb", 0, false, ""},
    };
    for (const Case &c : Cases) {
        // Dest is shared by the rows, and a setup.deb left by a successful one would spoil the
        // listing of the next failing one.
        for (const QString &F : DestFiles())
            QFile::remove(QDir(Dest).filePath(F));
        TExtHttp Http(Trust(), THttpProxyParams());
        // No row waits for a time-out: a handshake on a loaded machine may
        // take longer than the program's default.
        Http.ReadTimeoutMs = 60000;
        QString Error;
        const QString Target = QDir(Dest).filePath("setup.deb");
        const bool Ok = DownloadVerified(Http, Url(QString::fromLatin1(c.Path)), Target, c.CheckHash, Error);
        EXPECT_EQ(Ok, c.Ok) << c.Name << ": " << Error.toStdString();
        EXPECT_EQ(Error.isEmpty(), c.Ok) << c.Name;
        // Compares only as many characters as the row gives. With "" that is none, so for
        // "connection cut" the line above, which demands some message, is the whole check of the
        // text.
        EXPECT_EQ(Error.left(int(qstrlen(c.Error))), QString::fromLatin1(c.Error)) << c.Name;
        // Compares the complete listing, so a leftover temporary file fails the row whatever its
        // name.
        EXPECT_EQ(DestFiles(), c.Ok ? QStringList{"setup.deb"} : QStringList{}) << c.Name;
        if (c.Ok) {
            EXPECT_EQ(vxtest::ReadFile(Target), Installer) << c.Name;
        }
    }
}

// bad.deb arrives complete and fails only at the digest, the last step. The old file can survive
// that only if the new data is kept elsewhere until it has been verified.
TEST_F(WebUpdateServer, FailedDownloadKeepsAnOlderFileOfThatName)
{
    ASSERT_TRUE(StartServer(Certs.ServerCert, Certs.ServerKey));
    const QString Target = QDir(Dest).filePath("setup.deb");
    vxtest::WriteFile(Target, "older");
    TExtHttp Http(Trust(), THttpProxyParams());
    QString Error;
    EXPECT_FALSE(DownloadVerified(Http, Url("dl/bad.deb"), Target, 2, Error));
    EXPECT_EQ(vxtest::ReadFile(Target), QByteArray("older"));
    EXPECT_EQ(DestFiles(), QStringList{"setup.deb"});
}

TEST_F(WebUpdateServer, CancelAbortsTheTransfer)
{
    ASSERT_TRUE(StartServer(Certs.ServerCert, Certs.ServerKey));
    TExtHttp Http(Trust(), THttpProxyParams());
    QString Error;
    bool Cancelled = false;
    EXPECT_FALSE(DownloadVerified(Http, Url("dl/vx-setup-64-6.5.0.deb"), QDir(Dest).filePath("setup.deb"), 2, Error,
                                  [&](qint64 Done, qint64) {
                                      // Waits for the first bytes, so the cancel hits a running
                                      // transfer. The flag keeps later progress calls from
                                      // cancelling again.
                                      if (Done > 0 && !Cancelled) {
                                          Cancelled = true;
                                          Http.Cancel();
                                      }
                                  }));
    // Shows that the callback saw data; otherwise the failed download could have had another
    // cause.
    EXPECT_TRUE(Cancelled);
    EXPECT_EQ(Error, QStringLiteral("Canceled by user"));
    EXPECT_TRUE(DestFiles().isEmpty());
}

// The parent folder does not exist, which fails for any user, while removed write permission would
// not stop root. Mode 0 keeps the missing hash file from being the cause.
TEST_F(WebUpdateServer, UnwritableFolderFailsWithTheDisksReason)
{
    ASSERT_TRUE(StartServer(Certs.ServerCert, Certs.ServerKey));
    TExtHttp Http(Trust(), THttpProxyParams());
    QString Error;
    EXPECT_FALSE(DownloadVerified(Http, Url("dl/nohash.deb"), Tmp.filePath("no/such/folder/setup.deb"), 0, Error));
    EXPECT_FALSE(Error.isEmpty());
}

// The check thread: newer, same and unreachable servers, and the location.
TEST_F(WebUpdateServer, CheckThreadTable)
{
    // Comes before the table because its rows already build addresses with the server's port.
    ASSERT_TRUE(StartServer(Certs.ServerCert, Certs.ServerKey));
    struct Case
    {
        const char *Name;
        QString Base;
        const char *Own;
        TWebUpdateStatus Status;
        // The version the thread should report: the offered one if it is newer, otherwise the
        // program's own. With 6.6 against 6.5.0 the second number decides, and 6.6 stays.
        const char *Version;
    };
    const Case Cases[] = {
        {"newer offered", Url("dl/"), "6.4.2", usAvail, "6.5.0"},
        {"same version", Url("dl/"), "6.5.0", usNotAvail, "6.5.0"},
        {"own is newer", Url("dl/"), "6.6", usNotAvail, "6.6"},
        {"no version file", Url("nothing/"), "6.4.2", usNoServer, "6.4.2"},
        {"plain http", QStringLiteral("http://127.0.0.1:%1/dl/").arg(Server->Port()), "6.4.2", usNoServer, "6.4.2"},
    };
    for (const Case &c : Cases) {
        TUpdateThread Thread(c.Base, QStringLiteral("vx-setup-64.ver"), QString::fromLatin1(c.Own), {}, Trust(), 4,
                             true);
        Thread.start();
        // The getters are read only after wait() has returned true, when run() is over, so the
        // test thread does not race with the check.
        ASSERT_TRUE(Thread.wait(60000)) << c.Name;
        EXPECT_EQ(Thread.UpdateStatus(), c.Status) << c.Name;
        EXPECT_EQ(Thread.UpdateVersion(), QString::fromLatin1(c.Version)) << c.Name;
        // A message belongs to usNoServer alone; being up to date is not an error.
        EXPECT_EQ(Thread.ErrorMessage().isEmpty(), c.Status != usNoServer) << c.Name;
        if (c.Status == usAvail) {
            QString DlUrl, DlName;
            EXPECT_TRUE(Thread.GetDownloadInfo(DlUrl, DlName, QString())) << Thread.ErrorMessage().toStdString();
            // The location file holds a bare file name, so the full address has to be formed from
            // it and the base address.
            EXPECT_EQ(DlUrl, Url("dl/vx-setup-64-6.5.0.deb"));
            EXPECT_EQ(DlName, QStringLiteral("vx-setup-64-6.5.0.deb"));
        }
    }
}

TEST_F(WebUpdateServer, RefusesACertificateForAnotherHost)
{
    ASSERT_TRUE(StartServer(Certs.ElsewhereCert, Certs.ElsewhereKey));
    TUpdateThread Thread(Url("dl/"), QStringLiteral("vx-setup-64.ver"), QStringLiteral("6.4.2"), {}, Trust(), 4, true);
    Thread.start();
    ASSERT_TRUE(Thread.wait(60000));
    EXPECT_EQ(Thread.UpdateStatus(), usNoServer);
    EXPECT_FALSE(Thread.ErrorMessage().isEmpty());
}

TEST_F(WebUpdateServer, CancelledCheckReportsCancel)
{
    ASSERT_TRUE(StartServer(Certs.ServerCert, Certs.ServerKey));
    TUpdateThread Thread(Url("dl/"), QStringLiteral("vx-setup-64.ver"), QStringLiteral("6.4.2"), {}, Trust(), 4, true);
    // Cancelling before start() avoids a race with a check that may finish quickly on loopback. It
    // also requires that starting the thread does not clear the request.
    Thread.Cancel();
    Thread.start();
    ASSERT_TRUE(Thread.wait(60000));
    EXPECT_EQ(Thread.UpdateStatus(), usCancel);
}

TEST_F(WebUpdateServer, SilentServerEndsWithinTheReadTimeout)
{
    // A listening socket that never answers.
    vxtest::TTestServer Silent(QStringLiteral("tls_probe_server.py"),
                               {"--cert", Certs.ServerCert, "--key", Certs.ServerKey, "--hang"});
    ASSERT_TRUE(Silent.Start());
    TExtHttp Http(Trust(), THttpProxyParams());
    Http.ReadTimeoutMs = 1000;
    // Url() would ask Server, which is not started here, so the address uses Silent's port. An
    // empty text could also be an empty reply; the error text below tells the two apart.
    EXPECT_TRUE(Http.GetText(QStringLiteral("https://127.0.0.1:%1/x").arg(Silent.Port())).isEmpty());
    EXPECT_FALSE(Http.ErrorText().isEmpty());
}
