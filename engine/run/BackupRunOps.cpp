// The run's services around the copy workers: logged deletion and renaming
// at the destination, the progress event with its speed limit and speed
// display, the wait for a worker with the copy time-out, and the pause and
// cancel requests of the progress window.
#include "engine/run/BackupRun.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/WinCopyThread.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/FileErrors.h"
#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/sys/OrderedWorkPool.h"
#include "core/fs/StagingFiles.h"
#include "core/text/SystemErrors.h"
#include "core/text/Translate.h"
#include "core/settings/VxUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/ZipWrite.h"
#include "net/ExtFtpCopyUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

// A wait looks at the worker, the time-out and the requests this often.
constexpr int WatchdogInterval = 50;
// Block size of the workers when neither the task nor the program sets one.
constexpr int DefaultBufferSize = 4194304;

const QString Group = QStringLiteral("B");

std::int64_t SteadyTicks()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

TBackupRun::TBackupRun(TBuTask &ATask)
    : Task(ATask), StagingTag(NewStagingTag()), TickCount(SteadyTicks),
      Sleep([](int Ms) { QThread::msleep(static_cast<unsigned long>(Ms)); }), FWatchdog(std::make_unique<QTimer>())
{
    // Runs while a wait keeps the events going: requests of the progress
    // window, paused time, speed display.
    FWatchdog->setInterval(WatchdogInterval);
    QObject::connect(FWatchdog.get(), &QTimer::timeout, [this] { WatchdogTimer(); });
}

TBackupRun::~TBackupRun()
{
    // A copy still pending when the run ends is not waited for.
    if (CopyThread)
        TWorkerThread::Abandon(std::move(CopyThread));
}

void TBackupRun::StartWatchdog()
{
    FWatchdogActive = true;
    FWatchdogStart = TickCount();
    FWatchdog->start();
}

void TBackupRun::StopWatchdog()
{
    FWatchdog->stop();
    FWatchdogActive = false;
}

void TBackupRun::InitRun()
{
    if (Task.StartTime <= 0)
        Task.StartTime = Now();
    Heute = std::floor(Task.StartTime);
    ClearDest = Task.ClearDest;
    DstIgnore = Task.DstIgnore;
    BuStatus = bsOK;
    FtpEndText.clear();
    FtpStalled = false;
    FFtpTimeoutsCarried = 0;
    TimeOutCount = Task.TimeOutMax;
    TotalSize = 0;
    FCopyPool.reset(); // its threads end with it
    FPooledCopies.clear();
    FCopyPoolBuffers.clear();
    FSpareWorkers.clear(); // made with the priority of the run before
    CurDir.clear();
    StagingTag = NewStagingTag();
    StagingChecked.clear();
    DestClaims.clear();
    FSharedDest = Task.DestMode == DestModeOneDir
               && std::count_if(Task.DirList.begin(), Task.DirList.end(), [](const auto &E) { return E->Selected; }) > 1;
    FResolvedTempDir.clear();
    FStatusTexts.reset();
    FStatusHeld = false;
    FStatusShown.invalidate();
    FSize = LastCount = CopyVol = CopyTime = SuspTime = CopySpeed = 0;
    LastTick = SavedSuspTime = TickCount();
    FSpeedShown.reset();
    FStopped = false;
    FPauseApplied = false;
    FCancelApplied = false;
    ZipFailed = false;
    FZipActions.clear();
    FZipPendingCount = 0;
    FZipPendingBytes = 0;
}

int TBackupRun::GetCryptKeyMode() const
{
    if (Task.rbEnc128)
        return 1;
    if (Task.rbEnc256)
        return 3;
    return ActPwd.size() < 16 ? 1 : 3;
}

int TBackupRun::BufferSize() const
{
    if (Task.TaskBufferSize > 0)
        return Task.TaskBufferSize;
    const int setting = ProgSettings.CopySettings.BufferSize;
    return setting > 0 ? setting : DefaultBufferSize;
}

void TBackupRun::SetEncryptionPassword(const QByteArray &Pwd)
{
    ActPwd = Pwd;
    Encryption.reset();
    if (!ActPwd.isEmpty() && Task.DestMode < FirstZipDestMode)
        Encryption = std::make_shared<TEncryption>(ActPwd, GetCryptKeyMode(), BufferSize());
}

