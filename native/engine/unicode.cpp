/*
 * Walks UTF-8 text one code point at a time and classifies the results with ICU's Unicode
 * properties. The trimming functions build on next_code_point and is_white_space, and is_blank on
 * trimming; they return views into the caller's text and copy nothing.
 */
#include "engine/unicode.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace korvane::engine {

std::optional<size_t> first_invalid_utf8(std::string_view text)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data());
    size_t offset = 0;
    while (offset < text.size()) {
        // A sequence is at most 4 bytes; a window keeps the index within int32_t.
        int32_t window = static_cast<int32_t>(std::min<size_t>(text.size() - offset, 4));
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(bytes + offset, i, window, c);
        // ICU reports an ill-formed or cut-off sequence as a negative value. `offset` has not
        // moved yet, so it still marks the start of that sequence: "ab" followed by the byte 0xFF
        // gives 2.
        if (c < 0)
            return offset;
        offset += static_cast<size_t>(i);
    }
    return std::nullopt;
}

char32_t next_code_point(std::string_view text, size_t& offset)
{
    auto const* bytes = reinterpret_cast<uint8_t const*>(text.data() + offset);
    int32_t length = static_cast<int32_t>(std::min<size_t>(text.size() - offset, 4));
    int32_t i = 0;
    UChar32 c;
    // `offset` must be below the text's size, since a byte is read before any length check.
    // Ill-formed input gives U+FFFD and still advances, so callers' loops end.
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    offset += static_cast<size_t>(i);
    return static_cast<char32_t>(c);
}

bool is_white_space(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_word_character(char32_t c)
{
    auto code = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC) || u_hasBinaryProperty(code, UCHAR_JOIN_CONTROL))
        return true;
    // These categories add what Alphabetic lacks, such as "5" and "_"; a comma or an apostrophe
    // falls through to false.
    switch (u_charType(code)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

std::string_view trim_white_space_end(std::string_view text)
{
    size_t end = 0;
    size_t offset = 0;
    while (offset < text.size()) {
        char32_t c = next_code_point(text, offset);
        // UTF-8 is decoded forwards, so the end of the last non-whitespace code point is
        // remembered: "ab " gives 2, and whitespace alone leaves 0.
        if (!is_white_space(c))
            end = offset;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text)
{
    size_t offset = 0;
    while (offset < text.size()) {
        size_t start = offset;
        // `start` is where this code point begins, so it stays in the result; inner whitespace is
        // kept, and " a b " gives "a b".
        if (!is_white_space(next_code_point(text, offset)))
            return trim_white_space_end(text.substr(start));
    }
    return {};
}

bool is_blank(std::string_view text)
{
    return trim_white_space(text).empty();
}

} // namespace korvane::engine
