// Synchronisation objects shared by the worker threads and their owners.
#pragma once

#include <condition_variable>
#include <mutex>

// A manual-reset event: stays signalled until reset; every waiter passes
// while it is signalled. Any thread may set, reset and wait.
class TEvent
{
public:
    explicit TEvent(bool AInitialState = false) : FSignaled(AInitialState) {}

    void SetEvent();
    void ResetEvent();
    bool IsSet() const;
    // Blocks until the event is signalled.
    void WaitFor();
    // As WaitFor, at most TimeoutMs milliseconds; true when signalled.
    bool WaitFor(int TimeoutMs);

private:
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FSignaled;
};
