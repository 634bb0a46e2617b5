#include "shell/gtk_dialogs.h"

#include "base/glib/glib_handles.h"
#include "base/glib/gobject_ptr.h"
#include "shell/main_thread.h"

#include <future>
#include <gtk/gtk.h>
#include <memory>

namespace korvane::shell {

namespace {

GtkWindow* active_window()
{
    GApplication* application = g_application_get_default();
    if (!application || !GTK_IS_APPLICATION(application))
        return nullptr;
    return gtk_application_get_active_window(GTK_APPLICATION(application));
}

using SaveDialog = GObjectPtr<GtkFileChooserNative>;

SaveDialog new_save_dialog(SaveDialogOptions const& options)
{
    SaveDialog dialog(gtk_file_chooser_native_new(
        options.title.c_str(), active_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.folder)
        gtk_file_chooser_set_current_folder(chooser, options.folder->c_str());
    gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
    if (options.filter) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, options.filter->name.c_str());
        for (auto const& extension : options.filter->extensions)
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        // The chooser takes the floating reference.
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    return dialog;
}

std::optional<SaveLocation> chosen_location(GtkFileChooserNative* dialog, gint response)
{
    if (response != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    auto file = GObjectPtr<GFile>(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    if (!file)
        return std::nullopt;
    SaveLocation location;
    // No path for a location that has no local file, such as a remote share
    // that no file-system mount stands for.
    if (auto path = GCharPtr(g_file_get_path(file.get())))
        location.path = std::filesystem::path(path.get());
    if (auto uri = GCharPtr(g_file_get_uri(file.get())))
        location.uri = uri.get();
    return location;
}

// Ctrl+L in the chooser's Recent view gives the focus to the location entry
// before its bar is shown: a key that comes before the next frame (the release
// of those very keys) would go to an entry that is not realized, which GTK
// refuses with a Gtk-CRITICAL on the terminal. Such a key can do nothing there,
// so it is taken here, as GTK takes it, without the warning.
gboolean on_chooser_key(GtkWidget* dialog, GdkEventKey* event, gpointer)
{
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    if (focus && !gtk_widget_get_realized(focus))
        return TRUE;
    gboolean handled = FALSE;
    g_signal_chain_from_overridden_handler(dialog, event, &handled);
    return handled;
}

struct PendingSave {
    std::promise<std::optional<SaveLocation>> answer;
    SaveDialog dialog;
};

} // namespace

std::optional<SaveLocation> GtkDialogs::save_file(SaveDialogOptions const& options)
{
    if (g_main_context_is_owner(g_main_context_default())) {
        // On the main thread the dialog runs a loop of its own.
        SaveDialog dialog = new_save_dialog(options);
        return chosen_location(dialog.get(), gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())));
    }
    auto* pending = new PendingSave;
    auto answer = pending->answer.get_future();
    post_to_main_thread([pending, options] {
        pending->dialog = new_save_dialog(options);
        g_signal_connect(pending->dialog.get(), "response",
            G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                std::unique_ptr<PendingSave> pending(static_cast<PendingSave*>(data));
                pending->answer.set_value(chosen_location(GTK_FILE_CHOOSER_NATIVE(native), response));
            }),
            pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog.get()));
    });
    return answer.get();
}

void guard_file_chooser_keys()
{
    // The class is kept for the program's life: the override lives on it.
    g_type_class_ref(GTK_TYPE_FILE_CHOOSER_DIALOG);
    for (char const* signal : { "key-press-event", "key-release-event" })
        g_signal_override_class_handler(signal, GTK_TYPE_FILE_CHOOSER_DIALOG, G_CALLBACK(&on_chooser_key));
}

} // namespace korvane::shell
