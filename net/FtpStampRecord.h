// The times copies on an FTP server were meant to have where the server
// keeps none (it refuses MFMT): such a copy bears the time of its upload,
// which says nothing of its source. Kept on this machine, one small file
// per server folder, shared by every task and run that writes there; an
// entry holds only while the copy still bears the upload time seen when it
// was made, so a copy replaced by anyone else is never taken for it.
#pragma once

#include <QHash>
#include <QPair>
#include <QString>

#include <optional>

class TFtpStampRecord
{
public:
    // Dir: the local folder of the records (made when first written);
    // Server: what names the server ("user@host:port").
    TFtpStampRecord(const QString &Dir, const QString &Server);

    // The source time (Unix seconds) meant for the copy Name of the remote
    // folder RemoteDir (absolute) that is listed with the time Listed (Unix
    // seconds); none without an entry made for the copy that bears it.
    std::optional<qint64> MeantTime(const QString &RemoteDir, const QString &Name, qint64 Listed);
    // Records Meant for the copy Name that bears the upload time Uploaded;
    // false when the record could not be written.
    bool Keep(const QString &RemoteDir, const QString &Name, qint64 Uploaded, qint64 Meant);
    // Its entry goes (the copy got its time after all, or is gone).
    void Forget(const QString &RemoteDir, const QString &Name);

    // The folder of the records of a settings folder.
    static QString FolderOf(const QString &SettingsDir);

private:
    using TEntries = QHash<QString, QPair<qint64, qint64>>; // name: uploaded, meant
    QString FileOf(const QString &RemoteDir) const;
    void Load(const QString &RemoteDir);
    // Changes the entry of Name under the record's lock, against the file
    // as it is now (another process may have written it).
    bool Change(const QString &RemoteDir, const QString &Name, std::optional<QPair<qint64, qint64>> Entry);

    QString FDir;
    QString FServer;
    QString FLoadedDir; // the remote folder FEntries are of
    bool FLoaded = false;
    TEntries FEntries;
};
