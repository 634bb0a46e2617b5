#include "lib/commands/chat.h"

#include "korvane/chat_api.h"
#include "korvane/paths.h"
#include "lib/command_table.h"
#include "lib/commands/locked_service.h"

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

using Attachments = std::optional<std::vector<ChatAttachmentRef>>;

}

void register_chat_commands(CommandTable& table, AppState& state)
{
    table.add(token_command_row("korvane_chat_project_list", state, chat_project_list));

    // The two project writes have no service call of their own: a one-key
    // body through the generic bearer call.
    table.add(command_row("korvane_chat_project_create", CommandMode::Sync,
        command_args(text("accessToken"), text("name")), [&state](std::string token, std::string name) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return service.user_json<ChatProject>(
                    HttpMethod::Post, "/chat-projects", token, nlohmann::json { { "name", std::move(name) } });
            });
        }));

    table.add(command_row("korvane_chat_project_update", CommandMode::Sync,
        command_args(text("accessToken"), text("projectId"), text("name")),
        [&state](std::string token, std::string project_id, std::string name) {
            return with_locked_service(state, [&](KorvaneService const& service) -> Result<ChatProject, KorvaneError> {
                auto segment = id_segment(project_id, "projectId");
                if (!segment)
                    return std::move(segment).error();
                return service.user_json<ChatProject>(HttpMethod::Patch, "/chat-projects/" + *segment, token,
                    nlohmann::json { { "name", std::move(name) } });
            });
        }));

    table.add(id_command_row("korvane_chat_project_delete", "projectId", state, chat_project_delete));

    table.add(token_command_row("korvane_chat_conversation_list", state, chat_conversation_list));

    table.add(id_command_row("korvane_chat_conversation_get", "conversationId", state, chat_conversation_get));

    table.add(command_row("korvane_chat_conversation_create", CommandMode::Sync,
        command_args(text("accessToken"), text("message"), optional_text("title"),
            optional_record_list<ChatAttachmentRef>("attachments"), optional_text("projectId"),
            optional_text("scopedKorvanePath")),
        [&state](std::string token, std::string message, std::optional<std::string> title, Attachments attachments,
            std::optional<std::string> project_id, std::optional<std::string> scoped_korvane_path) {
            ChatConversationCreateRequest request { std::move(title), std::move(message), std::move(attachments),
                std::move(project_id), std::move(scoped_korvane_path) };
            return with_locked_service(state,
                [&](KorvaneService const& service) { return chat_conversation_create(service, token, request); });
        }));

    table.add(command_row("korvane_chat_conversation_update", CommandMode::Sync,
        command_args(text("accessToken"), text("conversationId"), optional_text("projectId"),
            optional_boolean("setProjectId"), optional_text("title")),
        [&state](std::string token, std::string conversation_id, std::optional<std::string> project_id,
            std::optional<bool> set_project_id, std::optional<std::string> title) {
            auto request = chat_conversation_update_request(std::move(project_id), set_project_id, std::move(title));
            return with_locked_service(state, [&](KorvaneService const& service) {
                return chat_conversation_update(service, token, conversation_id, request);
            });
        }));

    table.add(id_command_row("korvane_chat_conversation_delete", "conversationId", state, chat_conversation_delete));

    table.add(command_row("korvane_chat_message_append", CommandMode::Sync,
        command_args(text("accessToken"), text("conversationId"), text("message"),
            optional_record_list<ChatAttachmentRef>("attachments")),
        [&state](std::string token, std::string conversation_id, std::string message, Attachments attachments) {
            ChatMessageCreateRequest request { std::move(message), std::move(attachments) };
            return with_locked_service(state, [&](KorvaneService const& service) {
                return chat_message_append(service, token, conversation_id, request);
            });
        }));

    table.add(command_row("korvane_chat_partial_recovery_status", CommandMode::Sync,
        command_args(text("accessToken"), text("conversationId"), text("turnId")),
        [&state](std::string token, std::string conversation_id, std::string turn_id) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return chat_partial_recovery_status(service, token, conversation_id, turn_id);
            });
        }));

    table.add(command_row("korvane_chat_partial_recover", CommandMode::Sync,
        command_args(
            text("accessToken"), text("conversationId"), text("turnId"), record<ChatPartialRecoveryRequest>("payload")),
        [&state](
            std::string token, std::string conversation_id, std::string turn_id, ChatPartialRecoveryRequest payload) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return chat_partial_recover(service, token, conversation_id, turn_id, payload);
            });
        }));

    table.add(command_row("korvane_chat_attachment_upload", CommandMode::Sync,
        command_args(text("accessToken"), record<ChatAttachmentUploadFile>("file")),
        [&state](std::string token, ChatAttachmentUploadFile file) {
            return with_locked_service(state,
                [&](KorvaneService const& service) { return chat_attachment_upload(service, token, std::move(file)); });
        }));

    table.add(command_row("korvane_chat_attachment_delete", CommandMode::Sync,
        command_args(text("accessToken"), record<ChatAttachmentRef>("attachment")),
        [&state](std::string token, ChatAttachmentRef attachment) {
            return with_locked_service(state,
                [&](KorvaneService const& service) { return chat_attachment_delete(service, token, attachment); });
        }));

    table.add(command_row("korvane_agent_run_create", CommandMode::Sync,
        command_args(text("accessToken"), text("task"), optional_text("scopedKorvanePath")),
        [&state](std::string token, std::string task, std::optional<std::string> scoped_korvane_path) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return agent_run_create(service, token, std::move(task), std::move(scoped_korvane_path));
            });
        }));

    table.add(id_command_row("korvane_agent_run_get", "runId", state, agent_run_get));
}

} // namespace korvane
