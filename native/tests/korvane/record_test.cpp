// The reading rules every record shares, shown on a few real records and on
// the field types one by one.
#include "base/record.h"
#include "korvane/records.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using nlohmann::json;

// "" when `text`, parsed first, reads as T; else the failure text.
template <class T> std::string failure_of(const std::string& text)
{
    // Going through a parsed value loses the positions, so these failures name no line or column.
    // It also sorts object keys and keeps the last of any repeated ones. The text must be valid
    // JSON, since `json::parse` throws on a syntax error instead of giving a failure to return.
    auto value = decode_value<T>(json::parse(text));
    return value.ok() ? "" : value.error().display();
}

// Reads the record straight from the text, without a `json` value in between. Members are met in
// written order, repeated known keys and syntax errors can be reported, and the failure text ends
// with a line and column.
template <class T> std::string text_failure_of(const std::string& text)
{
    auto value = decode_record_text<T>(text);
    return value.ok() ? "" : value.error().display();
}

// Text read as a parsed value of it would be, as the command arguments are.
template <class T> std::string parsed_text_failure_of(const std::string& text)
{
    JsonTextReader reader(text);
    // A parsed value holds just the last of several equal keys, so the reader must be told to do
    // the same before it reads anything.
    reader.set_repeated_keys(JsonTextReader::RepeatedKeys::LastWins);
    T out {};
    // `finish` runs only after a successful read and covers what follows the value. A failure of
    // either call leads to the reader's error below.
    if (JsonCodec<T>::read_text(reader, out) && reader.finish())
        return "";
    return reader.error().display();
}

// One input and its outcome. The target type is hidden behind the function pointer, so cases for
// texts, numbers, lists and whole records fit in one table.
struct TypeCase {
    const char* name;
    // Takes an instance of `failure_of`, or of another helper with the same signature.
    std::string (*decode)(const std::string&);
    std::string text;
    // Empty means the text must be accepted; otherwise this is the full failure text, compared
    // exactly.
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it, a failing case would be printed as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* out)
{
    *out << c.name;
}

class FieldType : public testing::TestWithParam<TypeCase> { };

// The wording separates two kinds of mismatch. An integer outside the range of an integer target
// is an invalid value, as with 256 for u8, while a value of another kind is an invalid type. A
// number written with a fraction or exponent counts as floating point even when it is whole, so
// `3.0` is refused for u64.
TEST_P(FieldType, AcceptsOrNamesTheOffendingValue)
{
    EXPECT_EQ(GetParam().decode(GetParam().text), GetParam().expected) << GetParam().text;
}

using Text = std::string;
using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;
using OptionalTexts = std::optional<Texts>;
using Map = std::map<std::string, std::string>;
using OptionalMap = std::optional<Map>;
using OptionalText = std::optional<std::string>;