void TBackupRun::RenewEncryption()
{
    if (Encryption)
        Encryption = std::make_shared<TEncryption>(ActPwd, GetCryptKeyMode(), BufferSize());
}

bool TBackupRun::Stopped() const
{
    return FStopped || Sink()->RunControl().Canceled();
}

TProgressSink *TBackupRun::Sink() const
{
    return GetProgressSink();
}

std::int64_t TBackupRun::ElapsedMs() const
{
    return std::max<std::int64_t>(0, std::llround((Now() - Task.StartTime) * double(SecsPerDay) * 1000.0));
}

void TBackupRun::ShowElapsedTime()
{
    if (FElapsedShown.isValid() && FElapsedShown.elapsed() < ElapsedDisplayMs)
        return;
    FElapsedShown.start();
    Sink()->SetElapsedTime(ElapsedMs());
}

// ---- Logged file operations ----

bool TBackupRun::FileDelete(const QString &Dir, const QString &FileName)
{
    const int rc = XlDeleteFile(FileName, true);
    if (rc == 0) {
        Task.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(Tr("File was deleted: \"%s\""), {FileName}));
        return true;
    }
    if (rc == int(ERROR_FILE_NOT_FOUND) || rc == int(ERROR_PATH_NOT_FOUND))
        return true;
    Task.WriteErrorToLog(llLong, Group,
                         SafeFormat(Tr("Error deleting file: \"%s\""),
                                    {Dir.isEmpty() ? FileName : MakeRelativePath(Dir, FileName)}),
                         rc);
    return false;
}

bool TBackupRun::FileDelete(const QString &FileName)
{
    return FileDelete(QString(), FileName);
}

int TBackupRun::FileRename(const QString &Dir, const QString &u, const QString &s, int &ECnt, int &WCnt)
{
    const int attr = Task.cbNoAttributes ? -1 : XlFileGetAttr(u, false);
    QString errText;
    const int rc = Task.RenameFileLogged(Dir, u, s, attr, 2, errText);
    if (rc > 0)
        ++ECnt;
    else if (rc < 0)
        ++WCnt;
    return rc;
}

int TBackupRun::FileRename(const QString &u, const QString &s, int &ECnt, int &WCnt)
{
    return FileRename(QString(), u, s, ECnt, WCnt);
}

void TBackupRun::RemoveOrphanedStaging(const QString &Dir, const TFolderStoredNames *Stored)
{
    const QString dir = ExcludeTrailingDelimiter(Dir);
    if (StagingChecked.contains(dir))
        return;
    StagingChecked.insert(dir);
    // A source file whose name looks like a staging file is stored under
    // that name: its copy stays.
    std::function<bool(const QString &)> keep;
    if (Stored)
        keep = [Stored](const QString &Path) { return Stored->Removable({Path}).isEmpty(); };
    for (const QString &name : RemoveOrphanedStagingFiles(dir, keep))
        Task.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(Tr("File was deleted: \"%s\""), {name}));
}

void TBackupRun::DeleteOldFiles(const QString &APath, const QString &AMask, TDateTime ADate,
                                const std::function<bool(const QString &)> &Take)
{
    TSearchRec f;
    QStringList old;
    for (int rc = FindFirst(JoinPath(APath, AMask), faFileScan, f); rc == 0; rc = FindNext(f)) {
        if ((f.Attr & int(faDirectory)) == 0 && f.TimeStamp() < ADate && (!Take || Take(f.Name)))
            old.append(JoinPath(APath, f.Name));
    }
    FindClose(f);
    for (const QString &name : old) {
        const int rc = XlDeleteFile(name, true);
        if (rc == 0)
            Task.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(Tr("File was deleted: \"%s\""), {name}));
        else
            Task.WriteErrorToLog(llLong, Group, SafeFormat(Tr("Error deleting file: \"%s\""), {name}), rc);
    }
}

// ---- Progress and waits ----

