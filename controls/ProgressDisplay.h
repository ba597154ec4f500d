// The display rules of the progress window without the window: the pending
// state a run writes (TProgressState: texts, bars, status lines), how the
// final status waits and what it returns, and where the window of a further
// running copy of the program goes. The window (controls/Anzeige.h) draws
// the state on its timer.
#pragma once

#include "core/seams/ProgressSink.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <mutex>

// What the next draw shows.
struct TUpdateStatus
{
    QString Subject;     // "File ", "Directory ", ...
    QString Action;      // action text
    QString Hinweis;     // name of the object being processed
    QString Status1, Status2;
    QString Speed;
    QString ElapsedTime; // formatted
    QString TotAmount;   // text of the whole amount of the run
    qint64 FSize = 0;    // size of the object (entries during a zip verification)
    int Single = 0;      // per-object percentage
    int Total = 0;       // total percentage
};

// Range of both bars.
constexpr int BarMin = 0;
constexpr int BarMax = 100;
// The total shown during a run; 100 only at the final status.
constexpr int MaxRunningTotal = 99;
// The total the final status of a run in Mode shows after Reached: 100 for
// a run that went through (done, with warnings, or with errors after every
// object), else what it reached, so a failed or cancelled run never shows
// a full bar.
int FinalTotal(TResultStatus Mode, int Reached);

// "File ", "Directory ", "Zip archive ", "Temporary zip archive " (translated,
// one trailing blank), empty for ssNoSrc.
QString SourceTypeText(TSourceSelection Source);
// The text of an action; acAddVerify has none of its own (it is appended).
QString ActionText(TFileAction Action);
// Whole hours with at least two digits, then ":nn:ss" (1.5 days: 36:00:00).
QString FormatElapsedTime(qint64 Milliseconds);

// The pending display state. Every call may come from any thread.
class TProgressState
{
public:
    // Everything empty and 0, no source type or action.
    void Reset();

    // Ignored when equal to the last one.
    void SetSourceType(TSourceSelection Source);
    void SetAction(TFileAction Action);
    // A free action text; the next SetAction is taken even when unchanged.
    void SetActionHint(const QString &Hint);
    void SetPrompt(const QString &Prompt);
    void SetSpeed(const QString &Speed);
    void SetElapsedTime(qint64 Milliseconds);
    void SetStepProgress(int Percent);
    void SetStepAmount(qint64 Size);
    // Capped at 99 and kept as the base of the two below.
    void SetTotalProgress(int Percent);
    // Shown above the base, capped at 99; the base stays.
    void SetTempTotalProgress(int Percent);
    // Added to the base (no cap).
    void UpdateTotalProgress(int Percent);
    // The total of the final status in Mode (FinalTotal).
    void SetFinalTotal(TResultStatus Mode);
    void SetTotalAmount(const QString &Amount);
    // Worker progress: a negative count starts a phase of that size (-1:
    // unknown) with its action; a count then gives the step percentage.
    void FileProgress(TFileAction Action, qint64 Count);

    // Status line rules: the primary index is 2 when swapped, else 1. The
    // primary index writes line 1; another index writes line 1 until the
    // primary one was written, then line 2.
    void SetSwapped(bool Swapped);
    void WriteStatus(int Index, const QString &Text);
    // The next status writes start at line 1 again.
    void RestartStatusLines();
    // Line 2 is set only when Text is not empty.
    void SetFinalStatus(const QString &Status1, const QString &Status2);

    TUpdateStatus Snapshot() const;
    int LastTotal() const;
    TFileAction Action() const;
    // The last write changed the action (acScan empties the step label).
    bool TakeScanStarted();

private:
    // The state under its lock.
    struct TLocked
    {
        std::unique_lock<std::mutex> Lock;
        TUpdateStatus *S;
        TUpdateStatus *operator->() { return S; }
    };
    TLocked Locked() { return {std::unique_lock(FLock), &FStatus}; }
    void SetActionLocked(TFileAction Action);

    mutable std::mutex FLock;
    TUpdateStatus FStatus;
    TSourceSelection FSource = ssNoSrc;
    TFileAction FAction = acNone;
    int FLastTotal = 0;
    qint64 FPhaseSize = 0;
    bool FSwapped = false;
    bool FUseFirstStatus = true;
    bool FScanStarted = false;
};

// How the final status ends.
struct TStatusWait
{
    bool Wait = false;   // the call waits until the window closes
    int Countdown = 0;   // seconds until it closes by itself; 0 = the user closes it
};

// Wait: 0 waits for the user; > 0: seconds in bits 0-11, and with
// WaitAfterErrorsFlag a cancelled or failed run waits for the user instead;
// -1 does not wait; below -1 only a cancelled or failed run waits (for the
// user). A subsequent action chosen during the run (none was preselected)
// turns a wait of 0 or more into AutoWaitTime, so there is time to stop it.
TStatusWait DecideStatusWait(TResultStatus Mode, int Wait, bool ActionChosenDuringRun, int AutoWaitTime);

// Index of the subsequent action (0 none, 1 shutdown, 2 log off, 3 standby,
// 4 hibernate) to the result code (1, 9 to 12).
int ActionIndexToResult(int Index);
// The result of the final status: 13 with Repeat ticked, else 7 for a
// cancelled run, else the subsequent action's code; plus 256 for the log.
int FinalStatusResult(bool Repeat, TResultStatus Mode, int ActionIndex, bool ShowLog);

// Keeps a window of Size at Pos inside WorkArea: an edge that passes the
// area's right or bottom moves the window 50 px inside it, but never left
// of or above the area (then 50 px into it).
QPoint KeepInWorkArea(QPoint Pos, QSize Size, QRect WorkArea);
// The tile of the window of running copy Instance (1 = the second copy):
// columns of rows that fill the work area's height, 10 px apart; at least
// one row when the window is taller than the area.
QPoint TilePosition(int Instance, QSize Size, QRect WorkArea);