// Integers that fit neither 64-bit type are parsed as doubles, which decides the wording at the
// edges. 9223372036854775808 still fits u64, so i64 calls it an invalid value.
// 18446744073709551616 does not fit and is reported as floating point, and -9223372036854775809 is
// rounded on the way, so the message shows a number ending in 808.0. Floats are printed without an
// exponent: `1e-7` appears as `0.0000001`. An optional accepts null but otherwise fails with the
// words of the type inside it. The lambda turns names into test name suffixes, so they must be
// unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, FieldType,
    testing::Values(TypeCase { "text_ok", failure_of<Text>, R"("")", "" },
        TypeCase { "text_from_integer", failure_of<Text>, "5", "invalid type: integer `5`, expected a string" },
        TypeCase { "text_from_negative", failure_of<Text>, "-5", "invalid type: integer `-5`, expected a string" },
        TypeCase { "text_from_null", failure_of<Text>, "null", "invalid type: null, expected a string" },
        TypeCase { "text_from_true", failure_of<Text>, "true", "invalid type: boolean `true`, expected a string" },
        TypeCase { "text_from_false", failure_of<Text>, "false", "invalid type: boolean `false`, expected a string" },
        TypeCase {
            "text_from_float", failure_of<Text>, "1.5", "invalid type: floating point `1.5`, expected a string" },
        TypeCase { "text_from_array", failure_of<Text>, "[]", "invalid type: sequence, expected a string" },
        TypeCase { "text_from_object", failure_of<Text>, "{}", "invalid type: map, expected a string" },
        TypeCase { "optional_text_null", failure_of<OptionalText>, "null", "" },
        TypeCase {
            "optional_text_wrong", failure_of<OptionalText>, "3", "invalid type: integer `3`, expected a string" },
        TypeCase { "boolean_from_integer", failure_of<bool>, "1", "invalid type: integer `1`, expected a boolean" },
        TypeCase { "boolean_from_string", failure_of<bool>, R"("q\"\\\n\t\u0001\u007f")",
            R"(invalid type: string "q\"\\\n\t\u{1}\u{7f}", expected a boolean)" },
        TypeCase { "boolean_from_string_with_plain_runs", failure_of<bool>, R"("ab\u0000cd\re")",
            R"(invalid type: string "ab\0cd\re", expected a boolean)" },
        TypeCase { "boolean_from_unicode", failure_of<bool>, "\"caf\xC3\xA9\"",
            "invalid type: string \"caf\xC3\xA9\", expected a boolean" },
        TypeCase { "u64_max", failure_of<std::uint64_t>, "18446744073709551615", "" },
        TypeCase { "u64_zero", failure_of<std::uint64_t>, "0", "" },
        TypeCase { "u64_from_written_float", failure_of<std::uint64_t>, "3.0",
            "invalid type: floating point `3.0`, expected u64" },
        TypeCase { "u64_from_exponent", failure_of<std::uint64_t>, "25e-1",
            "invalid type: floating point `2.5`, expected u64" },
        TypeCase { "u64_from_negative", failure_of<std::uint64_t>, "-1", "invalid value: integer `-1`, expected u64" },
        TypeCase { "u64_beyond_max", failure_of<std::uint64_t>, "18446744073709551616",
            "invalid type: floating point `18446744073709551616.0`, expected u64" },
        TypeCase {
            "u64_from_quoted", failure_of<std::uint64_t>, R"("10")", R"(invalid type: string "10", expected u64)" },
        TypeCase { "i64_max", failure_of<std::int64_t>, "9223372036854775807", "" },
        TypeCase { "i64_min", failure_of<std::int64_t>, "-9223372036854775808", "" },
        TypeCase { "i64_beyond_max", failure_of<std::int64_t>, "9223372036854775808",
            "invalid value: integer `9223372036854775808`, expected i64" },
        TypeCase { "i64_below_min", failure_of<std::int64_t>, "-9223372036854775809",
            "invalid type: floating point `-9223372036854775808.0`, expected i64" },
        TypeCase {
            "i64_from_float", failure_of<std::int64_t>, "1.5", "invalid type: floating point `1.5`, expected i64" },
        TypeCase { "i64_from_exponent", failure_of<std::int64_t>, "1e2",
            "invalid type: floating point `100.0`, expected i64" },
        TypeCase { "i64_from_small_float", failure_of<std::int64_t>, "1e-7",
            "invalid type: floating point `0.0000001`, expected i64" },
        TypeCase { "i64_from_negative_zero", failure_of<std::int64_t>, "-0.0",
            "invalid type: floating point `-0.0`, expected i64" },
        TypeCase { "u8_max", failure_of<std::uint8_t>, "255", "" },
        TypeCase { "u8_beyond_max", failure_of<std::uint8_t>, "256", "invalid value: integer `256`, expected u8" },
        TypeCase { "u8_negative", failure_of<std::uint8_t>, "-1", "invalid value: integer `-1`, expected u8" },
        TypeCase { "u8_float", failure_of<std::uint8_t>, "1.0", "invalid type: floating point `1.0`, expected u8" },
        TypeCase { "u8_string", failure_of<std::uint8_t>, R"("a")", R"(invalid type: string "a", expected u8)" },
        TypeCase { "bytes_ok", failure_of<Bytes>, "[0, 255]", "" },
        TypeCase {
            "bytes_from_text", failure_of<Bytes>, R"("aGk=")", R"(invalid type: string "aGk=", expected a sequence)" },
        TypeCase { "bytes_element", failure_of<Bytes>, "[1, 2, 300]", "invalid value: integer `300`, expected u8" },
        TypeCase { "list_from_null", failure_of<Texts>, "null", "invalid type: null, expected a sequence" },
        TypeCase { "list_from_object", failure_of<Texts>, "{}", "invalid type: map, expected a sequence" },
        TypeCase { "list_element", failure_of<Texts>, R"(["a", 5])", "invalid type: integer `5`, expected a string" },
        TypeCase { "optional_list_null", failure_of<OptionalTexts>, "null", "" },
        TypeCase {
            "optional_list_wrong", failure_of<OptionalTexts>, "5", "invalid type: integer `5`, expected a sequence" },
        TypeCase { "map_empty", failure_of<Map>, "{}", "" },
        TypeCase { "map_from_array", failure_of<Map>, "[]", "invalid type: sequence, expected a map" },
        TypeCase { "map_from_null", failure_of<Map>, "null", "invalid type: null, expected a map" },
        TypeCase {
            "map_member", failure_of<Map>, R"({"a": "x", "b": 1})", "invalid type: integer `1`, expected a string" },
        TypeCase { "optional_map_null", failure_of<OptionalMap>, "null", "" },
        TypeCase { "any_null", failure_of<json>, "null", "" },
        TypeCase { "any_array", failure_of<json>, "[1, {}]", "" },
        TypeCase { "record_from_string", failure_of<CurrentUser>, R"("x")",
            R"(invalid type: string "x", expected struct CurrentUser)" },
        TypeCase {
            "record_from_null", failure_of<AuthTokens>, "null", "invalid type: null, expected struct AuthTokens" },
        TypeCase { "record_from_number", failure_of<AuthTokens>, "2.5",
            "invalid type: floating point `2.5`, expected struct AuthTokens" },
        TypeCase { "record_list_from_object", failure_of<std::vector<AdminUser>>, "{}",
            "invalid type: map, expected a sequence" }),
    [](const auto& info) { return std::string(info.param.name); });

