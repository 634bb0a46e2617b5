/*
 * Cancels what the workers may be waiting on, then stops them.
 */
#include "lib/program_end.h"

namespace korvane {

bool end_calls(LibsecretStore& keychain, AppState& state, std::initializer_list<WorkerPool*> workers,
    std::chrono::steady_clock::time_point deadline)
{
    keychain.cancel_calls();
    if (auto service = copy_korvane(state))
        service->stop_transfers();
    bool ended = true;
    // stop_until stands before && so that a late pool does not keep the following ones from being
    // stopped.
    for (WorkerPool* pool : workers)
        ended = pool->stop_until(deadline) && ended;
    return ended;
}

} // namespace korvane
