// Capture and resampling costs: the audio callback's conversion, downmix and
// append for one 10 ms buffer, and bringing a whole recording to 16 kHz.
#include "transcription/audio.h"
#include "transcription/resample.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace korvane;

std::vector<float> tone(std::size_t count, std::uint32_t rate)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i]
            = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / rate));
    return samples;
}

// One 10 ms stereo buffer at 48 kHz, as the audio thread receives it.
void append_i16_stereo_buffer(benchmark::State& state)
{
    std::vector<std::int16_t> input(960);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::int16_t>((i * 37) % 65536 - 32768);
    SampleBuffer buffer = make_sample_buffer();
    for (auto _ : state) {
        append_input_buffer({ SampleFormat::I16, input.data(), input.size() }, 2, buffer);
        if (buffer->lock_ignoring_poison()->size() > (1u << 24))
            buffer->lock_ignoring_poison()->clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(append_i16_stereo_buffer);

// Seconds of recording at 48 kHz.
void resample_recording(benchmark::State& state)
{
    const std::uint32_t rate = 48000;
    std::vector<float> recording = tone(static_cast<std::size_t>(state.range(0)) * rate, rate);
    for (auto _ : state) {
        auto output = resample_to_16k_mono(recording, rate);
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recording.size()));
}
BENCHMARK(resample_recording)->Arg(10)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond);

} // namespace
