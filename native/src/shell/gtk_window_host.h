#pragma once

#include "platform/opener.h"
#include "platform/window_host.h"

#include <gtk/gtk.h>
#include <mutex>

namespace korvane::shell {

// The main window over a GtkWindow. Calls from other threads hop to the main thread.
class GtkWindowHost final : public WindowHost {
public:
    GtkWindowHost() = default;
    ~GtkWindowHost() override;
    GtkWindowHost(GtkWindowHost const&) = delete;
    GtkWindowHost& operator=(GtkWindowHost const&) = delete;

    // Attaches the window once the shell has created it (main thread).
    void attach(GtkWindow* window);

    bool exists() const override;
    std::optional<PhysicalPosition> outer_position() const override;
    std::optional<PhysicalPosition> inner_position() const override;
    std::optional<PhysicalSize> outer_size() const override;
    std::optional<PhysicalSize> inner_size() const override;
    std::optional<bool> is_maximized() const override;
    std::optional<bool> is_minimized() const override;
    std::optional<bool> is_focused() const override;
    std::optional<double> scale_factor() const override;
    std::optional<std::vector<MonitorArea>> available_monitors() const override;

    bool set_size(PhysicalSize size) override;
    bool set_min_size(std::optional<PhysicalSize> logical) override;
    bool set_outer_position(PhysicalPosition position) override;
    bool maximize() override;
    bool unmaximize() override;
    bool unminimize() override;
    bool show() override;
    bool set_focus() override;
    bool center() override;
    bool start_dragging() override;

    void on_event(std::function<void(WindowEvent)> handler) override;

private:
    template <class F> auto on_main(F&& f) const;

    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);

    GtkWindow* m_window { nullptr };
    std::function<void(WindowEvent)> m_handler;
    gulong m_configure_handler { 0 };
    gulong m_delete_handler { 0 };
    gulong m_state_handler { 0 };
    GdkWindowState m_state {};
    int m_last_x { 0 }, m_last_y { 0 }, m_last_width { 0 }, m_last_height { 0 };
    bool m_have_last { false };
    // A minimum raised above the window's size makes GTK grow the window; that
    // resize is the program's, not the user's, and is not reported. Logical pixels.
    int m_forced_min_width { 0 }, m_forced_min_height { 0 };
    bool m_forced_pending { false };
};

// Opens URLs with the desktop's default handlers.
class GioOpener final : public Opener {
public:
    bool open_url(std::string const& url) override;
};

} // namespace korvane::shell
