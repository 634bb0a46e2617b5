/*
 * Runs the knowledge and file-drop commands against a development server and checks both the HTTP
 * request that leaves and the reply that comes back. A large table holds one request and reply per
 * row, and its rows build on one another because they share the server's state. The other tests
 * follow longer exchanges, in which a revision, batch id or idempotency key decides the next
 * reply. Sent requests are read back through control, so a test can also show that nothing went
 * out.
 */
#include "lib/commands/service_command_fixture.h"

#include "korvane/records.h"

namespace korvane::testing {
namespace {

using nlohmann::json;

// Holds characters that would change a URL if sent raw: the slash would split the segment, the
// question mark would start the query, and the percent sign would start an escape. The last two
// bytes are é in UTF-8.
constexpr char const* odd_id = "a/b?c d%\xC3\xA9";
// The same id as one path segment. Encoding works on bytes, so the é takes two escapes, %C3%A9,
// and the percent sign itself becomes %25.
constexpr char const* odd_segment = "a%2Fb%3Fc%20d%25%C3%A9";

// Puts the API prefix in front of a tail, so "/knowledge/folders" becomes /v1/knowledge/folders.
// The tail must begin with a slash, since none is added here.
std::string path(std::string const& tail)
{
    return "/v1" + tail;
}

class KnowledgeCommandsTest : public DevServerCommandTest { };

// A row gives the command, its arguments, the expected method, target and body, whether the reply
// is ok, and values looked up in the reply by JSON pointer. std::nullopt stands for a request
// without a body. The empty pointer names the whole reply, so { "", nullptr } expects plain null.
TEST_F(KnowledgeCommandsTest, EachCommandSendsItsRequestAndAnswersItsRecord)
{
    std::string const roadmap = "/knowledge/documents/workspace/Roadmap.md";
    std::string const strategy = "/knowledge/folders/folder_strategy";
    // Row order matters: folder_strategy is renamed, gains and loses a member, is deleted, and
    // then answers not_found to the same delete. Null optional arguments count as absent: a null
    // depth is sent as the default 1, while an explicit 0 goes out as 0. Metadata given as b, a is
    // expected as a, b, because nlohmann::json sorts object keys. syncRootHtml is sent in snake
    // case, but a member's userId keeps its spelling.
    run_cases({
        // Blanks, doubled and trailing slashes are cleaned away; "~" is an ordinary segment.
        { "korvane_knowledge_tree", { { "path", "  workspace//handbook/ " } },
            { "GET", path("/knowledge/tree?path=workspace/handbook&depth=1"), std::nullopt }, true,
            { { "/root", "workspace/handbook" }, { "/entries/0/path", "workspace/handbook/Onboarding.md" } } },
        { "korvane_knowledge_tree", { { "path", "~/raw" }, { "depth", 3 } },
            { "GET", path("/knowledge/tree?path=~/raw&depth=3"), std::nullopt }, true,
            { { "/root", "~/raw" }, { "/entries/0/name", "meeting-notes.md" } } },
        { "korvane_knowledge_tree", { { "path", "" }, { "depth", nullptr } },
            { "GET", path("/knowledge/tree?path=&depth=1"), std::nullopt }, true,
            { { "/root", "" }, { "/entries/0/path", "workspace" } } },
        // Query characters inside a segment cannot add parameters.
        { "korvane_knowledge_tree", { { "path", "a b/\xC3\xBC?&depth=9" }, { "depth", 0 } },
            { "GET", path("/knowledge/tree?path=a%20b/%C3%BC%3F%26depth%3D9&depth=0"), std::nullopt }, false,
            { { "/code", "not_found" }, { "/message", "Path not found." } } },
        { "korvane_read_document_by_path", { { "path", "workspace/Welcome.md" } },
            { "GET", path("/knowledge/documents/workspace/Welcome.md"), std::nullopt }, true,
            { { "/path", "workspace/Welcome.md" }, { "/title", "Welcome" }, { "/revision", any_of_type("string") } } },
        { "korvane_read_document_by_path", { { "path", "workspace/handbook/On boarding%.md" } },
            { "GET", path("/knowledge/documents/workspace/handbook/On%20boarding%25.md"), std::nullopt }, false,
            { { "/code", "not_found" }, { "/status", 404 } } },
        // Without metadata and origin only content and revision are sent; a stale revision is a conflict.
        { "korvane_knowledge_document_update_content",
            { { "path", "workspace/Roadmap.md" }, { "content", "# Roadmap" }, { "revision", "0-stale" },
                { "metadata", nullptr } },
            { "PUT", path(roadmap + "/update"), R"({"content":"# Roadmap","revision":"0-stale"})" }, false,
            { { "/code", "stale_revision" }, { "/status", 409 } } },
        { "korvane_knowledge_document_update_content",
            { { "path", "workspace/Roadmap.md" }, { "content", "# Roadmap" }, { "revision", "0-stale" },
                { "metadata", { { "b", 2 }, { "a", json::array({ 1 }) } } }, { "origin", "window-1" } },
            { "PUT", path(roadmap + "/update"),
                R"({"content":"# Roadmap","revision":"0-stale","metadata":{"a":[1],"b":2},"origin":"window-1"})" },
            false, { { "/code", "stale_revision" } } },
        { "korvane_knowledge_document_toggle_live_sync",
            { { "path", "workspace/dashboards/sales-dashboard.html" }, { "enabled", false } },
            { "PUT", path("/knowledge/documents/workspace/dashboards/sales-dashboard.html/live-sync"),
                R"({"enabled":false})" },
            true, { { "/path", "workspace/dashboards/sales-dashboard.html" }, { "/live_sync", false } } },
        // The hand-off sends its path as given.
        { "korvane_knowledge_document_brain_handoff", { { "path", " workspace/Welcome.md " } },
            { "POST", path("/knowledge/documents/brain-handoff"), R"({"path":" workspace/Welcome.md "})" }, true,
            { { "/conversation_id", any_of_type("string") } } },
        { "korvane_knowledge_document_brain_handoff",
            { { "path", "workspace/Welcome.md" }, { "syncRootHtml", "<p/>" } },
            { "POST", path("/knowledge/documents/brain-handoff"),
                R"({"path":"workspace/Welcome.md","sync_root_html":"<p/>"})" },
            true, { { "/conversation_id", any_of_type("string") } } },
        { "korvane_knowledge_folders", json::object(), { "GET", path("/knowledge/folders"), std::nullopt }, true,
            { { "/folders/0/id", "folder_strategy" }, { "/folders/0/role", "admin" },
                { "/folders/1/id", "folder_finance" } } },
        { "korvane_knowledge_folder_create",
            { { "name", "Legal" },
                { "members",
                    json::array({ { { "email", "member@korvane.local" }, { "role", "writer" } },
                        { { "userId", "user_owner" }, { "email", nullptr }, { "role", "reader" } } }) } },
            { "POST", path("/knowledge/folders"),
                R"({"name":"Legal","members":[{"email":"member@korvane.local","role":"writer"},{"userId":"user_owner","role":"reader"}]})" },
            true, { { "/name", "Legal" }, { "/code", "legal" }, { "/members/1/userId", "user_member" } } },
        { "korvane_knowledge_folder_create", { { "name", "Empty" }, { "members", json::array() } },
            { "POST", path("/knowledge/folders"), R"({"name":"Empty","members":[]})" }, true,
            { { "/name", "Empty" }, { "/members/0/userId", "user_demo" } } },
        { "korvane_knowledge_folder_update", { { "folderId", "folder_strategy" }, { "name", "Strategy 2027" } },
            { "PATCH", path(strategy), R"({"name":"Strategy 2027"})" }, true,
            { { "/id", "folder_strategy" }, { "/name", "Strategy 2027" } } },
        { "korvane_knowledge_folder_update", { { "folderId", odd_id }, { "name", "X" } },
            { "PATCH", path("/knowledge/folders/") + odd_segment, R"({"name":"X"})" }, false,
            { { "/code", "not_found" } } },
        { "korvane_knowledge_folder_member_add_by_email",
            { { "folderId", "folder_strategy" }, { "email", "owner@korvane.local" }, { "role", "reader" } },
            { "PUT", path(strategy + "/members/by-email"), R"({"email":"owner@korvane.local","role":"reader"})" }, true,
            { { "/members/2/userId", "user_owner" }, { "/members/2/role", "reader" } } },
        { "korvane_knowledge_folder_member_update",
            { { "folderId", "folder_strategy" }, { "userId", "user_member" }, { "role", "admin" } },
            { "PUT", path(strategy + "/members/user_member"), R"({"role":"admin"})" }, true,
            { { "/members/2/userId", "user_member" }, { "/members/2/role", "admin" } } },
        { "korvane_knowledge_folder_member_update",
            { { "folderId", "folder_strategy" }, { "userId", odd_id }, { "role", "admin" } },
            { "PUT", path(strategy + "/members/") + odd_segment, R"({"role":"admin"})" }, false,
            { { "/code", "not_found" }, { "/message", "Member not found." } } },
        { "korvane_knowledge_folder_member_delete", { { "folderId", "folder_strategy" }, { "userId", "user_owner" } },
            { "DELETE", path(strategy + "/members/user_owner"), std::nullopt }, true, { { "", nullptr } } },
        { "korvane_knowledge_folder_member_delete", { { "folderId", odd_id }, { "userId", odd_id } },
            { "DELETE", path("/knowledge/folders/") + odd_segment + "/members/" + odd_segment, std::nullopt }, false,
            { { "/code", "not_found" } } },
        { "korvane_knowledge_folder_delete", { { "folderId", "folder_strategy" } },
            { "DELETE", path(strategy), std::nullopt }, true, { { "", nullptr } } },
        { "korvane_knowledge_folder_delete", { { "folderId", "folder_strategy" } },
            { "DELETE", path(strategy), std::nullopt }, false, { { "/code", "not_found" } } },
        { "korvane_file_drop_status", { { "batchId", odd_id } },
            { "GET", path("/file-drops/") + odd_segment, std::nullopt }, false,
            { { "/code", "not_found" }, { "/message", "File drop not found." } } },
    });
}

// A bad path is answered without a round trip to the server. Blanks are trimmed before the checks,
// so " /workspace" still counts as absolute and "workspace/ .. /x" still contains a dot segment.
// Dot segments are refused rather than resolved, so even ./Welcome.md fails.
TEST_F(KnowledgeCommandsTest, BadPathsFailBeforeAnythingIsSent)
{
    struct Case {
        char const* name;
        json args;
        char const* message;
    };
    for (auto const& c : {
             Case { "korvane_knowledge_tree", { { "path", " /workspace" } }, "Absolute paths are not allowed" },
             Case { "korvane_knowledge_tree", { { "path", "workspace/ .. /x" } }, "Dot path segments are not allowed" },
             Case {
                 "korvane_read_document_by_path", { { "path", "./Welcome.md" } }, "Dot path segments are not allowed" },
             Case { "korvane_knowledge_document_update_content",
                 { { "path", "/etc/passwd" }, { "content", "" }, { "revision", "1" } },
                 "Absolute paths are not allowed" },
             Case { "korvane_knowledge_document_toggle_live_sync", { { "path", "a/../../b" }, { "enabled", true } },
                 "Dot path segments are not allowed" },
         }) {
        SCOPED_TRACE(c.args.dump());
        auto reply = call(c.name, c.args);
        EXPECT_FALSE(reply.ok);
        // The whole object is compared, so an extra or missing field fails too. The status is null
        // because there is no HTTP answer to take one from. The added parentheses keep the macro
        // from splitting the braces at their commas.
        EXPECT_EQ(
            reply.value(), (json { { "code", "invalid_path" }, { "message", c.message }, { "status", nullptr } }));
    }
    EXPECT_TRUE(control->requests().empty());
}

// Follows one document through a read, an accepted update, a refused update and a second read. A
// write names the revision it was based on, which is how the server notices that the document has
// changed in between.
TEST_F(KnowledgeCommandsTest, DocumentUpdatesFollowTheRevision)
{
    auto read = call("korvane_read_document_by_path", { { "path", "workspace/Roadmap.md" } });
    ASSERT_TRUE(read.ok) << read.value().dump();
    // Kept for the whole test: at first it is the current revision, and after the update it serves
    // as the stale one.
    std::string revision = read.value()["revision"];

    auto updated = call("korvane_knowledge_document_update_content",
        { { "path", "workspace/Roadmap.md" }, { "content", "# Roadmap\n\nShip it.\n" }, { "revision", revision },
            { "origin", "window-1" } });
    ASSERT_TRUE(updated.ok) << updated.value().dump();
    EXPECT_NE(updated.value()["revision"], revision);
    EXPECT_EQ(updated.value()["source"], "user");

    // The editor's old revision is stale now.
    auto stale = call("korvane_knowledge_document_update_content",
        { { "path", "workspace/Roadmap.md" }, { "content", "# Other" }, { "revision", revision } });
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.value()["code"], "stale_revision");

    // Reading again shows that the refused write left no trace: content and revision are both
    // those of the first update.
    auto again = call("korvane_read_document_by_path", { { "path", "workspace/Roadmap.md" } });
    EXPECT_EQ(again.value()["content"], "# Roadmap\n\nShip it.\n");
    EXPECT_EQ(again.value()["revision"], updated.value()["revision"]);
}

// Walks a drop from upload to filed document. The two files use the two accepted shapes: an object
// with name, contentType and bytes, and an array holding the same three in that order. The bytes
// 35, 32, 65 are the text "# A", which the filed document must contain at the end.
TEST_F(KnowledgeCommandsTest, FileDropsUploadAsMultipartAndMoveThroughTheirStates)
{
    auto created = call("korvane_create_file_drop",
        { { "files",
              json::array(
                  { { { "name", "Plan \"A\".md" }, { "contentType", "text/markdown" }, { "bytes", { 35, 32, 65 } } },
                      json::array({ "logo.bin", "bad\r\ntype", json::array({ 0, 1, 2 }) }) }) },
            { "scope", "workspace" }, { "destinationPath", "workspace/raw" }, { "idempotencyKey", "drop-1" } });
    ASSERT_TRUE(created.ok) << created.value().dump();
    EXPECT_EQ(created.value()["status"], "queued");
    EXPECT_EQ(created.value()["destination_path"], "workspace/raw");
    EXPECT_EQ(created.value()["files"].size(), 2u);

    auto sent = control->requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/file-drops");
    // The boundary is derived from a prefix and the token, not drawn at random, so the test can
    // compute it and compare whole bodies.
    std::string boundary = multipart_boundary(file_drop_boundary_prefix, token);
    EXPECT_EQ(sent.header("content-type"), "multipart/form-data; boundary=" + boundary);
    // The text fields come first, then a part per file. Quotes in a file name are escaped with a
    // backslash. The content type "bad\r\ntype" contains a line break that would start a new
    // header line, so application/octet-stream takes its place. The bytes of logo.bin begin with a
    // zero, so the string needs its explicit length of 3; without it the text would end at once.
    std::string const expected_body = "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"scope\"\r\n\r\nworkspace\r\n" + "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"destination_path\"\r\n\r\nworkspace/raw\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"idempotency_key\"\r\n\r\ndrop-1\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"files\"; filename=\"Plan \\\"A\\\".md\"\r\n"
        + "Content-Type: text/markdown\r\n\r\n# A\r\n" + "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"files\"; filename=\"logo.bin\"\r\n"
        + "Content-Type: application/octet-stream\r\n\r\n" + std::string("\0\1\2", 3) + "\r\n" + "--" + boundary
        + "--\r\n";
    EXPECT_EQ(sent.body, expected_body);

    // The same idempotency key is the same batch.
    auto repeated = call("korvane_create_file_drop",
        { { "files", json::array() }, { "scope", "workspace" }, { "destinationPath", "workspace/raw" },
            { "idempotencyKey", "drop-1" } });
    // This call carries no files at all and is still accepted, because its key, drop-1, already
    // names a batch.
    ASSERT_TRUE(repeated.ok) << repeated.value().dump();
    EXPECT_EQ(repeated.value()["batch_id"], created.value()["batch_id"]);

    std::string batch_id = created.value()["batch_id"];
    std::vector<std::string> statuses;
    // The batch is expected to move on between calls, with no sleep in the loop: it was queued at
    // creation, the first call sees processing, the second completed, and the third shows that it
    // stays completed.
    for (int i = 0; i < 3; ++i) {
        auto status = call("korvane_file_drop_status", { { "batchId", batch_id } });
        ASSERT_TRUE(status.ok) << status.value().dump();
        statuses.push_back(status.value()["status"]);
    }
    EXPECT_EQ(statuses, (std::vector<std::string> { "processing", "completed", "completed" }));
    // The file lands under the destination path with its name unchanged, quotes included; the
    // backslashes existed only in the multipart header.
    auto filed = call("korvane_read_document_by_path", { { "path", "workspace/raw/Plan \"A\".md" } });
    ASSERT_TRUE(filed.ok) << filed.value().dump();
    EXPECT_EQ(filed.value()["content"], "# A");

    // A server refusal keeps its message; an empty drop sends only the text parts.
    auto refused = call("korvane_create_file_drop", { { "files", json::array() }, { "scope", "private" } });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value()["code"], "validation_failed");
    // Arguments that were not given leave no empty parts behind: neither destination_path nor
    // idempotency_key appears, and the closing boundary follows the scope directly.
    EXPECT_EQ(control->requests().back().body,
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"scope\"\r\n\r\nprivate\r\n--" + boundary
            + "--\r\n");
}

} // namespace
} // namespace korvane::testing
