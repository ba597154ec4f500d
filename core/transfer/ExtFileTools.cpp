// The worker threads' shared machinery and the plain copy, compare,
// deflate, inflate and verify loops.

#include "core/transfer/ExtFileTools.h"

#include "core/transfer/AesLib.h"
#include "core/transfer/CompareWriteDevice.h"
#include "core/transfer/ParallelDeflate.h"
#include "core/text/FileErrors.h"
#include "core/fs/FilePropUtils.h"
#include "core/fs/FileUtils.h"
#include "core/text/NameBytes.h"
#include "core/fs/PathUtils.h"
#include "core/sys/RunFolders.h"
#include "core/fs/StagingFiles.h"
#include "core/text/SystemErrors.h"
#include "core/sys/WinApiUtils.h"
#include "core/fs/XlFileUtils.h"
#include "core/transfer/GZipThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int rsRead2 = esError2 | errRead;             // 772
constexpr int wnAttributes = esWarning | errAttributes; // 518
constexpr int wnTimeStamp = esWarning | errTimeStamp;   // 527
constexpr int wnSummary = esWarning | errDocSummary;    // 528
constexpr int wnPermissions = esWarning | errPermissions; // 531
constexpr int wnStreams = esWarning | errDataStreams;   // 549
// Sources from this size on are deflated on several threads.
constexpr qint64 ParallelDeflateMin = 4 * 1024 * 1024;
// Files made without a name can be given one here (SetFinalLeaf); false
// once that failed for another reason than a name taken.
std::atomic<bool> UnnamedFilesLinkable{true};

// Workers that their owners stopped waiting for; freed once ended.
struct TAbandoned
{
    std::mutex Lock;
    std::list<TWorkerThread *> Threads;
    bool ExitHook = false;
};

TAbandoned &Abandoned()
{
    // Never destroyed: a worker may still end after static destruction began.
    static TAbandoned *list = new TAbandoned;
    return *list;
}

void WaitAtExit()
{
    // Cancelled workers end after their current block; one that hangs in
    // the system is left to the end of the process, never destroyed.
    TWorkerThread::WaitForAbandonedThreads(10000);
}

} // namespace

// --- TWorkerThread -------------------------------------------------------------

// The report in transit between a worker and its owner's thread. The owner
// serves it straight away while it waits in WaitUntilDone; otherwise a
// queued call serves it from the owner's event loop.
struct TWorkerThread::TSyncState
{
    std::mutex Lock;
    std::condition_variable Handled; // the worker waits for its report
    std::condition_variable Arrived; // the waiting owner waits for a report or the end
    std::atomic<bool> Abandoned{false};
    bool OwnerWaiting = false;
    bool Pending = false;
    TFileAction Action = acNone;
    qint64 Count = 0;
    bool SpeedLimit = false;
    quint64 Sent = 0;
    quint64 Done = 0;

    void Abandon()
    {
        {
            std::lock_guard lock(Lock);
            Abandoned = true;
        }
        Handled.notify_all();
    }
};

TWorkerThread::TWorkerThread(Priority APriority)
    : FEvent(std::make_shared<TEvent>(true)), FSync(std::make_shared<TSyncState>()), FPriority(APriority)
{
}

TWorkerThread::~TWorkerThread()
{
    StopAndWait();
}

void TWorkerThread::StopAndWait()
{
    if (!isRunning())
        return;
    FUserBreak = true;
    FSync->Abandon();
    FPaused = false;
    FEvent->SetEvent();
    wait();
}

void TWorkerThread::ResetWorker()
{
    Q_ASSERT(!isRunning() && !isFinished());
    FOnProgress = {};
    FAction = acNone;
    FCount = 0;
    FEnableSpLimit = false;
    FUserBreak = false;
    FPaused = false;
    FEvent->SetEvent();
    FDone.store(false, std::memory_order_release);
    // Reports of work run here never pass through the state in transit.
    std::lock_guard lock(FSync->Lock);
    FSync->OwnerWaiting = false;
    FSync->Pending = false;
}

void TWorkerThread::Start()
{
    start(FPriority);
}

void TWorkerThread::SetPaused(bool APaused)
{
    if (Done() || FPaused.exchange(APaused) == APaused)
        return;
    if (APaused)
        FEvent->ResetEvent();
    else
        FEvent->SetEvent();
}

void TWorkerThread::CancelThread()
{
    FUserBreak = true;
}

void TWorkerThread::DoProgress(TFileAction AAction, qint64 ACount, bool ASpeedLimit)
{
    if (!FOnProgress)
        return;
    FAction = AAction;
    FCount = ACount;
    FEnableSpLimit = ASpeedLimit;
    if (QThread::currentThread() == thread() || !QCoreApplication::instance()) {
        // Run by the owner itself, or no event loop to hand the call to.
        FOnProgress(AAction, ACount, ASpeedLimit);
        return;
    }
    TSyncState &sync = *FSync;
    quint64 seq;
    bool ownerWaiting;
    {
        std::lock_guard lock(sync.Lock);
        if (sync.Abandoned)
            return;
        sync.Pending = true;
        sync.Action = AAction;
        sync.Count = ACount;
        sync.SpeedLimit = ASpeedLimit;
        seq = ++sync.Sent;
        ownerWaiting = sync.OwnerWaiting;
    }
    if (ownerWaiting)
        sync.Arrived.notify_one();
    else
        QMetaObject::invokeMethod(this, [this] { ServeReport(); }, Qt::QueuedConnection);
    std::unique_lock lock(sync.Lock);
    sync.Handled.wait(lock, [&] { return sync.Done >= seq || sync.Abandoned; });
}

void TWorkerThread::ServeReport()
{
    TSyncState &sync = *FSync;
    TFileAction action;
    qint64 count;
    bool speedLimit;
    quint64 seq;
    {
        std::lock_guard lock(sync.Lock);
        if (!sync.Pending)
            return; // served already
        sync.Pending = false;
        action = sync.Action;
        count = sync.Count;
        speedLimit = sync.SpeedLimit;
        seq = sync.Sent;
    }
    // Abandon runs in this same thread, so the receiver is still ours here.
    if (!sync.Abandoned)
        FOnProgress(action, count, speedLimit);
    {
        std::lock_guard lock(sync.Lock);
        sync.Done = seq;
    }
    sync.Handled.notify_all();
}

