/*
 * Stands in for the main window: queries answer from public fields that a test sets beforehand,
 * and requests are appended to calls as text, in order, and report success. Requests leave the
 * fields alone, so after set_size the size queries still give the scripted values. Events reach
 * the code under test when the test calls fire, which runs the handler registered through
 * on_event.
 */
#pragma once

#include "platform/window_host.h"

#include <string>
#include <vector>

namespace korvane::testing {

// A scripted main window that records every request in `calls`.
class FakeWindowHost final : public WindowHost {
public:
    // When false, the position, size and maximized queries answer nullopt whatever their fields
    // hold. Scale, monitors, focus and the minimized state do not depend on it.
    bool present { true };
    std::optional<PhysicalPosition> position { PhysicalPosition { 100, 50 } };
    // The outer height is 30 more than the inner one, so a mix-up of the two sizes shows in a
    // test.
    std::optional<PhysicalSize> outer { PhysicalSize { 1100, 790 } };
    std::optional<PhysicalSize> inner { PhysicalSize { 1100, 760 } };
    std::optional<bool> maximized { false };
    std::optional<double> scale { 1.0 };
    std::optional<std::vector<MonitorArea>> monitors { std::vector<MonitorArea> { { 0, 0, 1920, 1080 } } };
    std::vector<std::string> calls;
    std::function<void(WindowEvent)> handler;

    // Runs the handler on the calling thread before returning, and does nothing until one is
    // registered.
    void fire(WindowEvent event)
    {
        if (handler)
            handler(event);
    }

    bool exists() const override { return present; }
    std::optional<PhysicalPosition> outer_position() const override { return present ? position : std::nullopt; }
    std::optional<PhysicalPosition> inner_position() const override { return present ? position : std::nullopt; }
    std::optional<PhysicalSize> outer_size() const override { return present ? outer : std::nullopt; }
    std::optional<PhysicalSize> inner_size() const override { return present ? inner : std::nullopt; }
    std::optional<bool> is_maximized() const override { return present ? maximized : std::nullopt; }
    std::optional<bool> is_minimized() const override { return false; }
    std::optional<bool> is_focused() const override { return true; }
    std::optional<double> scale_factor() const override { return scale; }
    std::optional<std::vector<MonitorArea>> available_monitors() const override { return monitors; }

    bool set_size(PhysicalSize size) override
    {
        calls.push_back("set_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
        return true;
    }
    bool set_min_size(std::optional<PhysicalSize> size) override
    {
        // Removing the minimum is logged as "set_min_size none", distinct from a size such as
        // "set_min_size 800x600".
        calls.push_back(size ? "set_min_size " + std::to_string(size->width) + "x" + std::to_string(size->height)
                             : "set_min_size none");
        return true;
    }
    bool set_outer_position(PhysicalPosition p) override
    {
        calls.push_back("set_outer_position " + std::to_string(p.x) + "," + std::to_string(p.y));
        return true;
    }
    bool maximize() override { return record("maximize"); }
    bool unmaximize() override { return record("unmaximize"); }
    bool unminimize() override { return record("unminimize"); }
    bool show() override { return record("show"); }
    bool set_focus() override { return record("set_focus"); }
    bool center() override { return record("center"); }
    bool start_dragging() override { return record("start_dragging"); }
    void on_event(std::function<void(WindowEvent)> h) override { handler = std::move(h); }

private:
    bool record(char const* call)
    {
        calls.emplace_back(call);
        return true;
    }
};

} // namespace korvane::testing
