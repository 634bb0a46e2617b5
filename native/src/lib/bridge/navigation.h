#pragma once

#include "platform/opener.h"

#include <optional>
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
// window; everything else would leave the app. A link the user followed, in
// the window or to a new one (an answer's links open in a new one), opens
// outside when the opener takes it (opener_link); nothing opens without a
// gesture.
//
// The engine asks about a frame's navigation as about the window's and does
// not say which it is, so data: proceeds here for the frames of a document;
// the window itself is kept off data: documents by the engine, whose setting
// for top-level navigations to data: URLs the shell turns off.
NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri, bool user_gesture);

// Hands a link the decision sent outside to the system, as opener_link
// writes it. When the system opened nothing: the open_failed payload for the
// page, which names the link as it was handed on, so a web address's user
// name and password are no more shown than sent. None once the system opened
// it, and for an address opener_link does not take, which is never handed on.
std::optional<std::string> open_outside(Opener& opener, std::string_view uri);

} // namespace korvane::bridge