void TWorkerThread::SetDone()
{
    FDone.store(true, std::memory_order_release);
    {
        std::lock_guard lock(FSync->Lock);
    }
    FSync->Arrived.notify_all();
}

bool TWorkerThread::WaitUntilDone(int TimeOutMs)
{
    using namespace std::chrono_literals;
    if (Done())
        return true;
    if (!isRunning() && !isFinished())
        return false; // never started
    TSyncState &sync = *FSync;
    // Reports are served here only in the owner's own thread.
    const bool owner = QThread::currentThread() == thread();
    if (owner) {
        std::lock_guard lock(sync.Lock);
        sync.OwnerWaiting = true;
    }
    QElapsedTimer clock, pump;
    clock.start();
    pump.start();
    bool timedOut = false;
    while (!Done()) {
        bool report;
        {
            std::unique_lock lock(sync.Lock);
            sync.Arrived.wait_for(lock, 10ms, [&] { return (owner && sync.Pending) || Done(); });
            report = owner && sync.Pending;
        }
        if (report)
            ServeReport();
        // The owner's other events (its window, its timers) keep running.
        if (pump.elapsed() >= 10 && QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            pump.restart();
        }
        if (Paused()) {
            clock.restart();
        } else if (TimeOutMs > 0 && clock.elapsed() >= TimeOutMs && !Done()) {
            timedOut = true;
            break;
        }
    }
    if (owner) {
        {
            std::lock_guard lock(sync.Lock);
            sync.OwnerWaiting = false;
        }
        ServeReport(); // one that came while leaving
    }
    if (!timedOut)
        wait(); // Done is set at the very end of the thread's work
    return !timedOut;
}

void TWorkerThread::Abandon(std::unique_ptr<TWorkerThread> AThread)
{
    if (!AThread)
        return;
    TWorkerThread *t = AThread.release();
    t->CancelThread();
    t->FSync->Abandon();
    t->FPaused = false;
    t->FEvent->SetEvent();

    TAbandoned &list = Abandoned();
    std::lock_guard lock(list.Lock);
    list.Threads.push_back(t);
    if (!list.ExitHook) {
        list.ExitHook = true;
        qAddPostRoutine(WaitAtExit);
    }
    // Free the ones of this thread that have ended meanwhile.
    for (auto it = list.Threads.begin(); it != list.Threads.end();) {
        TWorkerThread *w = *it;
        if (w->isFinished() && w->thread() == QThread::currentThread()) {
            w->wait();
            delete w;
            it = list.Threads.erase(it);
        } else {
            ++it;
        }
    }
}

bool TWorkerThread::WaitForAbandonedThreads(int TimeoutMs)
{
    TAbandoned &list = Abandoned();
    QDeadlineTimer deadline(TimeoutMs);
    std::lock_guard lock(list.Lock);
    for (auto it = list.Threads.begin(); it != list.Threads.end();) {
        TWorkerThread *w = *it;
        if (w->wait(deadline)) {
            delete w;
            it = list.Threads.erase(it);
        } else {
            ++it;
        }
    }
    return list.Threads.empty();
}

// --- TCopyThread -----------------------------------------------------------------

TCopyThread::TCopyThread(const QString &ASourceName, const QString &ADestName, int ABufSize, Priority APriority)
    : TWorkerThread(APriority),
      SourceName(ASourceName),
      DestName(ADestName),
      SourceNameXL(MakeLongPath(ASourceName)),
      DestNameXL(MakeLongPath(ADestName)),
      FBufSize(std::max(ABufSize, 1))
{
    InitFileData(SourceFileData);
}

void TCopyThread::ResetCopy(const QString &ASourceName, const QString &ADestName, int ABufSize)
{
    ResetWorker();
    ReleaseStreams();
    // As the members' initialisers and the file constructor have them.
    FCheckTime = true;
    FCompress = false;
    FCopyTimeStamp = true;
    FCopyAttr = true;
    FResetArchive = false;
    FCopyCrTm = false;
    FCopyStorage = false;
    FCopyAltStreams = false;
    FCopyAcl = false;
    FOverwrite = false;
    FVerify = false;
    FCompLevel = zcDefault;
    FMaxWait = 5;
    FKeepCrc = true;
    FError = 0;
    FSysErrMsg.clear();
    FRatio = -1;
    FCrc = 0;
    UTotal = 0;
    CTotal = 0;
    SourceName = ASourceName;
    DestName = ADestName;
    SourceNameXL = MakeLongPath(ASourceName);
    DestNameXL = MakeLongPath(ADestName);
    FSysError = 0;
    FErrFlag = 0x1000;
    FIStreamSource = false;
    FListedSource = false;
    FDestFolder.reset();
    FDestLeaf.clear();
    FNewDest = false;
    FSourceFolder.reset();
    FCreatedDest.reset();
    iSource.reset();
    SrcSize = 0;
    fTmpDir.clear();
    fTmpDirAsked.clear();
    InitFileData(SourceFileData);
    FBuffer.reset();
    FSecond.reset();
    FBufSize = std::max(ABufSize, 1);
    FWriteMode = wmSequentialScan;
    FCrypting.reset();
    FOpenStamp.reset();
    FAttrStamped = -1;
    FTimesStamped = -1;
    FFinalLeaf.clear();
    FUnnamedDest = false;
    FFinalNamed = false;
    FSourceMode.reset();
    FSourceAfter.reset();
    FNewFileForm = TNewFileForm::nfCopy;
}

TTransferBuffers::TTransferBuffers(int ASize)
    : FSize(std::max(ASize, 1)),
      FFirst(std::make_shared_for_overwrite<char[]>(size_t(FSize))),
      FSecond(std::make_shared_for_overwrite<char[]>(size_t(FSize)))
{
}

