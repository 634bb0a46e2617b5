#include "engine/onnx/parakeet.h"
#include "tests/engine/scripted_model.h"

#include <gtest/gtest.h>

namespace korvane::engine {
namespace {

using testing::blank_row;
using testing::samples_per_frame;
using testing::scripted_layout;
using testing::Step;
using testing::token_row;

// Token ids of the scripted vocabulary.
enum : int {
    Unk = 0,
    Hel = 1,
    Lo = 2,
    World = 3,
    Period = 4,
    How = 5,
    Are = 6,
    You = 7,
    Question = 8,
    Hi = 9,
    A = 12,
    B = 13,
    Blank = 16,
};

float frame_time(size_t frame)
{
    return static_cast<float>(frame) * 0.08f;
}

class ScriptedModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto loaded = ParakeetModel::load(testing::test_models_dir() / "parakeet-scripted", Quantization::Int8);
        ASSERT_TRUE(loaded) << loaded.error().display();
        s_model = std::make_unique<ParakeetModel>(std::move(loaded).value());
    }
    static void TearDownTestSuite() { s_model.reset(); }

    static ParakeetModel& model() { return *s_model; }

    static TimestampedResult recognize(size_t frames, std::vector<Step> const& steps)
    {
        auto waveform = testing::scripted_waveform(scripted_layout, frames, steps);
        std::vector<int64_t> lengths { static_cast<int64_t>(waveform.size()) };
        auto results = model().recognize_batch(waveform, lengths);
        EXPECT_TRUE(results) << results.error().display();
        if (!results || results->size() != 1)
            return {};
        return results->front();
    }

    static void expect_decoded(TimestampedResult const& result, std::vector<int> const& ids,
        std::vector<size_t> const& frames, std::string const& text)
    {
        std::vector<std::string> tokens;
        for (int id : ids)
            tokens.push_back(model().vocabulary().at(static_cast<size_t>(id)));
        std::vector<float> timestamps;
        for (size_t frame : frames)
            timestamps.push_back(frame_time(frame));
        EXPECT_EQ(result.tokens, tokens);
        EXPECT_EQ(result.timestamps, timestamps);
        EXPECT_EQ(result.text, text);
    }

    static std::unique_ptr<ParakeetModel> s_model;
};

std::unique_ptr<ParakeetModel> ScriptedModel::s_model;

std::vector<Step> run_of(size_t frame, size_t first_n, size_t count, int row)
{
    std::vector<Step> steps;
    for (size_t n = first_n; n < first_n + count; ++n)
        steps.push_back({ frame, n, row });
    return steps;
}

