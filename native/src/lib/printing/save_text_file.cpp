/*
 * Asks the user for a place to save a text and writes it there. The request's file name is first
 * reduced to a plain default name, and its extension picks the dialog's filter. save_text_file
 * keeps three results apart: written, cancelled, and failed with a text.
 */
#include "lib/printing/save_text_file.h"

#include "base/file_descriptor.h"
#include "base/text.h"
#include "lib/printing/os_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr std::size_t default_name_limit = 120;

// Trimmed of white space, then of every leading ".".
std::string_view bare_extension(std::string_view extension)
{
    // White space goes first, as it would otherwise hide the dots: " ..md " becomes "md". An
    // extension of dots alone comes out empty.
    std::string_view bare = trim_unicode_whitespace(extension);
    while (!bare.empty() && bare.front() == '.')
        bare.remove_prefix(1);
    return bare;
}

bool is_kept_name_character(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.'
        || c == '_';
}

bool is_trimmed_name_character(char c)
{
    return c == ' ' || c == '-' || c == '.';
}

Result<void, std::string> write_whole_file(std::filesystem::path const& path, std::string_view contents)
{
    // An existing file is emptied and written in place. The process's umask narrows the mode 0666
    // of a new one.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.is_open())
        return os_error_text(errno);
    // write may stop short, so each round goes on from the bytes already taken; an interrupted
    // call is repeated at the same offset.
    for (std::size_t written = 0; written < contents.size();) {
        ssize_t n = ::write(file.get(), contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error_text(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // A write error may surface only on close, so success is reported after it.
    if (file.close() != 0)
        return os_error_text(errno);
    return {};
}

} // namespace

std::string sanitize_save_filename(std::string_view filename, std::string_view extension)
{
    // Every mapped character is ASCII, so bytes count characters below.
    std::string mapped;
    mapped.reserve(filename.size());
    for (std::size_t offset = 0; offset < filename.size();) {
        char32_t c = next_code_point(filename, offset);
        if (is_kept_name_character(c))
            mapped += static_cast<char>(c);
        else if (is_unicode_whitespace(c))
            mapped += ' ';
        else
            mapped += '-';
    }
    // "../Notes: March.md" is mapped to "..-Notes- March.md" and trimmed to "Notes- March.md":
    // path separators are gone and the name cannot start with a dot.
    std::size_t start = 0;
    std::size_t end = mapped.size();
    while (start < end && is_trimmed_name_character(mapped[start]))
        ++start;
    while (end > start && is_trimmed_name_character(mapped[end - 1]))
        --end;
    if (start == end) {
        std::string_view bare = bare_extension(extension);
        return bare.empty() ? std::string("document") : "document." + std::string(bare);
    }
    return mapped.substr(start, std::min(end - start, default_name_limit));
}

std::optional<FileFilter> save_dialog_filter(std::string_view extension)
{
    // A copy, because the loop below lowers its letters in place; only ASCII letters change.
    std::string kind(bare_extension(extension));
    for (char& c : kind) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (kind == "html" || kind == "htm")
        return FileFilter { "HTML", { "html", "htm" } };
    if (kind == "md" || kind == "markdown")
        return FileFilter { "Markdown", { "md", "markdown" } };
    return std::nullopt;
}

SaveDialogOptions save_dialog_options(SaveTextFileRequest const& request)
{
    return SaveDialogOptions {
        .title = "Save file",
        .default_name = sanitize_save_filename(request.filename, request.extension),
        .filter = save_dialog_filter(request.extension),
        .folder = std::nullopt,
    };
}

Result<bool, std::string> save_text_file(Dialogs& dialogs, SaveTextFileRequest const& request)
{
    auto location = dialogs.save_file(save_dialog_options(request));
    // No location means the user cancelled, which is an answer and not a failure.
    if (!location)
        return false;
    // The dialog may return a location without a local path, and a relative one would depend on
    // the process's working folder.
    if (!location->path || location->path->empty() || location->path->is_relative())
        return std::string("Choose a local file path to save this document.");
    if (auto written = write_whole_file(*location->path, request.contents); !written)
        return std::move(written).error();
    return true;
}

} // namespace korvane