void TCopyThread::ShareBuffers(const TTransferBuffers &ABuffers)
{
    if (ABuffers.FSize != FBufSize)
        return;
    FBuffer = ABuffers.FFirst;
    FSecond = ABuffers.FSecond;
}

namespace {

// The copy loops own their source; in stream mode it is the caller's
// shared stream, read through this view. Closing the view closes the
// stream, so that a producer behind it stops.
class TSharedSourceView : public QIODevice
{
public:
    // ALength: the bytes the caller says the stream holds; the zip writer
    // takes it as the size of the data.
    TSharedSourceView(std::shared_ptr<QIODevice> ASource, qint64 ALength)
        : FSource(std::move(ASource)), FLength(ALength)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~TSharedSourceView() override { FSource->close(); }
    bool isSequential() const override { return true; }
    qint64 size() const override { return FLength; }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override { return FSource->read(Data, MaxSize); }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<QIODevice> FSource;
    qint64 FLength;
};

} // namespace

TCopyThread::TCopyThread(const TFileData &ASource, const QString &ADestName, Priority APriority)
    : TCopyThread(ASource.FullPath, ADestName, int(std::max<std::uint32_t>(ASource.StreamData.BufferSize, 1)),
                  APriority)
{
    FIStreamSource = true;
    iSource = ASource.StreamData.FileStream;
    SourceFileData = ASource;
    SourceFileData.StreamData = {};
}

void TCopyThread::SetDestFolder(std::shared_ptr<const TFolderHandle> AFolder, const QString &ALeaf)
{
    FDestFolder = std::move(AFolder);
    FDestLeaf = ALeaf;
}

void TCopyThread::SetListedSource(const TFileData &AListed)
{
    SourceFileData = AListed;
    SourceFileData.StreamData = {};
    FListedSource = true;
}

TCopyThread::~TCopyThread()
{
    // The thread must have ended before its streams are closed.
    StopAndWait();
    ReleaseStreams();
}

void TCopyThread::SetTempDir(const QString &ADir)
{
    // Looked at when a stage is made: most copies never make one.
    fTmpDirAsked = ADir;
    fTmpDir.clear();
}

QString TCopyThread::TempDir() const
{
    return fTmpDir.isEmpty() ? ResolveTempDir(fTmpDirAsked) : fTmpDir;
}

QString TCopyThread::ResolveTempDir(const QString &ADir)
{
    return !ADir.isEmpty() && XlDirectoryExists(ADir) ? IncludeTrailingDelimiter(ADir) : GetRunTempDir();
}

void TCopyThread::ReleaseStreams()
{
    NoteSourceAfterRead();
    sSource.reset();
    sDest.reset();
}

void TCopyThread::AttachEncryption()
{
    if (!FCrypting)
        return;
    FCrypting->SetEvent([event = FEvent] { event->WaitFor(); });
    // The encryption object reports in this thread; its reports take the
    // thread's own path to the owner.
    FCrypting->SetOnProgress(
        [this](auto AAction, qint64 ACount, bool ASpeedLimit) {
            DoProgress(static_cast<TFileAction>(AAction), ACount, ASpeedLimit);
        });
}

void TCopyThread::DetachEncryption()
{
    if (!FCrypting)
        return;
    FCrypting->SetEvent({});
    FCrypting->SetOnProgress({});
}

void TCopyThread::run()
{
    if (!FBuffer)
        FBuffer = std::make_shared_for_overwrite<char[]>(size_t(FBufSize));
    AttachEncryption();
    try {
        Execute();
    } catch (const std::exception &e) {
        // Nothing may leave the thread; an unexpected failure is a write error.
        ReleaseStreams();
        FSysErrMsg = QString::fromUtf8(e.what());
        if (!FError)
            Finish(rsWrite);
    }
    DetachEncryption();
    // Work run in the owner's own thread keeps that thread's state.
    if (QThread::currentThread() != thread())
        ReleaseThreadCryptoState();
    SetDone();
}

void TCopyThread::Execute()
{
    Finish(CopyPlainFile());
}

void TCopyThread::Finish(int AError)
{
    WaitWhilePaused();
    if (FCompress && UTotal > 0)
        FRatio = CompressionRatio(CTotal, UTotal);
    if (FSysError)
        FSysErrMsg = FormatSystemError(FSysError);
    if (auto *source = dynamic_cast<const TSourceStream *>(iSource.get());
        source && source->Failed() && (AError & emNumber) == errRead)
        FSysErrMsg = source->FailText();
    if (AError)
        FError = AError | FErrFlag;
}

bool TCopyThread::SetSysError(std::uint32_t ErrorCode)
{
    if (ErrorCode == 0)
        return false;
    FSysError = ErrorCode <= 0xFFFF ? HResultFromSystemError(ErrorCode) : ErrorCode;
    return true;
}

int TCopyThread::WriteFailure(const std::exception &E, int AOther)
{
    FSysErrMsg = QString::fromUtf8(E.what());
    auto *w = dynamic_cast<const EWriteFileStreamError *>(&E);
    return w && IsDiskFullError(w->FCode()) ? rsDiskFull : AOther;
}

int TCopyThread::CryptResult(TOpResult R, int AOther)
{
    if (R == orOk)
        return 0;
    if (R == orUserBreak)
        return errUserBreak;
    const std::uint32_t code = FCrypting ? FCrypting->LastError() : 0;
    SetSysError(code);
    return IsDiskFullError(code) ? rsDiskFull : AOther;
}

int TCopyThread::CopyData(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit)
{
    qint64 left = ALength;
    while (left > 0) {
        WaitWhilePaused();
        const qint64 want = std::min(FBufSize, left);
        const qint64 n = ASource->read(FBuffer.get(), want);
        if (n != want) {
            SetStreamError(ASource);
            return rsRead;
        }
        UTotal += n;
        DoProgress(ADest ? acCopy : acPrepare, UTotal, ASpeedLimit);
        if (FKeepCrc)
            FCrc = UpdateCrc32(FCrc, FBuffer.get(), n);
        if (ADest) {
            try {
                WriteStreamBuffer(ADest, FBuffer.get(), n);
            } catch (const std::exception &e) {
                return WriteFailure(e, rsWrite);
            }
        }
        left -= n;
        if (IsCanceled())
            return errUserBreak;
    }
    CTotal = UTotal;
    return 0;
}

