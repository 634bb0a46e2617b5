/*
 * Runs the integration commands one after another against the dev server, and checks for each the
 * request it sends and the record or error it answers. The cases form one table: a command and its
 * arguments, the expected method, path and body, whether it succeeds, and the values expected at
 * given places in the answer. The server keeps its state from one row to the next, so the order of
 * the rows is part of the test.
 */
#include "lib/commands/service_command_fixture.h"

namespace korvane::testing {
namespace {

using nlohmann::json;

// An id made of characters that would change a URL if they were inserted raw: the slash would add
// a path segment, the question mark would start a query, and the percent sign would look like an
// escape. The last two bytes are é in UTF-8. It is used both as a connection id and as an app key,
// and each time the server answers not_found.
constexpr char const* odd_id = "a/b?c d%\xC3\xA9";
// The same id as one path segment: "/" becomes %2F, "?" becomes %3F, the space %20, "%" itself
// %25, and é one escape for each of its two bytes. The space is not written as "+", which stands
// for a space only in form data. The text is spelled out rather than computed, so a mistake in the
// encoding cannot hide in the expected value.
constexpr char const* odd_segment = "a%2Fb%3Fc%20d%25%C3%A9";

// Adds nothing to its base; it only gives these tests a suite name of their own.
class IntegrationCommandsTest : public DevServerCommandTest { };

// Several rows depend on earlier ones. Google is connected, then disconnected, then reported as
// not connected. Deleting mcp_docs works once and gives not_found the second time. The connection
// list is read by position before a row creates or deletes a connection, so moving it further down
// could shift the entries it checks.
TEST_F(IntegrationCommandsTest, EachCommandSendsItsRequestAndAnswersItsRecord)
{
    // A std::string rather than a literal, so that the rows can append to it with +.
    std::string const mcp = "/v1/integrations/mcp";
    // The keys of the last part are JSON pointers: "/0/id" is the id of the first element, and the
    // empty pointer is the whole answer, so a row pairing it with nullptr expects a plain null. A
    // body of nullopt means none is sent, which differs from the "{}" of an update without
    // changes. Arguments such as notionToken go out as notion_token. In the create row the key
    // "unknown" is dropped, and env, given as B then A, is written as A then B. In rows marked
    // false the pointers look into the error.
    run_cases({
        { "korvane_integration_settings_status", json::object(), { "GET", "/v1/integrations/status", std::nullopt },
            true,
            { { "/google/connected", true }, { "/google/email", "demo@gmail.example" },
                { "/microsoft/connected", false }, { "/notion/label", "Company wiki" },
                { "/slack/configured", false } } },
        { "korvane_google_integration_status", json::object(), { "GET", "/v1/integrations/google", std::nullopt }, true,
            { { "/connected", true }, { "/provider", "google" } } },
        { "korvane_google_integration_disconnect", json::object(),
            { "DELETE", "/v1/integrations/google", std::nullopt }, true, { { "", nullptr } } },
        { "korvane_google_integration_status", json::object(), { "GET", "/v1/integrations/google", std::nullopt }, true,
            { { "/connected", false } } },
        { "korvane_microsoft_integration_status", json::object(), { "GET", "/v1/integrations/microsoft", std::nullopt },
            true, { { "/connected", false }, { "/provider", "microsoft" } } },
        { "korvane_microsoft_integration_disconnect", json::object(),
            { "DELETE", "/v1/integrations/microsoft", std::nullopt }, true, { { "", nullptr } } },
        { "korvane_notion_connection_status", json::object(), { "GET", "/v1/integrations/notion/status", std::nullopt },
            true, { { "/configured", true }, { "/credential_scope", "workspace" } } },
        { "korvane_notion_configure_token", { { "label", "Wiki" }, { "notionToken", "ntn_abc" } },
            { "POST", "/v1/integrations/notion/internal-token", R"({"label":"Wiki","notion_token":"ntn_abc"})" }, true,
            { { "/configured", true }, { "/label", "Wiki" } } },
        { "korvane_notion_disconnect", json::object(), { "DELETE", "/v1/integrations/notion", std::nullopt }, true,
            { { "", nullptr } } },
        { "korvane_notion_personal_connection_status", json::object(),
            { "GET", "/v1/integrations/notion/personal/status", std::nullopt }, true, { { "/configured", false } } },
        { "korvane_notion_configure_personal_token", { { "label", "Mine" }, { "notionToken", "ntn_mine" } },
            { "POST", "/v1/integrations/notion/personal-token", R"({"label":"Mine","notion_token":"ntn_mine"})" }, true,
            { { "/configured", true }, { "/credential_scope", "personal" } } },
        { "korvane_notion_personal_disconnect", json::object(),
            { "DELETE", "/v1/integrations/notion/personal", std::nullopt }, true, { { "", nullptr } } },
        { "korvane_slack_connection_status", json::object(), { "GET", "/v1/integrations/slack/status", std::nullopt },
            true, { { "/configured", false } } },
        // The label comes first, as the body is declared.
        { "korvane_slack_configure_bot_token", { { "label", "Team" }, { "botToken", "xoxb-1" } },
            { "POST", "/v1/integrations/slack/bot-token", R"({"label":"Team","bot_token":"xoxb-1"})" }, true,
            { { "/configured", true }, { "/team_name", "Korvane Demo" } } },
        { "korvane_mcp_connection_list", json::object(), { "GET", mcp, std::nullopt }, true,
            { { "/0/id", "mcp_docs" }, { "/1/args/0", "-y" }, { "/2/app_key", "linear" } } },
        // Every key of a new connection is written, an absent one as null.
        { "korvane_mcp_connection_create",
            { { "payload",
                { { "label", "Tools" }, { "transport", "stdio" }, { "command", "tools-server" },
                    { "args", { "--quiet" } }, { "env", { { "B", "2" }, { "A", "1" } } }, { "enabled", true },
                    { "unknown", 1 } } } },
            { "POST", mcp,
                R"({"label":"Tools","transport":"stdio","url":null,"command":"tools-server","args":["--quiet"],"cwd":null,"bearer_token_env_var":null,"headers":null,"header_env":null,"env":{"A":"1","B":"2"},"env_passthrough":null,"enabled":true})" },
            true, { { "/label", "Tools" }, { "/url", nullptr }, { "/has_env", true } } },
        // An update sends only the keys with a value; null leaves a key out.
        { "korvane_mcp_connection_update", { { "connectionId", "mcp_files" }, { "payload", { { "enabled", false } } } },
            { "PATCH", mcp + "/mcp_files", R"({"enabled":false})" }, true,
            { { "/id", "mcp_files" }, { "/enabled", false }, { "/cwd", "/srv" } } },
        { "korvane_mcp_connection_update",
            { { "connectionId", "mcp_files" },
                { "payload", { { "args", nullptr }, { "cwd", nullptr }, { "enabled", true } } } },
            { "PATCH", mcp + "/mcp_files", R"({"enabled":true})" }, true,
            { { "/cwd", "/srv" }, { "/enabled", true } } },
        { "korvane_mcp_connection_update", { { "connectionId", "mcp_files" }, { "payload", json::object() } },
            { "PATCH", mcp + "/mcp_files", "{}" }, true, { { "/label", "Local files" } } },
        { "korvane_mcp_connection_update", { { "connectionId", odd_id }, { "payload", { { "label", "X" } } } },
            { "PATCH", mcp + "/" + odd_segment, R"({"label":"X"})" }, false, { { "/code", "not_found" } } },
        { "korvane_mcp_connection_delete", { { "connectionId", "mcp_docs" } },
            { "DELETE", mcp + "/mcp_docs", std::nullopt }, true, { { "", nullptr } } },
        { "korvane_mcp_connection_delete", { { "connectionId", "mcp_docs" } },
            { "DELETE", mcp + "/mcp_docs", std::nullopt }, false,
            { { "/code", "not_found" }, { "/message", "MCP connection not found." } } },
        { "korvane_managed_mcp_app_list", json::object(), { "GET", mcp + "/apps", std::nullopt }, true,
            { { "/0/app_key", "notion" }, { "/0/connection", nullptr }, { "/2/connection/id", "mcp_linear" } } },
        // A connect is a POST without a body.
        { "korvane_managed_mcp_app_connect", { { "appKey", "jira" } }, { "POST", mcp + "/apps/jira", std::nullopt },
            true, { { "/app_key", "jira" }, { "/connection/label", "Jira" } } },
        { "korvane_managed_mcp_app_connect", { { "appKey", "github/token" } },
            { "POST", mcp + "/apps/github%2Ftoken", std::nullopt }, false,
            { { "/code", "not_found" }, { "/message", "Unknown managed app." } } },
        { "korvane_managed_mcp_app_disconnect", { { "appKey", "linear" } },
            { "DELETE", mcp + "/apps/linear", std::nullopt }, true, { { "", nullptr } } },
        { "korvane_managed_mcp_app_disconnect", { { "appKey", odd_id } },
            { "DELETE", mcp + "/apps/" + odd_segment, std::nullopt }, false, { { "/code", "not_found" } } },
        { "korvane_managed_github_mcp_token", { { "token", "ghp_secret" } },
            { "POST", mcp + "/apps/github/token", R"({"token":"ghp_secret"})" }, true,
            { { "/app_key", "github" }, { "/connection/has_headers", true } } },
        { "korvane_managed_github_mcp_token", { { "token", "nope" } },
            { "POST", mcp + "/apps/github/token", R"({"token":"nope"})" }, false,
            { { "/code", "validation_failed" }, { "/message", "GitHub rejected this token." } } },
    });
}

} // namespace
} // namespace korvane::testing
