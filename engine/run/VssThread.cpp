/*
 * Makes a snapshot of the volume that holds a folder, on a worker thread, and gives the folder's
 * path inside it. Start runs TState::Execute, which takes the requester through Initialize and
 * CreateSnapshotSet and then publishes the result together with Done. The owner calls
 * WaitUntilDone, reads Success and ShadowDeviceName, saves the document if wanted and ends with
 * DeleteShadowCopy. Until Done is set the requester belongs to the worker, and the owner uses only
 * its log methods, which have their own lock. Status texts go from Step through PostStatus to the
 * owner's thread.
 */
#include "engine/run/VssThread.h"

#include "core/text/ExtSysUtils.h"
#include "core/fs/PathUtils.h"
#include "core/fs/PrivateFolder.h"
#include "core/sys/RunFolders.h"
#include "core/settings/VxUtils.h"
#include "core/sys/WinApiUtils.h"
#include "core/fs/WinDevUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutexLocker>
#include <QStringEncoder>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QByteArray LineEnd("\r\n");

// How long freeing a TVssThread waits for a worker that still runs.
constexpr int EndWaitMs = 2000;

QString ErrorLine(const QString &Message)
{
    return QStringLiteral("ERROR : ") + Message;
}

} // namespace

// ---- TVolumeShadowCopy ------------------------------------------------------

// Hands the backend's reports to the requester.
class TVolumeShadowCopy::TProgress : public TShadowCopyProgress
{
public:
    explicit TProgress(TVolumeShadowCopy &AOwner) : FOwner(AOwner) {}
    void Step(int No, const QString &Arg) override { FOwner.Step(No, Arg); }
    void Log(const QString &Line) override { FOwner.WriteLineToLog(Line); }

private:
    TVolumeShadowCopy &FOwner;
};

TVolumeShadowCopy::TVolumeShadowCopy(std::shared_ptr<TShadowCopyBackend> ABackend)
    : FBackend(std::move(ABackend)), FProgress(std::make_unique<TProgress>(*this)),
      FLogFileName(GetRunTempDir() + QStringLiteral("VssUtils.log"))
{
}

TVolumeShadowCopy::~TVolumeShadowCopy()
{
    // Releasing the requester releases its snapshot.
    try {
        // After BackupComplete the list is empty and nothing is left to delete. A snapshot still
        // held is deleted as not successfully backed up. The error is caught because an exception
        // leaving a destructor ends the process.
        DeleteSnapshots(false);
    } catch (const Exception &e) {
        WriteLineToLog(ErrorLine(e.Message()));
    }
}

QString TVolumeShadowCopy::LogFileName() const
{
    QMutexLocker lock(&FLogLock);
    return FLogFileName;
}

void TVolumeShadowCopy::SetLogFileName(const QString &Value)
{
    QMutexLocker lock(&FLogLock);
    if (Value == FLogFileName)
        return;
    // The next line written opens the file under the new name. Setting the same name again leaves
    // the open file alone.
    FLogFile.close();
    FLogFileName = Value;
}

bool TVolumeShadowCopy::WriteLog() const
{
    QMutexLocker lock(&FLogLock);
    return FWriteLog;
}

void TVolumeShadowCopy::SetWriteLog(bool Value)
{
    QMutexLocker lock(&FLogLock);
    FWriteLog = Value;
    if (!Value)
        FLogFile.close();
}

void TVolumeShadowCopy::SetOnStatusMessage(TOutputString Value)
{
    QMutexLocker lock(&FLock);
    FShowStatus = std::move(Value);
}

void TVolumeShadowCopy::WriteLineToLog(const QString &s)
{
    QMutexLocker lock(&FLogLock);
    if (!FWriteLog || FLogFileName.isEmpty())
        return;
    if (!FLogFile.isOpen()) {
        FLogFile.setFileName(FLogFileName);
        // A log that already has content is continued after a blank line; a new or empty one
        // starts without it.
        const bool append = FLogFile.exists() && FLogFile.size() > 0;
        if (!FLogFile.open(append ? QIODevice::Append : QIODevice::WriteOnly, NewFilePermissionsIn(FLogFileName)))
            return; // the snapshot goes on without its log
        if (append)
            FLogFile.write(LineEnd);
    }
    FLogFile.write(s.toUtf8() + LineEnd);
    // Flushed after each line, so the log can be read while the snapshot is being made and keeps
    // its last lines if the process ends early.
    FLogFile.flush();
}

