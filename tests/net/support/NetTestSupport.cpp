/*
 * Sets up the peers the network tests talk to: certificates made by a script, and Python servers
 * run as child processes. TUpdateSite::Prepare() makes the certificates, trust folder and served
 * folder, Put() fills the latter, and Start() runs a TTestServer over it, so they are called in
 * that order. TTestServer learns its port from the line the script prints and ends the process in
 * Stop(), which its destructor calls. Helpers that return a value report problems through
 * ADD_FAILURE(), because the fatal googletest assertions need a void function.
 */
#include "tests/net/support/NetTestSupport.h"

#include "net/TlsTrust.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vxtest {

// The script's exit code decides. On failure Ok stays false and the certificate paths stay empty,
// so callers must check Ok before using them.
TTestCertificates MakeTestCertificates(const QString &Dir, const QString &Passphrase)
{
    TTestCertificates C;
    C.Dir = Dir;
    C.ClientPassphrase = Passphrase;
    const TToolRun Run = RunTool(QStringLiteral("bash"),
                                 {SourceDir() + QStringLiteral("/tests/net/support/make-test-certs"), Dir, Passphrase});
    if (Run.ExitCode != 0) {
        ADD_FAILURE() << "make-test-certs failed: " << Run.Errors.toStdString();
        return C;
    }
    const QDir D(Dir);
    C.CaCert = D.filePath("ca.pem");
    C.CaKey = D.filePath("ca.key");
    C.ServerCert = D.filePath("server.pem");
    C.ServerKey = D.filePath("server.key");
    C.OtherCert = D.filePath("other.pem");
    C.OtherKey = D.filePath("other.key");
    C.SelfCert = D.filePath("self.pem");
    C.SelfKey = D.filePath("self.key");
    C.ElsewhereCert = D.filePath("elsewhere.pem");
    C.ElsewhereKey = D.filePath("elsewhere.key");
    C.ClientCert = D.filePath("client.crt");
    C.ClientKey = D.filePath("client.key");
    C.Ok = true;
    return C;
}

// Returns what follows the equals sign, so "MD5 Fingerprint=AB:CD" gives "AB:CD" and the spelling
// of the label does not matter. A failed run or output without the sign gives an empty string.
QString OpensslMd5(const QString &CertFile)
{
    const TToolRun Run = RunTool(QStringLiteral("openssl"),
                                 {"x509", "-in", CertFile, "-noout", "-fingerprint", "-md5"});
    const QString Out = QString::fromLatin1(Run.Output).trimmed();
    const int Eq = Out.indexOf('=');
    return Run.ExitCode == 0 && Eq > 0 ? Out.mid(Eq + 1) : QString();
}

void PlaceFile(const QString &Source, const QString &Folder, const QString &Name)
{
    QDir().mkpath(Folder);
    const QString Target = QDir(Folder).filePath(Name);
    // QFile::copy() refuses to overwrite, so an existing target has to go first.
    QFile::remove(Target);
    if (!QFile::copy(Source, Target))
        ADD_FAILURE() << "cannot copy " << Source.toStdString() << " to " << Target.toStdString();
}

bool TUpdateSite::Prepare()
{
    if (!Tmp.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return false;
    }
    Certs = MakeTestCertificates(Tmp.filePath(QStringLiteral("certs")));
    if (!Certs.Ok)
        return false;
    Trusted = Tmp.filePath(QStringLiteral("trust"));
    // Stored under the file name the program uses for its root certificate, so a TTlsTrust given
    // this folder can find it.
    PlaceFile(Certs.CaCert, Trusted, RootCertFileName);
    Root = Tmp.filePath(QStringLiteral("www"));
    Dest = Tmp.filePath(QStringLiteral("dest"));
    return QDir().mkpath(Root + QStringLiteral("/dl")) && QDir().mkpath(Dest);
}

// Replaces an existing file of that name. A failed assertion leaves only Put(), so the caller
// carries on with the test marked as failed.
void TUpdateSite::Put(const QString &Name, const QByteArray &Data) const
{
    QFile F(QDir(Root + QStringLiteral("/dl")).filePath(Name));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly)) << Name.toStdString();
    ASSERT_EQ(F.write(Data), Data.size()) << Name.toStdString();
}

// The server's root is the parent of "dl", which is why the tests' paths begin with "dl/". If the
// start fails, the local pointer destroys the server object.
std::unique_ptr<TTestServer> TUpdateSite::Start(const QString &Cert, const QString &Key) const
{
    auto Server = std::make_unique<TTestServer>(QStringLiteral("https_server.py"),
                                                QStringList{"--cert", Cert, "--key", Key, "--root", Root});
    if (!Server->Start())
        return nullptr;
    return Server;
}

TTestServer::TTestServer(const QString &Script, const QStringList &Args)
    : FScript(SourceDir() + QStringLiteral("/tests/net/integration/") + Script), FArgs(Args)
{
}

TTestServer::~TTestServer()
{
    Stop();
}

bool TTestServer::Start(int TimeoutMs)
{
    FProcess = std::make_unique<QProcess>();
    // The -u switch turns off Python's output buffering. With stdout being a pipe, the port line
    // could otherwise sit in the buffer while the server already waits for clients.
    FProcess->start(QStringLiteral("/usr/bin/python3"), QStringList{"-u", FScript} + FArgs);
    if (!FProcess->waitForStarted(TimeoutMs)) {
        ADD_FAILURE() << "cannot start " << FScript.toStdString();
        return false;
    }
    const QDeadlineTimer Deadline(TimeoutMs);
    while (!Deadline.hasExpired()) {
        // Waits in short slices so that an exited process or the deadline is noticed soon. Output
        // is collected because a line may arrive in pieces.
        FProcess->waitForReadyRead(100);
        FOutput += FProcess->readAllStandardOutput();
        FErrors += FProcess->readAllStandardError();
        const int At = FOutput.indexOf("PORT ");
        const int End = At >= 0 ? FOutput.indexOf('\n', At) : -1;
        // Holds only once the line is complete: "PORT 40" without a line end gives End -1. For
        // "PORT 40123\n" At is 0 and End is 10, so the five characters from index 5 are the port.
        if (End > At) {
            FPort = FOutput.mid(At + 5, End - At - 5).trimmed().toInt();
            return FPort > 0;
        }
        // Tested after reading, so what a process wrote just before it ended is still parsed and
        // its errors reach the message below.
        if (FProcess->state() == QProcess::NotRunning)
            break;
    }
    ADD_FAILURE() << "server " << FScript.toStdString() << " did not report its port: "
                  << FErrors.toStdString();
    return false;
}

// Reading empties the process's buffer, so new bytes are appended to those kept before. They are
// decoded together, which keeps a UTF-8 character split between two reads intact.
QString TTestServer::Errors()
{
    if (FProcess)
        FErrors += FProcess->readAllStandardError();
    return QString::fromUtf8(FErrors);
}

// Asks the process to end and kills it if it is still running after five seconds. Without a
// process it does nothing, so an explicit call followed by the destructor is fine.
void TTestServer::Stop()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(5000)) {
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
    }
    FProcess.reset();
}

} // namespace vxtest
