#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvane::engine {

// Offset of the first byte that does not start a well-formed UTF-8 sequence,
// or nothing when all of `text` is well-formed.
std::optional<size_t> first_invalid_utf8(std::string_view text);

// The code point at `offset` of well-formed UTF-8 `text`; advances `offset` past it.
char32_t next_code_point(std::string_view text, size_t& offset);

// Unicode White_Space.
bool is_white_space(char32_t c);
// A word character as Unicode regular expressions define \w: Alphabetic,
// marks, decimal digits, connector punctuation and the joiners.
bool is_word_character(char32_t c);

std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);
bool is_blank(std::string_view text);

} // namespace korvane::engine