void TVolumeShadowCopy::Step(int No, const QString &Arg)
{
    TOutputString show;
    {
        QMutexLocker lock(&FLock);
        // The callback is copied and then called without the lock, because it may call a method of
        // this object that takes FLock, and QMutex cannot be locked twice by one thread.
        show = FShowStatus;
    }
    if (show)
        show(VssStatusText(No, true, Arg));
    if (No == 19)
        WriteLineToLog(QString());
    WriteLineToLog(VssStatusText(No, false, Arg));
    if (No == 16 || No == 17)
        WriteLineToLog(QString());
}

void TVolumeShadowCopy::Initialize()
{
    WriteLineToLog(QString());
    QString reason;
    if (!FBackend->IsAvailable(reason)) {
        // The backend's reason goes only to the log; the exception carries the general text of
        // status 0.
        if (!reason.isEmpty())
            WriteLineToLog(QStringLiteral("- ") + reason);
        throw EVssError(VssStatusText(0, false));
    }
    Step(1);
}

void TVolumeShadowCopy::CreateSnapshotSet(const QString &AVolume)
{
    QUuid setId;
    {
        QMutexLocker lock(&FLock);
        // A requester holds one set at a time. If the backend fails later, the list stays empty,
        // while FLatestSnapshotSetId keeps the id of the failed attempt.
        if (!FSnapshots.isEmpty())
            throw EVssError(QStringLiteral("This requester has made its snapshot set already"));
        FLatestSnapshotSetId = setId = QUuid::createUuid();
    }
    Step(18, setId.toString(QUuid::WithoutBraces));
    Step(12);
    QString display = GetVolumeGuidPath(AVolume);
    if (display.isEmpty())
        display = QStringLiteral("??");
    WriteLineToLog(SafeFormat(QStringLiteral("- Adding volume %s [%s] to the shadow set..."), {AVolume, display}));
    Step(13);
    Step(14);
    // FLock must not be held here: the backend reports through FProgress, and Step takes that
    // lock.
    const TShadowSnapshot snapshot = FBackend->CreateSnapshot(AVolume, setId, *FProgress);
    {
        QMutexLocker lock(&FLock);
        FSnapshots.append(snapshot);
    }
    Step(15);
    WriteLineToLog(QString());
    WriteLineToLog(QStringLiteral("\r\nList of created shadow copies:"));
    Step(17, setId.toString(QUuid::WithoutBraces));
    LogSnapshot(snapshot);
}

void TVolumeShadowCopy::LogSnapshot(const TShadowSnapshot &Snapshot)
{
    // The new snapshot is already in the list when this is called, so it is part of the count.
    int count;
    {
        QMutexLocker lock(&FLock);
        count = int(FSnapshots.size());
    }
    QString display = GetVolumeGuidPath(Snapshot.VolumeName);
    const QString machine = GetLocalComputerName();
    auto line = [this](const char *Pattern, std::initializer_list<FormatArg> Args) {
        WriteLineToLog(SafeFormat(QString::fromLatin1(Pattern), Args));
    };
    line("* SNAPSHOT ID = %s ...", {Snapshot.SnapshotId.toString()});
    line("   - Shadow copy Set: %s", {Snapshot.SnapshotSetId.toString()});
    line("   - Original count of shadow copies = %d", {count});
    line("   - Original Volume name: %s [%s]", {Snapshot.VolumeName, display.isEmpty() ? QStringLiteral("??") : display});
    line("   - Creation Time: %s", {Snapshot.CreationTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});
    line("   - Shadow copy device name: %s", {Snapshot.DeviceName});
    line("   - Originating machine: %s", {machine});
    line("   - Service machine: %s", {machine});
    WriteLineToLog(QStringLiteral("   - Not Exposed"));
    line("   - Provider id: %s", {FBackend->Name()});
    WriteLineToLog(QStringLiteral("   - Attributes:  Auto_Release"));
    WriteLineToLog(QString());
}

