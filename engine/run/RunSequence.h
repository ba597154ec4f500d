// One run of a backup task: the state a run keeps from its first log line
// to its result, and its steps. TBackupRun::RunBackup makes one and runs it.
#pragma once

#include "engine/run/BackupRun.h"
#include "engine/run/BuSync.h"
#include "engine/run/CopyFolderOwners.h"
#include "engine/run/RunChecks.h"
#include "engine/run/RunMail.h"

#include "core/fs/MountTable.h"

#include "core/sys/TaskRunLock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TKeepAwake;
class TVssThread;

// The mode index the task's mode selector shows: 0 update, 1 full,
// 2 differential, 3 incremental.
int TaskModeIndex(const TBuTask &Task);

// The snapshot of the first source folder's volume for one run.
class TSnapshotStep
{
public:
    ~TSnapshotStep();
    // False when no snapshot could be made.
    bool Create(const QString &Drive, TDateTime Start);
    void Delete();
    QString DeviceName() const { return FDeviceName; }
    QString DocumentPath() const { return FDocPath; }

private:
    std::unique_ptr<TVssThread> FThread;
    QString FDeviceName;
    QString FDocPath;
};

// Keeps the machine awake while held.
class TRunInhibitor
{
public:
    ~TRunInhibitor();
    void Acquire(bool AllowDisplayOff);
    void Release();

private:
    std::unique_ptr<TKeepAwake> FHold;
};

class TRunSequence
{
public:
    TRunSequence(TBackupRun &ARun, int ANr, const QString &ATaskName, TInteraction AIaMode);

    TBuResult Execute();
    // The run failed or was cancelled.
    bool Failed() const { return Failed_; }

private:
    TBuResult RunSteps();
    bool AskPassword();
    void DecideMode();
    bool WriteHeaders();
    QString TriggerText() const;
    void WriteSettingsLines();
    bool StartProgressAndPreProgram();
    // Keeps this run from working beside another run of the same task: a
    // run that may ask waits for the other (cancellable), any other ends
    // with exit code 2. False when the run is not to go on (StopExit set).
    // Why the task cannot run as it stands (archive names, split size); "" when it can.
    QString InvalidTaskReason() const;
    bool TakeRunLock();
    TBuResult StopPath();
    void CreateSnapshot();
    void PrepareCounters();
    void ConnectLocalDestination();
    // Step 9 (FtpDestination.cpp): the run's connection in its remote folder;
    // Ok false (DestError set) when the server cannot be reached, its folder
    // cannot be made, or the task asks for what FTP runs do not do yet.
    void ConnectFtpDestination();
    // After a failed connection: the run was cancelled meanwhile.
    bool CanceledWhileConnecting();
    void WriteFtpTimestamp();
    // The snapshot's document into the run's remote folder, replacing the
    // one there only once it is uploaded whole.
    void WriteFtpVssDocument();
    // Deletes the remote folder Dir with all it holds and makes it again.
    void EmptyFtpDestination(const QString &Dir);
    void DisconnectFtp();
    // The write test of the destination; false with DestError set, and
    // DestFull where its volume has no room for data or another file.
    bool CheckDestWrite(const QString &Path);
    // Ready(), asked again while the user inserts the medium of Drive (when
    // the run may ask); false with DestError set.
    bool WaitForMedium(const QString &Drive, const std::function<bool()> &Ready);
    // The checks of the destination Dest (as resolved) against the source
    // folders; false (exit 6, logged) when the task must not run.
    bool PathsPass(const QString &Dest);
    // Where the current source folder's copies go (Folder) against the
    // source folders, once both are known; false (exit 6, logged) skips
    // the folder.
    bool FolderPathsPass(const TExtensionList &Entry, const QString &Folder);
    void PrepareBaseDir();
    QString CycleStepText() const;

    void ProcessSourceFolders();
    // False when the loop ends.
    bool ProcessSourceFolder(int Index, TExtensionList &Entry);
    // The steps of one source folder: Go on, the Next folder, or Stop the run.
    enum class TFolderStep { Go, Next, Stop };
    // Volume, access and header lines of the source folder.
    TFolderStep OpenSourceFolder(int Index, TExtensionList &Entry);
    // The folder's destination: its checks, the run's archive or the folder
    // made, emptied and synchronised before the copy.
    TFolderStep PrepareFolderDest(int Index, TExtensionList &Entry);
    // The files of the folder, the status line and synchronisation after.
    void CopyFolderFiles(TExtensionList &Entry);
    bool SyncFolder(TExtensionList &Entry);
    void EmptyDestination(int Index, const QString &Folder);
    // FolderDest holds the copies of another source folder of this run
    // (their names meet there): an error line naming both.
    bool DestHeldByOtherSource();
    // A link or a file stands on the way from the destination folder to
    // FolderDest: an error line; nothing is emptied, synchronised or
    // written through it.
    bool DestBehindLink();
    // Makes Dir below Root part by part, never through a link (a link or a
    // file on the way is an error line); by its name where it lies below
    // no Root. True when it is there.
    bool MakeFolderBelow(const QString &Root, const QString &Dir, bool SubDir);
    // The lines of an emptied folder (Done) or of a failed emptying.
    void ReportEmptied(bool Done, const QString &Dir, int Count, const QString &Detail);
    bool PrepareArchive();
    bool FinishFolder(TExtensionList &Entry);
    void FinishDestFolder(const QString &Dest);
    void FinishFolderArchive();
    // Replaces the previous archive, or with Rotate makes it the newest
    // security copy.
    void MoveArchiveIntoPlace(bool Rotate);
    void DiscardArchive();

