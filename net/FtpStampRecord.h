// The times and modes copies on an FTP server were meant to have where the
// server keeps none (it refuses MFMT or SITE CHMOD): such a copy bears the
// time of its upload and the server's mode, which say nothing of its
// source. Kept on this machine, one small file per server folder, private
// to the user, shared by every task and run that writes there and read by
// restore and verify; an entry holds only while the copy still bears the
// time seen when it was made, so a copy replaced by anyone else is never
// taken for it. A name may hold entries of several copies (the one standing
// and the upload about to replace it): each is known by its time.
#pragma once

#include "core/settings/FtpParams.h"
#include "core/text/TimeForms.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// The time a folder's entry is kept for: any. A folder's own time changes
// with every name put in it, by this run as by the next.
constexpr qint64 FtpFolderSeen = 0;

// What a copy was meant to have where the server keeps it not.
struct TFtpStampEntry
{
    qint64 MeantMs = 0;         // the source's time, Unix milliseconds
    std::optional<mode_t> Mode; // its mode where the server keeps none

    // The meant time as a date-time (UTC).
    TDateTime Time() const { return UnixMsToDateTime(MeantMs); }
};

// A record that could not be read or written as a whole: its path and the
// system's reason.
struct TFtpStampProblem
{
    QString Path;
    QString Reason;
    bool Writing = false;
};

class TFtpStampRecord
{
public:
    // Dir: the local folder of the records (made when first written);
    // Server: what names the server ("user@host:port").
    TFtpStampRecord(const QString &Dir, const QString &Server);
    // What is staged and not yet written is written now.
    ~TFtpStampRecord();
    TFtpStampRecord(TFtpStampRecord &&) = default;
    TFtpStampRecord &operator=(TFtpStampRecord &&) = default;

    // Reads the entries of the remote folder RemoteDir for the copies Names
    // (as listed) only: a record of any size costs no more memory than
    // them. Meant without it reads every entry of the folder.
    void Read(const QString &RemoteDir, const QSet<QString> &Names);
    // The same where the names are gathered only when the folder has a
    // record (a folder of millions without one costs nothing here).
    void Read(const QString &RemoteDir, const std::function<QSet<QString>()> &Names);
    // What was meant for the copy Name of the remote folder RemoteDir
    // (absolute) that is listed with the time Listed (Unix seconds); none
    // without an entry made for the copy that bears it.
    std::optional<TFtpStampEntry> Meant(const QString &RemoteDir, const QString &Name, qint64 Listed);

    // Adds Entry for the copy Name that bears the time Seen (Unix seconds:
    // its upload's) to the record at once, beside the entry of the copy
    // that still has the name, and stages it as the name's only entry;
    // false when it could not be written.
    bool Add(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry);
    // Stages Entry for the copy Name that bears the time Seen (Unix seconds:
    // its upload's, or the one it was given where only its mode is not
    // kept), to be written with the folder's other changes (Flush); a
    // folder with many staged changes is written at once.
    void Stage(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry);
    // Stages that Name has no entry (the copy got its time after all, or is
    // gone). Staged changes replace every entry of their names.
    void StageForget(const QString &RemoteDir, const QString &Name);
    // Writes what is staged, each folder's record once, under its lock and
    // against the file as it is then (another process may have written it);
    // false when a record could not be written (Problems tells why).
    bool Flush();

    // Stage and write at once.
    bool Keep(const QString &RemoteDir, const QString &Name, qint64 Seen, const TFtpStampEntry &Entry);
    void Forget(const QString &RemoteDir, const QString &Name);

    // True where records can be kept at all (a settings folder is known).
    bool Usable() const { return !FDir.isEmpty(); }
    // The file of the record of RemoteDir.
    QString FileOf(const QString &RemoteDir) const;
    // Records that could not be read whole (missing is no problem), or not
    // written, since last asked; each record once per object.
    QList<TFtpStampProblem> TakeProblems();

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
    using TEntries = QHash<QString, QList<TStored>>; // oldest first
    using TChanges = QHash<QString, std::optional<TStored>>;
    // Names none: every name of the folder.
    void Load(const QString &RemoteDir, const std::function<QSet<QString>()> &Names);
    // Writes the record of RemoteDir anew with its sound entries, each name
    // of Changes with its change only, and the lines Added.
    bool Write(const QString &RemoteDir, const TChanges &Changes, const QByteArray &Added = {});
    // Appends Line to the sound record of RemoteDir: false where there is
    // none to append to (Write makes one).
    bool Append(const QString &RemoteDir, const QByteArray &Line);
    void Note(const QString &Path, const QString &Reason, bool Writing);
    static QString Key(const QString &RemoteDir);

    QString FDir;
    QString FServer;
    QString FLoadedDir; // the remote folder FEntries are of
    bool FLoaded = false;
    std::optional<QSet<QString>> FLoadedNames; // none: every name
    TEntries FEntries;
    QHash<QString, TChanges> FStaged; // by remote folder
    QList<TFtpStampProblem> FProblems;
    QSet<QString> FNoted;
};
