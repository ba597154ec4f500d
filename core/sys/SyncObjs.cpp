/*
 * Keeps the event as one flag under a mutex; waiters test it again on each wakeup, so spurious
 * ones do not end a wait.
 */
#include "core/sys/SyncObjs.h"

#include <chrono>

void TEvent::SetEvent()
{
    {
        std::lock_guard lock(FLock);
        FSignaled = true;
    }
    // Notified after the lock is released, so woken threads need not block on it.
    FWake.notify_all();
}

void TEvent::ResetEvent()
{
    std::lock_guard lock(FLock);
    FSignaled = false;
}

bool TEvent::IsSet() const
{
    std::lock_guard lock(FLock);
    return FSignaled;
}

void TEvent::WaitFor()
{
    std::unique_lock lock(FLock);
    FWake.wait(lock, [this] { return FSignaled; });
}

bool TEvent::WaitFor(int TimeoutMs)
{
    std::unique_lock lock(FLock);
    return FWake.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return FSignaled; });
}