template <typename T> std::vector<T> operator+(std::vector<T> a, std::vector<T> const& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<int> ids_of(int id, size_t count)
{
    return std::vector<int>(count, id);
}
std::vector<size_t> frames_of(size_t frame, size_t count)
{
    return std::vector<size_t>(count, frame);
}

std::string repeated_words(std::string const& word, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += (i ? " " : "") + word;
    return text;
}

struct DecodeCase {
    char const* name;
    size_t frames;
    std::vector<Step> steps;
    std::vector<int> ids;
    std::vector<size_t> token_frames;
    std::string text;
};

void PrintTo(DecodeCase const& c, std::ostream* out)
{
    *out << c.name;
}

class GreedyDecoding : public ScriptedModel, public ::testing::WithParamInterface<DecodeCase> { };

TEST_P(GreedyDecoding, FollowsTheScript)
{
    auto const& c = GetParam();
    expect_decoded(recognize(c.frames, c.steps), c.ids, c.token_frames, c.text);
}

auto const layout = scripted_layout;

INSTANTIATE_TEST_SUITE_P(Scripts, GreedyDecoding,
    ::testing::Values(DecodeCase { "blank_at_every_frame", 5, {}, {}, {}, "" },
        DecodeCase { "one_token_per_frame", 5,
            { { 0, 0, token_row(Hel) }, { 1, 1, token_row(Lo) }, { 2, 2, token_row(World) },
                { 3, 3, token_row(Period) } },
            { Hel, Lo, World, Period }, { 0, 1, 2, 3 }, "Hello world." },
        DecodeCase { "several_tokens_at_one_frame", 3,
            { { 1, 0, token_row(Hel) }, { 1, 1, token_row(Lo) }, { 1, 2, token_row(World) } }, { Hel, Lo, World },
            { 1, 1, 1 }, "Hello world" },
        DecodeCase { "blank_keeps_the_decoder_state", 4, { { 0, 0, token_row(Hel) }, { 2, 1, token_row(Lo) } },
            { Hel, Lo }, { 0, 2 }, "Hello" },
        DecodeCase { "targets_are_the_last_emitted_token", 3,
            { { 0, 0, token_row(Hel), Blank }, { 0, 1, token_row(Lo), Hel }, { 1, 2, token_row(World), Lo },
                { 1, 3, blank_row, World }, { 2, 3, blank_row, World } },
            { Hel, Lo, World }, { 0, 0, 1 }, "Hello world" },
        DecodeCase { "tenth_symbol_moves_to_the_next_frame", 3,
            run_of(0, 0, 10, token_row(A))
                + std::vector<Step> { { 0, 10, token_row(B) }, { 1, 10, token_row(Period) } },
            ids_of(A, 10) + std::vector<int> { Period }, frames_of(0, 10) + std::vector<size_t> { 1 },
            repeated_words("a", 10) + "." },
        DecodeCase { "joint_that_never_predicts_blank", 2,
            run_of(0, 0, 12, token_row(A)) + run_of(1, 10, 12, token_row(B)), ids_of(A, 10) + ids_of(B, 10),
            frames_of(0, 10) + frames_of(1, 10), repeated_words("a", 10) + " " + repeated_words("b", 10) },
        DecodeCase { "equal_top_scores_go_to_the_higher_id", 2, { { 0, 0, testing::tie_between_tokens_row(layout) } },
            { How }, { 0 }, "how" },
        DecodeCase { "tie_with_blank_goes_to_blank", 2,
            { { 0, 0, testing::tie_with_blank_row(layout) }, { 1, 0, token_row(Hel) } }, { Hel }, { 1 }, "Hel" },
        DecodeCase { "all_scores_equal_give_the_last_id", 2,
            { { 0, 0, testing::all_equal_row(layout) }, { 1, 0, token_row(Hel) } }, { Hel }, { 1 }, "Hel" },
        DecodeCase { "nan_replaces_the_best_so_far", 1, { { 0, 0, testing::nan_row(layout) } }, { 4 }, { 0 }, "." }),
    [](auto const& info) { return info.param.name; });

class DurationScores : public ScriptedModel, public ::testing::WithParamInterface<int> { };

// The joint's duration scores follow the token scores and are never read: the
// frame advances only on blank or at the per-frame limit.
TEST_P(DurationScores, DoNotMoveTheFrame)
{
    int duration = GetParam();
    auto result = recognize(3,
        { { 0, 0, token_row(Hel), std::nullopt, duration }, { 0, 1, token_row(Lo), std::nullopt, duration },
            { 0, 2, blank_row, std::nullopt, duration }, { 1, 2, token_row(World), std::nullopt, duration },
            { 1, 3, blank_row, std::nullopt, duration } });
    expect_decoded(result, { Hel, Lo, World }, { 0, 0, 1 }, "Hello world");
}

INSTANTIATE_TEST_SUITE_P(Durations, DurationScores, ::testing::Range(0, 5));

TEST_F(ScriptedModel, BatchItemsDecodeIndependently)
{
    auto first = testing::scripted_waveform(scripted_layout, 4, { { 0, 0, token_row(Hel) }, { 2, 1, token_row(Lo) } });
    auto second
        = testing::scripted_waveform(scripted_layout, 4, { { 1, 0, token_row(Hi) }, { 3, 1, token_row(Question) } });
    std::vector<float> waveforms = first + second;
    std::vector<int64_t> lengths { static_cast<int64_t>(first.size()), static_cast<int64_t>(second.size()) };
    auto results = model().recognize_batch(waveforms, lengths);
    ASSERT_TRUE(results) << results.error().display();
    ASSERT_EQ(results->size(), 2u);
    expect_decoded((*results)[0], { Hel, Lo }, { 0, 2 }, "Hello");
    expect_decoded((*results)[1], { Hi, Question }, { 1, 3 }, "Hi?");
}

TEST_F(ScriptedModel, DecodesOnlyTheEncodedLength)
{
    auto first = testing::scripted_waveform(scripted_layout, 5, { { 4, 0, token_row(Hel) } });
    auto second
        = testing::scripted_waveform(scripted_layout, 5, { { 1, 0, token_row(Hi) }, { 3, 1, token_row(Period) } });
    std::vector<float> waveforms = first + second;
    // The second item is two frames long; the rest of its row is padding the
    // encoder still turns into frames.
    std::vector<int64_t> lengths { static_cast<int64_t>(first.size()), static_cast<int64_t>(2 * samples_per_frame) };
    auto results = model().recognize_batch(waveforms, lengths);
    ASSERT_TRUE(results) << results.error().display();
    ASSERT_EQ(results->size(), 2u);
    expect_decoded((*results)[0], { Hel }, { 4 }, "Hel");
    expect_decoded((*results)[1], { Hi }, { 1 }, "Hi");
}

TEST_F(ScriptedModel, InputShorterThanAFrameGivesNothing)
{
    std::vector<float> waveform(samples_per_frame - 1, 1.0f);
    std::vector<int64_t> lengths { static_cast<int64_t>(waveform.size()) };
    auto results = model().recognize_batch(waveform, lengths);
    ASSERT_TRUE(results) << results.error().display();
    ASSERT_EQ(results->size(), 1u);
    expect_decoded(results->front(), {}, {}, "");
}

TEST_F(ScriptedModel, EmptyBatchGivesNoResults)
{
    auto results = model().recognize_batch({}, {});
    ASSERT_TRUE(results) << results.error().display();
    EXPECT_TRUE(results->empty());
}

TEST_F(ScriptedModel, FailedCallLeavesTheModelUsable)
{
    std::vector<float> waveforms(3 * samples_per_frame + 1, 0.0f);
    std::vector<int64_t> lengths { 1, 1 };
    auto failed = model().recognize_batch(waveforms, lengths);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "inference error: 3841 samples do not split into a batch of 2");

    expect_decoded(recognize(2, { { 1, 0, token_row(World) } }), { World }, { 1 }, "world");
}

