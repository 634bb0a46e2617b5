/*
 * Adds the chat and agent-run commands to the table, each turning a page payload into one service
 * request. The arguments are read in the order of the key list and handed to a lambda with the
 * service; the lambda builds the request value where one is needed and returns the service's
 * result as the answer. Simple reads and deletes pass their service function directly to token_row
 * or id_row. Most of the care needed is in keeping key lists, lambda parameters and request fields
 * in step.
 */
#include "lib/commands/chat.h"

#include "korvane/chat_api.h"
#include "korvane/paths.h"
#include "lib/command_table.h"
#include "lib/commands/service_rows.h"

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

using Attachments = std::optional<std::vector<ChatAttachmentRef>>;

}

// The lambdas below capture nothing: the service is given to them at call time, so no row's lambda
// holds on to one particular service.
void register_chat_commands(CommandTable& table, AppState& state)
{
    ServiceRows const rows = service_rows(table, state);
    table.add(rows.token_row("korvane_chat_project_list", chat_project_list));

    // The two project writes have no service call of their own: a one-key
    // body through the generic bearer call.
    table.add(rows.row("korvane_chat_project_create", command_args(text("accessToken"), text("name")),
        [](KorvaneService const& service, std::string token, std::string name) {
            // A name of "Plans" is posted as {"name":"Plans"}, and the reply is read as a
            // ChatProject.
            return service.user_json<ChatProject>(
                HttpMethod::Post, "/chat-projects", token, nlohmann::json { { "name", std::move(name) } });
        }));

    // The lambda states its return type because its two returns differ, one an error and the other
    // a Result, and deduction would reject that.
    table.add(
        rows.row("korvane_chat_project_update", command_args(text("accessToken"), text("projectId"), text("name")),
            [](KorvaneService const& service, std::string token, std::string project_id,
                std::string name) -> Result<ChatProject, KorvaneError> {
                // The id becomes part of the URL path, so it goes through id_segment first;
                // "projectId" tells that function which key the value came from. If it fails, the
                // error is the answer and no request is sent.
                auto segment = id_segment(project_id, "projectId");
                if (!segment)
                    return std::move(segment).error();
                // A segment of "p1" gives a PATCH to /chat-projects/p1; only the name travels in
                // the body.
                return service.user_json<ChatProject>(HttpMethod::Patch, "/chat-projects/" + *segment, token,
                    nlohmann::json { { "name", std::move(name) } });
            }));

    table.add(rows.id_row("korvane_chat_project_delete", "projectId", chat_project_delete));

    table.add(rows.token_row("korvane_chat_conversation_list", chat_conversation_list));

    table.add(rows.id_row("korvane_chat_conversation_get", "conversationId", chat_conversation_get));

    // Keys the page leaves out arrive as empty optionals and are passed on that way, so a message
    // alone is enough to create a conversation request.
    table.add(rows.row("korvane_chat_conversation_create",
        command_args(text("accessToken"), text("message"), optional_text("title"),
            optional_record_list<ChatAttachmentRef>("attachments"), optional_text("projectId"),
            optional_text("scopedKorvanePath")),
        [](KorvaneService const& service, std::string token, std::string message, std::optional<std::string> title,
            Attachments attachments, std::optional<std::string> project_id,
            std::optional<std::string> scoped_korvane_path) {
            // The request takes the title before the message, the reverse of the payload's order.
            // The last two fields are both optional strings, so swapping projectId and
            // scopedKorvanePath would compile unnoticed.
            ChatConversationCreateRequest request { std::move(title), std::move(message), std::move(attachments),
                std::move(project_id), std::move(scoped_korvane_path) };
            return chat_conversation_create(service, token, request);
        }));

    table.add(rows.row("korvane_chat_conversation_update",
        command_args(text("accessToken"), text("conversationId"), optional_text("projectId"),
            optional_boolean("setProjectId"), optional_text("title")),
        [](KorvaneService const& service, std::string token, std::string conversation_id,
            std::optional<std::string> project_id, std::optional<bool> set_project_id,
            std::optional<std::string> title) {
            // The optional boolean can be absent, false or true, and all three states are passed
            // on together with the optional projectId. The combination is interpreted in
            // chat_conversation_update_request, not here, so a change to its meaning belongs
            // there.
            auto request = chat_conversation_update_request(std::move(project_id), set_project_id, std::move(title));
            return chat_conversation_update(service, token, conversation_id, request);
        }));

    table.add(rows.id_row("korvane_chat_conversation_delete", "conversationId", chat_conversation_delete));

    table.add(rows.row("korvane_chat_message_append",
        command_args(text("accessToken"), text("conversationId"), text("message"),
            optional_record_list<ChatAttachmentRef>("attachments")),
        [](KorvaneService const& service, std::string token, std::string conversation_id, std::string message,
            Attachments attachments) {
            // The conversation id stays out of the request value and is passed beside it, as in
            // the update above.
            ChatMessageCreateRequest request { std::move(message), std::move(attachments) };
            return chat_message_append(service, token, conversation_id, request);
        }));

    // conversationId and turnId are both plain strings that follow each other, here and in the
    // recovery row below, so the order must match in the key list, the parameters and the service
    // call.
    table.add(rows.row("korvane_chat_partial_recovery_status",
        command_args(text("accessToken"), text("conversationId"), text("turnId")),
        [](KorvaneService const& service, std::string token, std::string conversation_id, std::string turn_id) {
            return chat_partial_recovery_status(service, token, conversation_id, turn_id);
        }));

    // The payload is read into its record type before the lambda runs, so a missing or ill-typed
    // one is answered as an argument failure and no recovery is requested.
    table.add(rows.row("korvane_chat_partial_recover",
        command_args(
            text("accessToken"), text("conversationId"), text("turnId"), record<ChatPartialRecoveryRequest>("payload")),
        [](KorvaneService const& service, std::string token, std::string conversation_id, std::string turn_id,
            ChatPartialRecoveryRequest payload) {
            return chat_partial_recover(service, token, conversation_id, turn_id, payload);
        }));

    table.add(rows.row("korvane_chat_attachment_upload",
        command_args(text("accessToken"), record<ChatAttachmentUploadFile>("file")),
        [](KorvaneService const& service, std::string token, ChatAttachmentUploadFile file) {
            // The file is handed over by move, and nothing in the lambda may use it afterwards.
            return chat_attachment_upload(service, token, std::move(file));
        }));

    // This delete takes a whole attachment record rather than a single id, so id_row does not fit
    // and the row is written out.
    table.add(rows.row("korvane_chat_attachment_delete",
        command_args(text("accessToken"), record<ChatAttachmentRef>("attachment")),
        [](KorvaneService const& service, std::string token, ChatAttachmentRef attachment) {
            return chat_attachment_delete(service, token, attachment);
        }));

    table.add(rows.row("korvane_agent_run_create",
        command_args(text("accessToken"), text("task"), optional_text("scopedKorvanePath")),
        [](KorvaneService const& service, std::string token, std::string task,
            std::optional<std::string> scoped_korvane_path) {
            // A missing scopedKorvanePath is passed on as an empty optional, not replaced by a
            // default here.
            return agent_run_create(service, token, std::move(task), std::move(scoped_korvane_path));
        }));

    table.add(rows.id_row("korvane_agent_run_get", "runId", agent_run_get));
}

} // namespace korvane
