/*
 * Sends the knowledge requests (tree, documents, folders and their members) and the file-drop
 * uploads. Document paths are normalized and then encoded, while folder, user and batch ids are
 * each encoded as a single segment; a failure in either step is returned before anything is sent.
 * JSON calls then hand the finished path to the service with the record to decode. An upload
 * instead checks the file sizes, builds a multipart body and frees the request's files before it
 * is sent.
 */
#include "korvane/knowledge_api.h"

#include "korvane/paths.h"

namespace korvane {

namespace {

// The path cleaned and encoded for a URL, or the invalid_path error.
Result<std::string, KorvaneError> encoded_knowledge_path(std::string_view path)
{
    // Normalizing has to come before encoding: it works on the plain path, and its separators and
    // special characters could no longer be told apart once encoded.
    auto normalized = normalize_relative_path(path);
    if (!normalized)
        return std::move(normalized).error();
    return encode_path(*normalized);
}

// The suffix is added after the encoding, so its "/" stays a separator: "plan.md" with "/update"
// gives /knowledge/documents/plan.md/update. Without a suffix the path names the document itself.
Result<std::string, KorvaneError> document_path(std::string_view path, std::string_view suffix = {})
{
    auto encoded = encoded_knowledge_path(path);
    if (!encoded)
        return std::move(encoded).error();
    return "/knowledge/documents/" + *encoded + std::string(suffix);
}

Result<std::string, KorvaneError> folder_path(std::string_view folder_id)
{
    auto segment = id_segment(folder_id, "folderId");
    if (!segment)
        return std::move(segment).error();
    return "/knowledge/folders/" + *segment;
}

// Checks the folder id first, so when both ids are bad the caller sees the folder's error. Ids
// "f1" and "u1" give /knowledge/folders/f1/members/u1.
Result<std::string, KorvaneError> member_path(std::string_view folder_id, std::string_view user_id)
{
    auto folder = folder_path(folder_id);
    if (!folder)
        return folder;
    // The failed folder result above could be returned whole, having this function's own type;
    // here, too, only the error matters and is moved out.
    auto user = id_segment(user_id, "userId");
    if (!user)
        return std::move(user).error();
    return *folder + "/members/" + *user;
}

struct FolderRenameBody {
    std::string name;

    static constexpr std::string_view record_name = "FolderRenameBody";
    static constexpr auto fields = std::tuple { field(&FolderRenameBody::name, "name") };
};

// Holds the role alone, because the user is already named by the path; MemberByEmailBody has to
// carry the person as well.
struct MemberRoleBody {
    std::string role;

    static constexpr std::string_view record_name = "MemberRoleBody";
    static constexpr auto fields = std::tuple { field(&MemberRoleBody::role, "role") };
};

struct MemberByEmailBody {
    std::string email;
    std::string role;

    static constexpr std::string_view record_name = "MemberByEmailBody";
    static constexpr auto fields = std::tuple {
        field(&MemberByEmailBody::email, "email"),
        field(&MemberByEmailBody::role, "role"),
    };
};

} // namespace

Result<KnowledgeTree, KorvaneError> knowledge_tree(KorvaneService const& service, std::string_view access_token,
    std::string_view path, std::optional<std::uint32_t> depth)
{
    auto encoded = encoded_knowledge_path(path);
    if (!encoded)
        return std::move(encoded).error();
    // Only a missing depth becomes 1; a given 0 is sent as 0. The path "notes" without a depth
    // asks for /knowledge/tree?path=notes&depth=1. This call and knowledge_folders pass
    // ResponseSize::Workspace, while the other reads here keep the service's default.
    return service.get_json<KnowledgeTree>(
        "/knowledge/tree?path=" + *encoded + "&depth=" + std::to_string(depth.value_or(1)), access_token,
        ResponseSize::Workspace);
}

Result<Document, KorvaneError> read_document_by_path(
    KorvaneService const& service, std::string_view access_token, std::string_view path)
{
    auto url_path = document_path(path);
    if (!url_path)
        return std::move(url_path).error();
    return service.get_json<Document>(*url_path, access_token);
}

Result<KnowledgeDocumentUpdateResult, KorvaneError> knowledge_document_update_content(KorvaneService const& service,
    std::string_view access_token, std::string_view path, KnowledgeDocumentUpdateContentRequest const& request)
{
    auto url_path = document_path(path, "/update");
    if (!url_path)
        return std::move(url_path).error();
    return service.put_json<KnowledgeDocumentUpdateResult>(*url_path, access_token, request);
}

Result<KnowledgeDocumentToggleLiveSyncResult, KorvaneError> knowledge_document_toggle_live_sync(
    KorvaneService const& service, std::string_view access_token, std::string_view path, bool enabled)
{
    auto url_path = document_path(path, "/live-sync");
    if (!url_path)
        return std::move(url_path).error();
    return service.put_json<KnowledgeDocumentToggleLiveSyncResult>(
        *url_path, access_token, KnowledgeDocumentToggleLiveSyncRequest { enabled });
}

Result<KnowledgeDocumentBrainHandoffResult, KorvaneError> knowledge_document_brain_handoff(
    KorvaneService const& service, std::string_view access_token, KnowledgeDocumentBrainHandoffRequest const& request)
{
    return service.post_json<KnowledgeDocumentBrainHandoffResult>(
        "/knowledge/documents/brain-handoff", access_token, request);
}

Result<KnowledgeFoldersResponse, KorvaneError> knowledge_folders(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<KnowledgeFoldersResponse>("/knowledge/folders", access_token, ResponseSize::Workspace);
}

Result<KnowledgeFolder, KorvaneError> knowledge_folder_create(
    KorvaneService const& service, std::string_view access_token, KnowledgeFolderCreateRequest const& request)
{
    return service.post_json<KnowledgeFolder>("/knowledge/folders", access_token, request);
}

Result<KnowledgeFolder, KorvaneError> knowledge_folder_update(
    KorvaneService const& service, std::string_view access_token, std::string_view folder_id, std::string name)
{
    auto path = folder_path(folder_id);
    if (!path)
        return std::move(path).error();
    // Only the name is in the body, so this call can rename a folder but change nothing else about
    // it.
    return service.patch_json<KnowledgeFolder>(*path, access_token, FolderRenameBody { std::move(name) });
}

Result<void, KorvaneError> knowledge_folder_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view folder_id)
{
    auto path = folder_path(folder_id);
    if (!path)
        return std::move(path).error();
    return service.delete_json(*path, access_token);
}

