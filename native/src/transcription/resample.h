#pragma once

#include "platform/result.h"
#include "transcription/error.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// A streaming resampler that takes fixed-size input chunks of one channel and
// interpolates linearly. Its position and last sample carry over from chunk to
// chunk, so successive outputs form one continuous signal. It starts with one
// sample of silence as history, which delays the output by one input sample.
class LinearResampler {
public:
    // `max_relative_ratio` bounds later ratio changes (there are none); it
    // must be at least 1.
    static Result<LinearResampler, std::string> create(double ratio, double max_relative_ratio, std::size_t chunk_size);

    // Appends about ratio × chunk_size samples to `output`.
    Result<void, std::string> process(std::span<const float> chunk, std::vector<float>& output);

    std::size_t chunk_size() const { return m_chunk_size; }

private:
    LinearResampler(double ratio, std::size_t chunk_size);

    double m_step; // input samples per output sample
    std::size_t m_chunk_size;
    std::uint64_t m_consumed { 0 }; // input samples before the current chunk
    std::uint64_t m_next_output { 0 }; // index of the next output sample
    float m_previous { 0.0f }; // the last input sample of the previous chunk
};

constexpr std::uint32_t speech_sample_rate = 16000;
constexpr std::size_t resampler_chunk_frames = 16384;

// Brings one whole recording to 16 kHz mono, keeping at most its first ten
// minutes. The recording is read in place: ten minutes are over 100 MB.
Result<std::vector<float>, TranscriptionError> resample_to_16k_mono(
    std::span<const float> samples, std::uint32_t sample_rate);

} // namespace korvane
