#pragma once

#include "shell/gobject_ptr.h"

#include <memory>
#include <webkit2/webkit2.h>

namespace korvane::shell {

// Calls `Release` on the handle it is given: the deleter of one owning type
// per kind of engine handle, so that no code releases one by hand.
template <auto Release> struct Releaser {
    template <typename T> void operator()(T* handle) const { Release(handle); }
};

using ScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, Releaser<&webkit_script_dialog_unref>>;
using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, Releaser<&webkit_script_message_reply_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<&webkit_user_script_unref>>;
using ApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, Releaser<&webkit_application_info_unref>>;
using BytesPtr = std::unique_ptr<GBytes, Releaser<&g_bytes_unref>>;
using ErrorPtr = std::unique_ptr<GError, Releaser<&g_error_free>>;
using GCharPtr = std::unique_ptr<char, Releaser<&g_free>>;

inline ScriptReplyPtr ref_reply(WebKitScriptMessageReply* reply)
{
    return ScriptReplyPtr(webkit_script_message_reply_ref(reply));
}

} // namespace korvane::shell
