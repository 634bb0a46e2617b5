/*
 * Builds the paths and bodies of the chat requests and leaves sending and decoding to
 * KorvaneService. Conversation and turn ids pass through two path helpers, and a refused id is
 * returned as the error before a request is made. Attachments differ from the rest: the file is
 * wrapped in a multipart body, and deleting one sends its reference as a body instead of an id in
 * the path.
 */
#include "korvane/chat_api.h"

#include "korvane/multipart.h"
#include "korvane/paths.h"

namespace korvane {

namespace {

Result<std::string, KorvaneError> conversation_path(std::string_view conversation_id)
{
    auto segment = id_segment(conversation_id, "conversationId");
    if (!segment)
        return std::move(segment).error();
    return "/chat-conversations/" + *segment;
}

// Extends the conversation path, so segments c1 and t2 give /chat-conversations/c1/turns/t2. The
// conversation id is checked first: when both ids are bad, the error is about the conversation.
Result<std::string, KorvaneError> turn_path(std::string_view conversation_id, std::string_view turn_id)
{
    auto conversation = conversation_path(conversation_id);
    // The failed result already has this function's return type, so it is passed on whole instead
    // of being unwrapped to its error.
    if (!conversation)
        return conversation;
    auto turn = id_segment(turn_id, "turnId");
    if (!turn)
        return std::move(turn).error();
    return *conversation + "/turns/" + *turn;
}

} // namespace

Result<std::vector<ChatProject>, KorvaneError> chat_project_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<std::vector<ChatProject>>("/chat-projects", access_token, ResponseSize::Workspace);
}

Result<void, KorvaneError> chat_project_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view project_id)
{
    auto segment = id_segment(project_id, "projectId");
    if (!segment)
        return std::move(segment).error();
    return service.delete_json("/chat-projects/" + *segment, access_token);
}

Result<ChatConversationList, KorvaneError> chat_conversation_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<ChatConversationList>("/chat-conversations", access_token, ResponseSize::Workspace);
}

Result<ChatConversation, KorvaneError> chat_conversation_get(
    KorvaneService const& service, std::string_view access_token, std::string_view conversation_id)
{
    auto path = conversation_path(conversation_id);
    if (!path)
        return std::move(path).error();
    // One conversation is also fetched with the Workspace size, like the lists, since its content
    // has no bound known here.
    return service.get_json<ChatConversation>(*path, access_token, ResponseSize::Workspace);
}

Result<ChatConversation, KorvaneError> chat_conversation_create(
    KorvaneService const& service, std::string_view access_token, ChatConversationCreateRequest const& request)
{
    return service.post_json<ChatConversation>("/chat-conversations", access_token, request);
}

Result<ChatConversation, KorvaneError> chat_conversation_update(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, ChatConversationUpdateRequest const& request)
{
    auto path = conversation_path(conversation_id);
    if (!path)
        return std::move(path).error();
    return service.patch_json<ChatConversation>(*path, access_token, request);
}

ChatConversationUpdateRequest chat_conversation_update_request(
    std::optional<std::string> project_id, std::optional<bool> set_project_id, std::optional<std::string> title)
{
    // An explicit flag wins over the presence of an id. Without a flag, an id of p1 moves the
    // conversation and no id leaves the project alone. With true and no id the empty value is
    // still assigned, and with false a given id is ignored.
    bool moves = set_project_id.value_or(project_id.has_value());
    ChatConversationUpdateRequest request;
    if (moves)
        request.project_id = std::move(project_id);
    // The title has no flag of its own, so its presence alone tells whether one was given.
    request.title = std::move(title);
    return request;
}

Result<void, KorvaneError> chat_conversation_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view conversation_id)
{
    auto path = conversation_path(conversation_id);
    if (!path)
        return std::move(path).error();
    return service.delete_json(*path, access_token);
}

Result<ChatConversation, KorvaneError> chat_message_append(KorvaneService const& service, std::string_view access_token,
    std::string_view conversation_id, ChatMessageCreateRequest const& request)
{
    auto path = conversation_path(conversation_id);
    if (!path)
        return std::move(path).error();
    return service.post_json<ChatConversation>(*path + "/messages", access_token, request);
}

// Asks about recovery with a GET that takes no request body; chat_partial_recover posts to the
// sibling path of the same turn with the caller's request.
Result<ChatPartialRecoveryResponse, KorvaneError> chat_partial_recovery_status(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, std::string_view turn_id)
{
    auto path = turn_path(conversation_id, turn_id);
    if (!path)
        return std::move(path).error();
    return service.get_json<ChatPartialRecoveryResponse>(*path + "/recover-partial-status", access_token);
}

Result<ChatPartialRecoveryResponse, KorvaneError> chat_partial_recover(KorvaneService const& service,
    std::string_view access_token, std::string_view conversation_id, std::string_view turn_id,
    ChatPartialRecoveryRequest const& request)
{
    auto path = turn_path(conversation_id, turn_id);
    if (!path)
        return std::move(path).error();
    return service.post_json<ChatPartialRecoveryResponse>(*path + "/recover-partial", access_token, request);
}

// Only builds the body and sends nothing. The token is needed because multipart_boundary takes it,
// together with the attachment prefix, to make the boundary between parts.
MultipartBody chat_attachment_upload_body(std::string_view access_token, ChatAttachmentUploadFile const& file)
{
    MultipartForm form;
    form.add_file("file", file.name, file.content_type, as_text(file.bytes));
    return form.build(multipart_boundary(chat_attachment_boundary_prefix, access_token));
}

Result<ChatAttachmentRef, KorvaneError> chat_attachment_upload(
    KorvaneService const& service, std::string_view access_token, ChatAttachmentUploadFile file)
{
    // The size is checked before the body is built, so an oversized file is not copied just to be
    // refused. A file of exactly max_upload_file_bytes still passes.
    if (file.bytes.size() > max_upload_file_bytes)
        return KorvaneError::backend(upload_too_large_message(file.name));
    auto body = chat_attachment_upload_body(access_token, file);
    // The body holds the bytes now; one copy of a large file in memory is enough.
    file.bytes = {};
    // The body is moved into the call and must not be used afterwards. The ChatAttachment family
    // sets how an answer that cannot be decoded is reported.
    return service.post_multipart<ChatAttachmentRef>(
        "/chat/uploads", access_token, std::move(body), DecodeFamily::ChatAttachment);
}

Result<void, KorvaneError> chat_attachment_delete(
    KorvaneService const& service, std::string_view access_token, ChatAttachmentRef const& attachment)
{
    // The path is the same for every attachment, so the reference in the body is what tells the
    // server which one to delete.
    return service.delete_json("/chat/uploads", access_token, attachment);
}

Result<AgentRun, KorvaneError> agent_run_create(KorvaneService const& service, std::string_view access_token,
    std::string task, std::optional<std::string> scoped_korvane_path)
{
    // The values are matched to the request's fields by position: mode, task, then scope. A change
    // to the order of those fields has to be repeated here. An absent scope is passed on as
    // absent.
    AgentRunCreateRequest request { "deep_research", std::move(task), std::move(scoped_korvane_path) };
    return service.post_json<AgentRun>("/agent-runs", access_token, request);
}

Result<AgentRun, KorvaneError> agent_run_get(
    KorvaneService const& service, std::string_view access_token, std::string_view run_id)
{
    auto segment = id_segment(run_id, "runId");
    if (!segment)
        return std::move(segment).error();
    // A run is read with the default response size, unlike a conversation.
    return service.get_json<AgentRun>("/agent-runs/" + *segment, access_token);
}

} // namespace korvane
