// One table over every record: the empty array names the record's field
// count, the empty object its first missing required field, and a full
// example reads and writes back to the same bytes in declaration order.
#include "korvane/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

using nlohmann::json;

// Rows for different record types fit in one vector because each holds plain pointers to the
// function templates instantiated for its type. Both decoders return the failure text, or an empty
// string on success, and set written only on success, so the result must be looked at before
// written is used.
struct RecordCase {
    std::string name;
    std::string example;
    std::string written; // what the example writes back as
    std::string empty_array; // failure text, or "" when it reads
    std::string empty_object;
    std::string (*decode_value)(const std::string& text, std::string& written);
    std::string (*decode_text)(const std::string& text, std::string& written);
};

// Reads in two steps, so that text which is not JSON is told apart from JSON that does not fit the
// record: only the first failure carries the prefix "parse: ". The table's expected texts have no
// such prefix, so a syntax failure cannot pass for one of them.
template <class T> std::string decode_value_of(const std::string& text, std::string& written)
{
    auto parsed = parse_json(text);
    if (!parsed)
        return "parse: " + parsed.error().display();
    auto record = decode_value<T>(std::move(*parsed));
    if (!record)
        return record.error().display();
    written = write_record(*record);
    return "";
}

template <class T> std::string decode_text_of(const std::string& text, std::string& written)
{
    auto record = decode_record_text<T>(text);
    if (!record)
        return record.error().display();
    written = write_record(*record);
    return "";
}

// Its one field is defaulted, so an empty array reads as no folders.
RecordCase reads_empty_array(RecordCase c)
{
    // Only the expectation for [] changes. The one for {} is already empty, because the row that
    // uses this passes nullptr as its first required key.
    c.empty_array.clear();
    return c;
}

// GoogleTest finds this overload through the argument's namespace and prints the record's name
// when a case fails, where it would otherwise show the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string missing(const char* key)
{
    return std::string("missing field `") + key + "`";
}

// Fills in a case for record type T. The field count is written by hand and not taken from T, so a
// record that gains or loses a field fails its row until the number is changed on purpose.
template <class T>
RecordCase row(std::string example, const char* first_required, std::size_t fields, std::string written = {})
{
    std::string name(T::record_name);
    // With 4 fields the text ends in "with 4 elements", with 1 in "with 1 element".
    std::string empty_array = "invalid length 0, expected struct " + name + " with " + std::to_string(fields)
        + (fields == 1 ? " element" : " elements");
    // An empty written stands for "same as the example", so a row passes a fourth argument only
    // when other keys come out. A null first_required becomes an empty text, which means that {}
    // must read without failure.
    return { name, example, written.empty() ? example : written, empty_array,
        first_required ? missing(first_required) : "", &decode_value_of<T>, &decode_text_of<T> };
}

// The shared texts are compared byte for byte with what write_record returns, so they have no
// blanks between tokens and list their keys in the order in which they are written.
const std::string tokens = R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"bearer"})";
const std::string user
    = R"({"id":"u1","email":"a@b.c","full_name":"Ada","role":"member","is_active":true,"created_at":"2024-01-01T00:00:00Z"})";
const std::string file_asset
    = R"({"kind":"file_asset","file_id":"f","pointer_id":"p","path":"x","filename":"a.pdf","content_type":"application/pdf","size_bytes":10,"status":"ready"})";
const std::string korvane_document
    = R"({"kind":"korvane_document","document_id":"d","path":"a/b.md","filename":"b.md","content_type":"text/markdown","size_bytes":3,"status":"ready"})";
// In a raw string the backslashes reach the JSON parser, so content holds real quotes and a
// newline once decoded and has to be escaped again when written. The mixed activities and the
// nested -2.5 must keep their kinds and digits. Strings at namespace scope are initialised from
// top to bottom, so file_asset and korvane_document must stay above this one.
const std::string message
    = R"({"id":"m","conversation_id":"c","role":"assistant","content":"Hi \"there\"\n","attachments":[)" + file_asset
    + "," + korvane_document
    + R"(],"activities":[1,"two",{"a":3}],"citations":[],"tool_call_summaries":null,"error_details":null,"completion_status":"incomplete","recovery_details":{"a":1,"b":[true,null,-2.5]},"generated_documents":[{"path":"d.md"}],"feedback":"up"})";
