#pragma once

// The integration endpoints: the combined status, the personal Google and
// Microsoft connections, Notion and Slack tokens, MCP server connections and
// the managed MCP apps. (The desktop sign-ins through the browser live apart.)

#include "korvane/error.h"
#include "korvane/records/integrations.h"
#include "korvane/records/mcp.h"
#include "korvane/service.h"
#include "platform/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

Result<IntegrationSettingsStatus, KorvaneError> integration_settings_status(
    KorvaneService const& service, std::string_view access_token);

Result<GoogleIntegrationStatus, KorvaneError> google_integration_status(
    KorvaneService const& service, std::string_view access_token);

Result<void, KorvaneError> google_integration_disconnect(KorvaneService const& service, std::string_view access_token);

Result<MicrosoftIntegrationStatus, KorvaneError> microsoft_integration_status(
    KorvaneService const& service, std::string_view access_token);

Result<void, KorvaneError> microsoft_integration_disconnect(
    KorvaneService const& service, std::string_view access_token);

// The workspace's Notion token.
Result<NotionConnectionStatus, KorvaneError> notion_connection_status(
    KorvaneService const& service, std::string_view access_token);
Result<NotionConnectionStatus, KorvaneError> notion_configure_token(
    KorvaneService const& service, std::string_view access_token, std::string label, std::string notion_token);
Result<void, KorvaneError> notion_disconnect(KorvaneService const& service, std::string_view access_token);

// The user's own Notion token.
Result<NotionConnectionStatus, KorvaneError> notion_personal_connection_status(
    KorvaneService const& service, std::string_view access_token);
Result<NotionConnectionStatus, KorvaneError> notion_configure_personal_token(
    KorvaneService const& service, std::string_view access_token, std::string label, std::string notion_token);
Result<void, KorvaneError> notion_personal_disconnect(KorvaneService const& service, std::string_view access_token);

Result<SlackConnectionStatus, KorvaneError> slack_connection_status(
    KorvaneService const& service, std::string_view access_token);
Result<SlackConnectionStatus, KorvaneError> slack_configure_bot_token(
    KorvaneService const& service, std::string_view access_token, std::string label, std::string bot_token);

Result<std::vector<McpConnection>, KorvaneError> mcp_connection_list(
    KorvaneService const& service, std::string_view access_token);
// POST /integrations/mcp with all twelve keys, a none as null.
Result<McpConnection, KorvaneError> mcp_connection_create(
    KorvaneService const& service, std::string_view access_token, McpConnectionRequest const& request);
// PATCH /integrations/mcp/{id} with only the keys that have a value; the
// server keeps the rest.
Result<McpConnection, KorvaneError> mcp_connection_update(KorvaneService const& service, std::string_view access_token,
    std::string_view connection_id, McpConnectionUpdateRequest const& request);
Result<void, KorvaneError> mcp_connection_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view connection_id);

Result<std::vector<ManagedMcpApp>, KorvaneError> managed_mcp_app_list(
    KorvaneService const& service, std::string_view access_token);
// POST /integrations/mcp/apps/{key}, without a body.
Result<ManagedMcpApp, KorvaneError> managed_mcp_app_connect(
    KorvaneService const& service, std::string_view access_token, std::string_view app_key);
Result<void, KorvaneError> managed_mcp_app_disconnect(
    KorvaneService const& service, std::string_view access_token, std::string_view app_key);
// The GitHub token of the managed GitHub app.
Result<ManagedMcpApp, KorvaneError> managed_github_mcp_token(
    KorvaneService const& service, std::string_view access_token, std::string token);

} // namespace korvane
