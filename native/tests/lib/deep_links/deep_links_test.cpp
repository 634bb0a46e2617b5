#include "fakes/fake_window_host.h"
#include "lib/deep_links/deep_links.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct DeepLinkCase {
    char const* name;
    char const* payload;
    bool focuses;
};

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

TEST(FocusMainWindow, MissingWindowDoesNothing)
{
    testing::FakeWindowHost window;
    window.present = false;
    focus_main_window(window);
    EXPECT_TRUE(window.calls.empty());
}

} // namespace
} // namespace korvane
