#pragma once

// A record's field table: each member with its key, whether it must be
// there, and how it is written. The readers and the writer work from it.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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
// Specialized in record_codecs.h for the field types and for records; a type
// with a reader of its own (the tagged attachment reference) specializes it
// too.
template <class T> struct JsonCodec;

namespace detail {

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

} // namespace detail

} // namespace korvane
