#pragma once

#include <functional>

namespace korvane::shell {

// Whether the caller is the main thread: the process's first thread, the one
// that runs GTK and its event loop.
bool on_main_thread();

// Runs `task` on the GTK main thread without waiting for it: at once when
// called there, else from the event loop. A task posted from another thread
// never runs on that thread, so one posted after the loop has ended does not
// run.
void post_to_main_thread(std::function<void()> task);

// Runs `task` on the GTK main thread and waits until it has run. Runs it
// directly when called on the main thread.
void run_on_main_thread(std::function<void()> task);

} // namespace korvane::shell
