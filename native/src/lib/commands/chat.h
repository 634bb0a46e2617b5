#pragma once

namespace korvane {

struct AppState;
class CommandTable;

// The sixteen chat commands: projects, conversations, partial-answer
// recovery, attachments and deep-research runs. All synchronous; each holds
// the service lock for its HTTP call.
void register_chat_commands(CommandTable& table, AppState& app_state);

} // namespace korvane
