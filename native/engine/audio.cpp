/*
 * Builds a padded copy and leaves the caller's samples untouched.
 */
#include "engine/audio.h"

namespace korvane::engine {

std::vector<float> prepend_silence(std::span<float const> samples, uint32_t milliseconds)
{
    // At 16 samples per millisecond, 250 ms gives 4000 zeros.
    size_t silence = static_cast<size_t>(milliseconds) * (sample_rate_hz / 1000);
    std::vector<float> padded;
    padded.reserve(silence + samples.size());
    padded.resize(silence, 0.0f);
    padded.insert(padded.end(), samples.begin(), samples.end());
    return padded;
}

} // namespace korvane::engine
