/*
 * Stores the main window's outer position, outer size and maximized flag as JSON and applies them
 * again on request. current() reads the window and save() filters and writes the state, while
 * restore() goes the other way, from the file's text through parse_main_window_state to the
 * window. Once register_persistence has run, resizes and moves refresh m_last_known and the file,
 * and a close request saves the remembered state. Two atomic flags gate these events: one stops
 * them all, the other only resizes and moves.
 */
#include "lib/window_state/window_state.h"

#include "korvane/small_file.h"
#include "lib/files/atomic_file.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace korvane {

std::string serialize_main_window_state(MainWindowState const& state)
{
    JsonWriter writer(JsonWriter::Layout::Indented);
    write_value(writer, MainWindowStateFile { state.x, state.y, state.width, state.height, state.maximized });
    return writer.take();
}

std::optional<MainWindowState> parse_main_window_state(std::string_view text)
{
    auto decoded = decode_record_text<MainWindowStateFile>(text);
    if (!decoded)
        return std::nullopt;
    auto const& file = *decoded;
    // The record's fields are 64 bits wide so that values out of range are refused here instead of
    // wrapping in the casts below: an x of 2147483648 would become -2147483648.
    auto in_i32 = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!in_i32(file.x) || !in_i32(file.y) || file.width > UINT32_MAX || file.height > UINT32_MAX)
        return std::nullopt;
    return MainWindowState { std::int32_t(file.x), std::int32_t(file.y), std::uint32_t(file.width),
        std::uint32_t(file.height), file.maximized };
}

std::optional<std::filesystem::path> MainWindowStateStore::path() const
{
    auto folder = m_paths.app_config_dir();
    if (folder.empty())
        return std::nullopt;
    return folder / "window-state.json";
}

std::optional<MainWindowState> MainWindowStateStore::current() const
{
    auto position = m_window.outer_position();
    if (!position)
        return std::nullopt;
    auto size = m_window.outer_size();
    if (!size)
        return std::nullopt;
    // An unknown maximized flag counts as false, while an unknown position or size gives no state
    // at all.
    bool maximized = m_window.is_maximized().value_or(false);
    return MainWindowState { position->x, position->y, size->width, size->height, maximized };
}

bool MainWindowStateStore::save(std::optional<MainWindowState> const& state) const
{
    // A state below 900 by 640 is not written, so the file keeps its earlier content.
    if (!state || state->width < 900 || state->height < 640)
        return false;
    auto file = path();
    if (!file)
        return false;
    std::error_code ignored;
    if (file->has_parent_path())
        std::filesystem::create_directories(file->parent_path(), ignored);
    return write_file_atomically(*file, serialize_main_window_state(*state));
}

namespace {

// Only the window's top-left corner is tested. Right and bottom edges are exclusive: a monitor at
// left 0 with width 1920 takes x 1919 but not 1920. The sums are made in 64 bits so they cannot
// overflow.
bool corner_on_a_monitor(MainWindowState const& state, std::vector<MonitorArea> const& monitors)
{
    for (auto const& area : monitors) {
        std::int64_t right = std::int64_t(area.left) + area.width;
        std::int64_t bottom = std::int64_t(area.top) + area.height;
        if (area.left <= state.x && state.x < right && area.top <= state.y && state.y < bottom)
            return true;
    }
    return false;
}

} // namespace

bool MainWindowStateStore::restore()
{
    if (!m_window.exists())
        return false;
    auto file = path();
    if (!file)
        return false;
    auto text = read_small_regular_file(*file);
    if (!text)
        return false;
    auto parsed = parse_main_window_state(*text);
    if (!parsed)
        return false;
    MainWindowState state = *parsed;

    double scale = m_window.scale_factor().value_or(1.0);
    // Written as a negation so that NaN also falls back to 1.0; a plain "less than" test would let
    // it through to the integer casts.
    if (!(scale >= 1.0))
        scale = 1.0;
    // The minimum grows with the scale: at 1.25 it is 1125 by 800, so a saved 1000 by 700 window
    // is not restored there.
    auto min_width = static_cast<std::uint64_t>(std::ceil(900.0 * scale));
    auto min_height = static_cast<std::uint64_t>(std::ceil(640.0 * scale));
    if (state.width < min_width || state.height < min_height)
        return false;

    // When the monitors are unknown or none are listed, the position is accepted unchecked.
    if (auto monitors = m_window.available_monitors(); monitors && !monitors->empty()) {
        if (!corner_on_a_monitor(state, *monitors))
            return false;
    }

    // The file holds the outer size while set_size sets the content size: take
    // the frame off, or every start would grow the window by its decorations.
    PhysicalSize content { state.width, state.height };
    auto outer = m_window.outer_size();
    auto inner = m_window.inner_size();
    // The comparisons keep the unsigned subtractions from wrapping. With outer 1000x740 and inner
    // 984x700 the frame is 16x40, so a saved 1200x800 becomes a content size of 1184x760.
    if (outer && inner && outer->width >= inner->width && outer->height >= inner->height) {
        std::uint32_t frame_width = outer->width - inner->width;
        std::uint32_t frame_height = outer->height - inner->height;
        if (content.width > frame_width && content.height > frame_height)
            content = { content.width - frame_width, content.height - frame_height };
    }
    m_window.set_size(content);
    m_window.set_outer_position({ state.x, state.y });
    if (state.maximized)
        m_window.maximize();
    return true;
}

void MainWindowStateStore::register_persistence()
{
    if (!m_window.exists())
        return;
    // This must be set before the handler is registered, as on_window_event dereferences it. The
    // handler captures this, so the store must outlive its event delivery.
    m_last_known = std::make_shared<PoisonableMutex<std::optional<MainWindowState>>>(current());
    m_window.on_event([this](WindowEvent event) { on_window_event(event); });
}

void MainWindowStateStore::on_window_event(WindowEvent event)
{
    if (!persistence())
        return;
    switch (event) {
    case WindowEvent::Resized:
    case WindowEvent::Moved: {
        if (m_suppressed.load(std::memory_order_relaxed))
            return;
        auto state = current();
        // If the lock cannot be had, the state is still saved, just not remembered. An unreadable
        // window stores an empty value, which makes a later close request read the window afresh.
        if (auto guard = m_last_known->lock())
            **guard = state;
        save(state);
        return;
    }
    case WindowEvent::CloseRequested: {
        std::optional<MainWindowState> state;
        if (auto guard = m_last_known->lock(); guard && (**guard).has_value())
            state = **guard;
        else
            state = current();
        save(state);
        return;
    }
    }
}

bool MainWindowStateStore::save_current() const
{
    // An explicit save does not consult the persistence or suppression flags; those gate window
    // events only.
    if (!m_window.exists())
        return false;
    return save(current());
}

} // namespace korvane