QString TVolumeShadowCopy::GetLastShadowDeviceName() const
{
    QMutexLocker lock(&FLock);
    return FSnapshots.isEmpty() ? QString() : FSnapshots.last().DeviceName;
}

void TVolumeShadowCopy::SaveBackupComponentsDocument(const QString &AFileName)
{
    Step(11);
    TShadowSnapshot snapshot;
    {
        QMutexLocker lock(&FLock);
        if (FSnapshots.isEmpty())
            throw EVssError(QStringLiteral("There is no shadow copy set to describe"));
        // Copied under the lock, so that the backend call and the writing of the file run without
        // it.
        snapshot = FSnapshots.last();
    }
    const QString xml = FBackend->BackupDocument(snapshot);
    QStringEncoder toUtf16(QStringEncoder::Utf16LE); // no byte-order mark
    const QByteArray data = toUtf16(xml);
    QFile f(AFileName);
    // A short write counts as a failure: "<a/>" has 4 characters and must give 8 bytes. The flush
    // brings out errors of buffered data before success is assumed. A file written in part stays
    // where it is.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size() || !f.flush())
        throw EVssError(SafeFormat(QStringLiteral("Error writing to \"%s\""), {AFileName}) + QStringLiteral(" (")
                        + f.errorString() + QLatin1Char(')'));
}

void TVolumeShadowCopy::BackupComplete(bool Succeeded)
{
    {
        // The lock ends with this block because DeleteSnapshots takes it again. Without a snapshot
        // nothing is logged either.
        QMutexLocker lock(&FLock);
        if (FSnapshots.isEmpty())
            return;
    }
    WriteLineToLog(Succeeded ? QStringLiteral("- Mark all writers as successfully backed up ... ")
                             : QStringLiteral("- Backup failed. Mark all writers as not successfully backed up ... "));
    Step(19);
    DeleteSnapshots(Succeeded);
}

void TVolumeShadowCopy::DeleteSnapshots(bool Succeeded)
{
    QList<TShadowSnapshot> snapshots;
    {
        QMutexLocker lock(&FLock);
        // The list is emptied before the backend is called, so a later call or the destructor
        // finds nothing to delete, and a snapshot whose deletion failed is not tried again.
        snapshots.swap(FSnapshots);
    }
    // Each snapshot is deleted once; the first failure is raised after all.
    QString error;
    for (const TShadowSnapshot &s : snapshots) {
        try {
            FBackend->DeleteSnapshot(s, Succeeded, *FProgress);
        } catch (const Exception &e) {
            // If the second and third of three snapshots fail, all three have been tried and the
            // message of the second is raised.
            if (error.isEmpty())
                error = e.Message();
        }
    }
    if (!error.isEmpty())
        throw EVssError(error);
}

// ---- TVssThread -------------------------------------------------------------

// What the worker shares with its owner. It outlives an owner that stops
// waiting: the worker then releases the requester (and its snapshot).
struct TVssThread::TState
{
    // Guards the fields from Done to Owner and the change of hands of Requester and Worker.
    std::mutex Lock;
    std::condition_variable Finished;
    // Set in one hold of the lock with Success and DeviceName, so whoever sees it true may read
    // both as final.
    bool Done = false;
    bool Success = false;
    // Set by the owner's destructor while Done is still false; it passes the duty of freeing the
    // requester to the worker.
    bool Abandoned = false;
    QString DeviceName;
    TVssThread *Owner = nullptr; // receives the status texts; nullptr once freed
    std::unique_ptr<TVolumeShadowCopy> Requester;
    // Joinable from Start until the owner's destructor, which must join or detach it: destroying a
    // joinable std::thread ends the process.
    std::thread Worker;

    // From any thread: the text to the owner's thread.
    void PostStatus(const QString &Text)
    {
        std::unique_lock lock(Lock);
        if (!Owner)
            return;
        TVssThread *owner = Owner;
        // Without an application object no event loop would deliver a queued call, so the text is
        // shown at once on the calling thread.
        if (QThread::currentThread() == owner->thread() || !QCoreApplication::instance()) {
            // Released before the callback runs, as that may call Done or Success, which take the
            // same lock.
            lock.unlock();
            owner->ShowStatus(Text);
            return;
        }
        // Queued while the owner cannot go away (it clears Owner under the
        // lock first); freeing it drops what is still queued.
        QMetaObject::invokeMethod(owner, [owner, Text] { owner->ShowStatus(Text); }, Qt::QueuedConnection);
    }

