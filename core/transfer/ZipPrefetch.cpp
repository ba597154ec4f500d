#include "core/transfer/ZipPrefetch.h"

#include "core/fs/HandleStream.h"
#include "core/text/NameBytes.h"
#include "core/transfer/AeWriteDevice.h"
#include "core/transfer/AesLib.h"
#include "core/transfer/ExtFileTools.h"

#include <QBuffer>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Files queued ahead of the writer at most: a skipped file costs its work.
constexpr int MaxAhead = 64;
// Block size of the workers' own stream operations.
constexpr int WorkerBufferSize = 64 * 1024;

qint64 Nanoseconds(const timespec &T)
{
    return qint64(T.tv_sec) * 1000000000 + T.tv_nsec;
}

TZipPrefetch::TFileStamp StampOfStat(const struct stat &St)
{
    TZipPrefetch::TFileStamp s;
    s.Dev = St.st_dev;
    s.Ino = St.st_ino;
    s.Size = St.st_size;
    s.MTimeNs = Nanoseconds(St.st_mtim);
    s.CTimeNs = Nanoseconds(St.st_ctim);
    return s;
}

} // namespace

QStringList TZipPrefetch::ListFolder(const QString &Folder)
{
    // Only names that are plain files here: a link may lead anywhere (a
    // mount that hangs, a pipe), and the writer follows it itself.
    QStringList files;
    if (DIR *dir = ::opendir(NameToBytes(Folder).constData())) {
        while (const dirent *e = ::readdir(dir)) {
            if (e->d_type == DT_REG)
                files.append(BytesToName(QByteArrayView(e->d_name)));
        }
        ::closedir(dir);
    }
    return files;
}

TZipPrefetch::TZipPrefetch(TZCompressionLevel Level, const QByteArray &Password, int KeyMode, int Workers,
                           qint64 MaxFile, qint64 MaxBytes)
    : FLevel(Level), FPassword(Password), FKeyMode(KeyMode), FMaxFile(MaxFile), FMaxBytes(MaxBytes)
{
    for (int i = 0; i < std::max(1, Workers); ++i)
        FWorkers.emplace_back([this] { Work(); });
}

TZipPrefetch::~TZipPrefetch()
{
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWork.notify_all();
    for (std::thread &t : FWorkers)
        t.join();
}

int TZipPrefetch::DefaultWorkers()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 7);
}

TZipPrefetch::TFileStamp TZipPrefetch::StampOf(const QString &Path)
{
    struct stat st;
    if (::stat(NameToBytes(Path).constData(), &st) != 0)
        return TFileStamp();
    return StampOfStat(st);
}

void TZipPrefetch::Follow(const QString &Path, bool Compress)
{
    FCompress = Compress;
    bool foreseen;
    {
        std::lock_guard lock(FLock);
        auto it = std::find_if(FQueue.begin(), FQueue.end(), [&](const auto &j) { return j->Path == Path; });
        foreseen = it != FQueue.end();
        // Jobs before Path were skipped by the walk; none foreseen it.
        Drop(FQueue.begin(), foreseen ? it : FQueue.end());
    }
    if (!foreseen) {
        // The walk has just listed this folder; what follows in it is
        // looked at, never another folder: one the walk does not enter
        // (excluded, a mount that hangs) is never touched.
        const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
        FFolder = Path.left(slash + 1);
        FNames = ListFolder(FFolder);
        const qsizetype at = FNames.indexOf(Path.mid(slash + 1));
        FNext = at >= 0 ? int(at) + 1 : int(FNames.size());
    }
    QueueMore();
}

void TZipPrefetch::QueueMore()
{
    std::lock_guard lock(FLock);
    int added = 0;
    while (FNext < FNames.size() && int(FQueue.size()) < MaxAhead) {
        auto job = std::make_shared<TJob>();
        job->Path = FFolder + FNames[FNext++];
        job->Compress = FCompress || !FPassword.isEmpty();
        FPending.push_back(job);
        FQueue.push_back(std::move(job));
        ++added;
    }
    // One worker per job: waking them all would only have them queue up
    // for the lock.
    for (int i = 0; i < added && i < int(FWorkers.size()); ++i)
        FWork.notify_one();
}

