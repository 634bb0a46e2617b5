#include "lib/commands/auth.h"

#include "korvane/auth_api.h"
#include "lib/command_table.h"

#include <optional>
#include <string>
#include <utility>

namespace korvane {

namespace {

// Runs `call` with a copy of the service on a blocking worker and answers
// the page with its result.
template <class Call>
void answer_from_worker(AppState& state, WorkerPool& pool, CommandResponder const& responder, Call call)
{
    run_korvane_blocking(
        state, pool, std::move(call), [responder](auto result) { responder.answer_with(std::move(result)); });
}

} // namespace

void register_auth_commands(CommandTable& table, AppState& state, WorkerPool& pool)
{
    table.add(
        deferred_command_row("korvane_auth_login", CommandMode::Async, command_args(text("email"), text("password")),
            [&state, &pool](std::string email, std::string password, CommandResponder const& responder) {
                answer_from_worker(state, pool, responder,
                    [request = AuthLoginRequest { std::move(email), std::move(password) }](
                        KorvaneService const& service) { return auth_login(service, request); });
            }));

    table.add(deferred_command_row("korvane_auth_register", CommandMode::Async,
        command_args(text("email"), text("inviteKey"), text("password"), optional_text("fullName")),
        [&state, &pool](std::string email, std::string invite_key, std::string password,
            std::optional<std::string> full_name, CommandResponder const& responder) {
            AuthRegisterRequest request { std::move(email), std::move(invite_key), std::move(password),
                std::move(full_name) };
            answer_from_worker(state, pool, responder, [request = std::move(request)](KorvaneService const& service) {
                return auth_register(service, request);
            });
        }));

    table.add(deferred_command_row("korvane_auth_refresh", CommandMode::Async, command_args(text("refreshToken")),
        [&state, &pool](std::string token, CommandResponder const& responder) {
            answer_from_worker(state, pool, responder,
                [token = std::move(token)](KorvaneService const& service) { return auth_refresh(service, token); });
        }));

    table.add(deferred_command_row("korvane_auth_logout", CommandMode::Async, command_args(text("refreshToken")),
        [&state, &pool](std::string token, CommandResponder const& responder) {
            answer_from_worker(state, pool, responder,
                [token = std::move(token)](KorvaneService const& service) { return auth_logout(service, token); });
        }));

    table.add(deferred_command_row(
        "korvane_auth_config", CommandMode::Async, [&state, &pool](CommandResponder const& responder) {
            answer_from_worker(
                state, pool, responder, [](KorvaneService const& service) { return auth_config(service); });
        }));

    table.add(
        deferred_command_row("korvane_health", CommandMode::Async, [&state, &pool](CommandResponder const& responder) {
            answer_from_worker(state, pool, responder, [](KorvaneService const& service) { return service.health(); });
        }));

    table.add(command_row("korvane_auth_update_current_user", CommandMode::Sync,
        command_args(text("accessToken"), optional_text("fullName")),
        [&state](std::string token, std::optional<std::string> full_name) -> Result<CurrentUser, KorvaneError> {
            auto guard = lock_korvane(state);
            if (!guard)
                return std::move(guard).error();
            return auth_update_current_user(**guard, token, full_name);
        }));

    table.add(command_row("korvane_auth_change_password", CommandMode::Sync,
        command_args(text("accessToken"), text("currentPassword"), text("newPassword")),
        [&state](
            std::string token, std::string current_password, std::string new_password) -> Result<void, KorvaneError> {
            auto guard = lock_korvane(state);
            if (!guard)
                return std::move(guard).error();
            return auth_change_password(**guard, token, current_password, new_password);
        }));
}

} // namespace korvane
