#include "shell/shell_app.h"

#include "shell/download_handler.h"

#include "shell/bridge_script.h"
#include "shell/gobject_ptr.h"
#include "shell/gtk_window_host.h"
#include "lib/shell_commands.h"
#include "shell/main_thread.h"

#include <array>
#include <cstdio>
#include <gtk/gtk.h>
#include <iostream>
#include <webkit2/webkit2.h>

namespace korvane::shell {

namespace {

std::string random_nonce()
{
    std::array<guint8, 24> bytes {};
    for (auto& b : bytes)
        b = static_cast<guint8>(g_random_int_range(0, 256));
    // g_random is seeded from /dev/urandom; prefer the kernel source directly when readable.
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) { }
        std::fclose(f);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool is_app_uri(char const* uri)
{
    if (!uri)
        return false;
    std::string_view view(uri);
    std::string_view origin(app_origin);
    return view.starts_with(origin) && (view.size() == origin.size() || view[origin.size()] == '/');
}

}

struct ShellApplication::Impl {
    ShellOptions options;
    AssetStore const& assets;
    CommandDispatcher& dispatcher;
    std::string nonce { random_nonce() };
    std::function<void(std::vector<std::string> const&)> open_urls_handler;
    std::function<void()> setup;
    GtkWindowHost window_host;
    std::unique_ptr<DownloadHandler> downloads;

    GObjectPtr<GtkApplication> application;
    GtkWidget* window { nullptr };
    WebKitWebView* web_view { nullptr };

    Impl(ShellOptions o, AssetStore const& a, CommandDispatcher& d)
        : options(std::move(o))
        , assets(a)
        , dispatcher(d)
    {
    }

    void activate()
    {
        if (window) {
            gtk_window_present(GTK_WINDOW(window));
            return;
        }
        create_window();
    }

    void create_window()
    {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_register_uri_scheme(context, app_scheme, &Impl::serve_scheme_request, this, nullptr);
        auto* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
        if (downloads)
            downloads->attach(context);
        if (options.automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
        }

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        auto* script = webkit_user_script_new(bridge_script(nonce).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        g_signal_connect(content, "script-message-with-reply-received::korvane",
            G_CALLBACK(&Impl::on_script_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "korvane", nullptr);

        web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
            "user-content-manager", content, "is-controlled-by-automation", options.automation, nullptr));
        g_object_unref(content);
        auto* settings = webkit_web_view_get_settings(web_view);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

        g_signal_connect(web_view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
        g_signal_connect(web_view, "create", G_CALLBACK(&Impl::on_create), this);
        g_signal_connect(web_view, "notify::title", G_CALLBACK(&Impl::on_title_changed), this);
        if (options.automation) {
            // The driver closes the page to end its session: quit as a window close would.
            g_signal_connect(web_view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                auto* self = static_cast<Impl*>(d);
                if (self->window)
                    gtk_window_close(GTK_WINDOW(self->window));
            }), this);
        }

        window = gtk_application_window_new(application.get());
        gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
        GdkGeometry geometry {};
        geometry.min_width = options.min_width;
        geometry.min_height = options.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
        window_host.attach(GTK_WINDOW(window));
        gtk_widget_show_all(window);
        if (setup)
            setup();

        webkit_web_view_load_uri(web_view, (std::string(app_origin) + "/").c_str());
    }

