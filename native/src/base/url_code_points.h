/*
 * Turns UTF-8 text into code points, classifies them, and writes them back either as plain UTF-8
 * or percent-encoded under a chosen set. All functions are stateless, and the encoders append to
 * or return strings.
 */
#pragma once

#include "base/text.h"

#include <string>
#include <string_view>

// The code point and percent-encoding steps that the URL parser and the host
// parser share.
namespace korvane::url_code_points {

using CodePoints = std::u32string;

// Lies above U+10FFFF, so no decoded character can be mistaken for it.
constexpr char32_t end_of_input = 0xFFFFFFFF;

inline bool is_ascii_alpha(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}
inline bool is_ascii_hex(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char32_t ascii_lower(char32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
}

// The argument must have passed is_ascii_hex; anything else gives a meaningless number. 'B' is
// lowered to 'b' and gives 1 + 10 = 11.
inline int hex_value(char32_t c)
{
    if (is_ascii_digit(c))
        return static_cast<int>(c - '0');
    return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// The percent-encode sets of the URL standard, from the smallest up.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// '%' is in none of the sets, so escapes already in the input are not encoded twice. Larger sets
// call smaller ones, so a change to Query also reaches SpecialQuery, Path and Userinfo.
inline bool in_encode_set(char32_t c, EncodeSet set)
{
    if (c < 0x20 || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_encode_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
        return in_encode_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        return in_encode_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@'
            || (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

// Encoding works on UTF-8 bytes, not code points: U+00E9 becomes \"%C3%A9\". What is copied
// unencoded is at most 0x7E, so the cast to char loses nothing.
inline void append_encoded(std::string& out, char32_t c, EncodeSet set)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    std::string bytes;
    append_utf8(bytes, c);
    for (unsigned char byte : bytes) {
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
}

inline std::string encode(CodePoints const& input, EncodeSet set)
{
    std::string out;
    for (char32_t c : input)
        append_encoded(out, c, set);
    return out;
}

inline std::string to_utf8(CodePoints const& input)
{
    std::string out;
    for (char32_t c : input)
        append_utf8(out, c);
    return out;
}

// The decoder moves the index itself. Malformed bytes become U+FFFD, so the original bytes cannot
// be recovered with to_utf8.
inline CodePoints to_code_points(std::string_view text)
{
    CodePoints out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        out += next_code_point(text, i);
    return out;
}

} // namespace korvane::url_code_points
