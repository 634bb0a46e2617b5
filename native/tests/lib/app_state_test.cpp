#include "lib/app_state.h"

#include "lib/command_table.h"

#include "lib/commands/service.h"
#include "support/loopback_server.h"

#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace korvane {
namespace {

using testing::Answer;
using testing::Gate;
using testing::LoopbackServer;
using testing::RecordedRequest;

KorvaneService service_on(std::string const& origin)
{
    return std::move(KorvaneService::create({ origin + "/v1", "docs", 5000 })).value();
}

void poison(AppState& state)
{
    try {
        auto guard = lock_korvane(state);
        ASSERT_TRUE(guard);
        throw std::runtime_error("holder fails");
    } catch (std::runtime_error const&) {
    }
}

TEST(PoisonableMutex, OnlyAHolderLeavingByAnExceptionPoisonsIt)
{
    PoisonableMutex<int> mutex(1);
    {
        auto guard = mutex.lock();
        ASSERT_TRUE(guard);
        **guard = 2;
        // An exception thrown and caught while the guard is held leaves it clean.
        try {
            throw 1;
        } catch (int) {
        }
    }
    EXPECT_FALSE(mutex.is_poisoned());
    try {
        auto guard = mutex.lock();
        throw 1;
    } catch (int) {
    }
    EXPECT_TRUE(mutex.is_poisoned());
    EXPECT_FALSE(mutex.lock());
    // Poisoned, the lock is released again and the mark stays.
    EXPECT_FALSE(mutex.lock());
    EXPECT_EQ(*mutex.lock_ignoring_poison(), 2);
}

TEST(AppState, PoisonedLockIsReportedAndStays)
{
    LoopbackServer server;
    AppState state(service_on(server.origin()));
    ASSERT_TRUE(lock_korvane(state));
    poison(state);

    auto unavailable = KorvaneError::backend("Korvane service state is unavailable");
    for (int i = 0; i < 2; ++i) {
        auto guard = lock_korvane(state);
        ASSERT_FALSE(guard);
        EXPECT_EQ(guard.error(), unavailable);
    }
    auto set = korvane_set_base_url(state, server.origin());
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), unavailable);

    std::promise<Result<HealthStatus, KorvaneError>> delivered;
    WorkerPool pool { async_command_workers() };
    run_korvane_blocking(
        state, pool, [](KorvaneService const& service) { return service.health(); },
        [&](Result<HealthStatus, KorvaneError> outcome) { delivered.set_value(std::move(outcome)); });
    auto outcome = delivered.get_future().get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), unavailable);
    EXPECT_TRUE(server.requests().empty());
}

TEST(SetBaseUrl, ReplacesTheServiceOnlyOnSuccess)
{
    LoopbackServer old_server([](RecordedRequest const&) { return Answer::json(200, R"({"status":"ok"})"); });
    LoopbackServer new_server([](RecordedRequest const&) { return Answer::json(200, R"({"status":"healthy"})"); });
    AppState state(service_on(old_server.origin()));

    auto rejected = korvane_set_base_url(state, new_server.origin() + "/api");
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error(), KorvaneError::backend("Enter the base URL only, without a path, query, or hash"));
    EXPECT_EQ((*lock_korvane(state))->config().base_url, old_server.origin() + "/v1");

    KorvaneService taken_before = *copy_korvane(state);
    ASSERT_TRUE(korvane_set_base_url(state, " " + new_server.origin() + "/ "));
    auto health = (*lock_korvane(state))->health();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, "healthy");
    EXPECT_EQ(health->base_url, new_server.origin() + "/v1");
    EXPECT_EQ(health->root, "docs");
    EXPECT_EQ(new_server.requests().at(0).target, "/v1/health");

    // A copy taken before the switch still talks to the old server.
    auto old_health = taken_before.health();
    ASSERT_TRUE(old_health);
    EXPECT_EQ(old_health->base_url, old_server.origin() + "/v1");
    EXPECT_EQ(old_server.requests().size(), 1u);
}

// What happened, in the order it happened, from the threads that saw it.
class OrderLog {
public:
    void note(std::string what)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(what));
    }
    std::vector<std::string> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
};

// Answers at once, except for targets whose gate the test holds; notes each
// request as it arrives (before its gate).
struct GatedServer {
    Gate first;
    Gate second;
    OrderLog order;
    LoopbackServer server { [this](RecordedRequest const& request) {
        order.note("received " + request.target);
        Answer answer = Answer::json(200, "{}");
        if (request.target == "/v1/first")
            answer.before_answer = [this] { first.wait(); };
        if (request.target == "/v1/second")
            answer.before_answer = [this] { second.wait(); };
        return answer;
    } };
};

// The order is noted by the callers once their answers are in hand, and each
// step causes the next, so the log's order is the order of the calls.
TEST(AppState, SynchronousCallsRunOneAtATime)
{
    GatedServer gated;
    AppState state(service_on(gated.server.origin()));
    auto sync_call = [&](std::string path) {
        auto guard = lock_korvane(state);
        ASSERT_TRUE(guard);
        EXPECT_TRUE((*guard)->get_json<nlohmann::json>(path, "t"));
        gated.order.note("answered /v1" + path);
    };

    std::thread a(sync_call, "/first");
    ASSERT_TRUE(gated.server.wait_for_requests(1));
    std::thread b(sync_call, "/other");
    // Give the second call every chance to overtake before the first one ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    gated.first.open();
    a.join();
    b.join();
    EXPECT_EQ(gated.order.entries(),
        (std::vector<std::string> {
            "received /v1/first", "answered /v1/first", "received /v1/other", "answered /v1/other" }));
}

