// The run of a restore task from a local or network folder holding a
// backup of separate files (plain copies, gzip-variant files, encrypted
// files, single-file zips, link description files): the checks, the
// targets, the scan that pairs every backup file with its target, the
// decision and confirmation, the write phase, the folder pass, the links,
// the synchronisation of a selected target, the final status, log, mail
// and exit state.
//
// Every file is written under a hidden staging name beside its target and
// renamed over it only when complete, so a target holds the old or the new
// file whole whenever the run stops. Links described in the backup are
// made after every file and folder of the run, so no write passes through
// one.
//
// The run works on the calling thread and speaks to the user only through
// the seams of core/ (progress, status, secrets, messages) and its own.
//
// Where TRestoreRun is implemented:
//   RestoreRun.cpp     StartRestore, RestoreFromDirectory, synchronisation
//   RestoreScan.cpp    ScanBackupDir, ScanSyncFiles
//   RestoreWrite.cpp   WriteFiles, the file loop, folder pass and links
#pragma once

#include "core/settings/BuConsts.h"
#include "core/settings/MailData.h"
#include "core/settings/TextFilter.h"
#include "engine/run/RunMail.h"
#include "engine/task/TaskLog.h"
#include "maintenance/FileTransferList.h"
#include "maintenance/MaintenanceRun.h"
#include "maintenance/RestoreRules.h"
#include "maintenance/RestoreTask.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TEncryption;
class TProgressSink;

using TRestoreRunSeams = TMaintenanceRunSeams;

// Counters of a run.
struct TRestoreCounters
{
    int Found = 0;
    int Skipped = 0;
    int Selected = 0;
    int Restored = 0;
    int Warnings = 0;
    int Errors = 0;
    int Deleted = 0;
};

class TRestoreRun : public TMaintenanceRun
{
public:
    explicit TRestoreRun(TRestoreTask &ATask);
    ~TRestoreRun();

    TRestoreRun(const TRestoreRun &) = delete;
    TRestoreRun &operator=(const TRestoreRun &) = delete;

    TRestoreTask &Task;
    TRestoreCounters Counters;

    // Batch run of the restore task file tn: loads it, opens its log, runs
    // it, reports a run that could not start. The exit state is set.
    TBuResult StartRestore(const QString &tn, int WtDel, int SelAction, TInteraction IaMode);
    // The run of the loaded task from a local or network folder. Err: 0, 1
    // backup folder missing or no source given, 2 no target given.
    TBuResult RestoreFromDirectory(bool Prompt, bool Quiet, int &Err, int Wait);

    // Scan of a separate-files backup folder Root + Rel into TargetRoot.
    void ScanBackupDir(const QString &Root, const QString &TargetRoot, const QString &Rel, TFileTransferList &List);
    // The target files with no counterpart in the backup (synchronisation).
    void ScanSyncFiles(const QString &BackupRoot, const QString &TargetRoot, const QString &Rel,
                       TFileTransferList &List, int &Count);
    // Writes the selected entries of List.
    void WriteFiles(TFileTransferList &List);
    // Removes the empty folders below and including Root + Rel; never
    // enters a link.
    bool RemoveEmptyDirs(const QString &Root, const QString &Rel);

private:
    struct TFileJob;

    void MailLine(const QString &Line) { TMaintenanceRun::MailLine(Task.MailMode, Line); }
    void InitRunMail(TDateTime Start, const QString &Title)
    {
        TMaintenanceRun::InitRunMail(Task.MailMode, Start, Title);
    }
    void SendRunMail(TDateTime Start, const QString &Text, const QString &Status, bool Error, TInteraction IaMode)
    {
        TMaintenanceRun::SendRunMail(Task.MailMode, Task.MailData, Task.RJobName, Start, Text, Status, Error, IaMode);
    }
    void LogError(const QString &Group, const QString &Message, const QString &Detail = QString());

    // Scan helpers.
    void AddScannedFile(const QString &TargetDir, const QString &FileName, const QString &BackupPath,
                        TFileTransferList &List);
    // Write helpers.
    void WriteFileEntry(TFileTransferInfo &Entry, int Total);
    int RunWorker(TFileTransferInfo &Entry, const QString &Staging, QString &ErrMsg);
    int PutInPlace(const TFileTransferInfo &Entry, const QString &Staging, QString &ErrMsg);
    void FolderPass(TFileTransferList &List);
    void MakeLinks(TFileTransferList &List);
    bool CreateLinkFromFile(const QString &LinkFile, const QString &LinkName);
    void Synchronize(const QString &TargetRoot, bool Prompt);

    // Run state.
    TAgeFilter FAge;
    TSecCopyMasks FMasks;
    TTextFilter FFilter;           // security-copy files left out
    bool FLinksAllowed = false;
    QString FBackupRoot;           // with a trailing "/"
    QHash<QString, int> FTargets;  // target path -> list index (scan)
    QSet<QString> FWritten;        // folders and files the run made (links may not take them)
    QSet<QString> FStagingChecked; // folders cleared of leftover staging files
    QString FStagingTag;
    QByteArray FCryptPwd;
    std::shared_ptr<TEncryption> FDecryption;
    TDateTime FStartTime = 0;
    QString FPrompt;
    int FSelAction = 0;
    TInteraction FIaMode = iaPrompt;
    QString FNotAvailable; // why a start this version cannot do ended
};

// The program's entry for a batch restore: runs the restore task file tn
// with a task object and run of its own (WtDel: seconds of the final
// status, SelAction: the end action code 0 to 4). The exit state is set.
TBuResult RunRestoreTask(const QString &tn, int WtDel, int SelAction, TInteraction IaMode,
                         const TRestoreRunSeams &Seams = {});
