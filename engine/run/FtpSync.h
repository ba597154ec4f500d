// Synchronisation of a destination on an FTP server: what no longer belongs
// to its source leaves the server (deleted, or renamed to a synchronisation
// copy). Remote entries are named by the names the server lists, never
// mapped again, and are matched with the source names after the run's
// remote-name mapping, so a copy whose source is there always stays.
#pragma once

#include "engine/run/BuSync.h"

#include <QHash>
#include <QString>
#include <QStringList>

class TExtFtp;
struct TFtpListItem;

class TFtpSync
{
public:
    // Sync gives the selection, the error counter and the mail lines.
    TFtpSync(TBuTask &Task, TExtFtp &Ftp, TBuSync &Sync);

    // The remote name of a source entry: the task's name rules, then the
    // server's (escapes and case).
    QString RemoteName(const QString &SourceName) const;

    // Synchronises the remote folder Dest (its path as the run names it)
    // with Source; Examined and Deleted as TBuSync::SyncLocalDir. Nothing is
    // done (False) when Source cannot be reached; nothing to do when Dest is
    // not on the server.
    bool SyncFtpDir(const QString &Source, const QString &Dest, TExtensionList &Entry, int &Examined, int &Deleted);

private:
    struct TLevel;

    bool SyncLevel(TLevel &Level);
    bool SyncSubDir(TLevel &Level, const QString &Name);
    bool Descend(const TLevel &Level, const QString &Name, const QString &SrcName, bool Included);
    bool SyncFile(TLevel &Level, const TFtpListItem &Item, bool &Removed);
    bool MoveToSyncCopy(const TLevel &Level, const TFtpListItem &Item, const TSyncDestName &Name);
    bool RemoveFile(TLevel &Level, const QString &Name);
    bool RemoveFtpSyncDir(const TLevel &Level, const QString &Name);
    void FinishLevel(const TLevel &Level, bool HadSubDirs, bool Result);
    // The source entry (a folder with IsDir) whose remote name is Remote.
    TBuSync::TSourceLookup FindSource(const QString &Dir, const QString &Remote, bool IsDir);
    // Reads the source folder Dir once; the error of its listing, or 0.
    int SourceListError(const QString &Dir);
    bool Listed(const QString &AbsDir, const QString &Remote);
    int CountFiles(const QString &AbsDir, int Depth);
    bool IsStopped() const;
    QString Shown(const TLevel &Level, const QString &Name) const;

    TBuTask &FTask;
    TExtFtp &FFtp;
    TBuSync &FSync;
    QString FSource;
    int *FExamined = nullptr;
    int *FDeleted = nullptr;
    // Source folder -> remote names of its entries -> their source names.
    QHash<QString, QHash<QString, QStringList>> FSourceNames;
    QHash<QString, int> FSourceErrors;
};
