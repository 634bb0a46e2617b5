#pragma once

#include <filesystem>
#include <string_view>

namespace korvane {

// Writes `content` to a fresh temporary file beside `path` and renames it over
// `path`, so readers see the old file or the new one, never a torn one, and
// concurrent writers never share a temporary file. False on any failure.
bool write_file_atomically(std::filesystem::path const& path, std::string_view content);

} // namespace korvane
