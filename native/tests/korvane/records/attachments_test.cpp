/*
 * Checks how chat attachments and uploaded files are decoded from JSON, and how an attachment is
 * written back. The table cases reduce a decode to one string, empty on success and the error
 * message otherwise, so accepted and rejected inputs share one comparison. Input goes through
 * json::parse first, so these tests cover the shape of well-formed values, not JSON syntax. The
 * single tests add output order, failures inside nested records and the values kept after a read.
 */
#include "korvane/records/attachments.h"
#include "korvane/records/chat.h"
#include "korvane/records/file_drop.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using nlohmann::json;

// An empty result means that the text decoded; the tables use "" as the expected value for
// accepted input.
std::string ref_failure(const std::string& text)
{
    auto ref = decode_chat_attachment_ref(json::parse(text));
    return ref.ok() ? "" : ref.error().message();
}

// Has no braces and no `kind`, so a case can put its own tag in front. Key order matters, because
// the write test reuses this text as expected output.
const std::string asset_fields
    = R"("file_id":"f","pointer_id":"p","path":"x","filename":"a.pdf","content_type":"application/pdf","size_bytes":10,"status":"ready")";
// Must end in the single digit of `size_bytes`: the fractional case cuts one character and appends
// 1.5, turning 3 into 1.5. With 10 here the same cut would give 11.5.
const std::string document_fields
    = R"("document_id":"d","path":"a.md","filename":"a.md","content_type":"text/markdown","size_bytes":3)";

