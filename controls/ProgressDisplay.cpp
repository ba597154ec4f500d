/*
 * Keeps the progress of a running job behind one lock: setters change the status under it, and
 * Snapshot hands out a copy that can be read without it. Texts for source and action are rebuilt
 * only when the value changes. The total bar combines a lasting base, FLastTotal, with temporary
 * additions, while the step bar follows the counts given to FileProgress. Separate functions
 * without state decide how the final status is shown, which result code it yields and where a
 * window goes.
 */
#include "controls/ProgressDisplay.h"

#include "core/settings/BuConsts.h"
#include "core/text/Translate.h"

#include <algorithm>
#include <utility>

namespace {

int ClampToBar(int Value)
{
    return std::clamp(Value, BarMin, BarMax);
}

} // namespace

QString SourceTypeText(TSourceSelection Source)
{
    switch (Source) {
    case ssFile: return Tr("File") + QLatin1Char(' ');
    case ssDir: return Tr("Directory") + QLatin1Char(' ');
    case ssZip: return Tr("Zip archive") + QLatin1Char(' ');
    case ssTempZip: return Tr("Temporary zip archive") + QLatin1Char(' ');
    default: return QString();
    }
}

QString ActionText(TFileAction Action)
{
    switch (Action) {
    case acCopy: return Tr("is being copied");
    case acCompress: return Tr("is being compressed");
    case acUnCompress: return Tr("is being decompressed");
    case acEncrypt: return Tr("is being encrypted");
    case acDecrypt: return Tr("is being decrypted");
    case acVerify:
    case acZipVerify: return Tr("is being verified");
    case acFtpWrite: return Tr("is being written via FTP");
    case acFtpRead: return Tr("is being read via FTP");
    case acScan: return Tr("is being scanned");
    case acZipCopy:
    case acSegmentCopy: return Tr("is being added to zip archive");
    case acPrepare: return Tr("is being prepared");
    default: return QString();
    }
}

