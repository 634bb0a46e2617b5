#pragma once

#include "korvane/records/attachments.h"
#include "platform/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class CommandTable;
class DroppedFileRegistry;

// At most this many bytes are read per call: the bytes travel to the page as
// a JSON array of numbers, several times their size in memory on both sides.
inline constexpr std::uint64_t dropped_files_read_limit = 100ull * 1024 * 1024;

// How messages name a path: its last component when that is valid UTF-8,
// else the whole path with invalid sequences replaced.
std::string display_dropped_path(std::string_view path);

// The content type for a file name, by its (trimmed, lower-cased) suffix;
// "application/octet-stream" for any other.
std::string infer_dropped_file_content_type(std::string_view name);

// Reads the dropped files in order; the first that fails ends the call with
// its message and no payload. A path the shell never reported as dropped is
// "{name} is not a file." like a folder or a missing path.
Result<std::vector<DroppedFilePayload>, std::string> read_dropped_files(DroppedFileRegistry const& registry,
    std::vector<std::string> const& paths, std::uint64_t limit = dropped_files_read_limit);

// korvane_read_dropped_files.
void register_dropped_file_commands(CommandTable& table, DroppedFileRegistry const& registry);

} // namespace korvane
