#pragma once

#include "base/record.h"

#include <optional>
#include <string>

namespace korvane {

// Argument `request` of the print command; its array form holds two to five
// values: [html, title, selfPrint, paperWidthPx, paperHeightPx].
struct PrintDocumentRequest {
    std::string html;
    std::string title;
    // False: print once the page has loaded; true: once it first sets a non-empty title.
    bool self_print { false };
    // CSS pixels; used only for a self-print.
    std::optional<double> paper_width_px {};
    std::optional<double> paper_height_px {};

    static constexpr std::string_view record_name = "PrintDocumentRequest";
    static constexpr auto fields = std::tuple {
        field(&PrintDocumentRequest::html, "html"),
        field(&PrintDocumentRequest::title, "title"),
        field(&PrintDocumentRequest::self_print, "selfPrint").defaulted(),
        field(&PrintDocumentRequest::paper_width_px, "paperWidthPx").defaulted(),
        field(&PrintDocumentRequest::paper_height_px, "paperHeightPx").defaulted(),
    };
};

} // namespace korvane
