/*
 * Maps the page's integration commands to functions of the integrations API. Each row names the
 * command, lists the argument keys in order and gives the function to call with the service and
 * those values. Commands that need just the access token, or the token and one id, pass the API
 * function directly; those with more arguments go through a lambda that puts the values in the
 * function's order. No state is kept here beyond what the rows hold.
 */
#include "lib/commands/integrations.h"

#include "korvane/integrations_api.h"
#include "lib/command_table.h"
#include "lib/commands/service_rows.h"

namespace korvane {

namespace {

// A token command `call(service, token, label, secret)`; the secret's key
// differs per command.
template <class Call>
CommandRow token_setting_row(ServiceRows const& rows, std::string name, std::string_view secret_key, Call call)
{
    // Values reach the lambda by position, not by key. All three are strings, so a change of order
    // here without the same change in the lambda would still compile and would send a label as the
    // secret.
    return rows.row(std::move(name), command_args(text("accessToken"), text("label"), text(secret_key)),
        [call](KorvaneService const& service, std::string token, std::string label, std::string secret) {
            // The token is lent to the call, while the label and the secret are moved, being
            // needed no more.
            return call(service, token, std::move(label), std::move(secret));
        });
}

} // namespace

void register_integration_commands(CommandTable& table, AppState& state)
{
    ServiceRows const rows = service_rows(table, state);
    table.add(rows.token_row("korvane_integration_settings_status", integration_settings_status));
    table.add(rows.token_row("korvane_google_integration_status", google_integration_status));
    table.add(rows.token_row("korvane_google_integration_disconnect", google_integration_disconnect));
    table.add(rows.token_row("korvane_microsoft_integration_status", microsoft_integration_status));
    table.add(rows.token_row("korvane_microsoft_integration_disconnect", microsoft_integration_disconnect));

    table.add(rows.token_row("korvane_notion_connection_status", notion_connection_status));
    // The two Notion token commands use the same keys, "accessToken", "label" and "notionToken";
    // only the API function tells the workspace connection from the personal one.
    table.add(token_setting_row(rows, "korvane_notion_configure_token", "notionToken", notion_configure_token));
    table.add(rows.token_row("korvane_notion_disconnect", notion_disconnect));
    table.add(rows.token_row("korvane_notion_personal_connection_status", notion_personal_connection_status));
    table.add(token_setting_row(
        rows, "korvane_notion_configure_personal_token", "notionToken", notion_configure_personal_token));
    table.add(rows.token_row("korvane_notion_personal_disconnect", notion_personal_disconnect));

    table.add(rows.token_row("korvane_slack_connection_status", slack_connection_status));
    table.add(token_setting_row(rows, "korvane_slack_configure_bot_token", "botToken", slack_configure_bot_token));

    table.add(rows.token_row("korvane_mcp_connection_list", mcp_connection_list));

    table.add(rows.row("korvane_mcp_connection_create",
        command_args(text("accessToken"), record<McpConnectionRequest>("payload")),
        [](KorvaneService const& service, std::string token, McpConnectionRequest payload) {
            return mcp_connection_create(service, token, payload);
        }));

    // The connection id travels beside the payload, as an argument of its own, so the payload
    // record does not have to carry it.
    table.add(rows.row("korvane_mcp_connection_update",
        command_args(text("accessToken"), text("connectionId"), record<McpConnectionUpdateRequest>("payload")),
        [](KorvaneService const& service, std::string token, std::string connection_id,
            McpConnectionUpdateRequest payload) {
            return mcp_connection_update(service, token, connection_id, payload);
        }));

    table.add(rows.id_row("korvane_mcp_connection_delete", "connectionId", mcp_connection_delete));

    table.add(rows.token_row("korvane_managed_mcp_app_list", managed_mcp_app_list));
    // The id of a managed app is its "appKey"; `id_row` takes the key name, so it must match what
    // the page sends.
    table.add(rows.id_row("korvane_managed_mcp_app_connect", "appKey", managed_mcp_app_connect));
    table.add(rows.id_row("korvane_managed_mcp_app_disconnect", "appKey", managed_mcp_app_disconnect));

    // Two tokens, both strings: "accessToken" comes first and goes with the call as in the other
    // rows, "token" is the value handed over. Swapping them would compile.
    table.add(rows.row("korvane_managed_github_mcp_token", command_args(text("accessToken"), text("token")),
        [](KorvaneService const& service, std::string access_token, std::string token) {
            return managed_github_mcp_token(service, access_token, std::move(token));
        }));
}

} // namespace korvane
