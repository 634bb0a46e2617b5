#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// An absolute URL parsed after the WHATWG URL rules: the scheme and ASCII host
// letters lower-cased, non-ASCII host labels in Punycode, IPv4 and IPv6
// addresses in their canonical form, the scheme's default port dropped, dot
// segments of hierarchical paths resolved, and each part percent-encoded with
// its own set. What is not done: the Unicode case folding and mapping of
// internationalized host names (only ASCII letters are folded) and the
// Windows drive-letter rules of file URLs.
struct Url {
    std::string scheme; // lower case, without ':'
    std::string username; // percent-encoded
    std::string password; // percent-encoded
    // The serialized host (IPv6 in brackets); none for URLs without an
    // authority such as "mailto:x" or "myserver:8000". May be empty ("file:///x").
    std::optional<std::string> host;
    std::optional<std::uint16_t> port; // none when absent or the scheme's default
    // A hierarchical path ("/a/b"; "/" for a special URL without one, empty
    // for "korvane://host"), or the opaque path of "mailto:x" ("x").
    std::string path;
    bool has_opaque_path { false };
    std::optional<std::string> query; // without '?'; present but empty for a lone "?"
    std::optional<std::string> fragment; // without '#'; present but empty for a lone "#"

    // http, https, ws, wss, ftp and file.
    bool is_special() const;

    // The whole URL as text.
    std::string href() const;

    // The scheme, host and port the URL is reached at, as a browser writes
    // its origin ("http://127.0.0.1:8000", the port only when it is not the
    // scheme's default): what the server sees as the page's origin and what
    // a stored secret is kept under. None for a URL whose origin is opaque:
    // one without a host, and any scheme but http, https, ws, wss and ftp.
    std::optional<std::string> origin() const;

    bool operator==(Url const&) const = default;
};

// Parses an absolute URL; none when it is not one (for example "myserver",
// "http://" or a port past 65535).
std::optional<Url> parse_url(std::string_view input);

// Resolves a reference such as a redirect's Location against `base`: an
// absolute URL stands alone; "//host/x", "/x", "x", "?q", "#f" and "" take
// from the base what they leave out, and dot segments resolve. None when
// the result is no URL, or the base has an opaque path and the reference is
// relative.
std::optional<Url> resolve_url(Url const& base, std::string_view reference);

// 80 for http and ws, 443 for https and wss, 21 for ftp; none otherwise.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Decodes %XX sequences to bytes; a '%' not followed by two hexadecimal digits is kept.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded parsing of a query (without '?'): pairs
// split at '&' (empty pieces skipped) and at the first '=', '+' read as a
// space, percent-decoded, invalid UTF-8 replaced with U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

} // namespace korvane
