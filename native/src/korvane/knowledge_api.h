#pragma once

// The knowledge endpoints (tree, documents, folders and their members) and
// the file drops. Knowledge paths are cleaned by normalize_relative_path
// before anything is sent, then encoded segment by segment; ids go in as one
// encoded segment each.

#include "korvane/error.h"
#include "korvane/multipart.h"
#include "korvane/records/file_drop.h"
#include "korvane/records/knowledge.h"
#include "korvane/service.h"
#include "platform/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// GET /knowledge/tree?path={path}&depth={depth}; depth 1 when none is given.
Result<KnowledgeTree, KorvaneError> knowledge_tree(KorvaneService const& service, std::string_view access_token,
    std::string_view path, std::optional<std::uint32_t> depth);

// GET /knowledge/documents/{path}
Result<Document, KorvaneError> read_document_by_path(
    KorvaneService const& service, std::string_view access_token, std::string_view path);

// PUT /knowledge/documents/{path}/update
Result<KnowledgeDocumentUpdateResult, KorvaneError> knowledge_document_update_content(KorvaneService const& service,
    std::string_view access_token, std::string_view path, KnowledgeDocumentUpdateContentRequest const& request);

// PUT /knowledge/documents/{path}/live-sync
Result<KnowledgeDocumentToggleLiveSyncResult, KorvaneError> knowledge_document_toggle_live_sync(
    KorvaneService const& service, std::string_view access_token, std::string_view path, bool enabled);

// POST /knowledge/documents/brain-handoff; the path travels in the body as given.
Result<KnowledgeDocumentBrainHandoffResult, KorvaneError> knowledge_document_brain_handoff(
    KorvaneService const& service, std::string_view access_token, KnowledgeDocumentBrainHandoffRequest const& request);

Result<KnowledgeFoldersResponse, KorvaneError> knowledge_folders(
    KorvaneService const& service, std::string_view access_token);

Result<KnowledgeFolder, KorvaneError> knowledge_folder_create(
    KorvaneService const& service, std::string_view access_token, KnowledgeFolderCreateRequest const& request);

Result<KnowledgeFolder, KorvaneError> knowledge_folder_update(
    KorvaneService const& service, std::string_view access_token, std::string_view folder_id, std::string name);

Result<void, KorvaneError> knowledge_folder_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view folder_id);

Result<KnowledgeFolder, KorvaneError> knowledge_folder_member_update(KorvaneService const& service,
    std::string_view access_token, std::string_view folder_id, std::string_view user_id, std::string role);

Result<KnowledgeFolder, KorvaneError> knowledge_folder_member_add_by_email(KorvaneService const& service,
    std::string_view access_token, std::string_view folder_id, std::string email, std::string role);

Result<void, KorvaneError> knowledge_folder_member_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view folder_id, std::string_view user_id);

// The multipart body of a file drop: the text fields that are given, then one
// "files" part per file, in order.
MultipartBody file_drop_upload_body(std::string_view access_token, FileDropUploadRequest const& request);

// POST /file-drops as multipart/form-data. The files' bytes are released once
// the body is built, before the upload.
Result<FileDropBatch, KorvaneError> create_file_drop(
    KorvaneService const& service, std::string_view access_token, FileDropUploadRequest request);

// GET /file-drops/{batch id}
Result<FileDropBatch, KorvaneError> file_drop_status(
    KorvaneService const& service, std::string_view access_token, std::string_view batch_id);

} // namespace korvane
