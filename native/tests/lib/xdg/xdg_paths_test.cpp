/*
 * Drives one XdgPaths object through a lookup callback over a local map instead of the process
 * environment. The map changes between calls, so the expectations hold only if the variables are
 * looked up anew.
 */
#include "lib/xdg/xdg_paths.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace korvane {
namespace {

TEST(XdgPaths, FollowsTheBaseFolderRules)
{
    std::map<std::string, std::string> env;
    XdgPaths paths("dev.korvane.desktop", [&](char const* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    });
    // With no HOME and no XDG variable there is no base, so the path is empty.
    EXPECT_EQ(paths.app_config_dir(), "");
    env["HOME"] = "/home/ada";
    EXPECT_EQ(paths.app_config_dir(), "/home/ada/.config/dev.korvane.desktop");
    EXPECT_EQ(paths.app_data_dir(), "/home/ada/.local/share/dev.korvane.desktop");
    EXPECT_EQ(paths.app_cache_dir(), "/home/ada/.cache/dev.korvane.desktop");
    env["XDG_CONFIG_HOME"] = "relative/ignored";
    EXPECT_EQ(paths.app_config_dir(), "/home/ada/.config/dev.korvane.desktop");
    env["XDG_CONFIG_HOME"] = "/xdg";
    EXPECT_EQ(paths.app_config_dir(), "/xdg/dev.korvane.desktop");
}

} // namespace
} // namespace korvane
