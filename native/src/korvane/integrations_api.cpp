/*
 * Maps each integration call to one HTTP request: a verb, a path under /integrations, the caller's
 * access token and the record the answer is decoded into. Calls with a fixed path go straight to
 * the service. Those that name a connection or a managed app first turn the id or key into a path,
 * and return that step's error without sending anything. Tokens to be stored travel in small
 * private body records, and no state is kept between calls.
 */
#include "korvane/integrations_api.h"

#include "korvane/paths.h"

namespace korvane {

namespace {

// Shared by the workspace and the personal token calls: the two bodies look alike, and only the
// request path tells the server whose token it is.
struct NotionTokenBody {
    std::string label;
    std::string notion_token;

    static constexpr std::string_view record_name = "NotionTokenBody";
    // The quoted names are the JSON keys the server reads. Renaming a member leaves the request as
    // it was; changing a quoted name changes it.
    static constexpr auto fields = std::tuple {
        field(&NotionTokenBody::label, "label"),
        field(&NotionTokenBody::notion_token, "notion_token"),
    };
};

struct SlackBotTokenBody {
    std::string label;
    std::string bot_token;

    static constexpr std::string_view record_name = "SlackBotTokenBody";
    static constexpr auto fields = std::tuple {
        field(&SlackBotTokenBody::label, "label"),
        field(&SlackBotTokenBody::bot_token, "bot_token"),
    };
};

// Unlike the Notion and Slack bodies this one has no label: the whole body is {"token":"…"}.
struct GithubTokenBody {
    std::string token;

