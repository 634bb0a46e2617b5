/*
 * Decodes and encodes UTF-8 one code point at a time, and builds validation, repair and trimming
 * on that single decoder. A bad byte comes back from next_code_point as U+FFFD with a step of one
 * byte, and valid_sequence_length turns that step into a length of 0 for is_valid_utf8 and
 * to_utf8_lossy. No state is kept between calls; the caller carries the offset.
 */
#include "base/text.h"

namespace korvane {

// The offset must be below text.size(), since the lead byte is read unchecked. Example: C3 A9
// starts with 0x03, then (0x03 << 6) | 0x29 gives 0xE9.
char32_t next_code_point(std::string_view text, std::size_t& offset)
{
    auto lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80) {
        ++offset;
        return lead;
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    // C0 and C1 could start nothing but overlong forms, and F5 upward nothing but values past
    // U+10FFFF, so they fall to the last branch together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++offset;
        return 0xFFFD;
    }
    if (offset + length > text.size()) {
        ++offset;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[offset + k]);
        if ((next & 0xC0) != 0x80) {
            // Just the lead byte is consumed, so E2 82 41 gives U+FFFD twice and then 'A' instead
            // of swallowing the letter.
            ++offset;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        ++offset;
        return 0xFFFD;
    }
    offset += length;
    return value;
}

// Surrogates and values past U+10FFFF are not checked for here. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Length of the valid sequence at `offset`, or 0 when the bytes there are not UTF-8.
std::size_t valid_sequence_length(std::string_view text, std::size_t offset)
{
    std::size_t start = offset;
    char32_t cp = next_code_point(text, offset);
    // A genuine U+FFFD in the text is EF BF BD and advances by three, so a step of one marks a
    // decoding failure.
    if (cp == 0xFFFD && offset - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80)
        return 0;
    return offset - start;
}

} // namespace

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = valid_sequence_length(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    // A replaced byte grows from one to three, so the 8 spare bytes cover four replacements before
    // the string must grow.
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = valid_sequence_length(bytes, i);
        if (length == 0) {
            append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        out.append(bytes.substr(i, length));
        i += length;
    }
    return out;
}

bool is_unicode_whitespace(char32_t cp)
{
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F
        || cp == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        char32_t cp = next_code_point(text, next);
        if (!is_unicode_whitespace(cp))
            break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last sequence.
        std::size_t lead = end - 1;
        while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && end - lead < 4)
            --lead;
        std::size_t after = lead;
        char32_t cp = next_code_point(text, after);
        // If decoding from the lead does not land exactly on the end, the tail is malformed and
        // stays. U+3000 (E3 80 80) lands on it and is cut whole.
        if (after != end || !is_unicode_whitespace(cp))
            break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::string_view trim_ascii_whitespace(std::string_view text)
{
    // Comparing bytes is enough, because ASCII values never occur inside a multi-byte UTF-8
    // sequence.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start]))
        ++start;
    std::size_t end = text.size();
    while (end > start && is_space(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

} // namespace korvane
