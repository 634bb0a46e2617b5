#pragma once

#include "platform/path_service.h"

#include <functional>
#include <optional>
#include <string>

namespace korvane {

// The XDG base folders joined with the application identifier.
class XdgPaths final : public PathService {
public:
    using Environment = std::function<std::optional<std::string>(char const*)>;

    explicit XdgPaths(std::string identifier, Environment environment = system_environment);

    std::filesystem::path app_config_dir() const override;
    std::filesystem::path app_data_dir() const override;
    std::filesystem::path app_cache_dir() const override;

    static std::optional<std::string> system_environment(char const* name);

private:
    // An empty path when neither the XDG variable nor HOME gives an absolute folder.
    std::filesystem::path base(char const* variable, char const* fallback_under_home) const;

    std::string m_identifier;
    Environment m_environment;
};

} // namespace korvane
