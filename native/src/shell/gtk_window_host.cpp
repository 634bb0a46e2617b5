#include "shell/gtk_window_host.h"

#include "shell/main_thread.h"

#include <cmath>

namespace korvane::shell {

template <class F> auto GtkWindowHost::on_main(F&& f) const
{
    using R = decltype(f());
    R result {};
    run_on_main_thread([&] { result = f(); });
    return result;
}

GtkWindowHost::~GtkWindowHost()
{
    if (!m_window)
        return;
    g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
    for (auto id : { m_configure_handler, m_delete_handler, m_state_handler }) {
        if (id)
            g_signal_handler_disconnect(m_window, id);
    }
}

void GtkWindowHost::attach(GtkWindow* window)
{
    m_window = window;
    // The window is destroyed when it closes, before this host: forget it then.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&m_window));
    m_configure_handler = g_signal_connect(window, "configure-event", G_CALLBACK(&GtkWindowHost::on_configure), this);
    m_delete_handler = g_signal_connect(window, "delete-event", G_CALLBACK(&GtkWindowHost::on_delete), this);
    m_state_handler = g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkWindowHost::on_state), this);
}

bool GtkWindowHost::exists() const
{
    return m_window != nullptr;
}

namespace {

int scale_of(GtkWindow* window)
{
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

std::uint32_t to_physical(int logical, int scale)
{
    return static_cast<std::uint32_t>(std::max(0, logical) * scale);
}

} // namespace

std::optional<PhysicalPosition> GtkWindowHost::outer_position() const
{
    return on_main([&]() -> std::optional<PhysicalPosition> {
        if (!m_window)
            return std::nullopt;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window));
        int scale = scale_of(m_window);
        if (gdk) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalPosition { frame.x * scale, frame.y * scale };
        }
        int x = 0, y = 0;
        gtk_window_get_position(m_window, &x, &y);
        return PhysicalPosition { x * scale, y * scale };
    });
}

std::optional<PhysicalPosition> GtkWindowHost::inner_position() const
{
    return on_main([&]() -> std::optional<PhysicalPosition> {
        if (!m_window)
            return std::nullopt;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (!gdk)
            return std::nullopt;
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        int scale = scale_of(m_window);
        return PhysicalPosition { x * scale, y * scale };
    });
}

std::optional<PhysicalSize> GtkWindowHost::outer_size() const
{
    return on_main([&]() -> std::optional<PhysicalSize> {
        if (!m_window)
            return std::nullopt;
        int scale = scale_of(m_window);
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (gdk) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalSize { to_physical(frame.width, scale), to_physical(frame.height, scale) };
        }
        int width = 0, height = 0;
        gtk_window_get_size(m_window, &width, &height);
        return PhysicalSize { to_physical(width, scale), to_physical(height, scale) };
    });
}

std::optional<PhysicalSize> GtkWindowHost::inner_size() const
{
    return on_main([&]() -> std::optional<PhysicalSize> {
        if (!m_window)
            return std::nullopt;
        int width = 0, height = 0;
        gtk_window_get_size(m_window, &width, &height);
        int scale = scale_of(m_window);
        return PhysicalSize { to_physical(width, scale), to_physical(height, scale) };
    });
}

std::optional<bool> GtkWindowHost::is_maximized() const
{
    return on_main([&]() -> std::optional<bool> {
        if (!m_window)
            return std::nullopt;
        return gtk_window_is_maximized(m_window) != FALSE;
    });
}

