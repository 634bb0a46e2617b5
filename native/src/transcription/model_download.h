#pragma once

#include "platform/event_sink.h"
#include "platform/result.h"
#include "transcription/error.h"
#include "transcription/models.h"

#include <filesystem>
#include <span>
#include <string>

namespace korvane {

struct DownloadPlan {
    ModelId model;
    std::filesystem::path folder;
    // The hub URL that each file name is appended to; ends with "/".
    std::string base_url;
    std::span<const SpeechModelFile> files;
    // Plain http is followed only to loopback hosts, and only when the hub is one.
    bool allow_plain_http { false };
};

// Brings every file of `plan` into its folder: keeps finished files, streams
// the others into "{name}.partial", checks them and renames them into place.
Result<void, TranscriptionError> download_model_files(
    const DownloadPlan& plan, EventSink& events, const SteadyClock& clock);

} // namespace korvane
