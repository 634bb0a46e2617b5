// The text scanner of the JSON reader: the cursor and its failures with
// their line and column, strings, literals, nesting, and the byte arrays sent
// beside a text. Whole values are read in json_value_reader.cpp.
#include "base/json_reader.h"

#include "base/json_plain_run.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace korvane {

namespace {

// The caller passes a code point that is no surrogate and at most U+10FFFF; nothing here checks
// it. The lead byte holds the top bits and each later byte six more: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end)
{
    unsigned char b0 = p[0];
    auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    // Leads 80 to BF are stray continuation bytes, and C0 and C1 could only begin overlong forms,
    // so all of them reach the final 0.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        // E0 9F BF would spell U+07FF, which fits in two bytes.
        if (b0 == 0xE0 && p[1] < 0xA0)
            return 0;
        // ED A0 80 would be U+D800, the first surrogate.
        if (b0 == 0xED && p[1] > 0x9F)
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (b0 == 0xF0 && p[1] < 0x90)
            return 0;
        // F4 8F BF BF is U+10FFFF, the last code point.
        if (b0 == 0xF4 && p[1] > 0x8F)
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

bool JsonTextReader::take_byte_part(std::string_view reference, std::vector<std::uint8_t>& out)
{
    // A reference is a NUL and 1 to 11 digits: NUL then "12" names part 12. The digits must be
    // consumed whole and have no leading zero, so "07" is refused and each part has a single
    // spelling. The index is checked against the number of parts before it is used to look up the
    // taken flag.
    if (!m_byte_parts || reference.size() < 2 || reference.size() > 12 || reference[0] != '\0')
        return false;
    std::size_t index = 0;
    auto digits = reference.substr(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec != std::errc() || end != digits.data() + digits.size() || (digits.size() > 1 && digits[0] == '0')
        || index >= m_byte_parts->size() || m_taken_parts[index])
        return false;
    // The flag outlives the move below, so a second reference to this part is refused instead of
    // yielding a moved-from vector.
    m_taken_parts[index] = true;
    out = std::move((*m_byte_parts)[index]);
    return true;
}

// The 128th open level succeeds and the 129th fails with the depth unchanged. Each success needs a
// leave() once the array or object closes; readers that fail midway skip it, and rewind() restores
// the depth saved in the mark.
bool JsonTextReader::enter()
{
    if (m_depth >= max_depth)
        return fail_at_next("recursion limit exceeded");
    ++m_depth;
    return true;
}

// The column is the number of bytes between the last line feed before `end` and `end` itself. For
// "a\nbc" and end 3, the feed at 1 makes the line start at 2, so the column is 1.
TextPosition JsonTextReader::position_of(std::size_t end) const
{
    TextPosition position;
    std::size_t line_start = 0;
    // Line feeds are found with memchr: a failure deep in a large call is
    // placed without a loop over every byte before it.
    char const* data = m_text.data();
    std::size_t limit = std::min(end, m_text.size());
    while (line_start < limit) {
        auto const* feed = static_cast<char const*>(std::memchr(data + line_start, '\n', limit - line_start));
        if (!feed)
            break;
        ++position.line;
        line_start = static_cast<std::size_t>(feed - data) + 1;
    }
    position.column = end - line_start;
    return position;
}

bool JsonTextReader::fail(std::string message)
{
    m_error = DecodeError(std::move(message), position_of(m_pos));
    return false;
}

bool JsonTextReader::fail_at_next(std::string message)
{
    // At the end of the text there is no next byte to count, so the position stays at the cursor.
    m_error = DecodeError(std::move(message), position_of(m_pos < m_text.size() ? m_pos + 1 : m_pos));
    return false;
}

bool JsonTextReader::fail_with(DecodeError error)
{
    error.set_position(position_of(m_pos));
    m_error = std::move(error);
    return false;
}

bool JsonTextReader::parse_string(std::string& out)
{
    return read_string<true>(&out);
}

// Only the literal's own bytes are compared: "truex" passes here and leaves the cursor on "x" for
// whatever reads next.
bool JsonTextReader::parse_literal(std::string_view literal)
{
    // The first byte was already seen by the caller.
    ++m_pos;
    for (std::size_t i = 1; i < literal.size(); ++i) {
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a value");
        if (m_text[m_pos] != literal[i])
            return fail_at_next("expected ident");
        ++m_pos;
    }
    return true;
}

bool JsonTextReader::finish()
{
    // A NUL byte gives 0 and bytes from 0x80 up give positive values, so -1 can only mean the end.
    if (peek_token() != -1)
        return fail_at_next("trailing characters");
    return true;
}

// Takes exactly four digits, either case, and leaves the cursor just past them: "00e9" gives 14 *
// 16 + 9 = 233.
bool JsonTextReader::read_hex4(unsigned& out)
{
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a string");
        char h = m_text[m_pos];
        unsigned digit;
        if (h >= '0' && h <= '9')
            digit = h - '0';
        else if (h >= 'a' && h <= 'f')
            digit = h - 'a' + 10;
        else if (h >= 'A' && h <= 'F')
            digit = h - 'A' + 10;
        else
            return fail_at_next("invalid escape");
        out = out * 16 + digit;
        ++m_pos;
    }
    return true;
}

// Appends to `out` without clearing it, so a caller reusing a string empties it first, and a
// failure leaves the part already decoded in it. Without Build the same checks run and `out` is
// never touched, so it may be null.
template <bool Build> bool JsonTextReader::read_string(std::string* out)
{
    ++m_pos; // opening quote
    const auto* data = reinterpret_cast<const unsigned char*>(m_text.data());
    const auto* end = data + m_text.size();
    for (;;) {
        // Copy the plain run up to the next quote, escape, control or non-ASCII byte.
        std::size_t run = json_plain_run_end(data, m_pos, m_text.size());
        // Finishes what the word-wise scan left: with ten plain bytes before the closing quote,
        // eight are crossed as a word and the last two here.
        while (run < m_text.size()) {
            unsigned char b = data[run];
            if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80)
                break;
            ++run;
        }
        if constexpr (Build)
            out->append(m_text.data() + m_pos, run - m_pos);
        m_pos = run;
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a string");
        unsigned char b = data[m_pos];
        if (b == '"') {
            ++m_pos;
            return true;
        }
        if (b < 0x20)
            return fail_at_next("control character (\\u0000-\\u001F) found while parsing a string");
        if (b >= 0x80) {
            std::size_t length = utf8_sequence_length(data + m_pos, end);
            // The cursor still stands on the lead byte, so that is the byte blamed, whichever one
            // of the sequence is wrong.
            if (length == 0)
                return fail_at_next("invalid unicode code point");
            if constexpr (Build)
                out->append(m_text.data() + m_pos, length);
            m_pos += length;
            continue;
        }
        // An escape.
        ++m_pos;
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a string");
        char e = m_text[m_pos];
        char plain = 0;
        switch (e) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            ++m_pos;
            unsigned code;
            if (!read_hex4(code))
                return false;
            // Surrogates are sorted out before append_utf8, which would otherwise encode them as
            // invalid UTF-8.
            if (code >= 0xDC00 && code <= 0xDFFF)
                return fail("lone trailing surrogate in hex escape");
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (m_pos + 1 >= m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u') {
                    if (m_pos >= m_text.size())
                        return fail("EOF while parsing a string");
                    return fail("lone leading surrogate in hex escape");
                }
                m_pos += 2;
                unsigned low;
                if (!read_hex4(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail("lone leading surrogate in hex escape");
                // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if constexpr (Build)
                append_utf8(*out, code);
            // read_hex4 has already passed the last digit; falling through to the shared increment
            // below would swallow the byte after the escape.
            continue;
        }
        default:
            return fail_at_next("invalid escape");
        }
        if constexpr (Build)
            out->push_back(plain);
        ++m_pos;
    }
}

// Built by the value reader (json_value_reader.cpp).
template bool JsonTextReader::read_string<true>(std::string* out);
template bool JsonTextReader::read_string<false>(std::string* out);

} // namespace korvane
