#include "base/worker_pool.h"

#include "support/loopback_server.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace korvane {
namespace {

using testing::Gate;

// Waits, up to a generous bound, for a condition that the pool reaches by itself.
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 400 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

TEST(WorkerPool, RunsTasksInTheOrderPostedAndDrainsOnStop)
{
    std::vector<int> order;
    {
        WorkerPool thread;
        for (int i = 0; i < 100; ++i)
            thread.post([&order, i] { order.push_back(i); });
        thread.stop();
        EXPECT_FALSE(thread.post([] {}));
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(WorkerPool, GrowsUpToItsLimitAndQueuesBeyond)
{
    WorkerPool pool { WorkerPoolOptions { 2 } };
    Gate release;
    std::atomic<int> ran { 0 };
    for (int i = 0; i < 5; ++i) {
        pool.post([&] {
            release.wait();
            ++ran;
        });
    }
    EXPECT_EQ(pool.worker_count(), 2u);
    release.open();
    pool.stop();
    EXPECT_EQ(ran.load(), 5);
}

TEST(WorkerPool, GrowsForBlockedJobsAndShrinksWhenIdle)
{
    WorkerPool pool { WorkerPoolOptions { 512, std::chrono::milliseconds(20), QueuedOnStop::Abandon } };
    Gate gate;
    constexpr int jobs = 8;
    std::atomic<int> started { 0 };
    std::atomic<int> finished { 0 };
    for (int i = 0; i < jobs; ++i) {
        pool.submit(
            [&] {
                ++started;
                gate.wait();
                ++finished;
            },
            [] {});
    }
    // Every job runs at once although all of them block.
    EXPECT_TRUE(eventually([&] { return started == jobs; }));
    EXPECT_EQ(pool.worker_count(), static_cast<std::size_t>(jobs));
    gate.open();
    EXPECT_TRUE(eventually([&] { return finished == jobs; }));
    EXPECT_TRUE(eventually([&] { return pool.worker_count() == 0; }));
}

TEST(WorkerPool, QueuesPastItsLimit)
{
    WorkerPool pool { WorkerPoolOptions { 2, std::chrono::seconds(10), QueuedOnStop::Abandon } };
    Gate gate;
    std::atomic<int> started { 0 };
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 5; ++i) {
        pool.submit(
            [&] {
                ++started;
                gate.wait();
                ++finished;
            },
            [] {});
    }
    EXPECT_TRUE(eventually([&] { return started == 2; }));
    EXPECT_EQ(pool.worker_count(), 2u);
    gate.open();
    EXPECT_TRUE(eventually([&] { return finished == 5; }));
}

} // namespace
} // namespace korvane
