#pragma once

#include "base/record.h"

#include <string>

namespace korvane {

// Argument `request` of the save-text-file command; its array form is
// [contents, extension, filename].
struct SaveTextFileRequest {
    std::string contents;
    std::string extension;
    std::string filename;

    static constexpr std::string_view record_name = "SaveTextFileRequest";
    static constexpr auto fields = std::tuple {
        field(&SaveTextFileRequest::contents, "contents"),
        field(&SaveTextFileRequest::extension, "extension"),
        field(&SaveTextFileRequest::filename, "filename"),
    };
};

} // namespace korvane
