/*
 * Walks the recording state through its cycle: beginning a recording moves it from idle to
 * recording, taking the capture moves it to transcribing, and finishing returns it to idle. Each
 * capture is a probe with a real thread, whose flags show who owns it and whether it has been
 * stopped. Calls made in the wrong phase are checked to be refused without disturbing the
 * recording in progress, and the state must stay usable after a lock holder throws.
 */
#include "transcription/state.h"

#include "tests/transcription/speech_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace korvane {
namespace {

// A capture whose thread only waits for its stop flag, and tells whether it
// was stopped and joined.
struct ProbeCapture {
    // Stays set once raised, so each probe serves for one handle; a second thread on the same flag
    // would end at once.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);

    CaptureHandle handle(std::uint32_t sample_rate)
    {
        // The lambda copies both shared pointers, so the thread can outlive the probe, as it may
        // when the state holding the handle was declared first.
        std::thread thread([stop = stop, ended = ended] {
            while (!stop->load(std::memory_order_acquire))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Written last, after the stop flag was seen. Tests read it straight after a call
            // without waiting, so it is reliably true only if that call also joined the thread.
            ended->store(true);
        });
        return CaptureHandle(stop, std::move(thread), sample_rate);
    }
};

TEST(TranscriptionState, StartsIdleWithNothingChosen)
{
    TranscriptionState state;
    auto inner = state.lock();
    EXPECT_EQ(inner->phase, RecordingState::Idle);
    EXPECT_EQ(inner->sample_rate, 44100u);
    EXPECT_FALSE(inner->capture);
    EXPECT_FALSE(inner->selected_device);
    EXPECT_FALSE(inner->selected_model);
    EXPECT_TRUE(inner->buffer->lock_ignoring_poison()->empty());
}

TEST(TranscriptionState, BeginStoresTheCaptureAndBuffer)
{
    TranscriptionState state;
    ProbeCapture probe;
    SampleBuffer buffer = make_sample_buffer();
    ASSERT_TRUE(state.begin_recording(probe.handle(48000), buffer));
    auto inner = state.lock();
    EXPECT_EQ(inner->phase, RecordingState::Recording);
    EXPECT_EQ(inner->sample_rate, 48000u);
    EXPECT_EQ(inner->buffer, buffer);
    EXPECT_TRUE(inner->capture);
    // Handing over the capture must leave its thread running.
    EXPECT_FALSE(probe.ended->load());
}

TEST(TranscriptionState, BeginWhileBusyStopsTheNewCaptureAndKeepsTheRunningOne)
{
    for (bool transcribing : { false, true }) {
        SCOPED_TRACE(transcribing ? "transcribing" : "recording");
        TranscriptionState state;
        ProbeCapture running;
        SampleBuffer buffer = make_sample_buffer();
        ASSERT_TRUE(state.begin_recording(running.handle(48000), buffer));
        // Declared outside the branch so that the capture taken from the state lives until the
        // checks below are done.
        std::optional<TranscriptionState::TakenCapture> taken;
        if (transcribing)
            taken = state.take_capture();

        ProbeCapture second;
        auto refused = state.begin_recording(second.handle(16000), make_sample_buffer());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), TranscriptionError::busy("Recording already in progress"));
        // The refused handle was moved into the call, so the caller can no longer stop it;
        // begin_recording has to do so before it returns.
        EXPECT_TRUE(second.ended->load());
        EXPECT_FALSE(running.ended->load());

        auto inner = state.lock();
        EXPECT_EQ(inner->phase, transcribing ? RecordingState::Transcribing : RecordingState::Recording);
        EXPECT_EQ(inner->sample_rate, 48000u);
        EXPECT_EQ(inner->buffer, buffer);
        // While transcribing, the capture is with the taker, but the state still keeps the sample
        // rate and the buffer.
        EXPECT_EQ(inner->capture.has_value(), !transcribing);
    }
}

