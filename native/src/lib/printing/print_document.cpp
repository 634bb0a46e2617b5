/*
 * Turns a print request into an HTML file in the cache's print folder and a window that shows it.
 * DocumentPrinter::print goes from stamp to temporary file, final name, URL and window, and a
 * failing step returns its text and ends the run. The stamp that won the file name also labels the
 * window. From then on the window's handlers have control: a finished load, or the first non-empty
 * title of a self-print, starts the print and then the close watcher. Shared between calls are the
 * last stamp, under a mutex, and each self-print window's printed flag.
 */
#include "lib/printing/print_document.h"

#include "base/file_descriptor.h"
#include "base/text.h"
#include "lib/printing/os_error.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace korvane {

namespace {

bool is_ascii_alphanumeric(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The bytes a file: URL path keeps as they are.
bool is_url_path_byte(unsigned char c)
{
    if (is_ascii_alphanumeric(c))
        return true;
    // "%", "?" and "#" are not in the list, so a file name holding one cannot be read as an
    // escape, a query or a fragment. Bytes from 0x80 up are not listed either, so UTF-8 names are
    // escaped byte by byte.
    switch (c) {
    case '/':
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
        return true;
    default:
        return false;
    }
}

// Removes a temporary file unless told to keep it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path_template)
        : m_path(std::move(path_template))
    {
        // mkostemp writes the chosen name over the X's in place, so from here on m_path is the
        // real path. It creates the file itself, so two prints cannot get the same one.
        m_file.reset(::mkostemp(m_path.data(), O_CLOEXEC));
        m_open_error = m_file.is_open() ? 0 : errno;
    }
    TemporaryFile(TemporaryFile const&) = delete;
    TemporaryFile& operator=(TemporaryFile const&) = delete;
    ~TemporaryFile()
    {
        m_file.reset();
        // After a failed creation there is no file of this object to remove.
        if (!m_kept && m_open_error == 0)
            ::unlink(m_path.c_str());
    }

    // Zero once the file exists, else the errno of its creation.
    int open_error() const { return m_open_error; }
    std::string const& path() const { return m_path; }

    Result<void, std::string> write_all(std::string_view content)
    {
        // write may take fewer bytes than offered: if it takes 4096 of 10000, the next call starts
        // at offset 4096. Empty content makes no call and succeeds.
        for (std::size_t written = 0; written < content.size();) {
            ssize_t n = ::write(m_file.get(), content.data() + written, content.size() - written);
            if (n < 0) {
                // An interrupted call wrote nothing, so the same offset is tried again.
                if (errno == EINTR)
                    continue;
                return os_error_text(errno);
            }
            written += static_cast<std::size_t>(n);
        }
        return {};
    }

    Result<void, std::string> close()
    {
        // Some file systems report a failed write only on close, so the result is checked before
        // the file gets its final name.
        if (m_file.close() != 0)
            return os_error_text(errno);
        return {};
    }

    // To be called once the file has been renamed: the temporary name is free again then, and the
    // destructor must not unlink whatever takes it next.
    void keep() { m_kept = true; }

private:
    std::string m_path;
    FileDescriptor m_file;
    int m_open_error { 0 };
    bool m_kept { false };
};

// Gives `from` the name `to` unless a file already has it: false then.
Result<bool, std::string> rename_without_replacing(std::string const& from, std::string const& to)
{
    // The flag makes the test for an existing name and the rename one step, so no other process
    // can slip a file in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EEXIST)
        return false;
    // These three errors can mean that the flag is not supported, and only they lead on to the
    // hard link. Any other error is reported as it is.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return os_error_text(error);
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) {
        error = errno;
        if (error == EEXIST)
            return false;
        return os_error_text(error);
    }
    ::unlink(from.c_str());
    // The new name stands as soon as the link is made, so the result of the unlink does not change
    // the answer.
    return true;
}

// How many names are tried after the first one is taken.
constexpr int name_attempts = 100;

} // namespace