int TCopyThread::CopyDataInKernel(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit)
{
    auto *source = dynamic_cast<THandleStream *>(ASource);
    auto *dest = dynamic_cast<THandleStream *>(ADest);
    // The CRC needs the bytes in hand; write-through asks for our own writes.
    if (!source || !dest || FKeepCrc || NoWriteCache() || ALength <= 0)
        return -1;
    // Steps of the buffer's size, so pause, cancel and progress come as
    // with the buffer.
    const qint64 Step = FBufSize;
    const qint64 sourceStart = source->pos();
    const qint64 destStart = dest->pos();
    qint64 done = 0;
    while (done < ALength) {
        WaitWhilePaused();
        const ssize_t n = ::copy_file_range(source->Handle(), nullptr, dest->Handle(), nullptr,
                                            static_cast<size_t>(std::min(Step, ALength - done)), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            const bool unsupported = err == 0 || err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP
                                     || err == EBADF || err == ETXTBSY || err == EPERM;
            if (!unsupported) {
                const std::uint32_t code = ErrnoToSystemError(err);
                SetSysError(code);
                FSysErrMsg = FormatSystemError(code);
                return IsDiskFullError(code) ? rsDiskFull : rsWrite;
            }
            // Not here, or the source ended early: the buffer goes on from
            // where the kernel stopped (and reports a short source).
            if (!source->seek(sourceStart + done) || !dest->seek(destStart + done)) {
                SetStreamError(source);
                return rsRead;
            }
            if (done == 0)
                return -1;
            return CopyData(ASource, ADest, ALength - done, ASpeedLimit);
        }
        done += n;
        UTotal += n;
        DoProgress(acCopy, UTotal, ASpeedLimit);
        if (IsCanceled())
            return errUserBreak;
    }
    // Both streams' positions follow the kernel's.
    source->FollowHandleOffset(sourceStart + done);
    dest->FollowHandleOffset(destStart + done);
    CTotal = UTotal;
    return 0;
}

int TCopyThread::CompareStreams(QIODevice *ASource, QIODevice *ADest, bool ASpeedLimit, qint64 SourceSize,
                                qint64 DestSize)
{
    if (!FSecond)
        FSecond = std::make_shared_for_overwrite<char[]>(size_t(FBufSize));
    char *const second = FSecond.get();
    const qint64 size = SourceSize >= 0 ? SourceSize : ASource->size();
    DoProgress(acVerify, -size, false);
    if (size != (DestSize >= 0 ? DestSize : ADest->size()))
        return rsSize;
    // Files just opened stand at their start already.
    for (QIODevice *d : {ASource, ADest})
        if (d->pos() != 0)
            d->seek(0);
    qint64 done = 0;
    while (done < size) {
        WaitWhilePaused();
        const qint64 want = std::min(FBufSize, size - done);
        const qint64 n = ASource->read(FBuffer.get(), want);
        if (n != want) {
            SetStreamError(ASource);
            return rsRead;
        }
        done += n;
        DoProgress(acVerify, done, ASpeedLimit);
        if (ADest->read(second, n) != n) {
            SetStreamError(ADest);
            return rsRead2;
        }
        if (IsCanceled())
            return errUserBreak;
        if (std::memcmp(FBuffer.get(), second, static_cast<size_t>(n)) != 0)
            return rsContent;
    }
    return 0;
}

int TCopyThread::CompareWritten(QIODevice *ARef, qint64 RefSize, const std::function<int(QIODevice *)> &AWrite)
{
    if (!FSecond)
        FSecond = std::make_shared_for_overwrite<char[]>(size_t(FBufSize));
    if (ARef->pos() != 0)
        ARef->seek(0);
    DoProgress(acVerify, -RefSize, false);
    TCompareWriteDevice sink(ARef, RefSize, FSecond.get(), FBufSize);
    const int result = AWrite(&sink);
    if (sink.Verdict() != TCompareWriteDevice::cvEqual) {
        // The refused write is no failure of the copy: the verdict is the result.
        FSysErrMsg.clear();
        FSysError = 0;
        if (sink.Verdict() == TCompareWriteDevice::cvRefRead) {
            SetSysError(sink.RefError());
            return rsRead;
        }
        return sink.Verdict() == TCompareWriteDevice::cvContent ? rsContent : rsSize;
    }
    if (result)
        return result;
    return sink.Complete() ? 0 : rsSize;
}

template <class TDeflate>
int TCopyThread::DeflateInto(TDeflate &Z, QIODevice *ASource, bool ASpeedLimit, qint64 &Taken)
{
    qint64 n;
    do {
        WaitWhilePaused();
        n = ASource->read(FBuffer.get(), FBufSize);
        if (n < 0) {
            SetStreamError(ASource);
            return rsRead;
        }
        UTotal += n;
        Taken += n;
        DoProgress(acCompress, UTotal, ASpeedLimit);
        FCrc = UpdateCrc32(FCrc, FBuffer.get(), n);
        Z.Write(FBuffer.get(), n);
        if (IsCanceled())
            return errUserBreak;
    } while (n == FBufSize);
    Z.Finish();
    return 0;
}

int TCopyThread::CompressData(QIODevice *ASource, QIODevice *ADest, bool ASpeedLimit)
{
    const qint64 startPos = ADest->pos();
    qint64 taken = 0;
    // Large files are deflated on every core; the cost of the threads is
    // paid back only over a few blocks.
    const bool parallel = !ASource->isSequential() && ASource->size() - ASource->pos() >= ParallelDeflateMin
                          && TParallelDeflate::DefaultThreads() > 1;
    try {
        int result;
        if (parallel) {
            TParallelDeflate z(ADest, FCompLevel, TParallelDeflate::DefaultThreads());
            result = DeflateInto(z, ASource, ASpeedLimit, taken);
        } else {
            TZCompressionStream z(ADest, FCompLevel, -15);
            result = DeflateInto(z, ASource, ASpeedLimit, taken);
        }
        if (result)
            return result;
    } catch (const std::exception &e) {
        return WriteFailure(e, rsWrite);
    }
    if (taken > 0 && ADest->pos() == startPos)
        return rsDiskFull;
    return 0;
}