void TZipPrefetch::Drop(std::deque<std::shared_ptr<TJob>>::iterator First,
                        std::deque<std::shared_ptr<TJob>>::iterator Last)
{
    const bool full = FHeld >= FMaxBytes;
    for (auto it = First; it != Last; ++it) {
        TJob &job = **it;
        // A job not begun is passed over, a running one dropped by its
        // worker when it ends.
        job.Dropped = true;
        if (job.State == jsDone) {
            FHeld -= job.Held;
            job.Held = 0;
        }
    }
    FQueue.erase(First, Last);
    if (full && FHeld < FMaxBytes)
        FWork.notify_all();
}

bool TZipPrefetch::Take(const QString &Path, TEntryData &Entry)
{
    std::unique_lock lock(FLock);
    auto it = std::find_if(FQueue.begin(), FQueue.end(), [&](const auto &j) { return j->Path == Path; });
    if (it == FQueue.end())
        return false;
    // Not begun yet, it is the first to begin: every job before it was
    // dropped, so no entry made ahead holds the workers back.
    std::shared_ptr<TJob> job = *it;
    FDone.wait(lock, [&] { return job->State == jsDone; });
    it = std::find(FQueue.begin(), FQueue.end(), job);
    Entry = std::move(job->Entry);
    if (it != FQueue.end())
        Drop(it, it + 1);
    lock.unlock();
    QueueMore();
    return true;
}

void TZipPrefetch::Work()
{
    std::unique_ptr<TEncryption> encryption;
    if (!FPassword.isEmpty()) {
        encryption = std::make_unique<TEncryption>(FPassword, FKeyMode, WorkerBufferSize);
        // This worker is the parallel part: its keys are derived here.
        encryption->SetPrefetchKeys(false);
    }
    std::unique_lock lock(FLock);
    for (;;) {
        std::shared_ptr<TJob> job;
        FWork.wait(lock, [&] {
            if (FStop)
                return true;
            if (FHeld >= FMaxBytes)
                return false;
            while (!FPending.empty() && FPending.front()->Dropped)
                FPending.pop_front();
            if (FPending.empty())
                return false;
            job = std::move(FPending.front());
            FPending.pop_front();
            return true;
        });
        if (FStop)
            break;
        job->State = jsRunning;
        qint64 held = 0;
        lock.unlock();
        Make(*job, encryption.get(), held);
        lock.lock();
        job->State = jsDone;
        if (job->Dropped) {
            job->Entry = TEntryData();
        } else {
            job->Held = held;
            FHeld += held;
        }
        FDone.notify_one(); // only the writer waits
    }
    lock.unlock();
    encryption.reset();
    ReleaseThreadCryptoState();
}

void TZipPrefetch::Make(TJob &Job, TEncryption *Encryption, qint64 &Held)
{
    TEntryData &e = Job.Entry;
    e.Compress = Job.Compress;
    std::uint32_t code = 0;
    qint64 size = 0;
    std::unique_ptr<THandleStream> file = THandleStream::OpenRead(Job.Path, code, false, &size);
    if (!file || size > FMaxFile)
        return;
    QByteArray data(size + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (qint64 n; got < data.size() && (n = ::read(file->Handle(), data.data() + got, size_t(data.size() - got))) != 0;) {
        if (n < 0)
            return;
        got += n;
    }
    struct stat st;
    if (got != size || ::fstat(file->Handle(), &st) != 0 || st.st_size != size)
        return;
    file.reset();
    data.truncate(size);
    e.Stamp = StampOfStat(st);
    e.USize = size;
    e.Crc = UpdateCrc32(0, data.constData(), size);
    try {
        QBuffer out(&e.Data);
        out.open(QIODevice::WriteOnly);
        if (Encryption) {
            if (size > 0) {
                if (!Encryption->WriteHeader(&out))
                    return;
                {
                    TAeWriteDevice sealed(*Encryption, &out);
                    TZCompressionStream z(&sealed, FLevel, -15);
                    z.Write(data.constData(), size);
                    z.Finish();
                    if (sealed.LastError())
                        return;
                }
                if (!Encryption->WriteTrailer(&out))
                    return;
            } else {
                QBuffer in(&data);
                in.open(QIODevice::ReadOnly);
                if (Encryption->EncryptStreamEx(&in, &out, false, nullptr) != orOk)
                    return;
            }
        } else if (size > 0 && Job.Compress) {
            TZCompressionStream z(&out, FLevel, -15);
            z.Write(data.constData(), size);
            z.Finish();
        } else {
            e.Data = data;
        }
    } catch (const std::exception &) {
        return;
    }
    Held = e.Data.size();
    e.Ok = true;
}