// Byte lists read from text: the run of plain values is taken in one go, and
// whatever stops it is read (and blamed) like any other element.
struct ByteListCase {
    const char* name;
    std::string text;
    // Left empty and not compared in cases that expect a failure.
    Bytes bytes;
    // Selects the branch of the test: empty means the list must be read and match `bytes`.
    std::string failure;
};

void PrintTo(const ByteListCase& c, std::ostream* out)
{
    *out << c.name;
}

class ByteListText : public testing::TestWithParam<ByteListCase> { };

TEST_P(ByteListText, ReadsEveryByteOrNamesTheFault)
{
    auto const& c = GetParam();
    auto value = decode_record_text<Bytes>(c.text);
    // The two outcomes are kept apart because a failed result has no bytes to compare and a good
    // one has no error to display. The assertions stop the test before the wrong side is accessed.
    if (!c.failure.empty()) {
        ASSERT_FALSE(value.ok()) << c.text;
        EXPECT_EQ(value.error().display(), c.failure);
        return;
    }
    ASSERT_TRUE(value.ok()) << value.error().display();
    EXPECT_EQ(value.value(), c.bytes);
}

// Columns count from 1. A value of the wrong kind or size is blamed at its last character: in
// `[1,2,256]` the 6 stands at column 8. A syntax error is blamed at the character that cannot
// follow: in `[1,01]` the zero is already a whole number, so the 1 at column 5 is where a comma or
// bracket was due. When the text runs out, the column is that of the last character, 4 for `[1,2`.
// Several cases start with plain values so that the odd element is met after the quick run, and
// `-0` must still be read there as 0.
INSTANTIATE_TEST_SUITE_P(Rules, ByteListText,
    testing::Values(ByteListCase { "empty", "[]", {}, "" },
        ByteListCase { "every_width", "[0,9,10,99,100,255]", { 0, 9, 10, 99, 100, 255 }, "" },
        ByteListCase { "spaced", "[ 1 ,\n 2\t, 3 ]", { 1, 2, 3 }, "" },
        ByteListCase { "negative_zero_after_plain", "[1,-0]", { 1, 0 }, "" },
        ByteListCase {
            "beyond_a_byte", "[1,2,256]", {}, "invalid value: integer `256`, expected u8 at line 1 column 8" },
        ByteListCase { "four_digits", "[1,2000]", {}, "invalid value: integer `2000`, expected u8 at line 1 column 7" },
        ByteListCase { "leading_zero", "[1,01]", {}, "expected `,` or `]` at line 1 column 5" },
        ByteListCase {
            "fraction", "[1,2.0]", {}, "invalid type: floating point `2.0`, expected u8 at line 1 column 6" },
        ByteListCase {
            "exponent", "[1,2e0]", {}, "invalid type: floating point `2.0`, expected u8 at line 1 column 6" },
        ByteListCase {
            "text_element", R"([1,"2"])", {}, R"(invalid type: string "2", expected u8 at line 1 column 6)" },
        ByteListCase { "trailing_comma", "[1,2,]", {}, "trailing comma at line 1 column 6" },
        ByteListCase { "missing_comma", "[1 2]", {}, "expected `,` or `]` at line 1 column 4" },
        ByteListCase { "unclosed", "[1,2", {}, "EOF while parsing a list at line 1 column 4" }),
    [](const auto& info) { return std::string(info.param.name); });

