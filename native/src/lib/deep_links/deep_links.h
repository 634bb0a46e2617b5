#pragma once

#include "platform/window_host.h"

#include <string_view>

namespace korvane {

inline constexpr std::string_view google_connected_link = "korvane://integrations/google/connected";

// Unminimizes, shows and focuses the main window; failures are dropped.
void focus_main_window(WindowHost& window);

// Reacts to a deep-link notification (a JSON array of URL texts): focuses the
// main window when one of them is the Google-connected link.
void handle_deep_link_urls(WindowHost& window, std::string_view payload);

} // namespace korvane
