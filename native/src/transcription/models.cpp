#include "transcription/models.h"

#include "transcription/model_download.h"

#include <cmath>
#include <system_error>

namespace korvane {

namespace {

constexpr std::array<SpeechModelFile, 4> model_files { {
    { "encoder-model.int8.onnx", "", 652'000'000 },
    { "decoder_joint-model.int8.onnx", "", 4'000'000 },
    { "nemo128.onnx", "", 2'000'000 },
    { "vocab.txt", "", 100'000 },
} };

constexpr std::array<SpeechModelInfo, 2> catalogue { {
    { "Parakeet TDT v2", "Best for English", "drelmund/parakeet-tdt-0.6b-v2-onnx", model_files, 660'000'000,
        ModelId::ParakeetTdt06bV2 },
    { "Parakeet TDT v3", "Best for multilingual", "drelmund/parakeet-tdt-0.6b-v3-onnx", model_files, 660'000'000,
        ModelId::ParakeetTdt06bV3 },
} };

} // namespace

std::span<const SpeechModelInfo> model_catalogue()
{
    return catalogue;
}

const SpeechModelInfo& model_info(ModelId id)
{
    for (const auto& info : catalogue) {
        if (info.id == id)
            return info;
    }
    return catalogue.front();
}

// Holds a model folder for one operation; released on every path.
class ModelStore::Claim {
public:
    Claim(ModelStore& store, ModelId id)
        : m_store(store)
        , m_id(id)
    {
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { m_store.release(m_id); }

private:
    ModelStore& m_store;
    ModelId m_id;
};

ModelStore::ModelStore(const PathService& paths, HubOrigin hub, SteadyClock clock)
    : m_paths(paths)
    , m_hub(std::move(hub))
    , m_clock(std::move(clock))
{
}

Result<std::filesystem::path, TranscriptionError> ModelStore::model_dir(ModelId id) const
{
    std::filesystem::path data_dir = m_paths.app_data_dir();
    // A relative folder would land wherever the process happens to run.
    if (data_dir.empty() || data_dir.is_relative())
        return TranscriptionError::model("Could not resolve app data dir: no absolute application data folder");
    return data_dir / "speech-models" / std::string(model_id_name(id));
}

ModelStatusView ModelStore::installed_status(ModelId id) const
{
    const SpeechModelInfo& info = model_info(id);
    ModelStatusView view { id, std::string(info.label), std::string(info.sublabel), "not-downloaded", std::nullopt,
        info.total_bytes };
    auto folder = model_dir(id);
    if (!folder)
        return view;
    for (const auto& file : info.files) {
        std::error_code error;
        if (!std::filesystem::exists(*folder / std::string(file.name), error))
            return view;
    }
    view.state = "ready";
    return view;
}

Result<void, TranscriptionError> ModelStore::claim(ModelId id, Operation operation)
{
    std::lock_guard lock(m_operations_mutex);
    auto running = m_operations.find(id);
    if (running == m_operations.end()) {
        m_operations.emplace(id, operation);
        return {};
    }
    std::string name(model_id_name(id));
    if (running->second == Operation::Delete)
        return TranscriptionError::busy("Model " + name + " is being deleted");
    if (operation == Operation::Download)
        return TranscriptionError::busy("Download of " + name + " already in progress");
    return TranscriptionError::busy("Cannot delete " + name + " while it is downloading");
}

void ModelStore::release(ModelId id)
{
    std::lock_guard lock(m_operations_mutex);
    m_operations.erase(id);
}

Result<void, TranscriptionError> ModelStore::download_model(ModelId id, EventSink& events)
{
    // Two downloads of one folder would truncate each other's partial files.
    if (auto claimed = claim(id, Operation::Download); !claimed)
        return claimed.error();
    Claim held(*this, id);

    auto folder = model_dir(id);
    if (!folder)
        return folder.error();
    const SpeechModelInfo& info = model_info(id);
    DownloadPlan plan { id, *folder, m_hub.text() + "/" + std::string(info.repository) + "/resolve/main/", info.files,
        m_hub.is_plain_http() };
    return download_model_files(plan, events, m_clock);
}

Result<void, TranscriptionError> ModelStore::delete_model(ModelId id)
{
    if (auto claimed = claim(id, Operation::Delete); !claimed)
        return claimed.error();
    Claim held(*this, id);

    auto folder = model_dir(id);
    if (!folder)
        return folder.error();
    std::error_code error;
    if (!std::filesystem::exists(*folder, error) && !error)
        return {};
    std::filesystem::remove_all(*folder, error);
    if (error)
        return TranscriptionError::model("Failed to delete model dir: " + error.message());
    return {};
}

} // namespace korvane
