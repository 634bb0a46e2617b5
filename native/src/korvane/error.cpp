/*
 * Builds the program's errors and turns them into text, in two forms: a JSON record and a one-line
 * debug string. Both take the code's text from error_code_text, so a code reads the same in
 * either. The named constructors decide whether an HTTP status is present: only from_response sets
 * one.
 */
#include "korvane/error.h"

#include "base/text.h"

#include <cstdio>

namespace korvane {

std::string_view error_code_text(KorvaneErrorCode code)
{
    switch (code) {
    case KorvaneErrorCode::BackendError:
        return "backend_error";
    case KorvaneErrorCode::InvalidPath:
        return "invalid_path";
    case KorvaneErrorCode::ValidationFailed:
        return "validation_failed";
    case KorvaneErrorCode::Unauthorized:
        return "unauthorized";
    case KorvaneErrorCode::NotFound:
        return "not_found";
    case KorvaneErrorCode::StaleRevision:
        return "stale_revision";
    }
    // Reached only by a value without a case above. A new enumerator needs its own case, or it
    // would be reported as backend_error.
    return "backend_error";
}

KorvaneError KorvaneError::backend(std::string message)
{
    return { KorvaneErrorCode::BackendError, std::move(message), std::nullopt };
}

KorvaneError KorvaneError::invalid_path(std::string message)
{
    return { KorvaneErrorCode::InvalidPath, std::move(message), std::nullopt };
}

KorvaneError KorvaneError::from_response(KorvaneErrorCode code, std::string message, std::uint16_t status)
{
    return { code, std::move(message), status };
}

nlohmann::json KorvaneError::to_json() const
{
    // Our own writer's text always parses.
    return *parse_json(write_record(*this));
}

namespace {

// A double-quoted text with the usual escapes; non-printable characters as \u{hex}.
std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    // next_code_point moves `i` past what it read, which is why the loop has no step of its own.
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = next_code_point(text, i);
        switch (cp) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            append_utf8(out, cp);
        }
    }
    out += '"';
    return out;
}

} // namespace

std::string debug_string(KorvaneError const& error)
{
    std::string status = error.status ? "Some(" + std::to_string(*error.status) + ")" : "None";
    return "KorvaneError { code: " + debug_quoted(error.code_text()) + ", message: " + debug_quoted(error.message)
        + ", status: " + status + " }";
}

} // namespace korvane
