// The floor of the bridge: a bare WebKitGTK program with one script-message
// handler that replies and one app-scheme handler, none of the program's code.
// It serves app://localhost/ as a page running the given script, which calls
//   window.webkit.messageHandlers.floor.postMessage(text): "e…" answers the
//     text back, "s…" answers "{}", "r…" prints the rest on standard output
//     and quits;
//   fetch("/echo", { method: "POST", body }): reads the whole body and answers
//     its length.
//   minimal_bridge <script.js>
#include <gtk/gtk.h>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace {

// Set once in main before the view loads anything; serve then hands out a copy for each page
// request.
std::string page;

// Answers one scheme request with the given text. The text is moved to the heap because WebKit may
// read the stream after this function has returned, when a local string would be gone.
void finish(WebKitURISchemeRequest* request, std::string text, char const* type)
{
    auto* owned = new std::string(std::move(text));
    // The bytes point into the string instead of copying it, so the string must stay unchanged
    // until the last reference to the bytes is dropped; the callback then deletes it.
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's own references go here. The request keeps the response, which keeps the
    // stream and through it the bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    // Every path but /echo gets the page, not just the root.
    if (path != "/echo") {
        finish(request, page, "text/html");
        return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    std::vector<char> bytes;
    if (body) {
        gsize read = 0;
        std::vector<char> chunk(1 << 20);
        // Each call fills the chunk unless the body ends first, and the end shows as success with
        // zero bytes, hence the second test. A body of 2.5 MiB takes three reads with data and a
        // fourth that stops the loop.
        while (g_input_stream_read_all(body, chunk.data(), chunk.size(), &read, nullptr, nullptr) && read > 0)
            bytes.insert(bytes.end(), chunk.data(), chunk.data() + read);
        g_object_unref(body);
    }
    finish(request, std::to_string(bytes.size()), "text/plain");
}

// The first letter picks the action: "eabc" is answered with "abc", while "rabc" prints "abc" and
// a newline. Returning TRUE tells WebKit that the message has been handled.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    JSCContext* context = jsc_value_get_context(value);
    if (message.starts_with("r")) {
        g_print("%s\n", message.c_str() + 1);
        // This only asks the main loop to stop, so the code below still runs and the "r" message
        // gets its "{}" reply too.
        gtk_main_quit();
    }
    JSCValue* answer = jsc_value_new_string(context, message.starts_with("e") ? message.c_str() + 1 : "{}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        g_printerr("usage: %s <script.js>\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    char* script = nullptr;
    if (!g_file_get_contents(argv[1], &script, nullptr, nullptr)) {
        g_printerr("cannot read %s\n", argv[1]);
        return 2;
    }
    // The script is placed inline in the HTML, so its text must not contain a closing script tag,
    // which would end the element early.
    page = std::string("<!doctype html><meta charset=\"utf-8\"><title>floor</title><script>") + script + "</script>";
    g_free(script);

    WebKitWebContext* context = webkit_web_context_get_default();
    // The scheme must be known to the context before the view loads its first app: address further
    // down.
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no message can arrive without a receiver. The
    // signal's detail, the registered name and the name the page uses must all be "floor".
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    // The content manager can be given to a view only at construction. The view takes its own
    // reference, so the local one is released right after.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