std::optional<bool> GtkWindowHost::is_minimized() const
{
    return on_main([&]() -> std::optional<bool> {
        if (!m_window)
            return std::nullopt;
        return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

std::optional<bool> GtkWindowHost::is_focused() const
{
    return on_main([&]() -> std::optional<bool> {
        if (!m_window)
            return std::nullopt;
        return gtk_window_is_active(m_window) != FALSE;
    });
}

std::optional<double> GtkWindowHost::scale_factor() const
{
    return on_main([&]() -> std::optional<double> {
        if (!m_window)
            return std::nullopt;
        return static_cast<double>(scale_of(m_window));
    });
}

std::optional<std::vector<MonitorArea>> GtkWindowHost::available_monitors() const
{
    return on_main([&]() -> std::optional<std::vector<MonitorArea>> {
        GdkDisplay* display = m_window ? gtk_widget_get_display(GTK_WIDGET(m_window)) : gdk_display_get_default();
        if (!display)
            return std::nullopt;
        std::vector<MonitorArea> areas;
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
            areas.push_back(
                { area.x * scale, area.y * scale, to_physical(area.width, scale), to_physical(area.height, scale) });
        }
        return areas;
    });
}

bool GtkWindowHost::set_size(PhysicalSize size)
{
    return on_main([&] {
        if (!m_window)
            return false;
        int scale = scale_of(m_window);
        gtk_window_resize(m_window, std::max(1, int(size.width) / scale), std::max(1, int(size.height) / scale));
        return true;
    });
}

bool GtkWindowHost::set_min_size(std::optional<PhysicalSize> logical)
{
    return on_main([&] {
        if (!m_window)
            return false;
        GdkGeometry geometry {};
        geometry.min_width = logical ? int(logical->width) : -1;
        geometry.min_height = logical ? int(logical->height) : -1;
        if (logical && m_have_last && (m_last_width < geometry.min_width || m_last_height < geometry.min_height)) {
            m_forced_min_width = geometry.min_width;
            m_forced_min_height = geometry.min_height;
            m_forced_pending = true;
        }
        gtk_window_set_geometry_hints(m_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
        return true;
    });
}

bool GtkWindowHost::set_outer_position(PhysicalPosition position)
{
    return on_main([&] {
        if (!m_window)
            return false;
        int scale = scale_of(m_window);
        gtk_window_move(m_window, position.x / scale, position.y / scale);
        return true;
    });
}

#define KORVANE_WINDOW_REQUEST(method, call)                                                                           \
    bool GtkWindowHost::method()                                                                                       \
    {                                                                                                                  \
        return on_main([&] {                                                                                           \
            if (!m_window)                                                                                             \
                return false;                                                                                          \
            call(m_window);                                                                                            \
            return true;                                                                                               \
        });                                                                                                            \
    }

KORVANE_WINDOW_REQUEST(maximize, gtk_window_maximize)
KORVANE_WINDOW_REQUEST(unmaximize, gtk_window_unmaximize)
KORVANE_WINDOW_REQUEST(unminimize, gtk_window_deiconify)
KORVANE_WINDOW_REQUEST(set_focus, gtk_window_present)
#undef KORVANE_WINDOW_REQUEST

bool GtkWindowHost::show()
{
    return on_main([&] {
        if (!m_window)
            return false;
        gtk_widget_show(GTK_WIDGET(m_window));
        return true;
    });
}

bool GtkWindowHost::center()
{
    return on_main([&] {
        if (!m_window)
            return false;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window));
        GdkMonitor* monitor
            = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
        if (!monitor)
            return false;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0, height = 0;
        gtk_window_get_size(m_window, &width, &height);
        gtk_window_move(m_window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
        return true;
    });
}

bool GtkWindowHost::start_dragging()
{
    return on_main([&] {
        if (!m_window)
            return false;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return false;
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
        return true;
    });
}

void GtkWindowHost::on_event(std::function<void(WindowEvent)> handler)
{
    run_on_main_thread([&] { m_handler = std::move(handler); });
}

gboolean GtkWindowHost::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    auto* self = static_cast<GtkWindowHost*>(data);
    bool moved = !self->m_have_last || event->x != self->m_last_x || event->y != self->m_last_y;
    bool resized = !self->m_have_last || event->width != self->m_last_width || event->height != self->m_last_height;
    self->m_have_last = true;
    self->m_last_x = event->x;
    self->m_last_y = event->y;
    self->m_last_width = event->width;
    self->m_last_height = event->height;
    if (resized && self->m_forced_pending) {
        // The first resize after the minimum was raised is GTK honouring it,
        // however long a busy main loop took to get there; one that does not
        // reach the minimum is someone else's.
        self->m_forced_pending = false;
        if (event->width >= self->m_forced_min_width && event->height >= self->m_forced_min_height)
            resized = false;
    }
    if (self->m_handler) {
        if (resized)
            self->m_handler(WindowEvent::Resized);
        if (moved)
            self->m_handler(WindowEvent::Moved);
    }
    return FALSE;
}

gboolean GtkWindowHost::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<GtkWindowHost*>(data);
    if (self->m_handler)
        self->m_handler(WindowEvent::CloseRequested);
    return FALSE;
}

gboolean GtkWindowHost::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    static_cast<GtkWindowHost*>(data)->m_state = event->new_window_state;
    return FALSE;
}

bool GioOpener::open_url(std::string const& url)
{
    bool ok = false;
    run_on_main_thread([&] { ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr) != FALSE; });
    return ok;
}

} // namespace korvane::shell
