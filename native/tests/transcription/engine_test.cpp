/*
 * Tests the cache that keeps a loaded speech model between transcriptions. Each request first asks
 * the store whether the model is ready, then reuses the cached model or runs the loader, and then
 * transcribes. The fixture installs both models and injects a loader that counts its calls, which
 * lets tests tell a reuse from a new load and a refusal by the store from a failed load. Other
 * tests inject loaders that fail or throw, to see what stays in the cache and which error comes
 * back.
 */
#include "transcription/engine.h"

#include "tests/engine/scripted_model.h"
#include "tests/transcription/speech_models_fixture.h"
#include "tests/transcription/speech_test_support.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using engine::testing::scripted_layout;
using engine::testing::scripted_recording;
using engine::testing::token_row;
using testing::FixedPaths;
using testing::TinyModels;

constexpr ModelId v2 = ModelId::ParakeetTdt06bV2;
constexpr ModelId v3 = ModelId::ParakeetTdt06bV3;

// "Hello world." from the scripted vocabulary: ids 1 to 4.
std::vector<float> hello_world()
{
    return scripted_recording(scripted_layout, 10,
        { { 4, 0, token_row(1) }, { 4, 1, token_row(2) }, { 5, 2, token_row(3) }, { 6, 3, token_row(4) } });
}

class ModelCacheTest : public ::testing::Test {
protected:
    ModelCacheTest()
    {
        TinyModels::install(m_data, v2);
        TinyModels::install(m_data, v3);
    }

    // Counts before loading, so attempts that fail are included. The lambda keeps a pointer to the
    // fixture, which owns the cache and so outlives it.
    ModelCache::Loader counting_loader()
    {
        return [this](const std::filesystem::path& folder) {
            ++m_loads;
            return engine::ParakeetModel::load(folder, engine::Quantization::Int8);
        };
    }

    std::filesystem::path folder(ModelId id) { return m_data / "speech-models" / std::string(model_id_name(id)); }

    std::filesystem::path m_data = testing::make_temp_dir("speech-cache");
    FixedPaths m_paths { m_data };
    ModelStore m_models { m_paths, HubOrigin::hugging_face() };
    int m_loads { 0 };
    ModelCache m_cache { counting_loader() };
};

TEST_F(ModelCacheTest, TranscribesAndLoadsOncePerModel)
{
    auto first = m_cache.transcribe(m_models, v2, hello_world());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, "Hello world.");
    auto second = m_cache.transcribe(m_models, v2, hello_world());
    ASSERT_TRUE(second);
    // The second transcription reused the model that the first one loaded.
    EXPECT_EQ(m_loads, 1);
    EXPECT_EQ(m_cache.cached_model(), v2);
}

TEST_F(ModelCacheTest, AnotherModelReplacesTheCachedOne)
{
    ASSERT_TRUE(m_cache.load_model(m_models, v2));
    ASSERT_TRUE(m_cache.load_model(m_models, v3));
    EXPECT_EQ(m_cache.cached_model(), v3);
    ASSERT_TRUE(m_cache.load_model(m_models, v2));
    EXPECT_EQ(m_cache.cached_model(), v2);
    // Loading v2 again counts as a third load, which shows that the cache holds one model at a
    // time and that v3 had pushed v2 out.
    EXPECT_EQ(m_loads, 3);
}

TEST_F(ModelCacheTest, FailedLoadKeepsThePreviousModel)
{
    // The store has opened v3; the cache's own load of it fails.
    ModelCache cache([this](const std::filesystem::path& dir) -> engine::Result<engine::ParakeetModel> {
        ++m_loads;
        if (dir == folder(v3))
            return engine::TranscribeError::io("Missing <blk> token in vocabulary");
        return engine::ParakeetModel::load(dir, engine::Quantization::Int8);
    });
    ASSERT_TRUE(cache.load_model(m_models, v2));
    auto loaded = cache.load_model(m_models, v3);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(),
        TranscriptionError::not_loaded("Failed to load model parakeet-tdt-0.6b-v3: Missing <blk> token in vocabulary"));
    // The old model may only be replaced once the new one has loaded, so a failed switch costs
    // nothing.
    EXPECT_EQ(cache.cached_model(), v2);
    auto text = cache.transcribe(m_models, v2, hello_world());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Hello world.");
    // One load for v2 and one failed attempt for v3; the transcription in between needed none.
    EXPECT_EQ(m_loads, 2);
}

