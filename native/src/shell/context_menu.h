#pragma once

#include <webkit2/webkit2.h>

namespace korvane::shell {

// Whether an item of the web engine's own context menu stays in the program's:
// the items that edit or copy text (and spelling, input methods, emoji) stay;
// whatever navigates, reloads, downloads or opens a window or the inspector
// goes.
bool keeps_context_menu_action(WebKitContextMenuAction action);

// Leaves in `menu` only the items that stay, with no separator at either end
// or next to another. False when none is left: the menu is then not shown.
bool trim_context_menu(WebKitContextMenu* menu);

} // namespace korvane::shell
