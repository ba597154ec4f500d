// Writes to a peer that may be gone (a pipe, a socket) without SIGPIPE
// ending the process.
#pragma once

#include <csignal>

// Holds SIGPIPE back from this thread while it lives: such a write fails
// with EPIPE instead. A SIGPIPE raised meanwhile is taken away before the
// old signal mask returns; errno is kept.
class TPipeSignalBlock
{
public:
    TPipeSignalBlock();
    ~TPipeSignalBlock();
    TPipeSignalBlock(const TPipeSignalBlock &) = delete;
    TPipeSignalBlock &operator=(const TPipeSignalBlock &) = delete;

private:
    sigset_t FOld;
    bool FTakeAway = false; // not blocked or pending before: ours to take
};