std::string print_file_slug(std::string_view title)
{
    std::string slug;
    slug.reserve(title.size());
    for (std::size_t offset = 0; offset < title.size();) {
        char32_t c = next_code_point(title, offset);
        // Runs are not merged: "Q3 / Plan" becomes "Q3---Plan". A character outside ASCII gives
        // one "-" however many bytes it has.
        slug += is_ascii_alphanumeric(c) || c == '_' ? static_cast<char>(c) : '-';
    }
    // For "--a-b--" the start is 2 and the last kept index 4, so three characters remain: "a-b".
    // An empty slug, or one of "-" alone, finds no start.
    std::size_t start = slug.find_first_not_of('-');
    if (start == std::string::npos)
        return "document";
    return slug.substr(start, slug.find_last_not_of('-') - start + 1);
}

std::string print_file_name(std::string_view title, std::uint64_t millis)
{
    // The slug holds no "/" or ".", so the title cannot lead the file out of its folder or change
    // its ending.
    return print_file_slug(title) + "-" + std::to_string(millis) + ".html";
}

std::string print_window_label(std::uint64_t millis)
{
    return "korvane-print-" + std::to_string(millis);
}

std::string print_window_title(std::string_view title)
{
    std::string_view trimmed = trim_unicode_whitespace(title);
    return trimmed.empty() ? std::string("Document") : std::string(trimmed);
}

