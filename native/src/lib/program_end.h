#pragma once

#include "base/worker_pool.h"
#include "lib/app_state.h"
#include "lib/keychain/libsecret_store.h"

#include <chrono>
#include <initializer_list>

namespace korvane {

// The end of the program once its window has closed, so that it ends whatever is in flight: the keychain's
// calls are cancelled (a prompt one waits on is dismissed, except an unlock's, which stays with the user: see
// prompt_async in libsecret_store.cpp), the service's requests aborted. A refresh and a sign-out
// are left to finish, a refresh with the keeping of its rotated token (short of a prompt): the server has
// acted on them. Then `workers` stop, in their order, waiting no later than `deadline` for a call that does
// not end when cancelled (a keychain prompt the daemon never closes, a sign-in waiting on the browser). False
// when a worker still runs then: the program must end without it, before anything it uses is destroyed.
bool end_calls(LibsecretStore& keychain, AppState& state, std::initializer_list<WorkerPool*> workers,
    std::chrono::steady_clock::time_point deadline);

} // namespace korvane
