#include "shell/shell_app.h"

#include "shell/download_handler.h"

#include "base/glib/signal_connection.h"
#include "base/page_events.h"
#include "base/random.h"
#include "lib/bridge/bridge_script.h"
#include "lib/bridge/call_channel.h"
#include "lib/bridge/call_limits.h"
#include "lib/bridge/large_call.h"
#include "lib/bridge/navigation.h"
#include "shell/context_menu.h"
#include "shell/engine_handles.h"
#include "shell/gtk_dialogs.h"
#include "shell/gtk_window_host.h"
#include "shell/main_thread.h"
#include "shell/scheme_request.h"
#include "shell/scheme_response.h"
#include "shell/script_dialogs.h"
#include "shell/staging_channel.h"

#include <atomic>
#include <cstdint>
#include <gtk/gtk.h>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <webkit2/webkit2.h>

namespace korvane::shell {

namespace {

// The bridge's nonce: 24 bytes of the kernel's random source, as hex.
constexpr std::size_t nonce_bytes = 24;

// Runs `work` on a thread of its own while this thread runs the tasks posted
// to it, until `work` has returned.
void run_loop_while(std::function<void()> work)
{
    std::atomic<bool> done { false };
    std::thread worker([&] {
        work();
        post_to_main_thread([&] { done = true; });
    });
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
    worker.join();
}

// A script message's reply: the engine's handle, and the message's context
// while the message is being handled.
class WebKitReply final : public bridge::ScriptReply {
public:
    WebKitReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(ref_reply(reply))
        , m_context(context)
    {
    }

    void answer_now(std::string const& text) override
    {
        auto value = GObjectPtr<JSCValue>(jsc_value_new_string(m_context, text.c_str()));
        webkit_script_message_reply_return_value(m_reply.get(), value.get());
    }

    // The text goes as the reply's error message, a plain string the bridge
    // reads back: a reply value is serialized in the engine's shared context
    // of the moment, which the engine lets go of when idle for a few seconds
    // and makes anew, so a value built in the context of an earlier message
    // (kept, say, while the keychain asks the user) would be read by another
    // JavaScript VM than its own.
    void answer_later(std::string const& text) override
    {
        webkit_script_message_reply_return_error_message(m_reply.get(), text.c_str());
    }

private:
    ScriptReplyPtr m_reply;
    // Borrowed: valid only while the message is handled.
    JSCContext* m_context;
};

bridge::NavigationKind navigation_kind(WebKitPolicyDecisionType type)
{
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return bridge::NavigationKind::Navigation;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return bridge::NavigationKind::NewWindow;
    default:
        return bridge::NavigationKind::Other;
    }
}

} // namespace

struct ShellApplication::Impl final : bridge::ChannelHooks {
    ShellOptions options;
    AssetStore const& assets;
    CommandDispatcher& dispatcher;
    Opener& opener;
    std::string nonce;
    StagingChannel staging { nonce };
    bridge::CallChannel channel { nonce, dispatcher, *this };
    std::function<void(std::vector<std::string> const&)> open_urls_handler;
    std::function<void()> setup;
    GtkWindowHost window_host;
    std::unique_ptr<DownloadHandler> downloads;

    GObjectPtr<GtkApplication> application;
    bool context_prepared { false };
    GtkWidget* window { nullptr };
    WebKitWebView* web_view { nullptr };
    // On the process's context, which outlives this.
    SignalConnection automation_started;

    Impl(ShellOptions o, AssetStore const& a, CommandDispatcher& d, Opener& op, std::string n)
        : options(std::move(o))
        , assets(a)
        , dispatcher(d)
        , opener(op)
        , nonce(std::move(n))
    {
    }

    // Only the page of our own origin may call.
    bool page_is_ours() const override
    {
        char const* uri = web_view ? webkit_web_view_get_uri(web_view) : nullptr;
        return uri && bridge::is_app_uri(uri);
    }

    void post_to_main(std::function<void()> task) override { post_to_main_thread(std::move(task)); }

    std::optional<std::string> take_held_answer(std::string const& id) override { return staging.take_answer(id); }

    void activate()
    {
        if (window) {
            gtk_window_present(GTK_WINDOW(window));
            return;
        }
        create_window();
    }

    // The engine's context is the process's: it is set up once, for the first
    // window and any that follows it (a link handed over just after the
    // window closed opens a new one).
    void prepare_context(WebKitWebContext* context)
    {
        if (context_prepared)
            return;
        context_prepared = true;
        webkit_web_context_register_uri_scheme(context, app_scheme, &Impl::serve_scheme_request, this, nullptr);
        auto* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
        if (downloads)
            downloads->attach(context);
        if (options.automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            automation_started
                = SignalConnection(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
        }
    }

    void create_window()
    {
        WebKitWebContext* context = webkit_web_context_get_default();
        prepare_context(context);

        auto content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
        // Only documents of the app's own origin get the bridge.
        char const* const app_documents[] = { "app://localhost/*", nullptr };
        auto script = UserScriptPtr(webkit_user_script_new(bridge::bridge_script(nonce).c_str(),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_documents, nullptr));
        webkit_user_content_manager_add_script(content.get(), script.get());
        g_signal_connect(
            content.get(), "script-message-with-reply-received::korvane", G_CALLBACK(&Impl::on_script_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "korvane", nullptr);

        web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
            content.get(), "is-controlled-by-automation", options.automation, nullptr));
        auto* settings = webkit_web_view_get_settings(web_view);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        // The engine's default, made sure of: decide_navigation lets data: through for frames alone.
        webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);

