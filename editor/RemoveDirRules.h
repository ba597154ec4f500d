// What removing a source folder from the task window may offer: the plain
// question, or the question that also deletes the folder's own backup
// folder at the destination, and which folder that is.
#pragma once

#include <QString>
#include <QStringList>

// The facts the choice depends on. Paths are expanded (placeholders,
// volume labels, a backup folder given on the command line).
struct TRemoveDirFacts
{
    int DestMode = 0;       // backup method 0 to 7
    bool ClearDest = false; // the mode empties the destination first
    bool Ftp = false;       // the destination is an FTP server
    QString DestDir;        // destination folder (on the server for FTP:
                            // "" is the login folder, other relative
                            // folders lie below it)
    QString DriveId;        // drive identifier pattern of the per-drive methods
    QString Source;         // the folder to be removed
    // The task's other source folders.
    QStringList OtherSources;
    // The real paths (links resolved) of the source and of its backup
    // folder, "" where they cannot be resolved (a missing backup folder).
    QString RealSource;
    QString RealBackupDir;
};

enum class TRemoveDirQuestion {
    Plain,          // "Remove selected directory from task?"
    OfferDeletion,  // may also delete BackupDir
    DestNotFound,   // may also delete, but the destination cannot be found
};

struct TRemoveDirChoice
{
    TRemoveDirQuestion Question = TRemoveDirQuestion::Plain;
    QString BackupDir; // with a trailing "/"
};

// The backup folder of Source at the destination as the run names it.
QString BackupDirOfSource(const TRemoveDirFacts &Facts, const QString &Source);

// Deletion is offered only where the backup folder belongs to this source
// alone and can be found: separate files without a mode that empties the
// destination; only a folder strictly below the destination, never the
// destination itself, nor a folder that holds, or lies inside, another source's backup
// folder; locally never a source at or below the destination, nor a
// backup folder that is, holds or lies inside the source (links
// resolved). A relative local destination would be read against whatever
// the current folder is: it counts as not found. On a server, backup
// folders are compared without case, and the login folder itself is never
// offered.
TRemoveDirChoice RemoveDirChoice(const TRemoveDirFacts &Facts);
