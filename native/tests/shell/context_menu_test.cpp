// What is left of the web engine's context menu in the program: the edit
// items on text, nothing that navigates or opens a window.
#include "shell/context_menu.h"

#include "base/glib/gobject_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::shell {
namespace {

// Stands for a separator in the case tables. menu_of turns it into a separator item and actions_of
// turns such an item back into it, so one flat list can describe a menu before and after trimming.
constexpr auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
using Actions = std::vector<WebKitContextMenuAction>;

// Builds a real WebKit menu in the order of the list. The caller owns the returned menu; the items
// start out floating and the menu takes them over on append, so they need no release of their own.
WebKitContextMenu* menu_of(Actions const& actions)
{
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : actions)
        webkit_context_menu_append(menu,
            action == separator ? webkit_context_menu_item_new_separator()
                                : webkit_context_menu_item_new_from_stock_action(action));
    return menu;
}

// Reads a menu back into the notation of the tables, so that a plain vector comparison checks both
// which items are left and their order. The list and its items belong to the menu and are not
// freed here.
Actions actions_of(WebKitContextMenu* menu)
{
    Actions out;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        out.push_back(
            webkit_context_menu_item_is_separator(item) ? separator : webkit_context_menu_item_get_stock_action(item));
    }
    return out;
}

// Each case builds the engine's menu, trims it in place, then checks both the answer and what is
// left in the menu.
TEST(ContextMenu, KeepsTheEditItemsAndNothingThatNavigates)
{
    // The name goes into the failure message, as all cases run in one test; engine is the menu
    // before trimming, kept the one expected after it.
    struct Case {
        std::string name;
        Actions engine;
        Actions kept;
    };
    // The last case, traced: once reload, back and stop are gone, two separators stand before
    // copy, two between copy and paste, and one after paste. The outer ones go and the middle pair
    // becomes one, which leaves copy, separator, paste.
    for (auto const& [name, engine, kept] :
        std::vector<Case> {
            { "the page itself",
                { WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                    WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD },
                {} },
            { "a text field",
                { WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                    WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator,
                    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, separator, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
                    WEBKIT_CONTEXT_MENU_ACTION_UNICODE },
                { WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                    WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator,
                    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, separator, WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
                    WEBKIT_CONTEXT_MENU_ACTION_UNICODE } },
            { "a misspelt word",
                { WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
                    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator, WEBKIT_CONTEXT_MENU_ACTION_PASTE },
                { WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
                    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator, WEBKIT_CONTEXT_MENU_ACTION_PASTE } },
            { "selected text in a link",
                { WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
                    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
                    separator, WEBKIT_CONTEXT_MENU_ACTION_COPY },
                { WEBKIT_CONTEXT_MENU_ACTION_COPY } },
            { "an image",
                { WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
                    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
                    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
                    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD },
                {} },
            { "a frame, with the inspector",
                { WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, separator,
                    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT },
                {} },
            { "a video",
                { WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,
                    WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,
                    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
                    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK },
                {} },
            { "separators left at the ends or side by side",
                { separator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, separator, separator, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                    separator, WEBKIT_CONTEXT_MENU_ACTION_STOP },
                { WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_PASTE } },
        }) {
        auto menu = GObjectPtr<WebKitContextMenu>(menu_of(engine));
        // The answer tells whether anything is left to show: false for the page itself, whose four
        // items all go, and true for the link, where copy stays. An emptied menu must also read
        // back as an empty list below.
        EXPECT_EQ(trim_context_menu(menu.get()), !kept.empty()) << name;
        EXPECT_EQ(actions_of(menu.get()), kept) << name;
    }
}

} // namespace
} // namespace korvane::shell
