#pragma once

// The failure texts of the record readers, worded as the page knows them.

#include "base/decode_error.h"
#include "base/json_reader.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvane {

namespace detail {

using json = nlohmann::json;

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

} // namespace detail

} // namespace korvane
