/*
 * Checks how a command table reads arguments, chooses where a handler runs, and turns results,
 * errors and exceptions into replies. Tests add rows to a table built over a serial pool and an
 * async pool, dispatch a call by name, and wait for the reply through a callback that also counts
 * answers. Arguments go in as parsed JSON or as raw text with byte arrays beside it, and many
 * handlers echo what they were given, so the reply shows the value read. Gates hold handlers at
 * known points, which makes overlap and stop order observable without sleeping.
 */
#include "lib/command_table.h"

#include "korvane/error.h"
#include "korvane/records/attachments.h"
#include "lib/commands/greet.h"
#include "platform/poisonable_mutex.h"
#include "transcription/audio.h"
#include "transcription/error.h"
#include "transcription/models.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using nlohmann::json;

namespace korvane {
namespace {

// A record argument of the same shape as the folder member input.
struct MemberInput {
    std::string email;
    std::string role;
    // May be left out of the object form and is then written back as null. In the array form its
    // place must be filled: `["a@x","viewer"]` is refused as length 2, while
    // `["b@x","editor",null]` is read.
    std::optional<std::string> user_id;

    // This name shows up in failure texts, as in "expected struct KnowledgeFolderMemberInput with
    // 3 elements", so a change here changes the answers the cases below expect.
    static constexpr std::string_view record_name = "KnowledgeFolderMemberInput";
    // The order matters: the array form of a record is read by position, so
    // `["b@x","editor",null]` gives email, role and user_id in that order. The strings are the
    // JSON keys of the object form.
    static constexpr auto fields = std::tuple {
        field(&MemberInput::email, "email"),
        field(&MemberInput::role, "role"),
        field(&MemberInput::user_id, "user_id"),
    };
};

// One reply shape shared by handlers of several commands. A handler fills in the argument under
// test and leaves the others empty; empty ones are written as null, so the expected values below
// list all four keys.
struct Echo {
    std::string token;
    // Wider than the 32-bit count the handler receives, so the largest count accepted, 4294967295,
    // is echoed without loss.
    std::optional<std::uint64_t> depth;
    std::optional<std::int64_t> position;
    std::optional<bool> set_project_id;

    static constexpr std::string_view record_name = "Echo";
    static constexpr auto fields = std::tuple {
        field(&Echo::token, "token"),
        field(&Echo::depth, "depth"),
        field(&Echo::position, "position"),
        field(&Echo::set_project_id, "set_project_id"),
    };
};

// Waits for the one answer of a call and keeps count of every answer.
struct Answer {
    // Held through shared pointers because the callback keeps its own copies: an answer that
    // arrives after this object is gone still finds a live promise and counter.
    std::shared_ptr<std::promise<CommandReply>> promise = std::make_shared<std::promise<CommandReply>>();
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);

    // Only the first reply fulfils the promise. A second set_value would throw std::future_error
    // on the thread that answers, so later replies merely raise the count, where a test can see
    // them.
    ReplyCallback callback()
    {
        return [promise = promise, count = count](CommandReply reply) {
            if (count->fetch_add(1) == 0)
                promise->set_value(std::move(reply));
        };
    }
    // To be called once per object, since a promise hands out its future a single time and throws
    // on a second request. An answer that takes longer than ten seconds is recorded as a test
    // failure.
    CommandReply get()
    {
        auto future = promise->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }
};

class CommandTableTest : public ::testing::Test {
protected:
    // Sends one call with already parsed arguments, waits for its reply and checks that it was
    // answered exactly once. It needs a running serial pool, because settling posts a job there.
    CommandReply call(std::string name, json args)
    {
        Answer answer;
        table.dispatch(std::move(name), std::move(args), answer.callback());
        CommandReply reply = answer.get();
        // A later call on the serial thread is answered after the first one
        // ended, so a second answer of the first would be counted by now.
        settle();
        EXPECT_EQ(answer.count->load(), 1);
        return reply;
    }

    // Posts a marker job to the serial pool and blocks until it has run; jobs queued there earlier
    // have ended by then. It tells nothing about work on the async pool. The job can refer to the
    // local promise because this function waits for the value it sets.
    void settle()
    {
        std::promise<void> done;
        serial.post([&done] { done.set_value(); });
        done.get_future().wait();
    }

