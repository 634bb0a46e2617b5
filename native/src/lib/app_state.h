#pragma once

#include "korvane/error.h"
#include "korvane/service.h"
#include "korvane/service_call.h"
#include "platform/poisonable_mutex.h"
#include "platform/result.h"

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

// The asynchronous service commands: copy the service under the lock, release
// it, and run `call` on a blocking worker; `done` gets the call's result, the
// lock's error, or "Korvane request worker stopped".
template <class Call, class Done> void run_korvane_blocking(AppState& state, WorkerPool& pool, Call call, Done done)
{
    auto service = copy_korvane(state);
    if (!service) {
        using Outcome = std::invoke_result_t<Call&, KorvaneService const&>;
        done(Outcome(std::move(service).error()));
        return;
    }
    run_korvane_blocking(pool, std::move(service).value(), std::move(call), std::move(done));
}

} // namespace korvane
