#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvane::updater {

struct UpdaterConfig {
    // The update manifest (latest.json).
    std::string endpoint;
    // Base64 text of the minisign public-key file that every package must verify with.
    std::string public_key;
    // The running program's version, compared with the manifest's.
    std::string current_version;
    // The manifest's platform key of this build, e.g. "linux-x86_64".
    std::string target;
    // The file an update replaces.
    std::filesystem::path executable;
    long manifest_timeout_ms { 30'000 };
    std::uint64_t max_manifest_bytes { 1u << 20 };
    std::uint64_t max_package_bytes { std::uint64_t { 1 } << 30 };
};

// The endpoint of the maker's update host.
inline constexpr char const* default_update_endpoint = "https://updates.korvane.app/latest.json";

// The compiled configuration for the running program.
UpdaterConfig default_updater_config();

// The compiled configuration with the endpoint taken from KORVANE_UPDATER_ENDPOINT
// when that is set and not empty (tests, self-hosting). The public key is never
// taken from the environment.
UpdaterConfig updater_config_from_env();

// The platform key of this build: "<os>-<arch>".
std::string build_target();

// The path of the running executable, from /proc/self/exe.
std::filesystem::path running_executable();

} // namespace korvane::updater
