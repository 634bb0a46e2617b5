#include "lib/commands/auth.h"

#include "korvane/auth_api.h"
#include "lib/command_table.h"
#include "lib/commands/refresh_token.h"
#include "lib/commands/service_rows.h"
#include "lib/commands/token_exchanges.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

namespace {

// A token of nothing but blanks signs nobody in: kept, it would stand in the keychain for the spent one.
bool usable_token(std::string_view token)
{
    return std::any_of(token.begin(), token.end(), [](unsigned char c) { return !std::isspace(c); });
}

// The server spends the presented token as it answers: the answer is awaited through the end of the program,
// and the rotated token is in the keychain before anyone hears of it, so that a window closed meanwhile does
// not leave the spent one to be sent at the next start. An answer without a usable token replaces nothing.
Result<AuthResponse, KorvaneError> refresh(
    KorvaneService const& service, RefreshTokenItem& item, std::string const& presented)
{
    TokenExchanges::Refresh exchange(item.exchanges(), presented);
    auto refreshed = auth_refresh(service.finishing_at_end(), presented);
    if (refreshed && !usable_token(refreshed->tokens.refresh_token))
        return KorvaneError::backend("Korvane returned invalid auth JSON");
    if (!refreshed)
        return refreshed;
    exchange.answered(refreshed->tokens.refresh_token);
    item.keep_rotated(server_origin(service.config().base_url), presented, refreshed->tokens.refresh_token);
    return refreshed;
}

} // namespace

void register_auth_commands(CommandTable& table, AppState& state, RefreshTokenItem& refresh_token)
{
    ServiceRows const rows = service_rows(table, state);

    table.add(rows.async_row("korvane_auth_login", command_args(text("email"), text("password")),
        [](KorvaneService const& service, std::string email, std::string password) {
            return auth_login(service, AuthLoginRequest { std::move(email), std::move(password) });
        }));

    table.add(rows.async_row("korvane_auth_register",
        command_args(text("email"), text("inviteKey"), text("password"), optional_text("fullName")),
        [](KorvaneService const& service, std::string email, std::string invite_key, std::string password,
            std::optional<std::string> full_name) {
            return auth_register(service,
                AuthRegisterRequest {
                    std::move(email), std::move(invite_key), std::move(password), std::move(full_name) });
        }));

    table.add(rows.async_row("korvane_auth_refresh", command_args(text("refreshToken")),
        [&refresh_token](
            KorvaneService const& service, std::string token) { return refresh(service, refresh_token, token); }));

    // A sign-out the user asked for reaches the server even as the window closes, with the token that a refresh
    // still out rotates the one asked for to.
    table.add(rows.async_row("korvane_auth_logout", command_args(text("refreshToken")),
        [&refresh_token](KorvaneService const& service, std::string token) {
            TokenExchanges::SignOut sign_out(refresh_token.exchanges(), std::move(token));
            return auth_logout(service.finishing_at_end(), sign_out.presented());
        }));

    table.add(
        rows.async_row("korvane_auth_config", [](KorvaneService const& service) { return auth_config(service); }));

    table.add(rows.async_row("korvane_health", [](KorvaneService const& service) { return service.health(); }));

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
