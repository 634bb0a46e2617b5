#pragma once

#include "base/worker_pool.h"
#include "korvane/error.h"
#include "korvane/service.h"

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

} // namespace korvane
