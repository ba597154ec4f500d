/*
 * Prepares libcurl handles for verified TLS and turns OpenSSL certificates into values that can be
 * stored, shown and compared. The TTlsTrust constructor settles the file paths once. Apply puts
 * them on a handle and registers ContextFunction with the object's own address, and libcurl calls
 * that function for each new TLS context, where AddAnchors fills the store before the hook runs.
 * The free functions keep no state: fingerprints are made, normalized and compared in one
 * colon-separated form, so a typed one can match a computed one.
 */
#include "net/TlsTrust.h"

#include "core/settings/BuConsts.h"
#include "core/sys/InitProg.h"

#include <QDir>
#include <QFileInfo>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>

namespace {

// Prints the name into a memory BIO and reads it back as UTF-8. A null name, a failed allocation
// or a failed print all give an empty string.
QString NameOneLine(const X509_NAME *Name)
{
    if (!Name)
        return QString();
    BIO *Bio = BIO_new(BIO_s_mem());
    if (!Bio)
        return QString();
    // "CN=host, O=org": separators with a blank, none around "=", UTF-8 kept.
    const unsigned long Flags =
        (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SPC_EQ) | ASN1_STRFLGS_UTF8_CONVERT;
    QString Text;
    if (X509_NAME_print_ex(Bio, Name, 0, Flags) >= 0) {
        // Data points into the BIO's own buffer, so the text must be copied into the QString
        // before BIO_free.
        char *Data = nullptr;
        const long Len = BIO_get_mem_data(Bio, &Data);
        Text = QString::fromUtf8(Data, Len);
    }
    BIO_free(Bio);
    return Text;
}

QString FileIn(const QString &Folder, const QString &Name)
{
    if (Folder.isEmpty())
        return QString();
    const QString Path = QDir(Folder).filePath(Name);
    return QFileInfo(Path).isFile() ? Path : QString();
}

} // namespace

// The digest covers the whole DER encoding. Its 16 bytes become 32 hex digits and 15 colons, 47
// characters.
QString CertificateMd5(const X509 *Cert)
{
    if (!Cert)
        return QString();
    unsigned char Md[EVP_MAX_MD_SIZE];
    unsigned int Len = 0;
    if (!X509_digest(Cert, EVP_md5(), Md, &Len))
        return QString();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(Md), int(Len)).toHex(':').toUpper());
}

// A null certificate gives a default record, whose empty Fingerprint makes IsEmpty true. A serial
// number or date that cannot be converted leaves just its own field at the default.
TPeerCertificate DescribeCertificate(const X509 *Cert)
{
    TPeerCertificate Info;
    if (!Cert)
        return Info;
    Info.Fingerprint = CertificateMd5(Cert);
    Info.Subject = NameOneLine(X509_get_subject_name(Cert));
    Info.Issuer = NameOneLine(X509_get_issuer_name(Cert));
    // The encoded version counts from zero: a v3 certificate holds 2 and is shown as 3.
    Info.Version = int(X509_get_version(Cert)) + 1;
    int64_t Serial = 0;
    if (ASN1_INTEGER_get_int64(&Serial, X509_get0_serialNumber(Cert)) == 1)
        Info.SerialNumber = Serial;
    std::tm Tm{};
    // Struct tm counts years from 1900 and months from 0, so tm_year 130 with tm_mon 0 becomes
    // January 2030.
    if (ASN1_TIME_to_tm(X509_get0_notAfter(Cert), &Tm) == 1)
        Info.ValidUntil = QDateTime(QDate(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday),
                                    QTime(Tm.tm_hour, Tm.tm_min, Tm.tm_sec), Qt::UTC);
    return Info;
}

bool SameFingerprint(const QString &A, const QString &B)
{
    // Testing one side for emptiness is enough: a non-empty A cannot equal an empty B.
    const QString a = A.trimmed();
    return !a.isEmpty() && a.compare(B.trimmed(), Qt::CaseInsensitive) == 0;
}

// "ab-12 cd" is collected as "AB12CD" and comes back as "AB:12:CD". One foreign character, or an
// odd number of digits as in "ABC", returns the whole input trimmed instead.
QString NormalizeFingerprint(const QString &Text)
{
    QString Hex;
    for (QChar c : Text) {
        if (c.isSpace() || c == QLatin1Char(':') || c == QLatin1Char('-'))
            continue;
        const QChar u = c.toUpper();
        const bool Digit = (u >= QLatin1Char('0') && u <= QLatin1Char('9')) || (u >= QLatin1Char('A') && u <= QLatin1Char('F'));
        if (!Digit)
            return Text.trimmed();
        Hex += u;
    }
    if (Hex.isEmpty() || Hex.size() % 2 != 0)
        return Text.trimmed();
    QStringList Pairs;
    for (qsizetype i = 0; i < Hex.size(); i += 2)
        Pairs << Hex.mid(i, 2);
    return Pairs.join(QLatin1Char(':'));
}