TEST(TranscriptionState, TakeMovesTheCaptureOut)
{
    TranscriptionState state;
    // With nothing recording, the take comes back empty and must not move the phase to
    // transcribing.
    EXPECT_FALSE(state.take_capture());
    EXPECT_EQ(state.lock()->phase, RecordingState::Idle);

    ProbeCapture probe;
    SampleBuffer buffer = make_sample_buffer();
    ASSERT_TRUE(state.begin_recording(probe.handle(22050), buffer));
    auto taken = state.take_capture();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->sample_rate, 22050u);
    EXPECT_EQ(taken->buffer, buffer);
    EXPECT_EQ(state.lock()->phase, RecordingState::Transcribing);
    // A second take during transcription finds nothing, so one recording cannot be handed out
    // twice.
    EXPECT_FALSE(state.take_capture());

    // The phase changed at the take, while the thread was still running; stopping it is left to
    // whoever holds the taken capture.
    taken->capture.stop();
    EXPECT_TRUE(probe.ended->load());
}

TEST(TranscriptionState, FinishStopsTheCaptureAndGoesIdle)
{
    TranscriptionState state;
    // Finishing while idle is allowed and changes nothing.
    state.finish();
    EXPECT_EQ(state.lock()->phase, RecordingState::Idle);

    ProbeCapture probe;
    SampleBuffer buffer = make_sample_buffer();
    buffer->lock_ignoring_poison()->push_back(0.5f);
    ASSERT_TRUE(state.begin_recording(probe.handle(48000), buffer));
    state.finish();
    EXPECT_TRUE(probe.ended->load());
    auto inner = state.lock();
    EXPECT_EQ(inner->phase, RecordingState::Idle);
    EXPECT_FALSE(inner->capture);
    // Finishing stops the capture but keeps the buffer and the sample in it.
    EXPECT_EQ(inner->buffer->lock_ignoring_poison()->size(), 1u);
}

TEST(TranscriptionState, FinishingAnEarlierRecordingLeavesANewerOneAlone)
{
    TranscriptionState state;
    ProbeCapture first;
    ASSERT_TRUE(state.begin_recording(first.handle(48000), make_sample_buffer()));
    auto taken = state.take_capture();
    ASSERT_TRUE(taken);
    state.finish(); // a cancel while the first one is transcribed

    ProbeCapture second;
    ASSERT_TRUE(state.begin_recording(second.handle(48000), make_sample_buffer()));
    // The phase alone cannot tell the two recordings apart, so the identifier handed out with the
    // capture decides. The first one is stale by now: the call returns false and leaves the second
    // recording running.
    EXPECT_FALSE(state.finish_recording(taken->recording));
    EXPECT_EQ(state.lock()->phase, RecordingState::Recording);
    EXPECT_FALSE(second.ended->load());

    auto current = state.take_capture();
    ASSERT_TRUE(current);
    // The identifier of the current recording is accepted, and only then does the state go idle.
    EXPECT_TRUE(state.finish_recording(current->recording));
    EXPECT_EQ(state.lock()->phase, RecordingState::Idle);
}

TEST(TranscriptionState, PoisonedLockIsStillTaken)
{
    TranscriptionState state;
    try {
        // The lock holder lives inside the try block, so the exception releases it during
        // unwinding, after the device name was written.
        auto inner = state.lock();
        inner->selected_device = "Mic";
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    // The write made before the throw is still visible, and the full cycle below has to work on
    // the same state.
    EXPECT_EQ(state.selected_device(), "Mic");
    state.set_selected_device(std::nullopt);
    EXPECT_FALSE(state.selected_device());

    ProbeCapture probe;
    ASSERT_TRUE(state.begin_recording(probe.handle(48000), make_sample_buffer()));
    ASSERT_TRUE(state.take_capture());
    state.finish();
    EXPECT_EQ(state.lock()->phase, RecordingState::Idle);
}

TEST(RecordingState, WritesLowerCaseNames)
{
    // The expected text includes the quotes, since a state is written as a JSON string.
    EXPECT_EQ(write_record(RecordingState::Idle), R"("idle")");
    EXPECT_EQ(write_record(RecordingState::Recording), R"("recording")");
    EXPECT_EQ(write_record(RecordingState::Transcribing), R"("transcribing")");
}

} // namespace
} // namespace korvane
