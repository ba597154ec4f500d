#include "core/transfer/ZipReadAhead.h"

#include "core/fs/PathUtils.h"
#include "core/seams/ProgressSink.h"
#include "core/text/NameBytes.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/CompareWriteDevice.h"
#include "core/transfer/ExtFileTools.h"
#include "core/transfer/ZipFiles.h"
#include "core/transfer/ZipThreads.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Entries queued ahead of the run at most: one it passes over costs its work.
constexpr int MaxAhead = 128;
// Block size of the workers' own stream operations.
constexpr int WorkerBufferSize = 256 * 1024;
// Bytes of a local header read at once: the fixed part, name and extra
// fields of nearly every entry.
constexpr int HeaderReadSize = 1024;
constexpr int LocalHeaderFixedSize = 30;

// Reads Len bytes at Offset; false when fewer were there.
bool ReadAt(int Fd, qint64 Offset, char *Data, qint64 Len)
{
    while (Len > 0) {
        const ssize_t n = ::pread(Fd, Data, size_t(Len), off_t(Offset));
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
        Data += n;
        Offset += n;
        Len -= n;
    }
    return true;
}

} // namespace

// What one worker keeps between entries: the open volume and the
// decryption object of the password in use.
class TZipReadAhead::TWorker
{
public:
    ~TWorker()
    {
        CloseVolume();
        FEncryption.reset();
        ReleaseThreadCryptoState();
    }

    // Reads and checks the entry of Q; its data into Q.Data (or compared
    // with its reference): true when whole and, for a verify, equal.
    bool Make(TQueued &Q, qint64 MaxEntry, const QString &SpillDir)
    {
        const TJob &job = Q.Job;
        const TPkHeader &h = job.Header;
        const QString volume = h.Segment >= job.NumSeg ? job.ZipName : GetZipSegmentName(job.ZipName, h.Segment);
        if (!OpenVolume(volume))
            return false;
        // The local header: its name and extra fields may differ from the
        // central record's.
        QByteArray head(HeaderReadSize, Qt::Uninitialized);
        const qint64 headLen = std::min<qint64>(head.size(), FVolumeSize - h.Offset);
        if (h.Offset < 0 || headLen < LocalHeaderFixedSize || !ReadAt(FFd, h.Offset, head.data(), headLen))
            return false;
        const qint64 varLen = qint64(quint8(head[26]) | quint8(head[27]) << 8) + (quint8(head[28]) | quint8(head[29]) << 8);
        const qint64 headerSize = LocalHeaderFixedSize + varLen;
        if (headerSize > headLen) {
            head.resize(headerSize);
            if (h.Offset + headerSize > FVolumeSize || !ReadAt(FFd, h.Offset, head.data(), headerSize))
                return false;
        }
        head.truncate(headerSize);
        TZipFileInfo info;
        {
            QBuffer in(&head);
            in.open(QIODevice::ReadOnly);
            if (!ReadZipLocalHeader(&in, info))
                return false;
        }
        if (info.Flag & PkFlagDataDescriptor) {
            info.Crc = h.CRC;
            info.CSize = h.CSize;
            info.USize = h.USize;
        }
        const qint64 dataAt = h.Offset + headerSize;
        const bool encrypted = (info.Flag & PkFlagEncrypted) != 0;
        // Data running on into the next volume: the run's.
        if (info.CSize < 0 || info.USize < 0 || info.CSize > FVolumeSize - dataAt || (encrypted && Q.Password.isEmpty()))
            return false;
        // Kept data is held whole, within what was set aside for it;
        // decrypted data is staged in memory up to its limit (beyond it in
        // a file: the run's).
        if ((job.Ref.isEmpty() && (info.USize > MaxEntry || info.USize > std::max(Q.Held, Q.Spill)))
            || (encrypted && info.CSize > StageLimitRead))
            return false;
        std::shared_ptr<TEncryption> enc;
        if (encrypted) {
            if (!FEncryption || FPassword != Q.Password || FKeyMode != Q.KeyMode) {
                FEncryption = std::make_shared<TEncryption>(Q.Password, Q.KeyMode, WorkerBufferSize);
                FEncryption->SetPrefetchKeys(false);
                FPassword = Q.Password;
                FKeyMode = Q.KeyMode;
            }
            FEncryption->SetKeyMode(info.KeyMode ? info.KeyMode : h.EncMode);
            enc = FEncryption;
        }
        QFile in;
        if (!in.open(FFd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle) || !in.seek(dataAt))
            return false;
        if (!job.Ref.isEmpty())
            return Compare(job.Ref, info, in, enc);
        if (Q.Spill > 0)
            return Spill(Q, SpillDir, info, in, enc);
        QByteArray data;
        data.reserve(info.USize);
        QBuffer out(&data);
        out.open(QIODevice::WriteOnly);
        TZipReadThread t(&in, &out, enc, info, false, WorkerBufferSize, QThread::InheritPriority, nullptr);
        t.RunInCaller();
        if (t.ErrorWord() != 0)
            return false;
        out.close();
        Q.Data = std::move(data);
        return true;
    }

private:
    // The entry data of In, unpacked into an unnamed file of Dir, which
    // goes into Q.SpillFd.
    bool Spill(TQueued &Q, const QString &Dir, const TZipFileInfo &Info, QIODevice &In,
               const std::shared_ptr<TEncryption> &Enc)
    {
        const int fd = ::open(NameToBytes(Dir).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0)
            return false;
        bool ok;
        {
            QFile out;
            ok = out.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
            if (ok) {
                TZipReadThread t(&In, &out, Enc, Info, false, WorkerBufferSize, QThread::InheritPriority, nullptr);
                t.RunInCaller();
                ok = t.ErrorWord() == 0 && out.size() == Info.USize;
            }
        }
        if (!ok || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return false;
        }
        Q.SpillFd = fd;
        return true;
    }

