#include "lib/deep_links/deep_links.h"

#include "base/url.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvane {

void focus_main_window(WindowHost& window)
{
    if (!window.exists())
        return;
    window.unminimize();
    window.show();
    window.set_focus();
}

void handle_deep_link_urls(WindowHost& window, std::string_view payload)
{
    auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (!parsed.is_array())
        return;
    // Every element must be a valid URL, or the whole notification is ignored.
    std::vector<std::string> links;
    for (auto const& element : parsed) {
        if (!element.is_string())
            return;
        auto url = parse_url(element.get<std::string>());
        if (!url)
            return;
        links.push_back(url->href());
    }
    for (auto const& link : links) {
        if (link == google_connected_link) {
            focus_main_window(window);
            return;
        }
    }
}

} // namespace korvane
