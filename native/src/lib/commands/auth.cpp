#include "lib/commands/auth.h"

#include "korvane/auth_api.h"
#include "lib/command_table.h"
#include "lib/commands/refresh_token.h"
#include "lib/commands/service_rows.h"

#include <optional>
#include <string>
#include <utility>

namespace korvane {

void register_auth_commands(CommandTable& table, AppState& state, RefreshTokenItem& refresh_token)
{
    table.add(command_row("korvane_auth_login", CommandMode::Async, command_args(text("email"), text("password")),
        [&state](std::string email, std::string password) {
            return run_korvane_unlocked(state,
                [request = AuthLoginRequest { std::move(email), std::move(password) }](
                    KorvaneService const& service) { return auth_login(service, request); });
        }));

    table.add(command_row("korvane_auth_register", CommandMode::Async,
        command_args(text("email"), text("inviteKey"), text("password"), optional_text("fullName")),
        [&state](
            std::string email, std::string invite_key, std::string password, std::optional<std::string> full_name) {
            AuthRegisterRequest request { std::move(email), std::move(invite_key), std::move(password),
                std::move(full_name) };
            return run_korvane_unlocked(state, [request = std::move(request)](KorvaneService const& service) {
                return auth_register(service, request);
            });
        }));

    // The server spends the presented token as it answers: the answer is awaited through the end of the
    // program, and the rotated token is in the keychain before anyone hears of it, so that a window closed
    // meanwhile does not leave the spent one to be sent at the next start.
    table.add(command_row("korvane_auth_refresh", CommandMode::Async, command_args(text("refreshToken")),
        [&state, &refresh_token](std::string token) {
            return run_korvane_unlocked(
                state, [&refresh_token, token = std::move(token)](KorvaneService const& service) {
                    auto refreshed = auth_refresh(service.finishing_at_end(), token);
                    if (refreshed)
                        refresh_token.keep_rotated(
                            server_origin(service.config().base_url), token, refreshed->tokens.refresh_token);
                    return refreshed;
                });
        }));

    // A sign-out the user asked for reaches the server even as the window closes.
    table.add(command_row(
        "korvane_auth_logout", CommandMode::Async, command_args(text("refreshToken")), [&state](std::string token) {
            return run_korvane_unlocked(state, [token = std::move(token)](KorvaneService const& service) {
                return auth_logout(service.finishing_at_end(), token);
            });
        }));

    table.add(command_row("korvane_auth_config", CommandMode::Async, [&state] {
        return run_korvane_unlocked(state, [](KorvaneService const& service) { return auth_config(service); });
    }));

    table.add(command_row("korvane_health", CommandMode::Async, [&state] {
        return run_korvane_unlocked(state, [](KorvaneService const& service) { return service.health(); });
    }));

    ServiceRows const rows = service_rows(table, state);
    table.add(rows.row("korvane_auth_update_current_user", command_args(text("accessToken"), optional_text("fullName")),
        [](KorvaneService const& service, std::string token, std::optional<std::string> full_name) {
            return auth_update_current_user(service, token, full_name);
        }));

    table.add(rows.row("korvane_auth_change_password",
        command_args(text("accessToken"), text("currentPassword"), text("newPassword")),
        [](KorvaneService const& service, std::string token, std::string current_password, std::string new_password) {
            return auth_change_password(service, token, current_password, new_password);
        }));
}

} // namespace korvane
