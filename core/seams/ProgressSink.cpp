/*
 * Holds the pause and cancel state of a run and the headless way of reporting it. Other threads
 * set flags in TRunControl, and the run's thread reads them or blocks in WaitWhilePaused. The
 * sink's ShowProgress keeps the preselected end action, which ShowStatus and Terminate later turn
 * into a result code. The headless sink thins out status lines by time and index, holding back the
 * newest until another line or the end of the run releases it.
 */
#include "core/seams/ProgressSink.h"

#include "core/seams/CancelWake.h"

#include <QCoreApplication>

#include <chrono>

namespace {

std::atomic<TProgressSink *> InstalledSink{nullptr};

THeadlessProgressSink &DefaultSink()
{
    static THeadlessProgressSink sink;
    return sink;
}

} // namespace

void TRunControl::SetPaused(bool APaused)
{
    {
        // Changing the flag under the lock closes the gap between a waiter's test and its sleep,
        // in which the notification would be lost.
        std::lock_guard lock(FWaitLock);
        FPaused = APaused;
    }
    FWake.notify_all();
}

void TRunControl::Cancel(bool All)
{
    {
        std::lock_guard lock(FWaitLock);
        // Once set, FCancelAll survives a later Cancel(false) until Reset. It is stored before
        // FCanceled, so a reader who sees the cancel sees its scope too.
        if (All)
            FCancelAll = true;
        FCanceled = true;
        FPaused = false;
    }
    FWake.notify_all();
    RaiseRunCancel();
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
            FWake.wait_for(lock, slice, [this] { return !FPaused || FCanceled; });
            if (!FPaused || FCanceled)
                break;
        }
        // Runs with the lock released: an event handled here may call SetPaused or Cancel, which
        // lock the same non-recursive mutex.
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
    ClearRunCancel();
    FLockStatus = 0;
    FStopProgram = false;
    FMinimize = false;
    FFinished = false;
    FWake.notify_all();
}

int BuResultToModalResult(int AAction)
{
    switch (AAction) {
    case EndActionShutdown: return StatusCodeShutdown;
    case EndActionLogOff: return StatusCodeLogOff;
    case EndActionStandby: return StatusCodeStandby;
    case EndActionHibernate: return StatusCodeHibernate;
    default: return StatusCodeOK;
    }
}

TBuResult ModalResultToBuResult(int ACode)
{
    // Code 265 is 256 + 9: without the flag bit it is StatusCodeShutdown and gives brShutdown.
    switch (ACode & ~StatusShowLogFlag) {
    case StatusCodeShutdown: return brShutdown;
    case StatusCodeLogOff: return brLogOff;
    case StatusCodeStandby: return brStandby;
    case StatusCodeHibernate: return brHibernate;
    case StatusCodeRepeat: return brRepeat;
    case StatusCodeError: return brError;
    default: return brOK;
    }
}

void TProgressSink::ShowProgress(const QString &, const QString &, TProgressOptions, int AAction, int, bool)
{
    FPreselectedAction = AAction;
    FRunControl.SetFinished(false);
}

void TProgressSink::SetPrompt(const QString &) {}
void TProgressSink::SetStepStyle(int) {}
void TProgressSink::ShowError(const QString &) {}
void TProgressSink::CloseProgress() {}

int TProgressSink::ShowStatus(TResultStatus, const QString &, const QString &, const QString &, int, int)
{
    FRunControl.SetFinished(true);
    return BuResultToModalResult(FPreselectedAction);
}

int TProgressSink::Terminate()
{
    return BuResultToModalResult(FPreselectedAction);
}

TFileProgressEvent TProgressSink::ProgressEvent()
{
    // The event keeps a bare this, so it must not be called after the sink is gone.
    return [this](TFileAction AAction, qint64 ACount, bool ASpeedLimit) {
        FileProgress(AAction, ACount, ASpeedLimit);
    };
}

void THeadlessProgressSink::WriteStatus(int Index, const QString &AText)
{
    // Every line is kept, but a run over many files would fill the terminal
    // with counts: one line a second is shown.
    bool show;
    QString held;
    {
        std::lock_guard lock(FPrintLock);
        // Index 1 at 0 ms is shown, the next at 300 ms is held back. Index 2 at 400 ms then writes
        // the held line first; index 1 at 1100 ms instead would replace it unseen.
        show = !FPrinted.isValid() || FPrinted.elapsed() >= PrintInterval || Index != FPrintedIndex;
        if (!AText.isEmpty()) {
            if (!show) {
                FHeldLine = AText.simplified();
            } else {
                // A newer line of the same kind replaces the one held back;
                // a line of another kind comes after it.
                if (Index != FPrintedIndex)
                    held = FHeldLine;
                FHeldLine.clear();
                FPrinted.start();
                FPrintedIndex = Index;
            }
        }
    }
    // Both writes happen outside FPrintLock, so a log callback may itself report a status. An
    // empty line still adds the record.
    Print(held, false);
    Add({Index, AText}, show ? AText.simplified() : QString(), false);
}

void THeadlessProgressSink::ShowLine(const QString &AText)
{
    FlushHeldLine();
    {
        std::lock_guard lock(FPrintLock);
        FPrinted.start();
    }
    Add({0, AText}, AText.simplified(), false);
}

void THeadlessProgressSink::FlushHeldLine()
{
    QString held;
    {
        std::lock_guard lock(FPrintLock);
        held.swap(FHeldLine);
    }
    Print(held, false);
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

void THeadlessProgressSink::ShowError(const QString &AText)
{
    ShowLine(AText);
}

void THeadlessProgressSink::CloseProgress()
{
    FlushHeldLine();
}

int THeadlessProgressSink::Terminate()
{
    FlushHeldLine();
    return TProgressSink::Terminate();
}

int THeadlessProgressSink::ShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1,
                                      const QString &AStatus2, int AColor, int AWait)
{
    QString text = AHint;
    for (const QString &s : {AStatus1, AStatus2})
        if (!s.trimmed().isEmpty())
            text += QStringLiteral(": ") + s.trimmed();
    ShowLine(text);
    // The base call marks the run finished and supplies the code, EndActionStandby (3) becoming
    // 11.
    return TProgressSink::ShowStatus(AMode, AHint, AStatus1, AStatus2, AColor, AWait);
}
