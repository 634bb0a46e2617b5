#include "transcription/commands.h"

#include "transcription/resample.h"

#include <exception>
#include <future>
#include <thread>

namespace korvane {

namespace {

// Recordings shorter than this (0.1 s at 16 kHz) hold no speech worth a run.
constexpr std::size_t minimum_transcribed_samples = 1600;

template <class Payload> void emit_quietly(EventSink& events, PageEvent<Payload> event, const Payload& payload)
{
    try {
        emit_event(events, event, payload);
    } catch (...) {
    }
}

void send_state(EventSink& events, RecordingState status)
{
    emit_quietly(events, page_events::speech_recording_state, RecordingStatePayload { status });
}

// Runs `job` on a thread of its own and waits, so that resampling and
// inference never occupy the command thread or the task pool. An exception
// from the job, or a thread that cannot start, is the job's failure.
template <class T> Result<T, std::string> run_on_worker(std::function<T()> job)
{
    std::packaged_task<T()> task(std::move(job));
    std::future<T> outcome = task.get_future();
    try {
        std::thread worker(std::move(task));
        worker.join();
    } catch (const std::system_error& error) {
        return std::string(error.what());
    }
    try {
        return outcome.get();
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown failure");
    }
}

} // namespace

Result<std::vector<InputDevice>, TranscriptionError> speech_list_input_devices(AudioHost& audio)
{
    return list_input_devices(audio);
}

void speech_set_input_device(TranscriptionState& state, std::optional<std::string> device_id)
{
    state.set_selected_device(std::move(device_id));
}

std::vector<ModelStatusView> speech_list_models(ModelStore& models)
{
    std::vector<ModelStatusView> rows;
    for (const auto& info : model_catalogue())
        rows.push_back(models.installed_status(info.id));
    return rows;
}

Result<void, TranscriptionError> speech_download_model(ModelStore& models, EventSink& events, ModelId model_id)
{
    return models.download_model(model_id, events);
}

Result<void, TranscriptionError> speech_delete_model(ModelStore& models, ModelId model_id)
{
    return models.delete_model(model_id);
}

void speech_set_selected_model(TranscriptionState& state, ModelId model_id)
{
    state.lock()->selected_model = model_id;
}

void speech_preload(TranscriptionState& state, ModelStore& models, ModelCache& cache)
{
    std::optional<ModelId> selected = state.lock()->selected_model;
    if (!selected)
        return;
    // The page hears of a failed load through the model's status row, which
    // the load has already changed; there is nobody to answer here.
    auto outcome = run_on_worker<Result<void, TranscriptionError>>([&] { return cache.load_model(models, *selected); });
    (void)outcome;
}

Result<void, TranscriptionError> speech_start_recording(TranscriptionState& state, AudioHost& audio, EventSink& events)
{
    if (!state.lock()->selected_model)
        return TranscriptionError::model("no model selected");

    SampleBuffer buffer = make_sample_buffer();
    auto chosen = choose_input_device(audio, state.selected_device());
    if (!chosen)
        return chosen.error();
    auto capture = start_capture(std::move(*chosen), buffer);
    if (!capture)
        return capture.error();
    if (auto begun = state.begin_recording(std::move(*capture), std::move(buffer)); !begun)
        return begun;

    send_state(events, RecordingState::Recording);
    return {};
}

Result<TextPayload, TranscriptionError> speech_stop_recording(
    TranscriptionState& state, EventSink& events, ModelStore& models, ModelCache& cache)
{
    auto taken = state.take_capture();
    if (!taken)
        return TranscriptionError::busy("not recording");
    send_state(events, RecordingState::Transcribing);

    // Joining the capture thread closes the stream, so nothing is appended
    // after the samples are taken below.
    taken->capture.stop();

    // Only this recording is ended: a cancel and a new start may have come
    // while it was transcribed.
    auto end_recording = [&] {
        if (state.finish_recording(taken->recording))
            send_state(events, RecordingState::Idle);
    };

    std::optional<ModelId> model = state.lock()->selected_model;
    if (!model) {
        end_recording();
        return TranscriptionError::model("no model selected");
    }

    std::vector<float> samples = std::exchange(*taken->buffer->lock_ignoring_poison(), {});
    std::uint32_t sample_rate = taken->sample_rate;
    auto job = [&, samples = std::move(samples)]() mutable -> Result<std::string, TranscriptionError> {
        auto resampled = resample_to_16k_mono(samples, sample_rate);
        if (!resampled)
            return resampled.error();
        if (resampled->size() < minimum_transcribed_samples)
            return std::string();
        return cache.transcribe(models, *model, *resampled);
    };
    auto outcome = run_on_worker<Result<std::string, TranscriptionError>>(std::move(job));

    if (!outcome) {
        end_recording();
        return TranscriptionError::model("transcription task panicked: " + outcome.error());
    }
    Result<std::string, TranscriptionError>& transcribed = *outcome;
    if (!transcribed) {
        end_recording();
        return transcribed.error();
    }
    std::string text = std::move(*transcribed);
    if (!text.empty())
        emit_quietly(events, page_events::speech_text, TextPayload { text });
    end_recording();
    return TextPayload { std::move(text) };
}

void speech_cancel(TranscriptionState& state, EventSink& events)
{
    state.finish();
    send_state(events, RecordingState::Idle);
}

RecordingState speech_get_state(TranscriptionState& state)
{
    return state.lock()->phase;
}

} // namespace korvane
