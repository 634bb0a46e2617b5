#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvane::engine {

inline constexpr uint32_t sample_rate_hz = 16000;

// `milliseconds` of zero samples at 16 kHz, then `samples`.
std::vector<float> prepend_silence(std::span<float const> samples, uint32_t milliseconds);

} // namespace korvane::engine
