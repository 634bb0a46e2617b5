#pragma once

#include "platform/print_host.h"

#include <chrono>
#include <functional>
#include <memory>

namespace korvane {

// The print window loses the focus to the print panel; the first time it has
// the focus back (the panel was confirmed or cancelled) it is closed.
struct CloseWatcherTimings {
    std::chrono::milliseconds poll_interval { 500 };
    // From the focus coming back to the close request.
    std::chrono::milliseconds close_delay { 250 };
    // 1200 polls of 500 ms: ten minutes.
    unsigned max_polls { 1200 };
};

enum class CloseWatchOutcome {
    // The close request was sent (whether or not the window took it).
    CloseRequested,
    // The focus query failed, for example because the window is gone.
    FocusQueryFailed,
    // The focus never came back within the poll limit; the window stays open.
    GaveUp,
};

using WatcherSleep = std::function<void(std::chrono::milliseconds)>;

// The watcher's body: polls the window's focus and closes it once the focus
// returns. The first poll compares with a window that had the focus.
CloseWatchOutcome watch_print_window_close(
    PrintWindow& window, WatcherSleep const& sleep, CloseWatcherTimings const& timings = {});

// Runs the watcher with real sleeps on a detached thread of its own. A thread
// that cannot be started ends the program.
void spawn_print_close_watcher(std::shared_ptr<PrintWindow> window);

using CloseWatcherSpawner = std::function<void(std::shared_ptr<PrintWindow>)>;

} // namespace korvane
