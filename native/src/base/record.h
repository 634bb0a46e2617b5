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
//
// The engine's parts: the field table (record_field.h), reading from parsed
// values (record_value_reader.h) and from text (record_text_reader.h), the
// writer (record_writer.h), the failure texts (record_failure.h) and the
// codec of each field type (record_codecs.h). The records include this file.

#include "base/decode_error.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/record_codecs.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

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
