#pragma once

#include "korvane/records/print_document.h"
#include "lib/printing/close_watcher.h"
#include "platform/path_service.h"
#include "platform/print_host.h"
#include "platform/result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr std::uint32_t print_window_width = 900;
inline constexpr std::uint32_t print_window_height = 700;

// ASCII letters, digits and "_" stay, every other character becomes one "-";
// leading and trailing "-" go; "document" when nothing is left.
std::string print_file_slug(std::string_view title);

// "{slug}-{millis}.html"
std::string print_file_name(std::string_view title, std::uint64_t millis);

// "korvane-print-{millis}"
std::string print_window_label(std::uint64_t millis);

// The title without surrounding white space, or "Document".
std::string print_window_title(std::string_view title);

// The file: URL of an absolute path; none for any other.
std::optional<std::string> print_file_url(std::filesystem::path const& path);

// The page of a self-print: the request's size when both sides are given and
// positive, else landscape Letter.
struct SelfPrintPage {
    bool custom_size { false };
    double width_px { 0 };
    double height_px { 0 };
};

SelfPrintPage self_print_page(PrintDocumentRequest const& request);

// Letter, portrait, one-inch margins, centred.
PaperSettings ordinary_print_paper();

// CSS pixels to points (96 to 72 per inch), else landscape Letter; no margins.
PaperSettings self_print_paper(SelfPrintPage const& page);

// Page-load handler of an ordinary print: every finished load prints.
void on_print_page_load(
    std::shared_ptr<PrintWindow> const& window, PageLoadEvent event, CloseWatcherSpawner const& spawn_watcher);

// What the title handler of one self-print window keeps.
struct SelfPrintState {
    std::shared_ptr<std::atomic<bool>> already_printed { std::make_shared<std::atomic<bool>>(false) };
    SelfPrintPage page;
};

// Title-changed handler of a self-print: the first non-empty title prints.
void on_print_title_changed(std::shared_ptr<PrintWindow> const& window, std::string const& title,
    SelfPrintState const& state, CloseWatcherSpawner const& spawn_watcher);

// korvane_print_document: writes the document to the print folder of the
// cache folder and opens it in a print window of its own, which prints and
// closes itself.
class DocumentPrinter {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    DocumentPrinter(PathService const& paths, PrintHost& host, Clock clock = std::chrono::system_clock::now,
        CloseWatcherSpawner spawn_watcher = spawn_print_close_watcher);

    // Null on success; failures are plain texts.
    Result<void, std::string> print(PrintDocumentRequest const& request);

private:
    // The clock's milliseconds, made later than every stamp handed out before,
    // so that two prints never share a file name or a window label.
    Result<std::uint64_t, std::string> next_stamp();

    PathService const& m_paths;
    PrintHost& m_host;
    Clock m_clock;
    CloseWatcherSpawner m_spawn_watcher;
    std::mutex m_stamp_mutex;
    std::uint64_t m_last_stamp { 0 };
};

} // namespace korvane