        g_signal_connect(web_view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
        g_signal_connect(web_view, "create", G_CALLBACK(&Impl::on_create), this);
        g_signal_connect(web_view, "notify::title", G_CALLBACK(&Impl::on_title_changed), this);
        g_signal_connect(web_view, "load-changed", G_CALLBACK(&Impl::on_load_changed), this);
        // The engine's menu would offer Back, Reload and the like: only the edit items stay.
        g_signal_connect(web_view, "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                            gpointer) -> gboolean { return !trim_context_menu(menu); }),
            this);
        attach_script_dialogs(web_view);
        if (options.automation) {
            // The driver closes the page to end its session: quit as a window close would.
            g_signal_connect(web_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                auto* self = static_cast<Impl*>(d);
                if (self->window)
                    gtk_window_close(GTK_WINDOW(self->window));
            }),
                this);
        }

        window = gtk_application_window_new(application.get());
        // Runs before the window destroys its web view.
        g_signal_connect(
            window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) { static_cast<Impl*>(d)->close_page(); }), this);
        gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
        GdkGeometry geometry {};
        geometry.min_width = options.min_width;
        geometry.min_height = options.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
        window_host.attach(GTK_WINDOW(window));
        channel.open_page();
        gtk_widget_show_all(window);
        if (auto once = std::exchange(setup, nullptr))
            once();

        webkit_web_view_load_uri(web_view, (std::string(bridge::app_origin) + "/").c_str());
    }

    static void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        char const* path = webkit_uri_scheme_request_get_path(request);
        if (self->staging.serve(
                request, webkit_uri_scheme_request_get_web_view(request) == self->web_view && self->page_is_ours()))
            return;
        if (path && std::string_view(path) == bridge::invoke_path) {
            self->handle_invoke_request(request);
            return;
        }
        auto served = self->assets.serve(path ? path : "");
        if (!served) {
            auto error = ErrorPtr(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
        auto gbytes = BytesPtr(g_bytes_new_with_free_func(
            bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
            bytes));
        finish_with_bytes(request, gbytes.get(), served->content_type.c_str());
    }

    static gboolean on_script_message(
        WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        std::optional<std::string> message;
        if (jsc_value_is_string(value)) {
            auto raw = GCharPtr(jsc_value_to_string(value));
            message = raw ? raw.get() : "";
        }
        self->channel.receive(std::move(message), std::make_unique<WebKitReply>(reply, jsc_value_get_context(value)));
        return TRUE;
    }

    // A large call: the body of a POST to the app scheme. It is decided on
    // from what its request states; the body is read on the thread that runs
    // the command, never here.
    void handle_invoke_request(WebKitURISchemeRequest* request)
    {
        using namespace bridge;
        auto body = std::make_shared<RequestBody>(request);
        auto decided = decide_large_call(
            { scheme_call_of(request, webkit_uri_scheme_request_get_web_view(request) == web_view && page_is_ours()),
                decoded_query(request), header_of(request, parts_header), header_of(request, staged_header),
                body->stated_size() },
            nonce);
        if (!decided)
            return finish_invoke(request, std::move(decided).error());
        auto call = std::move(decided).value();

        // A staging is spent here, whatever the call then makes of it.
        std::optional<std::vector<std::vector<std::uint8_t>>> staged;
        if (call.staging) {
            staged = staging.take(*call.staging, call.staged_lengths);
            if (!staged)
                return finish_invoke(
                    request, reply_envelope(CommandReply::failure(staging_missing_failure(call.name))));
        }

        // The request is answered on the main thread; it stays ours until then.
        auto held
            = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(GObjectPtr<WebKitURISchemeRequest>::ref(request));
        auto args = large_call_args(call, std::move(body), std::move(staged));
        dispatcher.dispatch_text(std::move(call.name), std::move(args), [this, held](CommandReply result) {
            post_to_main_thread([this, held, envelope = reply_envelope(std::move(result))]() mutable {
                auto request = std::move(*held);
                finish_invoke(request.get(), staging.answer_of_call(std::move(envelope)));
            });
        });
    }

    static void finish_invoke(WebKitURISchemeRequest* request, std::string envelope)
    {
        finish_with_text(request, std::move(envelope), "application/json");
    }

    // The window is going: before its web view goes, nothing of ours is left
    // attached to it, and what answers or events arrive later are dropped.
    void close_page()
    {
        if (web_view) {
            g_signal_handlers_disconnect_by_data(web_view, this);
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(web_view), this);
        }
        channel.close_page();
        web_view = nullptr;
        window = nullptr;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        if (event == WEBKIT_LOAD_STARTED)
            self->channel.load_started();
        if (event == WEBKIT_LOAD_COMMITTED) {
            self->staging.clear();
            self->channel.load_committed();
        }
    }

    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        auto kind = navigation_kind(type);
        if (kind == bridge::NavigationKind::Other)
            return FALSE;
        auto* action
            = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        switch (bridge::decide_navigation(kind, uri ? uri : "", webkit_navigation_action_is_user_gesture(action))) {
        case bridge::NavigationDecision::Proceed:
            return FALSE;
        case bridge::NavigationDecision::OpenOutside:
            // The page says so: a click that opens nothing would leave the user guessing.
            if (auto failed = bridge::open_outside(self->opener, uri))
                self->channel.queue_event(
                    bridge::event_entry(std::string(page_events::open_failed.name), std::move(*failed)));
            break;
        case bridge::NavigationDecision::Ignore:
            break;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
    {
        // Pop-ups get no window (and so no bridge); links were sent to the browser.
        return nullptr;
    }

    static void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        char const* title = webkit_web_view_get_title(view);
        if (title && *title)
            gtk_window_set_title(GTK_WINDOW(self->window), title);
    }

    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        auto info = ApplicationInfoPtr(webkit_application_info_new());
        webkit_application_info_set_name(info.get(), "Korvane");
        webkit_automation_session_set_application_info(session, info.get());
        g_signal_connect(session, "create-web-view",
            G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                return static_cast<Impl*>(d)->web_view;
            }),
            self);
    }
};

