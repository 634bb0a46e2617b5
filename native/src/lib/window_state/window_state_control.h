/*
 * Adapts the MainWindowStateControl interface to a MainWindowStateStore by passing each call
 * straight on, keeping no state of its own.
 */
#pragma once

#include "lib/commands/window_state.h"
#include "lib/window_state/window_state.h"

namespace korvane {

// The window-state commands over the store.
class WindowStateCommands final : public MainWindowStateControl {
public:
    explicit WindowStateCommands(MainWindowStateStore& store)
        : m_store(store)
    {
    }
    bool restore_main_window_state() override { return m_store.restore(); }
    bool save_main_window_state() override { return m_store.save_current(); }
    void set_main_window_state_persistence(bool enabled) override { m_store.set_persistence(enabled); }

private:
    // Held by reference, so the store must outlive this object.
    MainWindowStateStore& m_store;
};

} // namespace korvane
