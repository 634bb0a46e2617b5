/*
 * Plain structs and their field tables give the JSON shape of the records for connecting outside
 * accounts: status answers, sign-in addresses and the requests of the sign-in round trip. A table
 * pairs each member with its JSON key, so reading and writing go by the table and not by the
 * member's name. A desktop sign-in sends an auth URL request, opens the `url` that comes back and,
 * for Microsoft and MCP servers, goes on to an exchange request carrying the returned code.
 * Records of equal shape share their members through a base struct or an alias. Nothing here
 * checks what a text contains, so callers must judge values themselves.
 */
#pragma once

#include "base/record.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The personal Google or Microsoft connection; both records share one field
// table and differ only in the name their failure texts show.
struct OAuthIntegrationStatus {
    // The braces make a status built in C++ start as not connected. They do not make the key
    // optional: that would take std::optional or `.defaulted()` in the table, and this field has
    // neither.
    bool connected {};
    std::string provider;
    std::optional<std::string> email;
    // Not marked `.defaulted()`, unlike the lists in the knowledge records, so an account that is
    // not connected still needs a `scopes` key, with an empty list if there are none.
    std::vector<std::string> scopes;
    // Tells only whether a refresh token exists; the token itself has no field in this record.
    bool has_refresh_token {};
    std::optional<std::string> connected_at;
    std::optional<std::string> updated_at;
};

// Kept outside the struct so that both derived records can copy it. The entries point to members
// of the base, and such pointers also work on an object of a derived type. A member added to the
// base needs an entry here too, or it is neither read nor written for either provider.
inline constexpr auto oauth_integration_status_fields = std::tuple {
    field(&OAuthIntegrationStatus::connected, "connected"),
    field(&OAuthIntegrationStatus::provider, "provider"),
    field(&OAuthIntegrationStatus::email, "email"),
    field(&OAuthIntegrationStatus::scopes, "scopes"),
    field(&OAuthIntegrationStatus::has_refresh_token, "has_refresh_token"),
    field(&OAuthIntegrationStatus::connected_at, "connected_at"),
    field(&OAuthIntegrationStatus::updated_at, "updated_at"),
};

// A type of its own rather than an alias, because `record_name` belongs to the type: a bad Google
// answer and a bad Microsoft answer can then be told apart in the failure text. The base has no
// `record_name`, so it serves only as shared storage.
struct GoogleIntegrationStatus : OAuthIntegrationStatus {
    static constexpr std::string_view record_name = "GoogleIntegrationStatus";
    static constexpr auto fields = oauth_integration_status_fields;
};

struct MicrosoftIntegrationStatus : OAuthIntegrationStatus {
    static constexpr std::string_view record_name = "MicrosoftIntegrationStatus";
    static constexpr auto fields = oauth_integration_status_fields;
};

// `configured` is the one required key; the other eight are optional, so an answer of just
// {"configured": false} fits the record. Test `configured` before relying on `id` or `status`.
struct NotionConnectionStatus {
    bool configured {};
    std::optional<std::string> id;
    std::optional<std::string> credential_scope;
    std::optional<std::string> label;
    std::optional<std::string> status;
    std::optional<std::string> last_validated_at;
    std::optional<std::string> last_validation_error;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;

    static constexpr std::string_view record_name = "NotionConnectionStatus";
    static constexpr auto fields = std::tuple {
        field(&NotionConnectionStatus::configured, "configured"),
        field(&NotionConnectionStatus::id, "id"),
        field(&NotionConnectionStatus::credential_scope, "credential_scope"),
        field(&NotionConnectionStatus::label, "label"),
        field(&NotionConnectionStatus::status, "status"),
        field(&NotionConnectionStatus::last_validated_at, "last_validated_at"),
        field(&NotionConnectionStatus::last_validation_error, "last_validation_error"),
        field(&NotionConnectionStatus::created_at, "created_at"),
        field(&NotionConnectionStatus::updated_at, "updated_at"),
    };
};

// Follows the Notion record, with three team and bot fields added and no `credential_scope`. The
// two are separate structs, so a key common to both has to be changed in each.
struct SlackConnectionStatus {
    bool configured {};
    std::optional<std::string> id;
    std::optional<std::string> label;
    std::optional<std::string> status;
    std::optional<std::string> team_id;
    std::optional<std::string> team_name;
    std::optional<std::string> bot_user_id;
    std::optional<std::string> last_validated_at;
    std::optional<std::string> last_validation_error;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;

    static constexpr std::string_view record_name = "SlackConnectionStatus";
    static constexpr auto fields = std::tuple {
        field(&SlackConnectionStatus::configured, "configured"),
        field(&SlackConnectionStatus::id, "id"),
        field(&SlackConnectionStatus::label, "label"),
        field(&SlackConnectionStatus::status, "status"),
        field(&SlackConnectionStatus::team_id, "team_id"),
        field(&SlackConnectionStatus::team_name, "team_name"),
        field(&SlackConnectionStatus::bot_user_id, "bot_user_id"),
        field(&SlackConnectionStatus::last_validated_at, "last_validated_at"),
        field(&SlackConnectionStatus::last_validation_error, "last_validation_error"),
        field(&SlackConnectionStatus::created_at, "created_at"),
        field(&SlackConnectionStatus::updated_at, "updated_at"),
    };
};

