#include "shell/script_dialogs.h"

#include "lib/app_config.h"
#include "shell/engine_handles.h"

#include <gtk/gtk.h>
#include <string>
#include <utility>

namespace korvane::shell {

namespace {

// The number of a view's dialogs that are open.
using OpenCount = std::shared_ptr<std::size_t>;

// A dialog on screen and the page's dialog it answers, which is held until then.
// Owned by the dialog's response handler: freed when the dialog goes, whether
// answered or destroyed with its parent window, and counted until then.
struct OpenDialog {
    OpenDialog(ScriptDialogPtr dialog, OpenCount count)
        : script(std::move(dialog))
        , open(std::move(count))
    {
        ++*open;
    }
    ~OpenDialog() { --*open; }
    OpenDialog(OpenDialog const&) = delete;
    OpenDialog& operator=(OpenDialog const&) = delete;

    ScriptDialogPtr script;
    OpenCount open;
    GtkWidget* entry { nullptr };
};

void free_open_dialog(gpointer data, GClosure*)
{
    delete static_cast<OpenDialog*>(data);
}

void on_response(GtkDialog* dialog, gint response, gpointer data)
{
    auto* open = static_cast<OpenDialog*>(data);
    bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(open->script.get())) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(open->script.get(), accepted);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A prompt that is cancelled answers null, which WebKit gives for no text set.
        if (accepted)
            webkit_script_dialog_prompt_set_text(open->script.get(), gtk_entry_get_text(GTK_ENTRY(open->entry)));
        break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
        break;
    }
    webkit_script_dialog_close(open->script.get());
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer data)
{
    auto type = webkit_script_dialog_get_dialog_type(script);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* dialog
        = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
            webkit_script_dialog_get_message(script));
    std::string title(app_config::product_name);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_role(GTK_WINDOW(dialog), "script-dialog");
    if (asks)
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    auto* open = new OpenDialog(ScriptDialogPtr(webkit_script_dialog_ref(script)), *static_cast<OpenCount*>(data));
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        open->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(open->entry), webkit_script_dialog_prompt_get_default_text(script));
        gtk_entry_set_activates_default(GTK_ENTRY(open->entry), TRUE);
        gtk_box_pack_end(
            GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), open->entry, FALSE, FALSE, 0);
    }
    g_signal_connect_data(dialog, "response", G_CALLBACK(&on_response), open, &free_open_dialog, GConnectFlags(0));
    gtk_widget_show_all(dialog);
    // Answered later, from the dialog's response: the page waits until then.
    return TRUE;
}

} // namespace

std::shared_ptr<std::size_t const> attach_script_dialogs(WebKitWebView* view)
{
    auto count = std::make_shared<std::size_t>(0);
    g_signal_connect_data(
        view, "script-dialog", G_CALLBACK(&on_script_dialog), new OpenCount(count),
        [](gpointer data, GClosure*) { delete static_cast<OpenCount*>(data); }, GConnectFlags(0));
    return count;
}

} // namespace korvane::shell
