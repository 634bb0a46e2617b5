/*
 * Holds a plain table of the commands the page may call, against which the installed command rows
 * are checked. One function builds the table on first use and hands out the same constant list
 * from then on. Each entry carries a nested list of arguments, and the order of that list is part
 * of what is promised. Code that uses the table compares the name, the thread choice and the
 * arguments position by position with the real rows. A command added, removed or changed in the
 * program therefore needs the same change here.
 */
#pragma once

#include <string_view>
#include <vector>

namespace korvane::testing {

// Every command the page may call: its name, whether it runs on the serial
// command thread or the task pool, its payload keys in reading order with
// their kinds (as CommandArgKind names them), and what it answers.
struct CatalogueArg {
    // The key is matched exactly, upper and lower case included: a payload with baseURL in place
    // of baseUrl is refused as lacking a required key. Where a command takes accessToken, it has
    // to stand first in the list, which the catalogue test checks. The view points at a string
    // literal, which lives as long as the program, so entries can be copied without care for who
    // owns the text.
    std::string_view key;
    // A word or phrase compared with the kind of the installed row's argument at the same
    // position, so the spelling matters. It is either a plain kind such as text or boolean, or one
    // built around a type name, such as "record SaveTextFileRequest" or "list of
    // FileDropUploadFile". The word optional in front marks an argument apart from the plain kind:
    // title is "optional text" when a conversation is created but "text" when an app is pinned.
    // Count and integer are different kinds too, as depth and position show.
    std::string_view kind;
};

// The rows below fill these fields by position, so the order of the fields here is the order
// within each row. The greet row reads as name "greet", not async, one argument called name of
// kind text, result "string" and error "none". Result and error have the same type, so exchanging
// the two, here or in a row, would still compile and quietly give the row another meaning.
struct CatalogueEntry {
    // The name is the key by which an installed row finds its entry, so it has to be unique. The
    // lookup map built in the install test keeps only the first entry of a given name, and a
    // repeat shows up there as a map smaller than the table. Names of shell commands do not belong
    // here: those rows are recognised by their prefix and compared with the permission list
    // instead.
    std::string_view name;
    // True puts the command on the task pool, false on the serial command thread. It has to agree
    // with the mode of the installed row. Among the true ones are the sign-in calls, the model
    // download and korvane_save_text_file. Deleting a model, by contrast, is serial, so the choice
    // cannot be read off a command's group and has to be looked up in its row.
    bool async;
    // The arguments are compared by index, first in number and then key and kind at each place.
    // For korvane_auth_register the order is email, inviteKey, password, fullName, and exchanging
    // two of them fails the check even though the set of keys is the same. An empty list means the
    // command reads nothing from its payload; extra keys sent to such a command are ignored, as
    // the test that saves the window state with a stray key shows.
    std::vector<CatalogueArg> args;
    // What a successful reply carries, in the same wording as the argument kinds. A result of
    // "nothing" reaches the page as JSON null: setting the base URL answers null when it succeeds.
    // That differs from "string or null", used for reading the stored refresh token, where null is
    // one of two possible answers. A boolean result of false is still a success, as restoring the
    // window state shows.
    std::string_view result;
    // What the command itself answers when it fails: a KorvaneError, a TranscriptionError, plain
    // text, or none. Arguments that cannot be read are refused apart from this, with a plain
    // string. So korvane_set_main_window_state_persistence has "none" here and still answers with
    // a failed reply when enabled is null, and korvane_set_base_url answers a string, not a
    // KorvaneError, when its key is missing.
    std::string_view error;
};

// The list is a static local, built once on the first call and never changed, so references and
// pointers into it stay good for the rest of the program; the install test keeps such pointers in
// a map. Being inline, the function can be included by several source files and they all share one
// list. The install test also fixes three totals: 98 rows, 11 of them async and 70 with an access
// token. A new async command that takes the token raises all three.
inline std::vector<CatalogueEntry> const& command_catalogue()
{
    // One command a line: the page's tests read this table as text.
    // clang-format off
    static std::vector<CatalogueEntry> const entries = {
        { "greet", false, { { "name", "text" } }, "string", "none" },
        { "korvane_restore_main_window_state", false, {}, "boolean", "none" },
        { "korvane_save_main_window_state", false, {}, "boolean", "none" },
        { "korvane_set_main_window_state_persistence", false, { { "enabled", "boolean" } }, "nothing", "none" },
        { "korvane_set_base_url", false, { { "baseUrl", "text" } }, "nothing", "KorvaneError" },
        { "korvane_health", true, {}, "record HealthStatus", "KorvaneError" },
        { "korvane_auth_config", true, {}, "record AuthConfigResponse", "KorvaneError" },
        { "korvane_auth_login", true, { { "email", "text" }, { "password", "text" } }, "record AuthResponse", "KorvaneError" },
        { "korvane_auth_register", true, { { "email", "text" }, { "inviteKey", "text" }, { "password", "text" }, { "fullName", "optional text" } }, "record AuthResponse", "KorvaneError" },
        { "korvane_auth_refresh", true, { { "refreshToken", "text" } }, "record AuthResponse", "KorvaneError" },
        { "korvane_auth_logout", true, { { "refreshToken", "text" } }, "nothing", "KorvaneError" },
        { "korvane_auth_update_current_user", false, { { "accessToken", "text" }, { "fullName", "optional text" } }, "record CurrentUser", "KorvaneError" },
        { "korvane_auth_change_password", false, { { "accessToken", "text" }, { "currentPassword", "text" }, { "newPassword", "text" } }, "nothing", "KorvaneError" },
        { "korvane_auth_store_refresh_token", false, { { "refreshToken", "text" } }, "nothing", "KorvaneError" },
        { "korvane_auth_read_refresh_token", false, {}, "string or null", "KorvaneError" },
        { "korvane_auth_clear_refresh_token", false, {}, "nothing", "KorvaneError" },
        { "korvane_chat_project_list", false, { { "accessToken", "text" } }, "list of ChatProject", "KorvaneError" },
        { "korvane_chat_project_create", false, { { "accessToken", "text" }, { "name", "text" } }, "record ChatProject", "KorvaneError" },
        { "korvane_chat_project_update", false, { { "accessToken", "text" }, { "projectId", "text" }, { "name", "text" } }, "record ChatProject", "KorvaneError" },
        { "korvane_chat_project_delete", false, { { "accessToken", "text" }, { "projectId", "text" } }, "nothing", "KorvaneError" },
        { "korvane_chat_conversation_list", false, { { "accessToken", "text" } }, "record ChatConversationList", "KorvaneError" },
        { "korvane_chat_conversation_get", false, { { "accessToken", "text" }, { "conversationId", "text" } }, "record ChatConversation", "KorvaneError" },
        { "korvane_chat_conversation_create", false, { { "accessToken", "text" }, { "message", "text" }, { "title", "optional text" }, { "attachments", "optional list of ChatAttachmentRef" }, { "projectId", "optional text" }, { "scopedKorvanePath", "optional text" } }, "record ChatConversation", "KorvaneError" },
        { "korvane_chat_conversation_update", false, { { "accessToken", "text" }, { "conversationId", "text" }, { "projectId", "optional text" }, { "setProjectId", "optional boolean" }, { "title", "optional text" } }, "record ChatConversation", "KorvaneError" },
        { "korvane_chat_conversation_delete", false, { { "accessToken", "text" }, { "conversationId", "text" } }, "nothing", "KorvaneError" },
        { "korvane_chat_message_append", false, { { "accessToken", "text" }, { "conversationId", "text" }, { "message", "text" }, { "attachments", "optional list of ChatAttachmentRef" } }, "record ChatConversation", "KorvaneError" },
        { "korvane_chat_partial_recovery_status", false, { { "accessToken", "text" }, { "conversationId", "text" }, { "turnId", "text" } }, "record ChatPartialRecoveryResponse", "KorvaneError" },
        { "korvane_chat_partial_recover", false, { { "accessToken", "text" }, { "conversationId", "text" }, { "turnId", "text" }, { "payload", "record ChatPartialRecoveryRequest" } }, "record ChatPartialRecoveryResponse", "KorvaneError" },
        { "korvane_chat_attachment_upload", false, { { "accessToken", "text" }, { "file", "record ChatAttachmentUploadFile" } }, "record ChatAttachmentRef", "KorvaneError" },
        { "korvane_chat_attachment_delete", false, { { "accessToken", "text" }, { "attachment", "record ChatAttachmentRef" } }, "nothing", "KorvaneError" },
        { "korvane_agent_run_create", false, { { "accessToken", "text" }, { "task", "text" }, { "scopedKorvanePath", "optional text" } }, "record AgentRun", "KorvaneError" },
        { "korvane_agent_run_get", false, { { "accessToken", "text" }, { "runId", "text" } }, "record AgentRun", "KorvaneError" },
        { "korvane_knowledge_tree", false, { { "accessToken", "text" }, { "path", "text" }, { "depth", "optional count" } }, "record KnowledgeTree", "KorvaneError" },
        { "korvane_read_document_by_path", false, { { "accessToken", "text" }, { "path", "text" } }, "record Document", "KorvaneError" },
        { "korvane_knowledge_document_update_content", false, { { "accessToken", "text" }, { "path", "text" }, { "content", "text" }, { "revision", "text" }, { "metadata", "optional JSON" }, { "origin", "optional text" } }, "record KnowledgeDocumentUpdateResult", "KorvaneError" },
        { "korvane_knowledge_document_toggle_live_sync", false, { { "accessToken", "text" }, { "path", "text" }, { "enabled", "boolean" } }, "record KnowledgeDocumentToggleLiveSyncResult", "KorvaneError" },
        { "korvane_knowledge_document_brain_handoff", false, { { "accessToken", "text" }, { "path", "text" }, { "syncRootHtml", "optional text" } }, "record KnowledgeDocumentBrainHandoffResult", "KorvaneError" },
        { "korvane_knowledge_folders", false, { { "accessToken", "text" } }, "record KnowledgeFoldersResponse", "KorvaneError" },
        { "korvane_knowledge_folder_create", false, { { "accessToken", "text" }, { "name", "text" }, { "members", "list of KnowledgeFolderMemberInput" } }, "record KnowledgeFolder", "KorvaneError" },
        { "korvane_knowledge_folder_update", false, { { "accessToken", "text" }, { "folderId", "text" }, { "name", "text" } }, "record KnowledgeFolder", "KorvaneError" },
        { "korvane_knowledge_folder_delete", false, { { "accessToken", "text" }, { "folderId", "text" } }, "nothing", "KorvaneError" },
        { "korvane_knowledge_folder_member_add_by_email", false, { { "accessToken", "text" }, { "folderId", "text" }, { "email", "text" }, { "role", "text" } }, "record KnowledgeFolder", "KorvaneError" },
        { "korvane_knowledge_folder_member_update", false, { { "accessToken", "text" }, { "folderId", "text" }, { "userId", "text" }, { "role", "text" } }, "record KnowledgeFolder", "KorvaneError" },
        { "korvane_knowledge_folder_member_delete", false, { { "accessToken", "text" }, { "folderId", "text" }, { "userId", "text" } }, "nothing", "KorvaneError" },
        { "korvane_create_file_drop", false, { { "accessToken", "text" }, { "files", "list of FileDropUploadFile" }, { "scope", "text" }, { "destinationPath", "optional text" }, { "instructions", "optional text" }, { "idempotencyKey", "optional text" } }, "record FileDropBatch", "KorvaneError" },
        { "korvane_file_drop_status", false, { { "accessToken", "text" }, { "batchId", "text" } }, "record FileDropBatch", "KorvaneError" },
        { "korvane_read_dropped_files", false, { { "paths", "list of strings" } }, "list of DroppedFilePayload", "text" },
        { "korvane_pinned_apps_list", false, { { "accessToken", "text" } }, "list of PinnedApplicationDto", "KorvaneError" },
        { "korvane_pinned_apps_upsert", false, { { "accessToken", "text" }, { "documentId", "optional text" }, { "path", "text" }, { "title", "text" }, { "icon", "text" }, { "position", "optional integer" } }, "record PinnedApplicationDto", "KorvaneError" },
        { "korvane_pinned_apps_delete", false, { { "accessToken", "text" }, { "id", "text" } }, "nothing", "KorvaneError" },
        { "korvane_print_document", false, { { "request", "record PrintDocumentRequest" } }, "nothing", "text" },
        { "korvane_save_text_file", true, { { "request", "record SaveTextFileRequest" } }, "boolean", "text" },
        { "korvane_admin_user_list", false, { { "accessToken", "text" } }, "list of AdminUser", "KorvaneError" },
        { "korvane_admin_user_update_role", false, { { "accessToken", "text" }, { "userId", "text" }, { "role", "text" } }, "record AdminUser", "KorvaneError" },
        { "korvane_admin_user_deactivate", false, { { "accessToken", "text" }, { "userId", "text" } }, "record AdminUser", "KorvaneError" },
        { "korvane_admin_user_delete", false, { { "accessToken", "text" }, { "userId", "text" } }, "nothing", "KorvaneError" },
        { "korvane_admin_user_send_password_reset", false, { { "accessToken", "text" }, { "userId", "text" } }, "nothing", "KorvaneError" },
        { "korvane_admin_invite_list", false, { { "accessToken", "text" } }, "list of AdminInvite", "KorvaneError" },
        { "korvane_admin_invite_create", false, { { "accessToken", "text" }, { "email", "text" } }, "record AdminInvite", "KorvaneError" },
        { "korvane_admin_invite_revoke", false, { { "accessToken", "text" }, { "inviteId", "text" } }, "record AdminInvite", "KorvaneError" },
        { "korvane_admin_email_setup_get", false, { { "accessToken", "text" } }, "record WorkspaceEmailSetup", "KorvaneError" },
        { "korvane_admin_email_setup_save", false, { { "accessToken", "text" }, { "provider", "text" }, { "senderName", "text" }, { "fromAddress", "text" }, { "apiKey", "text" } }, "record WorkspaceEmailSetup", "KorvaneError" },
        { "korvane_admin_email_setup_verify", false, { { "accessToken", "text" } }, "record WorkspaceEmailSetup", "KorvaneError" },
        { "korvane_integration_settings_status", false, { { "accessToken", "text" } }, "record IntegrationSettingsStatus", "KorvaneError" },
        { "korvane_google_integration_status", false, { { "accessToken", "text" } }, "record GoogleIntegrationStatus", "KorvaneError" },
        { "korvane_google_integration_desktop_connect", false, { { "accessToken", "text" } }, "nothing", "KorvaneError" },
        { "korvane_google_integration_disconnect", false, { { "accessToken", "text" } }, "nothing", "KorvaneError" },
        { "korvane_microsoft_integration_status", false, { { "accessToken", "text" } }, "record MicrosoftIntegrationStatus", "KorvaneError" },
        { "korvane_microsoft_integration_desktop_connect", false, { { "accessToken", "text" } }, "record MicrosoftIntegrationStatus", "KorvaneError" },
        { "korvane_microsoft_integration_disconnect", false, { { "accessToken", "text" } }, "nothing", "KorvaneError" },
        { "korvane_notion_connection_status", false, { { "accessToken", "text" } }, "record NotionConnectionStatus", "KorvaneError" },
        { "korvane_notion_configure_token", false, { { "accessToken", "text" }, { "label", "text" }, { "notionToken", "text" } }, "record NotionConnectionStatus", "KorvaneError" },
        { "korvane_notion_disconnect", false, { { "accessToken", "text" } }, "nothing", "KorvaneError" },
        { "korvane_notion_personal_connection_status", false, { { "accessToken", "text" } }, "record NotionConnectionStatus", "KorvaneError" },
        { "korvane_notion_configure_personal_token", false, { { "accessToken", "text" }, { "label", "text" }, { "notionToken", "text" } }, "record NotionConnectionStatus", "KorvaneError" },
        { "korvane_notion_personal_disconnect", false, { { "accessToken", "text" } }, "nothing", "KorvaneError" },
        { "korvane_slack_connection_status", false, { { "accessToken", "text" } }, "record SlackConnectionStatus", "KorvaneError" },
        { "korvane_slack_configure_bot_token", false, { { "accessToken", "text" }, { "label", "text" }, { "botToken", "text" } }, "record SlackConnectionStatus", "KorvaneError" },
        { "korvane_mcp_connection_list", false, { { "accessToken", "text" } }, "list of McpConnection", "KorvaneError" },
        { "korvane_mcp_connection_create", false, { { "accessToken", "text" }, { "payload", "record McpConnectionRequest" } }, "record McpConnection", "KorvaneError" },
        { "korvane_mcp_connection_update", false, { { "accessToken", "text" }, { "connectionId", "text" }, { "payload", "record McpConnectionUpdateRequest" } }, "record McpConnection", "KorvaneError" },
        { "korvane_mcp_connection_delete", false, { { "accessToken", "text" }, { "connectionId", "text" } }, "nothing", "KorvaneError" },
        { "korvane_mcp_desktop_connect", true, { { "accessToken", "text" }, { "connectionId", "text" } }, "record McpConnection", "KorvaneError" },
        { "korvane_managed_mcp_app_list", false, { { "accessToken", "text" } }, "list of ManagedMcpApp", "KorvaneError" },
        { "korvane_managed_mcp_app_connect", false, { { "accessToken", "text" }, { "appKey", "text" } }, "record ManagedMcpApp", "KorvaneError" },
        { "korvane_managed_mcp_app_disconnect", false, { { "accessToken", "text" }, { "appKey", "text" } }, "nothing", "KorvaneError" },
        { "korvane_managed_github_mcp_token", false, { { "accessToken", "text" }, { "token", "text" } }, "record ManagedMcpApp", "KorvaneError" },
        { "speech_list_models", false, {}, "list of ModelStatusView", "none" },
        { "speech_download_model", true, { { "modelId", "ModelId" } }, "nothing", "TranscriptionError" },
        { "speech_delete_model", false, { { "modelId", "ModelId" } }, "nothing", "TranscriptionError" },
        { "speech_set_selected_model", false, { { "modelId", "ModelId" } }, "nothing", "none" },
        { "speech_preload", true, {}, "nothing", "none" },
        { "speech_list_input_devices", false, {}, "list of InputDevice", "TranscriptionError" },
        { "speech_set_input_device", false, { { "deviceId", "optional text" } }, "nothing", "none" },
        { "speech_start_recording", false, {}, "nothing", "TranscriptionError" },
        { "speech_stop_recording", true, {}, "string", "TranscriptionError" },
        { "speech_cancel", false, {}, "nothing", "none" },
        { "speech_get_state", false, {}, "string", "none" },
    };
    // clang-format on
    return entries;
}

} // namespace korvane::testing
