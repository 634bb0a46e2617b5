#pragma once

#include <cstddef>
#include <memory>
#include <webkit2/webkit2.h>

namespace korvane::shell {

// Shows the page's alert, confirm and prompt dialogs (and the confirm before
// leaving a page) as the program's own: GTK dialogs titled with the program's
// name and modal to the web view's window, instead of WebKit's bare ones,
// which are titled with the page's address. Gives the number of the view's
// dialogs that are open: each is counted until it goes, answered or destroyed
// with its window.
std::shared_ptr<std::size_t const> attach_script_dialogs(WebKitWebView* view);

} // namespace korvane::shell
