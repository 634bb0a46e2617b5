#pragma once

// Reading records and field values straight from JSON text, token by token,
// members in text order; every failure carries its line and column.

#include "base/json_reader.h"
#include "base/record_failure.h"
#include "base/record_field.h"
#include "base/record_value_reader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

namespace detail {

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

template <class T, std::size_t I> bool read_field_text(JsonTextReader& reader, T& out)
{
    return JsonCodec<member_type_t<T, I>>::read_text(reader, out.*(std::get<I>(T::fields).member));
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
            reset_field_at(index, out, std::make_index_sequence<Traits::size> {});
            if (!reader.read_occurrence(failed[index],
                    [&] { return read_field_text_at(index, reader, out, std::make_index_sequence<Traits::size> {}); }))
                return false;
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

} // namespace korvane
