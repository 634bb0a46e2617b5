/*
 * Checks both ends of the path a deep link takes: a list of URLs becomes JSON text, and such text
 * brings the main window to the front if it holds the one expected link. The fake window records
 * its calls in order, so a test sees whether it was focused and by which steps.
 */
#include "fakes/fake_window_host.h"
#include "lib/deep_links/deep_links.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvane {
namespace {

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters, digits and underscores.
struct DeepLinkCase {
    char const* name;
    char const* payload;
    bool focuses;
};

// GoogleTest finds this function by the argument's namespace when it prints a parameter; without
// it the struct would appear as raw bytes.
void PrintTo(DeepLinkCase const& c, std::ostream* out)
{
    *out << testing::printed(c.payload);
}

class DeepLinkTest : public ::testing::TestWithParam<DeepLinkCase> { };

TEST_P(DeepLinkTest, FocusesOnlyForTheGoogleConnectedLink)
{
    testing::FakeWindowHost window;
    handle_deep_link_urls(window, GetParam().payload);
    std::vector<std::string> expected;
    if (GetParam().focuses)
        expected = { "unminimize", "show", "set_focus" };
    EXPECT_EQ(window.calls, expected);
}

// The link must match as a whole: a capital scheme is accepted, but a trailing slash, query or
// fragment makes it another link. One element that is no URL or no text spoils the array even when
// the right link stands before it.
INSTANTIATE_TEST_SUITE_P(Table, DeepLinkTest,
    ::testing::Values(DeepLinkCase { "exact", R"(["korvane://integrations/google/connected"])", true },
        DeepLinkCase { "capital_scheme", R"(["KORVANE://integrations/google/connected"])", true },
        DeepLinkCase { "trailing_slash", R"(["korvane://integrations/google/connected/"])", false },
        DeepLinkCase { "query", R"(["korvane://integrations/google/connected?ok=1"])", false },
        DeepLinkCase { "fragment", R"(["korvane://integrations/google/connected#x"])", false },
        DeepLinkCase { "other_link", R"(["korvane://integrations/other"])", false },
        DeepLinkCase {
            "one_invalid_url_spoils_all", R"(["korvane://integrations/google/connected", "not a url"])", false },
        DeepLinkCase { "non_text_element", R"(["korvane://integrations/google/connected", 1])", false },
        DeepLinkCase { "twice_focuses_once",
            R"(["korvane://integrations/google/connected", "korvane://integrations/google/connected"])", true },
        DeepLinkCase { "not_an_array", R"("korvane://integrations/google/connected")", false },
        DeepLinkCase { "not_json", "[", false }),
    [](auto const& info) { return std::string(info.param.name); });

// Links as a start-up or a second instance hands them over, hostile ones among
// them: a list is taken whole or refused whole, and nothing throws.
TEST(DeepLinkNotification, RefusesHostileLists)
{
    std::string const connected(google_connected_link);
    struct Case {
        char const* name;
        std::vector<std::string> urls;
        bool taken;
    };
    for (auto const& c : std::vector<Case> {
             { "none", {}, true },
             { "one", { connected }, true },
             { "at_the_count_bound", std::vector<std::string>(max_deep_links, connected), true },
             { "past_the_count_bound", std::vector<std::string>(max_deep_links + 1, connected), false },
             { "twenty_thousand", std::vector<std::string>(20'000, connected), false },
             { "at_the_length_bound", { "korvane://x/" + std::string(max_deep_link_bytes - 12, 'a') }, true },
             { "one_megabyte", { connected, "korvane://x/" + std::string(1 << 20, 'a') }, false },
             { "invalid_utf8", { connected, "korvane://x/\xFF\xFE" }, false },
             { "cut_utf8_sequence", { "korvane://x/\xC3" }, false },
             { "nul", { connected, std::string("korvane://x/\0y", 14) }, false },
             { "line_break", { "korvane://x/\ny" }, false },
             { "del", { connected, "korvane://x/\x7Fy" }, false },
             { "valid_utf8", { "korvane://x/\xC3\xA9" }, true },
         }) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> notification;
        EXPECT_NO_THROW(notification = deep_link_notification(c.urls));
        ASSERT_EQ(notification.has_value(), c.taken);
        if (c.taken) {
            // An accepted list comes back complete and in order, repeated links included.
            EXPECT_EQ(nlohmann::json::parse(*notification), nlohmann::json(c.urls));
        }
    }
}

TEST(FocusMainWindow, MissingWindowDoesNothing)
{
    testing::FakeWindowHost window;
    // With no window to act on, not even the first step, unminimize, may be tried.
    window.present = false;
    focus_main_window(window);
    EXPECT_TRUE(window.calls.empty());
}

} // namespace
} // namespace korvane