std::optional<std::string> print_file_url(std::filesystem::path const& path)
{
    if (!path.is_absolute())
        return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.native()) {
        if (is_url_path_byte(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // The high half of the byte comes first: 0xC3 becomes "%C3". The loop variable is
            // unsigned, so the shift cannot give a negative index.
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

SelfPrintPage self_print_page(PrintDocumentRequest const& request)
{
    // NaN and infinity are refused along with zero and negative sizes. One unusable side drops the
    // other too, so a custom page never has a single side from the request.
    auto usable = [](std::optional<double> const& size) { return size && std::isfinite(*size) && *size > 0; };
    if (usable(request.paper_width_px) && usable(request.paper_height_px))
        return { true, *request.paper_width_px, *request.paper_height_px };
    return {};
}

PaperSettings ordinary_print_paper()
{
    PaperSettings paper;
    paper.width_points = 612;
    paper.height_points = 792;
    paper.orientation = PageOrientation::Portrait;
    paper.margin_top = paper.margin_left = paper.margin_bottom = paper.margin_right = 72;
    paper.center_horizontally = paper.center_vertically = true;
    return paper;
}

PaperSettings self_print_paper(SelfPrintPage const& page)
{
    // 0.75 is 72 / 96: a page of 800 by 600 pixels becomes 600 by 450 points.
    double width = page.custom_size ? page.width_px * 0.75 : 792;
    double height = page.custom_size ? page.height_px * 0.75 : 612;
    PaperSettings paper;
    // The paper is described upright, with the short side as its width, and the orientation
    // carries the turn: 600 by 450 points is stored as 450 by 600, landscape. A square page counts
    // as landscape.
    paper.width_points = std::min(width, height);
    paper.height_points = std::max(width, height);
    paper.orientation = width >= height ? PageOrientation::Landscape : PageOrientation::Portrait;
    paper.center_horizontally = paper.center_vertically = true;
    return paper;
}

void on_print_page_load(
    std::shared_ptr<PrintWindow> const& window, PageLoadEvent event, CloseWatcherSpawner const& spawn_watcher)
{
    if (event != PageLoadEvent::Finished)
        return;
    // The outcome of the print is never reported; a print that cannot start is dropped.
    (void)window->start_print(ordinary_print_paper());
    // The watcher is started whether or not the print could start, since that result is dropped
    // above.
    spawn_watcher(window);
}

void on_print_title_changed(std::shared_ptr<PrintWindow> const& window, std::string const& title,
    SelfPrintState const& state, CloseWatcherSpawner const& spawn_watcher)
{
    // Blank titles are turned away before the flag is touched; otherwise one of them would use up
    // the window's only print.
    if (trim_unicode_whitespace(title).empty())
        return;
    // Titles may change more than once; only the first non-empty one prints.
    if (state.already_printed->exchange(true))
        return;
    (void)window->start_print(self_print_paper(state.page));
    spawn_watcher(window);
}

DocumentPrinter::DocumentPrinter(
    PathService const& paths, PrintHost& host, Clock clock, CloseWatcherSpawner spawn_watcher)
    : m_paths(paths)
    , m_host(host)
    , m_clock(std::move(clock))
    , m_spawn_watcher(std::move(spawn_watcher))
{
}

Result<std::uint64_t, std::string> DocumentPrinter::next_stamp()
{
    auto since_epoch = m_clock().time_since_epoch();
    if (since_epoch.count() < 0)
        return std::string("second time provided was later than self");
    auto millis
        = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    std::lock_guard lock(m_stamp_mutex);
    // The stamp moves on even when the clock stands still or goes back: after 5000, a clock at
    // 5000 or at 4000 gives 5001. Reading and storing under one lock keeps concurrent prints from
    // getting the same value.
    m_last_stamp = std::max(millis, m_last_stamp + 1);
    return m_last_stamp;
}

Result<void, std::string> DocumentPrinter::print(PrintDocumentRequest const& request)
{
    std::filesystem::path cache = m_paths.app_cache_dir();
    // A relative folder would land wherever the process happens to run.
    if (cache.empty() || cache.is_relative())
        return std::string("unknown path: no absolute application cache folder");

    std::filesystem::path folder = cache / "print";
    std::error_code created;
    // A folder that exists already is no error here.
    std::filesystem::create_directories(folder, created);
    if (created)
        return os_error_text(created.value());

    auto stamp = next_stamp();
    if (!stamp)
        return std::move(stamp).error();

    // Written whole under a temporary name, then given its own name, which
    // no other print holds: a window never shows a torn or a foreign file.
    TemporaryFile temporary((folder / ".print-XXXXXX").native());
    if (temporary.open_error() != 0)
        return os_error_text(temporary.open_error());
    if (auto written = temporary.write_all(request.html); !written)
        return std::move(written).error();
    if (auto closed = temporary.close(); !closed)
        return std::move(closed).error();

    std::filesystem::path file;
    // A name can be taken by a file this object's stamps know nothing of, such as one from an
    // earlier run. Each further try takes a new, higher stamp. Attempt 0 is the first name, so up
    // to 101 names are tried before the print fails with EEXIST.
    for (int attempt = 0;; ++attempt) {
        file = folder / print_file_name(request.title, *stamp);
        // Both names lie in the same folder, as neither a rename nor a hard link can cross file
        // systems.
        auto renamed = rename_without_replacing(temporary.path(), file.native());
        if (!renamed)
            return std::move(renamed).error();
        if (*renamed)
            break;
        if (attempt == name_attempts)
            return os_error_text(EEXIST);
        stamp = next_stamp();
        if (!stamp)
            return std::move(stamp).error();
    }
    temporary.keep();

    auto url = print_file_url(file);
    if (!url)
        return "invalid print file path: " + file.native();

    PrintWindowOptions spec;
    // This is the stamp of the name that was free in the end, not the first one tried, so label
    // and file name carry the same number.
    spec.label = print_window_label(*stamp);
    spec.url = std::move(*url);
    spec.title = print_window_title(request.title);
    spec.width = print_window_width;
    spec.height = print_window_height;
    spec.centered = true;

    PrintWindowHandlers handlers;
    if (request.self_print) {
        // The handler owns copies of its state and of the spawner, so it does not need the printer
        // or the request later. The printed flag sits behind a shared pointer, so copies of the
        // handler still share it.
        handlers.on_title_changed
            = [state = SelfPrintState { .page = self_print_page(request) }, spawn = m_spawn_watcher](
                  std::shared_ptr<PrintWindow> const& window, std::string const& title) {
                  on_print_title_changed(window, title, state, spawn);
              };
    } else {
        handlers.on_page_load = [spawn = m_spawn_watcher](std::shared_ptr<PrintWindow> const& window,
                                    PageLoadEvent event) { on_print_page_load(window, event, spawn); };
    }

    auto window = m_host.create_window(spec, std::move(handlers));
    if (!window)
        return std::move(window).error();
    // The window lives on by itself; its handlers print and close it.
    return {};
}

} // namespace korvane
