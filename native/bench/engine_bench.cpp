// The speech engine's own time against the time spent inside ONNX Runtime's
// runs, on a scripted model of realistic width (encoder output 1024 wide,
// vocabulary of 8193 entries, decoder-joint with matrix work of a real step).
// The engine's time is everything transcribe_with does outside the runs:
// padding, tensor set-up, the encoder output reorder, copying frames, the
// arg-max over the scores and the text assembly.

#include "engine/onnx/parakeet.h"
#include "tests/engine/scripted_model.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

using korvane::engine::ParakeetModel;
using korvane::engine::Quantization;
namespace testing = korvane::engine::testing;

ParakeetModel& wide_model()
{
    static std::unique_ptr<ParakeetModel> model = [] {
        auto loaded = ParakeetModel::load(KORVANE_ENGINE_BENCH_MODEL, Quantization::Int8);
        if (!loaded) {
            std::cerr << "engine_bench: " << loaded.error().display() << "\n";
            std::exit(1);
        }
        return std::make_unique<ParakeetModel>(std::move(loaded).value());
    }();
    return *model;
}

// About four tokens a second, as in dictation: one token every third 80 ms frame.
std::vector<float> dictation(size_t seconds)
{
    size_t frames = (testing::leading_silence_samples + seconds * 16000) / testing::samples_per_frame;
    std::vector<testing::Step> steps;
    size_t emitted = 0;
    for (size_t frame = 4; frame < frames; frame += 3) {
        int id = 1 + static_cast<int>((emitted * 37) % (testing::wide_layout.vocab - 2));
        steps.push_back({ frame, emitted, testing::token_row(id) });
        ++emitted;
    }
    return testing::scripted_recording(testing::wide_layout, frames, steps);
}

void BM_TranscribeDictation(benchmark::State& state)
{
    auto& model = wide_model();
    auto recording = dictation(static_cast<size_t>(state.range(0)));
    auto before = model.run_time();
    uint64_t total_ns = 0;
    size_t characters = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto result = model.transcribe_with(recording);
        total_ns += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
        if (!result) {
            state.SkipWithError(result.error().display().c_str());
            return;
        }
        characters = result->text.size();
        benchmark::DoNotOptimize(result);
    }
    auto after = model.run_time();
    double iterations = static_cast<double>(state.iterations());
    double ort_ns = static_cast<double>(after.nanoseconds - before.nanoseconds);
    double engine_ns = static_cast<double>(total_ns) - ort_ns;
    state.counters["ort_ms"] = ort_ns / iterations / 1e6;
    state.counters["engine_ms"] = engine_ns / iterations / 1e6;
    state.counters["engine_per_ort"] = engine_ns / ort_ns;
    state.counters["runs"] = static_cast<double>(after.runs - before.runs) / iterations;
    state.counters["text_bytes"] = static_cast<double>(characters);
}

BENCHMARK(BM_TranscribeDictation)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
