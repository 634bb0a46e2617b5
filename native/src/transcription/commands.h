#pragma once

#include "base/page_events.h"
#include "base/record.h"
#include "platform/audio_host.h"
#include "platform/event_sink.h"
#include "platform/result.h"
#include "transcription/audio.h"
#include "transcription/engine.h"
#include "transcription/error.h"
#include "transcription/model_id.h"
#include "transcription/models.h"
#include "transcription/state.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The payload of page_events::speech_recording_state.
struct RecordingStatePayload {
    RecordingState status;

    static constexpr std::string_view record_name = "RecordingStatePayload";
    static constexpr auto fields = std::tuple {
        field(&RecordingStatePayload::status, "status"),
    };
};

// The payload of page_events::speech_text, and the stop command's answer.
struct TextPayload {
    std::string text;

    friend bool operator==(const TextPayload&, const TextPayload&) = default;

    static constexpr std::string_view record_name = "TextPayload";
    static constexpr auto fields = std::tuple {
        field(&TextPayload::text, "text"),
    };
};

// The speech commands. Each takes what it uses; none throws. A failure to send
// an event is ignored.

Result<std::vector<InputDevice>, TranscriptionError> speech_list_input_devices(AudioHost& audio);

// The name is not checked here: the start command looks it up.
void speech_set_input_device(TranscriptionState& state, std::optional<std::string> device_id);

std::vector<ModelStatusView> speech_list_models(ModelStore& models);

Result<void, TranscriptionError> speech_download_model(ModelStore& models, EventSink& events, ModelId model_id);

Result<void, TranscriptionError> speech_delete_model(ModelStore& models, ModelId model_id);

void speech_set_selected_model(TranscriptionState& state, ModelId model_id);

// Loads the selected model ahead of the first dictation, on a worker thread.
// Answers nothing: a load that fails has marked the model not ready, and its
// status row says why.
void speech_preload(TranscriptionState& state, ModelStore& models, ModelCache& cache);

// Answers once the capture's stream runs, or with the reason it could not start.
Result<void, TranscriptionError> speech_start_recording(TranscriptionState& state, AudioHost& audio, EventSink& events);

// Stops the capture, resamples and transcribes on a worker thread, and answers
// the text (also sent as "speech://text" when not empty).
Result<TextPayload, TranscriptionError> speech_stop_recording(
    TranscriptionState& state, EventSink& events, ModelStore& models, ModelCache& cache);

void speech_cancel(TranscriptionState& state, EventSink& events);

RecordingState speech_get_state(TranscriptionState& state);

} // namespace korvane
