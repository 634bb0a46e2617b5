/*
 * Checks the decoder that reads records straight from text, using the application config and the
 * service's error envelope. Working on text rather than on a parsed JSON value lets it report
 * repeated keys, syntax errors and the line and column of a failure. The tests compare display(),
 * which includes that position, except where message() is enough. Success cases assert that a
 * section is present before reading through it.
 */
#include "korvane/records/config_file.h"
#include "korvane/records/error_envelope.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(AppConfigFile, ReadsBothSectionsFromText)
{
    auto file = decode_record_text<AppConfigFile>(R"({
        "api": { "base_url": "https://a.example/v1" },
        "korvane": { "timeout_ms": 9000 },
        "other": [1, {"x": null}]
    })");
    ASSERT_TRUE(file.ok()) << file.error().display();
    ASSERT_TRUE(file->api);
    EXPECT_EQ(file->api->base_url, "https://a.example/v1");
    EXPECT_FALSE(file->api->timeout_ms);
    ASSERT_TRUE(file->korvane);
    EXPECT_EQ(file->korvane->timeout_ms, 9000u);
    EXPECT_FALSE(file->korvane->base_url);
}

TEST(AppConfigFile, TextsThatReadWithoutSections)
{
    // These texts all give a record with both sections empty. Keys are case-sensitive, so "API" is
    // just an unknown member, and null counts as absent. Repeating an unknown key is accepted,
    // whereas repeating `api` is an error in the failure table below.
    for (const char* text : { "{}", "[null, null]", R"({"API": {"base_url": "x"}})", R"({"api": null})",
             "{\"unrelated\": 1, \"unrelated\": 2}", "{}\n" }) {
        auto file = decode_record_text<AppConfigFile>(text);
        ASSERT_TRUE(file.ok()) << text << ": " << file.error().display();
        EXPECT_FALSE(file->api) << text;
        EXPECT_FALSE(file->korvane) << text;
    }
}

TEST(AppConfigFile, ArrayFormSetsSectionsByPosition)
{
    auto file = decode_record_text<AppConfigFile>(R"([null, {"timeout_ms": 7}])");
    ASSERT_TRUE(file.ok()) << file.error().display();
    EXPECT_FALSE(file->api);
    ASSERT_TRUE(file->korvane);
    EXPECT_EQ(file->korvane->timeout_ms, 7u);
    EXPECT_FALSE(file->korvane->root);

    // A section may itself be an array, read in the order `base_url`, `timeout_ms`, `root`, so
    // "docs" in third place becomes the root.
    auto nested = decode_record_text<AppConfigFile>(R"([["https://x", 5, "docs"], null])");
    ASSERT_TRUE(nested.ok()) << nested.error().display();
    EXPECT_EQ(nested->api->root, "docs");
}

struct TextFailure {
    const char* text;
    const char* display;
};

TEST(AppConfigFile, TextFailuresCarryTheirPosition)
{
    // Columns count from 1 and point at the last character read. In the first duplicate case the
    // second "api" fills columns 13 to 17, so the error is at 17, before its value is read. A
    // first value of null still counts as a use of the key. A newline resets the column to 0, as
    // the blank text shows. 18446744073709551616 is one above the largest u64 and is therefore
    // reported as floating point. Unknown members are skipped but must still be valid JSON, and a
    // byte order mark is not accepted.
    const TextFailure cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "  \n", "EOF while parsing a value at line 2 column 0" },
        { "\"api\"", "invalid type: string \"api\", expected struct AppConfigFile at line 1 column 5" },
        { "5", "invalid type: integer `5`, expected struct AppConfigFile at line 1 column 1" },
        { "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        { "{\"api\": {}, \"api\": null}", "duplicate field `api` at line 1 column 17" },
        { "{\"api\": null,\n \"api\": {}}", "duplicate field `api` at line 2 column 6" },
        { "{\"api\": {\"root\": \"a\", \"root\": \"b\"}}", "duplicate field `root` at line 1 column 28" },
        { "{} {}", "trailing characters at line 1 column 4" },
        { "{\"korvane\": {\"timeout_ms\": \"9000\"}}",
            "invalid type: string \"9000\", expected u64 at line 1 column 33" },
        { "{\"korvane\": {\"timeout_ms\": 9000.5}}",
            "invalid type: floating point `9000.5`, expected u64 at line 1 column 33" },
        { "{\"korvane\": {\"timeout_ms\": -1}}", "invalid value: integer `-1`, expected u64 at line 1 column 29" },
        { "{\"korvane\": {\"timeout_ms\": 18446744073709551616}}",
            "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 47" },
        { "{\"api\": [1]}", "invalid type: integer `1`, expected a string at line 1 column 10" },
        { "{\"api\": [null]}",
            "invalid length 1, expected struct KorvaneFileConfig with 3 elements at line 1 column 14" },
        { "[null]", "invalid length 1, expected struct AppConfigFile with 2 elements at line 1 column 6" },
        { "[]", "invalid length 0, expected struct AppConfigFile with 2 elements at line 1 column 2" },
        { "[null, null, null]", "trailing characters at line 1 column 14" },
        { "[null, null,]", "trailing comma at line 1 column 13" },
        { "[null,]", "trailing comma at line 1 column 7" },
        { "{\"api\": null,}", "trailing comma at line 1 column 14" },
        { "{\"ignored\": [1,}", "expected value at line 1 column 16" },
        { "{\"api\": {\"base_url\": \"x\"", "EOF while parsing an object at line 1 column 24" },
    };
    for (const auto& c : cases) {
        auto file = decode_record_text<AppConfigFile>(c.text);
        ASSERT_FALSE(file.ok()) << c.text;
        EXPECT_EQ(file.error().display(), c.display) << c.text;
    }
}