int TCopyThread::InflateData(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit, qint64 AMaxOut)
{
    std::unique_ptr<TZDecompressionStream> z;
    try {
        z = std::make_unique<TZDecompressionStream>(ASource, ALength, -15);
    } catch (const std::exception &e) {
        FSysErrMsg = QString::fromUtf8(e.what());
        return rsRead;
    }
    qint64 n;
    do {
        WaitWhilePaused();
        try {
            n = z->Read(FBuffer.get(), FBufSize);
        } catch (const std::exception &e) {
            FSysErrMsg = QString::fromUtf8(e.what());
            CTotal = z->TotalIn();
            return rsRead;
        }
        if (AMaxOut >= 0 && n > AMaxOut - UTotal) {
            CTotal = z->TotalIn();
            return rsSize;
        }
        FCrc = UpdateCrc32(FCrc, FBuffer.get(), n);
        DoProgress(acUnCompress, UTotal + n, ASpeedLimit);
        if (ADest) {
            try {
                WriteStreamBuffer(ADest, FBuffer.get(), n);
            } catch (const std::exception &e) {
                return WriteFailure(e, rsWrite);
            }
        }
        UTotal += n;
        if (IsCanceled())
            return errUserBreak;
    } while (n == FBufSize);
    CTotal = z->TotalIn();
    return 0;
}

int TCopyThread::InflateGzData(QIODevice *ASource, QIODevice *ADest, bool ASpeedLimit)
{
    const qint64 length = ASource->size() - ASource->pos() - 8;
    if (length <= 0)
        return rsRead;
    return InflateData(ASource, ADest, length, ASpeedLimit);
}

int TCopyThread::OpenSource()
{
    if (FIStreamSource) {
        SrcSize = SourceFileData.FileSize;
        if (!iSource)
            return rsOpen;
        sSource = std::make_unique<TSharedSourceView>(iSource, SrcSize);
        return 0;
    }
    if (FSourceFolder && !FListedSource && !DestName.isEmpty())
        return OpenSourceAt();
    if (!FListedSource && !GetFileData(SourceNameXL, SourceFileData))
        return rsNotFound;
    if (DestName.isEmpty())
        return rsCreate;
    std::uint32_t code = 0;
    // The entry read above is the one opened: a link only where it was one.
    const bool link = (SourceFileData.FileAttr & faReparsePoint) != 0;
    qint64 size = 0;
    auto source = FSourceFolder && FListedSource
                    ? THandleStream::OpenReadAt(FSourceFolder->Fd(), SourceFileData.FileName, SourceNameXL, code, link,
                                                &size)
                    : THandleStream::OpenRead(SourceNameXL, code, link, &size);
    if (!source) {
        // Gone since the listing read it.
        if (FListedSource && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND))
            return rsNotFound;
        FSysErrMsg = FormatSystemError(code);
        return rsOpen;
    }
    // The bytes to copy are those of the file opened (a link's target).
    SourceFileData.FileSize = size;
    FSourceMode = source->OpenedMode();
    sSource = std::move(source);
    return 0;
}

int TCopyThread::OpenSourceAt()
{
    std::uint32_t code = 0;
    qint64 size = 0;
    auto source = THandleStream::OpenReadAt(FSourceFolder->Fd(), FSourceLeaf, SourceNameXL, code, false, &size);
    if (!source) {
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return rsNotFound;
        FSysErrMsg = FormatSystemError(code);
        return rsOpen;
    }
    InitFileData(SourceFileData);
    SourceFileData.FileName = FSourceLeaf;
    TWin32FileAttributeData data;
    if (const int e = GetOpenFileAttributeData(source->Handle(), FSourceLeaf, data); e != 0) {
        FSysErrMsg = FormatSystemError(std::uint32_t(e));
        return rsOpen;
    }
    GetTimestampsFromFindData(data, SourceFileData.TimeStamps);
    SourceFileData.FileAttr = data.dwFileAttributes;
    SourceFileData.FileSize = size;
    FSourceMode = source->OpenedMode();
    sSource = std::move(source);
    return 0;
}

int TCopyThread::CreateDest()
{
    if (FCreatedDest) {
        sDest = std::move(FCreatedDest);
        return 0;
    }
    if (FOverwrite && XlFileExists(DestNameXL)) {
        if (SetSysError(static_cast<std::uint32_t>(XlFileSetAttr(DestNameXL, faArchive))))
            return rsAttributes;
    }
    if (FDestFolder && !FFinalLeaf.isEmpty() && !FOverwrite && UnnamedFilesLinkable.load(std::memory_order_relaxed)) {
        if (const int fd = OpenUnnamedFileAt(FDestFolder->Fd()); fd >= 0) {
            sDest = std::make_unique<TWriteFileStream>(fd, DestNameXL);
            FUnnamedDest = true;
            return 0;
        }
    }
    try {
        if (FDestFolder)
            sDest = std::make_unique<TWriteFileStream>(FDestFolder->Fd(), FDestLeaf, DestNameXL, FOverwrite);
        else
            sDest = std::make_unique<TWriteFileStream>(DestNameXL, FOverwrite, FWriteMode);
    } catch (const Exception &e) {
        FSysErrMsg = e.Message();
        // No room for one more file (no inode left, or the quota) is a full volume.
        if (const auto *w = dynamic_cast<const EWriteFileStreamError *>(&e); w && IsDiskFullError(w->FCode()))
            return rsDiskFull;
        return rsCreate;
    }
    return 0;
}

int TCopyThread::OpenStreams()
{
    int result = OpenSource();
    return result ? result : CreateDest();
}

