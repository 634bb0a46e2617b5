/*
 * Parses minisign public keys and signatures and checks Ed25519 signatures with libsodium. The
 * parsers turn file text into a key and a signature structure, which the two verify functions take
 * together with a message or a file. Both first run check_pair(), which starts the library,
 * compares key ids and verifies the trusted comment, and only then check the signature over the
 * content itself. Legacy signatures are checked over the raw bytes, pre-hashed ones over a 64-byte
 * BLAKE2b digest.
 */
#include "lib/updater/minisign.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sodium.h>

namespace korvane::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready()
{
    // sodium_init answers 1 when it already ran, -1 only on failure.
    return sodium_init() >= 0;
}

// Splits on "\n", dropping a "\r" before it and one final empty line.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // These views point into the caller's text and are valid only as long as that buffer is.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        // After a final newline the text is empty and the loop ends, so "a\n" gives one line while
        // "a\n\n" gives two, the second empty.
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The caller must already have checked that source holds at least offset + N bytes, as nothing is
// checked here.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, std::vector<std::uint8_t> const& source, std::size_t offset)
{
    std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

Result<void, std::string> verify_global(MinisignPublicKey const& key, MinisignSignature const& signature)
{
    // The signed bytes are the 64 signature bytes directly followed by the comment text without
    // its prefix. Any other order or a separator would make verification fail.
    std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(), covered.size(), key.key.data())
        != 0)
        return std::string("Update signature's trusted comment does not verify.");
    return {};
}

Result<void, std::string> check_pair(MinisignPublicKey const& key, MinisignSignature const& signature)
{
    if (!sodium_ready())
        return std::string("Signature library failed to start.");
    // The id only tells which key was used and allows a clearer message; the proof lies in the
    // signature checks.
    if (signature.key_id != key.key_id)
        return std::string("Update was signed with a different key.");
    return verify_global(key, signature);
}

Result<void, std::string> verify_message(
    MinisignPublicKey const& key, MinisignSignature const& signature, std::uint8_t const* message, std::size_t size)
{
    if (crypto_sign_verify_detached(signature.signature.data(), message, size, key.key.data()) != 0)
        return std::string("Update signature does not verify.");
    return {};
}

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (!sodium_ready())
        return std::nullopt;
    // Room for each full group of four characters plus three bytes for a shorter tail: 56
    // characters reserve 45 bytes, of which 42 are used.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t size = 0;
    char const* end = nullptr;
    // Because end is passed in, libsodium reports leftover characters through it instead of
    // failing, so it must be compared with the end of the text.
    if (sodium_base642bin(
            bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

std::string encode_base64(std::span<std::uint8_t const> bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes a terminating zero, which is cut off here: 42 bytes need a
    // buffer of 57 and leave 56 characters.
    text.resize(std::strlen(text.c_str()));
    return text;
}

Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return std::string("Update public key is not a minisign public key.");
    auto bytes = decode_base64(lines[1]);
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which the copy offsets 2 and 10
    // rely on.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::string("Update public key is not a minisign public key.");
    MinisignPublicKey key;
    copy_into(key.key_id, *bytes, 2);
    copy_into(key.key, *bytes, 10);
    return key;
}

Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text)
{
    auto lines = lines_of(file_text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::string("Update signature is not a minisign signature.");
    auto bytes = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // The 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. Both sizes must be settled
    // before the unchecked copies below.
    if (!bytes || bytes->size() != 74 || !global || global->size() != 64)
        return std::string("Update signature is not a minisign signature.");

    MinisignSignature signature;
    if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd')
        signature.algorithm = SignatureAlgorithm::Legacy;
    else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D')
        signature.algorithm = SignatureAlgorithm::Prehashed;
    else
        return std::string("Update signature uses an unknown algorithm.");
    copy_into(signature.key_id, *bytes, 2);
    copy_into(signature.signature, *bytes, 10);
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(signature.global_signature, *global, 0);
    return signature;
}

Result<void, std::string> verify_minisign(
    MinisignPublicKey const& key, MinisignSignature const& signature, std::span<std::uint8_t const> message)
{
    if (auto checked = check_pair(key, signature); !checked)
        return checked;
    if (signature.algorithm == SignatureAlgorithm::Legacy)
        return verify_message(key, signature, message.data(), message.size());
    // The digest length is part of BLAKE2b's parameters, so a shorter output would be a different
    // hash and not match the signature.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest {};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    return verify_message(key, signature, digest.data(), digest.size());
}

Result<void, std::string> verify_minisign_file(
    MinisignPublicKey const& key, MinisignSignature const& signature, std::filesystem::path const& file)
{
    // Checked before the file is opened, so a signature from another key is refused without
    // reading the download.
    if (auto checked = check_pair(key, signature); !checked)
        return checked;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::string("Unable to read the downloaded update.");

    if (signature.algorithm == SignatureAlgorithm::Legacy) {
        // The detached check takes the whole message in one buffer, so a legacy signature needs
        // the full file in memory.
        std::vector<std::uint8_t> contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return std::string("Unable to read the downloaded update.");
        return verify_message(key, signature, contents.data(), contents.size());
    }

    crypto_generichash_state state;
    // No key and the same output length as in verify_minisign, so that equal bytes give equal
    // digests in both functions.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // A short last read puts the stream in a failed state, yet its bytes still count: 100,000
        // bytes arrive as 65,536 and then 34,464, after which the loop ends.
        auto got = in.gcount();
        if (got > 0)
            crypto_generichash_update(
                &state, reinterpret_cast<unsigned char const*>(buffer.data()), static_cast<unsigned long long>(got));
    }
    // Reaching the end sets eof and fail but not bad, so this catches real read errors, which
    // would otherwise show up as a signature mismatch over a partial digest.
    if (in.bad())
        return std::string("Unable to read the downloaded update.");
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest {};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return verify_message(key, signature, digest.data(), digest.size());
}

} // namespace korvane::updater
