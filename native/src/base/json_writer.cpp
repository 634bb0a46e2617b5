/*
 * Builds JSON text by appending to one string, working out commas and line breaks from the order
 * of the calls. Each value, key and opening bracket first calls separate, which writes what
 * belongs before it, and each finished value leaves a comma pending for whatever follows. A key
 * marks the next value as its own, so nothing comes between the two. Callers must pair every begin
 * with its end and give each object member a key before its value. Strings and keys share one
 * escaping function, while parsed values are dumped by nlohmann::json.
 */
#include "base/json_writer.h"

#include "base/json_plain_run.h"

#include <charconv>
#include <utility>

namespace korvane {

namespace {

// Answers the length of the well-formed sequence at p, or 0 if there is none. ASCII also gives 0,
// so the caller passes only bytes from 0x80 up.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end)
{
    unsigned char b0 = p[0];
    auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // The limits on the second byte refuse overlong forms (E0 80 80) and surrogates (ED A0 80
        // would be U+D800).
        if (!cont(1) || !cont(2) || (b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] > 0x9F))
            return 0;
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // Here they refuse overlong forms below U+10000 and code points above U+10FFFF.
        if (!cont(1) || !cont(2) || !cont(3) || (b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

void append_json_string(std::string& out, std::string_view value)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto* data = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = data + value.size();
    // Room for the common case (nothing escaped) at once, not grown as it is written.
    out.reserve(out.size() + value.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < value.size()) {
        // Wherever the helper stops, the loop below goes on byte by byte to the real end of the
        // run, which is then copied in one piece.
        std::size_t run = json_plain_run_end(data, i, value.size());
        while (run < value.size()) {
            unsigned char b = data[run];
            if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80)
                break;
            ++run;
        }
        out.append(value.data() + i, run - i);
        i = run;
        if (i >= value.size())
            break;
        unsigned char b = data[i];
        if (b >= 0x80) {
            std::size_t length = utf8_length(data + i, end);
            // A malformed sequence costs one byte at a time: E2 82 41 gives two U+FFFD and then
            // "A".
            if (length == 0) {
                out.append("\xEF\xBF\xBD");
                ++i;
            } else {
                out.append(value.data() + i, length);
                i += length;
            }
            continue;
        }
        switch (b) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            out.append("\\u00");
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0xF]);
        }
        ++i;
    }
    out.push_back('"');
}

void JsonWriter::separate()
{
    // The key has already written the separator for this member, so its value uses up the flag and
    // adds nothing.
    if (std::exchange(m_after_key, false))
        return;
    if (m_need_comma)
        m_out.push_back(',');
    if (m_indented && m_depth > 0)
        new_line();
}

void JsonWriter::new_line()
{
    m_out.push_back('\n');
    m_out.append(2 * m_depth, ' ');
}

void JsonWriter::begin_object()
{
    separate();
    m_out.push_back('{');
    ++m_depth;
    m_need_comma = false;
}

void JsonWriter::end_object()
{
    // Lowered before new_line so that the closing brace lines up with the line that opened the
    // object.
    --m_depth;
    // A comma pending means the object has members; an empty one stays "{}".
    if (m_indented && m_need_comma)
        new_line();
    m_out.push_back('}');
    // The closed object is itself a finished value of its parent, so the parent's comma state
    // needs no stack: after a child it is always true.
    m_need_comma = true;
}

void JsonWriter::begin_array()
{
    separate();
    m_out.push_back('[');
    ++m_depth;
    m_need_comma = false;
}

void JsonWriter::end_array()
{
    --m_depth;
    if (m_indented && m_need_comma)
        new_line();
    m_out.push_back(']');
    m_need_comma = true;
}

void JsonWriter::key(std::string_view key)
{
    separate();
    append_json_string(m_out, key);
    m_out.append(m_indented ? ": " : ":");
    m_need_comma = false;
    m_after_key = true;
}

void JsonWriter::null()
{
    separate();
    m_out.append("null");
    m_need_comma = true;
}

void JsonWriter::boolean(bool value)
{
    separate();
    m_out.append(value ? "true" : "false");
    m_need_comma = true;
}

void JsonWriter::number(std::uint64_t value)
{
    separate();
    // The longest 64-bit value takes 20 characters, sign included, so to_chars cannot run out of
    // room and its error code is not looked at.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
    m_need_comma = true;
}

void JsonWriter::number(std::int64_t value)
{
    separate();
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr);
    m_need_comma = true;
}

void JsonWriter::string(std::string_view value)
{
    separate();
    append_json_string(m_out, value);
    m_need_comma = true;
}

void JsonWriter::value(const nlohmann::json& value)
{
    separate();
    // The replace handler matters: by default dump throws on a string that is not valid UTF-8.
    m_out.append(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    m_need_comma = true;
}

void JsonWriter::value(const nlohmann::ordered_json& value)
{
    separate();
    m_out.append(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    m_need_comma = true;
}

} // namespace korvane