int TCopyThread::FinishDestFile(bool CopyStorage, bool CopyStreams, bool CopyPermissions)
{
    return FinishDestFileEx(CopyStorage, CopyStreams, CopyPermissions, SourceFileData.FileAttr,
                            SourceFileData.TimeStamps);
}

int TCopyThread::FinishDestFileEx(bool CopyStorage, bool CopyStreams, bool CopyPermissions,
                                  std::uint32_t Attributes, const TFileTimestamps &TimeStamps)
{
    // Its data is read: what it is now tells whether it changed meanwhile.
    NoteSourceAfterRead();
    int result = 0;
    if (auto *dest = dynamic_cast<THandleStream *>(sDest.get())) {
        // Verification reads the data back: it must be on the device, and
        // with write-through it is read from there.
        if (FVerify && SetSysError(dest->FlushToDisk(FWriteMode & wmWriteThrough)))
            result = rsWrite;
        // Made private, it is given its own mode before anyone can reach
        // it by a name, and before its attributes change the write bits.
        if (!result)
            SetDestMode(dest->Handle());
        // The caller's stamp goes on through the handle: no name looked up
        // again, and the copy is complete before it has its final name.
        if (!result && FOpenStamp)
            StampOpenDest(dest->Handle(), Attributes, TimeStamps);
        // Named before it is closed: the name goes to the open file.
        if (!result && FUnnamedDest)
            result = NameUnnamedDest(dest->Handle());
        // A network file system may report a failed write only now.
        if (SetSysError(dest->CloseChecked()) && !result)
            result = rsWrite;
    }
    ReleaseStreams();
    if (!result && CopyStreams && SetSysError(static_cast<std::uint32_t>(XlCopyAltStreams(SourceNameXL, DestNameXL))))
        result = wnStreams;
    if (!result && CopyStorage)
        result = CopySummary();
    if (!result && CopyPermissions &&
        SetSysError(static_cast<std::uint32_t>(XlCopyPermissions(SourceNameXL, DestNameXL))))
        result = wnPermissions;
    // A new destination made in an open folder is reached by its name
    // there, not by a path walked again for each call.
    const int destFd = FDestFolder && FNewDest ? FDestFolder->Fd() : -1;
    // A stamp of the source's own values the handle could not take.
    const bool sourceStamp = FOpenStamp && FOpenStamp->FromSource && !FFinalNamed;
    if (!result && (FCopyTimeStamp || (sourceStamp && FTimesStamped != 0))
        && SetSysError(static_cast<std::uint32_t>(
            destFd >= 0 ? XlSetFileTimestampsAt(destFd, DestNameXL, TimeStamps, FCheckTime, FCopyCrTm)
                        : XlSetFileTimestamps(DestNameXL, TimeStamps, FCheckTime, FCopyCrTm, false))))
        result = wnTimeStamp;
    if (!result && (FCopyAttr || (sourceStamp && FOpenStamp->SetAttr && FAttrStamped != 0))) {
        const int wanted = static_cast<int>(FResetArchive ? Attributes & ~faArchive : Attributes);
        // The file made there a moment ago carries no archive mark: its
        // mode alone is read (streams copied above never bring one).
        if (destFd >= 0 ? SetSysError(static_cast<std::uint32_t>(XlNewFileSetAttrAt(destFd, DestNameXL, wanted)))
                        : XlFileGetAttr(DestNameXL) != wanted
                              && SetSysError(static_cast<std::uint32_t>(XlFileSetAttr(DestNameXL, wanted))))
            result = wnAttributes;
    }
    return result;
}

void TCopyThread::NoteSourceAfterRead()
{
    if (FSourceAfter || FIStreamSource)
        return;
    const auto *source = dynamic_cast<const THandleStream *>(sSource.get());
    TArchiveStamp stamp;
    if (source && GetOpenArchiveStamp(source->Handle(), stamp) == 0)
        FSourceAfter = stamp;
}

bool TCopyThread::SourceChangedWhileRead() const
{
    return FSourceAfter
        && !StampMatchesListing(*FSourceAfter, SourceFileData.FileSize, SourceFileData.TimeStamps.LastWriteTime);
}

void TCopyThread::SetDestMode(int Fd)
{
    mode_t mode = NewFileMode(FSourceMode, ProcessFileUmask(), FCopyAcl, FNewFileForm);
    // Without its attributes the copy is never read-only (its owner's
    // write bit is that attribute here).
    if (!FCopyAttr)
        mode |= S_IWUSR;
    // A file system with fixed permissions keeps its own (the read-only
    // attribute is still set after this).
    (void)::fchmod(Fd, mode);
}

void TCopyThread::StampOpenDest(int Fd, std::uint32_t Attributes, const TFileTimestamps &TimeStamps)
{
    // Only a destination made new (it carries no archive mark yet).
    if (FOverwrite && !FNewDest)
        return;
    if (FOpenStamp->SetAttr) {
        FAttrStamped = FOpenStamp->FromSource ? StampSourceMode(Fd, Attributes)
                                              : NewOpenFileSetAttr(Fd, DestNameXL, int(FOpenStamp->Attr));
        // Not done, or failed: the caller sets both by name in their order.
        if (FAttrStamped != 0)
            return;
    }
    FTimesStamped = SetOpenFileTimestamps(Fd, DestNameXL, FOpenStamp->FromSource ? TimeStamps : FOpenStamp->Timestamps,
                                          FOpenStamp->CheckFuture, FOpenStamp->AllTimes);
}

int TCopyThread::StampSourceMode(int Fd, std::uint32_t Attributes)
{
    // A cleared archive bit is a mark set by name.
    if ((Attributes & faArchive) == 0)
        return -1;
    // The mode NewFileMode decides, less the write bits where the source is
    // read-only: what the attributes set by name would end with.
    mode_t mode = NewFileMode(FSourceMode, ProcessFileUmask(), FCopyAcl, FNewFileForm);
    if ((Attributes & faReadOnly) != 0 && (mode & S_IWUSR) != 0)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    if (::fchmod(Fd, mode) != 0)
        return int(ErrnoToSystemError(errno, DestNameXL));
    return 0;
}

