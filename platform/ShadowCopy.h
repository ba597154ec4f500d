// Snapshots ("shadow copies") of a volume: a backup reads its source through
// one, so that files in use are copied as they were at one moment. One
// backend serves the process; the requester and the run's thread
// (engine/run/VssThread.h) drive it. This machine has no snapshot service: the
// default backend says so, and tests install TRecordingShadowCopyBackend.
#pragma once

#include "core/text/Exceptions.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>

// A failure of the snapshot service or of its requester.
class EVssError : public Exception
{
public:
    using Exception::Exception;
};

// One snapshot that a backend made.
struct TShadowSnapshot
{
    QUuid SnapshotId;
    QUuid SnapshotSetId;
    QString VolumeName; // the volume root it was made of ("/home/")
    QString DeviceName; // folder where that volume reads as it was (no trailing "/")
    QDateTime CreationTime;
};

// What a backend reports while it works: numbered status steps (see
// VssStatusText) and lines for the snapshot log. Callable from any thread.
class TShadowCopyProgress
{
public:
    virtual ~TShadowCopyProgress() = default;
    virtual void Step(int No, const QString &Arg = QString()) = 0;
    virtual void Log(const QString &Line) = 0;
};

// A snapshot service. Every call returns within the backend's own time
// limit; failures raise EVssError.
class TShadowCopyBackend
{
public:
    virtual ~TShadowCopyBackend() = default;
    // Short name for the log ("none", "test").
    virtual QString Name() const = 0;
    // True when snapshots can be made; otherwise false and why in Reason.
    virtual bool IsAvailable(QString &Reason) = 0;
    // Makes a snapshot of the volume mounted at VolumeRoot (with trailing
    // "/") as a member of the set SetId. Called on a worker thread.
    virtual TShadowSnapshot CreateSnapshot(const QString &VolumeRoot, const QUuid &SetId,
                                           TShadowCopyProgress &Progress) = 0;
    // The XML document that describes Snapshot for a later restore.
    virtual QString BackupDocument(const TShadowSnapshot &Snapshot) = 0;
    // Removes Snapshot; Succeeded tells whether the backup that read it
    // succeeded.
    virtual void DeleteSnapshot(const TShadowSnapshot &Snapshot, bool Succeeded, TShadowCopyProgress &Progress) = 0;
};

// The backend of this platform: no snapshot service is driven here (no LVM
// or btrfs tools are run), so snapshots are unavailable and every request
// fails with that reason.
class TNoShadowCopyBackend : public TShadowCopyBackend
{
public:
    QString Name() const override;
    bool IsAvailable(QString &Reason) override;
    TShadowSnapshot CreateSnapshot(const QString &VolumeRoot, const QUuid &SetId,
                                   TShadowCopyProgress &Progress) override;
    QString BackupDocument(const TShadowSnapshot &Snapshot) override;
    void DeleteSnapshot(const TShadowSnapshot &Snapshot, bool Succeeded, TShadowCopyProgress &Progress) override;

    // Why snapshots cannot be made here.
    static QString UnavailableText();
};

// A backend for tests: makes no snapshot, hands out DeviceName as the
// snapshot's folder and records every call, one line each:
//   "create <volume root>", "document <device>", "delete <device> ok|failed".
// A non-empty FailText makes that call raise EVssError with it; OnCreate
// runs on the worker thread inside CreateSnapshot (to hold it or to report
// steps).
class TRecordingShadowCopyBackend : public TShadowCopyBackend
{
public:
    QString Name() const override;
    bool IsAvailable(QString &Reason) override;
    TShadowSnapshot CreateSnapshot(const QString &VolumeRoot, const QUuid &SetId,
                                   TShadowCopyProgress &Progress) override;
    QString BackupDocument(const TShadowSnapshot &Snapshot) override;
    void DeleteSnapshot(const TShadowSnapshot &Snapshot, bool Succeeded, TShadowCopyProgress &Progress) override;

    QStringList Calls() const;
    // Blocks up to TimeoutMs until Calls() holds Line; true when it does.
    bool WaitForCall(const QString &Line, int TimeoutMs) const;

    // Set before use; not changed while a snapshot is being made.
    bool Available = true;
    QString DeviceName = QStringLiteral("/run/voskara-test-snapshot");
    QString Document = QStringLiteral("<BackupDocument/>");
    QString CreateFailText;
    QString DocumentFailText;
    QString DeleteFailText;
    std::function<void(TShadowCopyProgress &Progress)> OnCreate;

private:
    void Record(const QString &Line);

    mutable QMutex FLock;
    QStringList FCalls;
};

// The backend in use (the one set last, else a TNoShadowCopyBackend).
std::shared_ptr<TShadowCopyBackend> GetShadowCopyBackend();
// Replaces it (tests); nullptr returns to the default.
void SetShadowCopyBackend(std::shared_ptr<TShadowCopyBackend> Backend);

// True when the backend in use can make snapshots (the task editor offers
// the option only then).
bool IsVssAvailable();

// Number of the numbered status steps of snapshot creation (0 to 19).
inline constexpr int VssStatusCount = 20;
// The text of status step No: the log form (English) or, with ForDisplay,
// the translated form for the status line; Arg fills its "%s". Empty for a
// number outside 0 to 19.
QString VssStatusText(int No, bool ForDisplay, const QString &Arg = QString());

// Path with a trailing delimiter; an empty Path stays empty.
QString AddTrailingDelimiter(const QString &Path);
