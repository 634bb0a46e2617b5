#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One file of the page: its path ("/index.html") and its stored raw Brotli stream.
struct EmbeddedAsset {
    std::string_view path;
    std::span<unsigned char const> stored;
};

// The tables compiled into the program. Assets are sorted by path.
struct AssetTables {
    std::span<EmbeddedAsset const> assets;
    std::span<std::string_view const> script_hashes;
};

// Defined by the generated source of the build.
AssetTables embedded_asset_tables();

struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string content_type;
    std::string key;
};

// Decodes a raw Brotli stream through 4 KiB buffers; nothing on a decoding error.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<unsigned char const> stored);

class AssetStore {
public:
    explicit AssetStore(AssetTables tables)
        : m_tables(tables)
    {
    }

    // The decoded file under an exact key, decoded anew on every call.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Script hashes for an HTML page's content-security policy.
    std::vector<std::string> script_hashes(std::string_view html_path) const;

    std::span<EmbeddedAsset const> list() const { return m_tables.assets; }

    // Answers a request for a URL path of the app scheme, with the fallbacks
    // to ".html", "/index.html" and the host page.
    std::optional<ServedAsset> serve(std::string_view url_path) const;

private:
    EmbeddedAsset const* find(std::string_view key) const;

    AssetTables m_tables;
};

// Percent-decodes a URL path; invalid UTF-8 becomes U+FFFD.
std::string percent_decode_path(std::string_view path);

std::string content_type_for(std::string_view key, std::span<std::uint8_t const> bytes);

} // namespace korvane
