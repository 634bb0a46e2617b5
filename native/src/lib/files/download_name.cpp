/*
 * Reduces a suggested name in one pass over its code points, then trims the ends and leading dots.
 */
#include "lib/files/download_name.h"

#include "base/text.h"

namespace korvane {

namespace {

bool is_control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::string download_file_name(std::string_view suggested)
{
    std::string clean;
    std::size_t offset = 0;
    while (offset < suggested.size()) {
        char32_t c = next_code_point(suggested, offset);
        // Each separator discards what came before it: "a/b\c.txt" ends as "c.txt", and "docs/"
        // leaves nothing, which gives the fallback.
        if (c == '/' || c == '\\') {
            clean.clear();
            continue;
        }
        if (!is_control(c))
            append_utf8(clean, c);
    }
    // Dots and white space at the start, in any mix (". .profile").
    std::string_view name = trim_unicode_whitespace(clean);
    while (name.starts_with('.'))
        name = trim_unicode_whitespace(name.substr(1));
    if (name.empty())
        return std::string(fallback_download_name);
    // `name` is a view into the local `clean`, so the result is copied out.
    return std::string(name);
}

} // namespace korvane
