// The journey's speech model hears sound, not exact samples: whatever a sound
// server and a resampler make of a tone, a loud stretch gives its sentence once.
#include "engine/onnx/parakeet.h"
#include "tests/engine/scripted_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvane::engine {
namespace {

constexpr char const* sentence = "Dictated through the null sink.";

struct Sound {
    char const* name;
    float amplitude;
    double seconds_of_tone;
    char const* text;
};

void PrintTo(Sound const& c, std::ostream* out)
{
    *out << "amplitude " << c.amplitude << " for " << c.seconds_of_tone << " s";
}

class EnergyModel : public ::testing::TestWithParam<Sound> {
protected:
    static void SetUpTestSuite()
    {
        auto loaded = ParakeetModel::load(testing::test_models_dir() / "parakeet-journey", Quantization::Int8);
        ASSERT_TRUE(loaded) << loaded.error().display();
        s_model = std::make_unique<ParakeetModel>(std::move(loaded).value());
    }
    static void TearDownTestSuite() { s_model.reset(); }

    static std::unique_ptr<ParakeetModel> s_model;
};

std::unique_ptr<ParakeetModel> EnergyModel::s_model;

// Half a second of silence, the tone (440 Hz, with a little hiss), and silence again.
std::vector<float> recording(Sound const& sound)
{
    constexpr double rate = 16000;
    auto quiet = static_cast<size_t>(0.5 * rate);
    auto tone = static_cast<size_t>(sound.seconds_of_tone * rate);
    std::vector<float> samples(quiet + tone + quiet, 0.0f);
    unsigned noise = 1;
    for (size_t i = 0; i < tone; ++i) {
        noise = noise * 1103515245u + 12345u;
        float hiss = (static_cast<float>(noise >> 16 & 0x7fff) / 32768.0f - 0.5f) * 0.002f;
        samples[quiet + i]
            = sound.amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / rate)) + hiss;
    }
    return samples;
}

TEST_P(EnergyModel, TranscribesTheSentenceWhileThereIsSound)
{
    auto samples = recording(GetParam());
    auto result = s_model->transcribe_with(samples);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Sounds, EnergyModel,
    ::testing::Values(Sound { "Silence", 0.0f, 0.0, "" }, Sound { "ATenthOfFullScale", 0.1f, 1.0, sentence },
        Sound { "LoudAndLong", 0.8f, 3.0, sentence }, Sound { "OneFrameLong", 0.5f, 0.08, sentence },
        Sound { "BelowTheThreshold", 0.005f, 1.0, "" }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvane::engine
