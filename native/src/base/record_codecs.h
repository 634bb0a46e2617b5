/*
 * Defines, for each supported field type, how it is read from a parsed value, read from JSON text
 * and written, behind the same three functions: read, read_text and write. Codecs of optionals,
 * lists and maps call the codec of the type they hold, so nested types are resolved at compile
 * time. The read functions are templates on the constness of the value: a const value is copied
 * from, while a mutable one gives up its contents. A failure returns false at once, with the
 * reason in the error argument or in the text reader, and may leave the output partly filled.
 */
#pragma once

// How each field type and each record is read from a parsed value, read
// from text and written.

#include "base/decode_error.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/record_failure.h"
#include "base/record_field.h"
#include "base/record_text_reader.h"
#include "base/record_value_reader.h"
#include "base/record_writer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

template <> struct JsonCodec<std::string> {
    template <class J> static bool read(J& value, std::string& out, DecodeError& error)
    {
        // get_ptr needs a pointer type that matches the constness of J and gives null when the
        // value is not a string, so this one call is both the type check and the access.
        auto* text = value.template get_ptr<std::conditional_t<std::is_const_v<J>, const std::string*, std::string*>>();
        if (!text) {
            error = detail::invalid_type(value, "a string");
            return false;
        }
        // A mutable value is consumed: its string is moved out, so the caller must not count on
        // the text still being there.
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
            // The first letter decides the value and parse_literal then checks the whole word, so
            // on failure the output has already been set.
            out = c == 't';
            return reader.parse_literal(out ? "true" : "false");
        }
        return detail::fail_text_invalid_type(reader, "a boolean");
    }
    static void write(JsonWriter& writer, bool value) { writer.boolean(value); }
};

// The unsigned codecs differ only in their width and in the type name handed to the shared
// helpers.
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

template <> struct JsonCodec<std::uint16_t> {
    template <class J> static bool read(J& value, std::uint16_t& out, DecodeError& error)
    {
        return detail::read_unsigned(value, out, error, "u16");
    }
    static bool read_text(JsonTextReader& reader, std::uint16_t& out)
    {
        return detail::read_text_unsigned(reader, out, "u16");
    }
    // Without the cast the call would be ambiguous, since a 16-bit value converts equally well to
    // either 64-bit overload of number.
    static void write(JsonWriter& writer, std::uint16_t value) { writer.number(static_cast<std::uint64_t>(value)); }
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
    // The cast picks the unsigned overload, so a byte is written as a number, 65 and not "A".
    static void write(JsonWriter& writer, std::uint8_t value) { writer.number(static_cast<std::uint64_t>(value)); }
};

