// What a run reports to the progress window, and the pause / cancel state
// the window's buttons set and the run reads between files. Engine code
// reports only through the installed TProgressSink.
#pragma once

#include "core/seams/BuResult.h"
#include "core/text/EnumSet.h"
#include "core/seams/HeadlessLog.h"

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// Phase reported with progress.
enum TFileAction {
    acNone, acCopy, acCompress, acUnCompress, acEncrypt, acDecrypt, acVerify, acZipVerify,
    acAddVerify, acFtpWrite, acFtpRead, acScan, acZipCopy, acSegmentCopy, acPrepare
};

// Progress of a worker: a negative count announces a phase and its size
// (-1 = unknown), then the running byte count of the phase follows.
// ASpeedLimit: the bytes belong to the transfer whose rate the user limited.
using TFileProgressEvent = std::function<void(TFileAction AAction, qint64 ACount, bool ASpeedLimit)>;

// Options of the progress window of a run.
enum TProgressOption : int { poBackup, poAction, poMinimize, poPause, poAutoTask };
using TProgressOptions = TEnumSet<TProgressOption>;

// Kind of the final status of a run.
enum TResultStatus : int { psOK, psCancel, psError, psWarning };

// Result codes of the progress window's final status: one of these, with
// StatusShowLogFlag when the user asked for the log.
constexpr int StatusShowLogFlag = 256;
constexpr int StatusCodeOK = 1;
constexpr int StatusCodeError = 7;
constexpr int StatusCodeShutdown = 9;
constexpr int StatusCodeLogOff = 10;
constexpr int StatusCodeStandby = 11;
constexpr int StatusCodeHibernate = 12;
constexpr int StatusCodeRepeat = 13;

// Preselected end actions of a run (the window's action selector).
constexpr int EndActionNone = 0;
constexpr int EndActionShutdown = 1;
constexpr int EndActionLogOff = 2;
constexpr int EndActionStandby = 3;
constexpr int EndActionHibernate = 4;

// The window's code of a preselected end action: StatusCodeShutdown ...
// StatusCodeHibernate, anything else StatusCodeOK.
int BuResultToModalResult(int AAction);
// The result of a run from the window's code (StatusShowLogFlag ignored):
// the end actions, brRepeat, brError, anything else brOK.
TBuResult ModalResultToBuResult(int ACode);

// Kind of the object being processed.
enum TSourceSelection { ssNoSrc, ssFile, ssDir, ssZip, ssTempZip };

// Requests to a run. Set by the progress window (or a signal handler, or a
// test) from any thread; read by the run between files.
class TRunControl
{
public:
    // Lock states: 0 normal, 1 a prompt of the run is up (requests are
    // ignored), 2 an external program runs (cancel asks to stop it).
    void SetLockStatus(int AStatus) { FLockStatus = AStatus; }
    int LockStatus() const { return FLockStatus; }

    void SetPaused(bool APaused);
    bool Paused() const { return FPaused; }

    // Cancels the run, and with All the remaining tasks of an automatic
    // start too. Ends a pause.
    void Cancel(bool All = false);
    bool Canceled() const { return FCanceled; }
    bool CancelAll() const { return FCancelAll; }

    // One-shot requests: Take... answers True once per request.
    void RequestStopProgram() { FStopProgram = true; }
    bool TakeStopProgramRequest() { return FStopProgram.exchange(false); }
    void RequestMinimize() { FMinimize = true; }
    bool TakeMinimizeRequest() { return FMinimize.exchange(false); }

    // The run has done its work: only its final status, its log and its
    // closing lines are left. Set with the final status; cleared when the
    // window opens for the next run, by Reset and by whoever starts a run.
    void SetFinished(bool AFinished) { FFinished = AFinished; }
    bool Finished() const { return FFinished; }

    // Blocks while paused; returns False when the run was canceled.
    // ProcessEvents keeps the calling thread's events running meanwhile.
    bool WaitWhilePaused(bool ProcessEvents = true);

    // Everything back to a fresh run.
    void Reset();

private:
    std::atomic<int> FLockStatus{0};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FCanceled{false};
    std::atomic<bool> FCancelAll{false};
    std::atomic<bool> FStopProgram{false};
    std::atomic<bool> FMinimize{false};
    std::atomic<bool> FFinished{false};
    std::mutex FWaitLock;
    std::condition_variable FWake;
};

// The Wait of a run's window besides a number of seconds.
constexpr int WaitUntilClosed = 0;        // the final status stays until the user closes it
constexpr int WaitNoWindow = -1;          // quiet: no window, no final status
constexpr int WaitErrorsOnly = -2;        // quiet, but errors are shown
constexpr int WaitAfterErrorsFlag = 4096; // added to the seconds: after errors the status waits for the user

