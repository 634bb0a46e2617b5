#include "korvane/service_call.h"

#include "support/loopback_server.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace korvane {
namespace {

using testing::Gate;
using Outcome = Result<int, KorvaneError>;

KorvaneService any_service()
{
    return std::move(KorvaneService::create({ "http://127.0.0.1:9/v1", "", 1000 })).value();
}

// Waits, up to a generous bound, for a condition that the pool reaches by itself.
template <class Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 400 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

TEST(RunKorvaneBlocking, HandsTheResultOverFromAWorker)
{
    WorkerPool pool { blocking_call_workers() };
    std::promise<std::pair<Outcome, std::thread::id>> delivered;
    auto caller = std::this_thread::get_id();
    run_korvane_blocking(
        pool, any_service(),
        [](KorvaneService const& service) -> Outcome { return static_cast<int>(service.config().timeout_ms); },
        [&](Outcome outcome) {
            delivered.set_value({ std::move(outcome), std::this_thread::get_id() });
        });

    auto [outcome, worker] = delivered.get_future().get();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 1000);
    EXPECT_NE(worker, caller);
}

TEST(RunKorvaneBlocking, PassesTheCallsOwnErrorThrough)
{
    WorkerPool pool { blocking_call_workers() };
    std::promise<Outcome> delivered;
    run_korvane_blocking(
        pool, any_service(),
        [](KorvaneService const&) -> Outcome {
            return KorvaneError::from_response(KorvaneErrorCode::NotFound, "gone", 404);
        },
        [&](Outcome outcome) { delivered.set_value(std::move(outcome)); });
    auto outcome = delivered.get_future().get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), KorvaneError::from_response(KorvaneErrorCode::NotFound, "gone", 404));
}

TEST(RunKorvaneBlocking, AWorkerThatFailsGivesWorkerStopped)
{
    WorkerPool pool { blocking_call_workers() };
    std::promise<Outcome> delivered;
    run_korvane_blocking(
        pool, any_service(), [](KorvaneService const&) -> Outcome { throw std::runtime_error("boom"); },
        [&](Outcome outcome) { delivered.set_value(std::move(outcome)); });
    auto outcome = delivered.get_future().get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), KorvaneError::backend("Korvane request worker stopped"));

    // The pool keeps serving.
    std::promise<Outcome> next;
    run_korvane_blocking(
        pool, any_service(), [](KorvaneService const&) -> Outcome { return 1; },
        [&](Outcome outcome) { next.set_value(std::move(outcome)); });
    EXPECT_TRUE(next.get_future().get());
}

TEST(WorkerPool, ShutdownFailsUnstartedJobsAndWaitsForRunningOnes)
{
    auto pool = std::make_unique<WorkerPool>(blocking_call_workers(1));
    Gate gate;
    std::atomic<bool> running { false };
    std::promise<Outcome> first;
    std::promise<Outcome> second;
    run_korvane_blocking(
        *pool, any_service(),
        [&](KorvaneService const&) -> Outcome {
            running = true;
            gate.wait();
            return 1;
        },
        [&](Outcome outcome) { first.set_value(std::move(outcome)); });
    run_korvane_blocking(
        *pool, any_service(), [](KorvaneService const&) -> Outcome { return 2; },
        [&](Outcome outcome) { second.set_value(std::move(outcome)); });
    ASSERT_TRUE(eventually([&] { return running.load(); }));

    std::thread stopper([&] { pool.reset(); });
    auto dropped = second.get_future().get();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), KorvaneError::backend("Korvane request worker stopped"));
    gate.open();
    stopper.join();
    auto finished = first.get_future().get();
    ASSERT_TRUE(finished);
    EXPECT_EQ(*finished, 1);
}

} // namespace
} // namespace korvane