    // Counts handler entries. It is atomic because handlers run on pool threads while the test
    // thread reads it, and it is declared before the pools so that it is destroyed after them.
    std::atomic<int> handler_runs { 0 };
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    // Declared after both pools because members are built in declaration order and this one is
    // initialized from them; destruction runs the other way, so the table goes first.
    CommandTable table { serial, pool };
};

// Rows with the shapes of table commands whose handlers echo what they read.
class ArgumentReadingTest : public CommandTableTest {
protected:
    // Each handler takes its parameters in the order its command_args lists them, and counts its
    // run before doing anything else. A refused call is thus recognized by a counter that did not
    // move.
    void SetUp() override
    {
        // Names no arguments, so nothing in the call is looked at:
        // `{"accessToken":"t","x":[1,{}]}` is answered just like `{}`.
        table.add(command_row("korvane_health", CommandMode::Async, [this] {
            ++handler_runs;
            return json { { "status", "ok" } };
        }));
        table.add(command_row(
            "korvane_admin_user_list", CommandMode::Sync, command_args(text("accessToken")), [this](std::string) {
                ++handler_runs;
                return json::array();
            }));
        table.add(command_row("korvane_knowledge_folder_update", CommandMode::Sync,
            command_args(text("accessToken"), text("folderId"), text("name")),
            [this](std::string, std::string folder, std::string name) {
                ++handler_runs;
                // Two plain strings in braces make a JSON array, not an object, so the reply for
                // folder "f" and name "n" is `["f","n"]`. The expected value is written the same
                // way.
                return json { folder, name };
            }));
        // The optional count arrives as a 32-bit unsigned value. Absent and null both reach the
        // handler as an empty optional, while 0 stays a real value and is echoed as 0.
        table.add(command_row("korvane_knowledge_tree", CommandMode::Sync,
            command_args(text("accessToken"), text("path"), optional_count("depth")),
            [this](std::string token, std::string, std::optional<std::uint32_t> depth) {
                ++handler_runs;
                return Echo { token, depth, {}, {} };
            }));
        table.add(command_row("korvane_pinned_apps_upsert", CommandMode::Sync,
            command_args(text("accessToken"), optional_text("documentId"), text("path"), text("title"), text("icon"),
                optional_integer("position")),
            [this](std::string token, std::optional<std::string>, std::string, std::string, std::string,
                std::optional<std::int64_t> position) {
                ++handler_runs;
                return Echo { token, {}, position, {} };
            }));
        table.add(command_row("korvane_chat_conversation_update", CommandMode::Sync,
            command_args(text("accessToken"), text("conversationId"), optional_text("projectId"),
                optional_boolean("setProjectId"), optional_text("title")),
            [this](std::string token, std::string, std::optional<std::string>, std::optional<bool> set,
                std::optional<std::string>) {
                ++handler_runs;
                return Echo { token, {}, {}, set };
            }));
        // Hands the parsed records straight back, so the reply shows the normalized form: whether
        // a member came as an object or as an array, it is written as an object with user_id
        // present, null if it was not given.
        table.add(command_row("korvane_knowledge_folder_create", CommandMode::Sync,
            command_args(text("accessToken"), text("name"), record_list<MemberInput>("members")),
            [this](std::string, std::string, std::vector<MemberInput> members) {
                ++handler_runs;
                return members;
            }));
        table.add(command_row("korvane_knowledge_document_update_content", CommandMode::Sync,
            command_args(text("accessToken"), text("path"), text("content"), text("revision"),
                optional_json("metadata"), optional_text("origin")),
            [this](std::string, std::string, std::string, std::string, std::optional<json> metadata,
                std::optional<std::string>) {
                ++handler_runs;
                // The word "none" marks an empty optional. Without it a JSON null read as "no
                // value" could not be told from a null that was kept as a value.
                return json { { "metadata", metadata ? *metadata : json("none") } };
            }));
        table.add(command_row("korvane_read_dropped_files", CommandMode::Sync, command_args(string_list("paths")),
            [this](std::vector<std::string> paths) {
                ++handler_runs;
                return paths;
            }));
        // The id is parsed into an enum value and written back from it, so a matching reply proves
        // both directions. Matching is case-sensitive: `Parakeet-TDT-0.6b-v3` is refused with the
        // accepted ids listed.
        table.add(command_row(
            "speech_delete_model", CommandMode::Sync, command_args(model_id("modelId")), [this](ModelId id) {
                ++handler_runs;
                return std::string(model_id_name(id));
            }));
        // This handler returns nothing, and a successful call is then answered with JSON null.
        table.add(command_row("korvane_set_main_window_state_persistence", CommandMode::Sync,
            command_args(boolean("enabled")), [this](bool) { ++handler_runs; }));
    }
};

struct CallCase {
    char const* label;
    char const* name;
    // JSON text, parsed before the call is dispatched. Writing it as text keeps the kind of each
    // number: `2` parses as an integer, but `2.0` and `1e3` parse as floating point and are
    // refused where an integer is read, even though they are whole.
    char const* args;
    bool ok;
    // The answer: the success value, or the failure text.
    json expected;
};

TEST_F(ArgumentReadingTest, CallsAnswerAsTheirNamesAndArgumentsSay)
{
    // Several cases sit right at a limit. Counts accept 4294967295, which is 2^32 - 1, and refuse
    // 4294967296; signed integers accept -2^63 and refuse 2^63. The reported key follows
    // command_args, not the text: `{"name":"n"}` lacks both accessToken and folderId, and
    // accessToken is named because it is read first. Arguments that are not an object count as
    // having no keys, so `["t"]` fails with a missing key rather than a type error.
    CallCase const cases[] = {
        // Names match whole and exactly.
        { "exact name", "korvane_health", "{}", true, json { { "status", "ok" } } },
        { "capital first letter", "Korvane_health", "{}", false, "Command Korvane_health not found" },
        { "trailing blank", "korvane_health ", "{}", false, "Command korvane_health  not found" },
        { "leading blank", " korvane_health", "{}", false, "Command  korvane_health not found" },
        { "cut short", "korvane_heal", "{}", false, "Command korvane_heal not found" },
        { "longer", "korvane_healthz", "{}", false, "Command korvane_healthz not found" },
        { "empty name", "", "{}", false, "Command  not found" },
        { "longer than any name", "korvane_knowledge_document_update_content_and_more_still", "{}", false,
            "Command korvane_knowledge_document_update_content_and_more_still not found" },
        // Keys are compared exactly; the first missing key is the one reported.
        { "snake-case key", "korvane_admin_user_list", R"({"access_token":"t"})", false,
            "invalid args `accessToken` for command `korvane_admin_user_list`: command korvane_admin_user_list "
            "missing required key accessToken" },
        { "several keys missing", "korvane_knowledge_folder_update", R"({"name":"n"})", false,
            "invalid args `accessToken` for command `korvane_knowledge_folder_update`: command "
            "korvane_knowledge_folder_update missing required key accessToken" },
        { "later key missing", "korvane_knowledge_folder_update", R"({"accessToken":"t","name":"n"})", false,
            "invalid args `folderId` for command `korvane_knowledge_folder_update`: command "
            "korvane_knowledge_folder_update missing required key folderId" },
        { "required text null", "korvane_admin_user_list", R"({"accessToken":null})", false,
            "invalid args `accessToken` for command `korvane_admin_user_list`: invalid type: null, expected a string" },
        { "required text a number", "korvane_admin_user_list", R"({"accessToken":7})", false,
            "invalid args `accessToken` for command `korvane_admin_user_list`: invalid type: integer `7`, expected a "
            "string" },
        { "not an object", "korvane_admin_user_list", R"(["t"])", false,
            "invalid args `accessToken` for command `korvane_admin_user_list`: command korvane_admin_user_list "
            "missing required key accessToken" },
        { "extra keys ignored", "korvane_health", R"({"accessToken":"t","x":[1,{}]})", true,
            json { { "status", "ok" } } },
        { "extra keys ignored beside read ones", "korvane_knowledge_folder_update",
            R"({"accessToken":"t","folderId":"f","name":"n","folder_id":5})", true, json { "f", "n" } },
        // Counts.
        { "count absent", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/"})", true,
            json { { "token", "t" }, { "depth", nullptr }, { "position", nullptr }, { "set_project_id", nullptr } } },
        { "count null", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":null})", true,
            json { { "token", "t" }, { "depth", nullptr }, { "position", nullptr }, { "set_project_id", nullptr } } },
        { "count zero", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":0})", true,
            json { { "token", "t" }, { "depth", 0 }, { "position", nullptr }, { "set_project_id", nullptr } } },
        { "count at its maximum", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":4294967295})",
            true,
            json {
                { "token", "t" }, { "depth", 4294967295u }, { "position", nullptr }, { "set_project_id", nullptr } } },
        { "count -1", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":-1})", false,
            "invalid args `depth` for command `korvane_knowledge_tree`: invalid value: integer `-1`, expected u32" },
        { "count 2^32", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":4294967296})", false,
            "invalid args `depth` for command `korvane_knowledge_tree`: invalid value: integer `4294967296`, expected "
            "u32" },
        { "count 1.5", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":1.5})", false,
            "invalid args `depth` for command `korvane_knowledge_tree`: invalid type: floating point `1.5`, expected "
            "u32" },
        { "count 2.0", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":2.0})", false,
            "invalid args `depth` for command `korvane_knowledge_tree`: invalid type: floating point `2.0`, expected "
            "u32" },
        { "count as text", "korvane_knowledge_tree", R"({"accessToken":"t","path":"/","depth":"1"})", false,
            "invalid args `depth` for command `korvane_knowledge_tree`: invalid type: string \"1\", expected u32" },
        // Signed integers.
        { "integer -3", "korvane_pinned_apps_upsert",
            R"({"accessToken":"t","path":"p","title":"x","icon":"i","position":-3})", true,
            json { { "token", "t" }, { "depth", nullptr }, { "position", -3 }, { "set_project_id", nullptr } } },
        { "integer absent", "korvane_pinned_apps_upsert", R"({"accessToken":"t","path":"p","title":"x","icon":"i"})",
            true,
            json { { "token", "t" }, { "depth", nullptr }, { "position", nullptr }, { "set_project_id", nullptr } } },
        { "integer minimum", "korvane_pinned_apps_upsert",
            R"({"accessToken":"t","path":"p","title":"x","icon":"i","position":-9223372036854775808})", true,
            json { { "token", "t" }, { "depth", nullptr }, { "position", INT64_MIN }, { "set_project_id", nullptr } } },
        { "integer above i64", "korvane_pinned_apps_upsert",
            R"({"accessToken":"t","path":"p","title":"x","icon":"i","position":9223372036854775808})", false,
            "invalid args `position` for command `korvane_pinned_apps_upsert`: invalid value: integer "
            "`9223372036854775808`, expected i64" },
        { "integer 2.5", "korvane_pinned_apps_upsert",
            R"({"accessToken":"t","path":"p","title":"x","icon":"i","position":2.5})", false,
            "invalid args `position` for command `korvane_pinned_apps_upsert`: invalid type: floating point `2.5`, "
            "expected i64" },
        { "integer with exponent", "korvane_pinned_apps_upsert",
            R"({"accessToken":"t","path":"p","title":"x","icon":"i","position":1e3})", false,
            "invalid args `position` for command `korvane_pinned_apps_upsert`: invalid type: floating point `1000.0`, "
            "expected i64" },
        // Booleans.
        { "required boolean null", "korvane_set_main_window_state_persistence", R"({"enabled":null})", false,
            "invalid args `enabled` for command `korvane_set_main_window_state_persistence`: invalid type: null, "
            "expected a boolean" },
        { "required boolean absent", "korvane_set_main_window_state_persistence", "{}", false,
            "invalid args `enabled` for command `korvane_set_main_window_state_persistence`: command "
            "korvane_set_main_window_state_persistence missing required key enabled" },
        { "required boolean as 1", "korvane_set_main_window_state_persistence", R"({"enabled":1})", false,
            "invalid args `enabled` for command `korvane_set_main_window_state_persistence`: invalid type: integer "
            "`1`, expected a boolean" },
        { "required boolean false answers null", "korvane_set_main_window_state_persistence", R"({"enabled":false})",
            true, nullptr },
        { "optional boolean absent", "korvane_chat_conversation_update", R"({"accessToken":"t","conversationId":"c"})",
            true,
            json { { "token", "t" }, { "depth", nullptr }, { "position", nullptr }, { "set_project_id", nullptr } } },
        { "optional boolean true", "korvane_chat_conversation_update",
            R"({"accessToken":"t","conversationId":"c","setProjectId":true})", true,
            json { { "token", "t" }, { "depth", nullptr }, { "position", nullptr }, { "set_project_id", true } } },
        { "optional boolean as text", "korvane_chat_conversation_update",
            R"({"accessToken":"t","conversationId":"c","setProjectId":"true"})", false,
            "invalid args `setProjectId` for command `korvane_chat_conversation_update`: invalid type: string "
            "\"true\", expected a boolean" },
        { "optional text of the wrong type", "korvane_chat_conversation_update",
            R"({"accessToken":"t","conversationId":"c","title":false})", false,
            "invalid args `title` for command `korvane_chat_conversation_update`: invalid type: boolean `false`, "
            "expected a string" },
        // Lists of records go through the record rules.
        { "record list absent", "korvane_knowledge_folder_create", R"({"accessToken":"t","name":"n"})", false,
            "invalid args `members` for command `korvane_knowledge_folder_create`: command "
            "korvane_knowledge_folder_create missing required key members" },
        { "record list empty", "korvane_knowledge_folder_create", R"({"accessToken":"t","name":"n","members":[]})",
            true, json::array() },
        { "record list in both forms", "korvane_knowledge_folder_create",
            R"({"accessToken":"t","name":"n","members":[{"email":"a@x","role":"viewer"},["b@x","editor",null]]})", true,
            json::parse(
                R"([{"email":"a@x","role":"viewer","user_id":null},{"email":"b@x","role":"editor","user_id":null}])") },
        { "record list with a bad element", "korvane_knowledge_folder_create",
            R"({"accessToken":"t","name":"n","members":[{"email":"a@x"}]})", false,
            "invalid args `members` for command `korvane_knowledge_folder_create`: missing field `role`" },
        { "record list element too short", "korvane_knowledge_folder_create",
            R"({"accessToken":"t","name":"n","members":[["a@x","viewer"]]})", false,
            "invalid args `members` for command `korvane_knowledge_folder_create`: invalid length 2, expected struct "
            "KnowledgeFolderMemberInput with 3 elements" },
        { "record list null", "korvane_knowledge_folder_create", R"({"accessToken":"t","name":"n","members":null})",
            false,
            "invalid args `members` for command `korvane_knowledge_folder_create`: invalid type: null, expected a "
            "sequence" },
        { "record list element not a record", "korvane_knowledge_folder_create",
            R"({"accessToken":"t","name":"n","members":["a@x"]})", false,
            "invalid args `members` for command `korvane_knowledge_folder_create`: invalid type: string \"a@x\", "
            "expected struct KnowledgeFolderMemberInput" },
        // Any JSON value.
        { "JSON value kept", "korvane_knowledge_document_update_content",
            R"({"accessToken":"t","path":"p","content":"c","revision":"r","metadata":{"b":[1,2.5,"x"]}})", true,
            json { { "metadata", { { "b", { 1, 2.5, "x" } } } } } },
        { "JSON null is none", "korvane_knowledge_document_update_content",
            R"({"accessToken":"t","path":"p","content":"c","revision":"r","metadata":null})", true,
            json { { "metadata", "none" } } },
        // Lists of strings.
        { "string list", "korvane_read_dropped_files", R"({"paths":["/a","/b"]})", true, json { "/a", "/b" } },
        { "string list with a number", "korvane_read_dropped_files", R"({"paths":["/a",3]})", false,
            "invalid args `paths` for command `korvane_read_dropped_files`: invalid type: integer `3`, expected a "
            "string" },
        { "string list as text", "korvane_read_dropped_files", R"({"paths":"/a"})", false,
            "invalid args `paths` for command `korvane_read_dropped_files`: invalid type: string \"/a\", expected a "
            "sequence" },
        // Model identifiers.
        { "model id", "speech_delete_model", R"({"modelId":"parakeet-tdt-0.6b-v3"})", true, "parakeet-tdt-0.6b-v3" },
        { "model id in another case", "speech_delete_model", R"({"modelId":"Parakeet-TDT-0.6b-v3"})", false,
            "invalid args `modelId` for command `speech_delete_model`: unknown variant `Parakeet-TDT-0.6b-v3`, "
            "expected `parakeet-tdt-0.6b-v2` or `parakeet-tdt-0.6b-v3`" },
        { "model id as a number", "speech_delete_model", R"({"modelId":2})", false,
            "invalid args `modelId` for command `speech_delete_model`: invalid type: integer `2`, expected "
            "`parakeet-tdt-0.6b-v2` or `parakeet-tdt-0.6b-v3`" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        // The counter adds up over the whole loop, so a refused call is checked against its value
        // just before that call and not against zero.
        int runs_before = handler_runs.load();
        // Parsing here already drops repeated keys and would throw on broken JSON before the table
        // saw it. Those inputs are covered by the test that dispatches raw text.
        CommandReply reply = call(c.name, json::parse(c.args));
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value(), c.expected);
        // A failed call never reaches its handler.
        if (!c.ok) {
            EXPECT_EQ(handler_runs.load(), runs_before);
        }
    }
}

// The call's text as the page sends it: what a parsed value would hide.
TEST_F(ArgumentReadingTest, ReadsTheCallTextAsAParsedValueWouldBe)
{
    struct Case {
        char const* name;
        char const* command;
        char const* args;
        bool ok;
        json expected;
    };
    // Shared start of the failures that concern the members argument; the cases add only the part
    // that comes from reading the records.
    std::string const prefix = "invalid args `members` for command `korvane_knowledge_folder_create`: ";
    // In the first case 5 is replaced by "t" and the call succeeds; with the two swapped, the 5 is
    // what remains and the call fails. With `{"members":7,"name":3}` both values have wrong types,
    // yet the missing accessToken is reported, as it is read first. Broken text fails before any
    // argument is read, so that message names no argument; column 20 is the closing brace that
    // follows the stray comma in `{"accessToken":"t",}`.
    std::vector<Case> const cases {
        { "a repeated key keeps its last value", "korvane_admin_user_list", R"({"accessToken":5,"accessToken":"t"})",
            true, nullptr },
        { "a repeated bad key fails", "korvane_admin_user_list", R"({"accessToken":"t","accessToken":5})", false,
            "invalid args `accessToken` for command `korvane_admin_user_list`: invalid type: integer `5`, expected a "
            "string" },
        { "a repeated record key replaces the record's value whole", "korvane_knowledge_folder_create",
            R"({"accessToken":"t","name":"n","members":[{"email":"a@x","role":5,"role":"viewer","user_id":"u","user_id":null}]})",
            true, json::parse(R"([{"email":"a@x","role":"viewer","user_id":null}])") },
        { "of two bad fields the first in key order fails", "korvane_knowledge_folder_create",
            R"({"accessToken":"t","name":"n","members":[{"role":1,"email":2}]})", false,
            prefix + "invalid type: integer `2`, expected a string" },
        { "arguments fail in reading order, not text order", "korvane_knowledge_folder_create",
            R"({"members":7,"name":3})", false,
            "invalid args `accessToken` for command `korvane_knowledge_folder_create`: command "
            "korvane_knowledge_folder_create missing required key accessToken" },
        { "an array form with extra elements", "korvane_knowledge_folder_create",
            R"({"accessToken":"t","name":"n","members":[["a@x","viewer",null,1,2]]})", false,
            prefix + "invalid length 5, expected fewer elements in array" },
        { "text that is not JSON", "korvane_admin_user_list", R"({"accessToken":"t",})", false,
            "invalid args for command `korvane_admin_user_list`: key must be a string at line 1 column 20" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer;
        // Takes the unparsed text, unlike the helper that dispatches a parsed value. The last
        // member is empty because no byte arrays travel with these calls.
        table.dispatch_text(c.command, CommandArgsText { c.args, {}, {} }, answer.callback());
        CommandReply reply = answer.get();
        EXPECT_EQ(reply.ok, c.ok) << reply.text;
        // A null expectation means the value is not compared. The first case uses it: its handler
        // answers an empty array, and only the success matters there.
        if (!c.expected.is_null()) {
            EXPECT_EQ(reply.value(), c.expected);
        }
    }
}

// Byte arrays sent beside the text, named in it where a list of bytes is read.
TEST_F(ArgumentReadingTest, ReadsByteArraysSentBesideTheText)
{
    // Returns the bytes it received, which the reply writes as a list of numbers. That makes a
    // byte array sent beside the text and a list written inside it directly comparable.
    table.add(command_row("korvane_chat_attachment_upload", CommandMode::Sync,
        command_args(text("accessToken"), record<ChatAttachmentUploadFile>("file")),
        [](std::string, ChatAttachmentUploadFile file) { return file.bytes; }));
    using Bytes = std::vector<std::uint8_t>;
    std::string const invalid = "invalid args `file` for command `korvane_chat_attachment_upload`: invalid type: ";
    auto file = [](std::string bytes) {
        return R"({"accessToken":"t","file":{"name":"a","contentType":"b","bytes":)" + bytes + "}}";
    };
    struct Case {
        char const* name;
        std::string args;
        // The byte arrays sent beside the text, referred to by their zero-based position.
        std::vector<Bytes> parts;
        json expected;
    };
    std::vector<Case> const cases {
        { "the part named", file(R"("\u00001")"), { Bytes { 1 }, Bytes { 0, 104, 255 } }, json { 0, 104, 255 } },
        { "an empty part", file(R"("\u00000")"), { Bytes {} }, json::array() },
        { "a list of numbers beside parts", file("[7,8]"), { Bytes { 1 } }, json { 7, 8 } },
        { "a part that is not there", file(R"("\u00002")"), { Bytes { 1 } },
            invalid + "string \"\\02\", expected a sequence" },
        { "a name with a leading zero", file(R"("\u000001")"), { Bytes { 1 }, Bytes { 2 } },
            invalid + "string \"\\001\", expected a sequence" },
        { "a name without parts", file(R"("\u00000")"), {}, invalid + "string \"\\00\", expected a sequence" },
        { "a part named twice",
            R"({"accessToken":"t","file":{"name":"a","contentType":"b","bytes":"\u00000","bytes":"\u00000"}})",
            { Bytes { 5 } }, invalid + "string \"\\00\", expected a sequence" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer;
        table.dispatch_text(
            "korvane_chat_attachment_upload", CommandArgsText { c.args, {}, c.parts }, answer.callback());
        CommandReply reply = answer.get();
        // There is no separate success flag in these cases: a string expectation is a failure
        // text, and an array is the list of bytes from a successful call.
        EXPECT_EQ(reply.ok, !c.expected.is_string()) << reply.text;
        EXPECT_EQ(reply.value(), c.expected);
    }
}

// The greeting keeps the name as it came.
TEST_F(CommandTableTest, GreetAnswersWithTheNameUnchanged)
{
    // Adds the row through its own registration function, so the test covers the real argument
    // name and handler instead of a copy made here.
    register_greet_command(table);
    struct Case {
        char const* name;
        char const* args;
        bool ok;
        std::string expected;
    };
    // The second name starts and ends with a blank. Both survive, which gives two blanks after the
    // comma and one before the exclamation mark, and the markup is neither removed nor escaped.
    std::vector<Case> const cases {
        { "a name", R"({"name":"Ada"})", true, "Hello, Ada! You've been greeted from the native side." },
        { "blanks and markup kept", R"({"name":" <b>Ada</b> "})", true,
            "Hello,  <b>Ada</b> ! You've been greeted from the native side." },
        { "no name", "{}", false, "invalid args `name` for command `greet`: command greet missing required key name" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer;
        table.dispatch_text("greet", CommandArgsText { c.args, {}, {} }, answer.callback());
        CommandReply reply = answer.get();
        EXPECT_EQ(reply.ok, c.ok) << reply.text;
        EXPECT_EQ(reply.value(), c.expected);
    }
}

TEST(CommandText, WritesTheSpeechRecordsInTheirOwnOrder)
{
    // Compared as text on purpose. A parsed nlohmann::json object sorts its keys, so comparing
    // values would not notice if `isDefault` were written before `label`.
    EXPECT_EQ(command_text(std::vector<InputDevice> { { "mic", "Mic", true } }),
        R"([{"id":"mic","label":"Mic","isDefault":true}])");
    // The enum is written as its id string, and an empty progress is written as null instead of
    // being left out, so the key is present in the output.
    EXPECT_EQ(command_text(
                  std::vector<ModelStatusView> { { ModelId::ParakeetTdt06bV2, "L", "S", "ready", std::nullopt, 7 } }),
        R"([{"id":"parakeet-tdt-0.6b-v2","label":"L","sublabel":"S","state":"ready","progress":null,"totalBytes":7}])");
}

struct Failure {
    std::string text;
    explicit operator std::string() const { return text; }
};

TEST_F(CommandTableTest, ResultsAndErrorsTakeTheirJsonForms)
{
    // An error in a Result makes the reply a failure carrying code, message and status; the 404
    // given here comes back as the status. Errors built without a response status, like the busy
    // one below, carry null there.
    table.add(command_row("service_fails", CommandMode::Sync, [] {
        return Result<MemberInput, KorvaneError>(KorvaneError::from_response(KorvaneErrorCode::NotFound, "Gone", 404));
    }));
    table.add(command_row("service_succeeds", CommandMode::Sync, [] {
        return Result<MemberInput, KorvaneError>(MemberInput { "a@x", "viewer", "u1" });
    }));
    // A void Result has no value to write, so success is answered with null, the same as for the
    // empty optional further down.
    table.add(command_row("nothing_or_error", CommandMode::Sync, [] { return Result<void, KorvaneError>(); }));
    table.add(command_row("speech_fails", CommandMode::Async,
        [] { return Result<void, TranscriptionError>(TranscriptionError::busy("Busy")); }));
    // An error that is a plain string becomes the failure value itself, without an object holding
    // a code or status around it.
    table.add(command_row(
        "print_fails", CommandMode::Sync, [] { return Result<void, std::string>(std::string("Unable to print")); }));
    table.add(command_row("optional_text", CommandMode::Sync, [] { return std::optional<std::string>(); }));
    table.add(command_row("record_list", CommandMode::Sync, [] {
        return std::vector<MemberInput> { { "a@x", "viewer", std::nullopt } };
    }));

    struct {
        char const* name;
        bool ok;
        json value;
    } const cases[] = {
        { "service_fails", false, json::parse(R"({"code":"not_found","message":"Gone","status":404})") },
        { "service_succeeds", true, json::parse(R"({"email":"a@x","role":"viewer","user_id":"u1"})") },
        { "nothing_or_error", true, nullptr },
        { "speech_fails", false, json::parse(R"({"code":"busy","message":"Busy","status":null})") },
        { "print_fails", false, "Unable to print" },
        { "optional_text", true, nullptr },
        { "record_list", true, json::parse(R"([{"email":"a@x","role":"viewer","user_id":null}])") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CommandReply reply = call(c.name, json::object());
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value(), c.value);
    }
}

// Covers two kinds of throw: a standard exception raised while a lock is held, and a thrown int,
// which a handler for std::exception alone would miss. Both must become a failure reply, and the
// serial thread must still serve the call that follows.
TEST_F(CommandTableTest, AThrowingHandlerIsAnsweredOnceAndPoisonsTheLockItHeld)
{
    PoisonableMutex<int> state(0);
    // The guard is destroyed while the exception unwinds, and that is what marks the mutex as
    // poisoned. The value has already been changed to 1 by then, standing for an update left
    // incomplete.
    table.add(command_row("throws_holding_lock", CommandMode::Sync, [&state] {
        auto guard = state.lock();
        **guard = 1;
        throw std::runtime_error("half-way");
        // Never reached; it gives the lambda an int return type.
        return 0;
    }));
    table.add(command_row("throws_async", CommandMode::Async, []() -> int { throw 42; }));
    table.add(command_row("uses_lock", CommandMode::Sync, [&state] {
        // Locking a poisoned mutex gives a result that tests false, so the handler has to check it
        // before reaching through to the value. The double dereference goes first to the guard and
        // then to the int.
        auto guard = state.lock();
        if (!guard)
            return Result<int, KorvaneError>(KorvaneError::backend("Korvane service state is unavailable"));
        return Result<int, KorvaneError>(**guard);
    }));

    // Both throws get this same fixed reply. Neither the text "half-way" nor the number 42 is
    // passed on to the caller.
    json const backend
        = json::parse(R"({"code":"backend_error","message":"Korvane command failed unexpectedly","status":null})");
    for (char const* name : { "throws_holding_lock", "throws_async" }) {
        SCOPED_TRACE(name);
        CommandReply reply = call(name, json::object());
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value(), backend);
    }
    EXPECT_TRUE(state.is_poisoned());
    // The command thread survives; the poisoned state is reported, not used.
    CommandReply after = call("uses_lock", json::object());
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.value()["message"], "Korvane service state is unavailable");
}

// A gate that handlers wait on until the test opens it.
class Gate {
public:
    // The flag is set under the mutex so that a waiter cannot miss the change between testing it
    // and going to sleep. A gate stays open once opened, and later waits return at once.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns true once the gate is open and false after ten seconds, so a test that goes wrong
    // does not leave a worker blocked forever. Handlers return this result, and a true reply
    // therefore shows they were released and did not time out. The predicate also covers spurious
    // wakeups and a gate opened before the wait began.
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open { false };
};

// Handlers record what they see in atomics while the test steers them with two gates. The slow
// call occupies the serial thread, a second sync call is queued behind it, and an async call must
// get through in the meantime.
TEST_F(CommandTableTest, SyncCallsRunOneAfterAnotherWhileAsyncCallsRunBeside)
{
    Gate release_first;
    Gate first_started;
    std::atomic<bool> first_running { false };
    std::atomic<bool> second_started { false };
    std::atomic<bool> second_overlapped { false };
    std::atomic<bool> async_saw_first_running { false };

    table.add(command_row("slow_sync", CommandMode::Sync, [&] {
        // Set before the gate opens, so whoever passes that gate is sure to see the flag as true.
        // It is cleared after the release but before the handler returns, so a call that runs
        // strictly afterwards finds it false.
        first_running = true;
        first_started.open();
        bool released = release_first.wait();
        first_running = false;
        return released;
    }));
    table.add(command_row("next_sync", CommandMode::Sync, [&] {
        // Two separate observations: that this handler has started at all, and whether the slow
        // one was still running when it did.
        second_started = true;
        second_overlapped = first_running.load();
        return true;
    }));
    table.add(command_row("beside_async", CommandMode::Async, [&] {
        async_saw_first_running = first_running.load();
        return true;
    }));

    Answer first;
    Answer second;
    Answer beside;
    table.dispatch("slow_sync", json::object(), first.callback());
    table.dispatch("next_sync", json::object(), second.callback());
    // Waits until the slow handler is really running. Otherwise the async call could run first and
    // read the flag as false.
    ASSERT_TRUE(first_started.wait());
    table.dispatch("beside_async", json::object(), beside.callback());

    // The async call is answered while the first sync call still blocks.
    EXPECT_TRUE(beside.get().ok);
    EXPECT_TRUE(async_saw_first_running.load());
    // The second sync call was dispatched before the async one, yet it cannot have started: the
    // slow call still holds the serial thread until the release below.
    EXPECT_FALSE(second_started.load());

    release_first.open();
    EXPECT_EQ(first.get().value(), true);
    EXPECT_EQ(second.get().value(), true);
    EXPECT_FALSE(second_overlapped.load());
}

// Needs an async pool with at least four workers, three for the blocked calls and one for the
// quick call. With fewer, the quick call would sit in the queue until a blocked handler gave up
// waiting.
TEST_F(CommandTableTest, AsyncCallsDoNotWaitForEachOther)
{
    Gate release;
    std::atomic<int> waiting { 0 };
    table.add(command_row("waits", CommandMode::Async, [&] {
        ++waiting;
        return release.wait();
    }));
    table.add(command_row("quick", CommandMode::Async, [] { return true; }));

    Answer blocked[3];
    for (auto& answer : blocked)
        table.dispatch("waits", json::object(), answer.callback());
    Answer quick;
    table.dispatch("quick", json::object(), quick.callback());
    // The gate is still closed here, so this answer cannot have depended on a blocked call
    // finishing.
    EXPECT_TRUE(quick.get().ok);
    release.open();
    for (auto& answer : blocked)
        EXPECT_EQ(answer.get().value(), true);
    EXPECT_EQ(waiting.load(), 3);
}

TEST_F(CommandTableTest, AsyncCallsNotStartedWhenTheirWorkersStopAreAnsweredAndRunningOnesFinish)
{
    // A single worker makes the order certain: while the first call occupies it, the second one
    // can only sit in the queue.
    WorkerPool one_worker { async_command_workers(1) };
    CommandTable narrow { serial, one_worker };
    Gate started;
    Gate release;
    narrow.add(command_row("waits", CommandMode::Async, [&] {
        started.open();
        return release.wait();
    }));
    narrow.add(command_row("queued", CommandMode::Async, [this] {
        ++handler_runs;
        return true;
    }));

    Answer running;
    Answer queued;
    narrow.dispatch("waits", json::object(), running.callback());
    // The stop must come after the first handler has begun. Before that, the call would still be
    // queued and could be dropped like the other one.
    ASSERT_TRUE(started.wait());
    narrow.dispatch("queued", json::object(), queued.callback());

    // The stop answers the queued call at once and then waits for the running one.
    std::thread stopper([&] { one_worker.stop(); });
    // Received while the release gate is still closed, which shows the dropped call is answered
    // without waiting for the running one. The stop runs on its own thread because it blocks until
    // the running handler ends, and that handler is waiting for this thread to open the gate.
    CommandReply dropped = queued.get();
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.value(),
        json::parse(R"({"code":"backend_error","message":"Korvane request worker stopped","status":null})"));
    release.open();
    // Joined before the counts are read, so the stop is complete and a second answer made during
    // it would be included.
    stopper.join();
    EXPECT_EQ(running.get().value(), true);
    EXPECT_EQ(running.count->load(), 1);
    EXPECT_EQ(queued.count->load(), 1);
    // The queued call got its failure reply without its handler being entered.
    EXPECT_EQ(handler_runs.load(), 0);
}

TEST_F(CommandTableTest, CallsAfterStopAreStillAnswered)
{
    table.add(command_row("later", CommandMode::Sync, [] { return true; }));
    serial.stop();
    // Uses the answer object directly, since the fixture's call helper finishes by waiting for a
    // job on the serial pool, which has been stopped here.
    Answer answer;
    table.dispatch("later", json::object(), answer.callback());
    CommandReply reply = answer.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["code"], "backend_error");
    EXPECT_EQ(answer.count->load(), 1);
}

