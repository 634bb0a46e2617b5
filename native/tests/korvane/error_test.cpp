/*
 * Pins the three outward forms of a Korvane error: its JSON object, the text of each code and its
 * debug string. The errors come from the factories `backend`, `from_response` and `invalid_path`,
 * and whole strings are compared, so key order and punctuation count as much as the values.
 */
#include "korvane/error.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(KorvaneError, JsonFormHasCodeMessageStatusInOrder)
{
    EXPECT_EQ(KorvaneError::backend("Korvane request timed out").to_json().dump(),
        R"({"code":"backend_error","message":"Korvane request timed out","status":null})");
    // A status given to `from_response` is written as a bare number, while the factories that take
    // none still write the key, as null.
    EXPECT_EQ(KorvaneError::from_response(KorvaneErrorCode::StaleRevision, "changed", 409).to_json().dump(),
        R"({"code":"stale_revision","message":"changed","status":409})");
    EXPECT_EQ(KorvaneError::invalid_path("Absolute paths are not allowed").to_json().dump(),
        R"({"code":"invalid_path","message":"Absolute paths are not allowed","status":null})");
}

TEST(KorvaneError, CodeTexts)
{
    EXPECT_EQ(error_code_text(KorvaneErrorCode::BackendError), "backend_error");
    EXPECT_EQ(error_code_text(KorvaneErrorCode::InvalidPath), "invalid_path");
    EXPECT_EQ(error_code_text(KorvaneErrorCode::ValidationFailed), "validation_failed");
    EXPECT_EQ(error_code_text(KorvaneErrorCode::Unauthorized), "unauthorized");
    EXPECT_EQ(error_code_text(KorvaneErrorCode::NotFound), "not_found");
    EXPECT_EQ(error_code_text(KorvaneErrorCode::StaleRevision), "stale_revision");
}

TEST(KorvaneError, DebugForm)
{
    EXPECT_EQ(debug_string(KorvaneError::backend("Failed to initialize Korvane client")),
        R"(KorvaneError { code: "backend_error", message: "Failed to initialize Korvane client", status: None })");
    EXPECT_EQ(debug_string(KorvaneError::from_response(KorvaneErrorCode::NotFound, "gone", 404)),
        R"(KorvaneError { code: "not_found", message: "gone", status: Some(404) })");
    EXPECT_EQ(debug_string(KorvaneError::backend("a \"q\" \\ \n\r\t\x01 \xC3\xA9")),
        R"(KorvaneError { code: "backend_error", message: "a \"q\" \\ \n\r\t\u{1} )"
        "\xC3\xA9"
        R"(", status: None })");
}

} // namespace
} // namespace korvane
