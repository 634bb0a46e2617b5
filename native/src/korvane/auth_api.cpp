/*
 * Maps the account operations to requests of two kinds. Those made without a signed-in user go
 * through the public calls, where the credentials or the refresh token travel as request data; the
 * profile and password changes go through user_call with an access token. The decode family passed
 * along selects how an unreadable answer is reported.
 */
#include "korvane/auth_api.h"

namespace korvane {

Result<AuthResponse, KorvaneError> auth_login(KorvaneService const& service, AuthLoginRequest const& request)
{
    return service.public_call<AuthResponse>(HttpMethod::Post, "/auth/login", request, DecodeFamily::Auth);
}

Result<AuthResponse, KorvaneError> auth_register(KorvaneService const& service, AuthRegisterRequest const& request)
{
    return service.public_call<AuthResponse>(HttpMethod::Post, "/auth/register", request, DecodeFamily::Auth);
}

// The refresh token is handed to send_public directly, with no request record, so the raw outcome
// has to go through finish to become an AuthResponse or an error. auth_logout takes the same two
// steps.
Result<AuthResponse, KorvaneError> auth_refresh(KorvaneService const& service, std::string_view refresh_token)
{
    return KorvaneService::finish<AuthResponse>(
        service.send_public(HttpMethod::Post, "/auth/refresh", refresh_token), DecodeFamily::Auth);
}

Result<void, KorvaneError> auth_logout(KorvaneService const& service, std::string_view refresh_token)
{
    return KorvaneService::finish<void>(
        service.send_public(HttpMethod::Post, "/auth/logout", refresh_token), DecodeFamily::Auth);
}

Result<AuthConfigResponse, KorvaneError> auth_config(KorvaneService const& service)
{
    return service.public_call<AuthConfigResponse>(HttpMethod::Get, "/auth/config", NoBody {}, DecodeFamily::Auth);
}

Result<CurrentUser, KorvaneError> auth_update_current_user(
    KorvaneService const& service, std::string_view access_token, std::optional<std::string> const& full_name)
{
    // The key is present either way: no name gives null, while an empty name stays an empty
    // string. Both branches are json values because the conditional needs one common type.
    nlohmann::json body = { { "full_name", full_name ? nlohmann::json(*full_name) : nlohmann::json(nullptr) } };
    return service.user_call<CurrentUser>(HttpMethod::Patch, "/auth/me", access_token, body, DecodeFamily::Integration);
}

Result<void, KorvaneError> auth_change_password(KorvaneService const& service, std::string_view access_token,
    std::string_view current_password, std::string_view new_password)
{
    // nlohmann orders keys by bytes, which is also the order the body wants.
    nlohmann::json body = {
        { "current_password", std::string(current_password) },
        { "new_password", std::string(new_password) },
    };
    return service.user_call<void>(HttpMethod::Post, "/auth/me/password", access_token, body);
}

} // namespace korvane
