#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace korvane {

struct PhysicalPosition {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    bool operator==(PhysicalPosition const&) const = default;
};

struct PhysicalSize {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(PhysicalSize const&) const = default;
};

// A monitor's work area (the part not covered by panels), physical pixels.
struct MonitorArea {
    std::int32_t left { 0 };
    std::int32_t top { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
};

enum class WindowEvent {
    Resized,
    Moved,
    CloseRequested,
};

// The window labelled "main". Every query answers none when the window does not
// exist (yet) or the platform cannot answer; every request answers whether it
// was carried out. Callable from any thread.
class WindowHost {
public:
    virtual ~WindowHost() = default;

    virtual bool exists() const = 0;
    virtual std::optional<PhysicalPosition> outer_position() const = 0;
    virtual std::optional<PhysicalPosition> inner_position() const = 0;
    virtual std::optional<PhysicalSize> outer_size() const = 0;
    virtual std::optional<PhysicalSize> inner_size() const = 0;
    virtual std::optional<bool> is_maximized() const = 0;
    virtual std::optional<bool> is_minimized() const = 0;
    virtual std::optional<bool> is_focused() const = 0;
    virtual std::optional<double> scale_factor() const = 0;
    virtual std::optional<std::vector<MonitorArea>> available_monitors() const = 0;

    // Sets the content (inner) size.
    virtual bool set_size(PhysicalSize size) = 0;
    // Sets the minimum content size, logical pixels.
    virtual bool set_min_size(std::optional<PhysicalSize> logical) = 0;
    virtual bool set_outer_position(PhysicalPosition position) = 0;
    virtual bool maximize() = 0;
    virtual bool unmaximize() = 0;
    virtual bool unminimize() = 0;
    virtual bool show() = 0;
    virtual bool set_focus() = 0;
    virtual bool center() = 0;
    virtual bool start_dragging() = 0;

    // Installs the one handler of the window's resized, moved and close-requested events.
    virtual void on_event(std::function<void(WindowEvent)> handler) = 0;
};

} // namespace korvane
