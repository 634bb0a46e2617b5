#pragma once

// The one record engine. Every record declares its fields once, in a table:
//
//     struct ChatProject {
//         std::string id;
//         std::optional<std::string> project_id;
//         static constexpr std::string_view record_name = "ChatProject";
//         static constexpr auto fields = std::tuple {
//             field(&ChatProject::id, "id"),
//             field(&ChatProject::project_id, "project_id"),
//         };
//     };
//
// A std::optional member is an optional field (absent and null give none);
// other members are required unless marked `.defaulted()` (absent gives the
// member's empty value). `.written_as(key)` writes the field under another key
// than the one it is read with, `.omitted_when_absent()` leaves a none out of
// the written object. The engine reads the object form (members in key-byte
// order for parsed values, in text order for text) and the array form (field
// values in declaration order), reads lists, and writes every field in
// declaration order.

#include "base/decode_error.h"
#include "base/json_reader.h"
#include "base/json_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

enum class Presence {
    Required,
    Optional,
    Defaulted,
};

template <class T> inline constexpr bool is_optional_v = false;
template <class T> inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class Owner, class Member> struct Field {
    Member Owner::*member;
    std::string_view key;
    std::string_view page_key;
    Presence presence;
    bool omit_when_absent { false };

    constexpr Field defaulted() const
    {
        Field copy = *this;
        copy.presence = Presence::Defaulted;
        return copy;
    }
    constexpr Field written_as(std::string_view key) const
    {
        Field copy = *this;
        copy.page_key = key;
        return copy;
    }
    constexpr Field omitted_when_absent() const
    {
        static_assert(is_optional_v<Member>, "only an optional field can be left out");
        Field copy = *this;
        copy.omit_when_absent = true;
        return copy;
    }
};

template <class Owner, class Member> constexpr Field<Owner, Member> field(Member Owner::*member, std::string_view key)
{
    return { member, key, key, is_optional_v<Member> ? Presence::Optional : Presence::Required, false };
}

template <class T>
concept Record = requires
{
    {
        T::record_name
        } -> std::convertible_to<std::string_view>;
    T::fields;
};

// How one C++ type is read from a parsed value or from text and written.
// Specialized below for the field types and for records; a type with a reader
// of its own (the tagged attachment reference) specializes it too.
template <class T> struct JsonCodec;

namespace detail {

using json = nlohmann::json;

template <class J> using array_of = std::conditional_t<std::is_const_v<J>, const json::array_t, json::array_t>;
template <class J> using object_of = std::conditional_t<std::is_const_v<J>, const json::object_t, json::object_t>;

// Failure texts.
std::string render_unexpected(const json& value);
DecodeError invalid_type(const json& value, std::string_view expected);
DecodeError invalid_value(const json& value, std::string_view expected);
DecodeError missing_field(std::string_view key);
DecodeError duplicate_field(std::string_view key);
DecodeError invalid_length(std::size_t count, std::string_view expected, std::size_t fields);
DecodeError invalid_length_fewer(std::size_t total);
std::string struct_expected(std::string_view record_name);

// Fails `reader` with the invalid-type text for the value at its cursor.
// Arrays and objects are named without being read further.
bool fail_text_invalid_type(JsonTextReader& reader, std::string_view expected);

// Reads a value that has no reader of its own from text: parses it whole,
// then converts it as a parsed value.
template <class T> bool read_text_via_value(JsonTextReader& reader, T& out)
{
    json value;
    if (!reader.parse_value(value))
        return false;
    DecodeError error;
    if (!JsonCodec<T>::read(value, out, error))
        return reader.fail_with(std::move(error));
    return true;
}

// Scalars: an array or object is named at once, anything else is parsed and
// converted.
template <class T> bool read_text_scalar(JsonTextReader& reader, T& out, std::string_view expected)
{
    int c = reader.peek_token();
    if (c == '[' || c == '{')
        return fail_text_invalid_type(reader, expected);
    return read_text_via_value(reader, out);
}

template <class T> struct RecordTraits {
    using Fields = std::remove_cvref_t<decltype(T::fields)>;
    static constexpr std::size_t size = std::tuple_size_v<Fields>;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    static constexpr auto keys = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<std::string_view, size> { std::get<I>(T::fields).key... };
    }
    (std::make_index_sequence<size> {});
    static constexpr auto presences = []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<Presence, size> { std::get<I>(T::fields).presence... };
    }
    (std::make_index_sequence<size> {});

    // The field whose key is exactly `key` (same bytes, case-sensitive), or npos.
    static std::size_t match(std::string_view key)
    {
        for (std::size_t i = 0; i < size; ++i)
            if (keys[i] == key)
                return i;
        return npos;
    }
};

