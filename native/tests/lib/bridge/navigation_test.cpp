// What the window does with an address it is asked to load.
#include "lib/bridge/navigation.h"

#include "fakes/fake_opener.h"
#include "support/opener_link_cases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korvane::bridge {
namespace {

TEST(Navigation, KeepsTheAppAndTheEnginesOwnDocumentsInTheWindow)
{
    using enum NavigationKind;
    using enum NavigationDecision;
    struct Case {
        NavigationKind kind;
        char const* uri;
        bool gesture;
        NavigationDecision expected;
    };
    Case const cases[] = {
        { Navigation, "app://localhost/", false, Proceed },
        { Navigation, "app://localhost", false, Proceed },
        { Navigation, "app://localhost/chat/1", true, Proceed },
        { Navigation, "about:blank", false, Proceed },
        { Navigation, "blob:app://localhost/1", false, Proceed },
        // A frame's; the window's own navigation to data: the engine refuses.
        { Navigation, "data:text/plain,x", false, Proceed },
        // Another host of the app scheme is not the app.
        { Navigation, "app://localhost.evil/", true, Ignore },
        { Navigation, "app://other/", false, Ignore },
        { NewWindow, "app://localhost/", true, Ignore },
        { NewWindow, "about:blank", true, Ignore },
        { NewWindow, "data:text/plain,x", true, Ignore },
        { Other, "file:///etc/passwd", false, Proceed },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.uri << " kind " << int(c.kind) << " gesture " << c.gesture);
        EXPECT_EQ(decide_navigation(c.kind, c.uri, c.gesture), c.expected);
    }
}

// The opener's addresses: a followed link goes outside when the opener takes
// it, in the window or to a new one, and nothing without a gesture.
TEST(Navigation, SendsOutsideWhatTheOpenerTakes)
{
    using enum NavigationKind;
    using enum NavigationDecision;
    for (auto const& c : testing::opener_link_cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(decide_navigation(Navigation, c.address, true), c.kind ? OpenOutside : Ignore);
        EXPECT_EQ(decide_navigation(NewWindow, c.address, true), c.kind ? OpenOutside : Ignore);
        EXPECT_EQ(decide_navigation(Navigation, c.address, false), Ignore);
        EXPECT_EQ(decide_navigation(NewWindow, c.address, false), Ignore);

        testing::FakeOpener opener;
        EXPECT_EQ(open_outside(opener, c.address), std::nullopt);
        EXPECT_EQ(opener.opened, c.opened ? std::vector<std::string> { c.opened } : std::vector<std::string> {});
    }
}

// What the page is told of a link no program took names it as it was handed
// on: the parser's writing, without a web address's user name and password.
TEST(Navigation, ALinkNoProgramTookIsToldToThePageAsHandedOn)
{
    struct Case {
        char const* uri;
        char const* opened;
        char const* message;
    };
    for (auto const& c : {
             Case { "tel:+1 \"x\"", "tel:+1 \"x\"", "The system could not open tel:+1 \"x\"" },
             Case { "TEL:+100", "tel:+100", "The system could not open tel:+100" },
             Case { "https://user:pw@example.com/", "https://example.com/",
                 "The system could not open https://example.com/" },
             Case { "HTTP://:secret@Example.com:80/a?b", "http://example.com/a?b",
                 "The system could not open http://example.com/a?b" },
         }) {
        SCOPED_TRACE(c.uri);
        testing::FakeOpener opener;
        opener.accepts = false;
        auto failed = open_outside(opener, c.uri);
        EXPECT_EQ(opener.opened, std::vector<std::string> { c.opened });
        ASSERT_TRUE(failed);
        EXPECT_EQ(nlohmann::json::parse(*failed), (nlohmann::json { { "message", c.message } }));
    }
}

} // namespace
} // namespace korvane::bridge
