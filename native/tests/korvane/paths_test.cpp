/*
 * Covers the two steps that make a path fit for a URL: cleaning up a relative path, and
 * percent-encoding it by segment. `normalize_relative_path` trims and rejects, returning a result
 * or an `invalid_path` error, while the encoders accept these inputs and escape dot-only segments
 * instead of refusing them.
 */
#include "korvane/paths.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(EncodeSegment, EncodesEveryByteButTheUnreservedOnes)
{
    struct Case {
        char const* input;
        char const* encoded;
    };
    for (auto [input, encoded] : {
             // Encoding works on bytes, so é, two bytes in UTF-8, becomes `%C3%A9`. A slash is
             // escaped here because the input is one segment.
             Case { "AZaz09-._~", "AZaz09-._~" },
             Case { "a b+c/d\xC3\xA9", "a%20b%2Bc%2Fd%C3%A9" },
             Case { "id?x=1#f", "id%3Fx%3D1%23f" },
             Case { "line\nbreak%", "line%0Abreak%25" },
             Case { "", "" },
             // Dot-only segments would climb the path.
             Case { ".", "%2E" },
             Case { "..", "%2E%2E" },
             Case { "...", "..." },
             Case { "..a", "..a" },
         }) {
        EXPECT_EQ(encode_segment(input), encoded) << input;
    }
}

TEST(EncodePath, EncodesEachSegmentAndKeepsEverySlash)
{
    EXPECT_EQ(encode_path("a b/c"), "a%20b/c");
    // Empty segments survive encoding, unlike in `normalize_relative_path`, which drops them.
    EXPECT_EQ(encode_path("/lead//trail/"), "/lead//trail/");
    EXPECT_EQ(encode_path("notes/\xC3\xA9t\xC3\xA9.md"), "notes/%C3%A9t%C3%A9.md");
    EXPECT_EQ(encode_path("a/../b"), "a/%2E%2E/b");
}

TEST(NormalizeRelativePath, TrimsAndDropsEmptySegments)
{
    struct Case {
        char const* input;
        char const* normalized;
    };
    for (auto [input, normalized] : {
             // The third input ends in an em space, so trimming goes beyond ASCII. A backslash is
             // no separator: `a\..\b` is one segment and its dots are harmless to the dot check.
             Case { " a / b//c ", "a/b/c" },
             Case { "", "" },
             Case { " \t\xE2\x80\x83", "" },
             Case { "a/.../b", "a/.../b" },
             Case { "a\\..\\b", "a\\..\\b" },
             Case { "docs/", "docs" },
         }) {
        auto result = normalize_relative_path(input);
        ASSERT_TRUE(result) << input;
        EXPECT_EQ(*result, normalized) << input;
    }
}

TEST(NormalizeRelativePath, RejectsAbsolutePathsAndDotSegments)
{
    struct Case {
        char const* input;
        char const* message;
    };
    for (auto [input, message] : {
             // The text is trimmed before the leading slash is looked for, and that check comes
             // before the dot check, so `/..` is reported as absolute. Segments are trimmed too
             // before being compared with `.` and `..`.
             Case { "/a", "Absolute paths are not allowed" },
             Case { "  /a", "Absolute paths are not allowed" },
             Case { "/..", "Absolute paths are not allowed" },
             Case { "a/./b", "Dot path segments are not allowed" },
             Case { "a/ .. /b", "Dot path segments are not allowed" },
             Case { "..", "Dot path segments are not allowed" },
         }) {
        auto result = normalize_relative_path(input);
        ASSERT_FALSE(result) << input;
        EXPECT_EQ(result.error(), KorvaneError::invalid_path(message)) << input;
    }
}

} // namespace
} // namespace korvane
