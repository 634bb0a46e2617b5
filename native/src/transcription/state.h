#pragma once

#include "base/record.h"
#include "platform/poisonable_mutex.h"
#include "platform/result.h"
#include "transcription/audio.h"
#include "transcription/error.h"
#include "transcription/model_id.h"
#include "transcription/sample_buffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

enum class RecordingState {
    Idle = 0,
    Recording = 1,
    Transcribing = 2,
};

constexpr std::string_view recording_state_name(RecordingState state)
{
    switch (state) {
    case RecordingState::Idle:
        return "idle";
    case RecordingState::Recording:
        return "recording";
    case RecordingState::Transcribing:
        return "transcribing";
    }
    return "idle";
}

// Written as its lower-case name; never read.
template <> struct JsonCodec<RecordingState> {
    static void write(JsonWriter& writer, RecordingState state) { writer.string(recording_state_name(state)); }
};

// Tells one recording from the next, so that work finishing late for an
// earlier recording leaves a newer one alone.
using RecordingId = std::uint64_t;

// The shared speech state: the dictation phase, the running capture and the
// page's device and model choices. Its lock is taken even when a holder failed
// with it held; a half-done phase change is better than refusing to stop.
class TranscriptionState {
public:
    struct Inner {
        std::optional<std::string> selected_device;
        SampleBuffer buffer { make_sample_buffer() };
        std::optional<CaptureHandle> capture;
        std::uint32_t sample_rate { 44100 };
        RecordingState phase { RecordingState::Idle };
        std::optional<ModelId> selected_model;
        RecordingId recording { 0 };
    };

    struct TakenCapture {
        CaptureHandle capture;
        SampleBuffer buffer;
        std::uint32_t sample_rate;
        RecordingId recording;
    };

    using Guard = PoisonableMutex<Inner>::Guard;

    Guard lock() { return m_inner.lock_ignoring_poison(); }

    // Moves the running capture out and enters transcribing; nothing when no
    // capture runs.
    std::optional<TakenCapture> take_capture();

    // Stores a started capture and its buffer and enters recording; busy unless
    // idle, in which case the given capture is stopped after the lock is released.
    Result<void, TranscriptionError> begin_recording(CaptureHandle capture, SampleBuffer buffer);

    // Stops any capture (joining its thread under the lock) and returns to idle.
    void finish();

    // Like finish, but only while `recording` is still the current recording;
    // tells whether it was.
    bool finish_recording(RecordingId recording);

    std::optional<std::string> selected_device();
    void set_selected_device(std::optional<std::string> name);

private:
    static void finish_locked(Inner& inner);

    PoisonableMutex<Inner> m_inner;
};

} // namespace korvane
