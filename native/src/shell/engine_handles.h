#pragma once

#include "base/glib/glib_handles.h"
#include "base/glib/gobject_ptr.h"

#include <memory>
#include <webkit2/webkit2.h>

namespace korvane::shell {

// One owning type per kind of engine (WebKit, GTK) handle that is not a GObject.
using ScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, Releaser<&webkit_script_dialog_unref>>;
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, Releaser<&webkit_script_message_reply_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<&webkit_user_script_unref>>;
using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, Releaser<&webkit_application_info_unref>>;
using PaperSizePtr = std::unique_ptr<GtkPaperSize, Releaser<&gtk_paper_size_free>>;

inline ScriptReplyPtr ref_reply(WebKitScriptMessageReply* reply)
{
    return ScriptReplyPtr(webkit_script_message_reply_ref(reply));
}

} // namespace korvane::shell
