// The trust of a TLS connection against a real handshake: a loopback TLS
// server with the test certificates, reached through libcurl.
#include "net/TlsTrust.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"
#include "tests/net/support/NetTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

namespace {

// Reports the whole block as consumed. libcurl takes a smaller return value as a write error,
// which would turn a good transfer into CURLE_WRITE_ERROR. Without a callback the body would go to
// stdout.
size_t Discard(char *, size_t Size, size_t Count, void *)
{
    return Size * Count;
}

// Makes one blocking request on a handle of its own, so a connection kept by an earlier call
// cannot stand in for a new handshake. The result is libcurl's transfer code, not the HTTP status.
CURLcode Fetch(const TTlsTrust &Trust, int Port)
{
    CURL *H = curl_easy_init();
    Trust.Apply(H);
    const QByteArray Url = QStringLiteral("https://127.0.0.1:%1/").arg(Port).toLatin1();
    curl_easy_setopt(H, CURLOPT_URL, Url.constData());
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &Discard);
    // Keeps libcurl from using signals, such as SIGALRM for time-outs, inside the test process.
    curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole transfer, handshake included, to 30 seconds, so a stuck server cannot block
    // the test run.
    curl_easy_setopt(H, CURLOPT_TIMEOUT, 30L);
    const CURLcode Res = curl_easy_perform(H);
    curl_easy_cleanup(H);
    return Res;
}

// Gives each test its own certificates and two empty folders, all below Tmp, which removes them at
// the end. Tests place the root and client files themselves, so a missing file is a case that
// needs no preparation.
class TlsTrustServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes googletest skip the test body, so no test runs with
        // empty certificate paths.
        ASSERT_TRUE(Tmp.isValid());
        Certs = vxtest::MakeTestCertificates(Tmp.filePath("certs"));
        ASSERT_TRUE(Certs.Ok);
        Settings = Tmp.filePath("settings");
        Program = Tmp.filePath("program");
        QDir().mkpath(Settings);
        QDir().mkpath(Program);
        Record = Tmp.filePath("record.txt");
    }

    QTemporaryDir Tmp;
    vxtest::TTestCertificates Certs;
    QString Settings, Program, Record;
};

} // namespace

// Which server the trust accepts: the program's root certificate (settings
// folder first) on top of the system anchors, never a self-signed one.
TEST_F(TlsTrustServer, TrustAnchorsTable)
{
    struct Case
    {
        const char *Name;
        QString ServerCert, ServerKey;
        // An empty path means that the folder holds no root certificate in this row.
        QString RootInSettings, RootInProgram;
        bool Ok;
    };
    // In "settings folder wins" the settings folder holds an unrelated certificate and the program
    // folder the right CA. The expected refusal shows that the first file found is used alone;
    // merging both would let the handshake succeed.
    const Case Cases[] = {
        {"system store only", Certs.ServerCert, Certs.ServerKey, {}, {}, false},
        {"root in settings folder", Certs.ServerCert, Certs.ServerKey, Certs.CaCert, {}, true},
        {"root in program folder", Certs.ServerCert, Certs.ServerKey, {}, Certs.CaCert, true},
        {"settings folder wins", Certs.ServerCert, Certs.ServerKey, Certs.SelfCert, Certs.CaCert, false},
        {"self-signed server", Certs.SelfCert, Certs.SelfKey, Certs.CaCert, {}, false},
    };
    for (const Case &c : Cases) {
        // The folders outlive a row. Without the removal, the CA left in the settings folder by
        // row two would let row three pass without its program folder being read.
        QFile::remove(QDir(Settings).filePath(RootCertFileName));
        QFile::remove(QDir(Program).filePath(RootCertFileName));
        if (!c.RootInSettings.isEmpty())
            vxtest::PlaceFile(c.RootInSettings, Settings, RootCertFileName);
        if (!c.RootInProgram.isEmpty())
            vxtest::PlaceFile(c.RootInProgram, Program, RootCertFileName);
        // Local to the loop body, so its destructor ends the process before the next row starts a
        // server with another certificate.
        vxtest::TTestServer Server("tls_probe_server.py", {"--cert", c.ServerCert, "--key", c.ServerKey});
        ASSERT_TRUE(Server.Start());
        // The order of the list is the precedence under test: settings before program.
        const TTlsTrust Trust({Settings, Program}, QString());
        const CURLcode Res = Fetch(Trust, Server.Port());
        EXPECT_EQ(Res == CURLE_OK, c.Ok) << c.Name << ": " << curl_easy_strerror(Res);
    }
}

