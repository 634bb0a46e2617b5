#pragma once

// Reading records and field values from parsed JSON values: a parsed object
// keeps its members in key-byte order, so fields are read in that order.

#include "base/record_failure.h"
#include "base/record_field.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korvane {

namespace detail {

using json = nlohmann::json;

template <class J> using array_of = std::conditional_t<std::is_const_v<J>, const json::array_t, json::array_t>;
template <class J> using object_of = std::conditional_t<std::is_const_v<J>, const json::object_t, json::object_t>;

template <class T, std::size_t I, class J> bool read_field(J& value, T& out, DecodeError& error)
{
    return JsonCodec<member_type_t<T, I>>::read(value, out.*(std::get<I>(T::fields).member), error);
}

template <class T, class J, std::size_t... I>
bool read_field_at(std::size_t index, J& value, T& out, DecodeError& error, std::index_sequence<I...>)
{
    bool ok = true;
    (void)((index == I ? (ok = read_field<T, I>(value, out, error), true) : false) || ...);
    return ok;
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

} // namespace korvane