    static void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        char const* path = webkit_uri_scheme_request_get_path(request);
        auto served = self->assets.serve(path ? path : "");
        if (!served) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto* bytes = new std::vector<std::uint8_t>(std::move(served->bytes));
        GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
        auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gbytes)));
        webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(gbytes);
    }

    static gboolean on_script_message(
        WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        return self->handle_script_message(value, reply);
    }

    static void answer(WebKitScriptMessageReply* reply, JSCContext* context, nlohmann::json const& envelope)
    {
        answer_text(reply, context, envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    static void answer_text(WebKitScriptMessageReply* reply, JSCContext* context, std::string const& text)
    {
        JSCValue* value = jsc_value_new_from_json(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }

    gboolean handle_script_message(JSCValue* value, WebKitScriptMessageReply* reply)
    {
        JSCContext* context = jsc_value_get_context(value);
        auto refuse = [&](char const* why) {
            answer(reply, context, { { "ok", false }, { "error", why } });
            return TRUE;
        };
        // Only the page of our own origin, holding this launch's nonce, may call.
        if (!is_app_uri(webkit_web_view_get_uri(web_view)))
            return refuse("Commands are only available to the application page.");
        if (!jsc_value_is_object(value))
            return refuse("Command call refused.");
        char* json_text = jsc_value_to_json(value, 0);
        nlohmann::json message = nlohmann::json::parse(json_text ? json_text : "", nullptr, false);
        g_free(json_text);
        if (!message.is_object() || !message.contains("nonce") || message["nonce"] != nonce)
            return refuse("Command call refused.");
        if (!message.contains("cmd") || !message["cmd"].is_string())
            return refuse("Command call refused.");
        nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();

        webkit_script_message_reply_ref(reply);
        g_object_ref(context);
        dispatcher.dispatch(message["cmd"].get<std::string>(), std::move(args), [reply, context](CommandReply result) {
            std::string envelope;
            if (result.ok && !result.text.empty()) {
                envelope = "{\"ok\":true,\"value\":" + result.text + "}";
            } else {
                auto body = result.ok ? nlohmann::json { { "ok", true }, { "value", std::move(result.value) } }
                                      : nlohmann::json { { "ok", false }, { "error", std::move(result.value) } };
                envelope = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            post_to_main_thread([reply, context, envelope = std::move(envelope)] {
                answer_text(reply, context, envelope);
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            });
        });
        return TRUE;
    }

    static bool is_web_url(std::string_view uri)
    {
        auto const lower_prefix = [uri](std::string_view prefix) {
            if (uri.size() < prefix.size())
                return false;
            for (size_t i = 0; i < prefix.size(); ++i) {
                if (g_ascii_tolower(uri[i]) != prefix[i])
                    return false;
            }
            return true;
        };
        return lower_prefix("http://") || lower_prefix("https://");
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
    {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view target = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
            && (is_app_uri(uri) || target.starts_with("about:") || target.starts_with("blob:")
                || target.starts_with("data:"))) {
            return FALSE;
        }
        // Everything else would leave the app. A link the user followed opens in the
        // system browser when its scheme is allowed; nothing opens without a gesture.
        // A pop-up (a document's window.open or target=_blank) may only reach a web address.
        bool const allowed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? is_web_url(target)
                                                                                 : opener_url_permitted(target);
        if (allowed && webkit_navigation_action_is_user_gesture(action))
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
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
        auto* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "Korvane");
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
            G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                return static_cast<Impl*>(d)->web_view;
            }),
            self);
    }
};

ShellApplication::ShellApplication(ShellOptions options, AssetStore const& assets, CommandDispatcher& dispatcher)
    : m_impl(std::make_unique<Impl>(std::move(options), assets, dispatcher))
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

int ShellApplication::run(int argc, char** argv)
{
    // GtkApplication would exit(1) from its start-up without a display; a failed
    // start ends with 101 like every other.
    if (!gtk_init_check(&argc, &argv)) {
        char const* name = gdk_get_display_arg_name();
        std::string display = name ? name : (g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "");
        std::cerr << "error while running Korvane application: Display { message: \"cannot open display: " << display
                  << "\" }" << std::endl;
        return 101;
    }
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
                char* uri = g_file_get_uri(files[i]);
                urls.emplace_back(uri ? uri : "");
                g_free(uri);
            }
            if (self->open_urls_handler)
                self->open_urls_handler(urls);
        }),
        impl);
    return g_application_run(G_APPLICATION(impl->application.get()), argc, argv);
}

void ShellApplication::handle_downloads(Dialogs& dialogs)
{
    m_impl->downloads = std::make_unique<DownloadHandler>(dialogs, [this](std::string const& message) {
        emit("download://failed", nlohmann::json { { "message", message } });
    });
}

void ShellApplication::emit(std::string const& name, nlohmann::json const& payload)
{
    auto script = event_script(m_impl->nonce, nlohmann::json(name).dump(),
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    auto* impl = m_impl.get();
    post_to_main_thread([impl, script = std::move(script)] {
        if (!impl->web_view)
            return;
        webkit_web_view_evaluate_javascript(impl->web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

}
