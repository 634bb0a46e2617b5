#pragma once

#include "base/record.h"
#include "lib/updater/semantic_version.h"
#include "platform/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::updater {

// One platform's package: where to download it and its minisign signature
// (the signature file's text, base64-encoded).
struct PlatformPackage {
    std::string url;
    std::string signature;

    static constexpr std::string_view record_name = "PlatformPackage";
    static constexpr auto fields = std::tuple {
        field(&PlatformPackage::url, "url"),
        field(&PlatformPackage::signature, "signature"),
    };
};

// latest.json:
//   { "version": "1.8.0", "notes": "...", "pub_date": "2025-01-01T00:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "..." } } }
// `notes` and `pub_date` may be absent or null; dates are kept as text.
struct UpdateManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformPackage> platforms;
};

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

} // namespace korvane::updater
