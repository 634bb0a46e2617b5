#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korvane {

// One read of the kernel's random source as getrandom(2) answers it: the
// number of bytes written at the start of `out`, or a negated errno.
using RandomRead = std::function<std::int64_t(std::span<std::uint8_t> out)>;

// getrandom(2) with no flags: it waits, once after boot, until the kernel's
// pool is seeded, and then never runs dry.
std::int64_t read_kernel_random(std::span<std::uint8_t> out);

// Fills `out` from the kernel's random source, going on after a short or an
// interrupted read. Any other failure answers false and leaves `out` zeroed:
// there is no second source to fall back on, since a secret made from
// anything else could be guessed.
bool fill_random(std::span<std::uint8_t> out, RandomRead const& read = read_kernel_random);

// `size` random bytes as lower-case hex, or nothing when they cannot be made.
std::optional<std::string> random_hex(std::size_t size, RandomRead const& read = read_kernel_random);

} // namespace korvane