int TCopyThread::NameUnnamedDest(int Fd)
{
    // The final name only for a copy that carries its attributes and times
    // already and gets nothing more by name: what is set or read back by
    // name, here or by the caller, needs the staging name.
    // A source that changed while it was read gets its time from the
    // caller, under the staging name.
    const bool finished = FOpenStamp && (!FOpenStamp->SetAttr || FAttrStamped == 0) && FTimesStamped == 0
                       && !SourceChangedWhileRead() && !FVerify && !FCopyTimeStamp && !FCopyAttr && !FCopyStorage && !FCopyAltStreams
                       && !FCopyAcl;
    int rc = finished ? LinkOpenFileAt(Fd, FDestFolder->Fd(), FFinalLeaf) : int(ERROR_FILE_EXISTS);
    if (rc == 0) {
        FFinalNamed = true;
        return 0;
    }
    // Not finished, or the name taken meanwhile: the staging name, and the
    // caller finishes the copy and renames it over that name as any copy.
    if (rc == int(ERROR_FILE_EXISTS))
        rc = LinkOpenFileAt(Fd, FDestFolder->Fd(), DestNameXL);
    if (rc == 0)
        return 0;
    SetSysError(std::uint32_t(rc));
    // No room left in the folder for the name: a full volume, as for a write.
    if (IsDiskFullError(std::uint32_t(rc)))
        return rsDiskFull;
    // No name given at all (no /proc, say): later copies take their staging
    // names from the start.
    if (rc != int(ERROR_FILE_EXISTS))
        UnnamedFilesLinkable.store(false, std::memory_order_relaxed);
    return rsCreate;
}

int TCopyThread::CopySummary()
{
    TFileSummary summary;
    std::int32_t hr = ReadDocumentSummary(SourceName, summary);
    if (hr == 0)
        hr = WriteDocumentSummary(DestName, summary);
    if (hr == 0)
        return 0;
    FSysError = static_cast<std::uint32_t>(hr);
    return wnSummary;
}

int TCopyThread::CopyPlainFile()
{
    int result = OpenStreams();
    if (!result) {
        DoProgress(acCopy, -SourceFileData.FileSize, false);
        result = CopyDataInKernel(sSource.get(), sDest.get(), SourceFileData.FileSize, true);
        if (result < 0)
            result = CopyData(sSource.get(), sDest.get(), SourceFileData.FileSize, true);
    }
    if (!result)
        result = FinishDestFile(FCopyStorage, FCopyAltStreams, FCopyAcl);
    if (result)
        ReleaseStreams();
    return result;
}

int TCopyThread::OpenForVerify(const QString &AFileName)
{
    const unsigned long interval = FMaxWait * 1000 / 25;
    std::uint32_t code = 0;
    for (int attempt = 1;; ++attempt) {
        auto stream = THandleStream::OpenRead(AFileName, code);
        if (stream) {
            sDest = std::move(stream);
            return 0;
        }
        if (attempt == 26)
            break;
        QThread::msleep(interval);
    }
    FSysErrMsg = FormatSystemError(code) + QStringLiteral(" (") + QString::number(25 * interval) +
                 QStringLiteral("ms)");
    return rsVerifyOpen;
}

int TCopyThread::VerifyCopy()
{
    int result = OpenForVerify(DestNameXL);
    if (result)
        return result;
    DoProgress(acVerify, -UTotal, false);
    std::uint32_t crc = 0;
    qint64 done = 0;
    qint64 n;
    do {
        WaitWhilePaused();
        n = sDest->read(FBuffer.get(), FBufSize);
        if (n < 0) {
            SetStreamError(sDest.get());
            result = rsVerify;
            break;
        }
        crc = UpdateCrc32(crc, FBuffer.get(), n);
        done += n;
        DoProgress(acVerify, done, true);
        if (IsCanceled()) {
            result = errUserBreak;
            break;
        }
    } while (n == FBufSize);
    if (!result && (crc != FCrc || done != UTotal))
        result = rsVerify;
    sDest.reset();
    return result;
}

int TCopyThread::CreateStage(const QString &ABaseName, qint64 ASize, qint64 Limit, std::unique_ptr<QIODevice> &AStage)
{
    return CreateStageStream(TempDir(), ABaseName, ASize, Limit, AStage, FSysErrMsg);
}

void TCopyThread::FreeStage(std::unique_ptr<QIODevice> &AStage)
{
    FreeStageStream(AStage);
}

int CreateStageStream(const QString &ATmpDir, const QString &ABaseName, qint64 ASize, qint64 Limit,
                      std::unique_ptr<QIODevice> &AStage, QString &ASysErrMsg)
{
    if (ASize <= Limit) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->open(QIODevice::ReadWrite);
        AStage = std::move(buffer);
        return 0;
    }
    // Per process and per stage, so parallel runs never share a file; the
    // stages of a run that was killed go once their process is gone.
    RemoveOrphanedStagingFiles(ATmpDir);
    std::uint32_t code = 0;
    auto file = THandleStream::CreateUnique(
        ATmpDir + ABaseName + QLatin1Char('.') + StagingProcessPrefix(),
        QStringLiteral(".tmp"), code);
    if (!file) {
        ASysErrMsg = FormatSystemError(code);
        return rsCreate;
    }
    AStage = std::move(file);
    return 0;
}

void FreeStageStream(std::unique_ptr<QIODevice> &AStage)
{
    if (auto *file = dynamic_cast<THandleStream *>(AStage.get())) {
        const QString name = file->FileName();
        AStage.reset();
        ::unlink(NameToBytes(name).constData());
    }
    AStage.reset();
}

// --- TCopyStreamThread -------------------------------------------------------------

TCopyStreamThread::TCopyStreamThread(QIODevice *ASource, QIODevice *ADest, qint64 ALength, bool ASpeedLimit,
                                     int ABufSize, Priority APriority)
    : TWorkerThread(APriority),
      sSource(ASource),
      sDest(ADest),
      FLength(ALength),
      FSpeedLimit(ASpeedLimit),
      FBufSize(std::max(ABufSize, 1))
{
}

