#pragma once

#include "korvane/error.h"
#include "korvane/service.h"
#include "korvane/service_call.h"
#include "platform/poisonable_mutex.h"
#include "platform/result.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace korvane {

// The shared application state: the one service client behind a lock.
struct AppState {
    explicit AppState(KorvaneService service)
        : korvane(std::move(service))
    {
    }

    PoisonableMutex<KorvaneService> korvane;
};

using KorvaneGuard = PoisonableMutex<KorvaneService>::Guard;

// Locks the service for a command; "Korvane service state is unavailable"
// once a holder has failed (the mark stays).
Result<KorvaneGuard, KorvaneError> lock_korvane(AppState& state);

// A copy of the service taken under the lock, for a call made without it.
Result<KorvaneService, KorvaneError> copy_korvane(AppState& state);

// An asynchronous service command, on the worker that took it: copy the
// service under the lock, release it, and run `call` on the copy, so a call
// that waits long holds no one else up. The call's result, the lock's error,
// or "Korvane request worker stopped" when the call throws. Rows reach it
// through `ServiceRows::async_row`; only the MCP desktop sign-in calls it
// itself, as that call answers the page through its responder (the address
// to open by hand) before it ends.
template <class Call>
std::invoke_result_t<Call&, KorvaneService const&> run_korvane_unlocked(AppState& state, Call call)
{
    auto service = copy_korvane(state);
    if (!service)
        return std::move(service).error();
    return run_korvane_call(*service, call);
}

// A synchronous command that waits beside the others: copy the service under
// the lock on the command's own thread, then run `call` on a worker of
// `workers` and hand its result to `done`, exactly once. `done` gets the
// call's result, the lock's error (on the calling thread, nothing having been
// sent), or "Korvane request worker stopped" when the call throws or its
// worker never runs it. The caller's thread does not wait for the call.
//
// Call: (KorvaneService const&) -> Result<T, KorvaneError>; Done: (that Result) -> void.
template <class Call, class Done>
void run_korvane_blocking(AppState& state, TaskExecutor& workers, Call call, Done done)
{
    using Outcome = std::invoke_result_t<Call&, KorvaneService const&>;
    auto service = copy_korvane(state);
    if (!service) {
        done(Outcome(std::move(service).error()));
        return;
    }
    struct Job {
        KorvaneService service;
        Call call;
        Done done;
    };
    auto job = std::make_shared<Job>(Job { std::move(service).value(), std::move(call), std::move(done) });
    workers.submit([job] { job->done(run_korvane_call(job->service, job->call)); },
        [job] { job->done(Outcome(worker_stopped_error())); });
}

} // namespace korvane
