#include "lib/updater/update_manifest.h"

#include <nlohmann/json.hpp>

namespace korvane::updater {

namespace {

using nlohmann::json;

// latest.json as it is written; the version is checked after reading.
struct ManifestFile {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformPackage> platforms;

    static constexpr std::string_view record_name = "ManifestFile";
    static constexpr auto fields = std::tuple {
        field(&ManifestFile::version, "version"),
        field(&ManifestFile::notes, "notes"),
        field(&ManifestFile::pub_date, "pub_date"),
        field(&ManifestFile::platforms, "platforms"),
    };
};

bool is_text_or_absent(json const& object, char const* key)
{
    auto found = object.find(key);
    return found == object.end() || found->is_null() || found->is_string();
}

// The manifest's own words for a file the reader refused: the first field
// at fault, in the order the fields are read.
std::string refusal(json const& document, DecodeError const& error)
{
    auto version = document.find("version");
    if (version == document.end() || !version->is_string())
        return "Update manifest has no version.";
    if (!SemanticVersion::parse(version->get<std::string>()))
        return "Update manifest version \"" + version->get<std::string>() + "\" is not a semantic version.";
    for (char const* key : { "notes", "pub_date" }) {
        if (!is_text_or_absent(document, key))
            return std::string("Update manifest field \"") + key + "\" is not text.";
    }
    auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object())
        return "Update manifest has no platforms.";
    for (auto const& [name, entry] : platforms->items()) {
        if (!decode_record<PlatformPackage>(entry))
            return "Update manifest entry \"" + name + "\" needs a url and a signature.";
    }
    return "Update manifest is not valid: " + error.display();
}

} // namespace

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text)
{
    auto document = json::parse(text, nullptr, false);
    if (document.is_discarded())
        return std::string("Update manifest is not valid JSON.");
    if (!document.is_object())
        return std::string("Update manifest is not a JSON object.");
    auto file = decode_record<ManifestFile>(document);
    if (!file)
        return refusal(document, file.error());

    auto version = SemanticVersion::parse(file->version);
    if (!version)
        return "Update manifest version \"" + file->version + "\" is not a semantic version.";
    return UpdateManifest { std::move(*version), std::move(file->notes), std::move(file->pub_date),
        std::move(file->platforms) };
}

} // namespace korvane::updater
