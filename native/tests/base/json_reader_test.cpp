/*
 * Pins down parse_json: the wording and position of its errors, the values it builds and how deep
 * it may nest. Failures are compared as text, with lines counted from 1 and columns in bytes.
 * Successes are compared with nlohmann's own parser, which serves as the reference for values and
 * number types. Some inputs are built in loops, to move a special character across word borders or
 * to reach the nesting limit.
 */
#include "base/json_reader.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using nlohmann::json;

// One malformed text and the full message expected for it, position included.
struct SyntaxCase {
    const char* name;
    std::string text;
    const char* display;
};

// Makes GoogleTest show the input text of a failing case.
void PrintTo(const SyntaxCase& c, std::ostream* out)
{
    *out << testing::printed(c.text);
}

class JsonSyntaxFailure : public ::testing::TestWithParam<SyntaxCase> { };

TEST_P(JsonSyntaxFailure, ReportsTextAndPosition)
{
    auto result = parse_json(GetParam().text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonSyntaxFailure,
    ::testing::Values(SyntaxCase { "empty", "", "EOF while parsing a value at line 1 column 0" },
        SyntaxCase { "only_white_space", " \n\t\r ", "EOF while parsing a value at line 2 column 3" },
        SyntaxCase { "trailing_characters", "{\"a\":1} x", "trailing characters at line 1 column 9" },
        SyntaxCase { "second_value", "{}\n{}", "trailing characters at line 2 column 1" },
        SyntaxCase { "trailing_comma_array", "[1,2,]", "trailing comma at line 1 column 6" },
        SyntaxCase { "trailing_comma_object", "{\"a\":1,\n }", "trailing comma at line 2 column 2" },
        SyntaxCase { "missing_colon", "{\"a\" 1}", "expected `:` at line 1 column 6" },
        SyntaxCase { "missing_comma", "[1 2]", "expected `,` or `]` at line 1 column 4" },
        SyntaxCase { "missing_brace_comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8" },
        SyntaxCase { "key_not_string", "{a:1}", "key must be a string at line 1 column 2" },
        SyntaxCase { "unterminated_list", "[1,", "EOF while parsing a list at line 1 column 3" },
        SyntaxCase { "unterminated_object", "{\"a\":1", "EOF while parsing an object at line 1 column 6" },
        SyntaxCase { "unterminated_string", "\"abc", "EOF while parsing a string at line 1 column 4" },
        SyntaxCase { "bad_literal", "tru", "EOF while parsing a value at line 1 column 3" },
        SyntaxCase { "wrong_literal", "nul1", "expected ident at line 1 column 4" },
        SyntaxCase { "leading_zero", "01", "trailing characters at line 1 column 2" },
        SyntaxCase { "bare_minus", "-x", "invalid number at line 1 column 2" },
        SyntaxCase { "fraction_without_digits", "1.e5", "invalid number at line 1 column 3" },
        SyntaxCase { "plus_sign", "+1", "expected value at line 1 column 1" },
        SyntaxCase { "number_overflow", "1e400", "number out of range at line 1 column 5" },
        SyntaxCase { "control_character", "\"a\tb\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        SyntaxCase { "bad_escape", "\"\\x\"", "invalid escape at line 1 column 3" },
        SyntaxCase {
            "lone_leading_surrogate", "\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7" },
        SyntaxCase {
            "lone_trailing_surrogate", "\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7" },
        SyntaxCase { "invalid_utf8", "\"\xC3\x28\"", "invalid unicode code point at line 1 column 2" },
        SyntaxCase { "byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        SyntaxCase { "nan", "NaN", "expected value at line 1 column 1" }),
    [](const auto& info) { return std::string(info.param.name); });

// The long integers sit on both sides of the 64-bit borders: 18446744073709551615 is the largest
// unsigned value and -9223372036854775808 the smallest signed one, and a step beyond either no
// longer fits an integer. 1e-400 is too small for a double and 4.9e-324 is about the smallest that
// one can hold.
TEST(JsonReader, BuildsTheSameValuesAsNlohmann)
{
    const char* texts[] = {
        R"({"b":[1,-2,3.5,"x",true,false,null],"a":{"nested":{}},"c":[]})",
        R"("esc \" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00")",
        "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e-400",
        "-0",
        "4.9e-324",
        " [ 1 , { \"k\" : [ ] } ] ",
    };
    for (const char* text : texts) {
        auto ours = parse_json(text);
        ASSERT_TRUE(ours.ok()) << text << ": " << ours.error().display();
        EXPECT_EQ(*ours, json::parse(text)) << text;
        // nlohmann treats 1 and 1.0 as equal, so the comparison above would miss an integer read
        // as a float.
        EXPECT_EQ(ours->type(), json::parse(text).type()) << text;
    }
}

// Long plain runs are scanned a word at a time: whatever ends a run must be
// seen at every offset within a word, after the run and at its start.
TEST(JsonReader, StringRunsEndAtEveryOffset)
{
    struct Stop {
        const char* spelled;
        std::string value;
    };
    // An escaped quote, an escaped line feed, a two-byte character and a bare quote. The last one
    // closes the string early, so its value is never used.
    const Stop stops[] = { { "\\\"", "\"" }, { "\\n", "\n" }, { "\xC3\xA9", "\xC3\xA9" }, { "\"x", "" } };
    for (const auto& stop : stops) {
        // Nineteen start offsets go through the eight positions of a 64-bit word twice and a
        // little further.
        for (std::size_t before = 0; before < 19; ++before) {
            std::string head(before, 'a');
            // Nine plain bytes follow the stop, more than a 64-bit word holds, so the scan has to
            // pick up again after it.
            std::string text = "\"" + head + stop.spelled + std::string(9, 'b') + "\"";
            auto ours = parse_json(text);
            // Here the string ends at the bare quote, and the x behind it is what gets reported.
            if (std::string_view(stop.spelled) == "\"x") {
                ASSERT_FALSE(ours.ok()) << text;
                EXPECT_EQ(ours.error().message(), "trailing characters") << text;
                continue;
            }
            ASSERT_TRUE(ours.ok()) << text << ": " << ours.error().display();
            EXPECT_EQ(*ours, json(head + stop.value + std::string(9, 'b'))) << text;
        }
    }
    for (std::size_t before = 0; before < 19; ++before) {
        auto control = parse_json("\"" + std::string(before, 'a') + "\x01" + std::string(9, 'b') + "\"");
        ASSERT_FALSE(control.ok());
        // The opening quote is column 1 and the plain bytes follow it, so after three of them the
        // control character is at column 5.
        EXPECT_EQ(control.error().position(), (TextPosition { 1, before + 2 })) << before;
    }
}

// The later value replaces the earlier one whole, even when its type differs, as with the number
// and the object here.
TEST(JsonReader, LaterDuplicateKeyWins)
{
    auto value = parse_json(R"({"a":1,"a":{"x":2}})");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, json::parse(R"({"a":{"x":2}})"));
}

TEST(JsonReader, NestingLimitIs128)
{
    std::string deepest = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json(deepest).ok());

    std::string too_deep = std::string(129, '[') + std::string(129, ']');
    auto result = parse_json(too_deep);
    ASSERT_FALSE(result.ok());
    // The error falls on the bracket that goes one level too deep, the 129th byte.
    EXPECT_EQ(result.error().display(), "recursion limit exceeded at line 1 column 129");

    // Objects and arrays count towards the same limit: 65 pairs open 130 levels. The text is never
    // closed, but the limit is hit at the 129th opening, before the early end can be noticed.
    std::string mixed;
    for (int i = 0; i < 65; ++i)
        mixed += "{\"a\":[";
    EXPECT_EQ(parse_json(mixed).error().message(), "recursion limit exceeded");
}

// A fraction or an exponent makes a float even when the value is whole. So does an integer too
// large for 64 bits, such as the twenty nines at the end.
TEST(JsonReader, IntegersStayApartFromFloats)
{
    EXPECT_TRUE(parse_json("3")->is_number_unsigned());
    EXPECT_TRUE(parse_json("-3")->is_number_integer());
    EXPECT_TRUE(parse_json("3.0")->is_number_float());
    EXPECT_TRUE(parse_json("3e0")->is_number_float());
    EXPECT_TRUE(parse_json("99999999999999999999")->is_number_float());
}

TEST(JsonReader, PositionCountsLinesAndBytes)
{
    // The third line has four spaces, then 2 at column 5 and commas at columns 6 and 7. The second
    // comma stands where a value should start, so it is the one reported.
    auto result = parse_json("{\n  \"a\": [1,\n    2,, 3]\n}");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "expected value");
    EXPECT_EQ(result.error().position(), (TextPosition { 3, 7 }));
}

} // namespace
} // namespace korvane