Result<KnowledgeFolder, KorvaneError> knowledge_folder_member_update(KorvaneService const& service,
    std::string_view access_token, std::string_view folder_id, std::string_view user_id, std::string role)
{
    auto path = member_path(folder_id, user_id);
    if (!path)
        return std::move(path).error();
    return service.put_json<KnowledgeFolder>(*path, access_token, MemberRoleBody { std::move(role) });
}

// For a person whose user id the caller does not have. The address travels in the body and not in
// the path, so only the folder id needs encoding.
Result<KnowledgeFolder, KorvaneError> knowledge_folder_member_add_by_email(KorvaneService const& service,
    std::string_view access_token, std::string_view folder_id, std::string email, std::string role)
{
    auto path = folder_path(folder_id);
    if (!path)
        return std::move(path).error();
    return service.put_json<KnowledgeFolder>(
        *path + "/members/by-email", access_token, MemberByEmailBody { std::move(email), std::move(role) });
}

Result<void, KorvaneError> knowledge_folder_member_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view folder_id, std::string_view user_id)
{
    auto path = member_path(folder_id, user_id);
    if (!path)
        return std::move(path).error();
    return service.delete_json(*path, access_token);
}

// Builds the form without sending it and without checking sizes; create_file_drop does both around
// this call.
MultipartBody file_drop_upload_body(std::string_view access_token, FileDropUploadRequest const& request)
{
    MultipartForm form;
    form.add_field("scope", request.scope);
    // An optional value that is none adds no part at all, whereas one that is set to an empty text
    // still adds its field.
    if (request.destination_path)
        form.add_field("destination_path", *request.destination_path);
    if (request.instructions)
        form.add_field("instructions", *request.instructions);
    if (request.idempotency_key)
        form.add_field("idempotency_key", *request.idempotency_key);
    // Every file is a part of the same name, "files", in the order of the request; a request
    // without files gives a form with fields only.
    for (auto const& file : request.files)
        form.add_file("files", file.name, file.content_type, as_text(file.bytes));
    return form.build(multipart_boundary(file_drop_boundary_prefix, access_token));
}

// Takes the request by value so that it can free the files early. A caller should move its request
// in, or its own copy stays in memory during the upload.
Result<FileDropBatch, KorvaneError> create_file_drop(
    KorvaneService const& service, std::string_view access_token, FileDropUploadRequest request)
{
    // Runs before the body is built, so one file over the limit fails the whole upload without the
    // cost of copying the others. The limit applies to each file by itself, and a file of exactly
    // max_upload_file_bytes passes.
    for (auto const& file : request.files)
        if (file.bytes.size() > max_upload_file_bytes)
            return KorvaneError::backend(upload_too_large_message(file.name));
    auto body = file_drop_upload_body(access_token, request);
    // The body holds the bytes now; one copy of large files in memory is enough.
    request.files = {};
    return service.post_multipart<FileDropBatch>("/file-drops", access_token, std::move(body), DecodeFamily::FileDrop);
}

Result<FileDropBatch, KorvaneError> file_drop_status(
    KorvaneService const& service, std::string_view access_token, std::string_view batch_id)
{
    auto segment = id_segment(batch_id, "batchId");
    if (!segment)
        return std::move(segment).error();
    // Decodes the same record that create_file_drop returns, so a caller can follow a batch with
    // one type from upload onwards.
    return service.get_json<FileDropBatch>("/file-drops/" + *segment, access_token);
}

} // namespace korvane