    // The worker: makes the snapshot of Drive.
    static void Execute(const std::shared_ptr<TState> &State, const QString &Drive)
    {
        // Stays valid to the end of the work: the requester is moved out of the state only below,
        // after its last use here.
        TVolumeShadowCopy &r = *State->Requester;
        r.WriteLineToLog(SafeFormat(QStringLiteral("Starting snapshot creation for \"%s\""), {Drive}));
        bool success = false;
        QString device;
        // A failure is only logged; it leaves success false and device empty. It is caught here
        // because an exception leaving the thread function would end the process.
        try {
            r.Initialize();
            // A relative path is taken from the current directory, and the trailing delimiter
            // gives it the form of a folder.
            const QString drive =
                IncludeTrailingDelimiter(QDir::cleanPath(QDir::current().absoluteFilePath(Drive)));
            const QString volume = GetVolumeMountPoint(drive);
            if (volume.isEmpty())
                throw EVssError(SafeFormat(QStringLiteral("No mounted volume holds \"%s\""), {drive}));
            r.CreateSnapshotSet(volume);
            // The drive may be a folder below the volume's root.
            device = JoinPath(r.GetLastShadowDeviceName(), ExcludeTrailingDelimiter(MakeRelativePath(volume, drive)));
            success = !device.isEmpty();
        } catch (const Exception &e) {
            r.WriteLineToLog(ErrorLine(e.Message()));
        } catch (const std::exception &e) {
            r.WriteLineToLog(ErrorLine(QString::fromLocal8Bit(e.what())));
        }
        // Declared outside the locked block on purpose. Freeing the requester deletes its
        // snapshot, whose progress reports reach PostStatus, and that takes State->Lock; freeing
        // it under the lock would block the worker for good.
        std::unique_ptr<TVolumeShadowCopy> orphan;
        {
            std::lock_guard lock(State->Lock);
            State->Done = true;
            State->Success = success;
            State->DeviceName = device;
            if (State->Abandoned)
                orphan = std::move(State->Requester);
        }
        // State is the thread's own reference, so the condition variable still exists here even if
        // the owner has gone.
        State->Finished.notify_all();
        orphan.reset(); // nobody reads this snapshot any more
    }
};

TVssThread::TVssThread(const QString &ADrive, bool ASuspend, QThread::Priority APriority)
    : FDrive(ADrive), FState(std::make_shared<TState>())
{
    // The threads of this process share one scheduling class; the worker
    // runs as the others do.
    Q_UNUSED(APriority);
    FState->Owner = this;
    FState->Requester = std::make_unique<TVolumeShadowCopy>();
    // The state owns the requester and the requester owns this callback; a shared pointer in it
    // would close a circle and the state would never be freed.
    std::weak_ptr<TState> state = FState;
    FState->Requester->SetOnStatusMessage([state](const QString &Text) {
        if (auto s = state.lock())
            s->PostStatus(Text);
    });
    if (!ASuspend)
        Start();
}

TVssThread::~TVssThread()
{
    std::unique_lock lock(FState->Lock);
    // From here on PostStatus drops its texts, so no new call is queued to an object that is going
    // away.
    FState->Owner = nullptr;
    // Start was never called; the requester is freed together with the state.
    if (!FState->Worker.joinable())
        return;
    // The wait gives up the lock while it sleeps, which the worker needs in order to set Done.
    if (FState->Finished.wait_for(lock, std::chrono::milliseconds(EndWaitMs), [this] { return FState->Done; })) {
        lock.unlock();
        FState->Worker.join();
        return;
    }
    // The worker ends on its own and releases the requester then.
    FState->Abandoned = true;
    // The lock has been held again since the wait ended, so the worker cannot set Done before it
    // can see Abandoned. Exactly one side thus frees the requester.
    FState->Worker.detach();
}

QString TVssThread::LogFileName() const
{
    return FState->Requester->LogFileName();
}

