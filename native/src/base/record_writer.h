#pragma once

// Writing records: every declared field in declaration order under its
// written key.

#include "base/json_writer.h"
#include "base/record_field.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace korvane {

namespace detail {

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

} // namespace korvane
