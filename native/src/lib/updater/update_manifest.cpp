#include "lib/updater/update_manifest.h"

#include <nlohmann/json.hpp>

namespace korvane::updater {

namespace {

using nlohmann::json;

// latest.json's parts, each read by its own table in the manifest's order
// (a parsed object would give its members in key order), so that a refusal
// names the part at fault.
struct ManifestVersion {
    std::string version;

    static constexpr std::string_view record_name = "ManifestVersion";
    static constexpr auto fields = std::tuple { field(&ManifestVersion::version, "version") };
};

struct ManifestNotes {
    std::optional<std::string> notes;

    static constexpr std::string_view record_name = "ManifestNotes";
    static constexpr auto fields = std::tuple { field(&ManifestNotes::notes, "notes") };
};

struct ManifestDate {
    std::optional<std::string> pub_date;

    static constexpr std::string_view record_name = "ManifestDate";
    static constexpr auto fields = std::tuple { field(&ManifestDate::pub_date, "pub_date") };
};

// The entries stay parsed values here: each is read as a package in turn,
// so that a refusal names the entry.
struct ManifestPlatforms {
    std::map<std::string, json> platforms;

    static constexpr std::string_view record_name = "ManifestPlatforms";
    static constexpr auto fields = std::tuple { field(&ManifestPlatforms::platforms, "platforms") };
};

std::string not_text(std::string_view key)
{
    return "Update manifest field \"" + std::string(key) + "\" is not text.";
}

} // namespace

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text)
{
    auto document = json::parse(text, nullptr, false);
    if (document.is_discarded())
        return std::string("Update manifest is not valid JSON.");
    if (!document.is_object())
        return std::string("Update manifest is not a JSON object.");

    auto written = decode_record<ManifestVersion>(document);
    if (!written)
        return std::string("Update manifest has no version.");
    auto version = SemanticVersion::parse(written->version);
    if (!version)
        return "Update manifest version \"" + written->version + "\" is not a semantic version.";
    auto notes = decode_record<ManifestNotes>(document);
    if (!notes)
        return not_text("notes");
    auto date = decode_record<ManifestDate>(document);
    if (!date)
        return not_text("pub_date");
    auto platforms = decode_record<ManifestPlatforms>(std::move(document));
    if (!platforms)
        return std::string("Update manifest has no platforms.");

    UpdateManifest manifest { std::move(*version), std::move(notes->notes), std::move(date->pub_date), {} };
    for (auto& [name, entry] : platforms->platforms) {
        auto package = decode_record<PlatformPackage>(std::move(entry));
        if (!package)
            return "Update manifest entry \"" + name + "\" needs a url and a signature.";
        manifest.platforms.emplace(name, std::move(*package));
    }
    return manifest;
}

} // namespace korvane::updater
