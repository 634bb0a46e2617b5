#include "engine/onnx/parakeet.h"
#include "engine/onnx/session.h"
#include "tests/engine/scripted_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace korvane::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::scripted_layout;
using testing::Step;
using testing::token_row;

struct RecordingLog : LogSink {
    void write(LogLevel level, std::string_view message) override
    {
        lines.push_back(std::string(level == LogLevel::Info ? "info: " : "warning: ") + std::string(message));
    }
    std::vector<std::string> lines;
};

fs::path scripted_dir()
{
    return testing::test_models_dir() / "parakeet-scripted";
}
fs::path variant(char const* name)
{
    return testing::test_models_dir() / "parakeet-variants" / name;
}

bool onnx_runtime_mapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libonnxruntime") != std::string::npos)
            return true;
    }
    return false;
}

// The program starts without ONNX Runtime: it is mapped only once a model loads.
// In a process of its own (a death test), whatever the other tests loaded before.
TEST(OnnxRuntimeLoading, TheLibraryIsMappedOnlyWhenAModelLoads)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool before = onnx_runtime_mapped();
            bool loaded = bool(ParakeetModel::load(scripted_dir(), Quantization::Int8));
            std::_Exit(!before && loaded && onnx_runtime_mapped() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A fresh copy of the scripted model folder per test, to break.
class ModelFolder : public ::testing::Test {
public:
    void SetUp() override
    {
        m_folder = fs::path(KORVANE_BUILD_DIR) / "test-tmp" / "engine-models"
            / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_folder);
        fs::create_directories(m_folder.parent_path());
        fs::copy(scripted_dir(), m_folder, fs::copy_options::recursive);
    }

    fs::path const& folder() const { return m_folder; }

    void write(fs::path const& name, std::string const& content) const
    {
        std::ofstream(m_folder / name, std::ios::binary | std::ios::trunc) << content;
    }

    void replace_with(fs::path const& name, fs::path const& source) const
    {
        fs::copy_file(source, m_folder / name, fs::copy_options::overwrite_existing);
    }

private:
    fs::path m_folder;
};

TEST_F(ModelFolder, LoadsAndLogs)
{
    RecordingLog log;
    auto model = ParakeetModel::load(folder(), Quantization::Int8, &log);
    ASSERT_TRUE(model) << model.error().display();
    EXPECT_EQ(model->vocab_size(), 17u);
    EXPECT_EQ(model->blank_idx(), 16);
    EXPECT_EQ(model->vocabulary()[1], " Hel");
    EXPECT_THAT(log.lines,
        ::testing::IsSupersetOf({
            "info: Loading int8 model: " + (folder() / "encoder-model.int8.onnx").string(),
            "info: Loading int8 model: " + (folder() / "decoder_joint-model.int8.onnx").string(),
            std::string("info: Model input: name=waveforms, type=tensor(float)[-1,-1]"),
            std::string("info: Model input: name=input_states_1, type=tensor(float)[2,-1,8]"),
            std::string("info: Model output: name=encoded_lengths, type=tensor(int64)[-1]"),
            "info: Loaded 17 vocab tokens from \"" + (folder() / "vocab.txt").string() + "\"",
            std::string("info: Loaded vocabulary with 17 tokens, blank_idx=16"),
        }));
}

TEST_F(ModelFolder, FallsBackToThePlainGraphFile)
{
    fs::rename(folder() / "encoder-model.int8.onnx", folder() / "encoder-model.onnx");
    RecordingLog log;
    auto model = ParakeetModel::load(folder(), Quantization::Int8, &log);
    ASSERT_TRUE(model) << model.error().display();
    EXPECT_THAT(log.lines,
        ::testing::Contains("warning: int8 model not found at " + (folder() / "encoder-model.int8.onnx").string()
            + ", falling back to encoder-model.onnx"));

    auto result = model->transcribe_with(testing::scripted_recording(scripted_layout, 6, { { 4, 0, token_row(3) } }));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, "world");
}

TEST(ResolveModelPath, NamesTheVariantFile)
{
    auto folder = scripted_dir();
    EXPECT_EQ(resolve_model_path(folder, "encoder-model", Quantization::None, nullptr), folder / "encoder-model.onnx");
    EXPECT_EQ(
        resolve_model_path(folder, "encoder-model", Quantization::Int8, nullptr), folder / "encoder-model.int8.onnx");
    EXPECT_EQ(resolve_model_path(folder, "encoder-model", Quantization::Fp16, nullptr), folder / "encoder-model.onnx");
    EXPECT_EQ(resolve_model_path(folder, "encoder-model", Quantization::Int4, nullptr), folder / "encoder-model.onnx");
}

struct BadFolderCase {
    char const* name;
    std::function<void(ModelFolder const&, fs::path const&)> damage;
    TranscribeError::Kind kind;
    std::string message; // the whole display text, or a part of it for ONNX Runtime's own texts
    bool exact;
};

void PrintTo(BadFolderCase const& c, std::ostream* out)
{
    *out << c.name;
}

class BadModelFolder : public ModelFolder, public ::testing::WithParamInterface<BadFolderCase> { };

TEST_P(BadModelFolder, FailsToLoadWithAClearError)
{
    auto const& c = GetParam();
    c.damage(*this, folder());
    auto model = ParakeetModel::load(folder(), Quantization::Int8);
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().kind(), c.kind);
    auto expected = c.message;
    for (auto at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}"))
        expected.replace(at, 5, folder().string());
    if (c.exact)
        EXPECT_EQ(model.error().display(), expected);
    else
        EXPECT_THAT(model.error().display(), HasSubstr(expected));
}

