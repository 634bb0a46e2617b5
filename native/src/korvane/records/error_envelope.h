#pragma once

#include "base/record.h"

#include <optional>
#include <string>

namespace korvane {

// The `error` member of a failed response's body.
struct RawError {
    std::optional<std::string> code;
    std::optional<std::string> message;

    static constexpr std::string_view record_name = "RawError";
    static constexpr auto fields = std::tuple {
        field(&RawError::code, "code"),
        field(&RawError::message, "message"),
    };
};

// The body of a response whose status is not a success, read with
// decode_record_text.
struct RawErrorEnvelope {
    std::optional<RawError> error;
    std::optional<std::string> detail;

    static constexpr std::string_view record_name = "RawErrorEnvelope";
    static constexpr auto fields = std::tuple {
        field(&RawErrorEnvelope::error, "error"),
        field(&RawErrorEnvelope::detail, "detail"),
    };
};

} // namespace korvane
