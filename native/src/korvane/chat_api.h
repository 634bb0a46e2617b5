#pragma once

// The chat endpoints: projects, conversations, partial-answer recovery,
// attachments and deep-research runs. Every id goes into its path as one
// encoded segment.

#include "korvane/error.h"
#include "korvane/records/chat.h"
#include "korvane/service.h"
#include "platform/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// GET /chat-projects
Result<std::vector<ChatProject>, KorvaneError> chat_project_list(
    KorvaneService const& service, std::string_view access_token);

// DELETE /chat-projects/{id}; the answer's body is dropped.
Result<void, KorvaneError> chat_project_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view project_id);

// GET /chat-conversations: the wrapper object with `conversations`.
Result<ChatConversationList, KorvaneError> chat_conversation_list(
    KorvaneService const& service, std::string_view access_token);

Result<ChatConversation, KorvaneError> chat_conversation_get(
    KorvaneService const& service, std::string_view access_token, std::string_view conversation_id);

Result<ChatConversation, KorvaneError> chat_conversation_create(
    KorvaneService const& service, std::string_view access_token, ChatConversationCreateRequest const& request);

// PATCH with the sparse body: only what the update changes.
Result<ChatConversation, KorvaneError> chat_conversation_update(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, ChatConversationUpdateRequest const& request);

// The sparse update body from the command's arguments. The project changes
// when `set_project_id` says so, or, without it, when a project id is given.
ChatConversationUpdateRequest chat_conversation_update_request(
    std::optional<std::string> project_id, std::optional<bool> set_project_id, std::optional<std::string> title);

Result<void, KorvaneError> chat_conversation_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view conversation_id);

Result<ChatConversation, KorvaneError> chat_message_append(KorvaneService const& service, std::string_view access_token,
    std::string_view conversation_id, ChatMessageCreateRequest const& request);

Result<ChatPartialRecoveryResponse, KorvaneError> chat_partial_recovery_status(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, std::string_view turn_id);

Result<ChatPartialRecoveryResponse, KorvaneError> chat_partial_recover(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, std::string_view turn_id,
    ChatPartialRecoveryRequest const& request);

// The multipart body of an attachment upload: one part "file".
MultipartBody chat_attachment_upload_body(std::string_view access_token, ChatAttachmentUploadFile const& file);

// POST /chat/uploads; the answer is the tagged reference. The file's bytes are
// released once the body is built, before the upload.
Result<ChatAttachmentRef, KorvaneError> chat_attachment_upload(
    KorvaneService const& service, std::string_view access_token, ChatAttachmentUploadFile file);

// DELETE /chat/uploads with the reference itself as the body.
Result<void, KorvaneError> chat_attachment_delete(
    KorvaneService const& service, std::string_view access_token, ChatAttachmentRef const& attachment);

// POST /agent-runs, always in the "deep_research" mode.
Result<AgentRun, KorvaneError> agent_run_create(KorvaneService const& service, std::string_view access_token,
    std::string task, std::optional<std::string> scoped_korvane_path);

Result<AgentRun, KorvaneError> agent_run_get(
    KorvaneService const& service, std::string_view access_token, std::string_view run_id);

} // namespace korvane
