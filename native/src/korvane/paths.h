#pragma once

#include "korvane/error.h"
#include "platform/result.h"

#include <string>
#include <string_view>

namespace korvane {

// Percent-encodes every byte except ASCII letters, digits, '-', '.', '_' and
// '~' (so '/' too): an identifier placed into a request path stays one segment.
// "." and ".." become "%2E" and "%2E%2E" so that they cannot climb the path.
std::string encode_segment(std::string_view text);

// An identifier as one request path segment. An empty one, "." and ".." are
// refused as the page refuses them ("Korvane request is missing <name>.",
// "Korvane request has an invalid <name>: <id>"): servers and proxies may fold
// even "%2E%2E" back into "..", so nothing is sent. `name` is the page's
// argument name.
Result<std::string, KorvaneError> id_segment(std::string_view id, std::string_view name);

// Encodes each '/'-separated piece with encode_segment and keeps the slashes.
std::string encode_path(std::string_view text);

// Trims the path and each of its segments, drops empty segments and rejects
// absolute paths and "." or ".." segments (code "invalid_path").
Result<std::string, KorvaneError> normalize_relative_path(std::string_view path);

} // namespace korvane
