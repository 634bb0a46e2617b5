/*
 * Turns a URL path into a decoded file and its content type. `serve` percent-decodes the path and
 * tries a short list of keys; for each, `get` finds the entry by binary search and decompresses
 * it. The type is then chosen from the decoded bytes or the key's extension. The store keeps only
 * views of its tables, so the table data must outlive it, and lookups depend on the assets being
 * sorted by path.
 */
#include "lib/assets/asset_store.h"

#include <algorithm>
#include <array>
#include <brotli/decode.h>
#include <memory>

namespace korvane {

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<unsigned char const> stored)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state)
        return std::nullopt;

    std::vector<std::uint8_t> out;
    out.reserve(stored.size());
    std::array<std::uint8_t, 4096> input {};
    std::array<std::uint8_t, 4096> output {};
    size_t offset = 0;
    size_t available_in = 0;
    std::uint8_t const* next_in = input.data();
    for (;;) {
        // Refill only when the decoder has consumed the whole previous chunk: `next_in` points
        // into `input`, so copying sooner would overwrite unread bytes.
        if (available_in == 0 && offset < stored.size()) {
            size_t chunk = std::min(input.size(), stored.size() - offset);
            std::copy_n(stored.data() + offset, chunk, input.data());
            offset += chunk;
            available_in = chunk;
            next_in = input.data();
        }
        size_t available_out = output.size();
        std::uint8_t* next_out = output.data();
        auto result
            = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder moves `next_out` past what it wrote, so this appends just this round's
        // bytes, before the result is examined; the final round can carry output too.
        out.insert(out.end(), output.data(), next_out);
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean it is not one whole stream.
            if (available_in != 0 || offset != stored.size())
                return std::nullopt;
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // The decoder wants more but every stored byte has been handed over, so the stream is
            // truncated. Empty input ends here as well.
            if (offset >= stored.size())
                return std::nullopt;
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

EmbeddedAsset const* AssetStore::find(std::string_view key) const
{
    auto assets = m_tables.assets;
    auto it = std::lower_bound(assets.begin(), assets.end(), key,
        [](EmbeddedAsset const& asset, std::string_view k) { return asset.path < k; });
    // The search yields the first path not less than the key, which for an absent key is a
    // neighbour or the end; hence both checks.
    if (it == assets.end() || it->path != key)
        return nullptr;
    return &*it;
}

std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view key) const
{
    auto const* asset = find(key);
    if (!asset)
        return std::nullopt;
    return brotli_decode(asset->stored);
}

std::vector<std::string> AssetStore::script_hashes(std::string_view) const
{
    // No page has inline scripts, so every page gets the same table.
    return { m_tables.script_hashes.begin(), m_tables.script_hashes.end() };
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at `i`, or 0.
size_t utf8_sequence_length(std::string_view s, size_t i)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t length;
    unsigned min;
    if ((c & 0xe0) == 0xc0) {
        length = 2;
        min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        length = 3;
        min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    // The shift leaves the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for
    // four. For C3 A9 that gives 3, then (3 << 6) | 0x29 = 0xE9.
    unsigned code = c & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values past
    // U+10FFFF are refused too.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

// Only `s` is folded to lower case, so `suffix` must already be lower case to match.
bool ends_with_ci(std::string_view s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string_view sniff(std::span<std::uint8_t const> bytes)
{
    auto starts = [&](std::string_view magic) {
        return bytes.size() >= magic.size()
            && std::equal(magic.begin(), magic.end(), bytes.begin(),
                [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (starts("GIF87a") || starts("GIF89a"))
        return "image/gif";
    if (starts("\xff\xd8\xff"))
        return "image/jpeg";
    if (starts("ID3"))
        return "audio/mpeg";
    // RIFF is a container shared by other formats, so the form name at bytes 8 to 11 decides; the
    // four size bytes between are skipped.
    if (starts("RIFF") && bytes.size() >= 12 && std::equal(bytes.begin() + 8, bytes.begin() + 12, "WEBP"))
        return "image/webp";
    if (starts("wOF2"))
        return "font/woff2";
    return {};
}

} // namespace

std::string percent_decode_path(std::string_view path)
{
    std::string bytes;
    bytes.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        // An escape needs two hex digits after the percent sign: "%41" becomes 4 * 16 + 1 = 65,
        // "A". A cut-off or malformed one such as "%4" or "%zz" stays as literal text. Decoding
        // happens once, so "%2541" yields "%41".
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = hex_value(path[i + 1]);
            int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += path[i];
    }
    std::string out;
    out.reserve(bytes.size());
    // UTF-8 is checked in a second pass because one character may be spread over several escapes,
    // as in "%C3%A9". A bad byte advances by one, so decoding resumes at the very next byte.
    for (size_t i = 0; i < bytes.size();) {
        size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        out.append(bytes, i, length);
        i += length;
    }
    return out;
}

std::string content_type_for(std::string_view key, std::span<std::uint8_t const> bytes)
{
    // An ".svg" key skips sniffing and takes its type from the extension; for other keys a
    // recognised signature wins over the extension.
    if (!ends_with_ci(key, ".svg")) {
        if (auto sniffed = sniff(bytes); !sniffed.empty())
            return std::string(sniffed);
    }
    static constexpr std::pair<std::string_view, std::string_view> by_extension[] = {
        { ".html", "text/html" },
        { ".css", "text/css" },
        { ".js", "text/javascript" },
        { ".mjs", "text/javascript" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".mp3", "audio/mpeg" },
        { ".json", "application/json" },
        { ".woff2", "font/woff2" },
        { ".ico", "image/x-icon" },
        { ".txt", "text/plain" },
        { ".wasm", "application/wasm" },
    };
    for (auto [extension, type] : by_extension) {
        if (ends_with_ci(key, extension))
            return std::string(type);
    }
    return "application/octet-stream";
}

std::optional<ServedAsset> AssetStore::serve(std::string_view url_path) const
{
    std::string path = percent_decode_path(url_path);
    // One leading slash is dropped so that "" and "/" both become "index.html"; the slash is put
    // back below because the keys carry it.
    if (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";
    std::string key = path.starts_with('/') ? path : "/" + path;

    // Order matters: "/settings" tries "/settings", "/settings.html", "/settings/index.html", then
    // "/index.html". The last entry answers unknown paths with the host page, so nothing is
    // returned only when that page cannot be found or decoded either.
    std::string const candidates[] = { key, key + ".html", key + "/index.html", "/index.html" };
    for (auto const& candidate : candidates) {
        if (auto bytes = get(candidate)) {
            // The type must be computed before the bytes are moved out below. It uses the
            // candidate that matched, since the requested key may have no extension.
            auto type = content_type_for(candidate, *bytes);
            return ServedAsset { std::move(*bytes), std::move(type), candidate };
        }
    }
    return std::nullopt;
}

} // namespace korvane
