#pragma once

#include <string>
#include <string_view>

namespace korvane {

// The name a download is offered under when its suggestion leaves nothing.
inline constexpr std::string_view fallback_download_name = "download";

// A suggested download name reduced to a plain file name: only what follows
// the last '/' or '\', without control characters (invalid UTF-8 becomes
// U+FFFD), white space at the ends or leading dots, so that it can neither
// leave the chosen folder nor hide there; the fallback name when nothing is left.
std::string download_file_name(std::string_view suggested);

} // namespace korvane
