/*
 * Maps the account data exchanged with the service and the page to JSON: sign-in and registration
 * bodies, their answer, the sign-in configuration and the health status. Each struct holds plain
 * members plus a name and a constexpr tuple that ties member pointers to JSON keys, and the shared
 * record code works from that tuple. AuthResponse nests the token and user records, so a change to
 * either changes the answer too. There is no behaviour or validation here.
 */
#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The tokens are kept as opaque text, and nothing here tracks when they run out.
struct AuthTokens {
    std::string access_token;
    std::string refresh_token;
    // The braces start the number at zero, so a default-built record holds no indeterminate value.
    std::uint64_t expires_in {};
    std::string token_type;

    static constexpr std::string_view record_name = "AuthTokens";
    // Must stay below the data members: a static member's initializer can name only members
    // already declared. A new member also needs an entry here to get a JSON key.
    static constexpr auto fields = std::tuple {
        field(&AuthTokens::access_token, "access_token"),
        field(&AuthTokens::refresh_token, "refresh_token"),
        field(&AuthTokens::expires_in, "expires_in"),
        field(&AuthTokens::token_type, "token_type"),
    };
};

struct CurrentUser {
    std::string id;
    std::string email;
    // No value is distinct from an empty name, so test the optional and not the text.
    std::optional<std::string> full_name;
    std::string role;
    bool is_active {};
    std::string created_at;

    static constexpr std::string_view record_name = "CurrentUser";
    static constexpr auto fields = std::tuple {
        field(&CurrentUser::id, "id"),
        field(&CurrentUser::email, "email"),
        field(&CurrentUser::full_name, "full_name"),
        field(&CurrentUser::role, "role"),
        field(&CurrentUser::is_active, "is_active"),
        field(&CurrentUser::created_at, "created_at"),
    };
};

// The answer of sign-in, registration and token refresh.
struct AuthResponse {
    AuthTokens tokens;
    CurrentUser user;

    static constexpr std::string_view record_name = "AuthResponse";
    static constexpr auto fields = std::tuple {
        field(&AuthResponse::tokens, "tokens"),
        field(&AuthResponse::user, "user"),
    };
};

// Read with the server's snake_case keys, written to the page in camelCase.
struct AuthConfigResponse {
    bool registration_enabled {};
    std::vector<std::string> allowed_registration_domains;
    bool knowledge_events_enabled {};

    static constexpr std::string_view record_name = "AuthConfigResponse";
    static constexpr auto fields = std::tuple {
        field(&AuthConfigResponse::registration_enabled, "registration_enabled").written_as("registrationEnabled"),
        field(&AuthConfigResponse::allowed_registration_domains, "allowed_registration_domains")
            .written_as("allowedRegistrationDomains"),
        field(&AuthConfigResponse::knowledge_events_enabled, "knowledge_events_enabled")
            .written_as("knowledgeEventsEnabled"),
    };
};

// Built natively from the health answer and the service's configuration;
// only ever written.
struct HealthStatus {
    bool ok {};
    std::string status;
    // Its key is already camelCase in the tuple. Since the record is never read, one key is enough
    // and written_as is not needed.
    std::string base_url;
    std::string root;

    static constexpr std::string_view record_name = "HealthStatus";
    static constexpr auto fields = std::tuple {
        field(&HealthStatus::ok, "ok"),
        field(&HealthStatus::status, "status"),
        field(&HealthStatus::base_url, "baseUrl"),
        field(&HealthStatus::root, "root"),
    };
};

struct AuthLoginRequest {
    std::string email;
    std::string password;

    static constexpr std::string_view record_name = "AuthLoginRequest";
    static constexpr auto fields = std::tuple {
        field(&AuthLoginRequest::email, "email"),
        field(&AuthLoginRequest::password, "password"),
    };
};

struct AuthRegisterRequest {
    std::string email;
    // Not optional, unlike full_name, so the type can express a missing key only as an empty
    // string.
    std::string invite_key;
    std::string password;
    std::optional<std::string> full_name;

    static constexpr std::string_view record_name = "AuthRegisterRequest";
    static constexpr auto fields = std::tuple {
        field(&AuthRegisterRequest::email, "email"),
        field(&AuthRegisterRequest::invite_key, "invite_key"),
        field(&AuthRegisterRequest::password, "password"),
        field(&AuthRegisterRequest::full_name, "full_name"),
    };
};

} // namespace korvane
