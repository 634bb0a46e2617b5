/*
 * Exposes the knowledge and file-drop API to the page. Each row declares its argument keys, and
 * its lambda receives the values in that same order, then either passes them on one by one or
 * packs them into a request record for one API call. Optional arguments stay optional all the way,
 * so the API function can tell an absent value from an empty one. Nothing is checked or defaulted
 * here beyond what the argument kinds do, and the result of the call is returned as it is.
 */
#include "lib/commands/knowledge.h"

#include "korvane/knowledge_api.h"
#include "lib/command_table.h"
#include "lib/commands/service_rows.h"

namespace korvane {

void register_knowledge_commands(CommandTable& table, AppState& state)
{
    ServiceRows const rows = service_rows(table, state);
    // An absent depth reaches `knowledge_tree` as an empty optional, not as 0; no default depth is
    // chosen here.
    table.add(
        rows.row("korvane_knowledge_tree", command_args(text("accessToken"), text("path"), optional_count("depth")),
            [](KorvaneService const& service, std::string token, std::string path, std::optional<std::uint32_t> depth) {
                return knowledge_tree(service, token, path, depth);
            }));

    table.add(rows.row("korvane_read_document_by_path", command_args(text("accessToken"), text("path")),
        [](KorvaneService const& service, std::string token, std::string path) {
            return read_document_by_path(service, token, path);
        }));

    // The path names the document and is passed apart; the other four values form the request.
    // "content" and "revision" are both strings and are matched by position twice, from the keys
    // to the lambda and from the lambda to the record's fields, so the three orders must change
    // together.
    table.add(rows.row("korvane_knowledge_document_update_content",
        command_args(text("accessToken"), text("path"), text("content"), text("revision"), optional_json("metadata"),
            optional_text("origin")),
        [](KorvaneService const& service, std::string token, std::string path, std::string content,
            std::string revision, std::optional<nlohmann::json> metadata, std::optional<std::string> origin) {
            // A null metadata reads as none and is left out like an absent one.
            KnowledgeDocumentUpdateContentRequest request { std::move(content), std::move(revision),
                std::move(metadata), std::move(origin) };
            return knowledge_document_update_content(service, token, path, request);
        }));

    table.add(rows.row("korvane_knowledge_document_toggle_live_sync",
        command_args(text("accessToken"), text("path"), boolean("enabled")),
        [](KorvaneService const& service, std::string token, std::string path, bool enabled) {
            return knowledge_document_toggle_live_sync(service, token, path, enabled);
        }));

    // Unlike the content update, this call has no separate path argument: the path is moved into
    // the request, next to the optional HTML.
    table.add(rows.row("korvane_knowledge_document_brain_handoff",
        command_args(text("accessToken"), text("path"), optional_text("syncRootHtml")),
        [](KorvaneService const& service, std::string token, std::string path,
            std::optional<std::string> sync_root_html) {
            KnowledgeDocumentBrainHandoffRequest request { std::move(path), std::move(sync_root_html) };
            return knowledge_document_brain_handoff(service, token, request);
        }));

    table.add(rows.token_row("korvane_knowledge_folders", knowledge_folders));

    // The folder is created with its members in one request, so the page needs no member call
    // afterwards for those it knows already.
    table.add(rows.row("korvane_knowledge_folder_create",
        command_args(text("accessToken"), text("name"), record_list<KnowledgeFolderMemberInput>("members")),
        [](KorvaneService const& service, std::string token, std::string name,
            std::vector<KnowledgeFolderMemberInput> members) {
            KnowledgeFolderCreateRequest request { std::move(name), std::move(members) };
            return knowledge_folder_create(service, token, request);
        }));

    // The folder id is lent to the call and the new name moved into it. Both are strings, so their
    // order in the keys and in the lambda must stay the same.
    table.add(
        rows.row("korvane_knowledge_folder_update", command_args(text("accessToken"), text("folderId"), text("name")),
            [](KorvaneService const& service, std::string token, std::string folder_id, std::string name) {
                return knowledge_folder_update(service, token, folder_id, std::move(name));
            }));

    table.add(rows.id_row("korvane_knowledge_folder_delete", "folderId", knowledge_folder_delete));

    // The person is named by email here, while the two member commands below take a user id. The
    // role is passed on as the text the page sent, without a check in this row.
    table.add(rows.row("korvane_knowledge_folder_member_add_by_email",
        command_args(text("accessToken"), text("folderId"), text("email"), text("role")),
        [](KorvaneService const& service, std::string token, std::string folder_id, std::string email,
            std::string role) {
            return knowledge_folder_member_add_by_email(service, token, folder_id, std::move(email), std::move(role));
        }));

    // Four strings in a row: token, folder, user, role. The compiler would accept any order of
    // them, so the keys and the parameters have to be compared by eye after a change.
    table.add(rows.row("korvane_knowledge_folder_member_update",
        command_args(text("accessToken"), text("folderId"), text("userId"), text("role")),
        [](KorvaneService const& service, std::string token, std::string folder_id, std::string user_id,
            std::string role) {
            return knowledge_folder_member_update(service, token, folder_id, user_id, std::move(role));
        }));

    table.add(rows.row("korvane_knowledge_folder_member_delete",
        command_args(text("accessToken"), text("folderId"), text("userId")),
        [](KorvaneService const& service, std::string token, std::string folder_id, std::string user_id) {
            return knowledge_folder_member_delete(service, token, folder_id, user_id);
        }));

    // The arguments and the record differ in order: "files" follows the access token among the
    // keys but is the last field of the request, after scope, destination, instructions and
    // idempotency key. The three optional texts share one type, so a slip between them would not
    // be caught by the compiler.
    table.add(rows.row("korvane_create_file_drop",
        command_args(text("accessToken"), record_list<FileDropUploadFile>("files"), text("scope"),
            optional_text("destinationPath"), optional_text("instructions"), optional_text("idempotencyKey")),
        [](KorvaneService const& service, std::string token, std::vector<FileDropUploadFile> files, std::string scope,
            std::optional<std::string> destination_path, std::optional<std::string> instructions,
            std::optional<std::string> idempotency_key) {
            FileDropUploadRequest request { std::move(scope), std::move(destination_path), std::move(instructions),
                std::move(idempotency_key), std::move(files) };
            return create_file_drop(service, token, std::move(request));
        }));

    // The batch id is the one value besides the access token, so the plain id row is enough.
    table.add(rows.id_row("korvane_file_drop_status", "batchId", file_drop_status));
}

} // namespace korvane
