#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// One named entry of a file dialog's type list; extensions without dots.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;

    bool operator==(FileFilter const&) const = default;
};

struct SaveDialogOptions {
    std::string title;
    std::string default_name;
    // None: every file is offered.
    std::optional<FileFilter> filter;
    // The folder the dialog starts in; none for the dialog's own choice.
    std::optional<std::filesystem::path> folder;

    bool operator==(SaveDialogOptions const&) const = default;
};

// Where the user chose to save.
struct SaveLocation {
    // None when the location is no local file (for example a remote folder
    // that the system cannot map to a path).
    std::optional<std::filesystem::path> path;
    // The location as the dialog names it.
    std::string uri;
};

// The shell's file dialogs.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Shows the save dialog and waits for the user's answer; none when the
    // dialog was cancelled. Blocks the calling thread, which must not be the
    // main (UI) thread.
    virtual std::optional<SaveLocation> save_file(SaveDialogOptions const& options) = 0;
};

} // namespace korvane
