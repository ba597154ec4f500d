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
// Folders listed ahead of the writer in one step at most, and listings kept.
constexpr int MaxFoldersAhead = 16;
constexpr int MaxListings = 64;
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

TZipPrefetch::TListing TZipPrefetch::ListFolder(const QString &Folder)
{
    if (auto it = FListings.constFind(Folder); it != FListings.constEnd())
        return *it;
    TListing l;
    if (DIR *dir = ::opendir(NameToBytes(Folder).constData())) {
        while (const dirent *e = ::readdir(dir)) {
            const QByteArrayView name(e->d_name);
            if (name == "." || name == "..")
                continue;
            // Links to folders are the walk's own decision; a link to a file
            // is read as the writer reads it.
            if (e->d_type == DT_DIR)
                l.Folders.append(BytesToName(name));
            else if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
                l.Files.append(BytesToName(name));
        }
        ::closedir(dir);
    }
    if (FListings.size() >= MaxListings)
        FListings.clear();
    FListings.insert(Folder, l);
    return l;
}

bool TZipPrefetch::NextFolder()
{
    // The walk takes the files of a folder after those of its subfolders:
    // after this folder come the deepest first folder of its next sibling,
    // or else its parent. Never above the folders the walk has been in.
    if (FBound.isEmpty() || FFolder.size() <= FBound.size() || !FFolder.startsWith(FBound))
        return false;
    const qsizetype slash = FFolder.lastIndexOf(QLatin1Char('/'), -2);
    const QString parent = FFolder.left(slash + 1);
    const QString name = FFolder.mid(slash + 1).chopped(1);
    const QStringList siblings = ListFolder(parent).Folders;
    const qsizetype at = siblings.indexOf(name);
    QString next = parent;
    if (at >= 0 && at + 1 < siblings.size()) {
        next = parent + siblings[at + 1] + QLatin1Char('/');
        for (QStringList subs; !(subs = ListFolder(next).Folders).isEmpty();)
            next += subs.first() + QLatin1Char('/');
    }
    FFolder = next;
    FNames = ListFolder(next).Files;
    FNext = 0;
    return true;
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
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    const QString folder = Path.left(slash + 1);
    if (FBound.isEmpty())
        FBound = folder;
    while (!FBound.isEmpty() && !folder.startsWith(FBound))
        FBound.truncate(FBound.lastIndexOf(QLatin1Char('/'), -2) + 1);
    if (!foreseen) {
        FFolder = folder;
        FListings.remove(FFolder); // the walk has just listed it afresh
        FNames = ListFolder(FFolder).Files;
        const qsizetype at = FNames.indexOf(Path.mid(slash + 1));
        FNext = at >= 0 ? int(at) + 1 : int(FNames.size());
    }
    QueueMore();
}

void TZipPrefetch::QueueMore()
{
    // Folders without files are passed over, a few at a time.
    for (int folders = 0; folders < MaxFoldersAhead;) {
        std::vector<std::shared_ptr<TJob>> jobs;
        {
            std::lock_guard lock(FLock);
            const int room = MaxAhead - int(FQueue.size());
            while (FNext < FNames.size() && int(jobs.size()) < room) {
                auto job = std::make_shared<TJob>();
                job->Path = FFolder + FNames[FNext++];
                job->Compress = FCompress || !FPassword.isEmpty();
                jobs.push_back(job);
                FPending.push_back(job);
                FQueue.push_back(std::move(job));
            }
            // One worker per job: waking them all would only have them
            // queue up for the lock.
            for (std::size_t i = 0; i < jobs.size() && i < FWorkers.size(); ++i)
                FWork.notify_one();
            if (int(FQueue.size()) >= MaxAhead)
                return;
        }
        if (FNext < FNames.size() || !NextFolder())
            return;
        ++folders;
    }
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
    std::unique_ptr<THandleStream> file = THandleStream::OpenRead(Job.Path, code, true, &size);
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
