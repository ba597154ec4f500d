// State of one call of the directory processor, shared by its steps and the
// completion of its copies. Not for other units.
#pragma once

#include "engine/run/BackupRun.h"
#include "engine/run/CopyFileRule.h"
#include "engine/run/StoredForms.h"
#include "net/FtpUtils.h"

#include <QSet>

#include <optional>
#include <vector>

// Error-summary group of the backup.
inline const QString BackupGroup = QStringLiteral("B");
// Indent of the file lines of the log.
inline const QString FileIndent = QStringLiteral("      ");

// A link is entered only when its target is none of the folders entered
// above it (Chain: their real paths) and holds none of them: the walk would
// come back to where it is.
bool IsLinkLoop(const QString &Target, const QStringList &Chain);
// The real path of Dir (links resolved); Dir itself when that fails.
QString RealDir(const QString &Dir);
// Path's last part: Known itself (shared, not copied) when Path ends in
// "/" + Known, else cut from Path.
QString LastPathPart(const QString &Path, const QString &Known);

// FTP: what an upload still needs once it has its name: the time and mode
// meant for it and what the server was told of them.
struct TBackupRun::TFtpFinalStamp
{
    TCopyProps Props;
    qint64 Sent = -1;
    TDateTime Time = 0;
    std::optional<mode_t> Mode;
    bool ModeSet = true;
    bool Stamped = false;
    qint64 Seen = 0;                  // the server's time of the upload; 0: none
    std::optional<mode_t> UnkeptMode; // a mode the server keeps not
};

struct TBackupRun::TDirCall
{
    TDirCall(TDirCounters &ACounters, TExtensionList &AEntry) : Counters(ACounters), Entry(AEntry) {}

    QString SourceBase;
    QString DestBase;
    QString SubDir;
    QString SourceDir; // with a trailing "/"
    QString DestDir;   // without a trailing "/", unless it is DestBase itself
    TFileTimestamps DirTimestamps;
    int DirAttr = 0;
    std::optional<mode_t> DirMode; // permission bits of the source folder, where known
    bool IsTop = false;       // the entry's own folder
    bool Included = false;    // passed to the subfolders ("Tagged only")
    bool Interactive = false;
    TDirCounters &Counters;
    TExtensionList &Entry;

    TCopyProps Props;         // the pending (or last) copy of this folder
    bool Selected = false;
    bool IsLink = false;
    bool Ok = false;          // the destination folder is ready
    // The destination folder could not be made (not for a full volume):
    // the files of the folder and of its subfolders still count in the
    // run's total, each one as an error, and nothing is written for them.
    bool DestMissing = false;
    bool KeptArchive = false; // a reported file of this folder kept its archive bit
    bool ArchiveListed = true; // the listing read the files' archive bits (else reported set)
    int ZipCount = 0;         // entries written from this folder
    TSearchRec *Listing = nullptr; // the open file listing
    TFolderNames SourceNames;      // the source folder listed once for its subfolders and files
    TFolderStoredNames StoredNames; // of the folder's source files (single-file methods)
    // The copies' statuses read ahead (ReadCopiesAhead), and the item of
    // the file being walked (-1: its copy's status is read when needed).
    const std::vector<TStatusReadAhead::TItem> *AheadItems = nullptr;
    int AheadIndex = -1;
    // The file just walked left the folder of the copies as it was: the
    // statuses read ahead still hold for the files after it.
    bool LeftAlone = false;
    // The subfolders walked, by the name their copies meet others under
    // (MeetingName): a file of that name would meet the folder's copy.
    QHash<QString, QString> FolderNames;
    // The destination folder's names, case folded, listed at its first
    // copy; none when it could not be listed. Names the run adds there are
    // stored names (never another file's other form) and staging files.
    std::optional<QSet<QString>> DestNames;
    // DestNames holds a name with the extension of a stored form or of a
    // left temporary copy (FormOrTempExt): without one, no copy's other
    // form or temporary copy is there.
    bool DestFormNames = false;
    bool DestListed = false;
    bool StagingCleared = false; // RemoveOrphanedStaging ran for DestDir
    // This run made the destination folder: it held nothing else, and
    // DestNames holds what the run put there since (MarkDestFolderMade).
    bool DestMade = false;
    // The destination folder, open (OpenDestFolder); DestFolderError the
    // errno of its last open, -1 before the first.
    std::shared_ptr<TFolderHandle> DestFolder;
    int DestFolderError = -1;
    // The source folder, opened at its first plain copy (its files are
    // opened by their listed names); none when it could not be opened.
    std::shared_ptr<TFolderHandle> SourceFolder;
    bool SourceFolderTried = false;
    TFileList FtpFiles;       // FTP: the remote folder's files, read when it was entered
    bool FtpReady = false;    // FTP: the remote folder is the current one and FtpFiles is read
    bool FtpMissing = false;  // FTP: the remote folder was not there when first looked for
    bool FtpMade = false;     // FTP: the server made the remote folder for this run (empty then)
    // FTP: copies a killed run may have left with the upload's time.
    QSet<QString> FtpSuspect;
    // FTP: whole uploads of the folder waiting for the listing that tells
    // their sizes before they take their names (SettleFtpUploads), in
    // upload order, each with the bytes it sent and the client it went up
    // through (TBackupRun::FFtpClient).
    struct TFtpPendingUpload
    {
        TCopyProps Props;
        qint64 Sent = -1;
        int Client = 0;
    };
    std::vector<TFtpPendingUpload> FtpPending;
    // FTP: the upload of Props as the folder's listing told it; none: asked.
    std::optional<TExtFtp::TStoredEntry> FtpListed;
};
