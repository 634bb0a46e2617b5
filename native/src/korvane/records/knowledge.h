/*
 * These records carry knowledge folders, their file trees and single documents between the JSON
 * bodies and C++. A folder list leads to a folder with its members, a tree lists the entries under
 * a root, and a document is read by path together with a `revision` that the update request has a
 * place for. The results of an update or a live-sync toggle bring back a revision of their own.
 * Lists in answers may be missing and then read as empty, while the member list of a create
 * request has to be given. Key spelling is mixed, camelCase in some records and snake_case in
 * others, so take it from the table and never from the member name.
 */
#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The server's own camelCase keys (`userId`, `korvaneProjectId`, ...) are kept
// in both directions; each key has only the form given here.

struct KnowledgeFolderMember {
    // Read from and written as `userId`; a `user_id` key in the JSON does not fill it.
    std::string user_id;
    std::optional<std::string> email;
    std::string role;

    static constexpr std::string_view record_name = "KnowledgeFolderMember";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeFolderMember::user_id, "userId"),
        field(&KnowledgeFolderMember::email, "email"),
        field(&KnowledgeFolderMember::role, "role"),
    };
};

// A knowledge folder (file area) with its members.
struct KnowledgeFolder {
    // The table's order counts as well as its keys, because records also have an array form that
    // goes by position. Moving an entry changes what such an array means.
    std::string id;
    std::string name;
    std::string code;
    std::string path;
    std::string role;
    std::string status;
    // Optional, whereas the storage prefix after it is required, so code may meet a folder that
    // has a prefix but no project id.
    std::optional<std::string> korvane_project_id;
    std::string korvane_storage_prefix;
    // This and `purge_after` are plain text that is not parsed here. None means that the key was
    // absent or null; an empty string would count as a value.
    std::optional<std::string> trashed_at;
    std::optional<std::string> purge_after;
    // Defaulted, so an object without `members` gives an empty list. It is also the last of eleven
    // fields, so the array form may stop after ten elements; a required field added behind it
    // would end that.
    std::vector<KnowledgeFolderMember> members;

    static constexpr std::string_view record_name = "KnowledgeFolder";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeFolder::id, "id"),
        field(&KnowledgeFolder::name, "name"),
        field(&KnowledgeFolder::code, "code"),
        field(&KnowledgeFolder::path, "path"),
        field(&KnowledgeFolder::role, "role"),
        field(&KnowledgeFolder::status, "status"),
        field(&KnowledgeFolder::korvane_project_id, "korvaneProjectId"),
        field(&KnowledgeFolder::korvane_storage_prefix, "korvaneStoragePrefix"),
        field(&KnowledgeFolder::trashed_at, "trashedAt"),
        field(&KnowledgeFolder::purge_after, "purgeAfter"),
        field(&KnowledgeFolder::members, "members").defaulted(),
    };
};

// With its only field defaulted, an empty object {} reads as a response with no folders and not as
// a failure. Callers cannot tell a missing list from an empty one.
struct KnowledgeFoldersResponse {
    std::vector<KnowledgeFolder> folders;

    static constexpr std::string_view record_name = "KnowledgeFoldersResponse";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeFoldersResponse::folders, "folders").defaulted(),
    };
};

// One file or folder of the tree; `type` is passed through unchecked.
struct KnowledgeTreeEntry {
    std::string name;
    std::string path;
    std::string type;
    // None means the size was not given, which differs from 0, the size of an empty file. Keep the
    // two apart when showing or adding up sizes.
    std::optional<std::uint64_t> size_bytes;
    // The key here is `updated_at`, while the same member of `Document` is read from `updatedAt`.
    // Copying a table line from one record to the other would leave the value unset without a
    // failure, as the field is optional.
    std::optional<std::string> updated_at;
    std::optional<std::string> content_type;

    static constexpr std::string_view record_name = "KnowledgeTreeEntry";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeTreeEntry::name, "name"),
        field(&KnowledgeTreeEntry::path, "path"),
        field(&KnowledgeTreeEntry::type, "type"),
        field(&KnowledgeTreeEntry::size_bytes, "size_bytes"),
        field(&KnowledgeTreeEntry::updated_at, "updated_at"),
        field(&KnowledgeTreeEntry::content_type, "content_type"),
    };
};

struct KnowledgeTree {
    std::string root;
    // A flat list in which each entry has its own `path`; entries hold no children, so any nesting
    // has to be worked out from the paths. A missing list reads as empty.
    std::vector<KnowledgeTreeEntry> entries;

    static constexpr std::string_view record_name = "KnowledgeTree";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeTree::root, "root"),
        field(&KnowledgeTree::entries, "entries").defaulted(),
    };
};

// A knowledge document read by its path.
struct Document {
    std::string id;
    std::string path;
    std::string title;
    std::string content;
    // Opaque text: nothing here orders or counts revisions, so hand it on unchanged.
    std::string revision;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
    // Held as raw JSON because its shape is not fixed here; code that looks inside must check the
    // types itself. The nlohmann type reaches this header through base/record.h.
    std::optional<nlohmann::json> metadata;

