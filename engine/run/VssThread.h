// The requester side of snapshots ("shadow copies") for a backup run: the
// requester TVolumeShadowCopy, which drives the snapshot backend
// (platform/ShadowCopy.h) and writes the snapshot log, and the worker
// TVssThread, which makes the snapshot of one drive while the run waits.
// Here a "drive" is the root of a volume (its mount point, "/home/"), or any
// folder below one.
#pragma once

#include "platform/ShadowCopy.h"

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

// Receives one status text.
using TOutputString = std::function<void(const QString &Text)>;

// One snapshot set of one volume, from creation to completion. Made and used
// on a worker thread, then used on the owner's thread once the worker ended;
// the log may be written from both.
class TVolumeShadowCopy
{
public:
    explicit TVolumeShadowCopy(std::shared_ptr<TShadowCopyBackend> ABackend = GetShadowCopyBackend());
    // A snapshot still held is deleted (marked as not backed up).
    ~TVolumeShadowCopy();

    TVolumeShadowCopy(const TVolumeShadowCopy &) = delete;
    TVolumeShadowCopy &operator=(const TVolumeShadowCopy &) = delete;

    // The snapshot log: UTF-8, appended to (after one empty line) or made,
    // each line flushed at once; written only while WriteLog is on. Default
    // "VssUtils.log" in the temporary folder.
    QString LogFileName() const;
    void SetLogFileName(const QString &Value);
    bool WriteLog() const;
    void SetWriteLog(bool Value);
    // Gets the status-line text of every step, on the thread that reaches
    // the step.
    void SetOnStatusMessage(TOutputString Value);

    // Raises EVssError with status text 0 when the backend cannot make
    // snapshots.
    void Initialize();
    // Makes the snapshot set of the volume mounted at AVolume (one set per
    // requester). Raises EVssError.
    void CreateSnapshotSet(const QString &AVolume);
    // The folder of the latest set's snapshot; "" without one.
    QString GetLastShadowDeviceName() const;
    // Writes the set's XML document as UTF-16LE without byte-order mark into
    // a new file AFileName. Raises EVssError.
    void SaveBackupComponentsDocument(const QString &AFileName);
    // Completes the backup: the snapshot is deleted, its backup marked as
    // Succeeded or not. Nothing without a snapshot. Raises EVssError.
    void BackupComplete(bool Succeeded);
    // One line into the snapshot log (when it is on).
    void WriteLineToLog(const QString &s);

private:
    class TProgress;

    // Announces status step No: status line and log.
    void Step(int No, const QString &Arg = QString());
    void LogSnapshot(const TShadowSnapshot &Snapshot);
    void DeleteSnapshots(bool Succeeded);

    std::shared_ptr<TShadowCopyBackend> FBackend;
    std::unique_ptr<TProgress> FProgress;
    mutable QMutex FLogLock; // the log is written from two threads
    QString FLogFileName;
    bool FWriteLog = false;
    QFile FLogFile;
    mutable QMutex FLock;
    TOutputString FShowStatus;
    QUuid FLatestSnapshotSetId;
    QList<TShadowSnapshot> FSnapshots; // the latest set, one per volume
};

// Makes the snapshot of one drive on its own thread. The owner starts it,
// waits until Done, then reads Success and ShadowDeviceName, saves the
// document and at the end of the run deletes the snapshot (also done when
// the object is freed).
class TVssThread : public QObject
{
    Q_OBJECT

public:
    // ASuspend false starts at once.
    TVssThread(const QString &ADrive, bool ASuspend, QThread::Priority APriority = QThread::NormalPriority);
    // Waits briefly for a worker that still runs, then leaves it to end on
    // its own: a snapshot it makes after that is deleted again.
    ~TVssThread() override;

    TVssThread(const TVssThread &) = delete;
    TVssThread &operator=(const TVssThread &) = delete;

    QString Drive() const { return FDrive; }
    // Passed to the requester; set before Start.
    QString LogFileName() const;
    void SetLogFileName(const QString &Value);
    bool WriteLog() const;
    void SetWriteLog(bool Value);
    // Receives every status text on the thread that created this object,
    // from its event loop (or in WaitUntilDone). Set before Start.
    void SetOnStatusMessage(TOutputString Value);

    // Starts the worker; nothing when it was started before.
    void Start();
    // The snapshot attempt is finished.
    bool Done() const;
    // A snapshot exists (read after Done).
    bool Success() const;
    // The folder where Drive reads as it was when the snapshot was made;
    // "" without a snapshot.
    QString ShadowDeviceName() const;

    // Waits until Done, at most TimeOutMs (the owner's events are processed
    // meanwhile, and pending status texts delivered at the end); true when
    // done. A worker that is not done by then counts as failed: free it.
    bool WaitUntilDone(int TimeOutMs);

    // After Done: the set's document as XML into AFileName; false (the
    // error in the log) without a snapshot or when it cannot be written.
    bool SaveBackupComponentsDocument(const QString &AFileName);
    // Deletes the snapshot (the backup counts as succeeded); true when no
    // snapshot remains. False (the error in the log) when the backend failed.
    bool DeleteShadowCopy();
    void WriteLineToLog(const QString &s);

private:
    struct TState;

    void ShowStatus(const QString &Text);
    // Call on the requester once the worker is done; false (the error in the
    // log) when not done or when it raised.
    bool UseRequester(const std::function<void(TVolumeShadowCopy &)> &Call);

    QString FDrive;
    TOutputString FOnStatusMessage;
    std::shared_ptr<TState> FState;
};

// How long a snapshot may take before the run gives up on it.
inline constexpr int VssCreateTimeOutMs = 10 * 60 * 1000;

// A new, not yet started TVssThread for ADrive (a volume root with trailing
// delimiter). AllowSecurityAlreadySet has no meaning here: the process needs
// no security set-up for snapshots.
std::unique_ptr<TVssThread> CreateVssThread(const QString &ADrive, bool AllowSecurityAlreadySet);
