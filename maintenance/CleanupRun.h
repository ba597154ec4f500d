// The run of a cleanup task on a local or network folder: the checks, the
// scan that selects files, security copies or root folders by age, type,
// name filter, backup date, synchronisation and amount to free, the
// confirmation, the deletion (permanently or into the trash), the removal
// of emptied folders, and the final status, log, mail and exit state.
//
// Nothing is deleted by comparison with a folder that is not there: a
// synchronisation whose comparison folder is missing, unmounted or not
// given, or whose origin cannot be told, ends before the scan. Deleting
// never follows a link, and what the trash refuses stays.
//
// The run works on the calling thread and speaks to the user only through
// the seams of core/ (progress, status, messages) and its own.
//
// On an FTP server both connections find the task's folder as the backup
// did (as typed, else under its case-mapped name) and never make it; below
// it every name is asked for as the server lists it, and the task's case
// rule only pairs listed names with source names. The scan lists folders
// by their exact remote paths and the deletion runs on a connection of its
// own, made with the task's certificate check: it deletes in a folder only
// after changing into it succeeded, by the names exactly as listed, and
// ends when the connection is lost and cannot be restored.
//
// Where TCleanupRun is implemented:
//   CleanupRun.cpp     StartClean, CleanLocal, confirmation, end of the run
//   CleanupScan.cpp    ScanLocalDir, ScanRootDirs, the amount to free
//   CleanupDelete.cpp  DeleteSelectedFiles, DeleteSelectedDirs, the trees
//   CleanupFtp.cpp     CleanFtp, ScanFtpDir, DeleteFtpFiles, DeleteFtpDirs
#pragma once

#include "core/fs/FileUtils.h"
#include "core/settings/BuConsts.h"
#include "core/settings/TextFilter.h"
#include "maintenance/CleanupRules.h"
#include "maintenance/CleanupTask.h"
#include "maintenance/FileTransferList.h"
#include "maintenance/MaintenanceRun.h"
#include "maintenance/RemoteNames.h"
#include "net/FtpStampRecord.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class TExtFtp;
struct TFtpListItem;

using TCleanupRunSeams = TMaintenanceRunSeams;

// Counters of a run.
struct TCleanupCounters
{
    int Found = 0;   // entries the scan selected
    int Deleted = 0; // files
    int Dirs = 0;    // root folders
    int Errors = 0;
};

class TCleanupRun : public TMaintenanceRun
{
public:
    explicit TCleanupRun(TCleanupTask &ATask);
    ~TCleanupRun();

    TCleanupTask &Task;
    TCleanupCounters Counters;
    // Deletes one file (never a folder, never through a link): 0 or the
    // system error code. Default: unlink; a parent folder of the user
    // without its owner write bit gets it back first.
    std::function<int(const QString &Path)> DeleteFile;
    // Moves a file or folder into the trash: 0 or the system error code.
    // Default: the freedesktop trash (core/fs/Trash.h).
    std::function<int(const QString &Path)> TrashEntry;

    // Batch run of the cleanup task file tn: loads it, opens its log, runs
    // it, reports a run that could not start. The exit state is set.
    TBuResult StartClean(const QString &tn, int WtDel, int SelAction, TInteraction IaMode);
    // The run of the task as the dialog holds it, started by the user: a
    // run that could not start is shown as a message. Wait: the seconds of
    // the final status.
    TBuResult StartInteractive(int Wait);
    // The run of the loaded task on a local or network folder; brError
    // when it could not start (FailureText tells why when it is not the
    // folder to clean).
    TBuResult CleanLocal(bool Prompt, bool Quiet, int WaitTime);
    QString FailureText() const { return FFailure; }
    // The run of the loaded task on an FTP server, through the connected
    // client Ftp standing in the folder to clean; disconnected after the
    // scan, the deletion connects anew.
    TBuResult CleanFtp(std::shared_ptr<TExtFtp> Ftp, bool Prompt, bool Quiet, int WaitTime);

    // Scans of the folder Root (with "/"): files below SubDir (relative,
    // with "/") in a folder of kind Kind, compared with SyncRoot + each of
    // SrcSubs (the source folders SubDir stands for) when synchronising;
    // the root folders.
    void ScanLocalDir(const QString &Root, const QString &SyncRoot, TFileTransferList &List, int Kind,
                      const QString &SubDir, const QStringList &SrcSubs);
    void ScanRootDirs(const QString &Root, TFileTransferList &List);
    // Keeps only the oldest files that free Amount bytes.
    void SelectOldestToFree(TFileTransferList &List, std::int64_t Amount);

    // Scans of a server (CleanupFtp.cpp): the remote folder Dir (absolute)
    // at FtpSub below the folder to clean, compared with SrcRoot + each of
    // SrcSubs (local, with "/") when synchronising; the root folders of Root.
    void ScanFtpDir(const QString &Dir, const QString &SrcRoot, const QStringList &SrcSubs, TFileTransferList &List,
                    int Kind, const QString &FtpSub, int Depth = 0);
    void ScanFtpRootDirs(const QString &Root, TFileTransferList &List);
    // Deletion of the selected entries on the server below Root.
    void DeleteFtpFiles(const QString &Root, TFileTransferList &List);
    void DeleteFtpDirs(const QString &Root, TFileTransferList &List);

