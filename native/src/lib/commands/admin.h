#pragma once

namespace korvane {

struct AppState;
class CommandTable;

// The eleven administration commands: users, invitations, e-mail setup.
void register_admin_commands(CommandTable& table, AppState& app_state);

} // namespace korvane