template <> struct JsonCodec<std::int64_t> {
    template <class J> static bool read(J& value, std::int64_t& out, DecodeError& error)
    {
        // The JSON reader stores non-negative integers as unsigned and negative ones as signed, so
        // both kinds must be accepted. A floating-point value is refused, even 1.0.
        switch (value.type()) {
        case nlohmann::json::value_t::number_integer:
            out = value.template get<std::int64_t>();
            return true;
        case nlohmann::json::value_t::number_unsigned: {
            std::uint64_t n = value.template get<std::uint64_t>();
            // Compared as unsigned before the cast: 9223372036854775807 passes, and
            // 9223372036854775808 is an invalid value instead of wrapping to a negative one.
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
        // Integers beyond 2^53 may be rounded to the nearest double here.
        out = value.template get<double>();
        return true;
    }
    static bool read_text(JsonTextReader& reader, double& out) { return detail::read_text_scalar(reader, out, "f64"); }
    // The writer has no overload for fractions, so the number is wrapped in a json value, whose
    // dump picks the digits and gives null for one that is not finite.
    static void write(JsonWriter& writer, double value) { writer.value(nlohmann::json(value)); }
};

// Written as the double it widens to; a value that is not finite (a progress
// of 0/0) is written as null, as JSON has no text for it.
template <> struct JsonCodec<float> {
    template <class J> static bool read(J& value, float& out, DecodeError& error)
    {
        if (!value.is_number()) {
            error = detail::invalid_type(value, "f32");
            return false;
        }
        out = value.template get<float>();
        return true;
    }
    static bool read_text(JsonTextReader& reader, float& out) { return detail::read_text_scalar(reader, out, "f32"); }
    static void write(JsonWriter& writer, float value)
    {
        // The widening shows in the text: 0.1f is written as 0.10000000149011612.
        if (std::isfinite(value))
            writer.value(nlohmann::json(value));
        else
            writer.null();
    }
};

// Any JSON value, null included; kept unchanged and never a failure.
template <> struct JsonCodec<nlohmann::json> {
    // The error argument has no name because taking over an already parsed value cannot fail.
    template <class J> static bool read(J& value, nlohmann::json& out, DecodeError&)
    {
        if constexpr (std::is_const_v<J>)
            out = value;
        else
            out = std::move(value);
        return true;
    }
    // Malformed text still fails here, inside parse_value.
    static bool read_text(JsonTextReader& reader, nlohmann::json& out) { return reader.parse_value(out); }
    static void write(JsonWriter& writer, const nlohmann::json& value) { writer.value(value); }
};

// Null stands for none, and anything else must be a valid T. An optional holding a json value
// therefore reads null as none, not as a json null.
template <class T> struct JsonCodec<std::optional<T>> {
    template <class J> static bool read(J& value, std::optional<T>& out, DecodeError& error)
    {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        // emplace builds an empty T in place for the inner codec to fill. If that fails the
        // optional still holds a value, so the returned bool is what tells.
        return JsonCodec<T>::read(value, out.emplace(), error);
    }
    static bool read_text(JsonTextReader& reader, std::optional<T>& out)
    {
        // No other JSON value starts with "n", so the first character is enough to choose, and
        // parse_literal rejects a misspelt null.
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
        // With a T of 32 bytes the cap is 32768 elements; a longer array grows in the usual way
        // past that. The cap is at least 1 even for a T larger than 1 MiB.
        out.reserve(std::min(array->size(), cap));
        for (auto& element : *array) {
            // Each element is added first and then read in place, so the one that failed stays at
            // the end of the list.
            if (!JsonCodec<T>::read(element, out.emplace_back(), error))
                return false;
        }
        return true;
    }
    static bool read_text(JsonTextReader& reader, std::vector<T>& out)
    {
        out.clear();
        // A byte array sent beside the text stands in it as a reference.
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            // Without byte parts a string is not looked into at all and ends in the type failure
            // below.
            if (reader.peek_token() == '"' && reader.has_byte_parts()) {
                // The place is marked before parse_string moves past the reference, so that the
                // reader can return to it.
                auto at = reader.mark();
                std::string reference;
                if (!reader.parse_string(reference))
                    return false;
                if (reader.take_byte_part(reference, out))
                    return true;
                // The string names no byte part. Going back to its start lets the check for "["
                // below see the quote and report the wrong type there.
                reader.rewind(at);
            }
        }
        if (reader.peek_token() != '[')
            return detail::fail_text_invalid_type(reader, "a sequence");
        // Bytes take at least two characters each ("0,"): room for all of
        // them at once, so a large upload is not copied as the vector grows.
        if constexpr (std::is_same_v<T, std::uint8_t>)
            out.reserve(reader.remaining() / 2 + 1);
        return reader.read_elements([&] {
            // The bytes of an upload come as millions of plain values: a run of them at once.
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                // One call may take many elements. When it answers false, the next value goes
                // through the ordinary byte codec below.
                if (reader.take_plain_bytes(out))
                    return true;
            }
            return JsonCodec<T>::read_text(reader, out.emplace_back());
        });
    }
    static void write(JsonWriter& writer, const std::vector<T>& value)
    {
        writer.begin_array();
        // An empty list runs no loop and comes out as "[]", not as null.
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
            // Indexing creates the entry and the codec fills it in place, so a failed member
            // leaves its key in the map.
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
        // A key repeated in the text is read into the entry its first occurrence made, so the map
        // holds it once.
        return reader.read_members([](std::string const&) { return true; },
            [&](std::string const& key) { return JsonCodec<T>::read_text(reader, out[key]); });
    }
    static void write(JsonWriter& writer, const std::map<std::string, T>& value)
    {
        writer.begin_object();
        // std::map iterates in byte order of its keys, so members are written in that order
        // whatever order they were read in.
        for (const auto& [key, element] : value) {
            writer.key(key);
            JsonCodec<T>::write(writer, element);
        }
        writer.end_object();
    }
};

// Chosen for any type that meets the Record concept. The object form goes by field names and the
// array form by position, and both depend on the record's field table.
template <Record T> struct JsonCodec<T> {
    template <class J> static bool read(J& value, T& out, DecodeError& error)
    {
        if (value.is_object())
            return detail::read_object_form(value, out, error);
        if (value.is_array())
            return detail::read_array_form(value, out, error, detail::struct_expected(T::record_name));
        // The failure is worded from record_name, so it tells which record was expected.
        error = detail::invalid_type(value, detail::struct_expected(T::record_name));
        return false;
    }
    static bool read_text(JsonTextReader& reader, T& out)
    {
        // Only the opening bracket is looked at here; it is left unread for the function that
        // reads the chosen form.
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
        // Writes the members between the braces. Records are always written in the object form,
        // even those read from an array.
        write_record_fields(writer, value);
        writer.end_object();
    }
};

} // namespace korvane
