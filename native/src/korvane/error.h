#pragma once

#include "base/record.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

enum class KorvaneErrorCode {
    BackendError,
    InvalidPath,
    ValidationFailed,
    Unauthorized,
    NotFound,
    StaleRevision,
};

// The text the page sees for a code ("backend_error", "invalid_path", ...).
std::string_view error_code_text(KorvaneErrorCode code);

// Written as its text. Only ever written: no error is read back.
template <> struct JsonCodec<KorvaneErrorCode> {
    static void write(JsonWriter& writer, KorvaneErrorCode code) { writer.string(error_code_text(code)); }
};

// The error of every service call and service command.
struct KorvaneError {
    KorvaneErrorCode code { KorvaneErrorCode::BackendError };
    std::string message;
    // The HTTP status of the response it was made from; none for errors the
    // program makes itself.
    std::optional<std::uint16_t> status;

    static KorvaneError backend(std::string message);
    static KorvaneError invalid_path(std::string message);
    static KorvaneError from_response(KorvaneErrorCode code, std::string message, std::uint16_t status);

    std::string_view code_text() const { return error_code_text(code); }

    // The written record as a value: {"code":…,"message":…,"status":…|null}.
    nlohmann::json to_json() const;

    bool operator==(KorvaneError const&) const = default;

    static constexpr std::string_view record_name = "KorvaneError";
    static constexpr auto fields = std::tuple {
        field(&KorvaneError::code, "code"),
        field(&KorvaneError::message, "message"),
        field(&KorvaneError::status, "status"),
    };
};

// `KorvaneError { code: "backend_error", message: "…", status: None }`, the
// form in which start-up reports a service that cannot be built.
std::string debug_string(KorvaneError const& error);

} // namespace korvane
