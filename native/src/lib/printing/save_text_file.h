#pragma once

#include "korvane/records/save_text_file.h"
#include "platform/dialogs.h"
#include "platform/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The default name the save dialog offers: ASCII letters, digits, "-", "."
// and "_" stay, white space becomes a space and every other character "-";
// spaces, "-" and "." go from both ends; at most 120 characters; "document"
// or "document.{extension}" when nothing is left.
std::string sanitize_save_filename(std::string_view filename, std::string_view extension);

// The dialog's one filter for an extension (white space, leading dots and case
// ignored): HTML, Markdown, or none.
std::optional<FileFilter> save_dialog_filter(std::string_view extension);

// Title "Save file", the sanitized default name, the extension's filter.
SaveDialogOptions save_dialog_options(SaveTextFileRequest const& request);

// korvane_save_text_file: true when written, false when the dialog was
// cancelled; failures are plain texts. Blocks the calling task while the
// dialog is open.
Result<bool, std::string> save_text_file(Dialogs& dialogs, SaveTextFileRequest const& request);

} // namespace korvane
