#pragma once

#include "base/url_code_points.h"

#include <optional>
#include <string>

namespace korvane::url_code_points {

// The host of a URL, serialized: an IPv6 literal in brackets and canonical
// form, an IPv4 address in dotted decimal, a domain in lower-case ASCII with
// non-ASCII labels in Punycode, or (`is_opaque`, for URLs that are not
// special) the text percent-encoded. None when it is not a valid host.
std::optional<std::string> parse_host(CodePoints const& input, bool is_opaque);

} // namespace korvane::url_code_points
