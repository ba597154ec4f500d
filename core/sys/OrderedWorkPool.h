// A few threads that do the work of a run's items while the run's thread
// takes each item's result back in the order it gave them: what must stay
// in order (log lines, counters, the window) stays on the run's thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TOrderedWorkPool
{
public:
    // Work of an item, run on one of the threads; Thread: that thread's
    // number (0 .. Threads - 1), for what each thread keeps of its own.
    using TWork = std::function<void(int Thread)>;

    explicit TOrderedWorkPool(int Threads);
    // Waits for the items given (their work is done, whether taken back or
    // not), then ends the threads.
    ~TOrderedWorkPool();

    TOrderedWorkPool(const TOrderedWorkPool &) = delete;
    TOrderedWorkPool &operator=(const TOrderedWorkPool &) = delete;

    int Threads() const { return int(FThreads.size()); }
    // Queues the work of a new item.
    void Submit(TWork Work);
    // Items given and not taken back yet.
    int InFlight() const;
    // Waits up to TimeoutMs for the work of the oldest item not taken back;
    // true when it is done and taken back (its results may be read).
    bool TakeOldest(int TimeoutMs);

private:
    struct TItem
    {
        TWork Work;
        bool Done = false;
    };
    void Run(int Thread);

    mutable std::mutex FLock;
    std::condition_variable FWorkReady;
    std::condition_variable FItemDone;
    std::deque<TItem> FItems; // in the order given; the front is the oldest not taken back
    std::size_t FNextToStart = 0; // index into FItems
    bool FEnding = false;
    int FIdle = 0;        // threads waiting for work
    bool FTaking = false; // the run's thread waits for the oldest item
    std::vector<std::thread> FThreads;
};
