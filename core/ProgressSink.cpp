/*
 * Carries pause and cancel requests to a working thread and keeps the sink that receives progress.
 * The requests change flags under FWaitLock and then wake the waiters; WaitWhilePaused blocks
 * until the pause ends or the run is cancelled, and its false result tells the caller to stop.
 * Reset clears the flags, so a run can start afresh with the same object.
 */
#include "core/ProgressSink.h"

#include <QCoreApplication>

#include <chrono>

namespace {

std::atomic<TProgressSink *> InstalledSink{nullptr};

THeadlessProgressSink &DefaultSink()
{
    // Built at the first call, which C++ makes thread-safe, so it is ready even for callers that
    // run during static initialisation.
    static THeadlessProgressSink sink;
    return sink;
}

} // namespace

void TRunControl::SetPaused(bool APaused)
{
    {
        std::lock_guard lock(FWaitLock);
        FPaused = APaused;
    }
    FWake.notify_all();
}

void TRunControl::Cancel(bool All)
{
    {
        std::lock_guard lock(FWaitLock);
        if (All)
            FCancelAll = true;
        // Cancel(false) leaves an FCancelAll set earlier as it is; only Reset takes it back.
        FCanceled = true;
        FPaused = false;
    }
    FWake.notify_all();
}

bool TRunControl::WaitWhilePaused(bool ProcessEvents)
{
    using namespace std::chrono_literals;
    // Waiting in slices also notices flags set without a notification (a
    // signal handler may only store them).
    auto slice = ProcessEvents ? 10ms : 100ms;
    for (;;) {
        {
            std::unique_lock lock(FWaitLock);
            // The condition is tested before the first wait, so a run that is not paused passes
            // without delay.
            FWake.wait_for(lock, slice, [this] { return !FPaused || FCanceled; });
            if (!FPaused || FCanceled)
                break;
        }
        // Runs after the lock is released: an event handled here may call SetPaused or Cancel,
        // which take the same lock.
        if (ProcessEvents && QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    return !FCanceled;
}

void TRunControl::Reset()
{
    {
        std::lock_guard lock(FWaitLock);
        FPaused = false;
        FCanceled = false;
        FCancelAll = false;
    }
    FLockStatus = 0;
    FStopProgram = false;
    FMinimize = false;
    FWake.notify_all();
}

TFileProgressEvent TProgressSink::ProgressEvent()
{
    // The returned function keeps a bare pointer to this sink and must not be called after the
    // sink is destroyed.
    return [this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
        FileProgress(AAction, ACount, ASpeedLimit);
    };
}

void THeadlessProgressSink::WriteStatus(int Index, const QString &AText)
{
    Add({Index, AText}, AText.simplified(), false);
}

void SetProgressSink(TProgressSink *Sink)
{
    InstalledSink.store(Sink);
}

TProgressSink *GetProgressSink()
{
    TProgressSink *sink = InstalledSink.load();
    return sink ? sink : &DefaultSink();
}
