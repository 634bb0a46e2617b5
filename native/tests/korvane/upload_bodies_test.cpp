#include "korvane/chat_api.h"
#include "korvane/knowledge_api.h"

#include "support/loopback_server.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::RecordedRequest;

// SHA-256 of "token".
constexpr char const* token_digest = "3c469e9d6c5875d37a43f353d4f88e61fcf812c66eee3457465a40b0da4153e0";

std::vector<std::uint8_t> bytes_of(std::string const& text)
{
    return { text.begin(), text.end() };
}

std::size_t count(std::string const& haystack, std::string const& needle)
{
    std::size_t found = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
        ++found;
    return found;
}

TEST(UploadBodies, ChatAttachmentHasOneFilePart)
{
    ChatAttachmentUploadFile file;
    file.name = "say \"hi\"\\\r\n.txt";
    file.content_type = " text/plain ";
    file.bytes = bytes_of(std::string("a\0b", 3));
    auto body = chat_attachment_upload_body("token", file);

    std::string boundary = std::string("korvane-chat-attachment-") + token_digest;
    EXPECT_EQ(body.boundary, boundary);
    EXPECT_EQ(body.content_type(), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(body.bytes,
        "--" + boundary + "\r\n"
            + "Content-Disposition: form-data; name=\"file\"; filename=\"say \\\"hi\\\"\\\\__.txt\"\r\n"
            + "Content-Type: text/plain\r\n\r\n" + std::string("a\0b", 3) + "\r\n" + "--" + boundary + "--\r\n");
}

TEST(UploadBodies, FileDropWritesTheGivenFieldsThenEachFile)
{
    std::string boundary = std::string("korvane-") + token_digest;
    FileDropUploadRequest request;
    request.scope = "";
    request.destination_path = "";
    request.instructions = "File under Q3";
    request.idempotency_key = "k-1";
    auto fields_only = file_drop_upload_body("token", request);
    EXPECT_EQ(fields_only.bytes,
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\n\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"destination_path\"\r\n\r\n\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"instructions\"\r\n\r\nFile under Q3\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"idempotency_key\"\r\n\r\nk-1\r\n" + "--" + boundary
            + "--\r\n");

    // No optional fields and two files: four boundary lines and the closing one.
    FileDropUploadRequest two { "private", std::nullopt, std::nullopt, std::nullopt, {} };
    two.files.push_back({ { "a.md", "text/markdown\r\nX: y", bytes_of("# A") } });
    two.files.push_back({ { "b.md", "   ", bytes_of("") } });
    auto body = file_drop_upload_body("token", two);
    EXPECT_EQ(body.bytes,
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\nprivate\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.md\"\r\n"
            + "Content-Type: application/octet-stream\r\n\r\n# A\r\n" + "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"b.md\"\r\n"
            + "Content-Type: application/octet-stream\r\n\r\n\r\n" + "--" + boundary + "--\r\n");
    EXPECT_EQ(count(body.bytes, "--" + boundary + "\r\n"), 3u);
    EXPECT_EQ(count(body.bytes, "--" + boundary + "--\r\n"), 1u);
}

TEST(UploadBodies, AFileHoldingTheBoundaryLineGetsAnotherBoundary)
{
    std::string usual = std::string("korvane-") + token_digest;
    std::string trap = "before\r\n--" + usual
        + "\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\nworkspace\r\n--" + usual + "--\r\n";
    FileDropUploadRequest request { "private", std::nullopt, std::nullopt, std::nullopt, {} };
    request.files.push_back({ { "trap.txt", "text/plain", bytes_of(trap) } });
    auto body = file_drop_upload_body("token", request);

    EXPECT_EQ(body.boundary, usual + "-1");
    EXPECT_EQ(body.content_type(), "multipart/form-data; boundary=" + usual + "-1");
    EXPECT_EQ(body.bytes,
        "--" + usual + "-1\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\nprivate\r\n" + "--" + usual
            + "-1\r\nContent-Disposition: form-data; name=\"files\"; filename=\"trap.txt\"\r\n"
            + "Content-Type: text/plain\r\n\r\n" + trap + "\r\n" + "--" + usual + "-1--\r\n");

    ChatAttachmentUploadFile file;
    file.name = "trap.txt";
    file.content_type = "text/plain";
    file.bytes = bytes_of("--korvane-chat-attachment-" + std::string(token_digest));
    EXPECT_EQ(chat_attachment_upload_body("token", file).boundary,
        std::string("korvane-chat-attachment-") + token_digest + "-1");
}

TEST(UploadBodies, SentAsTheyWereBuiltWithTheirContentType)
{
    LoopbackServer server([](RecordedRequest const& request) {
        if (request.target == "/v1/chat/uploads")
            return Answer::json(201,
                R"({"kind":"file_asset","file_id":"f1","pointer_id":"p1","path":"~/u/a.txt",)"
                R"("filename":"a.txt","content_type":"text/plain","size_bytes":2,"status":"ready"})");
        return Answer::json(201,
            R"({"batch_id":"b1","status":"queued","scope":"private","destination_path":"~/raw",)"
            R"("files":[{"status":"queued"}],"created_at":"t","updated_at":"t"})");
    });
    auto service = KorvaneService::create({ server.origin() + "/v1", "", 5000 });
    ASSERT_TRUE(service);

    FileDropUploadRequest request { "private", std::nullopt, std::nullopt, std::nullopt, {} };
    request.files.push_back({ { "a.txt", "text/plain", bytes_of("hi") } });
    auto batch = create_file_drop(*service, "token", request);
    ASSERT_TRUE(batch) << batch.error().message;
    EXPECT_EQ(batch->batch_id, "b1");

    ChatAttachmentUploadFile file;
    file.name = "a.txt";
    file.content_type = "text/plain";
    file.bytes = bytes_of("hi");
    auto ref = chat_attachment_upload(*service, "token", file);
    ASSERT_TRUE(ref) << ref.error().message;
    EXPECT_EQ(ref->kind(), "file_asset");

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 2u);
    auto drop_body = file_drop_upload_body("token", request);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/v1/file-drops");
    EXPECT_EQ(sent[0].header("Content-Type"), drop_body.content_type());
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer token");
    EXPECT_EQ(sent[0].header("Content-Length"), std::to_string(drop_body.bytes.size()));
    EXPECT_EQ(sent[0].body, drop_body.bytes);
    EXPECT_EQ(sent[1].target, "/v1/chat/uploads");
    EXPECT_EQ(sent[1].header("Content-Type"), chat_attachment_upload_body("token", file).content_type());
    EXPECT_EQ(sent[1].body, chat_attachment_upload_body("token", file).bytes);
}

TEST(UploadBodies, AFileOverTheBoundIsRefusedBeforeAnyRequest)
{
    LoopbackServer server([](RecordedRequest const&) { return Answer::json(500, "{}"); });
    auto service = KorvaneService::create({ server.origin() + "/v1", "", 5000 });
    ASSERT_TRUE(service);
    std::string const refusal = "\"big.bin\" is larger than 63 MiB, the largest file the Korvane server accepts.";
    for (std::size_t size : { max_upload_file_bytes + 1, max_upload_file_bytes + (1 << 20) }) {
        ChatAttachmentUploadFile file;
        file.name = "big.bin";
        file.bytes.resize(size);
        auto ref = chat_attachment_upload(*service, "token", file);
        ASSERT_FALSE(ref);
        EXPECT_EQ(ref.error().message, refusal);

        FileDropUploadRequest request { "private", std::nullopt, std::nullopt, std::nullopt, {} };
        request.files.push_back({ { "small.txt", "text/plain", bytes_of("hi") } });
        request.files.push_back({ { "big.bin", "application/octet-stream", std::move(file.bytes) } });
        auto batch = create_file_drop(*service, "token", request);
        ASSERT_FALSE(batch);
        EXPECT_EQ(batch.error().message, refusal);
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace korvane
