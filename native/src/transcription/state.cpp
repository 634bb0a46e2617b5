/*
 * Moves the dictation from idle to recording to transcribing and back, under one lock.
 * begin_recording stores a capture and numbers it, take_capture hands it out with that number, and
 * finish_recording takes the number back to end just that recording.
 */
#include "transcription/state.h"

namespace korvane {

std::optional<TranscriptionState::TakenCapture> TranscriptionState::take_capture()
{
    auto inner = lock();
    if (!inner->capture)
        return std::nullopt;
    TakenCapture taken { std::move(*inner->capture), inner->buffer, inner->sample_rate, inner->recording };
    // Moving the value out leaves the optional engaged; without the reset a second call would hand
    // out an empty capture.
    inner->capture.reset();
    inner->phase = RecordingState::Transcribing;
    return taken;
}

Result<void, TranscriptionError> TranscriptionState::begin_recording(CaptureHandle capture, SampleBuffer buffer)
{
    // Declared before the lock so that a refused capture is joined after the
    // lock is released.
    std::optional<CaptureHandle> refused;
    auto inner = lock();
    if (inner->phase != RecordingState::Idle) {
        refused.emplace(std::move(capture));
        inner.release();
        return TranscriptionError::busy("Recording already in progress");
    }
    // Read before the capture is moved away on the next line.
    inner->sample_rate = capture.sample_rate();
    inner->capture = std::move(capture);
    inner->buffer = std::move(buffer);
    inner->phase = RecordingState::Recording;
    ++inner->recording;
    return {};
}

void TranscriptionState::finish_locked(Inner& inner)
{
    inner.capture.reset();
    inner.phase = RecordingState::Idle;
}

void TranscriptionState::finish()
{
    auto inner = lock();
    finish_locked(*inner);
}

bool TranscriptionState::finish_recording(RecordingId recording)
{
    auto inner = lock();
    // Checked under the same lock that finishes, so no new recording can start in between. If 4
    // was taken and 5 has begun since, finishing 4 changes nothing.
    if (inner->recording != recording)
        return false;
    finish_locked(*inner);
    return true;
}

std::optional<std::string> TranscriptionState::selected_device()
{
    return lock()->selected_device;
}

void TranscriptionState::set_selected_device(std::optional<std::string> name)
{
    lock()->selected_device = std::move(name);
}

} // namespace korvane
