#pragma once

// Readers of command arguments. Each kind says what C++ value it produces,
// how the catalogue names it, and how a present JSON value is converted; the
// failure texts are the record engine's ("invalid type: null, expected a
// string", "invalid value: integer `-1`, expected u32", ...).
//
// Absent keys and null are handled once, in read_arg: an optional kind gives
// none for both, a required kind fails an absent key with "command {command}
// missing required key {key}" and converts null like any other value.

#include "korvane/decode_error.h"
#include "korvane/record.h"
#include "transcription/model_id.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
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
};

struct Boolean {
    using Value = bool;
    static std::string kind() { return "boolean"; }
    static bool read(json const& value, Value& out, DecodeError& error) { return JsonCodec<bool>::read(value, out, error); }
};

// A JSON integer in the signed 64-bit range; 2.0 and 1e3 are refused.
struct Integer {
    using Value = std::int64_t;
    static std::string kind() { return "integer"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<std::int64_t>::read(value, out, error);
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
};

// Any JSON value, kept as it is.
struct Json {
    using Value = json;
    static std::string kind() { return "JSON"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<json>::read(value, out, error);
    }
};

struct StringList {
    using Value = std::vector<std::string>;
    static std::string kind() { return "list of strings"; }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<std::vector<std::string>>::read(value, out, error);
    }
};

// One of the speech model identifiers, spelled exactly.
struct Model {
    using Value = ModelId;
    static std::string kind() { return "ModelId"; }
    static bool read(json const& value, Value& out, DecodeError& error);
};

// The name a record kind is shown under: its record name.
template <class T>
std::string_view record_kind_name()
{
    return T::record_name;
}

// A record in object or array form, or by its own reader (JsonCodec<T>).
template <class T>
struct RecordOf {
    using Value = T;
    static std::string kind() { return "record " + std::string(record_kind_name<T>()); }
    static bool read(json const& value, Value& out, DecodeError& error) { return JsonCodec<T>::read(value, out, error); }
};

template <class T>
struct RecordListOf {
    using Value = std::vector<T>;
    static std::string kind() { return "list of " + std::string(record_kind_name<T>()); }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return JsonCodec<std::vector<T>>::read(value, out, error);
    }
};

// None for an absent key or null, else the inner kind's value.
template <class Inner>
struct Optional {
    using Value = std::optional<typename Inner::Value>;
    static std::string kind() { return "optional " + Inner::kind(); }
    static bool read(json const& value, Value& out, DecodeError& error)
    {
        return Inner::read(value, out.emplace(), error);
    }
};

template <class T>
inline constexpr bool is_optional_kind = false;
template <class Inner>
inline constexpr bool is_optional_kind<Optional<Inner>> = true;

}

// A payload key and the kind it is read as.
template <class Kind>
struct CommandArg {
    std::string_view key;
};

inline CommandArg<args::Text> text(std::string_view key) { return { key }; }
inline CommandArg<args::Optional<args::Text>> optional_text(std::string_view key) { return { key }; }
inline CommandArg<args::Boolean> boolean(std::string_view key) { return { key }; }
inline CommandArg<args::Optional<args::Boolean>> optional_boolean(std::string_view key) { return { key }; }
inline CommandArg<args::Optional<args::Integer>> optional_integer(std::string_view key) { return { key }; }
inline CommandArg<args::Optional<args::Count>> optional_count(std::string_view key) { return { key }; }
inline CommandArg<args::Optional<args::Json>> optional_json(std::string_view key) { return { key }; }
inline CommandArg<args::StringList> string_list(std::string_view key) { return { key }; }
inline CommandArg<args::Model> model_id(std::string_view key) { return { key }; }
template <class T>
CommandArg<args::RecordOf<T>> record(std::string_view key)
{
    return { key };
}
template <class T>
CommandArg<args::RecordListOf<T>> record_list(std::string_view key)
{
    return { key };
}
template <class T>
CommandArg<args::Optional<args::RecordListOf<T>>> optional_record_list(std::string_view key)
{
    return { key };
}

// "invalid args `{key}` for command `{command}`: {detail}"
std::string argument_failure(std::string_view key, std::string_view command, std::string_view detail);

// "command {command} missing required key {key}"
std::string missing_key_detail(std::string_view command, std::string_view key);

// The member `key` of the payload; none when the payload is not an object or
// has no such member. Keys are compared exactly.
nlohmann::json const* find_payload_member(nlohmann::json const& payload, std::string_view key);

// Reads one argument. On failure `failure` holds the whole argument failure text.
template <class Kind>
bool read_arg(nlohmann::json const& payload, std::string_view command, CommandArg<Kind> arg,
    typename Kind::Value& out, std::string& failure)
{
    nlohmann::json const* value = find_payload_member(payload, arg.key);
    if constexpr (args::is_optional_kind<Kind>) {
        if (!value || value->is_null()) {
            out.reset();
            return true;
        }
    } else {
        if (!value) {
            failure = argument_failure(arg.key, command, missing_key_detail(command, arg.key));
            return false;
        }
    }
    DecodeError error;
    if (!Kind::read(*value, out, error)) {
        failure = argument_failure(arg.key, command, error.display());
        return false;
    }
    return true;
}

}
