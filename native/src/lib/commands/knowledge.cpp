#include "lib/commands/knowledge.h"

#include "korvane/knowledge_api.h"
#include "lib/command_table.h"
#include "lib/commands/locked_service.h"

namespace korvane {

void register_knowledge_commands(CommandTable& table, AppState& state)
{
    table.add(command_row("korvane_knowledge_tree", CommandMode::Sync,
        command_args(text("accessToken"), text("path"), optional_count("depth")),
        [&state](std::string token, std::string path, std::optional<std::uint32_t> depth) {
            return with_locked_service(
                state, [&](KorvaneService const& service) { return knowledge_tree(service, token, path, depth); });
        }));

    table.add(command_row("korvane_read_document_by_path", CommandMode::Sync,
        command_args(text("accessToken"), text("path")), [&state](std::string token, std::string path) {
            return with_locked_service(
                state, [&](KorvaneService const& service) { return read_document_by_path(service, token, path); });
        }));

    table.add(command_row("korvane_knowledge_document_update_content", CommandMode::Sync,
        command_args(text("accessToken"), text("path"), text("content"), text("revision"), optional_json("metadata"),
            optional_text("origin")),
        [&state](std::string token, std::string path, std::string content, std::string revision,
            std::optional<nlohmann::json> metadata, std::optional<std::string> origin) {
            // A null metadata reads as none and is left out like an absent one.
            KnowledgeDocumentUpdateContentRequest request { std::move(content), std::move(revision),
                std::move(metadata), std::move(origin) };
            return with_locked_service(state, [&](KorvaneService const& service) {
                return knowledge_document_update_content(service, token, path, request);
            });
        }));

    table.add(command_row("korvane_knowledge_document_toggle_live_sync", CommandMode::Sync,
        command_args(text("accessToken"), text("path"), boolean("enabled")),
        [&state](std::string token, std::string path, bool enabled) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return knowledge_document_toggle_live_sync(service, token, path, enabled);
            });
        }));

    table.add(command_row("korvane_knowledge_document_brain_handoff", CommandMode::Sync,
        command_args(text("accessToken"), text("path"), optional_text("syncRootHtml")),
        [&state](std::string token, std::string path, std::optional<std::string> sync_root_html) {
            KnowledgeDocumentBrainHandoffRequest request { std::move(path), std::move(sync_root_html) };
            return with_locked_service(state, [&](KorvaneService const& service) {
                return knowledge_document_brain_handoff(service, token, request);
            });
        }));

    table.add(token_command_row("korvane_knowledge_folders", state, knowledge_folders));

    table.add(command_row("korvane_knowledge_folder_create", CommandMode::Sync,
        command_args(text("accessToken"), text("name"), record_list<KnowledgeFolderMemberInput>("members")),
        [&state](std::string token, std::string name, std::vector<KnowledgeFolderMemberInput> members) {
            KnowledgeFolderCreateRequest request { std::move(name), std::move(members) };
            return with_locked_service(
                state, [&](KorvaneService const& service) { return knowledge_folder_create(service, token, request); });
        }));

    table.add(command_row("korvane_knowledge_folder_update", CommandMode::Sync,
        command_args(text("accessToken"), text("folderId"), text("name")),
        [&state](std::string token, std::string folder_id, std::string name) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return knowledge_folder_update(service, token, folder_id, std::move(name));
            });
        }));

    table.add(id_command_row("korvane_knowledge_folder_delete", "folderId", state, knowledge_folder_delete));

    table.add(command_row("korvane_knowledge_folder_member_add_by_email", CommandMode::Sync,
        command_args(text("accessToken"), text("folderId"), text("email"), text("role")),
        [&state](std::string token, std::string folder_id, std::string email, std::string role) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return knowledge_folder_member_add_by_email(
                    service, token, folder_id, std::move(email), std::move(role));
            });
        }));

    table.add(command_row("korvane_knowledge_folder_member_update", CommandMode::Sync,
        command_args(text("accessToken"), text("folderId"), text("userId"), text("role")),
        [&state](std::string token, std::string folder_id, std::string user_id, std::string role) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return knowledge_folder_member_update(service, token, folder_id, user_id, std::move(role));
            });
        }));

    table.add(command_row("korvane_knowledge_folder_member_delete", CommandMode::Sync,
        command_args(text("accessToken"), text("folderId"), text("userId")),
        [&state](std::string token, std::string folder_id, std::string user_id) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return knowledge_folder_member_delete(service, token, folder_id, user_id);
            });
        }));

    table.add(command_row("korvane_create_file_drop", CommandMode::Sync,
        command_args(text("accessToken"), record_list<FileDropUploadFile>("files"), text("scope"),
            optional_text("destinationPath"), optional_text("instructions"), optional_text("idempotencyKey")),
        [&state](std::string token, std::vector<FileDropUploadFile> files, std::string scope,
            std::optional<std::string> destination_path, std::optional<std::string> instructions,
            std::optional<std::string> idempotency_key) {
            FileDropUploadRequest request { std::move(scope), std::move(destination_path), std::move(instructions),
                std::move(idempotency_key), std::move(files) };
            return with_locked_service(state,
                [&](KorvaneService const& service) { return create_file_drop(service, token, std::move(request)); });
        }));

    table.add(id_command_row("korvane_file_drop_status", "batchId", state, file_drop_status));
}

} // namespace korvane