void TCopyStreamThread::run()
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(size_t(FBufSize));
    int number = 0;
    while (FLength > 0 && !number) {
        WaitWhilePaused();
        const qint64 want = std::min(FBufSize, FLength);
        const qint64 n = sSource->read(buffer.get(), want);
        if (n != want) {
            if (std::uint32_t code = StreamError(sSource))
                FSysErrMsg = FormatSystemError(code);
            number = errRead;
            break;
        }
        FTotal += n;
        DoProgress(acCopy, FTotal, FSpeedLimit);
        try {
            WriteStreamBuffer(sDest, buffer.get(), n);
        } catch (const std::exception &e) {
            FSysErrMsg = QString::fromUtf8(e.what());
            auto *w = dynamic_cast<const EWriteFileStreamError *>(&e);
            number = w && w->FCode() == ERROR_DISK_FULL ? errDiskFull : errWrite;
            break;
        }
        FLength -= n;
        // Only an owner that gives up on the thread cancels it.
        if (IsCanceled())
            number = errUserBreak;
    }
    WaitWhilePaused();
    if (number)
        FError = number | eoCopy;
    SetDone();
}

// --- File streams --------------------------------------------------------------------

namespace {

int OpenFileAt(int DirFd, const QByteArray &Name, const QString &AFileName, int Flags)
{
    // Non-blocking open, so that a pipe in the destination's place is
    // refused instead of holding the thread.
    // Private until the copy is complete: it gets its own mode then.
    int fd = ::openat(DirFd, Name.constData(), Flags | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw EWriteFileStreamError(ErrnoToSystemError(errno, AFileName));
    // A name made by O_CREAT | O_EXCL is a new regular file: nothing to check.
    const bool made = (Flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
    if (std::uint32_t code = made ? 0 : CheckRegularFile(fd)) {
        ::close(fd);
        throw EWriteFileStreamError(code);
    }
    return fd;
}

int OpenFile(const QString &AFileName, int Flags)
{
    return OpenFileAt(AT_FDCWD, NameToBytes(AFileName), AFileName, Flags);
}

int WriteFlags(bool Overwrite)
{
    return O_WRONLY | O_CREAT | (Overwrite ? O_TRUNC : O_EXCL);
}

int OpenForWrite(const QString &AFileName, bool Overwrite)
{
    return OpenFile(AFileName, WriteFlags(Overwrite));
}

int ZipFlags(TZipStream::TMode AMode)
{
    switch (AMode) {
    case TZipStream::zmCreate: return O_RDWR | O_CREAT | O_TRUNC;
    case TZipStream::zmOpenRead: return O_RDONLY;
    default: return O_RDWR;
    }
}

} // namespace

TWriteFileStream::TWriteFileStream(const QString &AFileName, bool Overwrite, std::uint32_t, std::uint16_t)
    : THandleStream(OpenForWrite(AFileName, Overwrite), QIODevice::WriteOnly)
{
    SetFileName(AFileName);
}

TWriteFileStream::TWriteFileStream(int ADirFd, const QString &ALeaf, const QString &AFileName, bool Overwrite)
    : THandleStream(OpenFileAt(ADirFd, NameToBytes(ALeaf), AFileName, WriteFlags(Overwrite) | O_NOFOLLOW),
                    QIODevice::WriteOnly)
{
    SetFileName(AFileName);
}

TWriteFileStream::TWriteFileStream(int AHandle, const QString &AFileName) : THandleStream(AHandle, QIODevice::WriteOnly)
{
    SetFileName(AFileName);
}

TZipStream::TZipStream(const QString &AFileName, TMode AMode)
    : THandleStream(OpenFile(AFileName, ZipFlags(AMode)),
                    AMode == zmOpenRead ? QIODevice::ReadOnly : QIODevice::ReadWrite)
{
    SetFileName(AFileName);
}

// --- Unit functions ----------------------------------------------------------------

namespace {

bool HasExtension(const QString &FileName, QLatin1String Ext)
{
    return GetExtension(FileName).compare(Ext, Qt::CaseInsensitive) == 0;
}

} // namespace

FILETIME RestoredWriteTime(const FILETIME &CopyTime, std::uint32_t HeaderTime)
{
    constexpr std::uint64_t HalfSecondTicks = 5000000;
    // Headers hold the second the time lies in; those of older runs hold it
    // rounded to the nearest.
    const std::int64_t rounded = FileTimeToUnixTime(UInt64ToFileTime(FileTimeToUInt64(CopyTime) + HalfSecondTicks));
    if (HeaderTime == 0 || FileTimeToGzTime(CopyTime) == HeaderTime || rounded == std::int64_t(HeaderTime))
        return CopyTime;
    return UnixTimeToFileTime(HeaderTime);
}

bool IsGzFileName(const QString &FileName)
{
    return HasExtension(FileName, QLatin1String("gz"));
}

bool IsGzeFileName(const QString &FileName)
{
    return HasExtension(FileName, QLatin1String("gze"));
}

bool IsEncFileName(const QString &FileName)
{
    return HasExtension(FileName, QLatin1String("enc"));
}

bool IsZipFileName(const QString &FileName)
{
    return HasExtension(FileName, QLatin1String("zip"));
}

int CompressionRatio(qint64 Compressed, qint64 Uncompressed)
{
    const qint64 num = 1000 * Compressed;
    qint64 q = num / Uncompressed;
    const qint64 r2 = 2 * (num % Uncompressed);
    if (r2 > Uncompressed || (r2 == Uncompressed && (q & 1)))
        ++q;
    return static_cast<int>(q);
}

std::uint32_t UpdateCrc32(std::uint32_t Crc, const void *Buffer, qint64 Len)
{
    const Bytef *p = static_cast<const Bytef *>(Buffer);
    while (Len > 0) {
        const uInt part = static_cast<uInt>(std::min<qint64>(Len, 1 << 30));
        Crc = static_cast<std::uint32_t>(crc32(Crc, p, part));
        p += part;
        Len -= part;
    }
    return Crc;
}
