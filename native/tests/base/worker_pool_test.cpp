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
    std::atomic<int> started { 0 };
    std::atomic<int> running { 0 };
    std::atomic<int> most_at_once { 0 };
    std::atomic<int> ran { 0 };
    for (int i = 0; i < 5; ++i) {
        pool.post([&] {
            int now = ++running;
            for (int most = most_at_once; now > most && !most_at_once.compare_exchange_weak(most, now);) { }
            ++started;
            release.wait();
            --running;
            ++ran;
        });
    }
    EXPECT_EQ(pool.worker_count(), 2u);
    // Both workers hold a job before any may end, so the most at once is the limit.
    ASSERT_TRUE(eventually([&] { return started == 2; }));
    release.open();
    pool.stop();
    EXPECT_EQ(ran.load(), 5);
    EXPECT_EQ(most_at_once.load(), 2);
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

TEST(WorkerPool, AStoppedPoolRefusesTasksAndOnlySubmitRunsTheirAbandonedStepInstead)
{
    WorkerPool pool;
    pool.stop();
    int ran = 0;
    int abandoned = 0;
    EXPECT_FALSE(pool.post([&] { ++ran; }, [&] { ++abandoned; }));
    EXPECT_EQ(abandoned, 0) << "a refused post leaves the answer to its caller";
    pool.submit([&] { ++ran; }, [&] { ++abandoned; });
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(ran, 0);
}

// A task that does not end holds a bounded stop only until its deadline; the
// stop answers whether every worker ended by then.
TEST(WorkerPool, AStopWithADeadlineSaysWhetherEveryWorkerEnded)
{
    auto gate = std::make_shared<Gate>();
    auto pool = std::make_unique<WorkerPool>(WorkerPoolOptions { 2 });
    std::atomic<bool> started { false };
    pool->post([gate, &started] {
        started = true;
        gate->wait();
    });
    pool->post([] {});
    ASSERT_TRUE(eventually([&] { return started.load(); }));

    auto now = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool->stop_until(now + std::chrono::milliseconds(50)));
    EXPECT_GE(std::chrono::steady_clock::now(), now + std::chrono::milliseconds(50));
    EXPECT_FALSE(pool->post([] {})) << "a pool past its stop refuses tasks";

    gate->open();
    EXPECT_TRUE(pool->stop_until(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
}

} // namespace
} // namespace korvane