    // Deletion of the selected entries below Dir.
    void DeleteSelectedFiles(const QString &Dir, TFileTransferList &List);
    void DeleteSelectedDirs(const QString &Dir, TFileTransferList &List);
    // Removes the tree Dir below Root (files counted into Files); the
    // folder itself with RemoveSelf. True when nothing failed.
    bool RemoveCleanupTree(const QString &Root, const QString &Dir, int &Files, bool RemoveSelf);
    // Removes the empty folders below Root + SubDir, and that folder too
    // with RemoveSelf; true when nothing remains in it.
    bool RemoveEmptyDirs(const QString &Root, const QString &SubDir, bool RemoveSelf);

private:
    void AddScannedFile(const QString &Folder, const QStringList &SrcDirs, int Kind, const TSearchRec &F,
                        TFileTransferList &List);
    // Only a name certainly in none of the source folders SrcDirs, under no
    // case form: a stored name stands for every entry whose name maps to it.
    bool SourceFileMissing(const QStringList &SrcDirs, const QString &Name);
    // The source folders (relative, with "/") the stored folder Sub below
    // the source folders SrcSubs of SrcRoot stands for (SourceFoldersOf).
    QStringList SourceSubFolders(const QString &SrcRoot, const QStringList &SrcSubs, const QString &Sub);
    // The comparison folder of a synchronisation with a folder, resolved
    // into SyncRoot: given, there, and apart from the folder to clean Root.
    bool CheckComparisonFolder(const QString &Root, QString &SyncRoot);
    int DeleteOneFile(const QString &Path);
    int RemoveOneDir(const QString &Path);
    void ShowProgressOf(int Index, int Total, const QString &Status);
    void LogError(const QString &Message, int Code);
    // The local folder Folder could not be listed (Code: the system error
    // code): an error of the run and of the list.
    void ScanError(TFileTransferList &List, const QString &Folder, int Code);
    void LogFtpError(const QString &Message, const QString &Detail);
    // The end of a scan: the status window closed; false when the run ends
    // (cancelled, or no source to compare with).
    bool ScanGoesOn(bool Quiet, int Sources);
    // Age, type, security-copy masks (on a server only for security copies).
    void PrepareSelection(bool Ftp);
    // Confirmation, header of log and mail (HeaderLines: more lines after
    // the start), the deletion (Delete: false when it could not begin,
    // FFailure telling why), the end of the run.
    TBuResult ConfirmAndDelete(bool Prompt, int Wait, TFileTransferList &List, const QString &DirText,
                               const std::function<void()> &HeaderLines, const std::function<bool()> &Delete);
    // The selection of one listed remote file.
    void AddFtpFile(const QString &Dir, const QString &RemoteName, const TFtpListItem &Item, const QString &SrcRoot,
                    const QStringList &SrcSubs, int Kind, TFileTransferList &List);
    bool FtpSourceMissing(const QStringList &SrcDirs, const QString &Name);
    // The time of the listed file RemoteName of the remote folder Dir: the
    // one this machine's backup meant it to have where a server keeps none.
    std::int64_t FtpFileTime(const QString &Dir, const QString &RemoteName, const TFtpListItem &Item);
    // The listed file Listed at Path, of the listed Size, is an archive
    // (IsZipArchive), told by its first and last bytes.
    bool IsFtpArchive(const QString &Path, const QString &Listed, qint64 Size);
    // The source entries of the folder SrcDir a stored name stands for; under
    // a task without a case rule also those whose case form it is.
    TRemoteMatch FindSources(const QString &SrcDir, const QString &Name, bool Dirs, QStringList &Locals);
    // The maps FindSources reads, for stored names made under the case rule
    // Rule with the characters ReplaceChars escaped.
    void OpenSourceNames(TTextChange Rule, const QString &ReplaceChars);
    void CloseSourceNames();
    // A listed name in its local form (the task's escapes undone).
    QString LocalFtpName(const QString &Listed) const;
    // The deletion connection stands, or is restored into Dir.
    bool KeepFtpConnection(const QString &Dir);

    // Run state.
    TAgeFilter FAge;
    std::int64_t FSecLimit = 0;
    TTextFilter FBakFilter;
    TTextFilter FSyncFilter;
    QString FBakDirMask;
    QString FSyncDirMask;
    QStringList FTypeList;       // upper case
    QString FTypeText;
    bool FCompares = false;      // files go when their source is missing
    int FArchivesKept = 0;       // archives a synchronisation met and kept
    QString FFailure;
    bool FCanceled = false;      // noticed during the deletion
    TDateTime FStartTime = 0;
    int FSelAction = 0;
    TInteraction FIaMode = iaPrompt;
    // FTP runs.
    std::shared_ptr<TExtFtp> FFtp;
    // Source names of stored names: under the task's case rule and, for a
    // task without one, under either case form.
    std::unique_ptr<TRemoteNameMap> FNames, FLowerNames, FUpperNames;
    // The times the backup meant its copies to have on a server that keeps
    // none.
    std::optional<TFtpStampRecord> FFtpStamps;
    bool FConnectionLost = false;
};

// The program's entry for a batch cleanup: runs the cleanup task file tn
// with a task object and run of its own (WtDel: seconds of the final
// status, SelAction: the end action code 0 to 4). The exit state is set.
TBuResult RunCleanupTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode,
                         const TCleanupRunSeams &Seams = {});