// The four statuses in one answer, for the settings screen.
struct IntegrationSettingsStatus {
    // None of the four members is optional: an integration that is not set up is still present as
    // an object, with `connected` or `configured` false, and is not left out or null.
    GoogleIntegrationStatus google;
    MicrosoftIntegrationStatus microsoft;
    NotionConnectionStatus notion;
    SlackConnectionStatus slack;

    static constexpr std::string_view record_name = "IntegrationSettingsStatus";
    static constexpr auto fields = std::tuple {
        field(&IntegrationSettingsStatus::google, "google"),
        field(&IntegrationSettingsStatus::microsoft, "microsoft"),
        field(&IntegrationSettingsStatus::notion, "notion"),
        field(&IntegrationSettingsStatus::slack, "slack"),
    };
};

// The authorization address a desktop sign-in opens in the browser, used
// exactly as received. Three records with one field table.
struct AuthUrlResponse {
    std::string url;
};

// Shared by the three address records below in the same way as the OAuth status table, through a
// pointer to the base's member.
inline constexpr auto auth_url_response_fields = std::tuple {
    field(&AuthUrlResponse::url, "url"),
};

struct GoogleIntegrationAuthUrlResponse : AuthUrlResponse {
    static constexpr std::string_view record_name = "GoogleIntegrationAuthUrlResponse";
    static constexpr auto fields = auth_url_response_fields;
};

struct MicrosoftIntegrationAuthUrlResponse : AuthUrlResponse {
    static constexpr std::string_view record_name = "MicrosoftIntegrationAuthUrlResponse";
    static constexpr auto fields = auth_url_response_fields;
};

struct McpIntegrationAuthUrlResponse : AuthUrlResponse {
    static constexpr std::string_view record_name = "McpIntegrationAuthUrlResponse";
    static constexpr auto fields = auth_url_response_fields;
};

// Separate from the MCP request because only `runtime` is required here. The other three are
// optional but not marked `.omitted_when_absent()`, so an unset one is written as null rather than
// dropped from the body.
struct GoogleIntegrationAuthUrlRequest {
    std::string runtime;
    std::optional<std::string> redirect_uri;
    std::optional<std::string> code_challenge;
    std::optional<std::string> code_challenge_method;

    static constexpr std::string_view record_name = "GoogleIntegrationAuthUrlRequest";
    static constexpr auto fields = std::tuple {
        field(&GoogleIntegrationAuthUrlRequest::runtime, "runtime"),
        field(&GoogleIntegrationAuthUrlRequest::redirect_uri, "redirect_uri"),
        field(&GoogleIntegrationAuthUrlRequest::code_challenge, "code_challenge"),
        field(&GoogleIntegrationAuthUrlRequest::code_challenge_method, "code_challenge_method"),
    };
};

// The desktop sign-in URL request of an MCP server; the Microsoft one has the
// same four keys.
struct McpIntegrationAuthUrlRequest {
    std::string runtime;
    // Required here, along with both challenge fields, so a request without a PKCE challenge
    // cannot be read into this record.
    std::string redirect_uri;
    std::string code_challenge;
    std::string code_challenge_method;

    // The Microsoft request is an alias of this type, not a derived struct, so its failure texts
    // show this MCP name as well. It also means the two cannot be told apart by overloads or
    // template specializations.
    static constexpr std::string_view record_name = "McpIntegrationAuthUrlRequest";
    static constexpr auto fields = std::tuple {
        field(&McpIntegrationAuthUrlRequest::runtime, "runtime"),
        field(&McpIntegrationAuthUrlRequest::redirect_uri, "redirect_uri"),
        field(&McpIntegrationAuthUrlRequest::code_challenge, "code_challenge"),
        field(&McpIntegrationAuthUrlRequest::code_challenge_method, "code_challenge_method"),
    };
};

using MicrosoftIntegrationAuthUrlRequest = McpIntegrationAuthUrlRequest;

// The code exchange after a desktop sign-in; the Microsoft one has the same
// five keys.
struct McpIntegrationExchangeRequest {
    std::string runtime;
    std::string code;
    // In the OAuth code flow this is the value that comes back with the code, and it ties the
    // answer to the sign-in that was started.
    std::string state;
    // OAuth expects the same redirect address here as in the authorization request, so keep the
    // one sent earlier instead of building it anew.
    std::string redirect_uri;
    // The PKCE secret from which the earlier `code_challenge` was derived. It has to be kept from
    // the start of the sign-in until this exchange, since a newly made verifier would not match
    // the challenge.
    std::string code_verifier;

    static constexpr std::string_view record_name = "McpIntegrationExchangeRequest";
    static constexpr auto fields = std::tuple {
        field(&McpIntegrationExchangeRequest::runtime, "runtime"),
        field(&McpIntegrationExchangeRequest::code, "code"),
        field(&McpIntegrationExchangeRequest::state, "state"),
        field(&McpIntegrationExchangeRequest::redirect_uri, "redirect_uri"),
        field(&McpIntegrationExchangeRequest::code_verifier, "code_verifier"),
    };
};

using MicrosoftIntegrationExchangeRequest = McpIntegrationExchangeRequest;

} // namespace korvane
