// Loopback peers of the network tests: test certificates made with openssl
// and servers of tests/net/integration started with Debian's interpreter.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace vxtest {

// A fresh certificate set (see tests/net/support/make-test-certs).
struct TTestCertificates
{
    QString Dir;
    QString CaCert, CaKey;
    QString ServerCert, ServerKey; // signed by the CA, 127.0.0.1 and localhost
    QString OtherCert, OtherKey;   // another server certificate of the CA
    QString SelfCert, SelfKey;     // self-signed
    QString ElsewhereCert, ElsewhereKey; // signed by the CA for another host only
    QString ClientCert, ClientKey; // key encrypted with ClientPassphrase
    QString ClientPassphrase;
    bool Ok = false;
};

// Makes the set in Dir; a failure is a test failure (Ok false).
TTestCertificates MakeTestCertificates(const QString &Dir,
                                       const QString &Passphrase = QStringLiteral("test-pass"));
// MD5 fingerprint as openssl prints it ("AB:CD:..."), "" on failure.
QString OpensslMd5(const QString &CertFile);

// Copies a file into Folder under Name (creating Folder); fails the test on error.
void PlaceFile(const QString &Source, const QString &Folder, const QString &Name);

// A server script of tests/net/integration, run by /usr/bin/python3. The
// script prints "PORT <n>" once it listens on 127.0.0.1. The destructor
// ends the process it started.
class TTestServer
{
public:
    TTestServer(const QString &Script, const QStringList &Args);
    ~TTestServer();
    TTestServer(const TTestServer &) = delete;
    TTestServer &operator=(const TTestServer &) = delete;

    // Starts and waits for the port line; false (with a test failure) when
    // it does not come within TimeoutMs.
    bool Start(int TimeoutMs = 20000);
    int Port() const { return FPort; }
    // The server's process id, 0 when it is not running: a thread other
    // than the one that started it ends the server by a signal to it.
    qint64 ProcessId() const { return FProcess ? FProcess->processId() : 0; }
    // What the server wrote to stderr so far.
    QString Errors();
    void Stop();

private:
    QString FScript;
    QStringList FArgs;
    std::unique_ptr<QProcess> FProcess;
    QByteArray FOutput;
    QByteArray FErrors;
    int FPort = 0;
};

// The files of a loopback HTTPS update server, all in Tmp: test
// certificates, the trusted root folder, the served folder Root (its
// downloads below "dl") and a folder for what is downloaded.
struct TUpdateSite
{
    QTemporaryDir Tmp;
    TTestCertificates Certs;
    QString Trusted, Root, Dest;

    // Makes the certificates and folders; false (with a test failure) when
    // that fails.
    bool Prepare();
    // Writes Data as Name into the downloads folder "dl".
    void Put(const QString &Name, const QByteArray &Data) const;
    // A started server over Root with Cert and Key; nullptr (with a test
    // failure) when it does not start.
    std::unique_ptr<TTestServer> Start(const QString &Cert, const QString &Key) const;
};

} // namespace vxtest
