/*
 * Compares program versions, interprets the small text files of an update server and downloads an
 * installer so that an unverified file never takes its final name. TUpdateThread fetches the
 * version file in run and leaves status, version and error text in its members. After a usAvail
 * result the owner calls GetDownloadInfo, which reads the location file through the same HTTP
 * object and yields the address and file name that DownloadVerified can take. Cancel may come from
 * another thread, so its flag is atomic.
 */
#include "net/WebUpdate.h"

#include "core/fs/PathUtils.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdint>

namespace {

// Packs the fields into one number, two decimal digits each: "1.2.3" with ALevel 4 becomes
// 1020300. Ordering by this number is right while the fields after the first stay below 100, and
// nine two-digit fields still fit into 64 bits.
std::int64_t VersionValue(const QString &Version, int ALevel)
{
    QString S = Version;
    std::int64_t Value = 0;
    int Fields = 0;
    while (Fields < ALevel && !S.isEmpty()) {
        Value = Value * 100 + CutNextInt(S, QLatin1Char('.'), 0);
        ++Fields;
    }
    // Pads missing fields with zeros so that "1.2" and "1.2.0" give the same value at level 3.
    for (; Fields < ALevel; ++Fields)
        Value *= 100;
    return Value;
}

// Servers write LF, CRLF or CR: each ends a line.
QString SingleLine(const QByteArray &Text)
{
    // CRLF is folded before the lone LF; in the other order one CRLF would turn into two line
    // ends.
    QString S = QString::fromUtf8(Text);
    S.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    S.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return MakeSingleLine(S, QLatin1Char('|'));
}

QString InvalidAddressText()
{
    return Tr("Invalid IP Address");
}

} // namespace

// Strictly lower: equal versions, or ones that differ only beyond ALevel fields, do not count as
// older.
bool IsOlderVersion(const QString &AVersion, const QString &AOtherVersion, int ALevel)
{
    return VersionValue(AVersion, ALevel) < VersionValue(AOtherVersion, ALevel);
}

QString OfferedVersion(const QByteArray &VersionFile)
{
    return GetFirstItem(SingleLine(VersionFile), QLatin1Char('|')).trimmed();
}

QString LocationFileUrl(const QString &BaseUrl, const QString &VerName, const QString &AltUrl)
{
    return ChangeExtension(AltUrl.isEmpty() ? BaseUrl + VerName : AltUrl, QStringLiteral("loc"));
}

// With the content "setup.exe" the name is joined to BaseUrl; with a base, "|" and "setup.exe" the
// base in the file replaces it. The parts are joined without a separator, so the base has to end
// with its slash. Both outputs are cleared first and stay empty on failure.
bool ParseDownloadLocation(const QByteArray &LocationFile, const QString &BaseUrl, QString &AUrl, QString &AName,
                           QString &Error)
{
    AUrl.clear();
    AName.clear();
    QString S = SingleLine(LocationFile);
    QString Base = BaseUrl;
    QString Name = CutNextItem(S, QLatin1Char('|')).trimmed();
    // Text left after the first cut means that the first item was a base, not the name.
    if (!S.isEmpty()) {
        Base = Name;
        Name = CutNextItem(S, QLatin1Char('|')).trimmed();
    }
    // Checked after the choice, so the caller's BaseUrl must be https as well.
    if (!IsHttpsUrl(Base)) {
        Error = SafeFormat(Tr("The download address \"%s\" is not an https address"), {Base});
        return false;
    }
    // The name becomes a file name here: nothing that climbs out of the folder.
    const QStringList Parts = Name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (Name.isEmpty() || Parts.contains(QStringLiteral("..")) || Parts.last().isEmpty()
        || Parts.last() == QStringLiteral(".")) {
        Error = SafeFormat(Tr("The download location names no valid file: \"%s\""), {Name});
        return false;
    }
    // The address keeps a subfolder that the saved name drops: "sub/setup.exe" is fetched from sub
    // and saved as "setup.exe".
    AUrl = Base + Name;
    AName = Parts.last();
    return true;
}

QString HashFileUrl(const QString &AUrl, int CheckHash, QString &AlgName)
{
    AlgName = CheckHash == 1 ? QStringLiteral("MD5") : QStringLiteral("SHA256");
    return ChangeExtension(AUrl, CheckHash == 1 ? QStringLiteral("md5") : QStringLiteral("sha256"));
}

QStringList OlderDownloads(const QString &Folder, const QString &BaseName, const QString &Ext)
{
    QStringList Result;
    // An empty Folder would make QDir list the working directory, and an empty BaseName would
    // match files of any name; as the result is meant for removal, both give an empty list.
    if (Folder.isEmpty() || BaseName.isEmpty())
        return Result;
    QDir Dir(Folder);
    // "vx-setup" with "exe" becomes the pattern "vx-setup*.exe"; without Ext it is "vx-setup*".
    Dir.setNameFilters({BaseName + QLatin1Char('*') + (Ext.isEmpty() ? QString() : QLatin1Char('.') + Ext)});
    const QFileInfoList Infos = Dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QFileInfo &Info : Infos)
        if (Info.isFile() && !Info.isSymLink())
            Result << Info.absoluteFilePath();
    return Result;
}