QString FormatElapsedTime(qint64 Milliseconds)
{
    // Negative times count as 0 and fractions of a second are dropped: 3725999 ms gives 01:02:05.
    // Hours do not wrap at 24, so 90000000 ms gives 25:00:00.
    const qint64 secs = std::max<qint64>(0, Milliseconds) / 1000;
    return QString::number(secs / 3600).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
           + QString::number(secs / 60 % 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
           + QString::number(secs % 60).rightJustified(2, QLatin1Char('0'));
}

void TProgressState::Reset()
{
    std::lock_guard lock(FLock);
    FStatus = TUpdateStatus();
    FSource = ssNoSrc;
    FAction = acNone;
    FLastTotal = 0;
    FPhaseSize = 0;
    FScanStarted = false;
}

void TProgressState::SetSourceType(TSourceSelection Source)
{
    std::lock_guard lock(FLock);
    if (Source == FSource)
        return;
    FSource = Source;
    FStatus.Subject = SourceTypeText(Source);
}

void TProgressState::SetActionLocked(TFileAction Action)
{
    // The caller holds FLock. Ignoring a repeated action also keeps acAddVerify from appending its
    // words twice to a text such as "is being copied and verified".
    if (Action == FAction)
        return;
    if (Action == acAddVerify) {
        FStatus.Action += Tr(" and verified");
    } else {
        FStatus.Action = ActionText(Action);
        // Stays set until TakeScanStarted fetches it, so a scan replaced by another action before
        // the next query is still noticed.
        if (Action == acScan)
            FScanStarted = true;
    }
    FAction = Action;
}

void TProgressState::SetAction(TFileAction Action)
{
    std::lock_guard lock(FLock);
    SetActionLocked(Action);
}

void TProgressState::SetActionHint(const QString &Hint)
{
    if (Hint.isEmpty())
        return;
    std::lock_guard lock(FLock);
    FStatus.Action = Hint;
    // Forgetting the action lets the next SetAction replace the hint even if it names the same
    // action as before.
    FAction = acNone;
}

void TProgressState::SetPrompt(const QString &Prompt)
{
    Locked()->Hinweis = Prompt;
}

void TProgressState::SetSpeed(const QString &Speed)
{
    Locked()->Speed = Speed;
}

void TProgressState::SetElapsedTime(qint64 Milliseconds)
{
    Locked()->ElapsedTime = FormatElapsedTime(Milliseconds);
}

void TProgressState::SetStepProgress(int Percent)
{
    Locked()->Single = ClampToBar(Percent);
}

void TProgressState::SetStepAmount(qint64 Size)
{
    Locked()->FSize = Size;
}

int FinalTotal(TResultStatus Mode, int Reached)
{
    switch (Mode) {
    case psOK:
    case psWarning:
        return BarMax;
    case psError:
        // An error fills the bar only if the total had reached MaxRunningTotal, the cap
        // SetTotalProgress applies during the run; an earlier one leaves the bar where it stopped.
        return Reached >= MaxRunningTotal ? BarMax : Reached;
    default:
        return Reached;
    }
}

void TProgressState::SetFinalTotal(TResultStatus Mode)
{
    std::lock_guard lock(FLock);
    FStatus.Total = FinalTotal(Mode, FStatus.Total);
}

void TProgressState::SetTotalProgress(int Percent)
{
    std::lock_guard lock(FLock);
    FLastTotal = std::min(Percent, MaxRunningTotal);
    FStatus.Total = ClampToBar(FLastTotal);
}

void TProgressState::SetTempTotalProgress(int Percent)
{
    std::lock_guard lock(FLock);
    // The sum is not stored: from a base of 40, calls with 5 and then 10 show 45 and then 50, as
    // far as the cap allows. UpdateTotalProgress moves the base itself.
    FStatus.Total = ClampToBar(std::min(FLastTotal + Percent, MaxRunningTotal));
}

void TProgressState::UpdateTotalProgress(int Percent)
{
    std::lock_guard lock(FLock);
    FLastTotal += Percent;
    FStatus.Total = FLastTotal;
}

void TProgressState::SetTotalAmount(const QString &Amount)
{
    Locked()->TotAmount = Amount;
}

void TProgressState::FileProgress(TFileAction Action, qint64 Count)
{
    std::lock_guard lock(FLock);
    if (Count < 0) {
        // A negative count opens a phase: -5000 announces a size of 5000, and -1 an unknown size,
        // for which later counts leave the bar at 0.
        FPhaseSize = Count == -1 ? 0 : -Count;
        FStatus.Single = 0;
        SetActionLocked(Action);
        return;
    }
    // Count is the amount reached so far, not an increment: 1250 of 5000 fills a quarter. Capping
    // it at the phase size keeps the result within BarMax before the narrowing to int.
    if (FPhaseSize > 0)
        FStatus.Single = ClampToBar(int(std::min<qint64>(Count, FPhaseSize) * BarMax / FPhaseSize));
}

void TProgressState::SetSwapped(bool Swapped)
{
    std::lock_guard lock(FLock);
    FSwapped = Swapped;
    FUseFirstStatus = true;
}

void TProgressState::WriteStatus(int Index, const QString &Text)
{
    std::lock_guard lock(FLock);
    const int primary = FSwapped ? 2 : 1;
    if (Index == primary) {
        FStatus.Status1 = Text;
        FUseFirstStatus = false;
    } else if (FUseFirstStatus) {
        FStatus.Status1 = Text;
    } else {
        FStatus.Status2 = Text;
    }
}

void TProgressState::RestartStatusLines()
{
    std::lock_guard lock(FLock);
    FUseFirstStatus = true;
}

void TProgressState::SetFinalStatus(const QString &Status1, const QString &Status2)
{
    std::lock_guard lock(FLock);
    FStatus.Status1 = Status1;
    // An empty second text keeps the line already there, while the first is replaced even by an
    // empty one.
    if (!Status2.isEmpty())
        FStatus.Status2 = Status2;
}

TUpdateStatus TProgressState::Snapshot() const
{
    std::lock_guard lock(FLock);
    return FStatus;
}

int TProgressState::LastTotal() const
{
    std::lock_guard lock(FLock);
    return FLastTotal;
}

TFileAction TProgressState::Action() const
{
    std::lock_guard lock(FLock);
    return FAction;
}

bool TProgressState::TakeScanStarted()
{
    std::lock_guard lock(FLock);
    return std::exchange(FScanStarted, false);
}

TStatusWait DecideStatusWait(TResultStatus Mode, int Wait, bool ActionChosenDuringRun, int AutoWaitTime)
{
    // An action chosen during the run replaces the configured wait, but not after a cancel, nor
    // when the wait is negative.
    if (Mode != psCancel && Wait >= 0 && ActionChosenDuringRun)
        Wait = AutoWaitTime;
    const bool failed = Mode == psCancel || Mode == psError;
    if (Wait == WaitUntilClosed)
        return {true, 0};
    if (Wait > 0) {
        // With the flag and 10 seconds set, a successful run counts down from 10, while a failed
        // or cancelled one stays until the user closes it.
        if (failed && (Wait & WaitAfterErrorsFlag) != 0)
            return {true, 0};
        // MaxAutoWaitTime serves as a bit mask that strips the flag, so it must keep all its low
        // bits set for shorter times to survive.
        const int seconds = Wait & MaxAutoWaitTime;
        // Only the flag set: nothing to count down, the user closes it.
        return {true, seconds};
    }
    if (Wait == WaitNoWindow)
        return {false, 0};
    return {failed, 0};
}

int ActionIndexToResult(int Index)
{
    switch (Index) {
    case EndActionShutdown: return StatusCodeShutdown;
    case EndActionLogOff: return StatusCodeLogOff;
    case EndActionStandby: return StatusCodeStandby;
    case EndActionHibernate: return StatusCodeHibernate;
    default: return StatusCodeOK;
    }
}

int FinalStatusResult(bool Repeat, TResultStatus Mode, int ActionIndex, bool ShowLog)
{
    // Repeating outranks a cancel, and a cancel outranks the end action, so a cancelled run never
    // returns the shutdown code. Warnings and errors still return the chosen action.
    int result = Repeat ? StatusCodeRepeat : Mode == psCancel ? StatusCodeError : ActionIndexToResult(ActionIndex);
    if (ShowLog)
        result += StatusShowLogFlag;
    return result;
}

QPoint KeepInWorkArea(QPoint Pos, QSize Size, QRect WorkArea)
{
    constexpr int Inset = 50;
    int left = Pos.x();
    int top = Pos.y();
    // QRect::right() is the last column inside, hence + 1. In an area of 1920 from 0, a window 400
    // wide at 1700 would end at 2100 and moves to 1470. The left edge is tested afterwards and so
    // wins for a window too wide to fit.
    if (left + Size.width() > WorkArea.right() + 1)
        left = WorkArea.right() + 1 - Size.width() - Inset;
    if (left <= WorkArea.left())
        left = WorkArea.left() + Inset;
    if (top + Size.height() > WorkArea.bottom() + 1)
        top = WorkArea.bottom() + 1 - Size.height() - Inset;
    if (top <= WorkArea.top())
        top = WorkArea.top() + Inset;
    return {left, top};
}

QPoint TilePosition(int Instance, QSize Size, QRect WorkArea)
{
    constexpr int Gap = 10;
    // Instances count from 1, and lower values share the first place. Columns fill from top to
    // bottom: an area 1000 high takes 4 windows of height 240, so instance 6 has n = 5 and lands
    // in the second column, second row.
    const int n = std::max(0, Instance - 1);
    // A window taller than the work area still makes one row.
    const int rows = std::max(1, WorkArea.height() / (Size.height() + Gap));
    return {WorkArea.left() + (n / rows) * (Size.width() + Gap) + Gap,
            WorkArea.top() + (n % rows) * (Size.height() + Gap) + Gap};
}
