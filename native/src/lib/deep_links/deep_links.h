#pragma once

#include "platform/window_host.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view google_connected_link = "korvane://integrations/google/connected";

// Unminimizes, shows and focuses the main window; failures are dropped.
void focus_main_window(WindowHost& window);

// A start-up or a second instance hands over a few short links; a list past
// these bounds is refused whole.
inline constexpr std::size_t max_deep_links = 64;
inline constexpr std::size_t max_deep_link_bytes = 32 * 1024;

// The notification (a JSON array of URL texts) of the links handed to the
// program, or none when the list is refused: too many links, a link too long,
// not UTF-8, or holding a control character (NUL among them). Links come from
// whoever starts the program, so nothing in them may end it.
std::optional<std::string> deep_link_notification(std::vector<std::string> const& urls);

// Reacts to a deep-link notification (a JSON array of URL texts): focuses the
// main window when one of them is the Google-connected link.
void handle_deep_link_urls(WindowHost& window, std::string_view payload);

} // namespace korvane
