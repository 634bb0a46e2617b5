#pragma once

#include "base/record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane {

// A document of the workspace attached to a chat message.
struct KorvaneDocument {
    std::string document_id;
    std::string path;
    std::string filename;
    std::string content_type;
    std::uint64_t size_bytes {};
    std::string status;

    // Read only inside ChatAttachmentRef; failure texts name it "struct variant ...".
    static constexpr std::string_view record_name = "variant ChatAttachmentRef::KorvaneDocument";
    static constexpr auto fields = std::tuple {
        field(&KorvaneDocument::document_id, "document_id"),
        field(&KorvaneDocument::path, "path"),
        field(&KorvaneDocument::filename, "filename"),
        field(&KorvaneDocument::content_type, "content_type"),
        field(&KorvaneDocument::size_bytes, "size_bytes"),
        field(&KorvaneDocument::status, "status"),
    };
};

// An uploaded file attached to a chat message.
struct FileAsset {
    std::string file_id;
    std::string pointer_id;
    std::string path;
    std::string filename;
    std::string content_type;
    std::uint64_t size_bytes {};
    std::string status;

    static constexpr std::string_view record_name = "variant ChatAttachmentRef::FileAsset";
    static constexpr auto fields = std::tuple {
        field(&FileAsset::file_id, "file_id"),
        field(&FileAsset::pointer_id, "pointer_id"),
        field(&FileAsset::path, "path"),
        field(&FileAsset::filename, "filename"),
        field(&FileAsset::content_type, "content_type"),
        field(&FileAsset::size_bytes, "size_bytes"),
        field(&FileAsset::status, "status"),
    };
};

// A chat attachment, tagged by its member `kind`: "korvane_document" or
// "file_asset". The one record with a reader of its own.
struct ChatAttachmentRef {
    std::variant<KorvaneDocument, FileAsset> value;

    // The name command argument kinds show it under.
    static constexpr std::string_view record_name = "ChatAttachmentRef";

    std::string_view kind() const { return value.index() == 0 ? "korvane_document" : "file_asset"; }
};

bool read_chat_attachment_ref(nlohmann::json& value, ChatAttachmentRef& out, DecodeError& error);
bool read_chat_attachment_ref(const nlohmann::json& value, ChatAttachmentRef& out, DecodeError& error);

template <> struct JsonCodec<ChatAttachmentRef> {
    template <class J> static bool read(J& value, ChatAttachmentRef& out, DecodeError& error)
    {
        return read_chat_attachment_ref(value, out, error);
    }
    static bool read_text(JsonTextReader& reader, ChatAttachmentRef& out)
    {
        return detail::read_text_via_value(reader, out);
    }
    // `kind` first, then the variant's fields in declaration order.
    static void write(JsonWriter& writer, const ChatAttachmentRef& ref)
    {
        writer.begin_object();
        writer.key("kind");
        writer.string(ref.kind());
        std::visit([&](const auto& variant) { write_record_fields(writer, variant); }, ref.value);
        writer.end_object();
    }
};

// The upload answer and each element of a message's `attachments`: the value
// is taken over. Command arguments: the shell's value is copied from.
inline DecodeResult<ChatAttachmentRef> decode_chat_attachment_ref(nlohmann::json&& value)
{
    return decode_value<ChatAttachmentRef>(std::move(value));
}

inline DecodeResult<ChatAttachmentRef> decode_chat_attachment_ref(const nlohmann::json& value)
{
    return decode_value<ChatAttachmentRef>(value);
}

// One file handed over by the page for upload; `bytes` is a JSON array of
// numbers 0 to 255, one per byte.
struct UploadFile {
    std::string name;
    std::string content_type;
    std::vector<std::uint8_t> bytes;
};

// The largest file an upload takes: the service refuses request bodies over
// 64 MiB, and 1 MiB is left for the form around the file.
inline constexpr std::size_t max_upload_file_bytes = std::size_t(63) << 20;

// "\"{name}\" is larger than 63 MiB, the largest file the Korvane server accepts."
inline std::string upload_too_large_message(std::string_view name)
{
    return "\"" + std::string(name) + "\" is larger than " + std::to_string(max_upload_file_bytes >> 20)
        + " MiB, the largest file the Korvane server accepts.";
}

inline constexpr auto upload_file_fields = std::tuple {
    field(&UploadFile::name, "name"),
    field(&UploadFile::content_type, "contentType"),
    field(&UploadFile::bytes, "bytes"),
};

// Argument `file` of the chat attachment upload.
struct ChatAttachmentUploadFile : UploadFile {
    static constexpr std::string_view record_name = "ChatAttachmentUploadFile";
    static constexpr auto fields = upload_file_fields;
};

// Each element of argument `files` of the file drop.
struct FileDropUploadFile : UploadFile {
    static constexpr std::string_view record_name = "FileDropUploadFile";
    static constexpr auto fields = upload_file_fields;
};

// A file dropped on the window, read from disk; the same shape as the upload
// files, so the page can hand it to either upload unchanged.
struct DroppedFilePayload : UploadFile {
    static constexpr std::string_view record_name = "DroppedFilePayload";
    static constexpr auto fields = upload_file_fields;
};

} // namespace korvane
