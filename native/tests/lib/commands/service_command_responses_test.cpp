// The service commands over an in-process server that answers exactly as a
// case needs: deletions and their statuses, answers that do not decode,
// arguments that never reach the server, a poisoned service lock.

#include "lib/commands/service_command_fixture.h"

#include "support/loopback_server.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace korvane::testing {
namespace {

using nlohmann::json;

// A complete reference of the kind the attachment deletion accepts. It has to be well formed: an
// attachment such as {"kind": "other"} is refused while arguments are read, so the deletion would
// never get as far as the server's answer.
json const document_ref = {
    { "kind", "korvane_document" },
    { "document_id", "d" },
    { "path", "p" },
    { "filename", "f" },
    { "content_type", "text/plain" },
    { "size_bytes", 1 },
    { "status", "ready" },
};

// Takes the arguments by value, so the case tables stay without a token and a row can be called
// again for the next outcome. The arguments must be a JSON object, since setting a key on an array
// or a string throws.
json with_token(json args)
{
    args["accessToken"] = "token-1";
    return args;
}

// Each test gets its own server and command table, so the request log starts empty and a lock
// poisoned by one test does not reach another.
class ServiceCommandResponsesTest : public ::testing::Test {
protected:
    // Must stay declared before `commands`, whose initializer reads the server's origin.
    // Destruction runs in reverse, so the command workers are stopped while the server still
    // exists.
    LoopbackServer server;
    ServiceCommands commands { server.origin() + "/v1" };
};

// One command whose success is a null reply. The `pin` flag picks which expected reply of an
// outcome applies to it.
struct Deletion {
    char const* name;
    json args;
    // A pin the server does not know is gone already; its body is never read.
    bool pin = false;
};

// Runs every command of the list against every outcome, 14 by 6, so a command that handles a
// status in its own way shows up as a single failing pair.
TEST_F(ServiceCommandResponsesTest, DeletionsDropTheBodyAndKeepTheStatusRules)
{
    // Membership goes by how the answer is treated and not by the command's name: the password
    // reset is here because it too replies null on success and reports failures in the same form.
    std::vector<Deletion> const deletions = {
        { "korvane_chat_project_delete", { { "projectId", "p" } } },
        { "korvane_chat_conversation_delete", { { "conversationId", "c" } } },
        { "korvane_chat_attachment_delete", { { "attachment", document_ref } } },
        { "korvane_knowledge_folder_delete", { { "folderId", "f" } } },
        { "korvane_knowledge_folder_member_delete", { { "folderId", "f" }, { "userId", "u" } } },
        { "korvane_pinned_apps_delete", { { "id", "pin" } }, true },
        { "korvane_admin_user_delete", { { "userId", "u" } } },
        { "korvane_admin_user_send_password_reset", { { "userId", "u" } } },
        { "korvane_google_integration_disconnect", json::object() },
        { "korvane_microsoft_integration_disconnect", json::object() },
        { "korvane_notion_disconnect", json::object() },
        { "korvane_notion_personal_disconnect", json::object() },
        { "korvane_mcp_connection_delete", { { "connectionId", "m" } } },
        { "korvane_managed_mcp_app_disconnect", { { "appKey", "jira" } } },
    };
    // The text under `detail` becomes the message, and the HTTP status is carried into the reply.
    json const not_found = { { "code", "not_found" }, { "message", "Gone." }, { "status", 404 } };
    // The server's own code does not come through: its answer says "conflict", the reply says
    // "stale_revision", and only the message "Busy." is kept.
    json const stale = { { "code", "stale_revision" }, { "message", "Busy." }, { "status", 409 } };
    // The status is null although the server answered 200, because the failure comes from reading
    // the body and not from the HTTP status.
    json const invalid_json
        = { { "code", "backend_error" }, { "message", "Korvane returned invalid JSON" }, { "status", nullptr } };
    // A null in `plain` or `pin` stands for success, which is also the exact value a successful
    // deletion replies with. Anything else is the whole error object.
    struct Outcome {
        Answer answer;
        json plain; // the reply of an ordinary deletion
        json pin; // the reply of the pin's
    };
    // An empty body counts as success even with status 200, and a valid JSON body is dropped. The
    // two columns differ in two rows: a 404 and the non-JSON text "deleted" fail an ordinary
    // deletion but not the pin's. A 409 fails both, so the pin's leniency does not cover every
    // error status.
    std::vector<Outcome> const outcomes = {
        { Answer::json(200, ""), nullptr, nullptr },
        { Answer::empty(204), nullptr, nullptr },
        { Answer::json(200, R"({"deleted":true})"), nullptr, nullptr },
        { Answer::json(404, R"({"detail":"Gone."})"), not_found, nullptr },
        { Answer::json(409, R"({"error":{"code":"conflict","message":"Busy."}})"), stale, stale },
        { Answer::text(200, "deleted"), invalid_json, nullptr },
    };
    for (auto const& outcome : outcomes) {
        // The handler refers to the current row instead of copying it. That holds because call()
        // waits for the reply before the loop moves on, so a request is answered from the row it
        // belongs to.
        server.set_handler([&](RecordedRequest const&) { return outcome.answer; });
        for (auto const& deletion : deletions) {
            SCOPED_TRACE(std::string(deletion.name) + " answered " + std::to_string(outcome.answer.status) + " "
                + outcome.answer.body);
            auto reply = commands.call(deletion.name, with_token(deletion.args));
            json const& expected = deletion.pin ? outcome.pin : outcome.plain;
            // The expected value decides both checks: null means the reply must be ok, an error
            // object means it must not be.
            EXPECT_EQ(reply.ok, expected.is_null());
            EXPECT_EQ(reply.value(), expected);
        }
    }
}

// The server answers with a success status throughout, but with a body of the wrong shape. The
// reply must then be an error whose text begins with the wording of the command's family, followed
// by the decoder's reason.
TEST_F(ServiceCommandResponsesTest, UndecodableAnswersNameTheirFamily)
{
    std::string const integration = "Korvane returned invalid integration JSON: ";
    // A `message` that ends in ": " is only a prefix, for a case where the decoder's reason is
    // left open. Any other message must match in full.
    struct Case {
        char const* name;
        json args;
        Answer answer;
        std::string message;
    };
    json const upload_file = { { "name", "a.txt" }, { "contentType", "text/plain" }, { "bytes", { 1 } } };
    // The call to json::array makes this a list of one file. Plain braces around a single JSON
    // value can be taken as a copy of that value, which would send an object where a list is
    // needed.
    json const drop_files = json::array({ upload_file });
    // An empty 200 body is decoded as null, hence "invalid type: null" for the conversation. The
    // lone "{" is not JSON at all, so it fails before any type is looked at and gets the general
    // text without a family. Creating a file drop has its own wording, while asking for its status
    // uses the integration wording.
    std::vector<Case> const cases = {
        { "korvane_chat_project_list", json::object(), Answer::json(200, "{}"),
            integration + "invalid type: map, expected a sequence" },
        { "korvane_chat_project_create", { { "name", "n" } }, Answer::json(201, R"({"id":"p"})"),
            integration + "missing field `user_id`" },
        { "korvane_chat_conversation_get", { { "conversationId", "c" } }, Answer::json(200, ""),
            integration + "invalid type: null, expected struct ChatConversation" },
        { "korvane_chat_attachment_upload", { { "file", upload_file } }, Answer::json(201, "[]"),
            "Korvane returned invalid chat attachment JSON: " },
        { "korvane_knowledge_tree", { { "path", "a" } }, Answer::json(200, R"({"root":1})"),
            integration + "invalid type: integer `1`, expected a string" },
        { "korvane_create_file_drop", { { "files", drop_files }, { "scope", "private" } }, Answer::json(201, "{}"),
            "Korvane returned invalid file drop JSON: missing field `batch_id`" },
        { "korvane_file_drop_status", { { "batchId", "b" } }, Answer::json(200, "{}"),
            integration + "missing field `batch_id`" },
        { "korvane_pinned_apps_list", json::object(), Answer::json(200, R"({"applications":{}})"),
            integration + "invalid type: map, expected a sequence" },
        { "korvane_admin_user_list", json::object(), Answer::json(200, R"({"users":[]})"),
            integration + "invalid type: map, expected a sequence" },
        { "korvane_admin_email_setup_get", json::object(), Answer::json(200, R"({"configured":"yes"})"),
            integration + "invalid type: string \"yes\", expected a boolean" },
        { "korvane_mcp_connection_list", json::object(), Answer::json(200, R"({"connections":[]})"),
            integration + "invalid type: map, expected a sequence" },
        { "korvane_managed_mcp_app_list", json::object(), Answer::json(200, "{"), "Korvane returned invalid JSON" },
        { "korvane_integration_settings_status", json::object(), Answer::json(200, R"("ok")"),
            integration + "invalid type: string \"ok\", expected struct IntegrationSettingsStatus" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " answered " + c.answer.body);
        server.set_handler([&](RecordedRequest const&) { return c.answer; });
        auto reply = commands.call(c.name, with_token(c.args));
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value()["code"], "backend_error");
        // Null even though the server answered 200 or 201: a body that cannot be decoded is not
        // reported under the HTTP status it came with.
        EXPECT_EQ(reply.value()["status"], nullptr);
        std::string message = reply.value().value("message", "");
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        if (!c.message.ends_with(": ")) {
            EXPECT_EQ(message, c.message);
        }
    }
}

