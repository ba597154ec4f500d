#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>

#include <csignal>
#include <gtest/gtest.h>

namespace {

// What the object reported, with the events running until Count arrived or
// a generous deadline passed.
QList<int> Received(TTerminationSignals &Signals, qsizetype Count)
{
    QList<int> got;
    QObject::connect(&Signals, &TTerminationSignals::received, [&got](int Signal) { got.append(Signal); });
    const QDeadlineTimer deadline(10000);
    while (got.size() < Count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return got;
}

TEST(TerminationSignals, EachSignalArrivesInTheEventLoop)
{
    TTerminationSignals Signals;
    ASSERT_TRUE(Signals.isActive());
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ASSERT_EQ(::raise(s), 0);
    // A second signal before the first is served is not lost either.
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(Received(Signals, 4), QList<int>({SIGTERM, SIGINT, SIGHUP, SIGTERM}));
}

TEST(TerminationSignals, FormerHandlingComesBack)
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before{}, termBefore{};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &termBefore), 0);
    {
        // A signal ignored from the start (nohup) stays ignored; the pipe
        // keeps order, so it would come before the later SIGTERM.
        TTerminationSignals Signals;
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(Received(Signals, 1), QList<int>({SIGTERM}));
    }
    struct sigaction now{};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, termBefore.sa_handler);
    ::sigaction(SIGHUP, &before, nullptr);
}

TEST(TerminationSignalsDeathTest, EndBySignalEndsTheProcessAsTheSignalWould)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TTerminationSignals Signals;
    EXPECT_EXIT(TTerminationSignals::endBySignal(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
