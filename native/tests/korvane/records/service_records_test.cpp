// What is particular to each record: its keys' spelling, which fields are
// required, optional or defaulted, and its nested records.
#include "korvane/records.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

using nlohmann::json;

// Goes through decode_value so that the same helper serves single records and vectors of them.
// Success gives an empty string, which is what the accepted cases expect; json::parse throws on
// malformed text, so a case must hold valid JSON.
template <class T> std::string failure_of(const std::string& text)
{
    auto value = decode_value<T>(json::parse(text));
    return value.ok() ? "" : value.error().message();
}

struct Case {
    const char* name;
    // A plain function pointer hides the record type, so one table can mix instantiations such as
    // failure_of<AuthTokens> and failure_of<CurrentUser> without a fixture for each record.
    std::string (*decode)(const std::string&);
    std::string text;
    std::string expected;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Case. It keeps failure output to the case name instead of a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// One fixture serves the six tables below. The prefix given to each table goes into the test name,
// so a case name has to be unique only within its own table.
class ServiceRecord : public testing::TestWithParam<Case> { };

TEST_P(ServiceRecord, ReadsOrFails)
{
    EXPECT_EQ(GetParam().decode(GetParam().text), GetParam().expected) << GetParam().text;
}

// Has no surrounding braces and leaves out the full name, which shows that the name is optional
// when a case wraps this as the user.
const std::string user_core = R"("id":"u","email":"e","role":"member","is_active":true,"created_at":"t")";
// Unlike the other fragments this is a complete object, ready to follow a key. Its `expires_in` of
// 0 is a valid value, not a sign that the field is absent.
const std::string tokens = R"({"access_token":"a","refresh_token":"r","expires_in":0,"token_type":"bearer"})";
// Leaves out the required `korvaneStoragePrefix`, so that cases can add it, misspell it or drop
// it.
const std::string folder_core = R"("id":"f","name":"N","code":"C","path":"p","role":"owner","status":"active")";
// Holds just the required members, so a case can append one optional member and test it alone.
const std::string connection_core
    = R"("id":"m","label":"L","transport":"stdio","enabled":true,"has_headers":false,"has_env":false,"auth_required":false,"created_at":"t","updated_at":"t")";
const std::string google_core = R"("connected":false,"provider":"google","scopes":[],"has_refresh_token":false)";
// Covers two of the four members of the settings record. A case supplies `google` and `notion`
// itself and can damage either one while the rest stays valid.
const std::string settings_rest
    = R"("microsoft":{"connected":false,"provider":"microsoft","scopes":[],"has_refresh_token":false},"slack":{"configured":false})";

// A required field must be present even when its value would be trivial: `expires_in` of 0 passes,
// but leaving it out fails. Values are not converted, so "3600" is not a number and "yes" is not a
// boolean. An empty domain list is accepted, null is not, and one number among the domains fails
// the whole record. Camel case keys are skipped as unknown, so the error names an absent field
// rather than the wrong spelling.
INSTANTIATE_TEST_SUITE_P(Account, ServiceRecord,
    testing::Values(Case { "user_without_full_name", failure_of<AuthResponse>,
                        R"({"tokens":)" + tokens + R"(,"user":{)" + user_core + "}}", "" },
        Case { "tokens_without_expires_in", failure_of<AuthResponse>,
            R"({"tokens":{"access_token":"a","refresh_token":"r","token_type":"b"},"user":{)" + user_core + "}}",
            "missing field `expires_in`" },
        Case { "quoted_expires_in", failure_of<AuthTokens>,
            R"({"access_token":"a","refresh_token":"r","expires_in":"3600","token_type":"b"})",
            R"(invalid type: string "3600", expected u64)" },
        Case { "is_active_text", failure_of<CurrentUser>,
            R"({"id":"u","email":"e","role":"r","is_active":"yes","created_at":"t"})",
            R"(invalid type: string "yes", expected a boolean)" },
        Case { "config_empty_domains", failure_of<AuthConfigResponse>,
            R"({"registration_enabled":false,"allowed_registration_domains":[],"knowledge_events_enabled":true})", "" },
        Case { "config_null_domains", failure_of<AuthConfigResponse>,
            R"({"registration_enabled":false,"allowed_registration_domains":null,"knowledge_events_enabled":true})",
            "invalid type: null, expected a sequence" },
        Case { "config_camel_case_keys", failure_of<AuthConfigResponse>,
            R"({"registrationEnabled":true,"allowedRegistrationDomains":[],"knowledgeEventsEnabled":false})",
            "missing field `registration_enabled`" },
        Case { "config_domain_not_text", failure_of<AuthConfigResponse>,
            R"({"registration_enabled":true,"allowed_registration_domains":["a",1],"knowledge_events_enabled":true})",
            "invalid type: integer `1`, expected a string" }),
    [](const auto& info) { return std::string(info.param.name); });

// Absent fields are reported in declaration order: a message without `role` and `content` names
// `role`, although `content` sorts first. Array form fills fields by position. A message with
// eleven elements fails even though the tail is null, but a run may stop after four of its six,
// because the last two have defaults; three elements are too few, and seven give the separate
// "fewer elements" error. A default covers absence only, so `events` may be left out but not null.
// The recovery delays are signed whole numbers: -3 passes and 1.5 does not.
INSTANTIATE_TEST_SUITE_P(Chat, ServiceRecord,
    testing::Values(Case { "project_without_user_id", failure_of<ChatProject>,
                        R"({"id":"p","name":"n","created_at":"t","updated_at":"t"})", "missing field `user_id`" },
        Case { "project_extra_key", failure_of<ChatProject>,
            R"({"id":"p","user_id":"u","name":"n","created_at":"t","updated_at":"t","color":"red"})", "" },
        Case { "summary_project_id_number", failure_of<ChatConversationSummary>,
            R"({"id":"c","project_id":5,"title":"t","created_at":"t","updated_at":"t"})",
            "invalid type: integer `5`, expected a string" },
        Case { "list_null", failure_of<ChatConversationList>, R"({"conversations":null})",
            "invalid type: null, expected a sequence" },
        Case { "list_empty", failure_of<ChatConversationList>, R"({"conversations":[]})", "" },
        Case { "conversation_without_messages", failure_of<ChatConversation>,
            R"({"id":"c","title":"t","created_at":"t","updated_at":"t"})", "missing field `messages`" },
        Case { "conversation_from_null", failure_of<ChatConversation>, "null",
            "invalid type: null, expected struct ChatConversation" },
        Case { "message_missing_role_and_content", failure_of<ChatMessage>, R"({"id":"m","conversation_id":"c"})",
            "missing field `role`" },
        Case { "message_feedback_number", failure_of<ChatMessage>,
            R"({"id":"m","conversation_id":"c","role":"user","content":"x","feedback":1})",
            "invalid type: integer `1`, expected a string" },
        Case { "message_array_form_thirteen", failure_of<ChatMessage>,
            R"(["m","c","user","x",null,null,null,null,null,null,null,null,"down"])", "" },
        Case { "message_array_form_eleven", failure_of<ChatMessage>,
            R"(["m","c","user","x",null,null,null,null,null,null,null])",
            "invalid length 11, expected struct ChatMessage with 13 elements" },
        Case { "recovery_fractional", failure_of<ChatPartialRecoveryResponse>,
            R"({"status":"wait","retry_after_seconds":1.5,"recover_after_seconds":1,"server_recovery_active":false})",
            "invalid type: floating point `1.5`, expected i64" },
        Case { "recovery_negative", failure_of<ChatPartialRecoveryResponse>,
            R"({"status":"wait","retry_after_seconds":-3,"recover_after_seconds":1,"server_recovery_active":false,"recovered_characters":null})",
            "" },
        Case { "recovery_active_number", failure_of<ChatPartialRecoveryResponse>,
            R"({"status":"wait","retry_after_seconds":1,"recover_after_seconds":1,"server_recovery_active":1})",
            "invalid type: integer `1`, expected a boolean" },
        Case { "recovery_request_camel_key", failure_of<ChatPartialRecoveryRequest>,
            R"({"idempotencyKey":"k","reason":"socket_closed","observed_answer_text":"","observed_generation":1})",
            "missing field `idempotency_key`" },
        Case { "recovery_request_without_generation", failure_of<ChatPartialRecoveryRequest>,
            R"({"idempotency_key":"k","reason":"socket_closed","observed_answer_text":""})",
            "missing field `observed_generation`" },
        Case {
            "run_without_events", failure_of<AgentRun>, R"({"id":"r","status":"s","generated_documents":null})", "" },
        Case { "run_events_null", failure_of<AgentRun>, R"({"id":"r","status":"s","events":null})",
            "invalid type: null, expected a sequence" },
        Case { "run_four_elements", failure_of<AgentRun>, R"(["r","s",null,null])", "" },
        Case { "run_three_elements", failure_of<AgentRun>, R"(["r","s",null])",
            "invalid length 3, expected struct AgentRun with 6 elements" },
        Case { "run_seven_elements", failure_of<AgentRun>, R"(["r","s",null,null,null,[],1])",
            "invalid length 7, expected fewer elements in array" },
        Case { "event_metadata_empty_object", failure_of<AgentRunEvent>,
            R"({"id":"e","run_id":"r","event_type":"t","message":"m","event_metadata":{},"created_at":"t"})", "" }),
    [](const auto& info) { return std::string(info.param.name); });

// The folder mixes spellings, so `korvaneStoragePrefix` is required in camel case and its snake
// case form is skipped. `members` may be absent but not null, whereas an entry's `size_bytes` may
// be null. The ten-element folder passes because `members` is the trailing part left off. A size
// written as 12.0 is refused although it is whole, since the decoder looks at the kind of number
// and not just its value. In array form a member input needs its nulls: [null,"viewer"] has length
// 2 of 3, although `role` alone is enough in an object.
INSTANTIATE_TEST_SUITE_P(Knowledge, ServiceRecord,
    testing::Values(Case { "folder_without_members", failure_of<KnowledgeFolder>,
                        "{" + folder_core + R"(,"korvaneStoragePrefix":"s"})", "" },
        Case { "folder_members_null", failure_of<KnowledgeFolder>,
            "{" + folder_core + R"(,"korvaneStoragePrefix":"s","members":null})",
            "invalid type: null, expected a sequence" },
        Case { "folder_without_storage_prefix", failure_of<KnowledgeFolder>, "{" + folder_core + "}",
            "missing field `korvaneStoragePrefix`" },
        Case { "folder_snake_case_prefix", failure_of<KnowledgeFolder>,
            "{" + folder_core + R"(,"korvane_storage_prefix":"s"})", "missing field `korvaneStoragePrefix`" },
        Case { "folder_ten_elements", failure_of<KnowledgeFolder>, R"(["f","N","C","p","r","s",null,"s/",null,null])",
            "" },
        Case { "member_snake_case_user_id", failure_of<KnowledgeFolderMember>, R"({"user_id":"u","role":"r"})",
            "missing field `userId`" },
        Case { "pinned_list_empty_object", failure_of<PinnedApplicationListResponse>, "{}",
            "missing field `applications`" },
        Case { "tree_only_entries", failure_of<KnowledgeTree>, R"({"entries":[]})", "missing field `root`" },
        Case { "entry_negative_size", failure_of<KnowledgeTreeEntry>,
            R"({"name":"n","path":"p","type":"file","size_bytes":-1})", "invalid value: integer `-1`, expected u64" },
        Case { "entry_written_float_size", failure_of<KnowledgeTreeEntry>,
            R"({"name":"n","path":"p","type":"file","size_bytes":12.0})",
            "invalid type: floating point `12.0`, expected u64" },
        Case { "entry_null_size", failure_of<KnowledgeTreeEntry>,
            R"({"name":"n","path":"p","type":"file","size_bytes":null})", "" },
        Case { "pinned_fractional_position", failure_of<PinnedApplicationDto>,
            R"({"id":"p","path":"a","title":"t","icon":"i","position":1.5,"created_at":"t","updated_at":"t"})",
            "invalid type: floating point `1.5`, expected i64" },
        Case { "drop_file_only_status", failure_of<FileDropFile>, R"({"status":"anything"})", "" },
        Case { "drop_file_without_status", failure_of<FileDropFile>, R"({"id":"f"})", "missing field `status`" },
        Case { "live_sync_text", failure_of<KnowledgeDocumentToggleLiveSyncResult>,
            R"({"id":"d","path":"p","revision":"r","live_sync":"on"})",
            R"(invalid type: string "on", expected a boolean)" },
        Case { "member_input_only_role", failure_of<KnowledgeFolderMemberInput>, R"({"role":"viewer"})", "" },
        Case { "member_input_without_role", failure_of<KnowledgeFolderMemberInput>, R"({"email":"a@b.c"})",
            "missing field `role`" },
        Case { "member_input_array", failure_of<KnowledgeFolderMemberInput>, R"([null,"a@b.c","viewer"])", "" },
        Case { "member_input_array_short", failure_of<KnowledgeFolderMemberInput>, R"([null,"viewer"])",
            "invalid length 2, expected struct KnowledgeFolderMemberInput with 3 elements" },
        Case { "member_input_list_element", failure_of<std::vector<KnowledgeFolderMemberInput>>, R"([true])",
            "invalid type: boolean `true`, expected struct KnowledgeFolderMemberInput" },
        Case { "save_request_empty", failure_of<SaveTextFileRequest>, "{}", "missing field `contents`" },
        Case { "save_request_only_contents", failure_of<SaveTextFileRequest>, R"({"contents":"c"})",
            "missing field `extension`" },
        Case { "save_request_number", failure_of<SaveTextFileRequest>, "1",
            "invalid type: integer `1`, expected struct SaveTextFileRequest" }),
    [](const auto& info) { return std::string(info.param.name); });

// A list of users is all or nothing: the first entry here is valid, yet the absent `email` in the
// second fails the vector, and the message does not say which entry it was. The list must be a
// bare array, so wrapping it in an object under `users` is reported as a map. An invite object may
// omit its three nullable members, but the array form cannot, because positions do not shift:
// seven elements are reported against the expected ten.
INSTANTIATE_TEST_SUITE_P(Admin, ServiceRecord,
    testing::Values(
        Case { "user_minimal", failure_of<AdminUser>,
            R"({"id":"u","email":"e","role":"r","is_active":true,"joined_at":"t","can_manage":false})", "" },
        Case { "user_without_can_manage", failure_of<AdminUser>,
            R"({"id":"u","email":"e","role":"r","is_active":true,"joined_at":"t"})", "missing field `can_manage`" },
        Case { "user_is_active_number", failure_of<AdminUser>,
            R"({"id":"u","email":"e","role":"r","is_active":1,"joined_at":"t","can_manage":false})",
            "invalid type: integer `1`, expected a boolean" },
        Case { "user_list_second_lacks_email", failure_of<std::vector<AdminUser>>,
            R"([{"id":"u","email":"e","role":"r","is_active":true,"joined_at":"t","can_manage":false},{"id":"v","role":"r","is_active":true,"joined_at":"t","can_manage":false}])",
            "missing field `email`" },
        Case { "user_list_wrapped", failure_of<std::vector<AdminUser>>, R"({"users":[]})",
            "invalid type: map, expected a sequence" },
        Case { "invite_nulls", failure_of<AdminInvite>,
            R"({"id":"i","invite_key":"k","invited_email":"e","created_by":"u","created_at":"t","expires_at":"t","revoked_at":null,"used_at":null,"used_by":null,"status":"open"})",
            "" },
        Case { "invite_without_status", failure_of<AdminInvite>,
            R"({"id":"i","invite_key":"k","invited_email":"e","created_by":"u","created_at":"t","expires_at":"t"})",
            "missing field `status`" },
        Case { "invite_array_needs_nulls", failure_of<AdminInvite>, R"(["i","k","e","u","t","t","open"])",
            "invalid length 7, expected struct AdminInvite with 10 elements" },
        Case { "email_setup_booleans_only", failure_of<WorkspaceEmailSetup>,
            R"({"configured":false,"has_api_key":false,"api_key":"secret"})", "" },
        Case { "email_setup_empty", failure_of<WorkspaceEmailSetup>, "{}", "missing field `configured`" }),
    [](const auto& info) { return std::string(info.param.name); });

// The Google and Microsoft records have the same seven-element shape, so the struct name in the
// message shows which one was read. The four nested settings records are required: a null `notion`
// fails against its struct, and an absent `microsoft` is reported by key. An error inside a nested
// record carries just the inner field name, so `provider` appears without `google`. Object and
// array forms can be mixed, as when the outer settings are an object and its members are arrays of
// 7, 7, 9 and 11 elements.
INSTANTIATE_TEST_SUITE_P(Integrations, ServiceRecord,
    testing::Values(
        Case { "google_minimal", failure_of<GoogleIntegrationStatus>, "{" + google_core + R"(,"email":null})", "" },
        Case { "google_scopes_null", failure_of<GoogleIntegrationStatus>,
            R"({"connected":false,"provider":"google","scopes":null,"has_refresh_token":false})",
            "invalid type: null, expected a sequence" },
        Case { "google_scope_number", failure_of<GoogleIntegrationStatus>,
            R"({"connected":false,"provider":"google","scopes":["a",5],"has_refresh_token":false})",
            "invalid type: integer `5`, expected a string" },
        Case { "google_capitalised_key", failure_of<GoogleIntegrationStatus>,
            R"({"Connected":false,"provider":"google","scopes":[],"has_refresh_token":false})",
            "missing field `connected`" },
        Case { "microsoft_named_in_failures", failure_of<MicrosoftIntegrationStatus>, "[]",
            "invalid length 0, expected struct MicrosoftIntegrationStatus with 7 elements" },
        Case { "notion_only_configured", failure_of<NotionConnectionStatus>, R"({"configured":false})", "" },
        Case { "slack_only_configured", failure_of<SlackConnectionStatus>, R"({"configured":false})", "" },
        Case { "slack_team_name_number", failure_of<SlackConnectionStatus>, R"({"configured":true,"team_name":3})",
            "invalid type: integer `3`, expected a string" },
        Case { "settings_notion_null", failure_of<IntegrationSettingsStatus>,
            "{\"google\":{" + google_core + "}," + settings_rest + R"(,"notion":null})",
            "invalid type: null, expected struct NotionConnectionStatus" },
        Case { "settings_without_microsoft", failure_of<IntegrationSettingsStatus>,
            "{\"google\":{" + google_core + R"(},"notion":{"configured":false},"slack":{"configured":false}})",
            "missing field `microsoft`" },
        Case { "settings_google_lacks_provider", failure_of<IntegrationSettingsStatus>,
            R"({"google":{"connected":false,"scopes":[],"has_refresh_token":false},)" + settings_rest
                + R"(,"notion":{"configured":false}})",
            "missing field `provider`" },
        Case { "settings_members_as_arrays", failure_of<IntegrationSettingsStatus>,
            R"({"google":[false,"google",null,[],false,null,null],"microsoft":[true,"microsoft","a",["s"],true,"t","t"],"notion":[false,null,null,null,null,null,null,null,null],"slack":[false,null,null,null,null,null,null,null,null,null,null]})",
            "" },
        Case {
            "auth_url_extra_key", failure_of<McpIntegrationAuthUrlResponse>, R"({"url":"https://x","state":"s"})", "" },
        Case { "auth_url_empty", failure_of<GoogleIntegrationAuthUrlResponse>, "{}", "missing field `url`" },
        Case { "auth_url_null", failure_of<MicrosoftIntegrationAuthUrlResponse>, R"({"url":null})",
            "invalid type: null, expected a string" },
        Case { "auth_url_array", failure_of<GoogleIntegrationAuthUrlResponse>, R"(["https://x"])", "" }),
    [](const auto& info) { return std::string(info.param.name); });

// `header_env` maps text to text, so the number in {"A":1} fails, and an empty array does not
// count as an empty map. A managed app's `connection` may be null, but once given it must be a
// complete record. Creating a connection requires `enabled` to be a real boolean, neither absent
// nor null. An update can leave out everything in object form, yet its array form still needs
// twelve elements: eleven nulls fail on length, and adding a final `false` for `enabled` passes.
INSTANTIATE_TEST_SUITE_P(Mcp, ServiceRecord,
    testing::Values(Case { "connection_required_only", failure_of<McpConnection>, "{" + connection_core + "}", "" },
        Case { "connection_nulls", failure_of<McpConnection>,
            "{" + connection_core + R"(,"app_key":null,"url":null,"last_error":null})", "" },
        Case { "connection_without_has_env", failure_of<McpConnection>,
            R"({"id":"m","label":"L","transport":"stdio","enabled":true,"has_headers":false,"auth_required":false,"created_at":"t","updated_at":"t"})",
            "missing field `has_env`" },
        Case { "connection_enabled_text", failure_of<McpConnection>,
            R"({"id":"m","label":"L","transport":"stdio","enabled":"yes","has_headers":false,"has_env":false,"auth_required":false,"created_at":"t","updated_at":"t"})",
            R"(invalid type: string "yes", expected a boolean)" },
        Case { "header_env_number", failure_of<McpConnection>, "{" + connection_core + R"(,"header_env":{"A":1}})",
            "invalid type: integer `1`, expected a string" },
        Case { "header_env_array", failure_of<McpConnection>, "{" + connection_core + R"(,"header_env":[]})",
            "invalid type: sequence, expected a map" },
        Case { "app_connection_null", failure_of<ManagedMcpApp>,
            R"({"app_key":"a","label":"l","transport":"t","url":"u","connection":null})", "" },
        Case { "app_connection_lacks_auth_required", failure_of<ManagedMcpApp>,
            R"({"app_key":"a","label":"l","transport":"t","url":"u","connection":{"id":"m","label":"L","transport":"stdio","enabled":true,"has_headers":false,"has_env":false,"created_at":"t","updated_at":"t"}})",
            "missing field `auth_required`" },
        Case { "app_connection_string", failure_of<ManagedMcpApp>,
            R"({"app_key":"a","label":"l","transport":"t","url":"u","connection":"c"})",
            R"(invalid type: string "c", expected struct McpConnection)" },
        Case { "app_without_url", failure_of<ManagedMcpApp>, R"({"app_key":"a","label":"l","transport":"t"})",
            "missing field `url`" },
        Case { "request_empty", failure_of<McpConnectionRequest>, "{}", "missing field `label`" },
        Case { "request_without_enabled", failure_of<McpConnectionRequest>, R"({"label":"l","transport":"t"})",
            "missing field `enabled`" },
        Case { "request_enabled_null", failure_of<McpConnectionRequest>,
            R"({"label":"l","transport":"t","enabled":null})", "invalid type: null, expected a boolean" },
        Case { "request_eleven_elements", failure_of<McpConnectionRequest>,
            R"(["l","t",null,null,null,null,null,null,null,null,null])",
            "invalid length 11, expected struct McpConnectionRequest with 12 elements" },
        Case { "update_eleven_elements", failure_of<McpConnectionUpdateRequest>,
            R"([null,null,null,null,null,null,null,null,null,null,null])",
            "invalid length 11, expected struct McpConnectionUpdateRequest with 12 elements" },
        Case { "update_twelve_elements", failure_of<McpConnectionUpdateRequest>,
            R"([null,null,null,null,null,null,null,null,null,null,null,false])", "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(McpConnectionRequests, SparseUpdateLeavesOutWhatIsNone)
{
    // Returns the error text when decoding fails, so a rejected payload shows up as a mismatch in
    // the comparison instead of ending the test early.
    auto write_update = [](const char* payload) {
        auto update = decode_record<McpConnectionUpdateRequest>(json::parse(payload));
        return update.ok() ? write_record(*update) : update.error().message();
    };
    EXPECT_EQ(write_update("{}"), "{}");
    // A value of false is still a value. Leaving it out would turn a request to disable a
    // connection into one that changes nothing.
    EXPECT_EQ(write_update(R"({"enabled":false})"), R"({"enabled":false})");
    // Null and absent become the same thing on reading, so `url` disappears from the output and an
    // update cannot send an explicit null. The camel case key is unknown and is dropped as well.
    // An empty map counts as a value and stays.
    EXPECT_EQ(write_update(R"({"headers":{},"url":null,"bearerTokenEnvVar":"X"})"), R"({"headers":{}})");
    // Empty text and empty lists are also kept. `label` comes out first although it is second in
    // the input, because the writer follows the order of the record's fields.
    EXPECT_EQ(write_update(R"({"env_passthrough":[],"label":""})"), R"({"label":"","env_passthrough":[]})");
}

TEST(McpConnectionRequests, CreateWritesEveryKeyInOrder)
{
    // Sets five of the twelve keys, out of order, with `cwd` given as null, so the output has to
    // fill in the others and restore the order.
    auto request = decode_record<McpConnectionRequest>(
        json::parse(R"({"enabled":true,"transport":"stdio","label":"L","cwd":null,"args":[]})"));
    ASSERT_TRUE(request.ok()) << request.error().message();
    // Unlike an update, a create request writes null for what is unset, so an absent `url` and an
    // explicit null `cwd` look alike. The empty `args` list stays a list.
    EXPECT_EQ(write_record(*request),
        R"({"label":"L","transport":"stdio","url":null,"command":null,"args":[],"cwd":null,"bearer_token_env_var":null,"headers":null,"header_env":null,"env":null,"env_passthrough":null,"enabled":true})");
}

TEST(ChatRecords, AbsentAndNullProjectIdBothReachThePageAsNull)
{
    // The two texts differ only in whether `project_id` is absent or null. The same expected
    // output for both shows that the difference is not kept after decoding.
    for (const char* text : { R"({"id":"c","title":"t","created_at":"a","updated_at":"b"})",
             R"({"id":"c","project_id":null,"title":"t","created_at":"a","updated_at":"b"})" }) {
        auto summary = decode_record<ChatConversationSummary>(json::parse(text));
        ASSERT_TRUE(summary.ok());
        EXPECT_EQ(
            write_record(*summary), R"({"id":"c","project_id":null,"title":"t","created_at":"a","updated_at":"b"})");
    }
}

TEST(ChatRecords, MessageKeepsValuesUnchanged)
{
    // The values are chosen to look empty or to differ in type: an empty list, a list mixing a
    // number, text and an object, and a bare 0 for the details.
    auto message = decode_record<ChatMessage>(json::parse(
        R"({"id":"m","conversation_id":"c","role":"user","content":"x","attachments":[],"activities":[1,"a",{"k":[]}],"recovery_details":0})"));
    ASSERT_TRUE(message.ok()) << message.error().message();
    // Being present and being empty are separate checks: an empty list must not be turned into an
    // absent one.
    ASSERT_TRUE(message->attachments);
    EXPECT_TRUE(message->attachments->empty());
    // The outer parentheses keep the commas inside the braces from being taken as macro argument
    // separators. The elements are compared as raw JSON, since they share no single type.
    EXPECT_EQ(*message->activities, (std::vector<json> { 1, "a", json::parse(R"({"k":[]})") }));
    // Wrapping 0 in json compares it as a JSON number, which shows that a zero is neither dropped
    // nor read as null.
    EXPECT_EQ(message->recovery_details, json(0));
    // `citations` is not in the input, so it stays unset, in contrast to the empty `attachments`
    // list above.
    EXPECT_FALSE(message->citations);
}

} // namespace
} // namespace korvane