    void FinishRunArchive();
    // FtpArchive.cpp: the archives of methods 4 and 5 on an FTP destination,
    // written into the temporary folder while the connection is closed, then
    // uploaded; their entries' sources wait for the upload.
    // Names the archive; false when nothing is written (simulation).
    bool PrepareFtpArchive();
    void UploadFolderArchive();
    void UploadRunArchive(int Segments);
    // The run's archive that could not be uploaded: kept in a folder the
    // user chooses (when the run may ask), else deleted.
    void SaveTemporaryArchive(int Segments);
    // The connection again after the archive was written.
    bool ReconnectForArchive();
    void WriteTimestampAndTimes();
    void ReportDestinationFailure();
    void EndFileWork();
    void FinalStatus();
    TBuResult ClosingLines();

    TProgressSink *Sink() const;
    void AddMail(const QString &Line);
    void LogMail(int Level, const QString &Line);
    void ErrorEntry(const QString &Text, int Code);
    void ErrorEntry(const QString &Text, const QString &Detail);
    int ExitCode() const;
    void SetExit(int Code);
    bool Stopped() const;
    void ProcessMessages();
    void Cleanup();
    void SendMail(TDateTime End, const QString &Text, const QString &Status, bool Error);
    void WriteEvent(const QString &Text);

    TBackupRun &Run;
    TBuTask &Task;
    const int Nr;
    const QString TaskName;
    const TInteraction IaMode;
    TBuSync Sync;
    TRunMail Mail; // the run's report, unless the mail seams take it
    TAutoTaskRunInfo Auto;
    bool HasAutoTask = false;

    TBuResult RunResult = brError;
    bool Failed_ = false;
    int Wait = WaitUntilClosed;
    bool Interactive = false;
    bool MayPrompt = false;
    bool SyncRun = false;
    QString Desc;
    QString Title;
    int ModeIndex = 0;
    QString ModeText;
    bool CycleRun = false;
    bool CycleFull = false;
    bool CycleDiff = false;
    bool Ok = true;
    bool TaskInvalid = false; // the paths of the task failed their checks
    bool DestFull = false;    // the destination's volume is full
    bool LockTaken = false;
    std::unique_ptr<TTaskRunLock> RunLock;
    int StopExit = ecErrors;  // exit code of a run that stops before its files
    QString StopText;  // and its status, "" for a cancel
    bool PreFailed = false;
    bool Encrypt = false;
    bool CleanedUp = false;
    QString ErrText;
    QString StatusText;
    QString DestError;
    QString BaseDest;
    QString DestPath;  // the destination folder as connected
    QString BaseDir;   // the destination folder of this run
    QString StepText;
    TDateTime LastStamp = 0;
    TDateTime EndTime = 0;
    int RunStatus = 0;
    int ShowCode = 1;
    bool SyncWarn = false;
    int SyncDeleted = 0;
    int ClearDeleted = 0;
    TDirCounters N;

    // The current source folder; SrcReal with its links resolved.
    QString SrcDir, SrcBase, SrcRel, SrcReal;
    // The source folders as the destination's checks found them, kept for
    // the first folder while the mounts stand (nothing could add a source).
    std::optional<TRunSources> StartSources;
    std::unique_ptr<TMountChangeWatch> StartSourcesWatch;
    QString FolderDest;
    int DirAttr = 0;
    TFileTimestamps DirTimes;
    std::optional<mode_t> DirMode; // permission bits of the source folder, where known
    // Destination folders written in this run: never emptied again.
    QStringList WrittenDests;
    // The source folder each of them holds the copies of.
    TCopyFolderOwners DestOwners;
    // Folders searched for dated security-copy folders past their age.
    QSet<QString> SecDatePlacesDone;

    QString ZipTemp, ZipFinal;
    QString ArchiveName; // the run's archive's file name (methods 4 and 5)
    bool ArchiveCreateFailed = false;

    std::unique_ptr<TSnapshotStep> Snapshot;
    QString SnapshotDrive;
    QString SnapshotMap; // "DRIVE=DEVICE" of the snapshot
    QString DocPath;
    TRunInhibitor Inhibitor;
};
