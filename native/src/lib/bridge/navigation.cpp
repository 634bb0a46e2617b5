/*
 * Sorts the addresses the engine asks about into those that go on, those the system opens and
 * those that lead nowhere, and hands links to the opener.
 */
#include "lib/bridge/navigation.h"

#include "base/page_events.h"
#include "lib/commands/shell.h"

#include <cstddef>

namespace korvane::bridge {

bool is_app_uri(std::string_view uri)
{
    // The character after the origin must be a slash, or a longer host or a port that begins alike
    // would match.
    return uri.starts_with(app_origin) && (uri.size() == app_origin.size() || uri[app_origin.size()] == '/');
}

NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri, bool user_gesture)
{
    if (kind == NavigationKind::Other)
        return NavigationDecision::Proceed;
    if (kind == NavigationKind::Navigation
        && (is_app_uri(uri) || uri.starts_with("about:") || uri.starts_with("blob:") || uri.starts_with("data:")))
        return NavigationDecision::Proceed;
    // A new window gets here even for the app's own address, so it never proceeds.
    return opener_link(uri) && user_gesture ? NavigationDecision::OpenOutside : NavigationDecision::Ignore;
}

std::optional<std::string> open_outside(Opener& opener, std::string_view uri)
{
    auto link = opener_link(uri);
    if (!link || opener.open_url(link->url))
        return std::nullopt;
    return write_record(FailureMessage { open_url_failure(link->url) });
}

} // namespace korvane::bridge
