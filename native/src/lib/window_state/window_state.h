#pragma once

#include "base/record.h"
#include "platform/path_service.h"
#include "platform/poisonable_mutex.h"
#include "platform/window_host.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

struct MainWindowState {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool maximized { false };

    bool operator==(MainWindowState const&) const = default;
};

// The file's record, read and written by the record engine; the 32-bit ranges
// are checked after reading.
struct MainWindowStateFile {
    std::int64_t x { 0 };
    std::int64_t y { 0 };
    std::uint64_t width { 0 };
    std::uint64_t height { 0 };
    bool maximized { false };

    static constexpr std::string_view record_name = "MainWindowState";
    static constexpr auto fields = std::tuple {
        field(&MainWindowStateFile::x, "x"),
        field(&MainWindowStateFile::y, "y"),
        field(&MainWindowStateFile::width, "width"),
        field(&MainWindowStateFile::height, "height"),
        field(&MainWindowStateFile::maximized, "maximized"),
    };
};

// The state in a file's text; none when the text is not a valid state.
std::optional<MainWindowState> parse_main_window_state(std::string_view text);

// The file's exact text: two-space indent, one member a line, no final newline.
std::string serialize_main_window_state(MainWindowState const& state);

// Keeps window-state.json in the application configuration folder.
class MainWindowStateStore {
public:
    MainWindowStateStore(PathService const& paths, WindowHost& window)
        : m_paths(paths)
        , m_window(window)
    {
    }

    std::optional<std::filesystem::path> path() const;
    std::optional<MainWindowState> current() const;
    bool save(std::optional<MainWindowState> const& state) const;
    bool restore();
    void register_persistence();

    // The command korvane_save_main_window_state.
    bool save_current() const;
    void set_persistence(bool enabled) { m_should_persist.store(enabled, std::memory_order_relaxed); }
    bool persistence() const { return m_should_persist.load(std::memory_order_relaxed); }

    // While true, resizes and moves are not remembered: the shell sets it while
    // it changes the window itself at start (restore, minimum size).
    void suppress_events(bool suppressed) { m_suppressed.store(suppressed, std::memory_order_relaxed); }

private:
    void on_window_event(WindowEvent event);

    PathService const& m_paths;
    WindowHost& m_window;
    std::atomic<bool> m_should_persist { true };
    std::atomic<bool> m_suppressed { false };
    std::shared_ptr<PoisonableMutex<std::optional<MainWindowState>>> m_last_known;
};

} // namespace korvane
