#include "core/sys/OrderedWorkPool.h"

#include <chrono>

namespace {

// Items queued before sleeping threads are woken.
constexpr std::size_t WakeBatch = 4;

} // namespace

TOrderedWorkPool::TOrderedWorkPool(int Threads)
{
    for (int i = 0; i < Threads; ++i)
        FThreads.emplace_back([this, i] { Run(i); });
}

TOrderedWorkPool::~TOrderedWorkPool()
{
    {
        std::lock_guard lock(FLock);
        FEnding = true;
    }
    FWorkReady.notify_all();
    for (std::thread &t : FThreads)
        t.join();
}

void TOrderedWorkPool::Submit(TWork Work)
{
    bool wake;
    {
        std::lock_guard lock(FLock);
        FItems.push_back(TItem{std::move(Work)});
        // A thread woken for every small item would cost more than the item:
        // sleeping threads are woken for a few at once.
        wake = FIdle > 0 && FItems.size() - FNextToStart >= WakeBatch;
    }
    if (wake)
        FWorkReady.notify_all();
}

int TOrderedWorkPool::InFlight() const
{
    std::lock_guard lock(FLock);
    return int(FItems.size());
}

bool TOrderedWorkPool::TakeOldest(int TimeoutMs)
{
    std::unique_lock lock(FLock);
    if (FItems.empty())
        return false;
    if (!FItems.front().Done) {
        if (TimeoutMs <= 0)
            return false;
        // Items held back for a batch are started before the wait.
        if (FIdle > 0 && FNextToStart < FItems.size())
            FWorkReady.notify_all();
        FTaking = true;
        const bool done =
            FItemDone.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FItems.front().Done; });
        FTaking = false;
        if (!done)
            return false;
    }
    FItems.pop_front();
    --FNextToStart;
    return true;
}

void TOrderedWorkPool::Run(int Thread)
{
    std::unique_lock lock(FLock);
    for (;;) {
        // Items given are always done, even when the pool ends: the caller
        // may wait for each.
        if (FNextToStart >= FItems.size() && !FEnding) {
            ++FIdle;
            FWorkReady.wait(lock, [this] { return FNextToStart < FItems.size() || FEnding; });
            --FIdle;
        }
        if (FNextToStart >= FItems.size())
            return;
        TItem &item = FItems[FNextToStart++];
        TWork work = std::move(item.Work);
        lock.unlock();
        work(Thread);
        lock.lock();
        // The deque only loses items from its front, and never one that is
        // not done: the item is still where it was.
        item.Done = true;
        if (FTaking)
            FItemDone.notify_all();
    }
}