template <class T, std::size_t I>
using member_type_t = std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(T::fields).member))>;

template <class T, std::size_t I, class J> bool read_field(J& value, T& out, DecodeError& error)
{
    return JsonCodec<member_type_t<T, I>>::read(value, out.*(std::get<I>(T::fields).member), error);
}

template <class T, std::size_t I> bool read_field_text(JsonTextReader& reader, T& out)
{
    return JsonCodec<member_type_t<T, I>>::read_text(reader, out.*(std::get<I>(T::fields).member));
}

template <class T, class J, std::size_t... I>
bool read_field_at(std::size_t index, J& value, T& out, DecodeError& error, std::index_sequence<I...>)
{
    bool ok = true;
    (void)((index == I ? (ok = read_field<T, I>(value, out, error), true) : false) || ...);
    return ok;
}

template <class T, std::size_t... I>
bool read_field_text_at(std::size_t index, JsonTextReader& reader, T& out, std::index_sequence<I...>)
{
    bool ok = true;
    (void)((index == I ? (ok = read_field_text<T, I>(reader, out), true) : false) || ...);
    return ok;
}

template <class T, std::size_t... I> void reset_field_at(std::size_t index, T& out, std::index_sequence<I...>)
{
    (void)((index == I ? (out.*(std::get<I>(T::fields).member) = member_type_t<T, I> {}, true) : false) || ...);
}

// After the last member: the first required field still unset fails; the
// others keep their empty value (none, or an empty list).
template <class T, std::size_t N> bool check_missing(const std::array<bool, N>& seen, DecodeError& error)
{
    using Traits = RecordTraits<T>;
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i] && Traits::presences[i] == Presence::Required) {
            error = missing_field(Traits::keys[i]);
            return false;
        }
    }
    return true;
}

template <Record T, class J> bool read_object_form(J& value, T& out, DecodeError& error)
{
    using Traits = RecordTraits<T>;
    std::array<bool, Traits::size> seen {};
    // A parsed object keeps its members in ascending key-byte order.
    for (auto& member : *value.template get_ptr<object_of<J>*>()) {
        std::size_t index = Traits::match(member.first);
        if (index == Traits::npos)
            continue;
        if (!read_field_at(index, member.second, out, error, std::make_index_sequence<Traits::size> {}))
            return false;
        seen[index] = true;
    }
    return check_missing<T>(seen, error);
}

enum class ExtraElements {
    // "invalid length {total}, expected fewer elements in array"
    FewerInArray,
    // "invalid length {count}, expected {N} elements in sequence"
    InSequence,
};

// Reads the elements from `offset` on as the fields in declaration order.
template <Record T, class J>
bool read_array_form(J& value, T& out, DecodeError& error, std::string_view expected, std::size_t offset = 0,
    ExtraElements extra = ExtraElements::FewerInArray)
{
    using Traits = RecordTraits<T>;
    auto& array = *value.template get_ptr<array_of<J>*>();
    std::size_t count = array.size() - offset;
    for (std::size_t i = 0; i < Traits::size; ++i) {
        if (i < count) {
            if (!read_field_at(i, array[offset + i], out, error, std::make_index_sequence<Traits::size> {}))
                return false;
        } else if (Traits::presences[i] != Presence::Defaulted) {
            error = invalid_length(i, expected, Traits::size);
            return false;
        }
    }
    if (count > Traits::size) {
        if (extra == ExtraElements::FewerInArray) {
            error = invalid_length_fewer(array.size());
        } else {
            error = DecodeError("invalid length " + std::to_string(count) + ", expected " + std::to_string(Traits::size)
                + " elements in sequence");
        }
        return false;
    }
    return true;
}

