/*
 * Writes minisign key and signature files in memory with libsodium, and wraps them the way the
 * updater's configuration and manifest carry them. A test generates a TestKey, gives config_text()
 * to the configuration and puts manifest_signature() into manifest_json(); the updater then has to
 * undo both layers of base64.
 */
#pragma once

// Signing keys and manifests made for the updater's tests.

#include "lib/updater/minisign.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updater {

inline std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

inline std::string base64_text(std::string_view text)
{
    return encode_base64(bytes_of(text));
}

// A signing key made for the test, in minisign's file forms.
struct TestKey {
    KeyId id {};
    std::array<std::uint8_t, 32> public_key {};
    std::array<std::uint8_t, 64> secret_key {};

    // The id is `id_byte` repeated, not derived from the key. Two calls with 7 therefore give
    // different keys under one id, which tests use to get past an id comparison.
    static TestKey generate(std::uint8_t id_byte)
    {
        // sodium_init returns 1 when it has already run, so only a negative result is a failure
        // and repeated calls are fine.
        EXPECT_GE(sodium_init(), 0);
        TestKey key;
        crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
        key.id.fill(id_byte);
        return key;
    }

    // What the configuration holds: base64 of the public-key file.
    std::string config_text() const
    {
        // Key line: two algorithm letters, the id, then the 32 key bytes. It stays "Ed" for both
        // kinds of signature.
        std::vector<std::uint8_t> line { 'E', 'd' };
        line.insert(line.end(), id.begin(), id.end());
        line.insert(line.end(), public_key.begin(), public_key.end());
        return base64_text("untrusted comment: minisign public key: test\n" + encode_base64(line) + "\n");
    }

    std::array<std::uint8_t, 64> sign(std::span<std::uint8_t const> message) const
    {
        std::array<std::uint8_t, 64> signature {};
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
        return signature;
    }

    // The signature file's text; `prehashed` picks "ED" over "Ed".
    std::string signature_file(
        std::string_view package, bool prehashed, std::string trusted = "timestamp:1 file:korvane") const
    {
        // For "ED" the 64-byte BLAKE2b digest takes the package's place as the signed message; for
        // "Ed" the package's own bytes are signed.
        auto message = bytes_of(package);
        std::array<std::uint8_t, 64> digest {};
        if (prehashed) {
            crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
            message.assign(digest.begin(), digest.end());
        }
        auto signature = sign(message);
        std::vector<std::uint8_t> line { 'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd') };
        line.insert(line.end(), id.begin(), id.end());
        line.insert(line.end(), signature.begin(), signature.end());
        // The global signature covers the first signature followed by the trusted comment, without
        // its "trusted comment: " prefix. That ties the comment to this package, so editing either
        // one breaks it.
        std::vector<std::uint8_t> covered(signature.begin(), signature.end());
        covered.insert(covered.end(), trusted.begin(), trusted.end());
        auto global = sign(covered);
        return "untrusted comment: signature from test key\n" + encode_base64(line) + "\ntrusted comment: " + trusted
            + "\n" + encode_base64(global) + "\n";
    }

    // What a manifest carries: the signature file in base64, its trusted
    // comment naming the package file and version as the release signs them.
    std::string manifest_signature(std::string_view package, bool prehashed = true, std::string_view version = "1.8.0",
        std::string_view file = "korvane-1.8.0") const
    {
        // Tabs separate the comment's fields, for example "file:korvane-1.8.0", tab,
        // "version:1.8.0". The updater compares them with the offer, so a test that offers another
        // version has to pass it here.
        return base64_text(signature_file(
            package, prehashed, "timestamp:1\tfile:" + std::string(file) + "\tversion:" + std::string(version)));
    }
};

inline std::string manifest_json(std::string const& version, std::string const& url, std::string const& signature)
{
    // The doubled braces around the platform matter: a list of name and value pairs becomes a JSON
    // object, while a single pair on its own would become an array.
    return nlohmann::json {
        { "version", version },
        { "notes", "Fixes." },
        { "pub_date", "2025-06-01T10:00:00Z" },
        { "platforms", { { "linux-x86_64", { { "url", url }, { "signature", signature } } } } },
    }
        .dump();
}

} // namespace korvane::updater
