#pragma once

#include "base/record.h"
#include "platform/event_sink.h"
#include "platform/path_service.h"
#include "platform/result.h"
#include "transcription/error.h"
#include "transcription/hub_origin.h"
#include "transcription/model_id.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

struct SpeechModelFile {
    std::string_view name;
    // Lower-case hexadecimal; empty when no digest is known.
    std::string_view sha256;
    // The expected size: for overall progress, and the length when the server gives none.
    std::uint64_t size;
};

struct SpeechModelInfo {
    std::string_view label;
    std::string_view sublabel;
    std::string_view repository;
    std::span<const SpeechModelFile> files;
    // Shown to the user only.
    std::uint64_t total_bytes;
    ModelId id;
};

// The models offered, in listing order.
std::span<const SpeechModelInfo> model_catalogue();
const SpeechModelInfo& model_info(ModelId id);

// Files of at least this size are taken as real downloads rather than error pages.
constexpr std::uint64_t minimum_model_file_bytes = 1024;

struct ModelStatusView {
    ModelId id;
    std::string label;
    std::string sublabel;
    std::string state; // "ready" or "not-downloaded"
    std::optional<float> progress;
    std::uint64_t total_bytes { 0 };
    // Why a model that was on disk is not ready: its files did not open.
    std::optional<std::string> problem {};

    static constexpr std::string_view record_name = "ModelStatusView";
    static constexpr auto fields = std::tuple {
        field(&ModelStatusView::id, "id"),
        field(&ModelStatusView::label, "label"),
        field(&ModelStatusView::sublabel, "sublabel"),
        field(&ModelStatusView::state, "state"),
        field(&ModelStatusView::progress, "progress"),
        field(&ModelStatusView::total_bytes, "totalBytes"),
        field(&ModelStatusView::problem, "problem").omitted_when_absent(),
    };
};

// The payload of page_events::speech_download_progress.
struct SpeechDownloadProgress {
    ModelId model_id;
    std::string file;
    std::uint64_t received_bytes { 0 };
    std::uint64_t total_bytes { 0 };
    float overall_progress { 0.0f };

    static constexpr std::string_view record_name = "SpeechDownloadProgress";
    static constexpr auto fields = std::tuple {
        field(&SpeechDownloadProgress::model_id, "modelId"),
        field(&SpeechDownloadProgress::file, "file"),
        field(&SpeechDownloadProgress::received_bytes, "receivedBytes"),
        field(&SpeechDownloadProgress::total_bytes, "totalBytes"),
        field(&SpeechDownloadProgress::overall_progress, "overallProgress"),
    };
};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// Opens a model folder's files as the engine would; the failure is the engine's text.
using ModelOpener = std::function<Result<void, std::string>(const std::filesystem::path& folder)>;

// Opens the folder with the speech engine: every graph's session and the vocabulary.
Result<void, std::string> open_with_engine(const std::filesystem::path& folder);

// The downloaded speech models under the application data folder: where each
// lives, whether it is ready, downloading and deleting. One operation at a
// time runs on a model's folder. A model is ready only once the engine has
// opened its files; a record beside them says which files it opened.
class ModelStore {
public:
    ModelStore(const PathService& paths, HubOrigin hub, SteadyClock clock = std::chrono::steady_clock::now,
        ModelOpener opener = open_with_engine);

    // <application data folder>/speech-models/<model id>.
    Result<std::filesystem::path, TranscriptionError> model_dir(ModelId id) const;

    // "ready" when all of the model's files exist and the engine has opened
    // them as they are now. Files present but never opened (a model fetched
    // by an older version, or changed since) are opened here once; files that
    // do not open are removed. Never fails.
    ModelStatusView installed_status(ModelId id);

    // Fetches the files that are missing, sending progress events on the way,
    // then opens them; files that do not open are removed and the download fails.
    Result<void, TranscriptionError> download_model(ModelId id, EventSink& events);

    // Removes the model's folder; a model never downloaded is fine.
    Result<void, TranscriptionError> delete_model(ModelId id);

    // The engine could not load files the record vouched for (changed in a
    // way their sizes and times do not show): the record goes, so the model
    // is not ready until the next status check opens the files again, and
    // removes them with its reason when they do not open.
    void load_failed(ModelId id, const std::string& detail);

private:
    enum class Operation {
        Download,
        Delete,
        Open,
    };
    class Claim;

    Result<void, TranscriptionError> claim(ModelId id, Operation operation);
    void release(ModelId id);
    // Opens the folder's files unless the record says they were opened as
    // they are; files that do not open are removed. The failure is the user's text.
    Result<void, std::string> open_files(const std::filesystem::path& folder, const SpeechModelInfo& info);
    void set_problem(ModelId id, std::optional<std::string> problem);
    std::optional<std::string> problem(ModelId id);

    const PathService& m_paths;
    HubOrigin m_hub;
    SteadyClock m_clock;
    ModelOpener m_opener;
    std::mutex m_operations_mutex;
    std::map<ModelId, Operation> m_operations;
    std::map<ModelId, std::string> m_problems;
    // Held across a status check's opening, so two checks do not open one model at once.
    std::mutex m_status_open_mutex;
};

} // namespace korvane
