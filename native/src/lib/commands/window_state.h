#pragma once

namespace korvane {

class CommandTable;

// The three window-state commands act through this; the window-state module
// implements it over the main window and the configuration folder. Calls
// come from the command thread.
class MainWindowStateControl {
public:
    virtual ~MainWindowStateControl() = default;
    // True when a saved state was applied to the main window.
    virtual bool restore_main_window_state() = 0;
    // True when the window's current state was written.
    virtual bool save_main_window_state() = 0;
    // Switches the automatic saving on window events.
    virtual void set_main_window_state_persistence(bool enabled) = 0;
};

// `korvane_restore_main_window_state`, `korvane_save_main_window_state`,
// `korvane_set_main_window_state_persistence`. None of them fails.
void register_window_state_commands(CommandTable& table, MainWindowStateControl& window_state);

} // namespace korvane
