// The pool of a run's small files: whatever order the threads finish in,
// the run takes the items back in the order it gave them, each done.
#include "core/sys/OrderedWorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(OrderedWorkPool, ItemsComeBackInTheOrderGivenAndDone)
{
    constexpr int Items = 200;
    std::vector<std::unique_ptr<std::atomic<bool>>> done;
    for (int i = 0; i < Items; ++i)
        done.push_back(std::make_unique<std::atomic<bool>>(false));
    TOrderedWorkPool pool(3);
    int taken = 0;
    for (int i = 0; i < Items; ++i) {
        // Early items take longest, so later ones end first.
        pool.Submit([&done, i](int Thread) {
            EXPECT_GE(Thread, 0);
            EXPECT_LT(Thread, 3);
            std::this_thread::sleep_for(std::chrono::microseconds(i % 10 == 0 ? 2000 : 10));
            done[size_t(i)]->store(true);
        });
        // A window of items in flight, as the run keeps it.
        while (pool.InFlight() > 8) {
            if (pool.TakeOldest(60000)) {
                EXPECT_TRUE(done[size_t(taken)]->load()) << taken;
                ++taken;
            }
        }
    }
    while (pool.InFlight() > 0) {
        ASSERT_TRUE(pool.TakeOldest(60000));
        EXPECT_TRUE(done[size_t(taken)]->load()) << taken;
        ++taken;
    }
    EXPECT_EQ(taken, Items);
    EXPECT_FALSE(pool.TakeOldest(0));
}

TEST(OrderedWorkPool, ItemsNotTakenBackAreStillDoneWhenThePoolEnds)
{
    std::atomic<int> ran{0};
    {
        TOrderedWorkPool pool(2);
        // The threads have started and wait for work ...
        pool.Submit([](int) {});
        ASSERT_TRUE(pool.TakeOldest(60000));
        // ... and are not woken for fewer items than a batch.
        for (int i = 0; i < 3; ++i)
            pool.Submit([&ran](int) { ++ran; });
    }
    EXPECT_EQ(ran.load(), 3);
}

} // namespace