struct RefCase {
    // Becomes part of the GoogleTest name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const RefCase& c, std::ostream* out)
{
    *out << c.name;
}

class TaggedReader : public testing::TestWithParam<RefCase> { };

TEST_P(TaggedReader, ReadsOrFails)
{
    EXPECT_EQ(ref_failure(GetParam().text), GetParam().expected) << GetParam().text;
}

// The tag is settled first: with `kind` "x" and a numeric `document_id`, the tag error is
// reported. Member types come next and absent members last, so the quoted size wins over the
// absent `status`. In array form the leading tag is not counted: ["korvane_document","d","p"] has
// length 2 of 6, and a lone "file_asset" has length 0 of 7. Types are checked before excess length
// there, so `true` in the size slot is what fails.
INSTANTIATE_TEST_SUITE_P(Cases, TaggedReader,
    testing::Values(RefCase { "file_asset", R"({"kind":"file_asset",)" + asset_fields + "}", "" },
        RefCase { "tag_last",
            R"({"status":"ready","file_id":"f","pointer_id":"p","path":"x","filename":"a","content_type":"c","size_bytes":1,"kind":"file_asset"})",
            "" },
        RefCase { "no_kind", "{" + document_fields + R"(,"status":"s"})", "missing field `kind`" },
        RefCase { "kind_case_differs", R"({"kind":"File_Asset",)" + asset_fields + "}",
            "unknown variant `File_Asset`, expected `korvane_document` or `file_asset`" },
        RefCase { "kind_number", R"({"kind":3})", "invalid type: integer `3`, expected variant identifier" },
        RefCase { "tag_failure_wins", R"({"kind":"x","document_id":5})",
            "unknown variant `x`, expected `korvane_document` or `file_asset`" },
        RefCase { "type_before_missing",
            R"({"kind":"korvane_document","document_id":"d","path":"p","filename":"f","content_type":"c","size_bytes":"10"})",
            R"(invalid type: string "10", expected u64)" },
        RefCase { "missing_pointer_id",
            R"({"kind":"file_asset","file_id":"f","path":"x","filename":"a","content_type":"c","size_bytes":1,"status":"s"})",
            "missing field `pointer_id`" },
        RefCase { "negative_size",
            R"({"kind":"file_asset","file_id":"f","pointer_id":"p","path":"x","filename":"a","content_type":"c","size_bytes":-1,"status":"s"})",
            "invalid value: integer `-1`, expected u64" },
        RefCase { "fractional_size",
            R"({"kind":"korvane_document",)" + document_fields.substr(0, document_fields.size() - 1)
                + R"(1.5,"status":"s"})",
            "invalid type: floating point `1.5`, expected u64" },
        RefCase { "null_status",
            R"({"kind":"file_asset","file_id":"f","pointer_id":"p","path":"x","filename":"a","content_type":"c","size_bytes":1,"status":null})",
            "invalid type: null, expected a string" },
        RefCase { "other_variant_key_skipped",
            R"({"kind":"korvane_document",)" + document_fields + R"(,"status":"s","file_id":"f"})", "" },
        RefCase { "string", R"("file_asset")",
            R"(invalid type: string "file_asset", expected internally tagged enum ChatAttachmentRef)" },
        RefCase { "number", "7", "invalid type: integer `7`, expected internally tagged enum ChatAttachmentRef" },
        RefCase { "null", "null", "invalid type: null, expected internally tagged enum ChatAttachmentRef" },
        RefCase { "array_form", R"(["file_asset","f","p","x","a","c",1,"s"])", "" },
        RefCase { "array_empty", "[]", "missing field `kind`" },
        RefCase { "array_tag_only", R"(["file_asset"])",
            "invalid length 0, expected struct variant ChatAttachmentRef::FileAsset with 7 elements" },
        RefCase { "array_document_short", R"(["korvane_document","d","p"])",
            "invalid length 2, expected struct variant ChatAttachmentRef::KorvaneDocument with 6 elements" },
        RefCase { "array_too_long", R"(["file_asset","f","p","x","a","c",1,"s",null])",
            "invalid length 8, expected 7 elements in sequence" },
        RefCase { "array_types_before_length", R"(["file_asset","f","p","x","a","c",true,"s",null])",
            "invalid type: boolean `true`, expected u64" },
        RefCase { "array_bad_tag", R"([1])", "invalid type: integer `1`, expected variant identifier" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatAttachmentRef, WritesKindFirstInDeclarationOrder)
{
    auto ref = decode_chat_attachment_ref(json::parse(
        R"({"status":"ready","size_bytes":10,"kind":"file_asset","file_id":"f","pointer_id":"p","path":"x","filename":"a.pdf","content_type":"application/pdf"})"));
    ASSERT_TRUE(ref.ok()) << ref.error().message();
    EXPECT_EQ(ref->kind(), "file_asset");
    EXPECT_EQ(write_record(*ref), R"({"kind":"file_asset",)" + asset_fields + "}");
}

TEST(ChatAttachmentRef, OneBadAttachmentFailsTheConversation)
{
    // Two faults are planted, a numeric `role` and an attachment without `kind`, so the error
    // shows which member is read first.
    std::string message = R"({"id":"m","conversation_id":"c","role":2,"content":"x","attachments":[{"path":"p"}]})";
    auto conversation = decode_record<ChatConversation>(
        json::parse(R"({"id":"c","title":"t","created_at":"t","updated_at":"t","messages":[)" + message + "]}"));
    ASSERT_FALSE(conversation.ok());
    // `attachments` comes before `role` in key order.
    EXPECT_EQ(conversation.error().message(), "missing field `kind`");
}

TEST(ChatAttachmentRef, ListArgumentIsCopiedFromTheShellValue)
{
    const json argument = json::parse(R"([["file_asset","f","p","x","a","c",1,"s"]])");
    auto refs = decode_value<std::vector<ChatAttachmentRef>>(argument);
    ASSERT_TRUE(refs.ok());
    ASSERT_EQ(refs->size(), 1u);
    EXPECT_EQ(std::get<FileAsset>((*refs)[0].value).pointer_id, "p");
    // Decoding must leave the source value intact; moving strings out of it would change this
    // element. Index 2 is `pointer_id`, after the tag and `file_id`.
    EXPECT_EQ(argument[0][2], "p");
}

struct UploadCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const UploadCase& c, std::ostream* out)
{
    *out << c.name;
}

class UploadFileReader : public testing::TestWithParam<UploadCase> { };

TEST_P(UploadFileReader, ReadsBytesAsNumbers)
{
    auto file = decode_record<ChatAttachmentUploadFile>(json::parse(GetParam().text));
    EXPECT_EQ(file.ok() ? "" : file.error().message(), GetParam().expected) << GetParam().text;
}

// A byte is a whole number from 0 to 255. 256 and -1 are integers out of range and give "invalid
// value", while 1.5 and "1" give "invalid type". Base64 text is not decoded but rejected as a
// string. An unknown key such as `content_type` is skipped, and the absent `contentType` is then
// reported.
INSTANTIATE_TEST_SUITE_P(Cases, UploadFileReader,
    testing::Values(UploadCase { "two_bytes", R"({"name":"a","contentType":"b","bytes":[0,255]})", "" },
        UploadCase { "empty_file", R"({"name":"","contentType":"","bytes":[]})", "" },
        UploadCase { "byte_too_large", R"({"name":"a","contentType":"b","bytes":[256]})",
            "invalid value: integer `256`, expected u8" },
        UploadCase { "byte_negative", R"({"name":"a","contentType":"b","bytes":[-1]})",
            "invalid value: integer `-1`, expected u8" },
        UploadCase { "byte_fraction", R"({"name":"a","contentType":"b","bytes":[1.5]})",
            "invalid type: floating point `1.5`, expected u8" },
        UploadCase { "byte_text", R"({"name":"a","contentType":"b","bytes":["1"]})",
            R"(invalid type: string "1", expected u8)" },
        UploadCase { "bytes_base64", R"({"name":"a","contentType":"b","bytes":"aGk="})",
            R"(invalid type: string "aGk=", expected a sequence)" },
        UploadCase {
            "bytes_null", R"({"name":"a","contentType":"b","bytes":null})", "invalid type: null, expected a sequence" },
        UploadCase {
            "snake_case_key_skipped", R"({"name":"a","content_type":"b","bytes":[]})", "missing field `contentType`" },
        UploadCase { "array_form", R"(["a","b",[104,105]])", "" },
        UploadCase { "array_short", R"(["a","b"])",
            "invalid length 2, expected struct ChatAttachmentUploadFile with 3 elements" },
        UploadCase { "array_long", R"(["a","b",[],1])", "invalid length 4, expected fewer elements in array" }),
    [](const auto& info) { return std::string(info.param.name); });

// The shape matches the chat upload record, so the struct name in the message is what tells the
// two types apart.
TEST(UploadFile, FileDropListNamesItsOwnRecord)
{
    auto files = decode_value<std::vector<FileDropUploadFile>>(json::parse(R"([["a","b"]])"));
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(files.error().message(), "invalid length 2, expected struct FileDropUploadFile with 3 elements");

    auto read = decode_record<FileDropUploadFile>(json::parse(R"({"name":"n","contentType":"t","bytes":[0,104,255]})"));
    ASSERT_TRUE(read.ok());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(read->bytes, (std::vector<std::uint8_t> { 0, 104, 255 }));
}

} // namespace
} // namespace korvane