const std::string summary = R"({"id":"c","project_id":null,"title":"T","created_at":"t","updated_at":"t2"})";
const std::string event
    = R"({"id":"e","run_id":"r","event_type":"step","message":"m","event_metadata":{"k":"v"},"created_at":"t"})";
const std::string member = R"({"userId":"u","email":null,"role":"editor"})";
const std::string folder
    = R"({"id":"f","name":"N","code":"C","path":"/p","role":"owner","status":"active","korvaneProjectId":null,"korvaneStoragePrefix":"s/","trashedAt":null,"purgeAfter":"t","members":[)"
    + member + "]}";
const std::string entry
    = R"({"name":"a.md","path":"docs/a.md","type":"file","size_bytes":12,"updated_at":"t","content_type":null})";
const std::string drop_file
    = R"({"id":null,"filename":"a","original_filename":"a","name":null,"status":"queued","path":null,"raw_path":null,"error":null,"error_message":null,"error_code":null,"size_bytes":4,"content_type":"text/plain"})";
// The bytes travel as an array of numbers; 0 and 255 are the two ends of a byte's range. Two
// upload record types share this text.
const std::string upload = R"({"name":"a.txt","contentType":"text/plain","bytes":[0,104,255]})";
const std::string pinned
    = R"({"id":"p","document_id":null,"path":"a.html","title":"A","icon":"star","position":-1,"created_at":"t","updated_at":"t2"})";
const std::string google
    = R"({"connected":true,"provider":"google","email":"a@b.c","scopes":["s1","s2"],"has_refresh_token":true,"connected_at":"t","updated_at":null})";
const std::string microsoft
    = R"({"connected":false,"provider":"microsoft","email":null,"scopes":[],"has_refresh_token":false,"connected_at":null,"updated_at":null})";
const std::string notion
    = R"({"configured":true,"id":"n","credential_scope":"workspace","label":"L","status":"valid","last_validated_at":"t","last_validation_error":null,"created_at":"t","updated_at":"t"})";
// Every key but configured is null, and the nulls must be written back instead of being left out.
const std::string slack
    = R"({"configured":false,"id":null,"label":null,"status":null,"team_id":null,"team_name":null,"bot_user_id":null,"last_validated_at":null,"last_validation_error":null,"created_at":null,"updated_at":null})";
// args has two entries, env_passthrough is [] and header_keys is null, so an empty list and no
// list must stay apart in the round trip.
const std::string connection
    = R"({"id":"m","app_key":null,"label":"L","transport":"stdio","url":null,"command":"npx","args":["-y","srv"],"cwd":null,"bearer_token_env_var":null,"header_env":{"Authorization":"TOKEN"},"env_passthrough":[],"enabled":true,"has_headers":false,"has_env":true,"header_keys":null,"env_keys":["API_KEY"],"auth_required":false,"last_error":null,"created_at":"t","updated_at":"t2"})";

