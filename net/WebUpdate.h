// The update check's network side: the version comparison, what the files
// on the update server say (version file, download location, hash file),
// the check thread and the verified download of an installer.
//
// The server's download folder holds a version file ("vx-setup-64.ver",
// first line: the offered version, then "|" or a line break and free
// text), a location file beside it (same name, ".loc": the installer's
// name, or a base URL, "|" and the name) and the installers with their
// ".md5" and ".sha256" files.
#pragma once

#include "net/ExtHttp.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

// (The progress window has a TUpdateStatus of its own.)
enum TWebUpdateStatus { usNotAvail, usAvail, usCancel, usNoServer };

// True when AVersion is lower than AOtherVersion, both read as up to ALevel
// "."-separated numbers (a field that is no number counts 0; missing fields
// count 0 at the end).
bool IsOlderVersion(const QString &AVersion, const QString &AOtherVersion, int ALevel);

// The version a version file offers: its text up to the first "|" or line
// break, control characters removed.
QString OfferedVersion(const QByteArray &VersionFile);

// The location file's address: AltUrl with the extension "loc" when given,
// else BaseUrl + VerName with that extension.
QString LocationFileUrl(const QString &BaseUrl, const QString &VerName, const QString &AltUrl);

// Reads a location file against BaseUrl: AUrl the installer's address, AName
// the name it is saved under (the last component of the name the file
// gives). False with Error when the file names nothing, names a path with
// "..", or gives a base that is not https.
bool ParseDownloadLocation(const QByteArray &LocationFile, const QString &BaseUrl, QString &AUrl, QString &AName,
                           QString &Error);

// The hash file of a download: AUrl with the extension "md5" (CheckHash 1)
// or "sha256" (any other value); AlgName "MD5" or "SHA256".
QString HashFileUrl(const QString &AUrl, int CheckHash, QString &AlgName);

// The files a clean-up of older downloads removes from Folder: regular files
// (no links) named BaseName + anything + "." + Ext.
QStringList OlderDownloads(const QString &Folder, const QString &BaseName, const QString &Ext);

// Downloads AURL into AFilename through a temporary file of its folder and,
// with CheckHash > 0 (1 MD5, else SHA-256), compares the file's digest with
// the hash file beside AURL. Only a complete, matching download takes the
// name AFilename (replacing a file there); on any failure the temporary
// file is removed, a file already at AFilename stays, and ErrorMsg says
// why ("%s hash file not found!", "%s verification failed!", the transfer's
// or the disk's error).
bool DownloadVerified(TExtHttp &Http, const QString &AURL, const QString &AFilename, int CheckHash,
                      QString &ErrorMsg, const TExtHttp::TWorkEvent &Work = {});

// Reads the version file AUrl + AVerName in its own thread and compares the
// offered version with Version. The owner reads the result once the thread
// has finished.
class TUpdateThread : public QThread
{
    Q_OBJECT
public:
    TUpdateThread(const QString &AUrl, const QString &AVerName, const QString &Version,
                  const THttpProxyParams &AProxyPar, const TTlsTrust &Trust, int ALevel, bool AShowFault,
                  QObject *Parent = nullptr);
    ~TUpdateThread() override;

    // Aborts the request; the status becomes usCancel.
    void Cancel();

    TWebUpdateStatus UpdateStatus() const { return FUpdateStatus; }
    // The offered version when it is newer, else the version compared with.
    QString UpdateVersion() const { return FVersion; }
    QString ErrorMessage() const { return FErrorMsg; }
    bool ShowFault() const { return FShowFault; }

    // After usAvail (GUI thread, blocking): where the installer lies, from
    // the location file (see LocationFileUrl, ParseDownloadLocation). False
    // with ErrorMessage() when it cannot be read or is refused.
    bool GetDownloadInfo(QString &AUrl, QString &AName, const QString &AltUrl);

protected:
    void run() override;

private:
    QString FUrl, FVerName, FVersion, FErrorMsg;
    int FLevel;
    bool FShowFault;
    std::atomic<bool> FCancelled{false};
    TWebUpdateStatus FUpdateStatus = usNoServer;
    std::unique_ptr<TExtHttp> FHttp;
};
