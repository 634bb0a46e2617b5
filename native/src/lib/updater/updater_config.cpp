#include "lib/updater/updater_config.h"

#include "lib/app_config.h"

#include <cstdlib>
#include <system_error>

namespace korvane::updater {

namespace {

// Public half of the release signing key (base64 of the minisign public-key
// file, key id AAD0CEA12FE79AD2). The secret half never enters the repository.
constexpr char const* release_public_key
    = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEFBRDBDRUExMkZFNzlBRDIKUldUU211Y3ZvYzdRcXZ1bE9tMDRPSlRuM0kz"
      "aU1ORTUvWTM3elZIdEJlMWwwaGVNRHNGM0E1d0kK";

} // namespace

std::string build_target()
{
#if defined(__APPLE__)
    std::string os = "darwin";
#elif defined(_WIN32)
    std::string os = "windows";
#else
    std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return os + "-aarch64";
#else
    return os + "-unknown";
#endif
}

std::filesystem::path running_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path {} : path;
}

UpdaterConfig default_updater_config()
{
    UpdaterConfig config;
    config.endpoint = default_update_endpoint;
    config.public_key = release_public_key;
    // The version the program reports; the manifest must offer a higher one.
    config.current_version = std::string(app_config::version);
    config.target = build_target();
    config.executable = running_executable();
    return config;
}

UpdaterConfig updater_config_from_env()
{
    auto config = default_updater_config();
    if (char const* endpoint = std::getenv("KORVANE_UPDATER_ENDPOINT"); endpoint && *endpoint)
        config.endpoint = endpoint;
    return config;
}

} // namespace korvane::updater