TEST(AppState, AsynchronousCallWaitsForTheLockThenRunsOnItsCopy)
{
    GatedServer gated;
    AppState state(service_on(gated.server.origin()));
    WorkerPool pool { async_command_workers() };

    // A synchronous call holds the lock while its request waits at the server.
    std::thread sync_first([&] {
        auto guard = lock_korvane(state);
        EXPECT_TRUE((*guard)->get_json<nlohmann::json>("/first", "t"));
        gated.order.note("answered /v1/first");
    });
    ASSERT_TRUE(gated.server.wait_for_requests(1));

    std::promise<Result<nlohmann::json, KorvaneError>> delivered;
    std::thread async_start([&] {
        run_korvane_blocking(
            state, pool, [](KorvaneService const& service) { return service.get_json<nlohmann::json>("/second", "t"); },
            [&](Result<nlohmann::json, KorvaneError> outcome) { delivered.set_value(std::move(outcome)); });
    });
    // Give the asynchronous call every chance to go out before the lock is free.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    gated.first.open();
    sync_first.join();
    async_start.join();
    ASSERT_TRUE(gated.server.wait_for_requests(2));

    // The asynchronous request now waits at the server without the lock:
    // a later synchronous call goes straight through.
    {
        auto guard = lock_korvane(state);
        ASSERT_TRUE(guard);
        EXPECT_TRUE((*guard)->get_json<nlohmann::json>("/third", "t"));
        gated.order.note("answered /v1/third");
    }
    gated.second.open();
    EXPECT_TRUE(delivered.get_future().get());
    gated.order.note("answered /v1/second");
    EXPECT_EQ(gated.order.entries(),
        (std::vector<std::string> { "received /v1/first", "answered /v1/first", "received /v1/second",
            "received /v1/third", "answered /v1/third", "answered /v1/second" }));
}

// Wide, with idle workers ending, and calls not started when it stops failing,
// as the workers of the asynchronous commands are.
WorkerPoolOptions call_workers(std::size_t max_workers = 512)
{
    return { max_workers, std::chrono::seconds(10), QueuedOnStop::Abandon };
}

using Outcome = Result<int, KorvaneError>;

TEST(RunKorvaneBlocking, HandsTheResultOverFromAWorker)
{
    WorkerPool pool { call_workers() };
    AppState state(service_on("http://127.0.0.1:9"));
    std::promise<std::pair<Outcome, std::thread::id>> delivered;
    auto caller = std::this_thread::get_id();
    run_korvane_blocking(
        state, pool,
        [](KorvaneService const& service) -> Outcome { return static_cast<int>(service.config().timeout_ms); },
        [&](Outcome outcome) {
            delivered.set_value({ std::move(outcome), std::this_thread::get_id() });
        });

    auto [outcome, worker] = delivered.get_future().get();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 5000);
    EXPECT_NE(worker, caller);
}

TEST(RunKorvaneBlocking, PassesTheCallsOwnErrorThrough)
{
    WorkerPool pool { call_workers() };
    AppState state(service_on("http://127.0.0.1:9"));
    std::promise<Outcome> delivered;
    run_korvane_blocking(
        state, pool,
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
    WorkerPool pool { call_workers() };
    AppState state(service_on("http://127.0.0.1:9"));
    std::promise<Outcome> delivered;
    run_korvane_blocking(
        state, pool, [](KorvaneService const&) -> Outcome { throw std::runtime_error("boom"); },
        [&](Outcome outcome) { delivered.set_value(std::move(outcome)); });
    auto outcome = delivered.get_future().get();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), KorvaneError::backend("Korvane request worker stopped"));

    // The pool keeps serving.
    std::promise<Outcome> next;
    run_korvane_blocking(
        state, pool, [](KorvaneService const&) -> Outcome { return 1; },
        [&](Outcome outcome) { next.set_value(std::move(outcome)); });
    EXPECT_TRUE(next.get_future().get());
}

TEST(RunKorvaneBlocking, ShutdownFailsUnstartedCallsAndWaitsForRunningOnes)
{
    auto pool = std::make_unique<WorkerPool>(call_workers(1));
    AppState state(service_on("http://127.0.0.1:9"));
    Gate gate;
    std::promise<void> running;
    std::promise<Outcome> first;
    std::promise<Outcome> second;
    run_korvane_blocking(
        state, *pool,
        [&](KorvaneService const&) -> Outcome {
            running.set_value();
            gate.wait();
            return 1;
        },
        [&](Outcome outcome) { first.set_value(std::move(outcome)); });
    run_korvane_blocking(
        state, *pool, [](KorvaneService const&) -> Outcome { return 2; },
        [&](Outcome outcome) { second.set_value(std::move(outcome)); });
    running.get_future().wait();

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
