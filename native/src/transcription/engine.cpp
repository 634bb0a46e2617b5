/*
 * Holds at most one loaded speech model and runs transcription on it. Loading ahead and
 * transcribing share one path: check_ready asks the store before the slot is locked, then
 * ensure_loaded fills or reuses the slot under the lock. A failure before a new model is ready
 * leaves the slot as it was.
 */
#include "transcription/engine.h"

namespace korvane {

namespace {

TranscriptionError poisoned()
{
    return TranscriptionError::not_loaded("Model cache lock poisoned");
}

} // namespace

ModelCache::ModelCache()
    : ModelCache([](const std::filesystem::path& folder) {
        return engine::ParakeetModel::load(folder, engine::Quantization::Int8);
    })
{
}

ModelCache::ModelCache(Loader loader)
    : m_loader(std::move(loader))
{
}

Result<void, TranscriptionError> ModelCache::check_ready(ModelStore& models, ModelId id)
{
    ModelStatusView status = models.installed_status(id);
    if (status.state == "ready")
        return {};
    std::string message
        = "Model " + std::string(model_id_name(id)) + " is not ready (state: " + status.state + "). Download it first.";
    if (status.problem)
        message += " " + *status.problem;
    return TranscriptionError::not_loaded(std::move(message));
}

// The caller must hold the slot's lock, since `slot` refers to the guarded value. A slot that
// already holds `id` returns at once, without asking for the folder or running the loader.
Result<void, TranscriptionError> ModelCache::ensure_loaded(std::optional<Cached>& slot, ModelStore& models, ModelId id)
{
    if (slot && slot->id == id)
        return {};
    auto folder = models.model_dir(id);
    if (!folder)
        return folder.error();
    // Both models are in memory during a swap, because the held one stays until this load has
    // succeeded.
    auto loaded = m_loader(*folder);
    if (!loaded) {
        std::string detail = loaded.error().display();
        models.load_failed(id, detail);
        return TranscriptionError::not_loaded("Failed to load model " + std::string(model_id_name(id)) + ": " + detail);
    }
    // The old model goes only now that the new one is ready.
    slot.emplace(Cached { id, std::move(loaded).value() });
    return {};
}

Result<void, TranscriptionError> ModelCache::load_model(ModelStore& models, ModelId id)
{
    if (auto ready = check_ready(models, id); !ready)
        return ready;
    auto slot = m_slot.lock();
    if (!slot)
        return poisoned();
    return ensure_loaded(**slot, models, id);
}

Result<std::string, TranscriptionError> ModelCache::transcribe(
    ModelStore& models, ModelId id, std::span<const float> samples)
{
    // Comes before the lock, so a model that is not ready is refused without waiting behind a
    // running inference.
    if (auto ready = check_ready(models, id); !ready)
        return ready.error();
    auto slot = m_slot.lock();
    if (!slot)
        return poisoned();
    if (auto loaded = ensure_loaded(**slot, models, id); !loaded)
        return loaded.error();
    std::optional<Cached>& cached = **slot;
    if (!cached)
        return TranscriptionError::not_loaded("Model evicted unexpectedly from cache");

    auto result = cached->model.transcribe_with(samples, engine::TranscribeOptions {});
    if (!result)
        return TranscriptionError::not_loaded("Transcription inference failed: " + result.error().display());
    return std::move(result).value().text;
}

std::optional<ModelId> ModelCache::cached_model()
{
    // Waits for a load or inference in progress; a poisoned lock reads as no model held.
    auto slot = m_slot.lock();
    if (!slot || !**slot)
        return std::nullopt;
    return (**slot)->id;
}

} // namespace korvane
