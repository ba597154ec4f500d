/*
 * One thread, made at the first Start and reused by later ones, fills the caller's items in order
 * while Wait follows its progress through FDone. FBusy marks who may touch the items: Start sets
 * it, Read clears it, and Stop waits for that.
 */
#include "core/fs/StatusReadAhead.h"

TStatusReadAhead::~TStatusReadAhead()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQuit = true;
        FStop = true;
    }
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TStatusReadAhead::Start(std::shared_ptr<TFolderHandle> Folder, const QString &Path, std::vector<TItem> *Items,
                             bool ReadArchive)
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFolder = std::move(Folder);
        FPath = Path;
        FItems = Items;
        FReadArchive = ReadArchive;
        FDone = 0;
        FStop = false;
        FBusy = true;
    }
    if (!FThread.joinable())
        FThread = std::thread([this] { Read(); });
    FChanged.notify_all();
}

bool TStatusReadAhead::Wait(std::size_t Index)
{
    // FDone is raised only after the item is filled, so seeing the count makes the item readable
    // without the lock.
    if (FDone.load() > Index)
        return true;
    std::unique_lock<std::mutex> lock(FLock);
    // Announced before the count is looked at again: the thread, having
    // counted, sees it and wakes the waiter.
    FWaiting = true;
    // FWaiting is one flag, so one thread at a time may wait. With 3 items, Wait(3) returns false
    // once the reading ends.
    FChanged.wait(lock, [&] { return FDone.load() > Index || !FBusy; });
    FWaiting = false;
    return FDone.load() > Index;
}

void TStatusReadAhead::Stop()
{
    std::unique_lock<std::mutex> lock(FLock);
    FStop = true;
    FChanged.wait(lock, [&] { return !FBusy; });
    FItems = nullptr;
    // Released only now, as the thread uses the folder's descriptor without the lock.
    FFolder.reset();
}

void TStatusReadAhead::Read()
{
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FChanged.wait(lock, [&] { return FQuit || FBusy; });
        if (FQuit && !FBusy)
            return;
        std::vector<TItem> &items = *FItems;
        const int fd = FFolder->Fd();
        const QString path = FPath;
        const bool readArchive = FReadArchive;
        lock.unlock();
        for (std::size_t i = 0; i < items.size() && !FStop; ++i) {
            TItem &item = items[i];
            item.Found = GetFileInfoAt(fd, path, item.Name, item.Info, readArchive);
            FDone = i + 1;
            if (FWaiting) {
                // Taking the lock keeps the wake-up from falling between the waiter's check and
                // its sleep.
                std::lock_guard<std::mutex> wake(FLock);
                FChanged.notify_all();
            }
        }
        lock.lock();
        FBusy = false;
        FChanged.notify_all();
    }
}
