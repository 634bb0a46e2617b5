/*
 * Makes the two halves of a PKCE sign-in: a one-time verifier and the S256 challenge derived from
 * it. The verifier is base64url text over bytes from fill_random or, when that reports failure,
 * over bytes hashed from the process id, thread name and clock. The caller sends the challenge
 * with the authorization request and keeps the verifier for the code exchange.
 */
#include "lib/oauth/pkce.h"

#include <algorithm>
#include <array>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <unistd.h>

namespace korvane {

namespace {

using Digest = std::array<unsigned char, 32>;

Digest sha256(std::span<unsigned char const> bytes)
{
    Digest digest {};
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), nullptr, EVP_sha256(), nullptr);
    return digest;
}

// Hashes the seed text, then each digest in turn; the output is the second, third and fourth
// digests joined. The last copy takes what room is left, so `out` must hold 64 to 96 bytes.
void fill_from_seed(std::string const& seed, std::span<unsigned char, pkce_verifier_bytes> out)
{
    auto d1 = sha256(std::span(reinterpret_cast<unsigned char const*>(seed.data()), seed.size()));
    auto d2 = sha256(d1);
    auto d3 = sha256(d2);
    auto d4 = sha256(d3);
    auto at = std::copy(d2.begin(), d2.end(), out.begin());
    at = std::copy(d3.begin(), d3.end(), at);
    std::copy_n(d4.begin(), out.end() - at, at);
    for (auto* digest : { &d1, &d2, &d3, &d4 })
        OPENSSL_cleanse(digest->data(), digest->size());
}

} // namespace

PkceSeed current_pkce_seed()
{
    PkceSeed seed { static_cast<std::int64_t>(::getpid()), {}, std::chrono::system_clock::now() };
    // Linux keeps at most 15 characters and the terminating zero.
    std::array<char, 16> name {};
    // On failure the name stays empty, and pkce_seed_text writes "unnamed" in its place.
    if (pthread_getname_np(pthread_self(), name.data(), name.size()) == 0)
        seed.thread_name = name.data();
    return seed;
}

// Process 42 with no thread name at 5 ns gives "42:unnamed:5"; a clock before the epoch counts as
// 0.
std::string pkce_seed_text(PkceSeed const& seed)
{
    auto const nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(seed.now.time_since_epoch()).count();
    return std::to_string(seed.process_id) + ":" + (seed.thread_name.empty() ? "unnamed" : seed.thread_name) + ":"
        + std::to_string(nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds));
}

std::string base64url_unpadded(std::span<unsigned char const> bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // The exact length without padding: 1, 2 or 3 bytes give 2, 3 or 4 characters.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
        text += alphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    // The missing low bits are zero: the single byte 0xFF gives indexes 63 and 48, so "_w".
    if (rest == 1) {
        unsigned v = bytes[i] << 16;
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
    }
    return text;
}

std::string generate_pkce_verifier(RandomSource const& source)
{
    std::array<unsigned char, pkce_verifier_bytes> bytes {};
    if (!fill_random(bytes, source.kernel))
        fill_from_seed(pkce_seed_text(source.seed()), bytes);
    std::string verifier = base64url_unpadded(bytes);
    // Wiped through OpenSSL because a plain memset before the array dies may be optimized away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return verifier;
}

std::string pkce_s256_challenge(std::string_view verifier)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned length = 0;
    // Hashes the verifier's characters, not the bytes they encode; the 32-byte digest becomes 43
    // characters.
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return base64url_unpadded(std::span<unsigned char const>(digest.data(), length));
}

} // namespace korvane