// Each row gives the type, an example, the key that {} is refused for and the field count. That
// key is the first required one, which need not be the first of the record:
// ChatConversationCreateRequest begins with title but fails on message, and FileDropFile fails on
// status, its fifth key.
std::vector<RecordCase> all_records()
{
    // A record is covered only once it has a row here. Composite examples are joined from the
    // shared texts, so a change to summary also reaches ChatConversationList. AuthConfigResponse
    // alone has a fourth argument: it reads registration_enabled and writes registrationEnabled.
    return {
        row<AuthTokens>(tokens, "access_token", 4),
        row<CurrentUser>(user, "id", 6),
        row<AuthResponse>(R"({"tokens":)" + tokens + R"(,"user":)" + user + "}", "tokens", 2),
        row<AuthConfigResponse>(
            R"({"registration_enabled":true,"allowed_registration_domains":["x.org"],"knowledge_events_enabled":false})",
            "registration_enabled", 3,
            R"({"registrationEnabled":true,"allowedRegistrationDomains":["x.org"],"knowledgeEventsEnabled":false})"),
        row<HealthStatus>(R"({"ok":true,"status":"healthy","baseUrl":"http://127.0.0.1:8000/v1","root":""})", "ok", 4),
        row<AuthLoginRequest>(R"({"email":"a@b.c","password":"pw"})", "email", 2),
        row<AuthRegisterRequest>(R"({"email":"a@b.c","invite_key":"k","password":"pw","full_name":null})", "email", 4),
        row<AdminUser>(
            R"({"id":"u","email":"e","full_name":null,"role":"admin","is_active":true,"joined_at":"t","last_active_at":"t2","invited_by":null,"can_manage":false})",
            "id", 9),
        row<AdminInvite>(
            R"({"id":"i","invite_key":"k","invited_email":"e","created_by":"u","created_at":"t","expires_at":"t2","revoked_at":null,"used_at":"t3","used_by":"u2","status":"used"})",
            "id", 10),
        row<WorkspaceEmailSetup>(
            R"({"configured":true,"provider":"resend","sender_name":"K","from_address":"a@b.c","status":"valid","last_validated_at":"t","last_validation_error":null,"has_api_key":true,"updated_at":"t"})",
            "configured", 9),
        row<ChatProject>(R"({"id":"p","user_id":"u","name":"N","created_at":"t","updated_at":"t2"})", "id", 5),
        row<ChatConversationSummary>(summary, "id", 5),
        row<ChatConversationList>(R"({"conversations":[)" + summary + "]}", "conversations", 1),
        row<ChatMessage>(message, "id", 13),
        row<ChatConversation>(
            R"({"id":"c","project_id":"p","title":"T","created_at":"t","updated_at":"t2","messages":[)" + message
                + "]}",
            "id", 6),
        row<ChatPartialRecoveryResponse>(
            R"({"status":"recovered","retry_after_seconds":-3,"recover_after_seconds":5,"server_recovery_active":false,"conversation_id":"c","turn_id":null,"assistant_message_id":"m","recovered_characters":120})",
            "status", 8),
        row<ChatPartialRecoveryRequest>(
            R"({"idempotency_key":"k","reason":"socket_closed","observed_answer_text":"par","observed_conversation_seq":4,"observed_turn_seq":null,"observed_generation":2,"last_reset_event_id":null,"last_client_event_id":"e"})",
            "idempotency_key", 8),
        row<AgentRunEvent>(event, "id", 6),
        row<AgentRun>(
            R"({"id":"r","status":"done","output_summary":"s","error_details":null,"generated_documents":null,"events":[)"
                + event + "]}",
            "id", 6),
        row<AgentRunCreateRequest>(R"({"mode":"deep_research","task":"t","scoped_korvane_path":null})", "mode", 3),
        row<ChatConversationCreateRequest>(R"({"title":null,"message":"hi","attachments":[)" + korvane_document
                + R"(],"project_id":"p","scoped_korvane_path":null})",
            "message", 5),
        row<ChatConversationUpdateRequest>(R"({"project_id":"p","title":"T"})", nullptr, 2),
        row<ChatMessageCreateRequest>(R"({"message":"hi","attachments":null})", "message", 2),
        row<KnowledgeFolderMember>(member, "userId", 3),
        row<KnowledgeFolder>(folder, "id", 11),
        reads_empty_array(row<KnowledgeFoldersResponse>(R"({"folders":[)" + folder + "]}", nullptr, 1)),
        row<KnowledgeTreeEntry>(entry, "name", 6),
        row<KnowledgeTree>(R"({"root":"docs","entries":[)" + entry + "]}", "root", 2),
        row<Document>(
            R"({"id":"d","path":"a.md","title":"A","content":"# A","revision":"r1","createdAt":"t","updatedAt":null,"metadata":{"a":[1,2]}})",
            "id", 8),
        row<KnowledgeDocumentUpdateResult>(
            R"({"id":"d","path":"a.md","revision":"r2","content_sha256":"abc","source":"desktop","metadata":null})",
            "id", 6),
        row<KnowledgeDocumentToggleLiveSyncResult>(
            R"({"id":"d","path":"a.html","revision":"r3","live_sync":true})", "id", 4),
        row<KnowledgeDocumentBrainHandoffResult>(R"({"conversation_id":"c"})", "conversation_id", 1),
        row<KnowledgeFolderMemberInput>(R"({"userId":"u","email":"e","role":"viewer"})", "role", 3),
        row<KnowledgeFolderCreateRequest>(
            R"({"name":"N","members":[{"email":"e","role":"viewer"},{"userId":"u","role":"owner"}]})", "name", 2),
        row<KnowledgeDocumentBrainHandoffRequest>(R"({"path":"a.html","sync_root_html":"<p>"})", "path", 2),
        row<KnowledgeDocumentToggleLiveSyncRequest>(R"({"enabled":false})", "enabled", 1),
        row<KnowledgeDocumentUpdateContentRequest>(
            R"({"content":"x","revision":"r","metadata":{"k":1},"origin":"o"})", "content", 4),
        row<FileDropFile>(drop_file, "status", 12),
        row<FileDropBatch>(
            R"({"batch_id":"b","status":"processing","scope":"personal","destination_path":"inbox","files":[)"
                + drop_file + R"(],"created_at":"t","updated_at":"t2"})",
            "batch_id", 7),
        row<FileDropUploadFile>(upload, "name", 3),
        row<ChatAttachmentUploadFile>(upload, "name", 3),
        row<FileDropUploadRequest>(
            R"({"scope":"personal","destination_path":null,"instructions":"i","idempotency_key":null,"files":[)"
                + upload + "]}",
            "scope", 5),
        row<PinnedApplicationDto>(pinned, "id", 8),
        row<PinnedApplicationListResponse>(R"({"applications":[)" + pinned + "]}", "applications", 1),
        row<PinnedApplicationUpsertRequest>(
            R"({"document_id":"d","path":"a","title":"A","icon":"i","position":2})", "path", 5),
        row<SaveTextFileRequest>(R"({"contents":"c","extension":"md","filename":"f"})", "contents", 3),
        row<GoogleIntegrationStatus>(google, "connected", 7),
        row<MicrosoftIntegrationStatus>(microsoft, "connected", 7),
        row<NotionConnectionStatus>(notion, "configured", 9),
        row<SlackConnectionStatus>(slack, "configured", 11),
        row<IntegrationSettingsStatus>(R"({"google":)" + google + R"(,"microsoft":)" + microsoft + R"(,"notion":)"
                + notion + R"(,"slack":)" + slack + "}",
            "google", 4),
        row<GoogleIntegrationAuthUrlResponse>(R"({"url":"https://x/auth?a=1&b=%20"})", "url", 1),
        row<MicrosoftIntegrationAuthUrlResponse>(R"({"url":"https://x/ms"})", "url", 1),
        row<McpIntegrationAuthUrlResponse>(R"({"url":"https://x/mcp"})", "url", 1),
        row<GoogleIntegrationAuthUrlRequest>(
            R"({"runtime":"desktop","redirect_uri":null,"code_challenge":null,"code_challenge_method":null})",
            "runtime", 4),
        row<McpIntegrationAuthUrlRequest>(
            R"({"runtime":"desktop","redirect_uri":"http://127.0.0.1:5000/oauth/mcp/callback","code_challenge":"c","code_challenge_method":"S256"})",
            "runtime", 4),
        row<McpIntegrationExchangeRequest>(
            R"({"runtime":"desktop","code":"c","state":"s","redirect_uri":"r","code_verifier":"v"})", "runtime", 5),
        row<McpConnection>(connection, "id", 20),
        row<ManagedMcpApp>(
            R"({"app_key":"github","label":"GitHub","transport":"streamable_http","url":"https://x","connection":)"
                + connection + "}",
            "app_key", 5),
        row<McpConnectionRequest>(
            R"({"label":"L","transport":"stdio","url":null,"command":"npx","args":["a"],"cwd":null,"bearer_token_env_var":"T","headers":{"X-A":"1"},"header_env":null,"env":{"K":"V"},"env_passthrough":null,"enabled":true})",
            "label", 12),
        row<McpConnectionUpdateRequest>(
            R"({"label":"L","transport":"stdio","url":"u","command":"c","args":[],"cwd":"/","bearer_token_env_var":"T","headers":{},"header_env":{"A":"B"},"env":{},"env_passthrough":["P"],"enabled":false})",
            nullptr, 12),
        row<AppConfigFile>(
            R"({"api":{"base_url":"http://a/v1","timeout_ms":100,"root":"r"},"korvane":null})", nullptr, 2),
        row<KorvaneFileConfig>(R"({"base_url":null,"timeout_ms":5000,"root":null})", nullptr, 3),
        row<RawErrorEnvelope>(R"({"error":{"code":"c","message":"m"},"detail":"d"})", nullptr, 2),
        row<RawError>(R"({"code":null,"message":"m"})", nullptr, 2),
    };
}

class EveryRecord : public testing::TestWithParam<RecordCase> { };

// The decoder's return value is compared as it stands, so one check serves both kinds of row: most
// must give the length failure, while KnowledgeFoldersResponse must give an empty text, which is
// success.
TEST_P(EveryRecord, EmptyArrayNamesTheFieldCount)
{
    std::string written;
    EXPECT_EQ(GetParam().decode_value("[]", written), GetParam().empty_array);
}

// AuthTokens must answer with access_token although its other three keys are missing too, which
// holds the decoder to reporting the first. Rows built with nullptr expect success.
TEST_P(EveryRecord, EmptyObjectNamesTheFirstMissingField)
{
    std::string written;
    EXPECT_EQ(GetParam().decode_value("{}", written), GetParam().empty_object);
}

TEST_P(EveryRecord, FullExampleRoundTripsFromValueAndText)
{
    std::string written;
    // ASSERT stops on a failed read and shows its text; going on would only compare an empty
    // written and hide the cause.
    ASSERT_EQ(GetParam().decode_value(GetParam().example, written), "");
    EXPECT_EQ(written, GetParam().written);
    written.clear();
    ASSERT_EQ(GetParam().decode_text(GetParam().example, written), "");
    EXPECT_EQ(written, GetParam().written);
}

// The record's name becomes the last part of the case's name, so GoogleTest needs it to be unique
// in the table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, EveryRecord, testing::ValuesIn(all_records()), [](const auto& info) { return info.param.name; });

// The records whose example writes back unchanged: their example's values in
// text order are the array form. The others are written under other keys.
std::vector<RecordCase> records_written_as_read()
{
    std::vector<RecordCase> rows = all_records();
    // In this table only AuthConfigResponse is dropped. Comparing the two texts keeps the list
    // right by itself when another row is given different keys to write.
    std::erase_if(rows, [](const RecordCase& c) { return c.written != c.example; });
    return rows;
}

// An instantiation applies to all cases of its suite, so running on fewer rows than EveryRecord
// takes a fixture of its own.
class RecordWrittenAsRead : public testing::TestWithParam<RecordCase> { };

// The array form of the written example (its values in declaration order)
// reads as the same record.
TEST_P(RecordWrittenAsRead, ArrayFormReadsLikeTheObjectForm)
{
    // nlohmann::json sorts keys; the ordered kind keeps the example's order.
    json array = json::array();
    nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(GetParam().example);
    // The dump and parse bring each value from the ordered type into the plain one. Only the
    // outermost object loses its keys: tokens becomes ["a","r",3600,"bearer"], while nested
    // records stay objects. A value's place is all that tells its field, so an example must list
    // every field, null ones included; one left out would shift the rest.
    for (auto& [key, value] : ordered.items())
        array.push_back(json::parse(value.dump()));
    std::string written;
    ASSERT_EQ(GetParam().decode_value(array.dump(), written), "");
    EXPECT_EQ(written, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Records, RecordWrittenAsRead, testing::ValuesIn(records_written_as_read()),
    [](const auto& info) { return info.param.name; });

// The attachment reference is no row of the table because its kind key decides which record it
// holds. Without that key neither can be chosen, so [] and {} give the same message, where most
// table rows expect a length failure for [].
TEST(ChatAttachmentRefTable, EmptyFormsNameTheTag)
{
    for (const char* text : { "[]", "{}" }) {
        auto ref = decode_chat_attachment_ref(json::parse(text));
        ASSERT_FALSE(ref.ok());
        EXPECT_EQ(ref.error().message(), "missing field `kind`");
    }
    for (const std::string& example : { file_asset, korvane_document }) {
        auto ref = decode_chat_attachment_ref(json::parse(example));
        ASSERT_TRUE(ref.ok()) << ref.error().message();
        EXPECT_EQ(write_record(*ref), example);
    }
}

} // namespace
} // namespace korvane
