#pragma once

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

    // {"code":…,"message":…,"status":…|null}, in this order.
    nlohmann::json to_json() const;

    bool operator==(KorvaneError const&) const = default;
};

// `KorvaneError { code: "backend_error", message: "…", status: None }`, the
// form in which start-up reports a service that cannot be built.
std::string debug_string(KorvaneError const& error);

} // namespace korvane