    static constexpr std::string_view record_name = "GithubTokenBody";
    static constexpr auto fields = std::tuple { field(&GithubTokenBody::token, "token") };
};

// The path of one existing connection, shared by update and delete, which differ only in the verb
// and the body. An id "c1" gives /integrations/mcp/c1; an id that id_segment refuses gives its
// error instead.
Result<std::string, KorvaneError> connection_path(std::string_view connection_id)
{
    auto segment = id_segment(connection_id, "connectionId");
    if (!segment)
        return std::move(segment).error();
    return "/integrations/mcp/" + *segment;
}

// The path of one managed app, used to connect it with POST and to disconnect it with DELETE. A
// key "github" gives /integrations/mcp/apps/github.
Result<std::string, KorvaneError> app_path(std::string_view app_key)
{
    auto segment = id_segment(app_key, "appKey");
    if (!segment)
        return std::move(segment).error();
    return "/integrations/mcp/apps/" + *segment;
}

} // namespace

Result<IntegrationSettingsStatus, KorvaneError> integration_settings_status(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<IntegrationSettingsStatus>("/integrations/status", access_token);
}

Result<GoogleIntegrationStatus, KorvaneError> google_integration_status(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<GoogleIntegrationStatus>("/integrations/google", access_token);
}

Result<void, KorvaneError> google_integration_disconnect(KorvaneService const& service, std::string_view access_token)
{
    return service.delete_json("/integrations/google", access_token);
}

Result<MicrosoftIntegrationStatus, KorvaneError> microsoft_integration_status(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<MicrosoftIntegrationStatus>("/integrations/microsoft", access_token);
}

Result<void, KorvaneError> microsoft_integration_disconnect(
    KorvaneService const& service, std::string_view access_token)
{
    return service.delete_json("/integrations/microsoft", access_token);
}

Result<NotionConnectionStatus, KorvaneError> notion_connection_status(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<NotionConnectionStatus>("/integrations/notion/status", access_token);
}

// The label and the token are taken by value and moved into the body, so a caller that is done
// with its strings can move them in and avoid a copy. The answer is the same status record that
// notion_connection_status reads, so no second request is needed to show the new state.
Result<NotionConnectionStatus, KorvaneError> notion_configure_token(
    KorvaneService const& service, std::string_view access_token, std::string label, std::string notion_token)
{
    return service.post_json<NotionConnectionStatus>("/integrations/notion/internal-token", access_token,
        NotionTokenBody { std::move(label), std::move(notion_token) });
}

Result<void, KorvaneError> notion_disconnect(KorvaneService const& service, std::string_view access_token)
{
    return service.delete_json("/integrations/notion", access_token);
}

Result<NotionConnectionStatus, KorvaneError> notion_personal_connection_status(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<NotionConnectionStatus>("/integrations/notion/personal/status", access_token);
}

// The personal paths do not share one prefix: the token goes to
// /integrations/notion/personal-token, while status and disconnect live under
// /integrations/notion/personal. A common base path would break one of them.
Result<NotionConnectionStatus, KorvaneError> notion_configure_personal_token(
    KorvaneService const& service, std::string_view access_token, std::string label, std::string notion_token)
{
    return service.post_json<NotionConnectionStatus>("/integrations/notion/personal-token", access_token,
        NotionTokenBody { std::move(label), std::move(notion_token) });
}

Result<void, KorvaneError> notion_personal_disconnect(KorvaneService const& service, std::string_view access_token)
{
    return service.delete_json("/integrations/notion/personal", access_token);
}

Result<SlackConnectionStatus, KorvaneError> slack_connection_status(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<SlackConnectionStatus>("/integrations/slack/status", access_token);
}

Result<SlackConnectionStatus, KorvaneError> slack_configure_bot_token(
    KorvaneService const& service, std::string_view access_token, std::string label, std::string bot_token)
{
    return service.post_json<SlackConnectionStatus>(
        "/integrations/slack/bot-token", access_token, SlackBotTokenBody { std::move(label), std::move(bot_token) });
}

Result<std::vector<McpConnection>, KorvaneError> mcp_connection_list(
    KorvaneService const& service, std::string_view access_token)
{
    // The answer is decoded as a bare list of connections, with no record around it.
    return service.get_json<std::vector<McpConnection>>("/integrations/mcp", access_token);
}

Result<McpConnection, KorvaneError> mcp_connection_create(
    KorvaneService const& service, std::string_view access_token, McpConnectionRequest const& request)
{
    // Same path as the list call; the verb alone makes it a creation.
    return service.post_json<McpConnection>("/integrations/mcp", access_token, request);
}

Result<McpConnection, KorvaneError> mcp_connection_update(KorvaneService const& service, std::string_view access_token,
    std::string_view connection_id, McpConnectionUpdateRequest const& request)
{
    auto path = connection_path(connection_id);
    if (!path)
        return std::move(path).error();
    // The type of the request decides which keys are sent. A McpConnectionRequest in its place
    // would write its empty values as null, and so name keys the caller never meant to change.
    return service.patch_json<McpConnection>(*path, access_token, request);
}

Result<void, KorvaneError> mcp_connection_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view connection_id)
{
    auto path = connection_path(connection_id);
    if (!path)
        return std::move(path).error();
    // Success carries no value, so a caller that shows the connections has to drop this one itself
    // or ask for the list again.
    return service.delete_json(*path, access_token);
}

Result<std::vector<ManagedMcpApp>, KorvaneError> managed_mcp_app_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<std::vector<ManagedMcpApp>>("/integrations/mcp/apps", access_token);
}

Result<ManagedMcpApp, KorvaneError> managed_mcp_app_connect(
    KorvaneService const& service, std::string_view access_token, std::string_view app_key)
{
    auto path = app_path(app_key);
    if (!path)
        return std::move(path).error();
    // The overload without a request argument, as the app is named by the path alone.
    return service.post_json<ManagedMcpApp>(*path, access_token);
}

Result<void, KorvaneError> managed_mcp_app_disconnect(
    KorvaneService const& service, std::string_view access_token, std::string_view app_key)
{
    auto path = app_path(app_key);
    if (!path)
        return std::move(path).error();
    return service.delete_json(*path, access_token);
}

// Stores the token for one particular app, so the key "github" is part of the fixed path and
// app_path is not needed. The answer is that app's record, the same type managed_mcp_app_connect
// returns.
Result<ManagedMcpApp, KorvaneError> managed_github_mcp_token(
    KorvaneService const& service, std::string_view access_token, std::string token)
{
    return service.post_json<ManagedMcpApp>(
        "/integrations/mcp/apps/github/token", access_token, GithubTokenBody { std::move(token) });
}

} // namespace korvane
