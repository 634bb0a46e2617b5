#pragma once

#include "korvane/error.h"
#include "korvane/service.h"
#include "lib/app_state.h"
#include "lib/command_table.h"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korvane {

// The body of a synchronous service command: locks the service, runs `call`
// on it and releases the lock once the call has returned, so these commands
// run one at a time. A poisoned lock fails with "Korvane service state is
// unavailable" and `call` is not run (nothing is sent).
template <class Call>
auto with_locked_service(AppState& state, Call&& call) -> std::invoke_result_t<Call&, KorvaneService const&>
{
    auto guard = lock_korvane(state);
    if (!guard)
        return std::move(guard).error();
    KorvaneService const& service = **guard;
    return call(service);
}

// A synchronous service command whose one argument is `accessToken`:
// `call(service, token)` under the lock.
template <class Call> CommandRow token_command_row(std::string name, AppState& state, Call call)
{
    return command_row(
        std::move(name), CommandMode::Sync, command_args(text("accessToken")), [&state, call](std::string token) {
            return with_locked_service(state, [&](KorvaneService const& service) { return call(service, token); });
        });
}

// A synchronous service command that takes `accessToken` and one id:
// `call(service, token, id)` under the lock.
template <class Call> CommandRow id_command_row(std::string name, std::string_view id_key, AppState& state, Call call)
{
    return command_row(std::move(name), CommandMode::Sync, command_args(text("accessToken"), text(id_key)),
        [&state, call](std::string token, std::string id) {
            return with_locked_service(state, [&](KorvaneService const& service) { return call(service, token, id); });
        });
}

} // namespace korvane
