/*
 * Turns a list of dropped paths into payloads of name, content type and bytes for the page. The
 * registry is asked about a path first; then the file is checked, opened, checked again through
 * its descriptor and read in chunks. One byte allowance runs through the whole call and shrinks
 * with every chunk, so the limit covers the files together. The first failure returns at once with
 * a message that names the path for display, and the payloads read so far are discarded.
 */
#include "lib/commands/dropped_files.h"

#include "base/file_descriptor.h"
#include "base/text.h"
#include "lib/command_table.h"
#include "lib/dropped_file_registry.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// The text after the last '/', or empty when the path ends in '/' (or is empty).
std::string_view last_component(std::string_view path)
{
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string not_a_file(std::string_view path)
{
    return display_dropped_path(path) + " is not a file.";
}

std::string unable_to_read(std::string_view path, int error)
{
    return "Unable to read " + display_dropped_path(path) + ": " + std::strerror(error);
}

std::string too_large(std::string_view path, std::uint64_t limit)
{
    constexpr std::uint64_t megabyte = 1024 * 1024;
    // Whole megabytes are shown as such, any other limit to the byte: 104857600 gives "100 MB",
    // 1500 gives "1500 bytes".
    std::string amount
        = limit % megabyte == 0 ? std::to_string(limit / megabyte) + " MB" : std::to_string(limit) + " bytes";
    return display_dropped_path(path) + " is too large: dropped files are read up to " + amount + " at a time.";
}

bool is_regular_file(std::string const& path)
{
    struct stat info { };
    // stat follows symbolic links, so a link to a regular file passes. A failed stat counts as
    // "no", which is why a missing path is reported as not a file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// One file, counted against what is left of the call's limit.
Result<DroppedFilePayload, std::string> read_dropped_file(
    std::string const& path, std::uint64_t& remaining, std::uint64_t limit)
{
    // Checked before the open, so that a folder or a missing path gets the plain "is not a file."
    // text and not a system error.
    if (!is_regular_file(path))
        return not_a_file(path);

    DroppedFilePayload payload;
    std::string_view component = last_component(path);
    // A name that is not valid UTF-8 is replaced, not repaired. The content type is taken from the
    // replacement, which has no suffix, so such a file goes out as "application/octet-stream"
    // whatever its real ending.
    payload.name = !component.empty() && is_valid_utf8(component) ? std::string(component) : "dropped-file";
    payload.content_type = infer_dropped_file_content_type(payload.name);

    // Non-blocking, so that a path swapped for a pipe since the check cannot
    // hold the command thread; the descriptor is checked again below.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return unable_to_read(path, errno);
    struct stat info { };
    if (::fstat(file.get(), &info) != 0)
        return unable_to_read(path, errno);
    if (!S_ISREG(info.st_mode))
        return not_a_file(path);
    // Refuses by size before memory is reserved, so the reservation below never exceeds what is
    // left. With a limit of 100 bytes and files of 60 and 50, the first leaves 40 and the second
    // fails here, with a message that names the full 100.
    if (static_cast<std::uint64_t>(info.st_size) > remaining)
        return too_large(path, limit);

    payload.bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<std::uint8_t, 64 * 1024> chunk {};
    for (;;) {
        ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            // A signal arrived before any byte was read; trying again loses nothing.
            if (errno == EINTR)
                continue;
            return unable_to_read(path, errno);
        }
        if (got == 0)
            break;
        // The size may have been wrong (a growing file, a file of /proc).
        if (static_cast<std::uint64_t>(got) > remaining)
            return too_large(path, limit);
        // The caller's counter is lowered, so the next file starts with what this one left.
        remaining -= static_cast<std::uint64_t>(got);
        payload.bytes.insert(payload.bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return payload;
}

// The first matching suffix decides.
struct SuffixType {
    std::string_view suffix;
    std::string_view content_type;
};

constexpr std::array<SuffixType, 18> suffix_types { {
    { ".csv", "text/csv" },
    { ".md", "text/markdown" },
    { ".markdown", "text/markdown" },
    { ".mdx", "text/markdown" },
    { ".html", "text/html" },
    { ".htm", "text/html" },
    { ".json", "application/json" },
    { ".yaml", "application/yaml" },
    { ".yml", "application/yaml" },
    { ".png", "image/png" },
    { ".jpg", "image/jpeg" },
    { ".jpeg", "image/jpeg" },
    { ".gif", "image/gif" },
    { ".webp", "image/webp" },
    { ".pdf", "application/pdf" },
    { ".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
    { ".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
    { ".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" },
} };

} // namespace

std::string display_dropped_path(std::string_view path)
{
    std::string_view component = last_component(path);
    if (!component.empty() && is_valid_utf8(component))
        return std::string(component);
    return to_utf8_lossy(path);
}

std::string infer_dropped_file_content_type(std::string_view name)
{
    std::string lowered(trim_unicode_whitespace(name));
    // Only ASCII letters are lowered, which is enough for the suffixes in the table and does not
    // depend on the locale: " Report.PDF " becomes "report.pdf" and matches ".pdf".
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (auto const& entry : suffix_types) {
        // Each suffix has its one dot at the front, so none is the ending of another and "a.mdx"
        // cannot match ".md". A new entry with a second dot would make the order matter.
        if (std::string_view(lowered).ends_with(entry.suffix))
            return std::string(entry.content_type);
    }
    return "application/octet-stream";
}

Result<std::vector<DroppedFilePayload>, std::string> read_dropped_files(
    DroppedFileRegistry const& registry, std::vector<std::string> const& paths, std::uint64_t limit)
{
    std::vector<DroppedFilePayload> payloads;
    payloads.reserve(paths.size());
    std::uint64_t remaining = limit;
    for (auto const& path : paths) {
        // Asked before the file system is touched, so the answer for an unknown path does not
        // depend on whether it exists.
        if (!registry.was_dropped(path))
            return not_a_file(path);
        auto payload = read_dropped_file(path, remaining, limit);
        if (!payload)
            return std::move(payload).error();
        payloads.push_back(std::move(payload).value());
    }
    return payloads;
}

// The command passes no limit and so gets the default one. The row holds the registry by
// reference, which must outlive the table.
void register_dropped_file_commands(CommandTable& table, DroppedFileRegistry const& registry)
{
    table.add(command_row("korvane_read_dropped_files", CommandMode::Sync, command_args(string_list("paths")),
        [&registry](std::vector<std::string> paths) { return read_dropped_files(registry, paths); }));
}

} // namespace korvane