    // The entry data of In, unpacked block by block, equal to the file Ref?
    bool Compare(const QString &Ref, const TZipFileInfo &Info, QIODevice &In, const std::shared_ptr<TEncryption> &Enc)
    {
        const int ref = ::open(NameToBytes(Ref).constData(), O_RDONLY | O_CLOEXEC);
        if (ref < 0)
            return false;
        struct stat st;
        bool equal = ::fstat(ref, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == Info.USize;
        if (equal) {
            if (FCompare.isEmpty())
                FCompare.resize(WorkerBufferSize);
            QFile refFile;
            equal = refFile.open(ref, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
            TCompareWriteDevice out(&refFile, Info.USize, FCompare.data(), FCompare.size());
            TZipReadThread t(&In, &out, Enc, Info, false, WorkerBufferSize, QThread::InheritPriority, nullptr);
            if (equal)
                t.RunInCaller();
            equal = equal && t.ErrorWord() == 0 && out.Complete();
        }
        ::close(ref);
        return equal;
    }

    bool OpenVolume(const QString &Path)
    {
        if (FFd >= 0 && Path == FVolume)
            return true;
        CloseVolume();
        FFd = ::open(NameToBytes(Path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (FFd < 0 || ::fstat(FFd, &st) != 0) {
            CloseVolume();
            return false;
        }
        FVolume = Path;
        FVolumeSize = st.st_size;
        return true;
    }
    void CloseVolume()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        FVolume.clear();
    }

    int FFd = -1;
    QString FVolume;
    qint64 FVolumeSize = 0;
    std::shared_ptr<TEncryption> FEncryption;
    QByteArray FPassword;
    int FKeyMode = 0;
    QByteArray FCompare; // blocks of reference files
};

TZipReadAhead::TZipReadAhead(int Workers, qint64 MaxEntry, qint64 MaxBytes, const QString &SpillDir,
                             qint64 MaxInMemory, qint64 MaxSpill)
    : FMaxEntry(MaxEntry), FMaxBytes(MaxBytes), FSpillDir(SpillDir), FMaxInMemory(MaxInMemory), FMaxSpill(MaxSpill)
{
    for (int i = 0; i < std::max(1, Workers); ++i)
        FWorkers.emplace_back([this] { Work(); });
}

TZipReadAhead::~TZipReadAhead()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWork.notify_all();
    for (std::thread &t : FWorkers)
        t.join();
    for (const std::shared_ptr<TQueued> &q : FQueue)
        Release(*q);
}

int TZipReadAhead::DefaultWorkers()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 7);
}

void TZipReadAhead::Follow(TNextJob Next)
{
    {
        std::lock_guard lock(FLock);
        DropBefore(std::numeric_limits<qint64>::max());
    }
    FNext = std::move(Next);
    QueueMore();
}

void TZipReadAhead::SetPassword(const QByteArray &Password, int KeyMode)
{
    FPassword = Password;
    FKeyMode = KeyMode;
}

void TZipReadAhead::SetPaused(bool Paused)
{
    {
        std::lock_guard lock(FLock);
        FPaused = Paused;
    }
    if (!Paused)
        FWork.notify_all();
}

bool TZipReadAhead::TakeInRun(qint64 Key, QByteArray &Data, int &SpillFd, TRunControl &Control, bool &Cancelled)
{
    SpillFd = -1;
    Cancelled = false;
    if (Control.Paused()) {
        SetPaused(true);
        Cancelled = !Control.WaitWhilePaused(true);
        SetPaused(false);
        if (Cancelled)
            return false;
    }
    // A cancel leaves the entry to the run, which ends at once.
    return Take(Key, Data, SpillFd, [&Control] {
        QCoreApplication::processEvents();
        return Control.Canceled();
    });
}

