#pragma once

#include "base/worker_pool.h"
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

// The workers for service calls: a call may block for minutes (a desktop
// sign-in waits on the browser), so the pool grows wide, and an idle worker
// ends after `keep_alive`. Calls not started when it stops fail.
inline WorkerPoolOptions blocking_call_workers(
    std::size_t max_workers = 512, std::chrono::milliseconds keep_alive = std::chrono::seconds(10))
{
    return { max_workers, keep_alive, QueuedOnStop::Abandon, "korvane-blocking" };
}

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
void run_korvane_blocking(WorkerPool& pool, KorvaneService service, Call call, Done done)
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
