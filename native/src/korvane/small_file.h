#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace korvane {

// The most a settings file the program reads at start-up may hold.
inline constexpr std::size_t max_settings_file_bytes = 1024 * 1024;

// Reads a small regular file whole. The open neither follows a symbolic link
// nor waits on a FIFO or device, the descriptor itself must be a regular
// file, and a file longer than `max_bytes` is refused rather than read on.
// Anything else (missing, a folder, a FIFO, a link, too long, unreadable)
// gives nothing; nothing throws.
std::optional<std::string> read_small_regular_file(
    std::filesystem::path const& path, std::size_t max_bytes = max_settings_file_bytes) noexcept;

} // namespace korvane