template <Record T> bool read_object_text(JsonTextReader& reader, T& out)
{
    using Traits = RecordTraits<T>;
    bool last_wins = reader.repeated_keys() == JsonTextReader::RepeatedKeys::LastWins;
    std::array<bool, Traits::size> seen {};
    std::array<std::optional<DecodeError>, Traits::size> failed {};
    std::size_t index = Traits::npos;
    bool read = reader.read_members(
        [&](std::string const& key) {
            index = Traits::match(key);
            // Text may repeat a key; a known one read twice is an error
            // rather than the last occurrence silently winning.
            if (index != Traits::npos && seen[index] && !last_wins)
                return reader.fail_with(duplicate_field(key));
            return true;
        },
        [&](std::string const&) {
            if (index == Traits::npos)
                return reader.skip_value();
            if (!last_wins) {
                if (!read_field_text_at(index, reader, out, std::make_index_sequence<Traits::size> {}))
                    return false;
                seen[index] = true;
                return true;
            }
            // A later occurrence replaces the earlier one whole, and a
            // failed value is kept aside: a later occurrence may still
            // replace it, and a parsed value would report the failure of
            // the first key in byte order, not in text order.
            reader.peek_token();
            auto mark = reader.mark();
            reset_field_at(index, out, std::make_index_sequence<Traits::size> {});
            if (read_field_text_at(index, reader, out, std::make_index_sequence<Traits::size> {})) {
                failed[index].reset();
            } else {
                failed[index] = reader.take_error();
                reader.rewind(mark);
                if (!reader.skip_value())
                    return false;
            }
            seen[index] = true;
            return true;
        });
    if (!read)
        return false;
    std::size_t first_failed = Traits::npos;
    for (std::size_t i = 0; i < Traits::size; ++i) {
        if (failed[i] && (first_failed == Traits::npos || Traits::keys[i] < Traits::keys[first_failed]))
            first_failed = i;
    }
    if (first_failed != Traits::npos)
        return reader.fail_with(std::move(*failed[first_failed]));
    DecodeError error;
    if (!check_missing<T>(seen, error))
        return reader.fail_with(std::move(error));
    return true;
}

template <Record T> bool read_array_text(JsonTextReader& reader, T& out)
{
    using Traits = RecordTraits<T>;
    std::size_t present = 0;
    bool read = reader.read_elements_up_to(
        Traits::size,
        [&] { return read_field_text_at(present++, reader, out, std::make_index_sequence<Traits::size> {}); },
        [](std::size_t total) { return invalid_length_fewer(total); });
    if (!read)
        return false;
    for (std::size_t i = present; i < Traits::size; ++i) {
        if (Traits::presences[i] != Presence::Defaulted)
            return reader.fail_with(invalid_length(i, struct_expected(T::record_name), Traits::size));
    }
    return true;
}

template <class T> bool is_none(const T& value)
{
    if constexpr (is_optional_v<T>)
        return !value.has_value();
    else
        return false;
}

template <Record T, std::size_t... I> void write_fields(JsonWriter& writer, const T& value, std::index_sequence<I...>)
{
    auto write_one = [&](const auto& spec) {
        const auto& member = value.*(spec.member);
        if (spec.omit_when_absent && is_none(member))
            return;
        writer.key(spec.page_key);
        JsonCodec<std::remove_cvref_t<decltype(member)>>::write(writer, member);
    };
    (write_one(std::get<I>(T::fields)), ...);
}

} // namespace detail

// Writes the fields of a record (not its braces), in declaration order.
template <Record T> void write_record_fields(JsonWriter& writer, const T& value)
{
    detail::write_fields(writer, value, std::make_index_sequence<detail::RecordTraits<T>::size> {});
}

