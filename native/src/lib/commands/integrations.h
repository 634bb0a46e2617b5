#pragma once

namespace korvane {

struct AppState;
class CommandTable;

// The integration commands that make one server call: statuses, disconnects,
// Notion and Slack tokens, MCP connections and managed MCP apps. All
// synchronous. (The three desktop connects through the browser are apart.)
void register_integration_commands(CommandTable& table, AppState& app_state);

} // namespace korvane