void TBackupRun::CopyProgress(TFileAction Action, std::int64_t Count, bool SpeedLimit)
{
    TProgressSink *sink = Sink();
    sink->FileProgress(Action, Count, SpeedLimit);
    if (Count < 0) {
        // A new step.
        FSize = -Count;
        sink->SetAction(Action);
        LastCount = 0;
        LastTick = TickCount();
        FWatchdogStart = LastTick;
        return;
    }
    ShowElapsedTime();
    // One look at the clock serves the whole report (two per copied file).
    std::int64_t now = TickCount();
    if (SpeedLimit && Count < LastCount) {
        // A step of 0 bytes is announced as -0, which reads as a count: a
        // count going back starts a new step, or the bytes of the last one
        // would be taken off the speed.
        LastCount = 0;
        LastTick = now;
    }
    if (SpeedLimit) {
        std::int64_t elapsed = now - LastTick;
        if (Task.MaxRate > 0) {
            // MaxRate kB/s are MaxRate bytes per millisecond: the worker
            // waits for this event until the bytes are due.
            const double due = double(Count - LastCount) / Task.MaxRate;
            while (double(elapsed) < due && !Sink()->RunControl().Canceled()) {
                Sleep(1);
                // The window and its requests stay alive while the worker
                // waits: a wait may last seconds per buffer.
                ProcessMessages();
                ShowElapsedTime();
                now = TickCount();
                elapsed = now - LastTick;
            }
        }
        if (elapsed > 0) {
            CopyVol += Count - LastCount;
            CopyTime += std::max<std::int64_t>(0, elapsed - SuspTime);
            SuspTime = 0;
            if (CopyTime > 0)
                CopySpeed = CopyVol * 1000 / CopyTime;
            LastTick += elapsed;
            LastCount = Count;
        }
    }
    // While a wait runs the watchdog shows the speed; an entry written in
    // less than its interval ends before it fires, and a run of small files
    // would show none, so the speed goes out from here as often.
    ShowSpeed(FWatchdogActive, now);
    FWatchdogStart = now;
}

void TBackupRun::ShowSpeed(bool Throttled, std::optional<std::int64_t> Now)
{
    if (CopySpeed <= 0)
        return;
    const std::int64_t now = Now ? *Now : TickCount();
    if (Throttled && FSpeedShown && now - *FSpeedShown < WatchdogInterval)
        return;
    FSpeedShown = now;
    Sink()->SetSpeed(SizeToStr(CopySpeed) + QStringLiteral("/s"));
}

void TBackupRun::WatchdogTimer()
{
    CheckRunRequests();
    if (FPauseApplied)
        FWatchdogStart = TickCount(); // a paused worker never times out
    ShowSpeed(false);
}

bool TBackupRun::CopyTimedOut() const
{
    return Task.CopyTimeout > 0 && TickCount() - FWatchdogStart > std::int64_t(Task.CopyTimeout) * 1000;
}

bool TBackupRun::WaitForWorker()
{
    // A copy made in the run's thread is done already: no timer to start.
    if (CopyThread->Done())
        return true;
    // While the worker is paused its wait does not come back; the watchdog
    // timer then brings the resume request.
    StartWatchdog();
    bool timedOut = false;
    while (!CopyThread->WaitUntilDone(WatchdogInterval)) {
        WatchdogTimer();
        if (!FPauseApplied && CopyTimedOut()) {
            timedOut = true;
            break;
        }
    }
    StopWatchdog();
    if (timedOut) {
        TWorkerThread::Abandon(std::move(CopyThread));
        RenewEncryption();
    }
    return !timedOut;
}

int TBackupRun::WaitForCopyThread(QString &ErrMsg, int &Ratio, TCopyProps *Stamped)
{
    int result;
    if (!WaitForWorker()) {
        ErrMsg.clear();
        result = esError | errTimeout;
    } else {
        Ratio = CopyThread->Ratio();
        result = CopyThread->ErrorWord();
        ErrMsg = CopyThread->SysErrMsg();
        if (Stamped) {
            Stamped->AttrStamped = CopyThread->AttrStamped();
            Stamped->TimesStamped = CopyThread->TimesStamped();
            Stamped->Named = CopyThread->FinalNamed();
            Stamped->SourceAfter = CopyThread->SourceAfterRead();
        }
        KeepSpareWorker(std::move(CopyThread));
    }
    PumpEvents();
    return result;
}

void TBackupRun::KeepSpareWorker(std::unique_ptr<TCopyThread> Worker)
{
    // A worker of the run's own kind that copied in the run's thread or a
    // pool's (never started as a thread) serves a later copy; its files
    // are closed now, as freeing it would close them. As many are kept as
    // copies are made at once.
    if (!Worker->isRunning() && !Worker->isFinished() && typeid(*Worker) == typeid(TWinCopyThread)
        && FSpareWorkers.size() <= FPooledCopies.size() + 1) {
        Worker->ReleaseStreams();
        FSpareWorkers.emplace_back(static_cast<TWinCopyThread *>(Worker.release()));
    }
}

