/*
 * Checks which texts SemanticVersion::parse takes, how parsed versions compare, and that a version
 * prints back as it was written. The updater's choice between an offer and no offer rests on this
 * order.
 */
#include "lib/updater/semantic_version.h"

#include <gtest/gtest.h>
#include <vector>

namespace korvane::updater {
namespace {

TEST(SemanticVersion, ParsesOnlyWellFormedVersions)
{
    struct Case {
        char const* text;
        bool valid;
    };
    // The last entry is well formed but has 20 digits, more than 64 bits can hold, so overflow
    // must fail the parse and not wrap.
    for (auto [text, valid] : std::vector<Case> {
             { "1.7.1", true },
             { "0.0.0", true },
             { "10.20.30", true },
             { "1.8.0-beta.2", true },
             { "1.8.0-rc.1+build.5", true },
             { "1.8.0+20250601", true },
             { "1.7", false },
             { "1.7.1.0", false },
             { "v1.7.1", false },
             { "01.7.1", false },
             { "1.7.1-", false },
             { "1.7.1-01", false },
             { "1.7.1-beta..1", false },
             { "1.7.1+", false },
             { "1.-7.1", false },
             { "", false },
             { "99999999999999999999.0.0", false },
         }) {
        EXPECT_EQ(SemanticVersion::parse(text).has_value(), valid) << text;
    }
}

TEST(SemanticVersion, OrdersByPrecedence)
{
    // Each version ranks strictly below the next.
    std::vector<char const*> ascending { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.7.0", "1.7.1-rc.1", "1.7.1", "1.7.2", "1.9.0",
        "1.10.0", "2.0.0" };
    // Neighbours are compared both ways. "beta.2" before "beta.11" needs numeric comparison, since
    // as text "11" would sort first; "rc.1" before "1.0.0" puts a pre-release below its release.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        auto lower = *SemanticVersion::parse(ascending[i]);
        auto higher = *SemanticVersion::parse(ascending[i + 1]);
        EXPECT_LT(lower, higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(higher, lower) << ascending[i + 1] << " > " << ascending[i];
    }
    // Build metadata has no part in equality, yet to_string keeps it.
    EXPECT_EQ(*SemanticVersion::parse("1.7.1+a"), *SemanticVersion::parse("1.7.1+b"));
    EXPECT_EQ(SemanticVersion::parse("1.8.0-rc.1+b7")->to_string(), "1.8.0-rc.1+b7");
}

} // namespace
} // namespace korvane::updater
