#pragma once

#include "base/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// One section (`api` or `korvane`) of korvane.app.json. Values are only
// type-checked here; the service configuration validates and normalizes them.
struct KorvaneFileConfig {
    std::optional<std::string> base_url;
    std::optional<std::uint64_t> timeout_ms;
    std::optional<std::string> root;

    static constexpr std::string_view record_name = "KorvaneFileConfig";
    static constexpr auto fields = std::tuple {
        field(&KorvaneFileConfig::base_url, "base_url"),
        field(&KorvaneFileConfig::timeout_ms, "timeout_ms"),
        field(&KorvaneFileConfig::root, "root"),
    };
};

// The whole of korvane.app.json, read with decode_record_text.
struct AppConfigFile {
    std::optional<KorvaneFileConfig> api;
    std::optional<KorvaneFileConfig> korvane;

    static constexpr std::string_view record_name = "AppConfigFile";
    static constexpr auto fields = std::tuple {
        field(&AppConfigFile::api, "api"),
        field(&AppConfigFile::korvane, "korvane"),
    };
};

} // namespace korvane