// Left without its closing brace so that a case can append more members, or close it and add text
// behind. It is 79 characters long, which the expected columns depend on: after `} ` the next
// character is at column 82.
const std::string full_tokens = R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"bearer")";

// Has the same shape as `TypeCase`, but the pointer may also be `text_failure_of` or
// `parsed_text_failure_of`, so one record can be shown under different readers.
struct RecordCase {
    const char* name;
    std::string (*decode)(const std::string&);
    std::string text;
    std::string expected;
};

void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecordForm : public testing::TestWithParam<RecordCase> { };

// Which failure is reported depends on the order of reading. For
// `{"token_type":5,"access_token":7}` the parsed value has its keys sorted and blames the 7, while
// the text reader meets the 5 first, at column 15. A wrong type wins over a missing field, since
// absence is known only once the members have been read, and the first missing field in
// declaration order is the one named.
TEST_P(RecordForm, ReadsByTheSharedRules)
{
    EXPECT_EQ(GetParam().decode(GetParam().text), GetParam().expected) << GetParam().text;
}

// A record may also come as an array of its fields in order. Optional fields need their place
// there, but a defaulted one at the end may be left off. The length in a failure can exceed the
// number of elements given: `FileDropBatch` gets four and reports 5, because a defaulted field is
// passed over before the missing one is met. For extra elements, the text reader stops at the
// first, column 16 in `["a","r",1,"b",null]`, while the parsed forms count them all and report the
// length. A defaulted list may be absent, but null is still a wrong type.
INSTANTIATE_TEST_SUITE_P(Rules, RecordForm,
    testing::Values(
        RecordCase { "extra_key_ignored", failure_of<AuthTokens>, full_tokens + R"(,"extra":[1,{"x":null}]})", "" },
        RecordCase { "missing_last", failure_of<AuthTokens>,
            R"({"access_token":"a","refresh_token":"r","expires_in":1})", "missing field `token_type`" },
        RecordCase { "missing_in_declaration_order", failure_of<AuthTokens>, R"({"access_token":"a","expires_in":1})",
            "missing field `refresh_token`" },
        RecordCase { "type_failure_in_key_order", failure_of<AuthTokens>, R"({"token_type":5,"access_token":7})",
            "invalid type: integer `7`, expected a string" },
        RecordCase { "type_failure_in_text_order", text_failure_of<AuthTokens>, R"({"token_type":5,"access_token":7})",
            "invalid type: integer `5`, expected a string at line 1 column 15" },
        RecordCase { "type_before_missing", failure_of<AuthTokens>, R"({"expires_in":"1"})",
            R"(invalid type: string "1", expected u64)" },
        RecordCase { "written_float", failure_of<AuthTokens>,
            R"({"access_token":"a","refresh_token":"r","expires_in":3600.0,"token_type":"b"})",
            "invalid type: floating point `3600.0`, expected u64" },
        RecordCase { "negative_integer", failure_of<AuthTokens>,
            R"({"access_token":"a","refresh_token":"r","expires_in":-1,"token_type":"b"})",
            "invalid value: integer `-1`, expected u64" },
        RecordCase { "keys_are_case_sensitive", failure_of<AuthTokens>,
            R"({"Access_Token":"a","refresh_token":"r","expires_in":1,"token_type":"b"})",
            "missing field `access_token`" },
        RecordCase { "required_null", failure_of<AuthTokens>,
            R"({"access_token":null,"refresh_token":"r","expires_in":1,"token_type":"b"})",
            "invalid type: null, expected a string" },
        RecordCase { "optional_null", failure_of<CurrentUser>,
            R"({"id":"u","email":"e","full_name":null,"role":"r","is_active":true,"created_at":"t"})", "" },
        RecordCase { "array_form", failure_of<AuthTokens>, R"(["a","r",1,"b"])", "" },
        RecordCase { "array_too_short", failure_of<AuthTokens>, R"(["a","r",1])",
            "invalid length 3, expected struct AuthTokens with 4 elements" },
        RecordCase { "array_too_long", failure_of<AuthTokens>, R"(["a","r",1,"b",null])",
            "invalid length 5, expected fewer elements in array" },
        RecordCase { "array_types_before_length", failure_of<AuthTokens>, R"(["a","r",1,2,null])",
            "invalid type: integer `2`, expected a string" },
        RecordCase { "array_optional_needs_its_place", failure_of<CurrentUser>, R"(["u","e"])",
            "invalid length 2, expected struct CurrentUser with 6 elements" },
        RecordCase { "array_one_element_wording", failure_of<PinnedApplicationListResponse>, "[]",
            "invalid length 0, expected struct PinnedApplicationListResponse with 1 element" },
        RecordCase { "text_array_too_short", text_failure_of<AuthTokens>, R"(["a","r",1])",
            "invalid length 3, expected struct AuthTokens with 4 elements at line 1 column 11" },
        RecordCase { "text_array_extra_element", text_failure_of<AuthTokens>, R"(["a","r",1,"b",null])",
            "trailing characters at line 1 column 16" },
        RecordCase { "text_array_trailing_comma", text_failure_of<AuthTokens>, R"(["a","r",1,"b",])",
            "trailing comma at line 1 column 16" },
        RecordCase { "text_array_no_comma_after_last", text_failure_of<AuthTokens>, R"(["a","r",1,"b" 5])",
            "trailing characters at line 1 column 16" },
        RecordCase { "text_array_unclosed_after_last", text_failure_of<AuthTokens>, R"(["a","r",1,"b")",
            "EOF while parsing a list at line 1 column 14" },
        RecordCase { "text_array_comma_then_end", text_failure_of<AuthTokens>, R"(["a","r",1,"b",)",
            "trailing characters at line 1 column 15" },
        RecordCase { "parsed_text_array_too_long", parsed_text_failure_of<AuthTokens>, R"(["a","r",1,"b",null,2])",
            "invalid length 6, expected fewer elements in array at line 1 column 21" },
        RecordCase { "parsed_text_array_too_long_unseparated", parsed_text_failure_of<AuthTokens>,
            R"(["a","r",1,"b",null 2])", "invalid length 5, expected fewer elements in array at line 1 column 20" },
        RecordCase { "defaulted_list_absent", failure_of<KnowledgeTree>, R"({"root":"r"})", "" },
        RecordCase { "defaulted_list_null", failure_of<KnowledgeTree>, R"({"root":"r","entries":null})",
            "invalid type: null, expected a sequence" },
        RecordCase { "defaulted_list_left_off", failure_of<KnowledgeTree>, R"(["r"])", "" },
        RecordCase { "defaulted_list_text_left_off", text_failure_of<KnowledgeTree>, R"(["r"])", "" },
        RecordCase { "three_elements_for_two", failure_of<KnowledgeTree>, R"(["r",[],null])",
            "invalid length 3, expected fewer elements in array" },
        RecordCase { "only_defaulted_field", failure_of<KnowledgeFoldersResponse>, "[]", "" },
        RecordCase { "defaulted_in_the_middle", failure_of<FileDropBatch>, R"(["b","s","personal","inbox"])",
            "invalid length 5, expected struct FileDropBatch with 7 elements" },
        RecordCase { "defaulted_in_the_middle_text", text_failure_of<FileDropBatch>, R"(["b","s","personal","inbox"])",
            "invalid length 5, expected struct FileDropBatch with 7 elements at line 1 column 28" },
        RecordCase { "member_array_two_of_three", failure_of<KnowledgeFolderMember>, R"(["u",null])",
            "invalid length 2, expected struct KnowledgeFolderMember with 3 elements" },
        RecordCase { "list_element_fails_whole", failure_of<std::vector<AdminUser>>,
            R"([{"id":"u","email":"e","role":"r","is_active":true,"joined_at":"t","can_manage":true},5])",
            "invalid type: integer `5`, expected struct AdminUser" },
        RecordCase { "list_empty", failure_of<std::vector<AdminUser>>, "[]", "" },
        RecordCase {
            "list_null", failure_of<std::vector<AdminUser>>, "null", "invalid type: null, expected a sequence" },
        RecordCase { "nested_failure_unchanged", failure_of<AuthResponse>,
            R"({"tokens":)" + full_tokens
                + R"(},"user":{"id":"u","email":"e","role":"r","is_active":"yes","created_at":"t"}})",
            R"(invalid type: string "yes", expected a boolean)" },
        RecordCase {
            "nested_array_forms", failure_of<AuthResponse>, R"([["a","r",1,"b"],["u","e",null,"r",true,"t"]])", "" },
        RecordCase { "text_duplicate_known_key", text_failure_of<AuthTokens>,
            R"({"access_token":"a","access_token":"b","refresh_token":"r","expires_in":1,"token_type":"b"})",
            "duplicate field `access_token` at line 1 column 34" },
        RecordCase { "parsed_duplicate_last_wins", failure_of<AuthTokens>,
            R"({"access_token":5,"access_token":"b","refresh_token":"r","expires_in":1,"token_type":"b"})", "" },
        RecordCase { "text_duplicate_unknown_key", text_failure_of<AuthTokens>, full_tokens + R"(,"x":1,"x":2})", "" },
        RecordCase { "text_trailing_characters", text_failure_of<AuthTokens>, full_tokens + "} {}",
            "trailing characters at line 1 column 82" },
        RecordCase { "text_syntax_in_ignored_member", text_failure_of<AuthTokens>, full_tokens + R"(,"x":[1 2]})",
            "expected `,` or `]` at line 1 column 88" },
        RecordCase { "text_missing_field_after_brace", text_failure_of<AuthTokens>, "{\n}",
            "missing field `access_token` at line 2 column 1" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordText, NestingLimitCountsTheRecordItself)
{
    // The record is level 1, `activities` level 2, so 126 more arrays fit.
    auto message = [](int depth) {
        // The arrays are nested inside one another, so `depth` adds that many levels below
        // `activities`. With 126 the total is 128, the deepest that is read; 127 makes 129 and
        // fails.
        return R"({"id":"m","conversation_id":"c","role":"user","content":"x","activities":[)" + std::string(depth, '[')
            + std::string(depth, ']') + "]}";
    };
    EXPECT_TRUE(decode_record_text<ChatMessage>(message(126)).ok());
    auto too_deep = decode_record_text<ChatMessage>(message(127));
    ASSERT_FALSE(too_deep.ok());
    // Compares `message()`, which has no position, where the tables above compare `display()` with
    // its line and column.
    EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded");
}

TEST(RecordValue, ConstValueIsCopiedAndRvalueIsConsumed)
{
    json argument = json::parse(R"({"contents":"body","extension":"md","filename":"notes"})");
    // Passed as an lvalue, so the strings must be copied out; the check on `argument` below would
    // fail if they had been moved.
    auto copied = decode_record<SaveTextFileRequest>(argument);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(copied->contents, "body");
    EXPECT_EQ(argument["contents"], "body");

    // The same value can be decoded again because the first call left it whole. After this call
    // `argument` must not be relied on, so nothing reads it any more.
    auto moved = decode_record<SaveTextFileRequest>(std::move(argument));
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(moved->filename, "notes");
}

TEST(RecordWrite, OptionalNoneIsNullUnlessLeftOut)
{
    // Whether an empty optional is written as null or left out is a matter of the field, not of
    // the type: here the key stays, while the member input below loses its `userId` or `email`.
    EXPECT_EQ(write_record(AgentRunCreateRequest { "deep_research", "t", std::nullopt }),
        R"({"mode":"deep_research","task":"t","scoped_korvane_path":null})");
    EXPECT_EQ(write_record(KnowledgeFolderMemberInput { std::nullopt, "a@b.c", "viewer" }),
        R"({"email":"a@b.c","role":"viewer"})");
    EXPECT_EQ(
        write_record(KnowledgeFolderMemberInput { "u", std::nullopt, "owner" }), R"({"userId":"u","role":"owner"})");
    EXPECT_EQ(write_record(ChatConversationUpdateRequest {}), "{}");
    // An empty optional string given as the value writes null, whereas the default request above
    // writes no key. The two must stay distinct, or a request could not tell clearing a project
    // from leaving it alone.
    EXPECT_EQ(write_record(ChatConversationUpdateRequest { std::optional<std::string>(), std::nullopt }),
        R"({"project_id":null})");
    EXPECT_EQ(write_record(PinnedApplicationUpsertRequest { std::nullopt, "a", "A", "i", std::nullopt }),
        R"({"path":"a","title":"A","icon":"i"})");
}

TEST(RecordWrite, AnyValueKeysComeOutInByteOrder)
{
    auto document = decode_record<Document>(
        json::parse(R"({"id":"d","path":"p","title":"t","content":"c","revision":"r","metadata":{"b":1,"a":2}})"));
    ASSERT_TRUE(document.ok());
    // Fields of the record keep their declared order, with the absent dates as null in their
    // places. Inside `metadata` the keys are sorted because `nlohmann::json` stores objects in an
    // ordered map, so `b` before `a` in the input is not preserved.
    EXPECT_EQ(write_record(*document),
        R"({"id":"d","path":"p","title":"t","content":"c","revision":"r","createdAt":null,"updatedAt":null,"metadata":{"a":2,"b":1}})");
}

TEST(RecordWrite, TextsAreEscaped)
{
    // The lone byte 0xFF can occur nowhere in UTF-8, so the file name tests what happens to text
    // that is not valid.
    SaveTextFileRequest request { "a\"b\\c\n\x01\xC3\xA9", "md", "bad\xFF" };
    EXPECT_EQ(write_record(request),
        "{\"contents\":\"a\\\"b\\\\c\\n\\u0001\xC3\xA9\",\"extension\":\"md\",\"filename\":\"bad\xEF\xBF\xBD\"}");
    // Valid text survives the round trip unchanged. The file name is not checked this way, as its
    // replaced byte cannot be recovered.
    EXPECT_EQ(json::parse(write_record(request))["contents"], "a\"b\\c\n\x01\xC3\xA9");
}

} // namespace
} // namespace korvane
