/*
 * Carries deep links in two steps: a list of raw links is checked and turned into JSON text, and
 * such text is later parsed, its URLs normalized, and the main window focused on a match. Both
 * steps are all or nothing, so one bad link discards the whole list.
 */
#include "lib/deep_links/deep_links.h"

#include "base/text.h"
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

namespace {

bool acceptable_link(std::string_view link)
{
    if (link.size() > max_deep_link_bytes || !is_valid_utf8(link))
        return false;
    // Read as unsigned, since with a signed char the bytes of non-ASCII UTF-8 would be negative
    // and count as control characters.
    for (unsigned char c : link) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> deep_link_notification(std::vector<std::string> const& urls)
{
    if (urls.size() > max_deep_links)
        return std::nullopt;
    for (auto const& link : urls) {
        if (!acceptable_link(link))
            return std::nullopt;
    }
    // dump() throws on invalid UTF-8, which the check above has already ruled out.
    return nlohmann::json(urls).dump();
}

void handle_deep_link_urls(WindowHost& window, std::string_view payload)
{
    // With exceptions off, malformed JSON gives a discarded value, which is not an array and so
    // ends here too.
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
    // Compares the normalized form from `parse_url`, not the text as received.
    for (auto const& link : links) {
        if (link == google_connected_link) {
            focus_main_window(window);
            return;
        }
    }
}

} // namespace korvane