// Deferred handlers return nothing and answer through a responder, possibly after they have
// returned. The rows cover a late answer from another thread, two answers, no answer at all, and
// an exception after the answer.
TEST_F(CommandTableTest, DeferredHandlersAnswerOnceFromAnotherThread)
{
    std::vector<std::thread> workers;
    table.add(deferred_command_row("answers_later", CommandMode::Async, command_args(text("value")),
        [&workers](std::string value, CommandResponder const& responder) {
            // The value and the responder are captured by copy, because the thread can go on after
            // the handler and its parameters are gone.
            workers.emplace_back([value, responder] {
                responder.answer_with(Result<std::string, KorvaneError>(value));
                // Only the first answer reaches the page.
                responder.answer_with(Result<std::string, KorvaneError>(KorvaneError::backend("late")));
            });
        }));
    // Returns without answering or keeping the responder. The caller still gets a failure,
    // "Korvane command ended without an answer", instead of waiting for a reply that never comes.
    table.add(deferred_command_row("drops_responder", CommandMode::Async, [](CommandResponder const&) {}));
    // Once 1 has been answered, the exception must not produce a second reply. The row is
    // synchronous, so the check in the call helper, made after the serial thread has settled,
    // would count one.
    table.add(deferred_command_row("answers_then_throws", CommandMode::Sync, [](CommandResponder const& responder) {
        responder.answer(CommandReply::success(1));
        throw std::runtime_error("after the answer");
    }));

    // The second case leaves out the required argument and is refused before the handler runs, so
    // it starts no thread; deferred rows read their arguments by the same rules as the others.
    struct {
        char const* name;
        json args;
        bool ok;
        json value;
    } const cases[] = {
        { "answers_later", json { { "value", "v" } }, true, "v" },
        { "answers_later", json::object(), false,
            "invalid args `value` for command `answers_later`: command answers_later missing required key value" },
        { "drops_responder", json::object(), false,
            json::parse(
                R"({"code":"backend_error","message":"Korvane command ended without an answer","status":null})") },
        { "answers_then_throws", json::object(), true, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CommandReply reply = call(c.name, c.args);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.value(), c.value);
    }
    // A std::thread that is destroyed while still joinable ends the program, so the started
    // threads are joined before the vector goes away.
    for (auto& worker : workers)
        worker.join();
}

} // namespace
} // namespace korvane
