#pragma once

#include "korvane/service_call.h"
#include "lib/app_state.h"

namespace korvane {

class CommandTable;

// The account commands. Sign-in, registration, refresh, sign-out, the sign-up
// rules and the health probe run on the task pool: each copies the service
// under the lock and makes its call unlocked on a blocking worker, so several
// can be in flight and a server switch meanwhile does not touch them. The
// profile and password changes are synchronous and hold the lock for their
// whole call.
void register_auth_commands(CommandTable& table, AppState& state, WorkerPool& pool);

} // namespace korvane
