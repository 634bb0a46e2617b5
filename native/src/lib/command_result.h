#pragma once

// How a handler's return value becomes the page's answer. A handler returns
// what it naturally has: nothing, a value, a Result<T, E> or a CommandReply.
// Values are written as JSON (records by their writers); errors too:
// KorvaneError and TranscriptionError as their records {code, message, status},
// a text (printing, saving, dropped files) as a JSON string.

#include "base/record.h"
#include "platform/command_dispatcher.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

namespace command_result_detail {

template <class T> inline constexpr bool is_vector_v = false;
template <class T> inline constexpr bool is_vector_v<std::vector<T>> = true;

template <class T> inline constexpr bool is_result_v = false;
template <class T, class E> inline constexpr bool is_result_v<Result<T, E>> = true;

template <class T>
concept HasRecordWriter = requires(JsonWriter& writer, T const& value)
{
    JsonCodec<T>::write(writer, value);
};

template <class T> void write_command_value(JsonWriter& writer, T const& value)
{
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        writer.value(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        writer.string(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (is_optional_v<T>) {
        if (value)
            write_command_value(writer, *value);
        else
            writer.null();
    } else if constexpr (is_vector_v<T>) {
        writer.begin_array();
        for (auto const& element : value)
            write_command_value(writer, element);
        writer.end_array();
    } else if constexpr (HasRecordWriter<T>) {
        // Records by their writers, members in declaration order.
        JsonCodec<T>::write(writer, value);
    } else {
        static_assert(std::is_arithmetic_v<T>, "a command value is a record, a list, text or a number");
        writer.value(nlohmann::json(value));
    }
}

} // namespace command_result_detail

// The JSON text of a success value.
template <class T> std::string command_text(T const& value)
{
    JsonWriter writer;
    command_result_detail::write_command_value(writer, value);
    return writer.take();
}

// The JSON text of a failure: KorvaneError and TranscriptionError as their
// records, a text (printing, saving, dropped files) as a JSON string.
template <class E> std::string command_error_text(E const& error)
{
    if constexpr (std::is_convertible_v<E const&, std::string>)
        return command_text(std::string(error));
    else
        return command_text(error);
}

template <class R> CommandReply to_command_reply(R&& returned)
{
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<T, CommandReply>) {
        return std::forward<R>(returned);
    } else if constexpr (command_result_detail::is_result_v<T>) {
        if (!returned.has_value())
            return CommandReply::failure_text(command_error_text(returned.error()));
        if constexpr (std::is_void_v<typename T::value_type>)
            return CommandReply::success_text("null");
        else
            return CommandReply::success_text(command_text(returned.value()));
    } else {
        return CommandReply::success_text(command_text(returned));
    }
}

} // namespace korvane
