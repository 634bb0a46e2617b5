/*
 * Binds three command names to calls on the window-state control; restore and save return its
 * bool, while the persistence switch takes one boolean argument and returns nothing.
 */
#include "lib/commands/window_state.h"

#include "lib/command_table.h"

namespace korvane {

// The handlers capture `window_state` by reference, so it must outlive every call made through
// `table`.
void register_window_state_commands(CommandTable& table, MainWindowStateControl& window_state)
{
    table.add(command_row("korvane_restore_main_window_state", CommandMode::Sync,
        [&window_state] { return window_state.restore_main_window_state(); }));
    table.add(command_row("korvane_save_main_window_state", CommandMode::Sync,
        [&window_state] { return window_state.save_main_window_state(); }));
    table.add(
        command_row("korvane_set_main_window_state_persistence", CommandMode::Sync, command_args(boolean("enabled")),
            [&window_state](bool enabled) { window_state.set_main_window_state_persistence(enabled); }));
}

} // namespace korvane
