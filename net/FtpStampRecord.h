// The times and modes copies on an FTP server were meant to have where the
// server keeps none (it refuses MFMT or SITE CHMOD): such a copy bears the
// time of its upload and the server's mode, which say nothing of its
// source. Kept on this machine, one small file per server folder, shared
// by every task and run that writes there and read by restore and verify;
// an entry holds only while the copy still bears the time seen when it was
// made, so a copy replaced by anyone else is never taken for it.
#pragma once

#include "core/settings/FtpParams.h"
#include "core/text/TimeForms.h"

#include <QHash>
#include <QString>

#include <optional>

#include <sys/types.h>

// What a copy was meant to have where the server keeps it not.
struct TFtpStampEntry
{
    qint64 MeantMs = 0;         // the source's time, Unix milliseconds
    std::optional<mode_t> Mode; // its mode where the server keeps none

    // The meant time as a date-time (UTC).
    TDateTime Time() const { return UnixMsToDateTime(MeantMs); }
};

class TFtpStampRecord
{
public:
    // Dir: the local folder of the records (made when first written);
    // Server: what names the server ("user@host:port").
    TFtpStampRecord(const QString &Dir, const QString &Server);

    // What was meant for the copy Name of the remote folder RemoteDir
    // (absolute) that is listed with the time Listed (Unix seconds); none
    // without an entry made for the copy that bears it.
    std::optional<TFtpStampEntry> Meant(const QString &RemoteDir, const QString &Name, qint64 Listed);
    // Records Entry for the copy Name that bears the time Seen (Unix
    // seconds: its upload's, or the one it was given where only its mode is
    // not kept); false when the record could not be written.
    bool Keep(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry);
    // Its entry goes (the copy got its time after all, or is gone).
    void Forget(const QString &RemoteDir, const QString &Name);

    // The folder of the records of a settings folder.
    static QString FolderOf(const QString &SettingsDir);
    // The record of the settings folder SettingsDir (none when empty) for
    // the server of Par.
    static TFtpStampRecord Of(const QString &SettingsDir, const TFtpParams &Par);

private:
    struct TStored
    {
        qint64 Seen = 0;
        TFtpStampEntry Entry;
    };
    using TEntries = QHash<QString, TStored>;
    QString FileOf(const QString &RemoteDir) const;
    void Load(const QString &RemoteDir);
    // Changes the entry of Name under the record's lock, against the file
    // as it is now (another process may have written it).
    bool Change(const QString &RemoteDir, const QString &Name, const std::optional<TStored> &Stored);

    QString FDir;
    QString FServer;
    QString FLoadedDir; // the remote folder FEntries are of
    bool FLoaded = false;
    TEntries FEntries;
};