int TBackupRun::WaitForFtpThread(QString &ErrMsg, qint64 &Size, bool Inline, std::optional<mode_t> *SourceMode,
                                  std::optional<TArchiveStamp> *SourceAfter)
{
    ConnectWorker();
    // The worker alone uses the client from here on.
    const int timeoutsBefore = Ftp ? Ftp->TimeoutsInARow() : 0;
    bool done;
    if (Inline) {
        done = RunFtpWorkerHere();
    } else {
        CopyThread->Start();
        done = WaitForWorker();
    }
    int result;
    if (!done) {
        // The worker may still hold the client: it is not used again.
        FFtpAbandoned = true;
        FFtpTimeoutsCarried = timeoutsBefore + 1;
        CopyThread.reset(); // ended here when it ran here, else taken over
        ErrMsg.clear();
        Size = 0;
        result = esError | errFtpTimeout;
    } else {
        result = CopyThread->ErrorWord();
        ErrMsg = Ftp ? Ftp->IndyError() : QString();
        if (auto *write = dynamic_cast<TWriteFtpThread *>(CopyThread.get())) {
            Size = write->DestSize();
            FFtpSent = write->SentSize();
        }
        if (SourceAfter)
            *SourceAfter = CopyThread->SourceAfterRead();
        if (SourceMode)
            *SourceMode = CopyThread->SourceMode();
        else if (auto *read = dynamic_cast<TReadFtpThread *>(CopyThread.get()))
            Size = read->FileSize();
        CopyThread.reset();
    }
    PumpEvents();
    return result;
}

bool TBackupRun::RunFtpWorkerHere()
{
    FWatchdogStart = TickCount();
    bool timedOut = false;
    // No pause here: the worker would wait for its resume in this very
    // thread. A pause asked for now holds the next file.
    Ftp->SetOnWait([this, &timedOut] {
        PumpEvents();
        const TRunControl &control = Sink()->RunControl();
        if (control.Canceled()) {
            if (!FCancelApplied)
                WMCancelRun(control.CancelAll());
        } else if (!timedOut && CopyTimedOut()) {
            timedOut = true;
            CopyThread->CancelThread();
        }
    });
    CopyThread->RunHere();
    Ftp->SetOnWait({});
    return !timedOut;
}

QString TBackupRun::ZipUploadInfo(int Segments, std::int64_t Size)
{
    QString s = QStringLiteral(" (") + SizeToStr(Size);
    if (Segments > 1)
        s += QStringLiteral(" - ") + QString::number(Segments) + QLatin1Char(' ') + Tr("segments");
    return s + QLatin1Char(')');
}

// ---- Requests of the progress window ----

void TBackupRun::WMPauseRun(bool Pause)
{
    FPauseApplied = Pause;
    if (CopyThread && !CopyThread->Done())
        CopyThread->SetPaused(Pause);
    if (ZipArchive) {
        if (Pause)
            ZipArchive->Suspend();
        else
            ZipArchive->Resume();
    }
    if (Pause)
        SavedSuspTime = TickCount();
    else
        SuspTime = TickCount() - SavedSuspTime;
}

void TBackupRun::WMCancelRun(bool All)
{
    FCancelApplied = true;
    if (CopyThread) {
        CopyThread->SetPaused(false);
        if (!CopyThread->Done())
            CopyThread->CancelThread();
    }
    if (ZipArchive)
        ZipArchive->Cancel();
    BuStatus = All ? bsCancelAll : bsCanceled;
}

void TBackupRun::CheckRunRequests()
{
    TRunControl &control = Sink()->RunControl();
    if (control.Canceled()) {
        if (!FCancelApplied)
            WMCancelRun(control.CancelAll());
        return;
    }
    const bool paused = control.Paused();
    if (paused != FPauseApplied)
        WMPauseRun(paused);
}

void TBackupRun::ProcessMessages()
{
    PumpEvents();
    CheckRunRequests();
}

void TBackupRun::PumpEvents()
{
    // Once per file would cost more than the copy of a small file; a window
    // needs its events only every few milliseconds.
    if (!QCoreApplication::instance() || (FEventClock.isValid() && FEventClock.elapsed() < EventInterval))
        return;
    QCoreApplication::processEvents();
    FEventClock.start();
}
