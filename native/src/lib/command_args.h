#pragma once

// Readers of command arguments. Each kind says what C++ value it produces,
// how the catalogue names it, and how a present JSON value is converted; the
// failure texts are the record engine's ("invalid type: null, expected a
// string", "invalid value: integer `-1`, expected u32", ...).
//
// Arguments are read from the JSON text of the call (ArgumentReader): an
// optional kind gives none for an absent key or null, a required kind fails
// an absent key with "command {command} missing required key {key}" and reads
// null like any other value.

#include "base/decode_error.h"
#include "base/json_reader.h"
#include "base/record.h"
#include "transcription/model_id.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace korvane {

namespace args {

using json = nlohmann::json;

struct Text {
    using Value = std::string;
    static std::string kind() { return "text"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<std::string>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out) { return JsonCodec<std::string>::read_text(reader, out); }
};

struct Boolean {
    using Value = bool;
    static std::string kind() { return "boolean"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<bool>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out) { return JsonCodec<bool>::read_text(reader, out); }
};

// A JSON integer in the signed 64-bit range; 2.0 and 1e3 are refused.
struct Integer {
    using Value = std::int64_t;
    static std::string kind() { return "integer"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<std::int64_t>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out)
    {
        return JsonCodec<std::int64_t>::read_text(reader, out);
    }
};

// A JSON integer from 0 to 2^32 - 1.
struct Count {
    using Value = std::uint32_t;
    static std::string kind() { return "count"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return detail::read_unsigned(value, out, error, "u32");
    }
    static bool read_text(JsonTextReader& reader, Value& out) { return detail::read_text_unsigned(reader, out, "u32"); }
};

// Any JSON value, kept as it is.
struct Json {
    using Value = json;
    static std::string kind() { return "JSON"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<json>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out) { return JsonCodec<json>::read_text(reader, out); }
};

struct StringList {
    using Value = std::vector<std::string>;
    static std::string kind() { return "list of strings"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<std::vector<std::string>>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out)
    {
        return JsonCodec<std::vector<std::string>>::read_text(reader, out);
    }
};

// One of the speech model identifiers, spelled exactly.
struct Model {
    using Value = ModelId;
    static std::string kind() { return "ModelId"; }
    static bool read(json const& value, Value& out, DecodeError& error);
    static bool read_text(JsonTextReader& reader, Value& out);
};

// The name a record kind is shown under: its record name.
template <class T> std::string_view record_kind_name()
{
    return T::record_name;
}

// A record in object or array form, or by its own reader (JsonCodec<T>).
template <class T> struct RecordOf {
    using Value = T;
    static std::string kind() { return "record " + std::string(record_kind_name<T>()); }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<T>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out) { return JsonCodec<T>::read_text(reader, out); }
};

// A record whose reader sees the call's text as it is: a known key given
// twice fails with "duplicate field" instead of the last one winning.
template <class T> struct StrictRecordOf {
    using Value = T;
    static std::string kind() { return "record " + std::string(record_kind_name<T>()); }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<T>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out)
    {
        auto mode = reader.repeated_keys();
        reader.set_repeated_keys(JsonTextReader::RepeatedKeys::Fail);
        bool ok = JsonCodec<T>::read_text(reader, out);
        reader.set_repeated_keys(mode);
        return ok;
    }
};

template <class T> struct RecordListOf {
    using Value = std::vector<T>;
    static std::string kind() { return "list of " + std::string(record_kind_name<T>()); }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<std::vector<T>>::read(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, Value& out)
    {
        return JsonCodec<std::vector<T>>::read_text(reader, out);
    }
};

// None for an absent key or null, else the inner kind's value.
template <class Inner> struct Optional {
    using Value = std::optional<typename Inner::Value>;
    static std::string kind() { return "optional " + Inner::kind(); }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return Inner::read(value, out.emplace(), error);
    }
    static bool read_text(JsonTextReader& reader, Value& out)
    {
        if (reader.peek_token() == 'n') {
            out.reset();
            return reader.parse_literal("null");
        }
        return Inner::read_text(reader, out.emplace());
    }
};

template <class T> inline constexpr bool is_optional_kind = false;
template <class Inner> inline constexpr bool is_optional_kind<Optional<Inner>> = true;

} // namespace args

// A payload key and the kind it is read as.
template <class Kind> struct CommandArg {
    std::string_view key;
};

inline CommandArg<args::Text> text(std::string_view key)
{
    return { key };
}
inline CommandArg<args::Optional<args::Text>> optional_text(std::string_view key)
{
    return { key };
}
inline CommandArg<args::Boolean> boolean(std::string_view key)
{
    return { key };
}
inline CommandArg<args::Optional<args::Boolean>> optional_boolean(std::string_view key)
{
    return { key };
}
inline CommandArg<args::Optional<args::Integer>> optional_integer(std::string_view key)
{
    return { key };
}
inline CommandArg<args::Optional<args::Count>> optional_count(std::string_view key)
{
    return { key };
}
inline CommandArg<args::Optional<args::Json>> optional_json(std::string_view key)
{
    return { key };
}
inline CommandArg<args::StringList> string_list(std::string_view key)
{
    return { key };
}
inline CommandArg<args::Model> model_id(std::string_view key)
{
    return { key };
}
template <class T> CommandArg<args::RecordOf<T>> record(std::string_view key)
{
    return { key };
}
template <class T> CommandArg<args::StrictRecordOf<T>> strict_record(std::string_view key)
{
    return { key };
}
template <class T> CommandArg<args::RecordListOf<T>> record_list(std::string_view key)
{
    return { key };
}
template <class T> CommandArg<args::Optional<args::RecordListOf<T>>> optional_record_list(std::string_view key)
{
    return { key };
}

