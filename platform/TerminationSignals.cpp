#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> Caught{SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no object listens.
volatile std::sig_atomic_t WriteFd = -1;
int ReadFd = -1;
std::array<struct sigaction, Caught.size()> Former{};
std::array<bool, Caught.size()> Taken{};

extern "C" void OnTerminationSignal(int Signal)
{
    // Only what is safe in a handler: one byte into the pipe. A full pipe
    // already holds enough requests.
    const int savedErrno = errno;
    const char number = char(Signal);
    if (const int fd = WriteFd; fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *Parent) : QObject(Parent)
{
    if (ReadFd >= 0)
        return; // another object has them
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    ReadFd = fds[0];
    WriteFd = fds[1];
    FNotifier = new QSocketNotifier(ReadFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::readPipe);

    struct sigaction action{};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted file calls of the workers go on instead of failing.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Caught.size(); ++i) {
        Taken[i] = false;
        if (::sigaction(Caught[i], nullptr, &Former[i]) != 0)
            continue;
        // A signal ignored from the start (nohup) stays ignored.
        if (Former[i].sa_handler == SIG_IGN)
            continue;
        Taken[i] = ::sigaction(Caught[i], &action, nullptr) == 0;
        FActive = FActive || Taken[i];
    }
}

TTerminationSignals::~TTerminationSignals()
{
    if (!FNotifier)
        return;
    for (std::size_t i = 0; i < Caught.size(); ++i)
        if (Taken[i])
            ::sigaction(Caught[i], &Former[i], nullptr);
    const int fd = WriteFd;
    WriteFd = -1;
    ::close(fd);
    delete FNotifier;
    ::close(ReadFd);
    ReadFd = -1;
}

void TTerminationSignals::readPipe()
{
    char numbers[16];
    ssize_t n;
    while ((n = ::read(ReadFd, numbers, sizeof numbers)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit received(int(numbers[i]));
}

void TTerminationSignals::endBySignal(int Signal)
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(Signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, Signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(Signal);
    std::_Exit(128 + Signal); // a signal whose own action does not end the process
}
