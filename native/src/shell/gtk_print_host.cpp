#include "shell/gtk_print_host.h"

#include "base/glib/gobject_ptr.h"
#include "shell/engine_handles.h"
#include "shell/main_thread.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <map>

namespace korvane::shell {

namespace {

class GtkPrintWindow;

// The local file a file: URL names, without its fragment; none for any
// other URL, or one with a query.
std::optional<std::string> local_file_of(std::string_view uri)
{
    uri = uri.substr(0, uri.find('#'));
    if (!uri.starts_with("file:") || uri.find('?') != std::string_view::npos)
        return std::nullopt;
    std::string text(uri);
    auto path = GCharPtr(g_filename_from_uri(text.c_str(), nullptr, nullptr));
    if (!path)
        return std::nullopt;
    return std::string(path.get());
}

PageLoadEvent page_load_event(WebKitLoadEvent event)
{
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        return PageLoadEvent::Started;
    case WEBKIT_LOAD_REDIRECTED:
        return PageLoadEvent::Redirected;
    case WEBKIT_LOAD_COMMITTED:
        return PageLoadEvent::Committed;
    case WEBKIT_LOAD_FINISHED:
        break;
    }
    return PageLoadEvent::Finished;
}

GObjectPtr<GtkPageSetup> page_setup_of(PaperSettings const& paper)
{
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    // WebKitGTK prints nothing onto a sheet turned by a landscape
    // orientation, so a landscape sheet is given as an upright paper that is
    // wider than tall: the same page, unturned.
    bool landscape = paper.orientation == PageOrientation::Landscape;
    double width = landscape ? std::max(paper.width_points, paper.height_points) : paper.width_points;
    double height = landscape ? std::min(paper.width_points, paper.height_points) : paper.height_points;
    auto size = PaperSizePtr(width == 612 && height == 792
            ? gtk_paper_size_new(GTK_PAPER_NAME_LETTER)
            : gtk_paper_size_new_custom("korvane-print", "Korvane print", width, height, GTK_UNIT_POINTS));
    gtk_page_setup_set_paper_size(setup.get(), size.get());
    gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup.get(), paper.margin_top, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup.get(), paper.margin_left, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup.get(), paper.margin_bottom, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup.get(), paper.margin_right, GTK_UNIT_POINTS);
    // GTK has no setting for centring: WebKit lays the page out to the
    // printable width itself.
    return setup;
}

} // namespace

struct GtkPrintHost::State {
    GtkPrintHostOptions options;
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<GtkPrintSettings> settings;
    std::map<std::string, std::shared_ptr<GtkPrintWindow>> windows;

    GtkPrintSettings* print_settings()
    {
        if (!settings)
            settings = GObjectPtr<GtkPrintSettings>(gtk_print_settings_new());
        return settings.get();
    }

    WebKitWebContext* web_context()
    {
        // Ephemeral: print pages share no storage, cookies or cache with the
        // application page or with each other's later runs.
        if (!context)
            context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
        return context.get();
    }
};

namespace {

enum class PrintPhase {
    Idle,
    // The print panel is open.
    Panel,
    // Pages are going to the printer.
    Printing,
};

// Everything but the constructor and the PrintWindow calls runs on the main
// thread; the handle is deleted there too.
class GtkPrintWindow final : public PrintWindow, public std::enable_shared_from_this<GtkPrintWindow> {
public:
    GtkPrintWindow(std::weak_ptr<GtkPrintHost::State> host, PrintWindowOptions spec, std::string file,
        PrintWindowHandlers handlers)
        : m_host(std::move(host))
        , m_spec(std::move(spec))
        , m_file(std::move(file))
        , m_handlers(std::move(handlers))
    {
    }

    ~GtkPrintWindow() override
    {
        if (m_operation)
            g_signal_handlers_disconnect_by_data(m_operation.get(), this);
        if (m_window) {
            g_signal_handlers_disconnect_by_data(m_view, this);
            g_signal_handlers_disconnect_by_data(m_window, this);
            gtk_widget_destroy(m_window);
        }
    }

    // A handle whose last owner may be any thread: the watcher drops its share
    // when it ends. The GTK objects are let go of on the main thread.
    static std::shared_ptr<GtkPrintWindow> make(std::weak_ptr<GtkPrintHost::State> host, PrintWindowOptions spec,
        std::string file, PrintWindowHandlers handlers)
    {
        return std::shared_ptr<GtkPrintWindow>(
            new GtkPrintWindow(std::move(host), std::move(spec), std::move(file), std::move(handlers)),
            [](GtkPrintWindow* window) {
                if (g_main_context_is_owner(g_main_context_default()))
                    delete window;
                else
                    post_to_main_thread([window] { delete window; });
            });
    }