// What a run shows in the progress window. Calls come from the run's
// thread; FileProgress may also come from a worker thread.
class TProgressSink
{
public:
    virtual ~TProgressSink() = default;

    virtual void FileProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit) = 0;
    virtual void SetAction(TFileAction AAction) = 0;
    // A free action text in place of the action's own.
    virtual void SetActionHint(const QString &AHint) = 0;
    // The object being processed: its kind, an action text (empty = keep),
    // its name and its size in bytes.
    virtual void UpdatePrompt(TSourceSelection ASource, const QString &AHint,
                              const QString &APrompt, qint64 FileSize) = 0;
    // Label ("Destination") and name of the destination.
    virtual void SetDestination(const QString &ADesc, const QString &ADest) = 0;
    // Total percentage of the run and the text of its whole amount.
    virtual void SetTotalProgress(int APercent) = 0;
    virtual void SetTotalAmount(const QString &AAmount) = 0;
    virtual void SetSpeed(const QString &ASpeed) = 0;
    virtual void SetElapsedTime(qint64 AMilliseconds) = 0;
    // Status line 1 or 2 (see the progress window for which line shows).
    virtual void WriteStatus(int Index, const QString &AText) = 0;

    // ---- The window of a whole run (defaults: nothing is shown) ----

    // Opens the window for a run: title, destination label, options,
    // preselected end action (0 none, 1 shutdown, 2 log off, 3 standby,
    // 4 hibernate), Wait (seconds the final status stays, or one of the
    // Wait… values below) and whether the destination line comes first.
    virtual void ShowProgress(const QString &ATitle, const QString &ADesc, TProgressOptions AOptions, int AAction,
                              int AWait, bool ASwapped);
    // The prompt line alone (status texts of helper threads).
    virtual void SetPrompt(const QString &APrompt);
    // 0 normal, 2 a step without byte progress.
    virtual void SetStepStyle(int AStyle);
    // An error of the run that the user should see before it goes on.
    virtual void ShowError(const QString &AText);
    // Closes the window without a final status.
    virtual void CloseProgress();
    // The final status of a run; returns the window's result code (the end
    // action chosen as 9..12, 13 repeat, 7 cancelled, bit 256: show the log).
    // Default: the preselected end action's code.
    virtual int ShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1,
                           const QString &AStatus2, int AColor, int AWait);
    // Closes the window as if its wait had ended; the same code.
    virtual int Terminate();

    TRunControl &RunControl() { return FRunControl; }
    // A progress event that reports to FileProgress.
    TFileProgressEvent ProgressEvent();

protected:
    int FPreselectedAction = 0; // of the last ShowProgress

private:
    TRunControl FRunControl;
};

// One status line as the headless sink saw it.
struct TStatusRecord
{
    int Index = 0;
    QString Text;
};

// For runs without a window: ignores byte progress, keeps the status lines
// and writes non-empty ones to stderr (and to the log callback when set):
// a change of line at once, the same line at most once a second. A line held
// back is written before the next line shown and when the run ends, so the
// last state is always seen. Never pauses by itself; cancel through
// RunControl(). Thread-safe.
class THeadlessProgressSink : public TProgressSink, public THeadlessLog<TStatusRecord>
{
public:
    void FileProgress(TFileAction, qint64, bool) override {}
    void SetAction(TFileAction) override {}
    void SetActionHint(const QString &) override {}
    void UpdatePrompt(TSourceSelection, const QString &, const QString &, qint64) override {}
    void SetDestination(const QString &, const QString &) override {}
    void SetTotalProgress(int) override {}
    void SetTotalAmount(const QString &) override {}
    void SetSpeed(const QString &) override {}
    void SetElapsedTime(qint64) override {}
    void WriteStatus(int Index, const QString &AText) override;
    // The final status and errors become status records (index 0) too,
    // and are always shown.
    void ShowError(const QString &AText) override;
    int ShowStatus(TResultStatus AMode, const QString &AHint, const QString &AStatus1, const QString &AStatus2,
                   int AColor, int AWait) override;
    void CloseProgress() override;
    int Terminate() override;

    // Status lines are written at most this often (ms); all are kept.
    static constexpr int PrintInterval = 1000;

private:
    void ShowLine(const QString &AText);
    // Writes the line held back, if any.
    void FlushHeldLine();

    std::mutex FPrintLock;
    QElapsedTimer FPrinted;
    int FPrintedIndex = -1; // line of the last status shown
    QString FHeldLine;      // the newest line not shown yet
};

// Installs the sink all runs report to; nullptr restores the headless one.
// The caller keeps ownership.
void SetProgressSink(TProgressSink *Sink);
TProgressSink *GetProgressSink();
