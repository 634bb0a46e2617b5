#pragma once

#include "base/decode_error.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Our reader of JSON text. It builds nlohmann::json values (objects keep the
// last of repeated keys), limits nesting to 128 arrays and objects, and gives
// every failure the line and column at which reading stopped. The record
// engine also drives it token by token to read records straight from text.
class JsonTextReader {
public:
    static constexpr std::size_t max_depth = 128;

    // What a record read from text does with a known key given twice: fail
    // with "duplicate field", or read it as a parsed value would be (the last
    // occurrence wins, and of several failing fields the one whose key sorts
    // first is reported).
    enum class RepeatedKeys {
        Fail,
        LastWins,
    };

    // A place in the text to come back to.
    struct Mark {
        std::size_t pos;
        std::size_t depth;
    };

    explicit JsonTextReader(std::string_view text)
        : m_text(text)
    {
    }

    // Skips space, tab, line feed and carriage return; returns the next byte
    // without taking it, or -1 at the end of the text.
    int peek_token()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return static_cast<unsigned char>(c);
            ++m_pos;
        }
        return -1;
    }
    void advance() { ++m_pos; }
    std::size_t offset() const { return m_pos; }
    std::string_view text() const { return m_text; }
    // The text from `offset` on, not yet read.
    std::size_t remaining() const { return m_text.size() - m_pos; }

    Mark mark() const { return { m_pos, m_depth }; }
    void rewind(Mark mark)
    {
        m_pos = mark.pos;
        m_depth = mark.depth;
    }

    RepeatedKeys repeated_keys() const { return m_repeated_keys; }
    void set_repeated_keys(RepeatedKeys mode) { m_repeated_keys = mode; }

    // A plain JSON integer (digits only, no sign, fraction or exponent) of at
    // most 19 digits at the cursor: taken and true. Anything else leaves the
    // cursor where it was and gives false, for the caller to read it in full.
    bool take_plain_unsigned(std::uint64_t& out)
    {
        std::size_t pos = m_pos;
        std::size_t end = m_text.size();
        if (pos >= end || m_text[pos] < '0' || m_text[pos] > '9')
            return false;
        std::uint64_t value = 0;
        std::size_t first = pos;
        while (pos < end && m_text[pos] >= '0' && m_text[pos] <= '9')
            value = value * 10 + static_cast<std::uint64_t>(m_text[pos++] - '0');
        std::size_t digits = pos - first;
        if (digits > 19 || (digits > 1 && m_text[first] == '0'))
            return false;
        if (pos < end && (m_text[pos] == '.' || m_text[pos] == 'e' || m_text[pos] == 'E'))
            return false;
        m_pos = pos;
        out = value;
        return true;
    }

    // The run of plain byte values (0 to 255, digits only, no leading zero)
    // of a list at the cursor, which stands on the first element: each is
    // appended to `out`, with the commas between them. Stops on anything
    // else, for the caller's general reading to take over (and to name any
    // fault): true when it stopped after an element, false when it stopped at
    // the start of one (nothing of it taken). The bytes of an upload are
    // millions of these.
    bool take_plain_bytes(std::vector<std::uint8_t>& out)
    {
        char const* const text = m_text.data();
        std::size_t const end = m_text.size();
        std::size_t pos = m_pos;
        for (;;) {
            std::size_t start = pos;
            unsigned value = 0;
            while (pos < end && pos - start < 4 && text[pos] >= '0' && text[pos] <= '9')
                value = value * 10 + static_cast<unsigned>(text[pos++] - '0');
            std::size_t digits = pos - start;
            // Four digits, a fraction or an exponent: not a plain byte.
            bool plain = digits >= 1 && digits <= 3 && value <= 255 && (digits == 1 || text[start] != '0')
                && (pos == end || (text[pos] != '.' && text[pos] != 'e' && text[pos] != 'E'));
            if (!plain) {
                m_pos = start;
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(value));
            while (pos < end && is_space(text[pos]))
                ++pos;
            m_pos = pos;
            if (pos == end || text[pos] != ',')
                return true;
            std::size_t next = pos + 1;
            while (next < end && is_space(text[next]))
                ++next;
            if (next == end || text[next] < '0' || text[next] > '9')
                return true;
            pos = next;
        }
    }

    // Byte arrays sent beside the text, which the text names by reference
    // (the string "\u0000" and the array's index in decimal). Each is taken
    // once, by the list of bytes that names it.
    void set_byte_parts(std::vector<std::vector<std::uint8_t>>& parts)
    {
        m_byte_parts = &parts;
        m_taken_parts.assign(parts.size(), false);
    }
    bool has_byte_parts() const { return m_byte_parts != nullptr; }
    // The part `reference` names, moved into `out`; false (nothing taken)
    // when it names none or one already taken.
    bool take_byte_part(std::string_view reference, std::vector<std::uint8_t>& out);

    // The elements of the array at the cursor, which stands on its '['.
    // `element()` runs with the cursor on each element and reads it (it may
    // read a run of them, ending after one); false stops with its failure.
    // The list's own syntax failures are given here, once for every reader.
    template <class Element> bool read_elements(Element&& element)
    {
        return read_list(static_cast<std::size_t>(-1), element, [](std::size_t) { return DecodeError(); });
    }

    // read_elements for a list of at most `limit` elements, each read by one
    // `element()` (the fixed-length array form of a record). The list must
    // close after the last of them: what follows fails as "trailing comma" or
    // "trailing characters", except that a reader reading as a parsed value
    // would (RepeatedKeys::LastWins) takes the remaining elements and fails
    // with `too_long(total)`, total being the whole list's length.
    template <class Element, class TooLong>
    bool read_elements_up_to(std::size_t limit, Element&& element, TooLong&& too_long)
    {
        return read_list(limit, element, too_long);
    }

    // The members of the object at the cursor, which stands on its '{'.
    // `key(name)` runs once a member's key is read, `value(name)` with the
    // cursor before its value, which it reads; false from either stops with
    // its failure. The object's own syntax failures are given here.
    template <class Key, class Value> bool read_members(Key&& key, Value&& value)
    {
        if (!enter())
            return false;
        ++m_pos;
        int c = peek_token();
        if (c == '}') {
            ++m_pos;
            leave();
            return true;
        }
        std::string name;
        for (;;) {
            if (c == -1)
                return fail("EOF while parsing an object");
            if (c != '"')
                return fail_at_next("key must be a string");
            name.clear();
            if (!parse_string(name) || !key(std::as_const(name)))
                return false;
            c = peek_token();
            if (c == -1)
                return fail("EOF while parsing an object");
            if (c != ':')
                return fail_at_next("expected `:`");
            ++m_pos;
            if (!value(std::as_const(name)))
                return false;
            c = peek_token();
            if (c == '}') {
                ++m_pos;
                leave();
                return true;
            }
            if (c == -1)
                return fail("EOF while parsing an object");
            if (c != ',')
                return fail_at_next("expected `,` or `}`");
            ++m_pos;
            c = peek_token();
            if (c == '}')
                return fail_at_next("trailing comma");
        }
    }

    // One more array or object level; fails with "recursion limit exceeded".
    bool enter();
    void leave() { --m_depth; }

    // A whole JSON value at the cursor (leading white space skipped).
    bool parse_value(nlohmann::json& out);
    // Checks a whole JSON value at the cursor and drops it.
    bool skip_value();
    // A string token; the cursor must stand on its opening quote.
    bool parse_string(std::string& out);
    // Takes `literal` (true, false, null) at the cursor.
    bool parse_literal(std::string_view literal);
    // Only white space may follow ("trailing characters").
    bool finish();

    // Failures. `fail_at_next` blames the byte at the cursor (it is counted in
    // the column); `fail` blames what was read last.
    bool fail(std::string message);
    bool fail_at_next(std::string message);
    // Gives an error made elsewhere (a value that did not convert) the
    // position of what was read last.
    bool fail_with(DecodeError error);

    const DecodeError& error() const { return m_error; }
    DecodeError take_error() { return std::move(m_error); }

    // One occurrence of an object member's value, read by `read`. A failed
    // value is set aside in `failed` and skipped, for a later occurrence may
    // still replace it; a success clears what was set aside. False only when
    // the value is not even JSON.
    template <class Read> bool read_occurrence(std::optional<DecodeError>& failed, Read&& read)
    {
        peek_token();
        auto at = mark();
        if (read()) {
            failed.reset();
            return true;
        }
        failed = take_error();
        rewind(at);
        return skip_value();
    }

    TextPosition position_of(std::size_t end) const;

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    template <bool Build> bool read_value(nlohmann::json* out);
    template <bool Build> bool read_string(std::string* out);
    template <bool Build> bool read_number(nlohmann::json* out);
    template <bool Build> bool read_array(nlohmann::json* out);
    template <bool Build> bool read_object(nlohmann::json* out);
    bool read_hex4(unsigned& out);

    template <class Element, class TooLong> bool read_list(std::size_t limit, Element& element, TooLong const& too_long)
    {
        if (!enter())
            return false;
        ++m_pos;
        int c = peek_token();
        for (std::size_t count = 0;; ++count) {
            if (c == ']') {
                ++m_pos;
                leave();
                return true;
            }
            if (count == limit)
                return fail_past_limit(c, limit, too_long);
            if (count > 0) {
                if (c == -1)
                    return fail("EOF while parsing a list");
                if (c != ',')
                    return fail_at_next("expected `,` or `]`");
                ++m_pos;
                c = peek_token();
                if (c == ']')
                    return fail_at_next("trailing comma");
            }
            if (c == -1)
                return fail("EOF while parsing a list");
            if (!element())
                return false;
            c = peek_token();
        }
    }

    // `c`, the token after the last element a list may have, is not its ']'.
    template <class TooLong> bool fail_past_limit(int c, std::size_t limit, TooLong const& too_long)
    {
        if (c == ',' && m_repeated_keys == RepeatedKeys::LastWins) {
            std::size_t total = limit;
            while (peek_token() == ',') {
                ++m_pos;
                if (!skip_value())
                    return false;
                ++total;
            }
            return fail_with(too_long(total));
        }
        if (c == ',') {
            ++m_pos;
            return fail_at_next(peek_token() == ']' ? "trailing comma" : "trailing characters");
        }
        if (c == -1)
            return fail("EOF while parsing a list");
        return fail_at_next("trailing characters");
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
    std::size_t m_depth { 0 };
    RepeatedKeys m_repeated_keys { RepeatedKeys::Fail };
    DecodeError m_error;
    std::vector<std::vector<std::uint8_t>>* m_byte_parts { nullptr };
    std::vector<bool> m_taken_parts;
};

// Parses a whole JSON text into a value; only white space may follow it.
DecodeResult<nlohmann::json> parse_json(std::string_view text);

} // namespace korvane
