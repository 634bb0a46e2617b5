#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Decodes the UTF-8 sequence at `offset` and advances past it. A byte that
// does not start a valid sequence gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& offset);

void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// True for the characters with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// Removes Unicode white space at both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

// Removes ASCII white space (space, tab, line feed, form feed, carriage return) at both ends.
std::string_view trim_ascii_whitespace(std::string_view text);

} // namespace korvane
