#pragma once

// Audio for the scripted models of scripts/make_test_models.py. Each 1280-sample
// frame carries, in its last D samples, three groups of D / 3 slots; slot
// n mod (D / 3) of a group tells the decoder-joint what to do once n symbols
// have been emitted: which score row to put on top, which previous target to
// expect (else it emits "<unk>"), and which duration score to raise.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace korvane::engine::testing {

struct ScriptedLayout {
    size_t dim; // encoder output width D
    size_t vocab; // vocabulary entries, blank last

    size_t slots() const { return dim / 3; }
    int blank_id() const { return static_cast<int>(vocab) - 1; }
};

inline constexpr size_t samples_per_frame = 1280;
inline constexpr size_t leading_silence_samples = 4000;

inline constexpr ScriptedLayout scripted_layout { 96, 17 };
inline constexpr ScriptedLayout wide_layout { 1024, 8193 };

// Score rows: 0 puts blank on top, token_row(id) the token `id`.
inline constexpr int blank_row = 0;
constexpr int token_row(int id)
{
    return id + 1;
}
// Special rows of make_test_models.py, after the token rows.
constexpr int tie_between_tokens_row(ScriptedLayout layout)
{
    return static_cast<int>(layout.vocab);
} // ids 3 and 5 at 10
constexpr int tie_with_blank_row(ScriptedLayout layout)
{
    return static_cast<int>(layout.vocab) + 1;
} // id 2 and blank at 10
constexpr int nan_row(ScriptedLayout layout)
{
    return static_cast<int>(layout.vocab) + 2;
} // 1: 10, 3: NaN, 4: 5
constexpr int all_equal_row(ScriptedLayout layout)
{
    return static_cast<int>(layout.vocab) + 3;
} // every score 0

// What the joint answers at frame `frame` once `n` symbols have been emitted.
struct Step {
    size_t frame;
    size_t n;
    int row;
    std::optional<int> expected_target {};
    int duration { 0 };
};

// Frame-aligned samples of `frames` frames that play `steps` from sample 0.
inline std::vector<float> scripted_waveform(ScriptedLayout layout, size_t frames, std::vector<Step> const& steps)
{
    std::vector<float> samples(frames * samples_per_frame, 0.0f);
    size_t const tail = samples_per_frame - layout.dim;
    for (auto const& step : steps) {
        if (step.frame >= frames)
            throw std::invalid_argument("step past the last frame");
        float* slots = samples.data() + step.frame * samples_per_frame + tail;
        size_t slot = step.n % layout.slots();
        slots[slot] = static_cast<float>(step.row);
        slots[layout.slots() + slot] = step.expected_target ? static_cast<float>(*step.expected_target + 1) : 0.0f;
        slots[2 * layout.slots() + slot] = static_cast<float>(step.duration);
    }
    return samples;
}

// A recording that, after the engine's 250 ms of leading silence, is the
// frame-aligned waveform above: frames are counted from the padded start.
inline std::vector<float> scripted_recording(ScriptedLayout layout, size_t frames, std::vector<Step> const& steps)
{
    auto padded = scripted_waveform(layout, frames, steps);
    for (size_t i = 0; i < leading_silence_samples; ++i) {
        if (padded[i] != 0.0f)
            throw std::invalid_argument("step inside the leading silence");
    }
    return { padded.begin() + leading_silence_samples, padded.end() };
}

#ifdef KORVANE_BUILD_DIR
inline std::filesystem::path test_models_dir()
{
    return std::filesystem::path(KORVANE_BUILD_DIR) / "test-models";
}
#endif

} // namespace korvane::engine::testing
