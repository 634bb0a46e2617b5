// What the window does with an address it is asked to load.
#include "lib/bridge/navigation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvane::bridge {
namespace {

TEST(Navigation, KeepsTheAppInTheWindowAndSendsOnlyGesturedAllowedLinksOutside)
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
        { Navigation, "data:text/plain,x", false, Proceed },
        // Another host of the app scheme is not the app.
        { Navigation, "app://localhost.evil/", true, Ignore },
        { Navigation, "app://other/", false, Ignore },
        { Navigation, "https://example.com/", true, OpenOutside },
        { Navigation, "http://example.com/", true, OpenOutside },
        { Navigation, "mailto:a@example.com", true, OpenOutside },
        { Navigation, "tel:+100", true, OpenOutside },
        { Navigation, "https://example.com/", false, Ignore },
        { Navigation, "file:///etc/passwd", true, Ignore },
        { Navigation, "javascript:alert(1)", true, Ignore },
        { Navigation, "", true, Ignore },
        { NewWindow, "https://example.com/", true, OpenOutside },
        { NewWindow, "HTTPS://example.com/", true, OpenOutside },
        { NewWindow, "Http://example.com/", true, OpenOutside },
        { NewWindow, "https://example.com/", false, Ignore },
        { NewWindow, "mailto:a@example.com", true, Ignore },
        { NewWindow, "app://localhost/", true, Ignore },
        { NewWindow, "about:blank", true, Ignore },
        { Other, "file:///etc/passwd", false, Proceed },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uri << " kind " << int(c.kind) << " gesture " << c.gesture);
        EXPECT_EQ(decide_navigation(c.kind, c.uri, c.gesture), c.expected);
    }
}

TEST(Navigation, AnAddressTheSystemCouldNotOpenIsToldToThePageByName)
{
    auto payload = nlohmann::json::parse(open_failed_payload("tel:+1 \"x\""));
    EXPECT_EQ(payload, (nlohmann::json { { "message", "The system could not open tel:+1 \"x\"" } }));
}

} // namespace
} // namespace korvane::bridge