void TVssThread::SetLogFileName(const QString &Value)
{
    // May be called while the worker runs, since the requester guards its log settings with
    // FLogLock.
    FState->Requester->SetLogFileName(Value);
}

bool TVssThread::WriteLog() const
{
    return FState->Requester->WriteLog();
}

void TVssThread::SetWriteLog(bool Value)
{
    FState->Requester->SetWriteLog(Value);
}

void TVssThread::SetOnStatusMessage(TOutputString Value)
{
    // Kept without a lock. Set it before Start or on the owner's thread, where ShowStatus reads it
    // as long as there is an application object.
    FOnStatusMessage = std::move(Value);
}

void TVssThread::ShowStatus(const QString &Text)
{
    if (FOnStatusMessage)
        FOnStatusMessage(Text);
}

void TVssThread::Start()
{
    std::lock_guard lock(FState->Lock);
    // A finished worker stays joinable, so a second call does nothing and one object makes at most
    // one attempt at a snapshot.
    if (FState->Worker.joinable() || FState->Done)
        return;
    // The thread gets its own copies of the state pointer and the path, so it does not depend on
    // this object staying alive.
    FState->Worker = std::thread(&TState::Execute, FState, FDrive);
}

bool TVssThread::Done() const
{
    std::lock_guard lock(FState->Lock);
    return FState->Done;
}

bool TVssThread::Success() const
{
    std::lock_guard lock(FState->Lock);
    return FState->Success;
}

QString TVssThread::ShadowDeviceName() const
{
    std::lock_guard lock(FState->Lock);
    return FState->DeviceName;
}

bool TVssThread::WaitUntilDone(int TimeOutMs)
{
    using namespace std::chrono_literals;
    const bool owner = QThread::currentThread() == thread() && QCoreApplication::instance();
    // A timeout of 0 has expired at once and makes this a single look; -1 never expires.
    const QDeadlineTimer deadline(TimeOutMs);
    for (;;) {
        // Delivers the status texts queued for this object during the wait. It runs other events
        // of the thread too, so their handlers can be entered from here; the lock is not held at
        // this point.
        if (owner)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::unique_lock lock(FState->Lock);
        if (FState->Done)
            break;
        // Tested after Done, so a finished worker gives true even when the time is up. A thread
        // that was not started gives false at once instead of waiting for nothing.
        if (!FState->Worker.joinable() || deadline.hasExpired())
            return false;
        // Waits in short slices, so that events and the deadline get their turn while the worker
        // is busy.
        FState->Finished.wait_for(lock, 1ms);
    }
    if (owner) // the status texts the worker sent last
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return true;
}

bool TVssThread::UseRequester(const std::function<void(TVolumeShadowCopy &)> &Call)
{
    // After Done the requester is used by the owner alone. It is still there, because the worker
    // takes it only after the destructor has given up waiting.
    if (!Done())
        return false; // the worker may still use it
    TVolumeShadowCopy &r = *FState->Requester;
    try {
        Call(r);
        return true;
    } catch (const Exception &e) {
        // The caller gets false both for this and for a worker still running; the log tells which
        // it was.
        r.WriteLineToLog(ErrorLine(e.Message()));
        return false;
    }
}

bool TVssThread::SaveBackupComponentsDocument(const QString &AFileName)
{
    // Must come before DeleteShadowCopy: without a snapshot the requester throws and this gives
    // false.
    return UseRequester([&AFileName](TVolumeShadowCopy &r) { r.SaveBackupComponentsDocument(AFileName); });
}

bool TVssThread::DeleteShadowCopy()
{
    // With no snapshot left, or none made, BackupComplete does nothing and the result is still
    // true.
    return UseRequester([](TVolumeShadowCopy &r) { r.BackupComplete(true); });
}

void TVssThread::WriteLineToLog(const QString &s)
{
    FState->Requester->WriteLineToLog(s);
}

std::unique_ptr<TVssThread> CreateVssThread(const QString &ADrive, bool AllowSecurityAlreadySet)
{
    Q_UNUSED(AllowSecurityAlreadySet);
    // Created suspended, so the caller can set the log and the status callback first and must then
    // call Start.
    return std::make_unique<TVssThread>(ADrive, true, QThread::NormalPriority);
}