    // Builds the window and starts loading the print file.
    void open(WebKitWebContext* context)
    {
        auto content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
        m_view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(), nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(&GtkPrintWindow::on_decide_policy), this);
        g_signal_connect(m_view, "create", G_CALLBACK(&GtkPrintWindow::on_create), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(&GtkPrintWindow::on_load_changed), this);
        g_signal_connect(m_view, "notify::title", G_CALLBACK(&GtkPrintWindow::on_title_changed), this);

        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_window), m_spec.title.c_str());
        gtk_window_set_default_size(
            GTK_WINDOW(m_window), static_cast<int>(m_spec.width), static_cast<int>(m_spec.height));
        if (m_spec.centered)
            gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkPrintWindow::on_delete), this);
        g_signal_connect(m_window, "destroy", G_CALLBACK(&GtkPrintWindow::on_destroy), this);
        gtk_widget_show_all(m_window);
        webkit_web_view_load_uri(m_view, m_spec.url.c_str());
    }

    WebKitWebView* view() const { return m_window ? m_view : nullptr; }

    // The host is going away: the window goes with it.
    void shut_down()
    {
        if (m_window)
            gtk_widget_destroy(m_window);
    }

    std::string const& label() const override { return m_spec.label; }

    Result<void, std::string> start_print(PaperSettings const& paper) override
    {
        Result<void, std::string> result;
        run_on_main_thread([&] { result = start_print_on_main(paper); });
        return result;
    }

    Result<bool, std::string> is_focused() override
    {
        Result<bool, std::string> result = std::string("the print window is gone");
        run_on_main_thread([&] {
            if (m_window)
                result = gtk_window_is_active(GTK_WINDOW(m_window)) != FALSE;
        });
        return result;
    }

    Result<void, std::string> request_close() override
    {
        Result<void, std::string> result;
        run_on_main_thread([&] {
            if (!m_window) {
                result = std::string("the print window is gone");
                return;
            }
            close_when_idle();
        });
        return result;
    }

