/*
 * Runs the chat and agent run commands against a development server and checks both sides of each
 * call: the HTTP request that went out and the record or error that came back. The first test is a
 * table of single calls, and the later ones follow an upload, an agent run and a very long
 * conversation through several steps. Commands go through `call` or `run_cases`, while `control`
 * lets a test read the recorded requests or talk to the server directly. State on the server
 * carries over from one call to the next within a test, so the order of calls matters.
 */
#include "lib/commands/service_command_fixture.h"

#include "korvane/paths.h"
#include "korvane/records.h"

namespace korvane::testing {
namespace {

using nlohmann::json;

// An id holding every byte that must not reach the path as it is.
constexpr char const* odd_id = "a/b?c d%\xC3\xA9";
// The same id as one path segment: `/` becomes `%2F`, `?` becomes `%3F`, the space `%20`, `%`
// itself `%25`, and the two UTF-8 bytes of the last letter `%C3%A9`. Plain letters stay. Left
// unescaped, the slash would split the segment and the question mark would start a query.
constexpr char const* odd_segment = "a%2Fb%3Fc%20d%25%C3%A9";

// Used both as a command argument and as the attachment of a new conversation. A `json` object
// sorts its keys, so the order written here is lost once the value is built.
json const welcome_document = {
    { "kind", "korvane_document" },
    { "document_id", "doc_1" },
    { "path", "workspace/Welcome.md" },
    { "filename", "Welcome.md" },
    { "content_type", "text/markdown" },
    { "size_bytes", 120 },
    { "status", "ready" },
};
// The same document as the text expected on the wire, with `kind` first. It is spelled out because
// `welcome_document.dump()` would start with `content_type`. A changed field must be changed in
// both constants.
constexpr char const* welcome_document_body
    = R"({"kind":"korvane_document","document_id":"doc_1","path":"workspace/Welcome.md","filename":"Welcome.md","content_type":"text/markdown","size_bytes":120,"status":"ready"})";

// Takes a tail that begins with a slash and is already escaped, since nothing is encoded here.
// Appending `odd_segment` inside or outside the call therefore gives the same path.
std::string path(std::string const& tail)
{
    return "/v1" + tail;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ChatCommandsTest : public DevServerCommandTest { };

// A row holds the command and its arguments, then the expected method, path and body, then whether
// the call succeeds, then values to find in the answer by JSON pointer. `std::nullopt` stands for
// a request without a body. The empty pointer means the whole answer, so a successful delete is
// expected to answer `null`. Rows with `odd_id` name nothing that exists: they expect an error
// record, yet still prove the escaping of the path.
TEST_F(ChatCommandsTest, EachCommandSendsItsRequestAndAnswersItsRecord)
{
    std::string const conversations = "/chat-conversations/";
    // Rows build on earlier ones, so keep their order: `conv_q3` is read as "Q3 planning" before
    // it is renamed, and the second delete of `conv_onboarding` fails because the first succeeded.
    // The updates also pin down how `setProjectId` works. Without it, a given `projectId` is sent;
    // with `false`, the project is left out even if given, so the body is `{}`; with `true` and no
    // project, `project_id` goes out as null and the conversation leaves its project. Leaving a
    // key out and sending null are thus different requests.
    run_cases({
        { "korvane_chat_project_list", json::object(), { "GET", path("/chat-projects"), std::nullopt }, true,
            { { "/0/id", "project_planning" }, { "/0/name", "Planning" }, { "/1/id", "project_onboarding" } } },
        { "korvane_chat_project_create", { { "name", "Ideas" } },
            { "POST", path("/chat-projects"), R"({"name":"Ideas"})" }, true,
            { { "/name", "Ideas" }, { "/user_id", "user_demo" } } },
        { "korvane_chat_project_update", { { "projectId", "project_planning" }, { "name", "Plans" } },
            { "PATCH", path("/chat-projects/project_planning"), R"({"name":"Plans"})" }, true,
            { { "/id", "project_planning" }, { "/name", "Plans" } } },
        { "korvane_chat_project_update", { { "projectId", odd_id }, { "name", "Plans" } },
            { "PATCH", path("/chat-projects/") + odd_segment, R"({"name":"Plans"})" }, false,
            { { "/code", "not_found" }, { "/status", 404 } } },
        { "korvane_chat_project_delete", { { "projectId", "project_onboarding" } },
            { "DELETE", path("/chat-projects/project_onboarding"), std::nullopt }, true, { { "", nullptr } } },
        { "korvane_chat_project_delete", { { "projectId", odd_id } },
            { "DELETE", path("/chat-projects/") + odd_segment, std::nullopt }, false, { { "/code", "not_found" } } },
        { "korvane_chat_conversation_list", json::object(), { "GET", path("/chat-conversations"), std::nullopt }, true,
            { { "/conversations/0/id", "conv_welcome" }, { "/conversations/0/project_id", nullptr } } },
        { "korvane_chat_conversation_get", { { "conversationId", "conv_q3" } },
            { "GET", path(conversations + "conv_q3"), std::nullopt }, true,
            { { "/title", "Q3 planning" }, { "/project_id", "project_planning" } } },
        { "korvane_chat_conversation_get", { { "conversationId", odd_id } },
            { "GET", path(conversations + odd_segment), std::nullopt }, false,
            { { "/code", "not_found" }, { "/message", "Conversation not found." } } },
        { "korvane_chat_conversation_create", { { "message", "Hello there" } },
            { "POST", path("/chat-conversations"),
                R"({"title":null,"message":"Hello there","attachments":null,"project_id":null,"scoped_korvane_path":null})" },
            true, { { "/project_id", nullptr }, { "/messages/0/content", "Hello there" } } },
        { "korvane_chat_conversation_create",
            { { "message", "Plan it" }, { "title", "Plan" }, { "attachments", json::array({ welcome_document }) },
                { "projectId", "project_planning" }, { "scopedKorvanePath", "workspace" } },
            { "POST", path("/chat-conversations"),
                std::string(R"({"title":"Plan","message":"Plan it","attachments":[)") + welcome_document_body
                    + R"(],"project_id":"project_planning","scoped_korvane_path":"workspace"})" },
            true,
            { { "/title", "Plan" }, { "/project_id", "project_planning" },
                { "/messages/0/attachments/0/kind", "korvane_document" } } },
        // A rename sends only the title, a move only the project.
        { "korvane_chat_conversation_update", { { "conversationId", "conv_q3" }, { "title", "Renamed" } },
            { "PATCH", path(conversations + "conv_q3"), R"({"title":"Renamed"})" }, true,
            { { "/title", "Renamed" }, { "/project_id", "project_planning" } } },
        { "korvane_chat_conversation_update",
            { { "conversationId", "conv_q3" }, { "projectId", nullptr }, { "setProjectId", true } },
            { "PATCH", path(conversations + "conv_q3"), R"({"project_id":null})" }, true,
            { { "/title", "Renamed" }, { "/project_id", nullptr } } },
        { "korvane_chat_conversation_update", { { "conversationId", "conv_q3" }, { "projectId", "project_planning" } },
            { "PATCH", path(conversations + "conv_q3"), R"({"project_id":"project_planning"})" }, true,
            { { "/project_id", "project_planning" } } },
        { "korvane_chat_conversation_update",
            { { "conversationId", "conv_q3" }, { "projectId", "project_other" }, { "setProjectId", false } },
            { "PATCH", path(conversations + "conv_q3"), "{}" }, true, { { "/project_id", "project_planning" } } },
        { "korvane_chat_conversation_update",
            { { "conversationId", "conv_q3" }, { "setProjectId", true }, { "title", "Both" } },
            { "PATCH", path(conversations + "conv_q3"), R"({"project_id":null,"title":"Both"})" }, true,
            { { "/title", "Both" }, { "/project_id", nullptr } } },
        { "korvane_chat_conversation_delete", { { "conversationId", "conv_onboarding" } },
            { "DELETE", path(conversations + "conv_onboarding"), std::nullopt }, true, { { "", nullptr } } },
        { "korvane_chat_conversation_delete", { { "conversationId", "conv_onboarding" } },
            { "DELETE", path(conversations + "conv_onboarding"), std::nullopt }, false,
            { { "/code", "not_found" }, { "/status", 404 } } },
        { "korvane_chat_message_append", { { "conversationId", "conv_welcome" }, { "message", "And more?" } },
            { "POST", path(conversations + "conv_welcome/messages"), R"({"message":"And more?","attachments":null})" },
            true, { { "/id", "conv_welcome" }, { "/messages/2/content", "And more?" } } },
        { "korvane_chat_partial_recovery_status", { { "conversationId", "conv_welcome" }, { "turnId", odd_id } },
            { "GET", path(conversations + "conv_welcome/turns/" + odd_segment + "/recover-partial-status"),
                std::nullopt },
            false, { { "/code", "not_found" }, { "/message", "Turn not found." } } },
        // Undeclared keys of the payload are dropped, absent optional ones written as null.
        { "korvane_chat_partial_recover",
            { { "conversationId", odd_id }, { "turnId", "turn 1" },
                { "payload",
                    { { "idempotency_key", "k1" }, { "reason", "socket_lost" }, { "observed_answer_text", "Partial" },
                        { "observed_generation", 2 }, { "observed_turn_seq", 7 }, { "extra", true } } } },
            { "POST", path(conversations + odd_segment + "/turns/turn%201/recover-partial"),
                R"({"idempotency_key":"k1","reason":"socket_lost","observed_answer_text":"Partial","observed_conversation_seq":null,"observed_turn_seq":7,"observed_generation":2,"last_reset_event_id":null,"last_client_event_id":null})" },
            false, { { "/code", "not_found" } } },
        // A workspace document is only referenced, so the server has nothing to delete.
        { "korvane_chat_attachment_delete", { { "attachment", welcome_document } },
            { "DELETE", path("/chat/uploads"), welcome_document_body }, true, { { "", nullptr } } },
        { "korvane_agent_run_create", { { "task", "Compare the plans" } },
            { "POST", path("/agent-runs"),
                R"({"mode":"deep_research","task":"Compare the plans","scoped_korvane_path":null})" },
            true, { { "/status", "queued" }, { "/events/0/event_type", "queued" } } },
        { "korvane_agent_run_create", { { "task", "Scoped" }, { "scopedKorvanePath", "workspace/handbook" } },
            { "POST", path("/agent-runs"),
                R"({"mode":"deep_research","task":"Scoped","scoped_korvane_path":"workspace/handbook"})" },
            true, { { "/status", "queued" } } },
        { "korvane_agent_run_get", { { "runId", odd_id } }, { "GET", path("/agent-runs/") + odd_segment, std::nullopt },
            false, { { "/code", "not_found" }, { "/message", "Agent run not found." } } },
    });
}

TEST_F(ChatCommandsTest, UploadedAttachmentsAndAgentRunsKeepTheirState)
{
    // The file content travels as an array of byte values. 104 and 105 are "hi", 0 would end a C
    // string, and 255 never occurs in valid UTF-8, so treating the content as text would damage
    // it. The quotes in the name test the escaping in the part's header.
    auto uploaded = call("korvane_chat_attachment_upload",
        { { "file",
            { { "name", "notes \"v2\".txt" }, { "contentType", "text/plain" }, { "bytes", { 104, 105, 0, 255 } } } } });
    // Stops the test here on failure, because the checks and deletes below need the answered
    // record.
    ASSERT_TRUE(uploaded.ok) << uploaded.value().dump();
    EXPECT_EQ(uploaded.value()["kind"], "file_asset");
    // Written as declared, `kind` first: not in the byte order of a parsed value.
    EXPECT_TRUE(uploaded.text.starts_with(R"({"kind":"file_asset","file_id":)")) << uploaded.text;
    EXPECT_EQ(uploaded.value()["filename"], "notes \"v2\".txt");
    EXPECT_EQ(uploaded.value()["content_type"], "text/plain");
    // Four bytes, so the zero byte and what follows it are counted.
    EXPECT_EQ(uploaded.value()["size_bytes"], 4);

    // Taken before the next command, which would put its own request at the back of the list.
    auto sent = control->requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/v1/chat/uploads");
    EXPECT_EQ(sent.header("content-type"),
        "multipart/form-data; boundary=" + multipart_boundary(chat_attachment_boundary_prefix, token));
    // The blank line that ends the part's headers, the four file bytes, and the line break before
    // the closing boundary: 4 + 4 + 2 = 10. The length must be given, since a string built from
    // the literal alone would stop at the zero byte.
    EXPECT_NE(sent.body.find(std::string("\r\n\r\nhi\0\xFF\r\n", 10)), std::string::npos);

    // The reference the upload answered deletes it; a second delete finds nothing.
    EXPECT_TRUE(call("korvane_chat_attachment_delete", { { "attachment", uploaded.value() } }).ok);
    auto again = call("korvane_chat_attachment_delete", { { "attachment", uploaded.value() } });
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.value()["code"], "not_found");

    auto run = call("korvane_agent_run_create", { { "task", "Summarize the roadmap" } });
    ASSERT_TRUE(run.ok) << run.value().dump();
    std::string run_id = run.value()["id"];
    std::vector<std::string> statuses;
    // The loop does not wait between reads; the expected statuses go by the number of reads. The
    // third read is the first to see `succeeded`, and the fourth checks that a finished run stays
    // finished.
    for (int i = 0; i < 4; ++i) {
        auto read = call("korvane_agent_run_get", { { "runId", run_id } });
        ASSERT_TRUE(read.ok) << read.value().dump();
        statuses.push_back(read.value()["status"]);
    }
    EXPECT_EQ(statuses, (std::vector<std::string> { "running", "running", "succeeded", "succeeded" }));
    EXPECT_EQ(control->requests().back().path, "/v1/agent-runs/" + run_id);
}

TEST_F(ChatCommandsTest, AnUploadHoldingTheBoundaryLineArrivesWhole)
{
    // The file holds the line that would end its part under the usual boundary.
    std::string usual = multipart_boundary(chat_attachment_boundary_prefix, token);
    // Split at the usual boundary, this content would be cut off after "a", followed by a second
    // part named "x" holding "b" and then the end of the form. The trailing "z" would be lost as
    // well.
    std::string content = "a\r\n--" + usual
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x\"\r\n\r\nb\r\n--" + usual + "--\r\nz";
    json bytes = json::array();
    // `unsigned char` keeps each value within 0 to 255; a plain `char` may be signed and would
    // turn bytes above 127 into negative numbers.
    for (unsigned char c : content)
        bytes.push_back(c);
    auto uploaded = call("korvane_chat_attachment_upload",
        { { "file", { { "name", "trap.txt" }, { "contentType", "text/plain" }, { "bytes", bytes } } } });
    ASSERT_TRUE(uploaded.ok) << uploaded.value().dump();
    EXPECT_EQ(uploaded.value()["filename"], "trap.txt");
    EXPECT_EQ(uploaded.value()["size_bytes"], content.size());
    // Since the usual boundary occurs in the content, a suffix is added to it, and the header has
    // to name the boundary really used.
    EXPECT_EQ(control->requests().back().header("content-type"), "multipart/form-data; boundary=" + usual + "-1");

    std::string asset = uploaded.value()["path"];
    // Reads the stored file back by the path the upload answered, so the comparison covers the
    // bytes themselves and not just the reported size.
    auto stored = control->call(HttpMethod::Get, "/v1/knowledge/file-assets/" + encode_path(asset) + "/content", token);
    EXPECT_EQ(stored.status, 200);
    EXPECT_EQ(stored.body, content);
}

// A conversation of a long-lived workspace: 50,000 messages answer about 22 MB,
// past the bound of a single record.
TEST_F(ChatCommandsTest, AFiftyThousandMessageConversationOpens)
{
    // Seeds the conversation through a control route in one request instead of appending 50,000
    // messages by command.
    auto seeded = control->call(HttpMethod::Post, "/__control/conversations", std::nullopt,
        json { { "messageCount", 50'000 }, { "title", "Long" } });
    ASSERT_EQ(seeded.status, 201) << seeded.body;
    std::string id = json::parse(seeded.body)["id"];

    // The bound is under test, not the time-out: a busy machine moves 22 MB over loopback in more than 5 s.
    commands.emplace(server->api_root(), 120'000);
    auto opened = call("korvane_chat_conversation_get", { { "conversationId", id } });
    // Prints only the first 300 characters on failure, as the whole answer may run to megabytes.
    ASSERT_TRUE(opened.ok) << opened.text.substr(0, 300);
    // The floor sits a little below the expected 22 MB, so small changes in the record do not
    // break the test, while a shortened answer does.
    EXPECT_GT(opened.text.size(), std::size_t(20'000'000));
    EXPECT_EQ(opened.value()["messages"].size(), 50'000u);
    // Index 49,999 is the last message, so the end of the list has arrived too.
    EXPECT_EQ(opened.value()["messages"][49'999]["role"], "assistant");
}

} // namespace
} // namespace korvane::testing
