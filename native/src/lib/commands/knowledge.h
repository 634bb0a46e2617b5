#pragma once

namespace korvane {

struct AppState;
class CommandTable;

// The fourteen knowledge and file-drop commands: the tree, documents by
// path, content updates, live sync, the hand-off, folders and their members,
// file drops and their status. All synchronous; each holds the service lock
// for its HTTP call.
void register_knowledge_commands(CommandTable& table, AppState& app_state);

} // namespace korvane
