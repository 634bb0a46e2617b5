/*
 * Prepares text for use in request paths. normalize_relative_path cleans a relative path but
 * doesn't encode it; encode_path then encodes the cleaned path piece by piece, while id_segment
 * checks and encodes a single identifier. Cleaning has to come first, because encode_path keeps
 * empty pieces and doesn't refuse dot segments.
 */
#include "korvane/paths.h"

#include "base/text.h"

namespace korvane {

namespace {

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

} // namespace

std::string encode_segment(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // A segment of only dots would be taken as "this" or "parent" folder by URL
    // parsers and servers, moving the request to another endpoint.
    if (text == ".")
        return "%2E";
    if (text == "..")
        return "%2E%2E";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Plain char may be signed, and a byte such as 0xC3 would then give a negative index into
        // hex; as unsigned it becomes "%C3".
        auto byte = static_cast<unsigned char>(ch);
        if (is_unreserved(byte)) {
            out += ch;
            continue;
        }
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

Result<std::string, KorvaneError> id_segment(std::string_view id, std::string_view name)
{
    if (id.empty())
        return KorvaneError::backend("Korvane request is missing " + std::string(name) + ".");
    if (id == "." || id == "..")
        return KorvaneError::backend("Korvane request has an invalid " + std::string(name) + ": " + std::string(id));
    // A slash inside the id is encoded too, so "a/b" becomes "a%2Fb".
    return encode_segment(id);
}

std::string encode_path(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        std::size_t slash = text.find('/', start);
        out += encode_segment(
            text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            return out;
        out += '/';
        start = slash + 1;
    }
}

Result<std::string, KorvaneError> normalize_relative_path(std::string_view path)
{
    std::string_view trimmed = trim_unicode_whitespace(path);
    if (trimmed.starts_with('/'))
        return KorvaneError::invalid_path("Absolute paths are not allowed");

    std::string out;
    std::size_t start = 0;
    // With <= the empty piece after a trailing slash, or of an empty path, is still visited and
    // dropped. After the last piece start is size + 1, which ends the loop: "a / b//c/" gives
    // "a/b/c".
    while (start <= trimmed.size()) {
        std::size_t slash = trimmed.find('/', start);
        std::size_t end = slash == std::string_view::npos ? trimmed.size() : slash;
        std::string_view piece = trim_unicode_whitespace(trimmed.substr(start, end - start));
        // Compared after trimming, so "a/ .. /b" is refused as well; "..." is an ordinary name.
        if (piece == "." || piece == "..")
            return KorvaneError::invalid_path("Dot path segments are not allowed");
        if (!piece.empty()) {
            if (!out.empty())
                out += '/';
            out += piece;
        }
        start = end + 1;
    }
    // Empty for a blank path, which is a success and not an error.
    return out;
}

} // namespace korvane