TEST(AppConfigFile, NestingLimitHoldsInIgnoredMembers)
{
    // The outer object counts towards the limit: with 127 arrays inside it there are 128 levels,
    // which pass, and one more array fails. The key is unknown to the record, so skipping a value
    // must track depth as well.
    std::string deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_TRUE(decode_record_text<AppConfigFile>(deep).ok());
    std::string too_deep = "{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}";
    auto file = decode_record_text<AppConfigFile>(too_deep);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message(), "recursion limit exceeded");
}

TEST(RawErrorEnvelope, ReadsErrorAndDetail)
{
    auto envelope = decode_record_text<RawErrorEnvelope>(
        R"({"error": {"code": "not_found", "message": "No such folder"}, "detail": "folder 7", "trace": {}})");
    ASSERT_TRUE(envelope.ok()) << envelope.error().display();
    EXPECT_EQ(envelope->error->code, "not_found");
    EXPECT_EQ(envelope->error->message, "No such folder");
    EXPECT_EQ(envelope->detail, "folder 7");

    auto array = decode_record_text<RawErrorEnvelope>(R"([{"code": "c", "message": "m"}, "d"])");
    ASSERT_TRUE(array.ok()) << array.error().display();
    EXPECT_EQ(array->error->message, "m");
    EXPECT_EQ(array->detail, "d");

    auto empty = decode_record_text<RawErrorEnvelope>("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->error);
    EXPECT_FALSE(empty->detail);
}

TEST(RawErrorEnvelope, OneBadMemberLosesTheEnvelope)
{
    // There is no partial result. In the third case `error` is well formed, but the array in
    // `detail` fails the whole decode, so the code and message are not available to the caller.
    // The position is that of the opening bracket, column 52.
    const TextFailure cases[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { R"({"error": "boom"})", "invalid type: string \"boom\", expected struct RawError at line 1 column 16" },
        { R"({"error": {"code": "c", "message": "m"}, "detail": [{"loc": ["body"]}]})",
            "invalid type: sequence, expected a string at line 1 column 52" },
        { R"({"error": {"code": 422}})", "invalid type: integer `422`, expected a string at line 1 column 22" },
        { "<html>", "expected value at line 1 column 1" },
    };
    for (const auto& c : cases) {
        auto envelope = decode_record_text<RawErrorEnvelope>(c.text);
        ASSERT_FALSE(envelope.ok()) << c.text;
        EXPECT_EQ(envelope.error().display(), c.display) << c.text;
    }
}

} // namespace
} // namespace korvane