// Splits at commas outside double quotes and keeps the quotes: CN=a, O="B, C" gives the two lines
// CN=a and O="B, C".
QString CertNameLines(const QString &OneLine)
{
    QStringList Parts;
    QString Part;
    bool Quoted = false;
    for (qsizetype i = 0; i < OneLine.size(); ++i) {
        const QChar c = OneLine.at(i);
        if (c == QLatin1Char('"'))
            Quoted = !Quoted;
        if (c == QLatin1Char(',') && !Quoted) {
            Parts << Part.trimmed();
            Part.clear();
            continue;
        }
        Part += c;
    }
    if (!Part.trimmed().isEmpty())
        Parts << Part.trimmed();
    return Parts.join(QLatin1Char('\n'));
}

bool TlsAvailable()
{
    // Asks the libcurl loaded at run time for its features, not the headers the program was built
    // with.
    const curl_version_info_data *Info = curl_version_info(CURLVERSION_NOW);
    return Info && (Info->features & CURL_VERSION_SSL) != 0;
}

// The first folder with a file wins. Root and client files are searched independently, so they may
// come from different folders, but certificate and key are taken only as a pair from one folder,
// since a key from elsewhere need not belong to the certificate.
TTlsTrust::TTlsTrust(const QStringList &Folders, const QString &KeyPassphrase)
    : FKeyPassphrase(KeyPassphrase.toUtf8())
{
    for (const QString &Folder : Folders) {
        if (FRootCertFile.isEmpty())
            FRootCertFile = FileIn(Folder, RootCertFileName);
        if (FClientCertFile.isEmpty()) {
            const QString Cert = FileIn(Folder, ClientCertFileName);
            const QString Key = FileIn(Folder, ClientKeyFileName);
            if (!Cert.isEmpty() && !Key.isEmpty()) {
                FClientCertFile = Cert;
                FClientKeyFile = Key;
            }
        }
    }
}

TTlsTrust TTlsTrust::ForProgram()
{
    return TTlsTrust({IniDir, ProgramDir}, ProgSettings.OtherSettings.CertKeyPassphrase);
}

// Each option is set only while the earlier ones succeeded, so the first failure is the code
// returned and the handle is then only partly set up.
CURLcode TTlsTrust::Apply(CURL *Handle) const
{
    CURLcode Res = curl_easy_setopt(Handle, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (Res == CURLE_OK)
        Res = curl_easy_setopt(Handle, CURLOPT_SSL_VERIFYPEER, 1L);
    if (Res == CURLE_OK)
        Res = curl_easy_setopt(Handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // A cached store would be shared between handles; ours adds anchors to it.
    if (Res == CURLE_OK)
        Res = curl_easy_setopt(Handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    if (Res == CURLE_OK && HasClientCertificate()) {
        // libcurl copies string options, so the temporary encoded file names may die at the end of
        // each statement.
        Res = curl_easy_setopt(Handle, CURLOPT_SSLCERTTYPE, "PEM");
        if (Res == CURLE_OK)
            Res = curl_easy_setopt(Handle, CURLOPT_SSLCERT, QFile::encodeName(FClientCertFile).constData());
        if (Res == CURLE_OK)
            Res = curl_easy_setopt(Handle, CURLOPT_SSLKEY, QFile::encodeName(FClientKeyFile).constData());
        if (Res == CURLE_OK)
            Res = curl_easy_setopt(Handle, CURLOPT_KEYPASSWD, FKeyPassphrase.constData());
    }
    if (Res == CURLE_OK)
        Res = curl_easy_setopt(Handle, CURLOPT_SSL_CTX_FUNCTION, &TTlsTrust::ContextFunction);
    // Unlike the strings, this pointer is stored as it is; moving or copying the object does not
    // update the handle.
    if (Res == CURLE_OK)
        Res = curl_easy_setopt(Handle, CURLOPT_SSL_CTX_DATA, const_cast<TTlsTrust *>(this));
    return Res;
}

// A missing root file is fine, but one that was found and cannot be loaded fails the call, and
// with it the connection.
bool TTlsTrust::AddAnchors(SSL_CTX *Ctx) const
{
    X509_STORE *Store = SSL_CTX_get_cert_store(Ctx);
    if (!Store)
        return false;
    // libcurl loads only its bundle when it checks the peer itself; the
    // checks of our own callbacks need the system anchors in any mode.
    X509_STORE_set_default_paths(Store);
    if (!FRootCertFile.isEmpty()
        && X509_STORE_load_file(Store, QFile::encodeName(FRootCertFile).constData()) != 1)
        return false;
    return true;
}

// Static because libcurl takes a plain function pointer; Self brings back the object given in
// Apply. Anchors come first so that the hook sees a filled store and can override settings.
CURLcode TTlsTrust::ContextFunction(CURL *, void *SslCtx, void *Self)
{
    const auto *Trust = static_cast<const TTlsTrust *>(Self);
    auto *Ctx = static_cast<SSL_CTX *>(SslCtx);
    if (!Trust->AddAnchors(Ctx))
        return CURLE_SSL_CACERT_BADFILE;
    if (Trust->FHook && !Trust->FHook(Ctx))
        return CURLE_SSL_CONNECT_ERROR;
    return CURLE_OK;
}
