#pragma once

#include <string>
#include <string_view>

namespace korvane::bridge {

inline constexpr std::string_view app_origin = "app://localhost";

// Whether `uri` is a document of the app's own origin.
bool is_app_uri(std::string_view uri);

enum class NavigationKind {
    // The web view's own document moves (a link, a reload, a script).
    Navigation,
    // A document asks for a new window (window.open, target=_blank).
    NewWindow,
    // Anything else the engine asks about (a response, say).
    Other,
};

enum class NavigationDecision {
    // The engine goes on as it would.
    Proceed,
    // Nothing happens: the address would leave the app.
    Ignore,
    // Nothing happens in the window; the system opens the address.
    OpenOutside,
};

// The app's documents and the engine's own (about:, blob:, data:) load in the
// window; everything else would leave the app. A link the user followed
// opens in the system browser when the opener allows its scheme; a pop-up
// may only reach a web address; nothing opens without a gesture.
NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri, bool user_gesture);

// The payload of page_events::open_failed, which tells the page the system
// could not open an address sent outside: {"message": open_url_failure(uri)}.
std::string open_failed_payload(std::string_view uri);

} // namespace korvane::bridge
