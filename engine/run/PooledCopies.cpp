// Small plain copies made by a few threads beside the run's thread. Each
// thread makes one copy whole (staging file, data, mode and times through
// the open file); the run's thread completes the copies in list order as
// it does its own (final name, counters, log lines, window), so what is
// told and what stands under a final name are the same as one by one.
#include "engine/run/BackupRunPrivate.h"

#include "core/seams/ProgressSink.h"
#include "core/sys/OrderedWorkPool.h"
#include "core/fs/XlFileUtils.h"

#include <algorithm>

namespace {

constexpr int CopyPoolThreads = 4;
// Copies given to the pool ahead of the oldest one not completed.
constexpr int CopyPoolWindowPerThread = 8;
// How long the run's thread waits for a copy before it serves its events.
constexpr int CopyPoolWaitMs = 10;

} // namespace

bool TBackupRun::PoolTakes(const TCopyProps &Props) const
{
    // A detailed log tells every copy's steps where they happen; a copy
    // that may be paused, asks, or is limited in rate keeps the run's way.
    const TRunControl &control = Sink()->RunControl();
    return !Task.WillLog(llVerbose) && CopyInline(Props) && StampsOpenCopy(Props) && !control.Paused()
        && !control.Canceled();
}

bool TBackupRun::PooledNameInUse(const QString &Name) const
{
    // Two copies of one name would meet at one staging name.
    return std::any_of(FPooledCopies.cbegin(), FPooledCopies.cend(), [&Name](const auto &Copy) {
        return Copy->Props.EName.compare(Name, Qt::CaseInsensitive) == 0;
    });
}

void TBackupRun::StartPooledCopy(TDirCall &C)
{
    if (!FCopyPool) {
        for (int t = 0; t < CopyPoolThreads; ++t)
            FCopyPoolBuffers.push_back(std::make_unique<TTransferBuffers>(BufferSize()));
        FCopyPool = std::make_unique<TOrderedWorkPool>(CopyPoolThreads);
    }
    PrepareCopy(C);
    auto copy = std::make_unique<TPooledCopy>();
    copy->Props = std::move(C.Props);
    copy->Worker = std::move(CopyThread);
    C.Props = TCopyProps();
    TPooledCopy *made = copy.get();
    FPooledCopies.push_back(std::move(copy));
    FCopyPool->Submit([this, made, control = &Sink()->RunControl()](int Thread) {
        // After a cancel a copy not begun is left as it is, untold.
        if (control->Canceled())
            return;
        made->Worker->ShareBuffers(*FCopyPoolBuffers[std::size_t(Thread)]);
        made->Worker->RunHere();
        made->Begun = true;
    });
}

bool TBackupRun::CompletePooledCopies(TDirCall &C, bool All)
{
    while (!FPooledCopies.empty()) {
        const bool wait = All || int(FPooledCopies.size()) > CopyPoolWindowPerThread * FCopyPool->Threads();
        if (!FCopyPool->TakeOldest(wait ? CopyPoolWaitMs : 0)) {
            if (!wait)
                return true;
            ProcessMessages();
            continue;
        }
        if (!CompletePooledCopy(C))
            return false;
    }
    return true;
}

bool TBackupRun::CompletePooledCopy(TDirCall &C)
{
    const std::unique_ptr<TPooledCopy> copy = std::move(FPooledCopies.front());
    FPooledCopies.pop_front();
    if (!copy->Begun) {
        Unprocess(C, copy->Props);
        return true;
    }
    C.Props = std::move(copy->Props);
    CopyThread = std::move(copy->Worker);
    const int result = FinishPendingCopy(C);
    // The copies after one that found the volume full went to that volume
    // too: before the run asks for a new medium or stops, those made whole
    // are completed and told, and the others are made again, one by one, on
    // the new medium (or not at all).
    std::vector<TCopyProps> undone;
    if (result == frVolumeFull) {
        TCopyProps full = std::move(C.Props);
        undone = SettlePooledCopies(C);
        C.Props = std::move(full);
    }
    int r = RepeatOnNewMedium(C, ReportFileResult(result, C));
    C.Props.Valid = false;
    for (TCopyProps &p : undone) {
        if (r == rrStop) {
            Unprocess(C, p);
            continue;
        }
        C.Props = std::move(p);
        StartCopy(C);
        r = RepeatOnNewMedium(C, ReportFileResult(FinishPendingCopy(C), C));
        C.Props.Valid = false;
    }
    return r != rrStop;
}

std::vector<TCopyProps> TBackupRun::SettlePooledCopies(TDirCall &C)
{
    std::vector<TCopyProps> undone;
    while (!FPooledCopies.empty()) {
        if (!FCopyPool->TakeOldest(CopyPoolWaitMs)) {
            ProcessMessages();
            continue;
        }
        const std::unique_ptr<TPooledCopy> copy = std::move(FPooledCopies.front());
        FPooledCopies.pop_front();
        if (!copy->Begun) {
            Unprocess(C, copy->Props);
            continue;
        }
        if (copy->Worker->ErrorWord() == 0) {
            C.Props = std::move(copy->Props);
            CopyThread = std::move(copy->Worker);
            ReportFileResult(FinishPendingCopy(C), C);
            C.Props.Valid = false;
            continue;
        }
        // A failed copy has at most its staging name: it goes, so that the
        // copy made again finds the name free.
        const QString &staging = copy->Props.TName;
        if (staging != copy->Props.EName && XlFileExists(staging, false))
            XlDeleteFile(staging, true);
        KeepSpareWorker(std::move(copy->Worker));
        undone.push_back(std::move(copy->Props));
    }
    return undone;
}

void TBackupRun::Unprocess(TDirCall &C, const TCopyProps &Props)
{
    // Counted when it was given to the pool; one by one it would not have
    // been come to.
    --C.Counters.ProcessedCount;
    C.Counters.ProcessedBytes -= Props.SInfo.Size;
}