template <> struct JsonCodec<std::string> {
    template <class J> static bool read(J& value, std::string& out, DecodeError& error)
    {
        auto* text = value.template get_ptr<std::conditional_t<std::is_const_v<J>, const std::string*, std::string*>>();
        if (!text) {
            error = detail::invalid_type(value, "a string");
            return false;
        }
        if constexpr (std::is_const_v<J>)
            out = *text;
        else
            out = std::move(*text);
        return true;
    }
    static bool read_text(JsonTextReader& reader, std::string& out)
    {
        if (reader.peek_token() != '"')
            return detail::fail_text_invalid_type(reader, "a string");
        out.clear();
        return reader.parse_string(out);
    }
    static void write(JsonWriter& writer, const std::string& value) { writer.string(value); }
};

template <> struct JsonCodec<bool> {
    template <class J> static bool read(J& value, bool& out, DecodeError& error)
    {
        if (!value.is_boolean()) {
            error = detail::invalid_type(value, "a boolean");
            return false;
        }
        out = value.template get<bool>();
        return true;
    }
    static bool read_text(JsonTextReader& reader, bool& out)
    {
        int c = reader.peek_token();
        if (c == 't' || c == 'f') {
            out = c == 't';
            return reader.parse_literal(out ? "true" : "false");
        }
        return detail::fail_text_invalid_type(reader, "a boolean");
    }
    static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
};

namespace detail {

// Unsigned integers up to `max`; named as `name` in failures.
template <class U> bool read_unsigned(const json& value, U& out, DecodeError& error, std::string_view name)
{
    constexpr std::uint64_t max = std::numeric_limits<U>::max();
    switch (value.type()) {
    case json::value_t::number_unsigned: {
        std::uint64_t n = value.get<std::uint64_t>();
        if (n > max) {
            error = invalid_value(value, name);
            return false;
        }
        out = static_cast<U>(n);
        return true;
    }
    case json::value_t::number_integer: {
        std::int64_t n = value.get<std::int64_t>();
        if (n < 0 || static_cast<std::uint64_t>(n) > max) {
            error = invalid_value(value, name);
            return false;
        }
        out = static_cast<U>(n);
        return true;
    }
    default:
        error = invalid_type(value, name);
        return false;
    }
}

} // namespace detail

namespace detail {

// Unsigned integers from text; the common plain integer is taken at once
// (the bytes of an upload are millions of them), anything else is parsed in
// full and converted as a parsed value.
template <class U> bool read_text_unsigned(JsonTextReader& reader, U& out, std::string_view name)
{
    int c = reader.peek_token();
    std::uint64_t n;
    auto mark = reader.mark();
    if (c >= '0' && c <= '9' && reader.take_plain_unsigned(n)) {
        if (n <= std::numeric_limits<U>::max()) {
            out = static_cast<U>(n);
            return true;
        }
        reader.rewind(mark);
    }
    if (c == '[' || c == '{')
        return fail_text_invalid_type(reader, name);
    json value;
    if (!reader.parse_value(value))
        return false;
    DecodeError error;
    if (!read_unsigned(value, out, error, name))
        return reader.fail_with(std::move(error));
    return true;
}

} // namespace detail

template <> struct JsonCodec<std::uint64_t> {
    template <class J> static bool read(J& value, std::uint64_t& out, DecodeError& error)
    {
        return detail::read_unsigned(value, out, error, "u64");
    }
    static bool read_text(JsonTextReader& reader, std::uint64_t& out)
    {
        return detail::read_text_unsigned(reader, out, "u64");
    }
    static void write(JsonWriter& writer, std::uint64_t value) { writer.number(value); }
};

template <> struct JsonCodec<std::uint8_t> {
    template <class J> static bool read(J& value, std::uint8_t& out, DecodeError& error)
    {
        return detail::read_unsigned(value, out, error, "u8");
    }
    static bool read_text(JsonTextReader& reader, std::uint8_t& out)
    {
        return detail::read_text_unsigned(reader, out, "u8");
    }
    static void write(JsonWriter& writer, std::uint8_t value) { writer.number(static_cast<std::uint64_t>(value)); }
};

