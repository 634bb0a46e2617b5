/*
 * Checks how multipart form bodies are built, down to the byte. A boundary is derived from a
 * prefix and a token, fields and files are added to a form, and `build` then frames them with that
 * boundary or with a suffixed one if the content already holds it. Because the boundary can change
 * at that point, the content type has to be taken from the built body and not from the boundary
 * passed in.
 */
#include "korvane/multipart.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// SHA-256 of "token".
constexpr char const* token_digest = "3c469e9d6c5875d37a43f353d4f88e61fcf812c66eee3457465a40b0da4153e0";

TEST(Multipart, BoundaryIsThePrefixAndTheTokenDigest)
{
    EXPECT_EQ(multipart_boundary(file_drop_boundary_prefix, "token"), std::string("korvane-") + token_digest);
    EXPECT_EQ(multipart_boundary(chat_attachment_boundary_prefix, "token"),
        std::string("korvane-chat-attachment-") + token_digest);
}

TEST(Multipart, FileDropBodyBytes)
{
    std::string boundary = multipart_boundary(file_drop_boundary_prefix, "token");
    MultipartForm form;
    form.add_field("scope", "personal");
    form.add_file("files", "a.txt", " text/plain ", "hello");
    // The explicit length keeps both bytes; built from the literal alone, the string would stop at
    // the leading NUL and be empty.
    std::string const binary("\0\x01", 2);
    form.add_file("files", "b.bin", "", binary);
    auto body = form.build(boundary);

    EXPECT_EQ(body.boundary, boundary);
    EXPECT_EQ(body.content_type(), "multipart/form-data; boundary=" + boundary);
    // Parts keep the order in which they were added. The file type loses its outer spaces, the
    // empty type becomes `application/octet-stream`, and the plain field carries no type line.
    std::string expected = "--" + boundary
        + "\r\n"
          "Content-Disposition: form-data; name=\"scope\"\r\n\r\n"
          "personal\r\n"
          "--"
        + boundary
        + "\r\n"
          "Content-Disposition: form-data; name=\"files\"; filename=\"a.txt\"\r\n"
          "Content-Type: text/plain\r\n\r\n"
          "hello\r\n"
          "--"
        + boundary
        + "\r\n"
          "Content-Disposition: form-data; name=\"files\"; filename=\"b.bin\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n"
        + std::string("\0\x01", 2)
        + "\r\n"
          "--"
        + boundary + "--\r\n";
    EXPECT_EQ(body.bytes, expected);
}

TEST(Multipart, EscapesQuotedNames)
{
    // CR and LF are replaced one by one, so the pair gives two underscores; a raw line break would
    // end the header line early.
    EXPECT_EQ(escape_multipart_quoted("a\"b\\c\r\nd"), "a\\\"b\\\\c__d");
    std::string body;
    append_multipart_file(body, "B", "file", "we\"ird\\na\nme.txt", "text/plain", "x");
    EXPECT_NE(body.find("filename=\"we\\\"ird\\\\na_me.txt\""), std::string::npos) << body;
}

TEST(Multipart, SanitizesContentTypes)
{
    struct Case {
        char const* input;
        char const* sent;
    };
    // Outer spaces are trimmed first, so a blank type counts as empty. A quote or line break
    // inside drops the whole type for the default, yet a parameter such as `; q=1` is kept.
    for (auto [input, sent] : {
             Case { "  text/plain  ", "text/plain" },
             Case { "   ", "application/octet-stream" },
             Case { "", "application/octet-stream" },
             Case { "text/\"x\"", "application/octet-stream" },
             Case { "text/plain\r\nX-Evil: 1", "application/octet-stream" },
             Case { "image/png; q=1", "image/png; q=1" },
         }) {
        EXPECT_EQ(sanitize_multipart_content_type(input), sent) << input;
    }
}

TEST(Multipart, PicksAnotherBoundaryWhenContentHoldsIt)
{
    std::string boundary = multipart_boundary(chat_attachment_boundary_prefix, "token");
    MultipartForm form;
    // The content holds the boundary and its first replacement.
    std::string const trap = "x\r\n--" + boundary + "--\r\n" + boundary + "-1";
    form.add_file("file", "trap.txt", "text/plain", trap);
    auto body = form.build(boundary);

    // The plain boundary and the one ending in `-1` both occur in the content, which makes `-2`
    // the first free choice.
    EXPECT_EQ(body.boundary, boundary + "-2");
    EXPECT_TRUE(body.bytes.starts_with("--" + boundary + "-2\r\n"));
    EXPECT_TRUE(body.bytes.ends_with("\r\n--" + boundary + "-2--\r\n"));
    EXPECT_EQ(body.content_type(), "multipart/form-data; boundary=" + boundary + "-2");
}

} // namespace
} // namespace korvane
