#pragma once

// PKCE (RFC 7636) for the desktop sign-ins: a one-time code verifier and its
// S256 challenge.

#include "korvane/error.h"
#include "platform/result.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// The verifier is the unpadded URL-safe base64 text of this many random bytes (96 characters).
inline constexpr std::size_t pkce_verifier_bytes = 72;
inline constexpr std::string_view pkce_method = "S256";

// OpenSSL's RAND_bytes; false when its generator cannot be seeded.
bool openssl_random_bytes(std::span<unsigned char> out);

// Where a verifier's random bytes come from: the device is read first; the
// fallback fills the buffer when the device cannot. Both can be replaced so
// that either can be made to fail.
struct RandomSource {
    std::string device { "/dev/urandom" };
    std::function<bool(std::span<unsigned char>)> fallback { openssl_random_bytes };
};

// URL-safe base64 (RFC 4648 section 5) without '=' padding.
std::string base64url_unpadded(std::span<unsigned char const> bytes);

// A fresh verifier. When neither source gives secure random bytes the sign-in
// fails: a verifier that can be guessed would defeat the point of PKCE.
Result<std::string, KorvaneError> generate_pkce_verifier(RandomSource const& source = {});

// base64url(SHA-256(verifier)), 43 characters.
std::string pkce_s256_challenge(std::string_view verifier);

} // namespace korvane
