// What every TLS connection of the programs trusts and presents: the
// system's trust anchors plus the program's own root certificate, the
// client certificate when one is installed, TLS 1.2 or newer. Also the
// description of a server certificate as the tasks store and show it.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <curl/curl.h>
#include <openssl/types.h>

#include <functional>

inline const QString RootCertFileName = QStringLiteral("voskarexroot.pem");
inline const QString ClientCertFileName = QStringLiteral("voskarex.crt");
inline const QString ClientKeyFileName = QStringLiteral("voskarex.key");

// A server certificate as shown to the user and pinned by a task.
struct TPeerCertificate
{
    QString Fingerprint; // MD5 of the DER form, "AB:12:..." (upper-case hex)
    QString Subject;     // one line, "CN=host, O=..."
    QString Issuer;      // one line
    int Version = 0;     // 1 for v1 ... 3 for v3
    qint64 SerialNumber = 0; // 0 when it does not fit
    QDateTime ValidUntil;    // UTC

    bool IsEmpty() const { return Fingerprint.isEmpty(); }
};

TPeerCertificate DescribeCertificate(const X509 *Cert);
// MD5 of the certificate as colon-separated upper-case hex.
QString CertificateMd5(const X509 *Cert);
// Fingerprints compare without regard to letter case and surrounding blanks;
// an empty one matches nothing.
bool SameFingerprint(const QString &A, const QString &B);

// A fingerprint as typed or pasted, in the form the comparison above
// expects: hex digits with or without blanks, colons or dashes, any case,
// become "AB:12:..."; any other text comes back trimmed (and matches no
// certificate).
QString NormalizeFingerprint(const QString &Text);
// The parts of a one-line certificate name ("CN=a, O=b"), one per line; a
// comma inside a quoted value stays.
QString CertNameLines(const QString &OneLine);

// True when libcurl can speak TLS at all.
bool TlsAvailable();

class TTlsTrust
{
public:
    // Runs after the trust has set up a TLS context, inside the handshake
    // preparation; returning false fails the connection.
    using TContextHook = std::function<bool(SSL_CTX *Ctx)>;

    // The files are looked up in Folders in this order; the client key is
    // opened with KeyPassphrase.
    TTlsTrust(const QStringList &Folders, const QString &KeyPassphrase);
    // The program's trust: the settings folder, then the program folder, and
    // the pass phrase of the program settings.
    static TTlsTrust ForProgram();

    // Full path of the first root certificate found, "" when there is none.
    QString RootCertFile() const { return FRootCertFile; }
    // Both "" unless one folder holds the certificate and its key.
    QString ClientCertFile() const { return FClientCertFile; }
    QString ClientKeyFile() const { return FClientKeyFile; }
    bool HasClientCertificate() const { return !FClientCertFile.isEmpty(); }

    void SetContextHook(TContextHook Hook) { FHook = std::move(Hook); }

    // Sets the TLS options of Handle: TLS 1.2 minimum, peer and host name
    // verified, the client certificate, and a context function that adds
    // the anchors and then runs the hook. Callers that check the peer
    // themselves switch libcurl's checks off after this. The object must
    // outlive the transfers of Handle.
    CURLcode Apply(CURL *Handle) const;
    // What the context function does to the store: the system anchors and
    // the root certificate file.
    bool AddAnchors(SSL_CTX *Ctx) const;

private:
    static CURLcode ContextFunction(CURL *Handle, void *SslCtx, void *Self);

    QString FRootCertFile;
    QString FClientCertFile;
    QString FClientKeyFile;
    QByteArray FKeyPassphrase;
    TContextHook FHook;
};