// The cases come from the registered rows, so a new command that takes the token first is covered
// without an edit here.
TEST_F(ServiceCommandResponsesTest, AMissingArgumentSendsNothing)
{
    // Each command with nothing, then with only the token: the first
    // required key it lacks is named, and no request is made.
    for (CommandRow const* row : commands.table().rows()) {
        // The emptiness test has to come first, as front() on an empty list is undefined. Rows
        // that do not begin with the token are passed over because the text expected below names
        // accessToken as the first missing key.
        if (row->args.empty() || row->args.front().key != "accessToken")
            continue;
        SCOPED_TRACE(row->name);
        auto bare = commands.call(row->name, json::object());
        // An argument error is a plain string, unlike the object with code, message and status
        // that a failed request gives.
        EXPECT_EQ(bare.value(),
            "invalid args `accessToken` for command `" + row->name + "`: command " + row->name
                + " missing required key accessToken");
        for (auto const& arg : row->args) {
            // Leaving out an optional argument is no error. A command with nothing but optional
            // arguments after the token is therefore not called a second time, since that call
            // would be complete and could reach the server.
            if (arg.key == "accessToken" || arg.kind.starts_with("optional"))
                continue;
            auto partial = commands.call(row->name, with_token(json::object()));
            EXPECT_FALSE(partial.ok);
            EXPECT_EQ(partial.value(),
                "invalid args `" + arg.key + "` for command `" + row->name + "`: command " + row->name
                    + " missing required key " + arg.key);
            // Missing keys are reported one at a time in the order of the row, so only the first
            // required one can be named in this reply.
            break;
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

// Every command that puts an id into a path, with the id "." and "..": such a
// segment, even encoded, may be folded back into a step up the path, so the
// command refuses it with the page's own text and sends nothing.
TEST_F(ServiceCommandResponsesTest, DotIdentifiersSendNothing)
{
    // A payload with all its fields, so that the id is the only thing the recovery command can
    // object to.
    json const recovery = { { "idempotency_key", "k" }, { "reason", "r" }, { "observed_answer_text", "" },
        { "observed_generation", 0 } };
    struct Case {
        char const* name;
        json args; // the id under test is set to "." and ".."
        char const* id_key;
    };
    // A command with two ids has a row for each, with a usable value for the other one. The member
    // update, for instance, is tried with a bad folderId beside userId "u", then with folderId "f"
    // beside a bad userId, so the message must name the right key.
    std::vector<Case> const cases = {
        { "korvane_chat_project_update", { { "projectId", "" }, { "name", "n" } }, "projectId" },
        { "korvane_chat_project_delete", { { "projectId", "" } }, "projectId" },
        { "korvane_chat_conversation_get", { { "conversationId", "" } }, "conversationId" },
        { "korvane_chat_conversation_update", { { "conversationId", "" }, { "title", "t" } }, "conversationId" },
        { "korvane_chat_conversation_delete", { { "conversationId", "" } }, "conversationId" },
        { "korvane_chat_message_append", { { "conversationId", "" }, { "message", "m" } }, "conversationId" },
        { "korvane_chat_partial_recovery_status", { { "conversationId", "" }, { "turnId", "t" } }, "conversationId" },
        { "korvane_chat_partial_recovery_status", { { "conversationId", "c" }, { "turnId", "" } }, "turnId" },
        { "korvane_chat_partial_recover", { { "conversationId", "" }, { "turnId", "t" }, { "payload", recovery } },
            "conversationId" },
        { "korvane_chat_partial_recover", { { "conversationId", "c" }, { "turnId", "" }, { "payload", recovery } },
            "turnId" },
        { "korvane_agent_run_get", { { "runId", "" } }, "runId" },
        { "korvane_knowledge_folder_update", { { "folderId", "" }, { "name", "n" } }, "folderId" },
        { "korvane_knowledge_folder_delete", { { "folderId", "" } }, "folderId" },
        { "korvane_knowledge_folder_member_add_by_email",
            { { "folderId", "" }, { "email", "a@b.c" }, { "role", "viewer" } }, "folderId" },
        { "korvane_knowledge_folder_member_update", { { "folderId", "" }, { "userId", "u" }, { "role", "viewer" } },
            "folderId" },
        { "korvane_knowledge_folder_member_update", { { "folderId", "f" }, { "userId", "" }, { "role", "viewer" } },
            "userId" },
        { "korvane_knowledge_folder_member_delete", { { "folderId", "" }, { "userId", "u" } }, "folderId" },
        { "korvane_knowledge_folder_member_delete", { { "folderId", "f" }, { "userId", "" } }, "userId" },
        { "korvane_file_drop_status", { { "batchId", "" } }, "batchId" },
        { "korvane_pinned_apps_delete", { { "id", "" } }, "id" },
        { "korvane_admin_user_update_role", { { "userId", "" }, { "role", "member" } }, "userId" },
        { "korvane_admin_user_deactivate", { { "userId", "" } }, "userId" },
        { "korvane_admin_user_delete", { { "userId", "" } }, "userId" },
        { "korvane_admin_user_send_password_reset", { { "userId", "" } }, "userId" },
        { "korvane_admin_invite_revoke", { { "inviteId", "" } }, "inviteId" },
        { "korvane_mcp_connection_update", { { "connectionId", "" }, { "payload", json::object() } }, "connectionId" },
        { "korvane_mcp_connection_delete", { { "connectionId", "" } }, "connectionId" },
        { "korvane_managed_mcp_app_connect", { { "appKey", "" } }, "appKey" },
        { "korvane_managed_mcp_app_disconnect", { { "appKey", "" } }, "appKey" },
    };
    for (auto const& c : cases) {
        for (char const* id : { ".", ".." }) {
            SCOPED_TRACE(std::string(c.name) + " " + c.id_key + "=" + id);
            // A copy, because the row is used again for the second id.
            json args = c.args;
            args[c.id_key] = id;
            auto reply = commands.call(c.name, with_token(args));
            EXPECT_FALSE(reply.ok);
            // The refusal is an object with a message, not the plain string of an argument error:
            // "." is a well-typed string and passes the reading of arguments, and is turned down
            // as part of a request.
            EXPECT_EQ(reply.value()["message"], std::string("Korvane request has an invalid ") + c.id_key + ": " + id);
        }
    }
    EXPECT_TRUE(server.requests().empty());

    // The table holds every command with an id argument (optional ids go in bodies).
    std::set<std::string> const id_keys = { "projectId", "conversationId", "turnId", "runId", "folderId", "userId",
        "batchId", "id", "inviteId", "connectionId", "appKey" };
    for (CommandRow const* row : commands.table().rows()) {
        for (auto const& arg : row->args) {
            if (!id_keys.contains(arg.key) || arg.kind.starts_with("optional"))
                continue;
            // Name and key must both match, so a single row for korvane_chat_partial_recover would
            // not do: its conversationId and turnId are looked up separately.
            bool listed = std::any_of(
                cases.begin(), cases.end(), [&](Case const& c) { return c.name == row->name && c.id_key == arg.key; });
            EXPECT_TRUE(listed) << row->name << " " << arg.key;
        }
    }
}

// Values that are present but of the wrong type or range, and records that lack a field, must end
// in an argument error that names the top-level key, even when the fault lies deeper inside it.
TEST_F(ServiceCommandResponsesTest, IllTypedArgumentsSendNothing)
{
    // Well formed, so the file drop that uses it can fail only for its absent scope.
    json const file = { { "name", "a" }, { "contentType", "text/plain" }, { "bytes", { 1, 2 } } };
    struct Case {
        char const* name;
        json args;
        char const* key;
    };
    for (auto const& c : {
             // The depth must be a whole number from 0 to 4294967295. The rows try -1 below it,
             // 4294967296 (2 to the power 32) just above it, 1.5, and 2.0, which is refused
             // despite its whole value because it is held as a floating-point number. The
             // attachment with 256 does the same for a byte, whose largest value is 255.
             Case { "korvane_knowledge_tree", { { "path", "a" }, { "depth", -1 } }, "depth" },
             Case { "korvane_knowledge_tree", { { "path", "a" }, { "depth", 4294967296 } }, "depth" },
             Case { "korvane_knowledge_tree", { { "path", "a" }, { "depth", 1.5 } }, "depth" },
             Case { "korvane_knowledge_tree", { { "path", "a" }, { "depth", 2.0 } }, "depth" },
             Case { "korvane_chat_conversation_update", { { "conversationId", "c" }, { "setProjectId", "yes" } },
                 "setProjectId" },
             Case { "korvane_knowledge_folder_create", { { "name", "n" }, { "members", nullptr } }, "members" },
             Case { "korvane_knowledge_folder_create", { { "name", "n" }, { "members", { { { "email", "e" } } } } },
                 "members" },
             Case { "korvane_chat_attachment_upload",
                 { { "file", { { "name", "a" }, { "contentType", "t" }, { "bytes", { 256 } } } } }, "file" },
             Case { "korvane_chat_attachment_upload", { { "file", { { "name", "a" }, { "bytes", { 1 } } } } }, "file" },
             Case { "korvane_create_file_drop", { { "files", json::array({ file }) } }, "scope" },
             Case { "korvane_chat_attachment_delete", { { "attachment", { { "kind", "other" } } } }, "attachment" },
             Case { "korvane_chat_partial_recover",
                 { { "conversationId", "c" }, { "turnId", "t" },
                     { "payload", { { "idempotency_key", "k" }, { "reason", "r" }, { "observed_answer_text", "" } } } },
                 "payload" },
             Case { "korvane_mcp_connection_create", { { "payload", { { "label", "l" }, { "transport", "stdio" } } } },
                 "payload" },
             Case { "korvane_knowledge_document_toggle_live_sync", { { "path", "a" }, { "enabled", nullptr } },
                 "enabled" },
         }) {
        SCOPED_TRACE(c.args.dump());
        auto reply = commands.call(c.name, with_token(c.args));
        EXPECT_FALSE(reply.ok);
        // Stops the test here if the reply is an object, because get<std::string>() below would
        // throw on it.
        ASSERT_TRUE(reply.value().is_string()) << reply.value().dump();
        // Only the start is compared, since the reason after the colon differs from row to row.
        EXPECT_TRUE(reply.value().get<std::string>().starts_with(
            std::string("invalid args `") + c.key + "` for command `" + c.name + "`: "))
            << reply.value().dump();
    }
    EXPECT_TRUE(server.requests().empty());
}

// A record may also come as an array of its field values in a fixed order, here name, contentType
// and bytes, instead of an object with keys.
TEST_F(ServiceCommandResponsesTest, RecordArgumentsAreReadInArrayFormToo)
{
    server.set_handler([](RecordedRequest const&) {
        return Answer::json(201,
            R"({"kind":"file_asset","file_id":"f","pointer_id":"p","path":"~/u/a","filename":"a",)"
            R"("content_type":"text/plain","size_bytes":2,"status":"ready"})");
    });
    // The bytes 104 and 105 are the characters "hi", which the check of the request body looks
    // for.
    auto reply = commands.call("korvane_chat_attachment_upload",
        with_token({ { "file", json::array({ "a", "text/plain", json::array({ 104, 105 }) }) } }));
    ASSERT_TRUE(reply.ok) << reply.value().dump();
    EXPECT_EQ(reply.value()["kind"], "file_asset");
    // Has to stop the test on a mismatch, because the next check indexes the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    // Shows that each array element landed in its own field: the name in the part's header, the
    // type on the next line, and after the blank line the two raw bytes rather than a list of
    // numbers.
    EXPECT_NE(
        server.requests()[0].body.find("filename=\"a\"\r\nContent-Type: text/plain\r\n\r\nhi\r\n"), std::string::npos);
}

TEST_F(ServiceCommandResponsesTest, APoisonedServiceLockSendsNothing)
{
    // Throwing while the guard is held releases it during unwinding, and that is what poisons the
    // lock. The catch lies outside the guard's scope, so the lock is free again when the commands
    // try it and they fail at once instead of waiting.
    try {
        auto guard = commands.state().korvane.lock();
        throw std::runtime_error("a holder failed");
    } catch (std::runtime_error const&) {
    }
    json const unavailable
        = { { "code", "backend_error" }, { "message", "Korvane service state is unavailable" }, { "status", nullptr } };
    // One command from each group that is registered with the shared state; the dropped-file
    // commands work on their own registry and are left out. The poison has to outlast the first
    // failure, as all five calls expect the same reply. The pin's deletion fails too, although it
    // forgives a 404.
    for (auto const& [name, args] : std::vector<std::pair<char const*, json>> {
             { "korvane_chat_conversation_list", json::object() },
             { "korvane_knowledge_tree", { { "path", "a" } } },
             { "korvane_pinned_apps_delete", { { "id", "p" } } },
             { "korvane_admin_invite_create", { { "email", "e@x" } } },
             { "korvane_mcp_connection_update", { { "connectionId", "c" }, { "payload", json::object() } } },
         }) {
        auto reply = commands.call(name, with_token(args));
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.value(), unavailable) << name;
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace korvane::testing
