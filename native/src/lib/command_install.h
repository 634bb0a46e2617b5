#pragma once

#include "lib/command_context.h"

namespace korvane {

class CommandTable;

// Adds every command whose handler the program has to the table: the
// window-state commands, the service commands (chat,
// knowledge, pinned applications, administration, integrations) and the
// reading of dropped files. Called once, before the table is handed to the
// shell.
void install_commands(CommandTable& table, CommandContext& context);

// korvane_set_base_url.
void register_service_commands(CommandTable& table, AppState& app_state);

}
