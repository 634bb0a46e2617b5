/*
 * Describes pinned applications as plain records, each pairing its members with the keys they go
 * by in serialized form. The list response nests the single-application record, while the upsert
 * request has no id or timestamps, so a caller cannot supply them.
 */
#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct PinnedApplicationDto {
    std::string id;
    std::optional<std::string> document_id;
    std::string path;
    std::string title;
    std::string icon;
    // The braces make this 0 in a default-constructed record; without them it would be
    // indeterminate.
    std::int64_t position {};
    std::string created_at;
    std::string updated_at;

    static constexpr std::string_view record_name = "PinnedApplicationDto";
    // A member added above needs an entry here too, since this table is what ties it to a key.
    static constexpr auto fields = std::tuple {
        field(&PinnedApplicationDto::id, "id"),
        field(&PinnedApplicationDto::document_id, "document_id"),
        field(&PinnedApplicationDto::path, "path"),
        field(&PinnedApplicationDto::title, "title"),
        field(&PinnedApplicationDto::icon, "icon"),
        field(&PinnedApplicationDto::position, "position"),
        field(&PinnedApplicationDto::created_at, "created_at"),
        field(&PinnedApplicationDto::updated_at, "updated_at"),
    };
};

struct PinnedApplicationListResponse {
    std::vector<PinnedApplicationDto> applications;

    static constexpr std::string_view record_name = "PinnedApplicationListResponse";
    static constexpr auto fields = std::tuple {
        field(&PinnedApplicationListResponse::applications, "applications"),
    };
};

struct PinnedApplicationUpsertRequest {
    std::optional<std::string> document_id;
    std::string path;
    std::string title;
    std::string icon;
    // Optional so that "no position given" stays distinct from position 0.
    std::optional<std::int64_t> position;

    static constexpr std::string_view record_name = "PinnedApplicationUpsertRequest";
    // With document_id and position both empty, just path, title and icon are written.
    static constexpr auto fields = std::tuple {
        field(&PinnedApplicationUpsertRequest::document_id, "document_id").omitted_when_absent(),
        field(&PinnedApplicationUpsertRequest::path, "path"),
        field(&PinnedApplicationUpsertRequest::title, "title"),
        field(&PinnedApplicationUpsertRequest::icon, "icon"),
        field(&PinnedApplicationUpsertRequest::position, "position").omitted_when_absent(),
    };
};

} // namespace korvane