Result<std::unique_ptr<ShellApplication>, std::string> ShellApplication::create(
    ShellOptions options, AssetStore const& assets, CommandDispatcher& dispatcher, Opener& opener)
{
    auto nonce = random_hex(nonce_bytes);
    if (!nonce)
        return std::string("failed to start the Korvane bridge: the system's random source could not be read");
    return std::unique_ptr<ShellApplication>(new ShellApplication(
        std::make_unique<Impl>(std::move(options), assets, dispatcher, opener, std::move(*nonce))));
}

ShellApplication::ShellApplication(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

ShellApplication::~ShellApplication() = default;

void ShellApplication::on_open_urls(std::function<void(std::vector<std::string> const&)> handler)
{
    m_impl->open_urls_handler = std::move(handler);
}

void ShellApplication::on_setup(std::function<void()> setup)
{
    m_impl->setup = std::move(setup);
}

WindowHost& ShellApplication::main_window()
{
    return m_impl->window_host;
}

int ShellApplication::run(int argc, char** argv, std::function<void()> stop_workers)
{
    // GtkApplication would exit(1) from its start-up without a display; a failed
    // start ends with 101 like every other.
    if (!gtk_init_check(&argc, &argv)) {
        char const* name = gdk_get_display_arg_name();
        std::string display = name ? name : (g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
        std::cerr << "error while running Korvane application: cannot open display"
                  << (display.empty() ? std::string(" (DISPLAY is not set)") : ": " + display) << std::endl;
        return 101;
    }
    guard_file_chooser_keys();
    auto* impl = m_impl.get();
    impl->application = GObjectPtr<GtkApplication>(
        gtk_application_new(impl->options.application_id.c_str(), G_APPLICATION_HANDLES_OPEN));
    g_signal_connect(impl->application.get(), "activate",
        G_CALLBACK(+[](GApplication*, gpointer d) { static_cast<Impl*>(d)->activate(); }), impl);
    g_signal_connect(impl->application.get(), "open",
        G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer d) {
            auto* self = static_cast<Impl*>(d);
            self->activate();
            std::vector<std::string> urls;
            for (gint i = 0; i < count; ++i) {
                auto uri = GCharPtr(g_file_get_uri(files[i]));
                urls.emplace_back(uri ? uri.get() : "");
            }
            if (self->open_urls_handler)
                self->open_urls_handler(urls);
        }),
        impl);
    int status = g_application_run(G_APPLICATION(impl->application.get()), argc, argv);
    if (stop_workers)
        run_loop_while(std::move(stop_workers));
    return status;
}

void ShellApplication::handle_downloads(Dialogs& dialogs)
{
    m_impl->downloads = std::make_unique<DownloadHandler>(dialogs, [this](std::string const& message) {
        emit_event(*this, page_events::download_failed, FailureMessage { message });
    });
}

void ShellApplication::emit(std::string const& name, std::string payload_json)
{
    auto* impl = m_impl.get();
    post_to_main_thread([impl, event = bridge::event_entry(name, payload_json)]() mutable {
        impl->channel.queue_event(std::move(event));
    });
}

} // namespace korvane::shell