using Kind = TranscribeError::Kind;

INSTANTIATE_TEST_SUITE_P(Damage, BadModelFolder,
    ::testing::Values(BadFolderCase { "missing_encoder",
                          [](auto const&, auto const& dir) { fs::remove(dir / "encoder-model.int8.onnx"); },
                          Kind::Inference, "inference error: Load model from {dir}/encoder-model.onnx failed", false },
        BadFolderCase { "missing_preprocessor", [](auto const&, auto const& dir) { fs::remove(dir / "nemo128.onnx"); },
            Kind::Inference, "{dir}/nemo128.onnx", false },
        BadFolderCase { "decoder_is_not_a_graph",
            [](auto const& f, auto const&) { f.write("decoder_joint-model.int8.onnx", "not a graph"); },
            Kind::Inference, "inference error: Load model from {dir}/decoder_joint-model.int8.onnx failed", false },
        BadFolderCase { "missing_vocabulary", [](auto const&, auto const& dir) { fs::remove(dir / "vocab.txt"); },
            Kind::Io, "cannot read {dir}/vocab.txt: No such file or directory", true },
        BadFolderCase { "vocabulary_without_blank",
            [](auto const& f, auto const&) { f.write("vocab.txt", "a 0\nb 1\n"); }, Kind::Io,
            "Missing <blk> token in vocabulary", true },
        BadFolderCase { "vocabulary_with_a_duplicate_id",
            [](auto const& f, auto const&) { f.write("vocab.txt", "a 0\nb 0\n<blk> 1\n"); }, Kind::Io,
            "{dir}/vocab.txt: line 2 repeats id 0 of line 1", true },
        BadFolderCase { "vocabulary_with_a_huge_id",
            [](auto const& f, auto const&) { f.write("vocab.txt", "a 0\n<blk> 4294967296\n"); }, Kind::Io,
            "{dir}/vocab.txt: line 2 has id 4294967296, above the largest supported id 1048575", true },
        BadFolderCase { "vocabulary_not_utf8",
            [](auto const& f, auto const&) { f.write("vocab.txt", "a 0\n<blk> 1\n\xe9t\xe9 2\n"); }, Kind::Io,
            "{dir}/vocab.txt: line 3 is not valid UTF-8", true },
        BadFolderCase { "decoder_without_second_state",
            [](auto const& f, auto const&) {
                f.replace_with("decoder_joint-model.int8.onnx", variant("decoder-missing-state.onnx"));
            },
            Kind::Inference, "inference error: Missing input: input_states_2", true },
        BadFolderCase { "decoder_with_a_dynamic_state_width",
            [](auto const& f, auto const&) {
                f.replace_with("decoder_joint-model.int8.onnx", variant("decoder-dynamic-state.onnx"));
            },
            Kind::Inference,
            "inference error: input_states_1 declares shape [2,-1,-1]; a fixed first and third dimension is needed",
            true },
        BadFolderCase { "encoder_without_lengths",
            [](auto const& f, auto const&) {
                f.replace_with("encoder-model.int8.onnx", variant("encoder-renamed-lengths.onnx"));
            },
            Kind::Inference, "inference error: Missing output: encoded_lengths", true },
        BadFolderCase { "graphs_swapped",
            [](auto const& f, auto const& dir) { f.replace_with("nemo128.onnx", dir / "encoder-model.int8.onnx"); },
            Kind::Inference, "inference error: Missing input: waveforms", true }),
    [](auto const& info) { return info.param.name; });

TEST_F(ModelFolder, MalformedStateOutputFailsTheCallOnly)
{
    replace_with("decoder_joint-model.int8.onnx", variant("decoder-flat-state.onnx"));
    auto model = ParakeetModel::load(folder(), Quantization::Int8);
    ASSERT_TRUE(model) << model.error().display();
    for (int call = 0; call < 2; ++call) {
        auto result = model->transcribe_with(std::vector<float>(16000, 0.0f));
        ASSERT_FALSE(result);
        EXPECT_EQ(
            result.error().display(), "inference error: Output output_states_1 has shape [16], expected 3 dimensions");
    }
}

TEST_F(ModelFolder, EncodedLengthBeyondTheFramesIsCutToTheFrames)
{
    replace_with("encoder-model.int8.onnx", variant("encoder-overlong.onnx"));
    auto model = ParakeetModel::load(folder(), Quantization::Int8);
    ASSERT_TRUE(model) << model.error().display();
    auto waveform = testing::scripted_waveform(scripted_layout, 3, { { 2, 0, token_row(3) } });
    std::vector<int64_t> lengths { static_cast<int64_t>(waveform.size()) };
    auto results = model->recognize_batch(waveform, lengths);
    ASSERT_TRUE(results) << results.error().display();
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ(results->front().text, "world");
    EXPECT_EQ(results->front().timestamps, std::vector<float> { 2 * 0.08f });
}

TEST_F(ModelFolder, ModelOutlivesItsFolderAndMoves)
{
    auto loaded = ParakeetModel::load(folder(), Quantization::Int8);
    ASSERT_TRUE(loaded) << loaded.error().display();
    ParakeetModel model = std::move(loaded).value();
    fs::remove_all(folder());
    auto result = model.transcribe_with(testing::scripted_recording(scripted_layout, 5, { { 4, 0, token_row(9) } }));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, "Hi");
    // The preprocessor, the encoder, one blank step at each of frames 0 to 3,
    // then a token and a blank at frame 4.
    EXPECT_EQ(model.run_time().runs, 8u);
}

} // namespace
} // namespace korvane::engine
