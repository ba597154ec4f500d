/*
 * Holds the cancel state in the counter of one eventfd shared by the process: raising adds 1,
 * which makes it readable, and clearing reads it back to 0.
 */
#include "core/seams/CancelWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

int RunCancelFd()
{
    static const int Fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return Fd;
}

void RaiseRunCancel()
{
    if (const int Fd = RunCancelFd(); Fd >= 0) {
        const std::uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = ::write(Fd, &One, sizeof One);
    }
}

void ClearRunCancel()
{
    if (const int Fd = RunCancelFd(); Fd >= 0) {
        std::uint64_t Count = 0;
        // One read takes back several raises; without a raise it returns at once.
        [[maybe_unused]] const ssize_t Read = ::read(Fd, &Count, sizeof Count);
    }
}
