#pragma once

#include "base/record.h"
#include "korvane/records/attachments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// One file of a file-drop batch; only `status` is always there.
struct FileDropFile {
    std::optional<std::string> id;
    std::optional<std::string> filename;
    std::optional<std::string> original_filename;
    std::optional<std::string> name;
    std::string status;
    std::optional<std::string> path;
    std::optional<std::string> raw_path;
    std::optional<std::string> error;
    std::optional<std::string> error_message;
    std::optional<std::string> error_code;
    std::optional<std::uint64_t> size_bytes;
    std::optional<std::string> content_type;

    static constexpr std::string_view record_name = "FileDropFile";
    static constexpr auto fields = std::tuple {
        field(&FileDropFile::id, "id"),
        field(&FileDropFile::filename, "filename"),
        field(&FileDropFile::original_filename, "original_filename"),
        field(&FileDropFile::name, "name"),
        field(&FileDropFile::status, "status"),
        field(&FileDropFile::path, "path"),
        field(&FileDropFile::raw_path, "raw_path"),
        field(&FileDropFile::error, "error"),
        field(&FileDropFile::error_message, "error_message"),
        field(&FileDropFile::error_code, "error_code"),
        field(&FileDropFile::size_bytes, "size_bytes"),
        field(&FileDropFile::content_type, "content_type"),
    };
};

// A file-drop batch and the state of its files. `files` is not the last
// field, so the array form still needs all seven elements.
struct FileDropBatch {
    std::string batch_id;
    std::string status;
    std::string scope;
    std::string destination_path;
    std::vector<FileDropFile> files;
    std::string created_at;
    std::string updated_at;

    static constexpr std::string_view record_name = "FileDropBatch";
    static constexpr auto fields = std::tuple {
        field(&FileDropBatch::batch_id, "batch_id"),
        field(&FileDropBatch::status, "status"),
        field(&FileDropBatch::scope, "scope"),
        field(&FileDropBatch::destination_path, "destination_path"),
        field(&FileDropBatch::files, "files").defaulted(),
        field(&FileDropBatch::created_at, "created_at"),
        field(&FileDropBatch::updated_at, "updated_at"),
    };
};

// Sent as a multipart body: the text fields that are given, in this order,
// then one file part per element of `files`.
struct FileDropUploadRequest {
    std::string scope;
    std::optional<std::string> destination_path;
    std::optional<std::string> instructions;
    std::optional<std::string> idempotency_key;
    std::vector<FileDropUploadFile> files;

    static constexpr std::string_view record_name = "FileDropUploadRequest";
    static constexpr auto fields = std::tuple {
        field(&FileDropUploadRequest::scope, "scope"),
        field(&FileDropUploadRequest::destination_path, "destination_path"),
        field(&FileDropUploadRequest::instructions, "instructions"),
        field(&FileDropUploadRequest::idempotency_key, "idempotency_key"),
        field(&FileDropUploadRequest::files, "files"),
    };
};

} // namespace korvane
