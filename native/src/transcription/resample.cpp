/*
 * Converts mono audio between sample rates by drawing straight lines between neighbouring input
 * samples. resample_to_16k_mono feeds a recording chunk by chunk to one LinearResampler, which
 * appends to a common output vector that is trimmed at the end. The resampler counts input and
 * output samples from its creation and keeps the last input sample, so chunk borders leave no
 * seam. One resampler therefore serves one signal, fed in order.
 */
#include "transcription/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvane {

Result<LinearResampler, std::string> LinearResampler::create(
    double ratio, double max_relative_ratio, std::size_t chunk_size)
{
    if (!std::isfinite(ratio) || ratio <= 0.0)
        return "invalid resampling ratio " + std::to_string(ratio);
    if (!std::isfinite(max_relative_ratio) || max_relative_ratio < 1.0)
        return "invalid maximum relative ratio " + std::to_string(max_relative_ratio);
    if (chunk_size == 0)
        return std::string("chunk size must not be zero");
    return LinearResampler(ratio, chunk_size);
}

LinearResampler::LinearResampler(double ratio, std::size_t chunk_size)
    : m_step(1.0 / ratio)
    , m_chunk_size(chunk_size)
{
}

Result<void, std::string> LinearResampler::process(std::span<const float> chunk, std::vector<float>& output)
{
    if (chunk.size() != m_chunk_size)
        return "expected " + std::to_string(m_chunk_size) + " input frames, got " + std::to_string(chunk.size());

    const std::uint64_t end = m_consumed + chunk.size();
    auto sample_at = [&](std::int64_t index) {
        // Index m_consumed - 1 is the history sample; nothing earlier is asked for.
        if (index < static_cast<std::int64_t>(m_consumed))
            return m_previous;
        return chunk[static_cast<std::size_t>(index - static_cast<std::int64_t>(m_consumed))];
    };

    // Output k sits at input position k × step - 1; it needs the samples on
    // both sides of that position, so it is made once they are both here.
    for (;;) {
        // The position is multiplied out from the output index rather than summed, so rounding
        // errors do not pile up. From 48 kHz the step is 3: outputs 0, 1 and 2 sit at -1, 2 and 5,
        // and a first chunk of 16384 samples gives 5462 outputs.
        double position = static_cast<double>(m_next_output) * m_step;
        // Stopping here keeps index + 1 within the chunk and leaves this output to the next call,
        // whose lowest index is then m_consumed - 1.
        if (position >= static_cast<double>(end))
            break;
        position -= 1.0;
        double base = std::floor(position);
        auto index = static_cast<std::int64_t>(base);
        auto fraction = static_cast<float>(position - base);
        float left = sample_at(index);
        float right = sample_at(index + 1);
        output.push_back(left + fraction * (right - left));
        ++m_next_output;
    }

    // create refuses a zero chunk size, so there is a last sample to keep.
    m_previous = chunk.back();
    m_consumed = end;
    return {};
}

Result<std::vector<float>, TranscriptionError> resample_to_16k_mono(
    std::span<const float> samples, std::uint32_t sample_rate)
{
    if (sample_rate == speech_sample_rate)
        return std::vector<float>(samples.begin(), samples.end());

    // Ten minutes at the input rate, for example 28,800,000 samples at 48 kHz.
    auto cap = static_cast<std::size_t>(static_cast<double>(sample_rate) * 9'600'000.0 / 16'000.0);
    if (samples.size() > cap) {
        std::fprintf(stderr, "[speech] resample_to_16k_mono: input length %zu exceeds cap %zu; truncating\n",
            samples.size(), cap);
        samples = samples.first(cap);
    }
    const std::size_t n = samples.size();
    const double ratio = static_cast<double>(speech_sample_rate) / static_cast<double>(sample_rate);

    auto created = LinearResampler::create(ratio, 1.1, resampler_chunk_frames);
    if (!created)
        return TranscriptionError::audio("Failed to create resampler: " + created.error());
    LinearResampler& resampler = *created;

    std::vector<float> output;
    output.reserve(static_cast<std::size_t>(ratio * static_cast<double>(n) * 1.05));

    std::vector<float> padded;
    for (std::size_t start = 0; start < n; start += resampler_chunk_frames) {
        std::span<const float> chunk;
        if (n - start >= resampler_chunk_frames) {
            chunk = samples.subspan(start, resampler_chunk_frames);
        } else {
            // process refuses a short chunk, so the tail of the recording is filled up with
            // silence.
            padded.assign(resampler_chunk_frames, 0.0f);
            std::copy(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end(), padded.begin());
            chunk = padded;
        }
        auto processed = resampler.process(chunk, output);
        if (!processed)
            return TranscriptionError::audio("Resample failed: " + processed.error());
    }

    // Cuts off what the padding produced: 48000 samples at 48 kHz go in as three chunks, 49152
    // samples, and give 16384 outputs, of which 16000 stay.
    auto expected = static_cast<std::size_t>(std::llround(ratio * static_cast<double>(n)));
    if (output.size() >= expected)
        output.resize(expected);
    return output;
}

} // namespace korvane