private:
    Result<void, std::string> start_print_on_main(PaperSettings const& paper)
    {
        auto host = m_host.lock();
        if (!m_window || !host)
            return std::string("the print window is gone");
        if (m_phase != PrintPhase::Idle)
            return std::string("a print of this window is running");
        m_operation = GObjectPtr<WebKitPrintOperation>(webkit_print_operation_new(m_view));
        webkit_print_operation_set_page_setup(m_operation.get(), page_setup_of(paper).get());
        g_signal_connect(m_operation.get(), "failed", G_CALLBACK(&GtkPrintWindow::on_print_failed), this);
        g_signal_connect(m_operation.get(), "finished", G_CALLBACK(&GtkPrintWindow::on_print_finished), this);
        m_print_error.reset();
        m_phase = PrintPhase::Panel;
        // The panel runs a main loop of its own until it is closed; started
        // from the loop rather than here, the caller (a load or title
        // handler) returns first and the close watcher sees the panel take
        // the focus.
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &GtkPrintWindow::run_operation_later,
            new std::weak_ptr<GtkPrintWindow>(weak_from_this()),
            [](gpointer data) { delete static_cast<std::weak_ptr<GtkPrintWindow>*>(data); });
        return {};
    }

    static gboolean run_operation_later(gpointer data)
    {
        if (auto self = static_cast<std::weak_ptr<GtkPrintWindow>*>(data)->lock())
            self->run_operation();
        return G_SOURCE_REMOVE;
    }

    void run_operation()
    {
        auto host = m_host.lock();
        if (!m_window || !host || !m_operation) {
            end_print("the print window is gone");
            return;
        }
        WebKitPrintOperation* operation = m_operation.get();
        if (host->options.pdf_output_dir) {
            GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_copy(host->print_settings()));
            auto target = *host->options.pdf_output_dir / (m_spec.label + ".pdf");
            auto uri = GCharPtr(g_filename_to_uri(target.c_str(), nullptr, nullptr));
            gtk_print_settings_set_printer(settings.get(), "Print to File");
            gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri.get() : "");
            gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
            webkit_print_operation_set_print_settings(operation, settings.get());
            m_phase = PrintPhase::Printing;
            webkit_print_operation_print(operation);
            return;
        }
        webkit_print_operation_set_print_settings(operation, host->print_settings());
        // Keeps this handle alive through the panel's own loop.
        auto self = shared_from_this();
        auto response = webkit_print_operation_run_dialog(operation, m_window ? GTK_WINDOW(m_window) : nullptr);
        if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
            end_print("cancelled");
            return;
        }
        if (auto* chosen = webkit_print_operation_get_print_settings(operation))
            host->settings = GObjectPtr<GtkPrintSettings>(gtk_print_settings_copy(chosen));
        // "finished" may have come while the panel closed.
        if (m_phase == PrintPhase::Panel)
            m_phase = PrintPhase::Printing;
    }

    void end_print(std::optional<std::string> error)
    {
        if (m_phase == PrintPhase::Idle)
            return;
        m_phase = PrintPhase::Idle;
        if (auto host = m_host.lock(); host && host->options.on_print_finished)
            host->options.on_print_finished(m_spec.label, error);
        if (m_close_pending && m_window)
            gtk_widget_destroy(m_window);
    }

    // A window that is printing only hides: its web view renders the pages.
    void close_when_idle()
    {
        if (m_phase == PrintPhase::Idle) {
            gtk_widget_destroy(m_window);
            return;
        }
        m_close_pending = true;
        gtk_widget_hide(m_window);
    }

    static void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data)
    {
        static_cast<GtkPrintWindow*>(data)->m_print_error = error && error->message ? error->message : "print failed";
    }

    static void on_print_finished(WebKitPrintOperation*, gpointer data)
    {
        auto* self = static_cast<GtkPrintWindow*>(data);
        auto keep = self->shared_from_this();
        self->end_print(self->m_print_error);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<GtkPrintWindow*>(data);
        if (self->m_phase == PrintPhase::Idle)
            return FALSE;
        self->close_when_idle();
        return TRUE;
    }

    static void on_destroy(GtkWidget*, gpointer data)
    {
        auto* self = static_cast<GtkPrintWindow*>(data);
        auto keep = self->shared_from_this();
        g_signal_handlers_disconnect_by_data(self->m_view, self);
        self->m_window = nullptr;
        self->m_view = nullptr;
        if (auto host = self->m_host.lock()) {
            auto it = host->windows.find(self->m_spec.label);
            if (it != host->windows.end() && it->second.get() == self)
                host->windows.erase(it);
        }
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<GtkPrintWindow*>(data);
        if (self->m_handlers.on_page_load)
            self->m_handlers.on_page_load(self->shared_from_this(), page_load_event(event));
    }

    static void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data)
    {
        auto* self = static_cast<GtkPrintWindow*>(data);
        char const* title = webkit_web_view_get_title(view);
        if (self->m_handlers.on_title_changed)
            self->m_handlers.on_title_changed(self->shared_from_this(), title ? title : "");
    }

    // The view shows its print file and nothing else: other navigations of
    // the page or of its frames are refused, and no new window opens.
    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* self = static_cast<GtkPrintWindow*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action
                = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            std::string_view target = uri ? uri : "";
            if (target == "about:blank" || target == "about:srcdoc" || local_file_of(target) == self->m_file)
                return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    std::weak_ptr<GtkPrintHost::State> m_host;
    PrintWindowOptions m_spec;
    // The print file's local path.
    std::string m_file;
    PrintWindowHandlers m_handlers;
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    GObjectPtr<WebKitPrintOperation> m_operation;
    PrintPhase m_phase { PrintPhase::Idle };
    std::optional<std::string> m_print_error;
    bool m_close_pending { false };
};

} // namespace

GtkPrintHost::GtkPrintHost(GtkPrintHostOptions options)
    : m_state(std::make_shared<State>())
{
    m_state->options = std::move(options);
}

GtkPrintHost::~GtkPrintHost()
{
    auto windows = std::move(m_state->windows);
    m_state->windows.clear();
    for (auto& [label, window] : windows)
        window->shut_down();
}

Result<std::shared_ptr<PrintWindow>, std::string> GtkPrintHost::create_window(
    PrintWindowOptions const& spec, PrintWindowHandlers handlers)
{
    Result<std::shared_ptr<PrintWindow>, std::string> result = std::string();
    run_on_main_thread([&] {
        if (m_state->windows.contains(spec.label)) {
            result = "a window with label `" + spec.label + "` already exists";
            return;
        }
        auto file = local_file_of(spec.url);
        if (!file) {
            result = "invalid print file path: " + spec.url;
            return;
        }
        auto window = GtkPrintWindow::make(m_state, spec, std::move(*file), std::move(handlers));
        m_state->windows.emplace(spec.label, window);
        window->open(m_state->web_context());
        result = std::shared_ptr<PrintWindow>(window);
    });
    return result;
}

WebKitWebView* GtkPrintHost::web_view(std::string const& label) const
{
    auto it = m_state->windows.find(label);
    return it == m_state->windows.end() ? nullptr : it->second->view();
}

} // namespace korvane::shell
