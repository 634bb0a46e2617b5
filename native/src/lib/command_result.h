#pragma once

// How a handler's return value becomes the page's answer. A handler returns
// what it naturally has: nothing, a value, a Result<T, E> or a CommandReply.
// Values are written as JSON (records by their writers); errors by their own
// JSON form: KorvaneError and TranscriptionError as {code, message, status},
// a text (printing, saving, dropped files) as a JSON string.

#include "korvane/json_reader.h"
#include "korvane/record.h"
#include "platform/command_dispatcher.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

template <class T>
nlohmann::json command_json(T const& value);

namespace command_result_detail {

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;

template <class T>
inline constexpr bool is_result_v = false;
template <class T, class E>
inline constexpr bool is_result_v<Result<T, E>> = true;

template <class T>
concept HasRecordWriter = requires(JsonWriter& writer, T const& value) { JsonCodec<T>::write(writer, value); };

template <class T>
concept HasMemberToJson = requires(T const& value) {
    { value.to_json() } -> std::convertible_to<nlohmann::json>;
};

}

// The JSON form of a success value.
template <class T>
nlohmann::json command_json(T const& value)
{
    using namespace command_result_detail;
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
        return nlohmann::json(value);
    } else if constexpr (is_optional_v<T>) {
        return value ? command_json(*value) : nlohmann::json(nullptr);
    } else if constexpr (is_vector_v<T>) {
        if constexpr (HasRecordWriter<typename T::value_type>) {
            // One text for the whole list, parsed once.
            return parse_json(write_record(value)).value();
        } else {
            nlohmann::json out = nlohmann::json::array();
            for (auto const& element : value)
                out.push_back(command_json(element));
            return out;
        }
    } else if constexpr (HasRecordWriter<T>) {
        // The record writers give the text with the fields in declaration
        // order; CommandReply carries a parsed value, which orders keys by bytes.
        return parse_json(write_record(value)).value();
    } else if constexpr (HasMemberToJson<T>) {
        return value.to_json();
    } else {
        return nlohmann::json(value);
    }
}

// The JSON form of a failure.
template <class E>
nlohmann::json command_error_json(E const& error)
{
    using namespace command_result_detail;
    if constexpr (std::is_convertible_v<E const&, std::string>) {
        return nlohmann::json(std::string(error));
    } else if constexpr (HasMemberToJson<E>) {
        return error.to_json();
    } else {
        return nlohmann::json(error);
    }
}

namespace command_result_detail {

template <class T>
inline constexpr bool writes_record_text = Record<T>;
template <class T>
inline constexpr bool writes_record_text<std::vector<T>> = Record<T>;
template <class T>
inline constexpr bool writes_record_text<std::optional<T>> = Record<T>;

}

// A success; records (and lists of them) also carry their written text, so
// the page gets their members in declaration order.
template <class T>
CommandReply command_success(T const& value)
{
    using namespace command_result_detail;
    if constexpr (writes_record_text<T>) {
        std::string text = write_record(value);
        auto parsed = parse_json(text);
        return CommandReply::success_text(std::move(parsed).value(), std::move(text));
    } else {
        return CommandReply::success(command_json(value));
    }
}

template <class R>
CommandReply to_command_reply(R&& returned)
{
    using T = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<T, CommandReply>) {
        return std::forward<R>(returned);
    } else if constexpr (command_result_detail::is_result_v<T>) {
        if (!returned.has_value())
            return CommandReply::failure(command_error_json(returned.error()));
        if constexpr (std::is_void_v<typename T::value_type>)
            return CommandReply::success(nullptr);
        else
            return command_success(returned.value());
    } else {
        return command_success(returned);
    }
}

}
