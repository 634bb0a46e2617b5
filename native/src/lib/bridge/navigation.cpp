#include "lib/bridge/navigation.h"

#include "base/page_events.h"
#include "lib/commands/shell.h"

#include <cstddef>

namespace korvane::bridge {

namespace {

bool starts_with_ascii_lower(std::string_view text, std::string_view lower_prefix)
{
    if (text.size() < lower_prefix.size())
        return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i])
            return false;
    }
    return true;
}

bool is_web_url(std::string_view uri)
{
    return starts_with_ascii_lower(uri, "http://") || starts_with_ascii_lower(uri, "https://");
}

} // namespace

bool is_app_uri(std::string_view uri)
{
    return uri.starts_with(app_origin) && (uri.size() == app_origin.size() || uri[app_origin.size()] == '/');
}

NavigationDecision decide_navigation(NavigationKind kind, std::string_view uri, bool user_gesture)
{
    if (kind == NavigationKind::Other)
        return NavigationDecision::Proceed;
    if (kind == NavigationKind::Navigation
        && (is_app_uri(uri) || uri.starts_with("about:") || uri.starts_with("blob:") || uri.starts_with("data:")))
        return NavigationDecision::Proceed;
    bool const allowed = kind == NavigationKind::NewWindow ? is_web_url(uri) : opener_url_permitted(uri);
    return allowed && user_gesture ? NavigationDecision::OpenOutside : NavigationDecision::Ignore;
}

std::string open_failed_payload(std::string_view uri)
{
    return write_record(FailureMessage { open_url_failure(uri) });
}

} // namespace korvane::bridge
