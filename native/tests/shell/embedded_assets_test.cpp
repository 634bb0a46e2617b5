/*
 * Checks the asset tables built into the program against the manifest that the same build wrote.
 * The store is read by path, and its bytes are hashed again here and compared with the manifest's
 * digests and the script hash table. The last test looks at the manifest alone.
 */
#include "lib/assets/asset_store.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <set>

namespace korvane {
namespace {

std::string sha256_base64(std::vector<std::uint8_t> const& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    // A digest of 32 bytes encodes to 44 characters plus the closing zero that EVP_EncodeBlock
    // writes, which fits in 64.
    unsigned char encoded[64] = {};
    int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
    return std::string(reinterpret_cast<char*>(encoded), length);
}

nlohmann::json manifest()
{
    std::ifstream in(std::string(KORVANE_BUILD_DIR) + "/assets/asset-manifest.json");
    return nlohmann::json::parse(in);
}

// Expectations come from this build's own manifest, not from fixed figures.
TEST(EmbeddedAssets, EveryFileDecodesToTheBytesOfTheBuild)
{
    AssetStore store(embedded_asset_tables());
    auto files = manifest()["assets"];
    // Equal counts make the loop below cover the store too: a surplus asset would not show up by
    // looking up manifest paths.
    ASSERT_EQ(store.list().size(), files.size());
    for (auto const& file : files) {
        auto bytes = store.get(file["path"].get<std::string>());
        ASSERT_TRUE(bytes) << file["path"];
        EXPECT_EQ(bytes->size(), file["size"].get<size_t>()) << file["path"];
        EXPECT_EQ(sha256_base64(*bytes), file["sha256"].get<std::string>()) << file["path"];
    }
}

TEST(EmbeddedAssets, EveryScriptHashIsInTheHashTable)
{
    AssetStore store(embedded_asset_tables());
    auto hashes = store.script_hashes("/index.html");
    std::set<std::string> table(hashes.begin(), hashes.end());
    size_t scripts = 0;
    for (auto const& asset : store.list()) {
        if (!asset.path.ends_with(".js"))
            continue;
        ++scripts;
        auto bytes = store.get(asset.path);
        ASSERT_TRUE(bytes);
        auto value = "'sha256-" + sha256_base64(*bytes) + "'";
        // Eight characters before the digest, 44 of base64 and the closing quote make 53.
        EXPECT_EQ(value.size(), 53u);
        EXPECT_TRUE(table.count(value)) << asset.path;
    }
    // Guards against a loop that found no script and so checked nothing.
    EXPECT_GT(scripts, 0u);
    EXPECT_EQ(hashes.size(), scripts);
}

TEST(EmbeddedAssets, IdenticalFilesShareOneStream)
{
    auto data = manifest();
    // Groups stream numbers by content digest: one number per digest means equal files share a
    // stream, and the total below means different files do not.
    std::map<std::string, std::set<int>> streams_of_digest;
    for (auto const& file : data["assets"])
        streams_of_digest[file["sha256"]].insert(file["stream"].get<int>());
    for (auto const& [digest, streams] : streams_of_digest)
        EXPECT_EQ(streams.size(), 1u) << digest;
    EXPECT_EQ(data["streams"].get<size_t>(), streams_of_digest.size());
}

} // namespace
} // namespace korvane
