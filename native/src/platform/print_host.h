#pragma once

#include "platform/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvane {

enum class PageOrientation {
    Portrait,
    Landscape,
};

// What the shared print settings are set to before a print starts. Sizes in
// points (1/72 inch); the paper is given upright, its smaller side as width.
struct PaperSettings {
    double width_points { 0 };
    double height_points { 0 };
    PageOrientation orientation { PageOrientation::Portrait };
    double margin_top { 0 };
    double margin_left { 0 };
    double margin_bottom { 0 };
    double margin_right { 0 };
    bool center_horizontally { false };
    bool center_vertically { false };

    bool operator==(PaperSettings const&) const = default;
};

// The load events of a window's web view, in the order one load passes them.
enum class PageLoadEvent {
    Started,
    Redirected,
    Committed,
    Finished,
};

// A window of its own that shows one print file.
struct PrintWindowOptions {
    std::string label;
    // The file: URL of the print file; the window shows nothing else.
    std::string url;
    std::string title;
    // Inner size, logical pixels.
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool centered { false };
};

// One open print window. The handle outlives the window: once the window is
// gone its requests fail. Callable from any thread.
class PrintWindow {
public:
    virtual ~PrintWindow() = default;

    virtual std::string const& label() const = 0;

    // Sets the shared print settings to `paper` and starts the print operation
    // of the window's web view (the print panel).
    virtual Result<void, std::string> start_print(PaperSettings const& paper) = 0;

    // Whether the window has the keyboard focus; fails once it is gone.
    virtual Result<bool, std::string> is_focused() = 0;

    // Asks the window to close.
    virtual Result<void, std::string> request_close() = 0;
};

// What a print window reports; both run on the main (UI) thread.
struct PrintWindowHandlers {
    std::function<void(std::shared_ptr<PrintWindow> const&, PageLoadEvent)> on_page_load;
    // Every change of the document's title, with the new title.
    std::function<void(std::shared_ptr<PrintWindow> const&, std::string const& title)> on_title_changed;
};

// Opens print windows. Their web views have no command bridge, do not leave
// their print file and open no further windows.
class PrintHost {
public:
    virtual ~PrintHost() = default;

    // Creates and shows the window; fails with the window error's text, for
    // example when a window with that label exists already. Callable from any
    // thread.
    virtual Result<std::shared_ptr<PrintWindow>, std::string> create_window(
        PrintWindowOptions const& spec, PrintWindowHandlers handlers)
        = 0;
};

} // namespace korvane
