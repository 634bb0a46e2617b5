#include "base/json_reader.h"

#include "base/json_plain_run.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace korvane {

namespace {

using nlohmann::json;

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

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
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (b0 == 0xE0 && p[1] < 0xA0)
            return 0;
        if (b0 == 0xED && p[1] > 0x9F)
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (b0 == 0xF0 && p[1] < 0x90)
            return 0;
        if (b0 == 0xF4 && p[1] > 0x8F)
            return 0;
        return 4;
    }
    return 0;
}

// from_chars reports both overflow and underflow as out of range; JSON keeps
// an underflow as zero, so tell the two apart by the decimal magnitude.
bool number_overflows(std::string_view token)
{
    std::size_t i = token[0] == '-' ? 1 : 0;
    std::size_t int_start = i;
    while (i < token.size() && is_digit(token[i]))
        ++i;
    std::size_t int_end = i;
    std::size_t frac_start = i, frac_end = i;
    if (i < token.size() && token[i] == '.') {
        frac_start = ++i;
        while (i < token.size() && is_digit(token[i]))
            ++i;
        frac_end = i;
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        if (token[i] == '+' || token[i] == '-')
            negative = token[i++] == '-';
        for (; i < token.size(); ++i)
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (token[i] - '0');
        if (negative)
            exponent = -exponent;
    }
    // The value is about d.ddd times ten to the power (magnitude + exponent).
    for (std::size_t j = int_start; j < int_end; ++j)
        if (token[j] != '0')
            return static_cast<long long>(int_end - j - 1) + exponent > 0;
    for (std::size_t j = frac_start; j < frac_end; ++j)
        if (token[j] != '0')
            return -static_cast<long long>(j - frac_start + 1) + exponent > 0;
    return false;
}

} // namespace

bool JsonTextReader::enter()
{
    if (m_depth >= max_depth)
        return fail_at_next("recursion limit exceeded");
    ++m_depth;
    return true;
}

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
    m_error = DecodeError(std::move(message), position_of(m_pos < m_text.size() ? m_pos + 1 : m_pos));
    return false;
}

bool JsonTextReader::fail_with(DecodeError error)
{
    error.set_position(position_of(m_pos));
    m_error = std::move(error);
    return false;
}

bool JsonTextReader::parse_value(json& out)
{
    return read_value<true>(&out);
}

bool JsonTextReader::skip_value()
{
    return read_value<false>(nullptr);
}

bool JsonTextReader::parse_string(std::string& out)
{
    return read_string<true>(&out);
}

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
    if (peek_token() != -1)
        return fail_at_next("trailing characters");
    return true;
}

template <bool Build> bool JsonTextReader::read_value(json* out)
{
    int c = peek_token();
    switch (c) {
    case -1:
        return fail("EOF while parsing a value");
    case '{':
        return read_object<Build>(out);
    case '[':
        return read_array<Build>(out);
    case '"':
        if constexpr (Build) {
            *out = std::string();
            return read_string<true>(out->get_ptr<std::string*>());
        } else {
            return read_string<false>(nullptr);
        }
    case 't':
        if (!parse_literal("true"))
            return false;
        if constexpr (Build)
            *out = true;
        return true;
    case 'f':
        if (!parse_literal("false"))
            return false;
        if constexpr (Build)
            *out = false;
        return true;
    case 'n':
        if (!parse_literal("null"))
            return false;
        if constexpr (Build)
            *out = nullptr;
        return true;
    default:
        if (c == '-' || is_digit(c))
            return read_number<Build>(out);
        return fail_at_next("expected value");
    }
}

template <bool Build> bool JsonTextReader::read_array(json* out)
{
    json::array_t* array = nullptr;
    if constexpr (Build) {
        *out = json::array();
        array = out->get_ptr<json::array_t*>();
    }
    return read_elements([&] {
        if constexpr (Build) {
            array->emplace_back();
            return read_value<true>(&array->back());
        } else {
            return read_value<false>(nullptr);
        }
    });
}

template <bool Build> bool JsonTextReader::read_object(json* out)
{
    json::object_t* object = nullptr;
    if constexpr (Build) {
        *out = json::object();
        object = out->get_ptr<json::object_t*>();
    }
    return read_members([](std::string const&) { return true; },
        [&](std::string const& key) {
            if constexpr (Build) {
                // The last of repeated keys wins.
                json& slot = (*object)[key];
                slot = nullptr;
                return read_value<true>(&slot);
            } else {
                return read_value<false>(nullptr);
            }
        });
}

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

template <bool Build> bool JsonTextReader::read_string(std::string* out)
{
    ++m_pos; // opening quote
    const auto* data = reinterpret_cast<const unsigned char*>(m_text.data());
    const auto* end = data + m_text.size();
    for (;;) {
        // Copy the plain run up to the next quote, escape, control or non-ASCII byte.
        std::size_t run = json_plain_run_end(data, m_pos, m_text.size());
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
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            if constexpr (Build)
                append_utf8(*out, code);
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

template <bool Build> bool JsonTextReader::read_number(json* out)
{
    std::size_t start = m_pos;
    auto at = [&](std::size_t i) { return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : -1; };
    bool negative = at(m_pos) == '-';
    if (negative)
        ++m_pos;
    if (at(m_pos) == '0') {
        ++m_pos;
    } else if (is_digit(at(m_pos))) {
        while (is_digit(at(m_pos)))
            ++m_pos;
    } else {
        if (m_pos >= m_text.size())
            return fail("EOF while parsing a value");
        return fail_at_next("invalid number");
    }
    // The digits a fraction or an exponent must hold at least one of.
    auto digits = [&] {
        if (!is_digit(at(m_pos))) {
            if (m_pos >= m_text.size())
                return fail("EOF while parsing a value");
            return fail_at_next("invalid number");
        }
        while (is_digit(at(m_pos)))
            ++m_pos;
        return true;
    };
    bool is_float = false;
    if (at(m_pos) == '.') {
        is_float = true;
        ++m_pos;
        if (!digits())
            return false;
    }
    if (at(m_pos) == 'e' || at(m_pos) == 'E') {
        is_float = true;
        ++m_pos;
        if (at(m_pos) == '+' || at(m_pos) == '-')
            ++m_pos;
        if (!digits())
            return false;
    }
    if constexpr (!Build)
        if (!is_float)
            return true;
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_pos;
    if (!is_float) {
        if (negative) {
            std::int64_t value;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                *out = value;
                return true;
            }
        } else {
            std::uint64_t value;
            if (std::from_chars(first, last, value).ec == std::errc()) {
                *out = value;
                return true;
            }
        }
        // Integers outside both 64-bit ranges are kept as floating point.
    }
    double value = 0;
    auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        if (number_overflows(std::string_view(first, last - first)))
            return fail("number out of range");
        value = negative ? -0.0 : 0.0;
    }
    if constexpr (Build)
        *out = value;
    return true;
}

DecodeResult<nlohmann::json> parse_json(std::string_view text)
{
    JsonTextReader reader(text);
    json value;
    if (!reader.parse_value(value) || !reader.finish())
        return reader.take_error();
    return value;
}

} // namespace korvane