template <> struct JsonCodec<std::int64_t> {
    template <class J> static bool read(J& value, std::int64_t& out, DecodeError& error)
    {
        switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
            out = value.template get<std::int64_t>();
            return true;
        case nlohmann::json::value_t::number_unsigned: {
            std::uint64_t n = value.template get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                error = detail::invalid_value(value, "i64");
                return false;
            }
            out = static_cast<std::int64_t>(n);
            return true;
        }
        default:
            error = detail::invalid_type(value, "i64");
            return false;
        }
    }
    static bool read_text(JsonTextReader& reader, std::int64_t& out)
    {
        return detail::read_text_scalar(reader, out, "i64");
    }
    static void write(JsonWriter& writer, std::int64_t value) { writer.number(value); }
};

// Integer and fractional numbers alike.
template <> struct JsonCodec<double> {
    template <class J> static bool read(J& value, double& out, DecodeError& error)
    {
        if (!value.is_number()) {
            error = detail::invalid_type(value, "f64");
            return false;
        }
        out = value.template get<double>();
        return true;
    }
    static bool read_text(JsonTextReader& reader, double& out) { return detail::read_text_scalar(reader, out, "f64"); }
    static void write(JsonWriter& writer, double value) { writer.value(nlohmann::json(value)); }
};

// Any JSON value, null included; kept unchanged and never a failure.
template <> struct JsonCodec<nlohmann::json> {
    template <class J> static bool read(J& value, nlohmann::json& out, DecodeError&)
    {
        if constexpr (std::is_const_v<J>)
            out = value;
        else
            out = std::move(value);
        return true;
    }
    static bool read_text(JsonTextReader& reader, nlohmann::json& out) { return reader.parse_value(out); }
    static void write(JsonWriter& writer, const nlohmann::json& value) { writer.value(value); }
};

template <class T> struct JsonCodec<std::optional<T>> {
    template <class J> static bool read(J& value, std::optional<T>& out, DecodeError& error)
    {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        return JsonCodec<T>::read(value, out.emplace(), error);
    }
    static bool read_text(JsonTextReader& reader, std::optional<T>& out)
    {
        if (reader.peek_token() == 'n') {
            out.reset();
            return reader.parse_literal("null");
        }
        return JsonCodec<T>::read_text(reader, out.emplace());
    }
    static void write(JsonWriter& writer, const std::optional<T>& value)
    {
        if (value)
            JsonCodec<T>::write(writer, *value);
        else
            writer.null();
    }
};

template <class T> struct JsonCodec<std::vector<T>> {
    template <class J> static bool read(J& value, std::vector<T>& out, DecodeError& error)
    {
        auto* array = value.template get_ptr<detail::array_of<J>*>();
        if (!array) {
            error = detail::invalid_type(value, "a sequence");
            return false;
        }
        // Reserve for the whole array, but never more than 1 MiB ahead.
        constexpr std::size_t cap = std::max<std::size_t>((1u << 20) / sizeof(T), 1);
        out.clear();
        out.reserve(std::min(array->size(), cap));
        for (auto& element : *array) {
            if (!JsonCodec<T>::read(element, out.emplace_back(), error))
                return false;
        }
        return true;
    }
    static bool read_text(JsonTextReader& reader, std::vector<T>& out)
    {
        out.clear();
        if (reader.peek_token() != '[')
            return detail::fail_text_invalid_type(reader, "a sequence");
        // Bytes take at least two characters each ("0,"): room for all of
        // them at once, so a large upload is not copied as the vector grows.
        if constexpr (std::is_same_v<T, std::uint8_t>)
            out.reserve(reader.remaining() / 2 + 1);
        return reader.read_elements([&] {
            // The bytes of an upload come as millions of plain values: a run of them at once.
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                if (reader.take_plain_bytes(out))
                    return true;
            }
            return JsonCodec<T>::read_text(reader, out.emplace_back());
        });
    }
    static void write(JsonWriter& writer, const std::vector<T>& value)
    {
        writer.begin_array();
        for (const auto& element : value)
            JsonCodec<T>::write(writer, element);
        writer.end_array();
    }
};