TEST_F(ModelCacheTest, ModelWhoseFilesAreGoneIsNotUsedEvenWhenCached)
{
    ASSERT_TRUE(m_cache.load_model(m_models, v2));
    // The model stays in memory, but the store looks at the disk on each request, and one missing
    // file is enough to make the model not ready.
    std::filesystem::remove(folder(v2) / "vocab.txt");
    TranscriptionError not_ready = TranscriptionError::not_loaded(
        "Model parakeet-tdt-0.6b-v2 is not ready (state: not-downloaded). Download it first.");
    EXPECT_EQ(m_cache.load_model(m_models, v2).error(), not_ready);
    EXPECT_EQ(m_cache.transcribe(m_models, v2, hello_world()).error(), not_ready);
}

TEST_F(ModelCacheTest, FilesThatDoNotOpenAreNotUsedAndSayWhy)
{
    // A vocabulary without the <blk> token, which the engine refuses to open.
    std::ofstream(folder(v3) / "vocab.txt", std::ios::trunc) << "<unk> 0\na 1\n";
    auto loaded = m_cache.load_model(m_models, v3);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, "notLoaded");
    EXPECT_THAT(loaded.error().message,
        ::testing::AllOf(
            ::testing::StartsWith("Model parakeet-tdt-0.6b-v3 is not ready (state: not-downloaded). Download it "
                                  "first. The model's files could not be opened ("),
            ::testing::HasSubstr("Missing <blk> token in vocabulary")));
    // The store found the fault while checking the files, so the cache's loader was not reached.
    // The reason is therefore added to the not-ready message instead of appearing as a failed
    // load.
    EXPECT_EQ(m_loads, 0);
    EXPECT_FALSE(std::filesystem::exists(folder(v3) / "vocab.txt"));
}

TEST_F(ModelCacheTest, SilenceGivesTheEmptyText)
{
    auto text = m_cache.transcribe(m_models, v2, std::vector<float>(16000, 0.0f));
    ASSERT_TRUE(text) << text.error().message;
    // No recognised tokens is a valid result and not an error.
    EXPECT_EQ(*text, "");
}

TEST_F(ModelCacheTest, InferenceFailureIsWrapped)
{
    // This decoder opens without complaint, so the store and the loader both accept it. Its state
    // output has one dimension where three are needed, and that shows only when inference runs.
    std::filesystem::copy_file(TinyModels::variants() / "decoder-flat-state.onnx",
        folder(v3) / "decoder_joint-model.int8.onnx", std::filesystem::copy_options::overwrite_existing);
    auto text = m_cache.transcribe(m_models, v3, hello_world());
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(),
        TranscriptionError::not_loaded("Transcription inference failed: inference error: Output output_states_1 has "
                                       "shape [16], expected 3 dimensions"));
}

TEST_F(ModelCacheTest, CacheLockPoisonedByAFailedLoadStaysPoisoned)
{
    ModelCache cache([](const std::filesystem::path&) -> engine::Result<engine::ParakeetModel> {
        throw std::runtime_error("loader failed");
    });
    // The exception passes through load_model to the caller and leaves the lock poisoned.
    EXPECT_THROW((void)cache.load_model(m_models, v2), std::runtime_error);
    TranscriptionError poisoned = TranscriptionError::not_loaded("Model cache lock poisoned");
    // Later calls get an error value and do not reach the loader, which would throw again. Even a
    // transcription is refused, as the poisoning has no way back in this cache.
    EXPECT_EQ(cache.load_model(m_models, v2).error(), poisoned);
    EXPECT_EQ(cache.transcribe(m_models, v2, hello_world()).error(), poisoned);
}

} // namespace
} // namespace korvane
