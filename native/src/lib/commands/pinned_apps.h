#pragma once

namespace korvane {

struct AppState;
class CommandTable;

// The three pinned-application commands: list, upsert by target, delete.
void register_pinned_app_commands(CommandTable& table, AppState& app_state);

} // namespace korvane
