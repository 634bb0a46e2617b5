/*
 * Checks the updater's built-in settings: the release key must decode and parse as a minisign
 * public key, and the environment may replace the endpoint but nothing else compared here.
 */
#include "lib/app_config.h"
#include "lib/updater/minisign.h"
#include "lib/updater/updater_config.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace korvane::updater {
namespace {

TEST(Minisign, CompiledReleaseKeyIsAMinisignPublicKey)
{
    // The key is stored as base64 of the whole key file, so it is decoded once here and the parser
    // then reads the text inside.
    auto text = decode_base64(default_updater_config().public_key);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(default_updater_config().public_key.size(), 152u);
    EXPECT_TRUE(parse_minisign_public_key(std::string(text->begin(), text->end())).has_value());
}

TEST(UpdaterConfig, EndpointComesFromTheEnvironmentButTheKeyNever)
{
    ::unsetenv("KORVANE_UPDATER_ENDPOINT");
    EXPECT_EQ(updater_config_from_env().endpoint, default_update_endpoint);
    ::setenv("KORVANE_UPDATER_ENDPOINT", "", 1);
    // A variable that is set but empty counts as unset.
    EXPECT_EQ(updater_config_from_env().endpoint, default_update_endpoint);
    ::setenv("KORVANE_UPDATER_ENDPOINT", "http://127.0.0.1:9/latest.json", 1);
    // Read before the variable is cleared, so the checks below need no environment and later tests
    // don't inherit the address.
    auto config = updater_config_from_env();
    ::unsetenv("KORVANE_UPDATER_ENDPOINT");
    EXPECT_EQ(config.endpoint, "http://127.0.0.1:9/latest.json");
    EXPECT_EQ(config.public_key, default_updater_config().public_key);
    EXPECT_EQ(config.current_version, app_config::version);
    EXPECT_EQ(config.target, build_target());
}

} // namespace
} // namespace korvane::updater
