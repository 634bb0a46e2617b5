/*
 * Holds the application's identity strings and main-window geometry as inline constexpr values, so
 * including sources share one definition without startup work. Each minimum window dimension is
 * below its initial one: 900 against 1100, 640 against 760.
 */
#pragma once

#include <string_view>

namespace korvane::app_config {

inline constexpr std::string_view product_name = "Korvane";
inline constexpr std::string_view version = "1.7.1";
inline constexpr std::string_view identifier = "dev.korvane.desktop";
inline constexpr std::string_view package_name = "korvane-app";
inline constexpr std::string_view deep_link_scheme = "korvane";

inline constexpr std::string_view main_window_label = "main";
inline constexpr int main_window_width = 1100;
inline constexpr int main_window_height = 760;
inline constexpr int main_window_min_width = 900;
inline constexpr int main_window_min_height = 640;

} // namespace korvane::app_config
