// The smallest WebKitGTK program that shows a page: a window with a web view
// loading one HTML file. The desktop benchmark sets its launch time and
// memory beside the real program's. A bridge global that refuses every call
// puts the page in its desktop runtime (fragment routes, which work from a
// file) without any native side behind it.
//   minimal_webview <index.html>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        g_printerr("usage: %s <index.html>\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    GFile* file = g_file_new_for_commandline_arg(argv[1]);
    char* uri = g_file_get_uri(file);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        "window.__KORVANE__ = { invoke: () => Promise.reject('no native side'), listen: () => () => {} };",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    // The page's module scripts load from beside the file.
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_widget_show_all(window);
    gtk_main();

    g_free(uri);
    g_object_unref(file);
    return 0;
}
