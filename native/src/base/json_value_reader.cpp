// The value side of the JSON reader: whole values read into nlohmann::json
// (or checked and dropped), numbers, arrays and objects. The text scanner
// (json_reader.cpp) reads the tokens they are made of.
#include "base/json_reader.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace korvane {

namespace {

using nlohmann::json;

// Takes an int so that the -1 standing for the end of the text can be passed in and is simply not
// a digit.
bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// from_chars reports both overflow and underflow as out of range; JSON keeps
// an underflow as zero, so tell the two apart by the decimal magnitude.
bool number_overflows(std::string_view token)
{
    // The token has passed read_number's grammar, so it is not empty and at least one digit
    // follows an exponent mark and its sign.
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
        // The exponent stops growing once it reaches a billion, so it stays below ten billion and
        // a long run of digits cannot overflow it.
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
    // The integer part was all zeros, so the first non-zero fraction digit sets the magnitude:
    // "0.01e400" gives -2 + 400 = 398, an overflow, while "0.01e-400" gives -402, an underflow.
    for (std::size_t j = frac_start; j < frac_end; ++j)
        if (token[j] != '0')
            return -static_cast<long long>(j - frac_start + 1) + exponent > 0;
    return false;
}

} // namespace

bool JsonTextReader::parse_value(json& out)
{
    return read_value<true>(&out);
}

// Checks the same grammar as parse_value but stores nothing; the null pointer is not written
// through, as each store is compiled out or returned from before it is reached.
bool JsonTextReader::skip_value()
{
    return read_value<false>(nullptr);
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
        // Making the value a string first lets get_ptr hand out the string inside it, so the text
        // is read in place and not copied in afterwards.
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
            // The element is added before it is read, so nested values are built in place. The
            // vector does not grow again until that read has returned, which keeps the pointer to
            // its back valid.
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

// Walks the JSON number grammar by hand, since from_chars alone is looser (it takes leading
// zeros), then converts the characters between start and m_pos.
template <bool Build> bool JsonTextReader::read_number(json* out)
{
    std::size_t start = m_pos;
    // The cast to unsigned char keeps a 0xFF byte from turning into -1 and passing for the end of
    // the text.
    auto at = [&](std::size_t i) { return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : -1; };
    bool negative = at(m_pos) == '-';
    if (negative)
        ++m_pos;
    // A leading zero stands alone: "012" is read as 0, and "12" is left unread for the caller.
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
    // A skipped integer is done once its digits are checked. One with a fraction or an exponent is
    // still converted below, so 1e400 fails even when skipped.
    if constexpr (!Build)
        if (!is_float)
            return true;
    const char* first = m_text.data() + start;
    const char* last = m_text.data() + m_pos;
    // A negative integer is tried as int64 and any other as uint64: 18446744073709551615 stays an
    // integer, while 18446744073709551616 goes on to become a double.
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
    // from_chars leaves the value untouched when out of range, so the result is settled here:
    // 1e400 is an error and -1e-400 becomes -0.0.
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
    // The end of the text is checked only after a whole value was read, so the error taken is that
    // of the first step to fail.
    if (!reader.parse_value(value) || !reader.finish())
        return reader.take_error();
    return value;
}

} // namespace korvane
