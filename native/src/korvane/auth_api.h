#pragma once

// The account endpoints: sign-in, registration, refresh, sign-out, the
// server's sign-up rules, the profile and the password. Sign-in,
// registration, refresh and the sign-up rules send no bearer token and fail
// to decode with "Korvane returned invalid auth JSON".

#include "korvane/error.h"
#include "korvane/records/account.h"
#include "korvane/service.h"
#include "platform/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// POST /auth/login with {email, password}.
Result<AuthResponse, KorvaneError> auth_login(KorvaneService const& service, AuthLoginRequest const& request);

// POST /auth/register with {email, invite_key, password, full_name}; an
// absent full name is sent as null.
Result<AuthResponse, KorvaneError> auth_register(KorvaneService const& service, AuthRegisterRequest const& request);

// POST /auth/refresh with {refresh_token}.
Result<AuthResponse, KorvaneError> auth_refresh(KorvaneService const& service, std::string_view refresh_token);

// POST /auth/logout with {refresh_token}; the answer's body is dropped.
Result<void, KorvaneError> auth_logout(KorvaneService const& service, std::string_view refresh_token);

// GET /auth/config.
Result<AuthConfigResponse, KorvaneError> auth_config(KorvaneService const& service);

// PATCH /auth/me with {full_name}, null when none is given.
Result<CurrentUser, KorvaneError> auth_update_current_user(
    KorvaneService const& service, std::string_view access_token, std::optional<std::string> const& full_name);

// POST /auth/me/password with {current_password, new_password}; the answer's body is dropped.
Result<void, KorvaneError> auth_change_password(KorvaneService const& service, std::string_view access_token,
    std::string_view current_password, std::string_view new_password);

} // namespace korvane