TEST_F(ScriptedModel, EmptyRecordingTranscribesToNothing)
{
    auto result = model().transcribe_with({});
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, "");
    ASSERT_TRUE(result->segments.has_value());
    EXPECT_TRUE(result->segments->empty());
}

float shifted(float seconds)
{
    return std::max(seconds - 0.25f, 0.0f);
}

TEST_F(ScriptedModel, TokenSegmentsAreShiftedBackByTheLeadingSilence)
{
    // Frames count from the start of the padded input, 250 ms before the recording.
    auto recording
        = testing::scripted_recording(scripted_layout, 12, { { 3, 0, token_row(Hel) }, { 10, 1, token_row(Lo) } });
    auto result = model().transcribe_with(recording);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, "Hello");
    ASSERT_TRUE(result->segments.has_value());
    ASSERT_EQ(result->segments->size(), 2u);
    auto const& hel = (*result->segments)[0];
    auto const& lo = (*result->segments)[1];
    EXPECT_EQ(hel.text, " Hel");
    EXPECT_EQ(hel.start, 0.0f); // 0.24 s, before the end of the silence
    EXPECT_EQ(hel.end, shifted(frame_time(10)));
    EXPECT_EQ(lo.text, "lo");
    EXPECT_FLOAT_EQ(lo.start, 0.55f);
    EXPECT_EQ(lo.start, shifted(frame_time(10)));
    EXPECT_EQ(lo.end, shifted(frame_time(10) + 0.05f));
}

struct GranularityCase {
    char const* name;
    std::optional<TimestampGranularity> granularity;
    std::vector<std::string> texts;
    std::vector<std::pair<size_t, size_t>> frames; // first and last frame of each segment
};

void PrintTo(GranularityCase const& c, std::ostream* out)
{
    *out << c.name;
}

class Granularity : public ScriptedModel, public ::testing::WithParamInterface<GranularityCase> { };

TEST_P(Granularity, ShapesTheSegments)
{
    auto const& c = GetParam();
    auto recording = testing::scripted_recording(scripted_layout, 12,
        { { 4, 0, token_row(Hi) }, { 5, 1, token_row(Period) }, { 6, 2, token_row(How) }, { 7, 3, token_row(Are) },
            { 8, 4, token_row(You) }, { 9, 5, token_row(Question) } });
    auto result = model().transcribe_with(recording, { std::nullopt, c.granularity });
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, "Hi. how are you?");
    ASSERT_TRUE(result->segments.has_value());
    std::vector<std::string> texts;
    for (auto const& segment : *result->segments)
        texts.push_back(segment.text);
    EXPECT_EQ(texts, c.texts);
    ASSERT_EQ(result->segments->size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
        auto [first, last] = c.frames[i];
        auto last_end = last == 9 ? frame_time(9) + 0.05f : frame_time(last + 1);
        EXPECT_EQ((*result->segments)[i].start, shifted(frame_time(first))) << i;
        EXPECT_EQ((*result->segments)[i].end, shifted(last_end)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, Granularity,
    ::testing::Values(
        GranularityCase { "absent_means_tokens", std::nullopt, { " Hi", ".", " how", " are", " you", "?" },
            { { 4, 4 }, { 5, 5 }, { 6, 6 }, { 7, 7 }, { 8, 8 }, { 9, 9 } } },
        GranularityCase { "words", TimestampGranularity::Word, { "Hi.", "how", "are", "you?" },
            { { 4, 5 }, { 6, 6 }, { 7, 7 }, { 8, 9 } } },
        GranularityCase {
            "sentences", TimestampGranularity::Segment, { "Hi.", "how are you?" }, { { 4, 5 }, { 6, 9 } } }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace korvane::engine