// QSaveFile collects the data in a temporary file and renames it in commit, so every check has to
// come before that call. The digest is built from the chunks as they arrive, which saves reading
// the file again.
bool DownloadVerified(TExtHttp &Http, const QString &AURL, const QString &AFilename, int CheckHash,
                      QString &ErrorMsg, const TExtHttp::TWorkEvent &Work)
{
    ErrorMsg.clear();
    QSaveFile File(AFilename);
    if (!File.open(QIODevice::WriteOnly)) {
        ErrorMsg = File.errorString();
        return false;
    }
    const bool Hashing = CheckHash > 0;
    QCryptographicHash Hash(CheckHash == 1 ? QCryptographicHash::Md5 : QCryptographicHash::Sha256);
    QString WriteError;
    const bool Ok = Http.Get(
        AURL,
        [&](const char *Data, qint64 Size) {
            // Returning false reports the failure to the transfer; WriteError keeps the disk's
            // reason, which is then preferred to the HTTP error text.
            if (File.write(Data, Size) != Size) {
                WriteError = File.errorString();
                return false;
            }
            if (Hashing)
                Hash.addData(QByteArrayView(Data, Size));
            return true;
        },
        Work);
    if (!Ok) {
        ErrorMsg = WriteError.isEmpty() ? Http.ErrorText() : WriteError;
        File.cancelWriting();
        return false;
    }
    if (Hashing) {
        QString AlgName;
        // The hash file must hold the bare hex digest: blanks around it and letter case do not
        // matter, but a file name after it makes the comparison fail. An empty answer counts as a
        // missing hash file.
        const QString Expected = QString::fromUtf8(Http.GetText(HashFileUrl(AURL, CheckHash, AlgName))).trimmed();
        if (Expected.isEmpty()) {
            ErrorMsg = SafeFormat(TrDomain(DialogsTextDomain, "%s hash file not found!"), {AlgName});
            File.cancelWriting();
            return false;
        }
        if (QString::fromLatin1(Hash.result().toHex()).compare(Expected, Qt::CaseInsensitive) != 0) {
            ErrorMsg = SafeFormat(TrDomain(DialogsTextDomain, "%s verification failed!"), {AlgName});
            File.cancelWriting();
            return false;
        }
    }
    // A failed flush must stop the commit (a full disk would otherwise leave
    // a short file reported as downloaded).
    if (!File.flush() || !File.commit()) {
        ErrorMsg = File.errorString();
        File.cancelWriting();
        return false;
    }
    return true;
}

TUpdateThread::TUpdateThread(const QString &AUrl, const QString &AVerName, const QString &Version,
                             const THttpProxyParams &AProxyPar, const TTlsTrust &Trust, int ALevel, bool AShowFault,
                             QObject *Parent)
    : QThread(Parent), FUrl(AUrl), FVerName(AVerName), FVersion(Version), FLevel(ALevel), FShowFault(AShowFault),
      FHttp(std::make_unique<TExtHttp>(Trust, AProxyPar))
{
}

// run uses FHttp and the other members, so the thread must have ended before they are destroyed;
// cancelling first keeps the wait short.
TUpdateThread::~TUpdateThread()
{
    Cancel();
    wait();
}

void TUpdateThread::Cancel()
{
    // Set before the request is aborted: otherwise run could finish in between, miss the flag and
    // report usNoServer.
    FCancelled = true;
    FHttp->Cancel();
}

// Starts from usNoServer, which stays when the address is empty or no text arrives. A version file
// without a usable number reads as 0 and ends as usNotAvail.
void TUpdateThread::run()
{
    FUpdateStatus = usNoServer;
    FErrorMsg.clear();
    const QString Address = FUrl.isEmpty() ? QString() : FUrl + FVerName;
    QByteArray Text;
    if (Address.isEmpty()) {
        FErrorMsg = InvalidAddressText();
    } else {
        Text = FHttp->GetText(Address);
        if (Text.isEmpty())
            FErrorMsg = FHttp->ErrorText();
    }
    if (!Text.isEmpty()) {
        const QString Offered = OfferedVersion(Text);
        if (IsOlderVersion(FVersion, Offered, FLevel)) {
            FUpdateStatus = usAvail;
            // Replaces the version compared with, so starting the thread again would measure
            // against the offered one.
            FVersion = Offered;
        } else {
            FUpdateStatus = usNotAvail;
        }
    }
    // Tested last so that a cancel wins over any result. The flag is not reset, so later runs of
    // this object also end as usCancel.
    if (FCancelled)
        FUpdateStatus = usCancel;
}

// Uses FHttp and FErrorMsg without a lock, as run does, so the thread must have finished before
// the call. AUrl is left untouched when the address is empty or the location file cannot be read.
bool TUpdateThread::GetDownloadInfo(QString &AUrl, QString &AName, const QString &AltUrl)
{
    AName.clear();
    if (FUrl.isEmpty()) {
        FErrorMsg = InvalidAddressText();
        return false;
    }
    const QByteArray Text = FHttp->GetText(LocationFileUrl(FUrl, FVerName, AltUrl));
    if (Text.isEmpty()) {
        FErrorMsg = FHttp->ErrorText();
        return false;
    }
    return ParseDownloadLocation(Text, FUrl, AUrl, AName, FErrorMsg);
}
