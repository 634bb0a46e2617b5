/*
 * Builds the messages a decoder gives back when JSON does not match a record. Wrong kinds and
 * out-of-range values go through unexpected_text, which joins a heading, the offending value and
 * what was expected; missing, repeated and miscounted fields get fixed wording around a key or a
 * number. These functions keep no state and return their result by value. Only
 * fail_text_invalid_type touches a reader, looking at the next token before it decides whether the
 * value has to be parsed.
 */
#include "base/record_failure.h"

#include "base/json_plain_run.h"

#include <charconv>
#include <cmath>

namespace korvane::detail {

namespace {

// A float as Rust's Display would show it: the shortest digits that read
// back the same number, without exponent, with ".0" when nothing else marks it
// as a float.
std::string render_float(double value)
{
    // NaN and infinities leave first, because the ".0" step below would otherwise turn them into
    // text such as "inf.0".
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Fixed notation of a double stays well under 512 characters even at the extremes (1e308 takes
    // 309 digits), so the conversion cannot run out of room and its error code is not consulted.
    char buffer[512];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // 3.0 converts to "3" and becomes "3.0"; 0.5 already has its point and stays as it is.
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// Appends `text` in double quotes with quote, backslash and control
// characters escaped. Plain runs are appended whole: a large string (a
// megabyte sent where a flag belongs) is quoted back in a few copies, not one
// append per character.
void append_quoted(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Bytes from 0x80 up count as plain, so multi-byte UTF-8 passes through unchanged; DEL (0x7F)
    // is escaped.
    auto plain = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c != 0x7F; };
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t run = json_plain_run_end(reinterpret_cast<unsigned char const*>(text.data()), at, text.size());
        // Carries the run on from where the helper stopped, so this file's own test decides which
        // bytes get escaped.
        while (run < text.size() && plain(static_cast<unsigned char>(text[run])))
            ++run;
        out.append(text.data() + at, run - at);
        // Must come before text[run] is read, since run is then one past the last byte.
        if (run == text.size())
            break;
        auto c = static_cast<unsigned char>(text[run]);
        at = run + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += "\\u{";
            if (c >= 0x10)
                out += hex[c >> 4];
            out += hex[c & 0xF];
            out += '}';
        }
    }
    out += '"';
}

} // namespace

std::string render_unexpected(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        return "null";
    case json::value_t::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Kept apart from the signed case because values above the int64 maximum, such as
    // 18446744073709551615, would not survive a signed read.
    case json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
        return "floating point `" + render_float(value.get<double>()) + "`";
    case json::value_t::string: {
        std::string out = "string ";
        append_quoted(out, value.get_ref<const std::string&>());
        return out;
    }
    case json::value_t::array:
        return "sequence";
    case json::value_t::object:
        return "map";
    case json::value_t::binary:
        return "byte array";
    }
    return "null";
}

namespace {

// "{head}{value as rendered}, expected {expected}" in one buffer: a large
// string value is quoted once into room for the whole text.
std::string unexpected_text(std::string_view head, const json& value, std::string_view expected)
{
    constexpr std::string_view string_head = "string ";
    constexpr std::string_view expected_head = ", expected ";
    std::string out;
    if (value.is_string()) {
        auto const& text = value.get_ref<const std::string&>();
        // The 2 is for the quotes. With nothing to escape the size is exact: "abc" against "u8"
        // under "invalid type: " needs 14 + 7 + 3 + 2 + 11 + 2 = 39 characters. Escapes can make
        // the buffer grow.
        out.reserve(head.size() + string_head.size() + text.size() + 2 + expected_head.size() + expected.size());
        out += head;
        out += string_head;
        append_quoted(out, text);
    } else {
        out += head;
        out += render_unexpected(value);
    }
    out += expected_head;
    out += expected;
    return out;
}

} // namespace

DecodeError invalid_type(const json& value, std::string_view expected)
{
    return DecodeError(unexpected_text("invalid type: ", value, expected));
}

// For a value of the right kind but out of range, as when read_unsigned meets 300 for an 8-bit
// target.
DecodeError invalid_value(const json& value, std::string_view expected)
{
    return DecodeError(unexpected_text("invalid value: ", value, expected));
}

DecodeError missing_field(std::string_view key)
{
    return DecodeError("missing field `" + std::string(key) + "`");
}

DecodeError duplicate_field(std::string_view key)
{
    return DecodeError("duplicate field `" + std::string(key) + "`");
}

// The array readers pass as `count` the index of the first field with neither an element nor a
// default: one element for three required fields gives "invalid length 1, ... with 3 elements".
DecodeError invalid_length(std::size_t count, std::string_view expected, std::size_t fields)
{
    return DecodeError("invalid length " + std::to_string(count) + ", expected " + std::string(expected) + " with "
        + std::to_string(fields) + (fields == 1 ? " element" : " elements"));
}

DecodeError invalid_length_fewer(std::size_t total)
{
    return DecodeError("invalid length " + std::to_string(total) + ", expected fewer elements in array");
}

std::string struct_expected(std::string_view record_name)
{
    return "struct " + std::string(record_name);
}

bool fail_text_invalid_type(JsonTextReader& reader, std::string_view expected)
{
    int c = reader.peek_token();
    if (c == '[')
        return reader.fail_at_next("invalid type: sequence, expected " + std::string(expected));
    if (c == '{')
        return reader.fail_at_next("invalid type: map, expected " + std::string(expected));
    json value;
    // If the value itself does not parse, that failure stands and no type message is built.
    if (!reader.parse_value(value))
        return false;
    return reader.fail_with(invalid_type(value, expected));
}

} // namespace korvane::detail
