#pragma once

// PKCE (RFC 7636) for the desktop sign-ins: a one-time code verifier and its
// S256 challenge.

#include "base/random.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// The verifier is the unpadded URL-safe base64 text of this many random bytes (96 characters).
inline constexpr std::size_t pkce_verifier_bytes = 72;
inline constexpr std::string_view pkce_method = "S256";

// What the verifier's fallback bytes are made from when the kernel's source
// cannot be read: the process, its thread and the moment.
struct PkceSeed {
    std::int64_t process_id { 0 };
    // Empty for a thread without a name.
    std::string thread_name;
    std::chrono::system_clock::time_point now;
};
PkceSeed current_pkce_seed();

// "{process id}:{thread name, or "unnamed"}:{nanoseconds since the Unix
// epoch, 0 before it}".
std::string pkce_seed_text(PkceSeed const& seed);

// Where a verifier's bytes come from; both can be replaced, so that the
// kernel's source can be made to fail and the fallback be made known.
struct RandomSource {
    RandomRead kernel { read_kernel_random };
    std::function<PkceSeed()> seed { current_pkce_seed };
};

// URL-safe base64 (RFC 4648 section 5) without '=' padding.
std::string base64url_unpadded(std::span<unsigned char const> bytes);

// A fresh verifier from 72 bytes of the kernel's source. When that cannot be
// read, the bytes are SHA-256 digests chained from the seed text (d1 of the
// text, each next one of the last's 32 bytes): d2, d3 and the first 8 bytes
// of d4. It cannot fail.
std::string generate_pkce_verifier(RandomSource const& source = {});

// base64url(SHA-256(verifier)), 43 characters.
std::string pkce_s256_challenge(std::string_view verifier);

} // namespace korvane
