/*
 * Blocks SIGPIPE for the calling thread in the constructor and puts the thread's former mask back
 * in the destructor, so both have to run on the same thread.
 */
#include "core/sys/PipeSignal.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace {

sigset_t PipeSet()
{
    sigset_t Set;
    sigemptyset(&Set);
    sigaddset(&Set, SIGPIPE);
    return Set;
}

} // namespace

TPipeSignalBlock::TPipeSignalBlock()
{
    const sigset_t Pipe = PipeSet();
    pthread_sigmask(SIG_BLOCK, &Pipe, &FOld);
    sigset_t Pending;
    sigpending(&Pending);
    FTakeAway = !sigismember(&FOld, SIGPIPE) && !sigismember(&Pending, SIGPIPE);
}

TPipeSignalBlock::~TPipeSignalBlock()
{
    const int Error = errno;
    if (FTakeAway) {
        const sigset_t Pipe = PipeSet();
        const timespec Now{0, 0};
        sigset_t Pending;
        sigpending(&Pending);
        // Unblocking with the signal still pending would deliver it, so it is consumed first; the
        // zero timeout keeps this from waiting.
        if (sigismember(&Pending, SIGPIPE))
            while (sigtimedwait(&Pipe, nullptr, &Now) < 0 && errno == EINTR) {
            }
    }
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    errno = Error;
}
