#pragma once

#include "platform/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::updater {

using KeyId = std::array<std::uint8_t, 8>;

// The key line of a minisign public-key file: algorithm "Ed", key id, Ed25519 key.
struct MinisignPublicKey {
    KeyId key_id {};
    std::array<std::uint8_t, 32> key {};
};

enum class SignatureAlgorithm {
    // "Ed": the signature covers the file itself.
    Legacy,
    // "ED": the signature covers the file's BLAKE2b-512 digest.
    Prehashed,
};

// A minisign signature file: the file signature, and the global signature that
// covers the file signature followed by the trusted comment.
struct MinisignSignature {
    SignatureAlgorithm algorithm { SignatureAlgorithm::Prehashed };
    KeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(std::span<std::uint8_t const> bytes);

// Reads the text of a minisign public-key file (a comment line, then the key line).
Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text);

// Reads the text of a minisign signature file (four lines).
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text);

// Checks both the file signature over `message` and the trusted-comment signature.
Result<void, std::string> verify_minisign(
    MinisignPublicKey const& key, MinisignSignature const& signature, std::span<std::uint8_t const> message);

// The same over a file's contents; pre-hashed signatures are checked without
// holding the file in memory.
Result<void, std::string> verify_minisign_file(
    MinisignPublicKey const& key, MinisignSignature const& signature, std::filesystem::path const& file);

} // namespace korvane::updater
