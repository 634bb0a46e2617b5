/*
 * Turns a failed lock into an error value; the copy uses the same acquisition, and its guard lives
 * until the copy is built.
 */
#include "lib/app_state.h"

namespace korvane {

Result<KorvaneGuard, KorvaneError> lock_korvane(AppState& state)
{
    auto guard = state.korvane.lock();
    if (!guard)
        return KorvaneError::backend("Korvane service state is unavailable");
    return std::move(guard).value();
}

Result<KorvaneService, KorvaneError> copy_korvane(AppState& state)
{
    auto guard = lock_korvane(state);
    if (!guard)
        return std::move(guard).error();
    return **guard;
}

} // namespace korvane