void TZipReadAhead::QueueMore()
{
    if (!FNext)
        return;
    std::lock_guard lock(FLock);
    int added = 0;
    while (int(FQueue.size()) < MaxAhead) {
        auto q = std::make_shared<TQueued>();
        if (!FNext(q->Job))
            break;
        q->Password = FPassword;
        q->KeyMode = FKeyMode;
        FPending.push_back(q);
        FQueue.push_back(std::move(q));
        ++added;
    }
    // One worker per job: waking them all would only have them queue up
    // for the lock.
    for (int i = 0; i < added && i < int(FWorkers.size()); ++i)
        FWork.notify_one();
}

void TZipReadAhead::DropBefore(qint64 Key)
{
    const qint64 held = FHeld + FSpilled;
    while (!FQueue.empty() && FQueue.front()->Job.Key < Key) {
        TQueued &q = *FQueue.front();
        // A job not begun is passed over, a running one dropped by its
        // worker when it ends.
        q.Dropped = true;
        if (q.State == jsDone)
            Release(q);
        FQueue.pop_front();
    }
    if (FHeld + FSpilled < held)
        FWork.notify_all();
}

void TZipReadAhead::Release(TQueued &Q)
{
    FHeld -= Q.Held;
    FSpilled -= Q.Spill;
    Q.Held = Q.Spill = 0;
    Q.Data = QByteArray();
    if (Q.SpillFd >= 0)
        ::close(Q.SpillFd);
    Q.SpillFd = -1;
}

bool TZipReadAhead::Take(qint64 Key, QByteArray *Data)
{
    QByteArray data;
    int spill = -1;
    if (!Take(Key, data, spill))
        return false;
    if (spill >= 0) {
        // Asked for the data in memory: it is the run's to read.
        ::close(spill);
        return false;
    }
    if (Data)
        *Data = std::move(data);
    return true;
}

bool TZipReadAhead::Take(qint64 Key, QByteArray &Data, int &SpillFd, const std::function<bool()> &Waiting)
{
    SpillFd = -1;
    QueueMore();
    std::unique_lock lock(FLock);
    DropBefore(Key);
    if (FQueue.empty() || FQueue.front()->Job.Key != Key)
        return false;
    // Every job before it was dropped: if not begun, it is the next to
    // begin, and no entry read ahead holds the workers back.
    std::shared_ptr<TQueued> q = FQueue.front();
    while (!FDone.wait_for(lock, std::chrono::milliseconds(10), [&] { return q->State == jsDone; }))
        if (Waiting) {
            lock.unlock();
            const bool giveUp = Waiting();
            lock.lock();
            // The job stays; the next Take drops it.
            if (giveUp)
                return false;
        }
    const bool ok = q->Ok;
    if (ok) {
        Data = std::move(q->Data);
        SpillFd = std::exchange(q->SpillFd, -1);
    }
    DropBefore(Key + 1);
    lock.unlock();
    QueueMore();
    return ok;
}

void TZipReadAhead::Work()
{
    TWorker worker;
    std::unique_lock lock(FLock);
    for (;;) {
        std::shared_ptr<TQueued> q;
        FWork.wait(lock, [&] {
            if (FStop)
                return true;
            if (FPaused)
                return false;
            while (!FPending.empty() && FPending.front()->Dropped)
                FPending.pop_front();
            if (FPending.empty())
                return false;
            // The bytes a job will hold are set aside when it begins; one
            // job may always run, so the run's next entry is never held up.
            const TJob &next = FPending.front()->Job;
            const qint64 need = next.Ref.isEmpty() ? std::min<qint64>(next.Header.USize, FMaxEntry) : 0;
            const bool spill = !FSpillDir.isEmpty() && need > FMaxInMemory;
            if (spill ? FSpilled > 0 && FSpilled + need > FMaxSpill : FHeld > 0 && FHeld + need > FMaxBytes)
                return false;
            q = std::move(FPending.front());
            FPending.pop_front();
            (spill ? q->Spill : q->Held) = need;
            (spill ? FSpilled : FHeld) += need;
            return true;
        });
        if (FStop)
            break;
        q->State = jsRunning;
        lock.unlock();
        bool ok = false;
        try {
            ok = worker.Make(*q, FMaxEntry, FSpillDir);
        } catch (const std::exception &) {
            ok = false;
        }
        lock.lock();
        q->State = jsDone;
        q->Ok = ok;
        if (q->Dropped || !ok) {
            Release(*q);
            FWork.notify_all();
        }
        FDone.notify_one(); // only the run waits
    }
}
