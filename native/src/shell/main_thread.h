#pragma once

#include <functional>

namespace korvane::shell {

// Runs `task` on the GTK main thread without waiting for it.
void post_to_main_thread(std::function<void()> task);

// Runs `task` on the GTK main thread and waits until it has run. Runs it
// directly when called on the main thread.
void run_on_main_thread(std::function<void()> task);

} // namespace korvane::shell
