#include "lib/updater/update_manifest.h"

#include <nlohmann/json.hpp>

namespace korvane::updater {

namespace {

using nlohmann::json;

Result<std::optional<std::string>, std::string> optional_text(json const& object, char const* key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string> {};
    if (!found->is_string())
        return std::string("Update manifest field \"") + key + "\" is not text.";
    return std::optional<std::string> { found->get<std::string>() };
}

Result<PlatformPackage, std::string> parse_package(std::string const& name, json const& entry)
{
    auto invalid = "Update manifest entry \"" + name + "\" needs a url and a signature.";
    if (!entry.is_object())
        return invalid;
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
        return invalid;
    return PlatformPackage { url->get<std::string>(), signature->get<std::string>() };
}

} // namespace

Result<UpdateManifest, std::string> parse_update_manifest(std::string_view text)
{
    auto document = json::parse(text, nullptr, false);
    if (document.is_discarded())
        return std::string("Update manifest is not valid JSON.");
    if (!document.is_object())
        return std::string("Update manifest is not a JSON object.");

    auto version_field = document.find("version");
    if (version_field == document.end() || !version_field->is_string())
        return std::string("Update manifest has no version.");
    auto version = SemanticVersion::parse(version_field->get<std::string>());
    if (!version)
        return "Update manifest version \"" + version_field->get<std::string>() + "\" is not a semantic version.";

    UpdateManifest manifest;
    manifest.version = std::move(*version);
    auto notes = optional_text(document, "notes");
    if (!notes)
        return notes.error();
    manifest.notes = std::move(*notes);
    auto pub_date = optional_text(document, "pub_date");
    if (!pub_date)
        return pub_date.error();
    manifest.pub_date = std::move(*pub_date);

    auto platforms = document.find("platforms");
    if (platforms == document.end() || !platforms->is_object())
        return std::string("Update manifest has no platforms.");
    for (auto const& [name, entry] : platforms->items()) {
        auto package = parse_package(name, entry);
        if (!package)
            return package.error();
        manifest.platforms.emplace(name, std::move(*package));
    }
    return manifest;
}

} // namespace korvane::updater
