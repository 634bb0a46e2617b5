/*
 * Derives the application's config, data and cache folders from environment variables through
 * base(), without creating or checking them on disk. The lookup function is injected, so another
 * source can replace the process environment.
 */
#include "lib/xdg/xdg_paths.h"

#include <cstdlib>

namespace korvane {

XdgPaths::XdgPaths(std::string identifier, Environment environment)
    : m_identifier(std::move(identifier))
    , m_environment(std::move(environment))
{
}

std::optional<std::string> XdgPaths::system_environment(char const* name)
{
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    // A variable set to nothing gives an empty string, which base() treats like an unset one.
    return std::string(value);
}

std::filesystem::path XdgPaths::base(char const* variable, char const* fallback_under_home) const
{
    // Relative values are invalid by the XDG rules and ignored.
    if (auto value = m_environment(variable); value && !value->empty() && value->front() == '/')
        return std::filesystem::path(*value) / m_identifier;
    // With identifier "app" and HOME=/home/u, the config folder is /home/u/.config/app.
    if (auto home = m_environment("HOME"); home && !home->empty() && home->front() == '/')
        return std::filesystem::path(*home) / fallback_under_home / m_identifier;
    return {};
}

std::filesystem::path XdgPaths::app_config_dir() const
{
    return base("XDG_CONFIG_HOME", ".config");
}
std::filesystem::path XdgPaths::app_data_dir() const
{
    return base("XDG_DATA_HOME", ".local/share");
}
std::filesystem::path XdgPaths::app_cache_dir() const
{
    return base("XDG_CACHE_HOME", ".cache");
}

} // namespace korvane
