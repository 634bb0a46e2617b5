/*
 * Polls a print window's focus on a detached thread and asks the window to close when an unfocused
 * reading is followed by a focused one. The poll loop gets its sleep from the caller, so it can
 * run without real waiting.
 */
#include "lib/printing/close_watcher.h"

#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

namespace korvane {

CloseWatchOutcome watch_print_window_close(
    PrintWindow& window, WatcherSleep const& sleep, CloseWatcherTimings const& timings)
{
    // Starting from true keeps a window that still has the focus at the first poll from being
    // closed at once: the readings true, false, true close it at the third poll.
    bool focused_before = true;
    for (unsigned poll = 0; poll < timings.max_polls; ++poll) {
        sleep(timings.poll_interval);
        auto focused = window.is_focused();
        if (!focused)
            return CloseWatchOutcome::FocusQueryFailed;
        if (*focused && !focused_before) {
            sleep(timings.close_delay);
            // A window that refuses or is already gone is no concern of the watcher.
            (void)window.request_close();
            return CloseWatchOutcome::CloseRequested;
        }
        focused_before = *focused;
    }
    return CloseWatchOutcome::GaveUp;
}

void spawn_print_close_watcher(std::shared_ptr<PrintWindow> window)
{
    try {
        std::thread([window = std::move(window)] {
            watch_print_window_close(
                *window, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
        }).detach();
    } catch (std::system_error const& error) {
        std::cerr << "failed to spawn thread: " << error.what() << std::endl;
        std::abort();
    }
}

} // namespace korvane
