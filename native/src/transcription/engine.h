#pragma once

#include "engine/onnx/parakeet.h"
#include "platform/poisonable_mutex.h"
#include "platform/result.h"
#include "transcription/error.h"
#include "transcription/model_id.h"
#include "transcription/models.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace korvane {

// The one loaded speech model of the process. Loading and inference both hold
// its lock, so they never overlap; another model replaces the one held, and a
// failed load keeps it but tells the store that the files it vouched for do
// not load.
class ModelCache {
public:
    using Loader = std::function<engine::Result<engine::ParakeetModel>(const std::filesystem::path& folder)>;

    // Loads the int8 graphs of a model folder.
    ModelCache();
    explicit ModelCache(Loader loader);
    ModelCache(const ModelCache&) = delete;
    ModelCache& operator=(const ModelCache&) = delete;

    // Makes `id` the cached model. Checks that its files are all there on every
    // call, since a model whose files are gone must not be used.
    Result<void, TranscriptionError> load_model(ModelStore& models, ModelId id);

    // Transcribes 16 kHz mono samples with `id`. Loading and inference run
    // under one lock, so the inference uses the model that was checked even
    // when another caller asks for a different one meanwhile.
    Result<std::string, TranscriptionError> transcribe(ModelStore& models, ModelId id, std::span<const float> samples);

    // The model held, if any.
    std::optional<ModelId> cached_model();

private:
    struct Cached {
        ModelId id;
        engine::ParakeetModel model;
    };

    static Result<void, TranscriptionError> check_ready(ModelStore& models, ModelId id);
    Result<void, TranscriptionError> ensure_loaded(std::optional<Cached>& slot, ModelStore& models, ModelId id);

    Loader m_loader;
    PoisonableMutex<std::optional<Cached>> m_slot;
};

} // namespace korvane
