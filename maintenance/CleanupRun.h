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
// Where TCleanupRun is implemented:
//   CleanupRun.cpp     StartClean, CleanLocal, confirmation, end of the run
//   CleanupScan.cpp    ScanLocalDir, ScanRootDirs, the amount to free
//   CleanupDelete.cpp  DeleteSelectedFiles, DeleteSelectedDirs, the trees
#pragma once

#include "core/fs/FileUtils.h"
#include "core/settings/BuConsts.h"
#include "core/settings/TextFilter.h"
#include "maintenance/CleanupRules.h"
#include "maintenance/CleanupTask.h"
#include "maintenance/FileTransferList.h"
#include "maintenance/MaintenanceRun.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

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
    // The run of the loaded task on a local or network folder; brError
    // when it could not start (FailureText tells why when it is not the
    // folder to clean).
    TBuResult CleanLocal(bool Prompt, bool Quiet, int WaitTime);
    QString FailureText() const { return FFailure; }

    // Scans of the folder Root (with "/"): files below SubDir (relative,
    // with "/") in a folder of kind Kind, compared with SyncRoot when
    // synchronising; the root folders.
    void ScanLocalDir(const QString &Root, const QString &SyncRoot, TFileTransferList &List, int Kind,
                      const QString &SubDir);
    void ScanRootDirs(const QString &Root, TFileTransferList &List);
    // Keeps only the oldest files that free Amount bytes.
    void SelectOldestToFree(TFileTransferList &List, std::int64_t Amount);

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
    void AddScannedFile(const QString &Folder, const QString &SubDir, const QString &SyncRoot, int Kind,
                        const TSearchRec &F, TFileTransferList &List);
    bool SourceFileMissing(const QString &SyncRoot, const QString &SubDir, const QString &Name) const;
    // The comparison folder of a synchronisation with a folder, resolved
    // into SyncRoot: given, there, and apart from the folder to clean Root.
    bool CheckComparisonFolder(const QString &Root, QString &SyncRoot);
    int DeleteOneFile(const QString &Path);
    int RemoveOneDir(const QString &Path);
    void ShowProgressOf(int Index, int Total, const QString &Status);
    void LogError(const QString &Message, int Code);

    // Run state.
    TAgeFilter FAge;
    std::int64_t FSecLimit = 0;
    TTextFilter FBakFilter;
    TTextFilter FSyncFilter;
    QString FBakDirMask;
    QString FSyncDirMask;
    QStringList FTypeList;       // upper case
    bool FCompares = false;      // files go when their source is missing
    QString FFailure;
    bool FCanceled = false;      // noticed during the deletion
    TDateTime FStartTime = 0;
    int FSelAction = 0;
    TInteraction FIaMode = iaPrompt;
};

// The program's entry for a batch cleanup: runs the cleanup task file tn
// with a task object and run of its own (WtDel: seconds of the final
// status, SelAction: the end action code 0 to 4). The exit state is set.
TBuResult RunCleanupTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode,
                         const TCleanupRunSeams &Seams = {});
