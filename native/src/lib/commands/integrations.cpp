#include "lib/commands/integrations.h"

#include "korvane/integrations_api.h"
#include "lib/command_table.h"
#include "lib/commands/locked_service.h"

namespace korvane {

namespace {

// A token command `call(service, token, label, secret)`; the secret's key
// differs per command.
template <class Call>
CommandRow token_setting_row(std::string name, std::string_view secret_key, AppState& state, Call call)
{
    return command_row(std::move(name), CommandMode::Sync,
        command_args(text("accessToken"), text("label"), text(secret_key)),
        [&state, call](std::string token, std::string label, std::string secret) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return call(service, token, std::move(label), std::move(secret));
            });
        });
}

} // namespace

void register_integration_commands(CommandTable& table, AppState& state)
{
    table.add(token_command_row("korvane_integration_settings_status", state, integration_settings_status));
    table.add(token_command_row("korvane_google_integration_status", state, google_integration_status));
    table.add(token_command_row("korvane_google_integration_disconnect", state, google_integration_disconnect));
    table.add(token_command_row("korvane_microsoft_integration_status", state, microsoft_integration_status));
    table.add(token_command_row("korvane_microsoft_integration_disconnect", state, microsoft_integration_disconnect));

    table.add(token_command_row("korvane_notion_connection_status", state, notion_connection_status));
    table.add(token_setting_row("korvane_notion_configure_token", "notionToken", state, notion_configure_token));
    table.add(token_command_row("korvane_notion_disconnect", state, notion_disconnect));
    table.add(token_command_row("korvane_notion_personal_connection_status", state, notion_personal_connection_status));
    table.add(token_setting_row(
        "korvane_notion_configure_personal_token", "notionToken", state, notion_configure_personal_token));
    table.add(token_command_row("korvane_notion_personal_disconnect", state, notion_personal_disconnect));

    table.add(token_command_row("korvane_slack_connection_status", state, slack_connection_status));
    table.add(token_setting_row("korvane_slack_configure_bot_token", "botToken", state, slack_configure_bot_token));

    table.add(token_command_row("korvane_mcp_connection_list", state, mcp_connection_list));

    table.add(command_row("korvane_mcp_connection_create", CommandMode::Sync,
        command_args(text("accessToken"), record<McpConnectionRequest>("payload")),
        [&state](std::string token, McpConnectionRequest payload) {
            return with_locked_service(
                state, [&](KorvaneService const& service) { return mcp_connection_create(service, token, payload); });
        }));

    table.add(command_row("korvane_mcp_connection_update", CommandMode::Sync,
        command_args(text("accessToken"), text("connectionId"), record<McpConnectionUpdateRequest>("payload")),
        [&state](std::string token, std::string connection_id, McpConnectionUpdateRequest payload) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return mcp_connection_update(service, token, connection_id, payload);
            });
        }));

    table.add(id_command_row("korvane_mcp_connection_delete", "connectionId", state, mcp_connection_delete));

    table.add(token_command_row("korvane_managed_mcp_app_list", state, managed_mcp_app_list));
    table.add(id_command_row("korvane_managed_mcp_app_connect", "appKey", state, managed_mcp_app_connect));
    table.add(id_command_row("korvane_managed_mcp_app_disconnect", "appKey", state, managed_mcp_app_disconnect));

    table.add(command_row("korvane_managed_github_mcp_token", CommandMode::Sync,
        command_args(text("accessToken"), text("token")), [&state](std::string access_token, std::string token) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return managed_github_mcp_token(service, access_token, std::move(token));
            });
        }));
}

} // namespace korvane
