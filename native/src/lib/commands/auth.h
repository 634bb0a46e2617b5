#pragma once

#include "korvane/service_call.h"
#include "lib/app_state.h"

namespace korvane {

class CommandTable;
class RefreshTokenItem;

// The account commands. Sign-in, registration, refresh, sign-out, the sign-up
// rules and the health probe run on the workers of the asynchronous commands:
// each copies the service under the lock and makes its call unlocked on the
// worker that took it, so several can be in flight and a server switch
// meanwhile does not touch them. The
// profile and password changes are synchronous and hold the lock for their
// whole call. A refresh the server answered keeps the rotated token in
// `refresh_token`'s keychain item; a refresh and a sign-out run on through
// the end of the program, within its deadline.
void register_auth_commands(CommandTable& table, AppState& state, RefreshTokenItem& refresh_token);

} // namespace korvane
