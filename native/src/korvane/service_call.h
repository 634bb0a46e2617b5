#pragma once

#include "base/worker_pool.h"
#include "korvane/error.h"
#include "korvane/service.h"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvane {

inline KorvaneError worker_stopped_error()
{
    return KorvaneError::backend("Korvane request worker stopped");
}

// Runs `call` with the service on the current thread. A call that throws
// gives "Korvane request worker stopped", as one whose worker never ran it.
//
// Call: (KorvaneService const&) -> Result<T, KorvaneError>.
template <class Call>
std::invoke_result_t<Call&, KorvaneService const&> run_korvane_call(KorvaneService const& service, Call& call)
{
    using Outcome = std::invoke_result_t<Call&, KorvaneService const&>;
    std::optional<Outcome> outcome;
    try {
        outcome.emplace(call(service));
    } catch (...) {
    }
    if (!outcome)
        outcome.emplace(worker_stopped_error());
    return std::move(*outcome);
}

// Runs `call` with the service on a worker of `workers` and hands its result
// to `done`, exactly once, on that worker. When the worker ends without a
// result (the call threw, or it never ran) `done` gets "Korvane request
// worker stopped". The caller's thread does not wait.
//
// Done: (the call's Result) -> void.
template <class Call, class Done>
void run_korvane_blocking(TaskExecutor& workers, KorvaneService service, Call call, Done done)
{
    using Outcome = std::invoke_result_t<Call&, KorvaneService const&>;
    struct Job {
        KorvaneService service;
        Call call;
        Done done;
    };
    auto job = std::make_shared<Job>(Job { std::move(service), std::move(call), std::move(done) });
    workers.submit([job] { job->done(run_korvane_call(job->service, job->call)); },
        [job] { job->done(Outcome(worker_stopped_error())); });
}

} // namespace korvane
