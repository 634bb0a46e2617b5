#include "korvane/chat_api.h"

#include "korvane/multipart.h"
#include "korvane/paths.h"

namespace korvane {

namespace {

std::string conversation_path(std::string_view conversation_id)
{
    return "/chat-conversations/" + encode_segment(conversation_id);
}

std::string turn_path(std::string_view conversation_id, std::string_view turn_id)
{
    return conversation_path(conversation_id) + "/turns/" + encode_segment(turn_id);
}

} // namespace

Result<std::vector<ChatProject>, KorvaneError> chat_project_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<std::vector<ChatProject>>("/chat-projects", access_token);
}

Result<void, KorvaneError> chat_project_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view project_id)
{
    return service.delete_json("/chat-projects/" + encode_segment(project_id), access_token);
}

Result<ChatConversationList, KorvaneError> chat_conversation_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<ChatConversationList>("/chat-conversations", access_token);
}

Result<ChatConversation, KorvaneError> chat_conversation_get(
    KorvaneService const& service, std::string_view access_token, std::string_view conversation_id)
{
    return service.get_json<ChatConversation>(conversation_path(conversation_id), access_token);
}

Result<ChatConversation, KorvaneError> chat_conversation_create(
    KorvaneService const& service, std::string_view access_token, ChatConversationCreateRequest const& request)
{
    return service.post_json<ChatConversation>("/chat-conversations", access_token, request);
}

Result<ChatConversation, KorvaneError> chat_conversation_update(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, ChatConversationUpdateRequest const& request)
{
    return service.patch_json<ChatConversation>(conversation_path(conversation_id), access_token, request);
}

ChatConversationUpdateRequest chat_conversation_update_request(
    std::optional<std::string> project_id, std::optional<bool> set_project_id, std::optional<std::string> title)
{
    bool moves = set_project_id.value_or(project_id.has_value());
    ChatConversationUpdateRequest request;
    if (moves)
        request.project_id = std::move(project_id);
    request.title = std::move(title);
    return request;
}

Result<void, KorvaneError> chat_conversation_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view conversation_id)
{
    return service.delete_json(conversation_path(conversation_id), access_token);
}

Result<ChatConversation, KorvaneError> chat_message_append(KorvaneService const& service, std::string_view access_token,
    std::string_view conversation_id, ChatMessageCreateRequest const& request)
{
    return service.post_json<ChatConversation>(conversation_path(conversation_id) + "/messages", access_token, request);
}

Result<ChatPartialRecoveryResponse, KorvaneError> chat_partial_recovery_status(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, std::string_view turn_id)
{
    return service.get_json<ChatPartialRecoveryResponse>(
        turn_path(conversation_id, turn_id) + "/recover-partial-status", access_token);
}

Result<ChatPartialRecoveryResponse, KorvaneError> chat_partial_recover(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, std::string_view turn_id,
    ChatPartialRecoveryRequest const& request)
{
    return service.post_json<ChatPartialRecoveryResponse>(
        turn_path(conversation_id, turn_id) + "/recover-partial", access_token, request);
}

MultipartBody chat_attachment_upload_body(std::string_view access_token, ChatAttachmentUploadFile const& file)
{
    MultipartForm form;
    form.add_file("file", file.name, file.content_type, as_text(file.bytes));
    return form.build(multipart_boundary(chat_attachment_boundary_prefix, access_token));
}

Result<ChatAttachmentRef, KorvaneError> chat_attachment_upload(
    KorvaneService const& service, std::string_view access_token, ChatAttachmentUploadFile file)
{
    if (file.bytes.size() > max_upload_file_bytes)
        return KorvaneError::backend(upload_too_large_message(file.name));
    auto body = chat_attachment_upload_body(access_token, file);
    // The body holds the bytes now; one copy of a large file in memory is enough.
    file.bytes = {};
    return service.post_multipart<ChatAttachmentRef>(
        "/chat/uploads", access_token, std::move(body), DecodeFamily::ChatAttachment);
}

Result<void, KorvaneError> chat_attachment_delete(
    KorvaneService const& service, std::string_view access_token, ChatAttachmentRef const& attachment)
{
    return service.delete_json("/chat/uploads", access_token, attachment);
}

Result<AgentRun, KorvaneError> agent_run_create(KorvaneService const& service, std::string_view access_token,
    std::string task, std::optional<std::string> scoped_korvane_path)
{
    AgentRunCreateRequest request { "deep_research", std::move(task), std::move(scoped_korvane_path) };
    return service.post_json<AgentRun>("/agent-runs", access_token, request);
}

Result<AgentRun, KorvaneError> agent_run_get(
    KorvaneService const& service, std::string_view access_token, std::string_view run_id)
{
    return service.get_json<AgentRun>("/agent-runs/" + encode_segment(run_id), access_token);
}

} // namespace korvane