// The client certificate: presented only as a pair, its key opened with the
// program's pass phrase.
TEST_F(TlsTrustServer, ClientCertificateTable)
{
    struct Case
    {
        const char *Name;
        bool Cert, Key;
        QString Passphrase;
        bool Ok;
    };
    // All rows use the same server certificate and root, so only the client's pair and pass phrase
    // can decide the result. The row "none" fails too, because this server insists on a client
    // certificate.
    const Case Cases[] = {
        {"certificate and key", true, true, Certs.ClientPassphrase, true},
        {"certificate without key", true, false, Certs.ClientPassphrase, false},
        {"wrong pass phrase", true, true, QStringLiteral("wrong"), false},
        {"none", false, false, Certs.ClientPassphrase, false},
    };
    vxtest::PlaceFile(Certs.CaCert, Settings, RootCertFileName);
    const QString SavedIni = IniDir, SavedProgram = ProgramDir, SavedPhrase = ProgSettings.OtherSettings.CertKeyPassphrase;
    for (const Case &c : Cases) {
        // Row one leaves a client line in the record. Row two expects an empty one and would
        // otherwise read that old line.
        QFile::remove(Record);
        // Row two needs the key of row one gone, or it would present a complete pair.
        QFile::remove(QDir(Program).filePath(ClientCertFileName));
        QFile::remove(QDir(Program).filePath(ClientKeyFileName));
        if (c.Cert)
            vxtest::PlaceFile(Certs.ClientCert, Program, ClientCertFileName);
        if (c.Key)
            vxtest::PlaceFile(Certs.ClientKey, Program, ClientKeyFileName);
        vxtest::TTestServer Server("tls_probe_server.py", {"--cert", Certs.ServerCert, "--key", Certs.ServerKey,
                                                           "--client-ca", Certs.CaCert, "--record", Record});
        ASSERT_TRUE(Server.Start());
        // ForProgram() takes no arguments, so the folders and the pass phrase of the row reach it
        // through these globals, which must be set before the call.
        IniDir = Settings;
        ProgramDir = Program + "/";
        ProgSettings.OtherSettings.CertKeyPassphrase = c.Passphrase;
        const CURLcode Res = Fetch(TTlsTrust::ForProgram(), Server.Port());
        EXPECT_EQ(Res == CURLE_OK, c.Ok) << c.Name << ": " << curl_easy_strerror(Res);
        // The record is the server's view: it proves that the client certificate arrived, which a
        // successful transfer alone would not show.
        EXPECT_EQ(vxtest::ReadFile(Record), c.Ok ? QByteArray("client:commonName=Voskara Test Client\n") : QByteArray())
            << c.Name;
    }
    IniDir = SavedIni;
    ProgramDir = SavedProgram;
    ProgSettings.OtherSettings.CertKeyPassphrase = SavedPhrase;
}

// The same certificate and root are accepted in TrustAnchorsTable, which leaves the server's
// protocol limit as the reason for the refusal.
TEST_F(TlsTrustServer, RefusesServersBelowTls12)
{
    vxtest::PlaceFile(Certs.CaCert, Settings, RootCertFileName);
    vxtest::TTestServer Server("tls_probe_server.py",
                               {"--cert", Certs.ServerCert, "--key", Certs.ServerKey, "--max-tls1.1"});
    ASSERT_TRUE(Server.Start());
    EXPECT_NE(Fetch(TTlsTrust({Settings}, QString()), Server.Port()), CURLE_OK);
}

TEST_F(TlsTrustServer, DescribesACertificateAsOpensslDoes)
{
    QFile F(Certs.ServerCert);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    const QByteArray Pem = F.readAll();
    // A memory BIO reads straight from Pem without copying it, so Pem must stay alive and
    // unchanged until BIO_free().
    BIO *Bio = BIO_new_mem_buf(Pem.constData(), int(Pem.size()));
    X509 *Cert = PEM_read_bio_X509(Bio, nullptr, nullptr, nullptr);
    BIO_free(Bio);
    ASSERT_NE(Cert, nullptr);
    // Info is compared after the certificate has been freed, so it has to own its strings and
    // dates rather than point into Cert.
    const TPeerCertificate Info = DescribeCertificate(Cert);
    X509_free(Cert);
    EXPECT_EQ(Info.Fingerprint, vxtest::OpensslMd5(Certs.ServerCert));
    // 32 hex digits and 15 colons make 47. The length also rules out a match of two empty strings,
    // since OpensslMd5() returns "" on failure.
    EXPECT_EQ(Info.Fingerprint.size(), 47); // 16 bytes, colon-separated
    EXPECT_EQ(Info.Subject, "CN=localhost, O=Voskara Test server");
    EXPECT_EQ(Info.Issuer, "CN=Voskara Test CA");
    // X.509 encodes version 3 as the number 2; the description carries the usual number.
    EXPECT_EQ(Info.Version, 3);
    // The bounds leave a day on either side of 30 days, which absorbs the time since the
    // certificate was made. Both sides are in UTC.
    EXPECT_GT(Info.ValidUntil, QDateTime::currentDateTimeUtc().addDays(29));
    EXPECT_LT(Info.ValidUntil, QDateTime::currentDateTimeUtc().addDays(31));
}
