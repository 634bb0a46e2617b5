#pragma once

#include <filesystem>

namespace korvane {

// The per-user folders of the application, after the XDG rules and our identifier.
class PathService {
public:
    virtual ~PathService() = default;
    virtual std::filesystem::path app_config_dir() const = 0;
    virtual std::filesystem::path app_data_dir() const = 0;
    virtual std::filesystem::path app_cache_dir() const = 0;
};

} // namespace korvane
