/*
 * Checks the conversion of float samples at some input rate to 16 kHz mono, first through the
 * whole-buffer call and then through the chunked LinearResampler. The tests go through a helper
 * that turns an error into a test failure, except where the error itself is expected. Generated
 * signals (constants, tones, a ramp) have outputs that can be worked out by hand, so length,
 * frequency and continuity are each checked against arithmetic.
 */
#include "transcription/resample.h"

#include "tests/transcription/speech_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::sine;
using testing::tone_power;

// A failed conversion is recorded as a non-fatal failure and gives an empty vector, so callers
// that index the result must assert its size first.
std::vector<float> resampled(std::vector<float> samples, std::uint32_t rate)
{
    auto result = resample_to_16k_mono(samples, rate);
    EXPECT_TRUE(result) << (result ? "" : result.error().message);
    return result ? std::move(*result) : std::vector<float> {};
}

struct LengthCase {
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::uint32_t rate;
    std::size_t input;
    std::size_t output;
};

void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << c.input << " samples at " << c.rate << " Hz";
}

class ResampledLength : public ::testing::TestWithParam<LengthCase> { };

TEST_P(ResampledLength, IsTheRatioTimesTheInputRounded)
{
    const auto& c = GetParam();
    EXPECT_EQ(resampled(std::vector<float>(c.input, 0.1f), c.rate).size(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampledLength,
    ::testing::Values(LengthCase { "one_second_at_48k", 48000, 48000, 16000 },
        LengthCase { "one_second_at_44k1", 44100, 44100, 16000 },
        LengthCase { "exactly_one_chunk_at_48k", 48000, 16384, 5461 }, // 5461.33
        LengthCase { "one_sample_over_a_chunk", 48000, 16385, 5462 }, // 5461.67
        LengthCase { "rounds_half_away_from_zero", 32000, 3, 2 }, // 1.5
        LengthCase { "upsampling_8k", 8000, 8000, 16000 }, LengthCase { "a_few_samples", 44100, 10, 4 }, // 3.63
        LengthCase { "empty", 44100, 0, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Resample, SixteenKilohertzIsReturnedUnchangedAndNeverCut)
{
    // 660 seconds, past the ten-minute cap that applies at other rates. The marked last sample
    // would be missing after a cut.
    std::vector<float> eleven_minutes(16000u * 660u, 0.0f);
    eleven_minutes[12345] = 0.75f;
    eleven_minutes.back() = -0.5f;
    ::testing::internal::CaptureStderr();
    auto output = resampled(eleven_minutes, 16000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(output, eleven_minutes);
}

TEST(Resample, KeepsTheFirstTenMinutes)
{
    // 44100 * 660 = 29106000 samples go in and 44100 * 600 = 26460000 are kept, which gives
    // 26460000 * 16000 / 44100 = 9600000 out.
    std::vector<float> eleven_minutes(44100u * 660u, 0.25f);
    ::testing::internal::CaptureStderr();
    auto output = resampled(std::move(eleven_minutes), 44100);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "[speech] resample_to_16k_mono: input length 29106000 exceeds cap 26460000; truncating\n");
    EXPECT_EQ(output.size(), 9'600'000u);
}

TEST(Resample, KeepsAToneAtItsFrequency)
{
    for (std::uint32_t rate : { 44100u, 48000u, 22050u, 8000u }) {
        SCOPED_TRACE(rate);
        auto output = resampled(sine(1000.0, rate, rate * 2), rate);
        ASSERT_EQ(output.size(), 32000u);
        double tone = tone_power(output, 1000.0, 16000);
        EXPECT_NEAR(tone, 0.25 * 0.25, 0.01);
        // Two seconds hold a whole number of cycles of each of these frequencies, so a clean 1000
        // Hz tone leaks almost nothing into them.
        for (double other : { 700.0, 1300.0, 2000.0 })
            EXPECT_LT(tone_power(output, other, 16000), tone / 1000.0) << other;
    }
}

TEST(Resample, IsContinuousAcrossChunks)
{
    // A slow ramp must come out as a ramp: a lost or repeated position at a
    // chunk boundary would show as a jump.
    std::vector<float> ramp(48000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 48000.0f;
    auto output = resampled(ramp, 48000);
    ASSERT_EQ(output.size(), 16000u);
    // Starts at 2 because output 0 is the silent history, not a point of the ramp. One lost input
    // position would change a step by 1/48000, about 2.1e-5, which is twice the tolerance.
    for (std::size_t i = 2; i < output.size(); ++i)
        ASSERT_NEAR(output[i] - output[i - 1], 3.0f / 48000.0f, 1e-5f) << "at " << i;
}

TEST(Resample, StartsWithOneSampleOfSilenceAsHistory)
{
    auto output = resampled(std::vector<float>(48000, 1.0f), 48000);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output[0], 0.0f);
    EXPECT_EQ(output[1], 1.0f);
}

TEST(Resample, UnusableRateIsAnAudioError)
{
    auto result = resample_to_16k_mono(std::vector<float>(10, 0.5f), 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, "audioError");
    EXPECT_THAT(result.error().message, ::testing::StartsWith("Failed to create resampler: "));
}

TEST(LinearResampler, RefusesBadSettingsAndChunks)
{
    EXPECT_FALSE(LinearResampler::create(-1.0, 1.1, 16));
    EXPECT_FALSE(LinearResampler::create(0.5, 0.9, 16));
    EXPECT_FALSE(LinearResampler::create(0.5, 1.1, 0));
    auto resampler = LinearResampler::create(0.5, 1.1, 4);
    ASSERT_TRUE(resampler);
    std::vector<float> output;
    std::vector<float> short_chunk(3, 0.0f);
    EXPECT_FALSE(resampler->process(short_chunk, output));
    std::vector<float> chunk { 1.0f, 2.0f, 3.0f, 4.0f };
    ASSERT_TRUE(resampler->process(chunk, output));
    // At ratio 0.5 the read position advances by two from the silence before the input: silence,
    // then the second sample. The refused short chunk has neither written output nor moved that
    // position.
    EXPECT_EQ(output, (std::vector<float> { 0.0f, 2.0f }));
    ASSERT_TRUE(resampler->process(chunk, output));
    // Output is appended. The 4 is the last sample of the first chunk, carried over as history,
    // and the 2 is the second sample of the new chunk.
    EXPECT_EQ(output, (std::vector<float> { 0.0f, 2.0f, 4.0f, 2.0f }));
}

} // namespace
} // namespace korvane
