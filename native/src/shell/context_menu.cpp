/*
 * Cuts the web engine's context menu down to text editing: keeps_context_menu_action() lists the
 * actions that stay, and trim_context_menu() applies that list to a menu in place and tidies the
 * separators.
 */
#include "shell/context_menu.h"

#include <vector>

namespace korvane::shell {

bool keeps_context_menu_action(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
        return true;
    // An action not named above goes, so a further one must be added to the list to show up.
    default:
        return false;
    }
}

bool trim_context_menu(WebKitContextMenu* menu)
{
    // Collected first and removed after the walk, since removing an item changes the list being
    // walked.
    std::vector<WebKitContextMenuItem*> gone;
    // The separator still waiting for an item that stays. Separator, Copy, separator, Reload,
    // separator, Paste ends as Copy, separator, Paste.
    WebKitContextMenuItem* separator = nullptr;
    bool any = false;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        if (webkit_context_menu_item_is_separator(item)) {
            // Kept only once an item that stays follows it.
            if (separator || !any)
                gone.push_back(item);
            else
                separator = item;
            continue;
        }
        if (!keeps_context_menu_action(webkit_context_menu_item_get_stock_action(item))) {
            gone.push_back(item);
            continue;
        }
        any = true;
        separator = nullptr;
    }
    if (separator)
        gone.push_back(separator);
    for (auto* item : gone)
        webkit_context_menu_remove(menu, item);
    return any;
}

} // namespace korvane::shell