    static constexpr std::string_view record_name = "Document";
    static constexpr auto fields = std::tuple {
        field(&Document::id, "id"),
        field(&Document::path, "path"),
        field(&Document::title, "title"),
        field(&Document::content, "content"),
        field(&Document::revision, "revision"),
        field(&Document::created_at, "createdAt"),
        field(&Document::updated_at, "updatedAt"),
        field(&Document::metadata, "metadata"),
    };
};

// Does not repeat the content that was written, only `content_sha256`. A caller that goes on
// editing should take `revision` from here, since the one it read before belongs to the earlier
// state.
struct KnowledgeDocumentUpdateResult {
    std::string id;
    std::string path;
    std::string revision;
    std::string content_sha256;
    std::string source;
    std::optional<nlohmann::json> metadata;

    static constexpr std::string_view record_name = "KnowledgeDocumentUpdateResult";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeDocumentUpdateResult::id, "id"),
        field(&KnowledgeDocumentUpdateResult::path, "path"),
        field(&KnowledgeDocumentUpdateResult::revision, "revision"),
        field(&KnowledgeDocumentUpdateResult::content_sha256, "content_sha256"),
        field(&KnowledgeDocumentUpdateResult::source, "source"),
        field(&KnowledgeDocumentUpdateResult::metadata, "metadata"),
    };
};

// Returns the resulting `live_sync` state along with a revision, so a caller holding the document
// can renew both from one answer.
struct KnowledgeDocumentToggleLiveSyncResult {
    std::string id;
    std::string path;
    std::string revision;
    bool live_sync {};

    static constexpr std::string_view record_name = "KnowledgeDocumentToggleLiveSyncResult";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeDocumentToggleLiveSyncResult::id, "id"),
        field(&KnowledgeDocumentToggleLiveSyncResult::path, "path"),
        field(&KnowledgeDocumentToggleLiveSyncResult::revision, "revision"),
        field(&KnowledgeDocumentToggleLiveSyncResult::live_sync, "live_sync"),
    };
};

struct KnowledgeDocumentBrainHandoffResult {
    std::string conversation_id;

    static constexpr std::string_view record_name = "KnowledgeDocumentBrainHandoffResult";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeDocumentBrainHandoffResult::conversation_id, "conversation_id"),
    };
};

// One member asked for in a new folder, by user id or by e-mail address (or,
// as the reader allows, by neither). Leaves out what was not given.
struct KnowledgeFolderMemberInput {
    // Dropped from the body when unset, not written as null. A member given by e-mail alone is
    // sent with just the keys `email` and `role`.
    std::optional<std::string> user_id;
    std::optional<std::string> email;
    std::string role;

    static constexpr std::string_view record_name = "KnowledgeFolderMemberInput";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeFolderMemberInput::user_id, "userId").omitted_when_absent(),
        field(&KnowledgeFolderMemberInput::email, "email").omitted_when_absent(),
        field(&KnowledgeFolderMemberInput::role, "role"),
    };
};

struct KnowledgeFolderCreateRequest {
    std::string name;
    // Not defaulted, in contrast to `KnowledgeFolder::members`: a request read from JSON must have
    // the key, and a folder without further members is asked for with an empty list.
    std::vector<KnowledgeFolderMemberInput> members;

    static constexpr std::string_view record_name = "KnowledgeFolderCreateRequest";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeFolderCreateRequest::name, "name"),
        field(&KnowledgeFolderCreateRequest::members, "members"),
    };
};

struct KnowledgeDocumentBrainHandoffRequest {
    std::string path;
    // When unset the key is missing from the body, so the receiver sees only `path`. An empty
    // string is a set value and is still written.
    std::optional<std::string> sync_root_html;

    static constexpr std::string_view record_name = "KnowledgeDocumentBrainHandoffRequest";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeDocumentBrainHandoffRequest::path, "path"),
        field(&KnowledgeDocumentBrainHandoffRequest::sync_root_html, "sync_root_html").omitted_when_absent(),
    };
};

// States the wanted state instead of asking for a flip, so sending the same request twice asks for
// the same result.
struct KnowledgeDocumentToggleLiveSyncRequest {
    bool enabled {};

    static constexpr std::string_view record_name = "KnowledgeDocumentToggleLiveSyncRequest";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeDocumentToggleLiveSyncRequest::enabled, "enabled"),
    };
};

struct KnowledgeDocumentUpdateContentRequest {
    std::string content;
    // Required next to `content`, so an update has to name a revision, normally the one that came
    // with the document being edited.
    std::string revision;
    // Left out when unset, so a change of the text alone does not send a null for the metadata.
    // The same holds for `origin`.
    std::optional<nlohmann::json> metadata;
    std::optional<std::string> origin;

    static constexpr std::string_view record_name = "KnowledgeDocumentUpdateContentRequest";
    static constexpr auto fields = std::tuple {
        field(&KnowledgeDocumentUpdateContentRequest::content, "content"),
        field(&KnowledgeDocumentUpdateContentRequest::revision, "revision"),
        field(&KnowledgeDocumentUpdateContentRequest::metadata, "metadata").omitted_when_absent(),
        field(&KnowledgeDocumentUpdateContentRequest::origin, "origin").omitted_when_absent(),
    };
};

} // namespace korvane