// "invalid args `{key}` for command `{command}`: {detail}"
std::string argument_failure(std::string_view key, std::string_view command, std::string_view detail);

// "command {command} missing required key {key}"
std::string missing_key_detail(std::string_view command, std::string_view key);

// The failure of an argument object that is not JSON text (only a page that
// bypasses the bridge script can send one).
std::string unreadable_arguments_failure(std::string_view command, DecodeError const& error);

// Reads the arguments of one call from the JSON text of its argument object,
// in one pass over the text, with the rules of a parsed value: members in
// any order, the last of a repeated key wins, keys no argument names are
// skipped, and of the arguments that fail (missing, or a value that does not
// read) the first in reading order is the call's failure. A text that is no
// object has no members.
template <class... Kinds> class ArgumentReader {
public:
    using Values = std::tuple<typename Kinds::Value...>;
    static constexpr std::size_t count = sizeof...(Kinds);

    ArgumentReader(std::string_view command, std::tuple<CommandArg<Kinds>...> const& specs)
        : m_command(command)
        , m_specs(specs)
    {
    }

    bool read(std::string_view text, Values& values, std::string& failure,
        std::vector<std::vector<std::uint8_t>>* bytes = nullptr)
    {
        JsonTextReader reader(text);
        reader.set_repeated_keys(JsonTextReader::RepeatedKeys::LastWins);
        if (bytes)
            reader.set_byte_parts(*bytes);
        std::array<bool, count> seen {};
        std::array<std::optional<DecodeError>, count> failed {};
        if (!scan(reader, values, seen, failed)) {
            failure = unreadable_arguments_failure(m_command, reader.error());
            return false;
        }
        return finish(values, seen, failed, failure, std::index_sequence_for<Kinds...> {});
    }

private:
    bool scan(JsonTextReader& reader, Values& values, std::array<bool, count>& seen,
        std::array<std::optional<DecodeError>, count>& failed)
    {
        if (reader.peek_token() != '{')
            return reader.skip_value() && reader.finish();
        if (!reader.enter())
            return false;
        reader.advance();
        int c = reader.peek_token();
        std::string key;
        if (c == '}') {
            reader.advance();
            reader.leave();
            return reader.finish();
        }
        for (;;) {
            if (c != '"')
                return reader.fail_at_next("key must be a string");
            key.clear();
            if (!reader.parse_string(key))
                return false;
            if (reader.peek_token() != ':')
                return reader.fail_at_next("expected `:`");
            reader.advance();
            std::size_t index = match(key);
            if (index == count) {
                if (!reader.skip_value())
                    return false;
            } else {
                if (!reader.read_occurrence(failed[index],
                        [&] { return read_at(index, reader, values, std::index_sequence_for<Kinds...> {}); }))
                    return false;
                seen[index] = true;
            }
            c = reader.peek_token();
            if (c == '}')
                break;
            if (c != ',')
                return reader.fail_at_next("expected `,` or `}`");
            reader.advance();
            c = reader.peek_token();
        }
        reader.advance();
        reader.leave();
        return reader.finish();
    }

    std::size_t match(std::string_view key) const
    {
        std::size_t index = count;
        std::size_t i = 0;
        std::apply(
            [&](auto const&... spec) { ((index == count&& spec.key == key ? index = i : 0, ++i), ...); }, m_specs);
        return index;
    }

    template <std::size_t... I>
    bool read_at(std::size_t index, JsonTextReader& reader, Values& values, std::index_sequence<I...>)
    {
        bool ok = true;
        (void)((index == I ? (ok = read_one<I>(reader, values), true) : false) || ...);
        return ok;
    }

    template <std::size_t I> bool read_one(JsonTextReader& reader, Values& values)
    {
        using Kind = std::tuple_element_t<I, std::tuple<Kinds...>>;
        auto& out = std::get<I>(values);
        // A repeated key replaces the earlier value whole. Null reads by the
        // kind: none for an optional one, a failure for most others.
        out = typename Kind::Value {};
        return Kind::read_text(reader, out);
    }

    template <std::size_t... I>
    bool finish(Values&, std::array<bool, count> const& seen, std::array<std::optional<DecodeError>, count>& failed,
        std::string& failure, std::index_sequence<I...>)
    {
        bool ok = true;
        [[maybe_unused]] auto check = [&](auto const& spec, std::size_t i, bool optional) {
            if (!seen[i]) {
                if (optional)
                    return true;
                failure = argument_failure(spec.key, m_command, missing_key_detail(m_command, spec.key));
                return false;
            }
            if (failed[i]) {
                // Argument failures carry no position: the page never sees the text.
                failure = argument_failure(spec.key, m_command, failed[i]->message());
                return false;
            }
            return true;
        };
        (void)((ok = check(
                    std::get<I>(m_specs), I, args::is_optional_kind<std::tuple_element_t<I, std::tuple<Kinds...>>>))
            && ...);
        return ok;
    }

    std::string_view m_command;
    std::tuple<CommandArg<Kinds>...> const& m_specs;
};

} // namespace korvane