// A map from text keys to T; it keeps no order of its own.
template <class T> struct JsonCodec<std::map<std::string, T>> {
    template <class J> static bool read(J& value, std::map<std::string, T>& out, DecodeError& error)
    {
        auto* object = value.template get_ptr<detail::object_of<J>*>();
        if (!object) {
            error = detail::invalid_type(value, "a map");
            return false;
        }
        out.clear();
        for (auto& member : *object) {
            if (!JsonCodec<T>::read(member.second, out[member.first], error))
                return false;
        }
        return true;
    }
    static bool read_text(JsonTextReader& reader, std::map<std::string, T>& out)
    {
        out.clear();
        if (reader.peek_token() != '{')
            return detail::fail_text_invalid_type(reader, "a map");
        return reader.read_members([](std::string const&) { return true; },
            [&](std::string const& key) { return JsonCodec<T>::read_text(reader, out[key]); });
    }
    static void write(JsonWriter& writer, const std::map<std::string, T>& value)
    {
        writer.begin_object();
        for (const auto& [key, element] : value) {
            writer.key(key);
            JsonCodec<T>::write(writer, element);
        }
        writer.end_object();
    }
};

template <Record T> struct JsonCodec<T> {
    template <class J> static bool read(J& value, T& out, DecodeError& error)
    {
        if (value.is_object())
            return detail::read_object_form(value, out, error);
        if (value.is_array())
            return detail::read_array_form(value, out, error, detail::struct_expected(T::record_name));
        error = detail::invalid_type(value, detail::struct_expected(T::record_name));
        return false;
    }
    static bool read_text(JsonTextReader& reader, T& out)
    {
        int c = reader.peek_token();
        if (c == '{')
            return detail::read_object_text(reader, out);
        if (c == '[')
            return detail::read_array_text(reader, out);
        return detail::fail_text_invalid_type(reader, detail::struct_expected(T::record_name));
    }
    static void write(JsonWriter& writer, const T& value)
    {
        writer.begin_object();
        write_record_fields(writer, value);
        writer.end_object();
    }
};

// Reads any supported type (a record, a list, text, ...) from a parsed value.
// A value handed over as an rvalue is consumed: its texts move into the
// result. A const value (a command argument the shell keeps) is copied from.
template <class T> DecodeResult<T> decode_value(nlohmann::json&& value)
{
    T out {};
    DecodeError error;
    if (!JsonCodec<T>::read(value, out, error))
        return error;
    return out;
}

template <class T> DecodeResult<T> decode_value(const nlohmann::json& value)
{
    T out {};
    DecodeError error;
    if (!JsonCodec<T>::read(value, out, error))
        return error;
    return out;
}

template <Record T> DecodeResult<T> decode_record(nlohmann::json&& value)
{
    return decode_value<T>(std::move(value));
}

template <Record T> DecodeResult<T> decode_record(const nlohmann::json& value)
{
    return decode_value<T>(value);
}

template <class T> DecodeResult<std::vector<T>> decode_record_list(nlohmann::json&& value)
{
    return decode_value<std::vector<T>>(std::move(value));
}

template <class T> DecodeResult<std::vector<T>> decode_record_list(const nlohmann::json& value)
{
    return decode_value<std::vector<T>>(value);
}

// Reads a record straight from JSON text: members in text order, a known key
// given twice is "duplicate field", only white space may follow, and every
// failure carries its line and column.
template <class T> DecodeResult<T> decode_record_text(std::string_view text)
{
    JsonTextReader reader(text);
    T out {};
    if (!JsonCodec<T>::read_text(reader, out) || !reader.finish())
        return reader.take_error();
    return out;
}

template <class T> void write_value(JsonWriter& writer, const T& value)
{
    JsonCodec<T>::write(writer, value);
}

// The JSON text of a record (or list, or any supported value): every declared
// field in declaration order under its written key, a none as null unless the
// field is left out when absent.
template <class T> std::string write_record(const T& value)
{
    JsonWriter writer;
    JsonCodec<T>::write(writer, value);
    return writer.take();
}

} // namespace korvane
