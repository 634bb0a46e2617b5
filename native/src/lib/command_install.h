#pragma once

#include "lib/command_context.h"

namespace korvane {

class CommandTable;

// Adds every command the page may call to the table: the window-state commands, the service commands (accounts, chat,
// knowledge, pinned applications, administration, integrations), the reading of dropped files, printing and saving, the
// browser sign-ins, the refresh-token keychain, speech and the shell's own commands (window, application, opener,
// process, updater). Called once, before the shell delivers the first call.
void install_commands(CommandTable& table, CommandContext& context);

} // namespace korvane
