#pragma once

#include "korvane/error.h"
#include "korvane/service.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvane {

// Threads for calls that block (HTTP calls, a desktop sign-in waiting minutes
// for the browser). A job goes to an idle worker, or to a new one while there
// are fewer than `max_threads`; a worker idle for `keep_alive` ends.
class BlockingPool {
public:
    explicit BlockingPool(
        std::size_t max_threads = 512, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    BlockingPool(BlockingPool const&) = delete;
    BlockingPool& operator=(BlockingPool const&) = delete;
    // Drops the jobs not started (running their `abandoned`) and waits for the running ones.
    ~BlockingPool();

    // Runs `job` on a worker. `abandoned` runs in its place when the job is
    // dropped unstarted: the pool is shutting down or no worker can be started.
    void submit(std::function<void()> job, std::function<void()> abandoned);

    // Workers alive now, busy or idle.
    std::size_t thread_count() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

inline KorvaneError worker_stopped_error()
{
    return KorvaneError::backend("Korvane request worker stopped");
}

// Runs `call` with the service on a blocking worker and hands its result to
// `done`, exactly once, on that worker. When the worker ends without a result
// (the call threw, or it never ran) `done` gets "Korvane request worker stopped".
// The caller's thread does not wait.
//
// Call: (KorvaneService const&) -> Result<T, KorvaneError>; Done: (that Result) -> void.
template <class Call, class Done>
void run_korvane_blocking(BlockingPool& pool, KorvaneService service, Call call, Done done)
{
    using Outcome = std::invoke_result_t<Call&, KorvaneService const&>;
    struct Job {
        KorvaneService service;
        Call call;
        Done done;
    };
    auto job = std::make_shared<Job>(Job { std::move(service), std::move(call), std::move(done) });
    pool.submit(
        [job] {
            std::optional<Outcome> outcome;
            try {
                outcome.emplace(job->call(job->service));
            } catch (...) {
            }
            if (!outcome)
                outcome.emplace(worker_stopped_error());
            job->done(std::move(*outcome));
        },
        [job] { job->done(Outcome(worker_stopped_error())); });
}

} // namespace korvane
