/*
 * Feeds manifest texts to parse_update_manifest and checks the refusals, their exact messages and
 * the fields read from a good manifest. The parser returns either a manifest or an error text, and
 * it judges the form alone: whether a package exists for this platform is settled later, by the
 * update check.
 */
#include "lib/updater/update_manifest.h"
#include "lib/updater/updater_fixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvane::updater {
namespace {

TEST(UpdateManifest, RejectsMalformedManifests)
{
    struct Case {
        char const* name;
        std::string text;
    };
    // Each text breaks one rule. The entries that lack a url or a signature show that a
    // half-filled platform fails the whole manifest and is not skipped.
    for (auto const& [name, text] : std::vector<Case> {
             { "not JSON", "{\"version\":" },
             { "an array", "[]" },
             { "no version", R"({"platforms":{}})" },
             { "version not text", R"({"version":1,"platforms":{}})" },
             { "version not semantic", R"({"version":"latest","platforms":{}})" },
             { "no platforms", R"({"version":"1.8.0"})" },
             { "platforms not an object", R"({"version":"1.8.0","platforms":[]})" },
             { "entry without signature", R"({"version":"1.8.0","platforms":{"linux-x86_64":{"url":"http://x"}}})" },
             { "entry without url", R"({"version":"1.8.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})" },
             { "notes not text", R"({"version":"1.8.0","notes":5,"platforms":{}})" },
         }) {
        EXPECT_FALSE(parse_update_manifest(text).has_value()) << name;
    }
}

TEST(UpdateManifest, RefusalsNameTheFieldAtFault)
{
    struct Case {
        char const* text;
        char const* message;
    };
    // Some texts hold two faults to pin the order of the checks: with version "latest" and notes
    // 5, the version is reported, so it is examined before the notes. In the entry with "a" and
    // "b", "a" is complete and the message must name "b". A value of the wrong type reads the same
    // as a missing one for version and platforms, but notes and pub_date have a message of their
    // own.
    for (auto const& [text, message] : std::vector<Case> {
             { "{\"version\":", "Update manifest is not valid JSON." },
             { "[]", "Update manifest is not a JSON object." },
             { R"({"platforms":{}})", "Update manifest has no version." },
             { R"({"version":1,"platforms":{}})", "Update manifest has no version." },
             { R"({"version":"latest","notes":5,"platforms":{}})",
                 "Update manifest version \"latest\" is not a semantic version." },
             { R"({"version":"1.8.0","notes":5,"platforms":{}})", "Update manifest field \"notes\" is not text." },
             { R"({"version":"1.8.0","pub_date":[],"platforms":{}})",
                 "Update manifest field \"pub_date\" is not text." },
             { R"({"version":"1.8.0","platforms":[]})", "Update manifest has no platforms." },
             { R"({"version":"1.8.0","platforms":{"a":{"url":"http://x","signature":"c2ln"},"b":"x"}})",
                 "Update manifest entry \"b\" needs a url and a signature." },
             { R"({"version":"1.8.0","platforms":{"a":{"url":7,"signature":"c2ln"}}})",
                 "Update manifest entry \"a\" needs a url and a signature." },
         }) {
        auto parsed = parse_update_manifest(text);
        // Stops here on a parse that succeeds, because error() has no value to give then.
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), message) << text;
    }
}

TEST(UpdateManifest, ReadsFieldsAndOptionalTexts)
{
    auto manifest = parse_update_manifest(manifest_json("1.8.0", "https://host/pkg", "c2ln"));
    ASSERT_TRUE(manifest.has_value()) << manifest.error();
    EXPECT_EQ(manifest->version.to_string(), "1.8.0");
    EXPECT_EQ(manifest->notes, "Fixes.");
    EXPECT_EQ(manifest->pub_date, "2025-06-01T10:00:00Z");
    EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://host/pkg");

    // A null `notes` and an absent `pub_date` both come out as no value, where a number in `notes`
    // is an error. An empty `platforms` object is accepted too.
    auto bare = parse_update_manifest(R"({"version":"1.8.0","notes":null,"platforms":{}})");
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->notes.has_value());
    EXPECT_FALSE(bare->pub_date.has_value());
}

} // namespace
} // namespace korvane::updater
