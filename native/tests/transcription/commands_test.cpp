/*
 * Runs the speech commands end to end against a fake audio host, tiny models on disk and a
 * recorder of sent events. The fixture holds one state, host, recorder, store and cache, and
 * passes them to each command the way a caller would. A dictation test sets a default device,
 * selects a model, starts, waits until the host has delivered its buffers and then stops. It then
 * compares the returned text or error, the recording state, the open streams and the exact order
 * of events. Tests that need a slow load, a failing load or a download build their own cache or
 * store over the same paths.
 */
#include "transcription/commands.h"

#include "fakes/fake_audio_host.h"
#include "fakes/fake_model_hub.h"
#include "tests/engine/scripted_model.h"
#include "tests/transcription/speech_models_fixture.h"
#include "tests/transcription/speech_test_support.h"

#include <condition_variable>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using engine::testing::scripted_layout;
using engine::testing::scripted_recording;
using engine::testing::token_row;
using nlohmann::json;
using testing::FakeAudioHost;
using testing::FakeBuffer;
using testing::FakeDevice;
using testing::FixedPaths;
using testing::RecordingEvents;
using testing::TinyModels;

constexpr ModelId v2 = ModelId::ParakeetTdt06bV2;
constexpr ModelId v3 = ModelId::ParakeetTdt06bV3;

// Has the same shape as an entry of events(), so a test can compare a whole sequence with one
// equality and catch missing, extra or reordered events.
json state_event(const char* status)
{
    return { { "name", "speech://recording-state" }, { "payload", { { "status", status } } } };
}
json text_event(const std::string& text)
{
    return { { "name", "speech://text" }, { "payload", { { "text", text } } } };
}

// Buffers of `per_buffer` samples, as an audio layer delivers them.
std::vector<FakeBuffer> in_buffers(const std::vector<float>& samples, std::size_t per_buffer)
{
    std::vector<FakeBuffer> buffers;
    // The last buffer takes what is left: 3,500 samples by 1,600 give buffers of 1,600, 1,600 and
    // 300. Empty input gives no buffers, and per_buffer must not be zero or the loop would not
    // advance.
    for (std::size_t start = 0; start < samples.size(); start += per_buffer) {
        auto end = std::min(samples.size(), start + per_buffer);
        buffers.push_back(FakeBuffer::f32({ samples.begin() + static_cast<std::ptrdiff_t>(start),
            samples.begin() + static_cast<std::ptrdiff_t>(end) }));
    }
    return buffers;
}

// Leaves build_error as FakeDevice sets it, so a test that wants the stream to fail sets that
// field on the result.
FakeDevice microphone(std::string name, InputConfig config, std::vector<FakeBuffer> buffers)
{
    FakeDevice device;
    device.name = std::move(name);
    device.config = config;
    device.buffers = std::move(buffers);
    return device;
}

class SpeechCommands : public ::testing::Test {
protected:
    // Only v2 is put on disk, which lets v3 serve as the model that is not downloaded.
    SpeechCommands() { TinyModels::install(m_data, v2); }

    // Speech events as {name, payload}, in order.
    json events() const
    {
        json all = json::array();
        for (const auto& [name, payload] : m_events.events()) {
            // Progress events are left out because their number depends on the download; a test
            // that cares reads them from m_events by name.
            if (name != "speech://download-progress")
                all.push_back({ { "name", name }, { "payload", payload } });
        }
        return all;
    }

    void use_default(FakeDevice device) { m_audio.set_default(m_audio.add_device(std::move(device))); }

    Result<void, TranscriptionError> start() { return speech_start_recording(m_state, m_audio, m_events); }
    Result<TextPayload, TranscriptionError> stop()
    {
        return speech_stop_recording(m_state, m_events, m_models, m_cache);
    }

    // The order of these members matters. Each initialiser uses the one before it, from the folder
    // to the paths to the store. Destruction runs backwards, so m_state goes first, while the host
    // and the event recorder that a running recording was started with still exist.
    std::filesystem::path m_data = testing::make_temp_dir("speech-commands");
    FixedPaths m_paths { m_data };
    // Points at the public hub, so no test should download through this store; the download test
    // makes one with the fake hub's origin.
    ModelStore m_models { m_paths, HubOrigin::hugging_face() };
    ModelCache m_cache;
    FakeAudioHost m_audio;
    RecordingEvents m_events;
    TranscriptionState m_state;
};

TEST_F(SpeechCommands, DictationFromStartToText)
{
    // The device already delivers 16 kHz mono floats, the rate recordings are resampled to, so the
    // scripted token rows should reach the model as written.
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 },
        in_buffers(
            scripted_recording(scripted_layout, 10,
                { { 4, 0, token_row(1) }, { 4, 1, token_row(2) }, { 5, 2, token_row(3) }, { 6, 3, token_row(4) } }),
            1600)));
    speech_set_selected_model(m_state, v2);

    ASSERT_TRUE(start());
    EXPECT_EQ(speech_get_state(m_state), RecordingState::Recording);
    // Stopping before the last buffer has arrived would make the transcript depend on thread
    // timing.
    ASSERT_TRUE(m_audio.wait_until_delivered());
    auto stopped = stop();
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_EQ(*stopped, TextPayload { "Hello world." });
    EXPECT_EQ(write_record(*stopped), R"({"text":"Hello world."})");
    // The text goes out before the state returns to idle, so a listener that sees idle has already
    // been given the result.
    EXPECT_EQ(events(),
        json({ state_event("recording"), state_event("transcribing"), text_event("Hello world."),
            state_event("idle") }));
    EXPECT_EQ(speech_get_state(m_state), RecordingState::Idle);
    EXPECT_EQ(m_audio.streams_open(), 0u);
}

TEST_F(SpeechCommands, ToneAt48kStereoIsResampledAndTranscribed)
{
    std::vector<float> mono = testing::sine(1000.0, 48000, 48000);
    std::vector<std::int16_t> stereo;
    // Scaling by 32767 keeps a sample of 1.0 inside the 16-bit range. Each value is pushed twice,
    // as the left and right half of one frame.
    for (float sample : mono) {
        auto value = static_cast<std::int16_t>(sample * 32767.0f);
        stereo.push_back(value);
        stereo.push_back(value);
    }
    std::vector<FakeBuffer> buffers;
    // The 48,000 frames make 96,000 interleaved values, hence 100 buffers of 960 values or 480
    // frames. The size has to stay even, or a frame would be split between two buffers.
    for (std::size_t start = 0; start < stereo.size(); start += 960)
        buffers.push_back(FakeBuffer::i16({ stereo.begin() + static_cast<std::ptrdiff_t>(start),
            stereo.begin() + static_cast<std::ptrdiff_t>(std::min(stereo.size(), start + 960)) }));
    use_default(microphone("Mic", { 48000, 2, SampleFormat::I16 }, buffers));
    speech_set_selected_model(m_state, v2);

    ASSERT_TRUE(start());
    ASSERT_TRUE(m_audio.wait_until_delivered());
    auto stopped = stop();
    ASSERT_TRUE(stopped) << stopped.error().message;
    json expected = { state_event("recording"), state_event("transcribing") };
    // What the scripted model makes of a tone is not fixed here, so both outcomes are allowed. The
    // rule under test is that a text event is sent exactly when the text is not empty.
    if (!stopped->text.empty())
        expected.push_back(text_event(stopped->text));
    expected.push_back(state_event("idle"));
    EXPECT_EQ(events(), expected);
}

TEST_F(SpeechCommands, StopWhenIdleIsBusyAndSilent)
{
    auto stopped = stop();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), TranscriptionError::busy("not recording"));
    EXPECT_EQ(write_record(stopped.error()), R"({"code":"busy","message":"not recording","status":null})");
    // A refused stop must not announce transcribing, because no recording exists that could later
    // bring the state back to idle.
    EXPECT_EQ(events(), json::array());
}

TEST_F(SpeechCommands, StartWithoutModelOpensNothing)
{
    // With a usable default device present, the missing model is the only reason left for the
    // start to fail.
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 }, {}));
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), TranscriptionError::model("no model selected"));
    // Counts streams ever built, not just open ones, so this shows that the model is checked
    // before the device is touched.
    EXPECT_EQ(m_audio.streams_built(), 0u);
    EXPECT_EQ(events(), json::array());
}

TEST_F(SpeechCommands, StartFailuresLeaveTheStateIdle)
{
    FakeDevice unbuildable = microphone("Broken", { 48000, 1, SampleFormat::F32 }, {});
    unbuildable.build_error = "device busy";
    FakeDevice deep = microphone("Deep", { 48000, 1, SampleFormat::I24 }, {});
    // Both devices are added without being made the default, which is what makes the nullopt case
    // fail with no default device.
    m_audio.add_device(unbuildable);
    m_audio.add_device(deep);
    speech_set_selected_model(m_state, v2);

    struct Case {
        std::optional<std::string> device;
        TranscriptionError error;
    };
    // The cases share one state on purpose: a failed start that left something behind would turn
    // the next case's audio error into a busy one.
    for (const auto& c : { Case { "Headset", TranscriptionError::audio("Input device 'Headset' not found") },
             Case { std::nullopt, TranscriptionError::audio("No default input device available") },
             Case { "Broken", TranscriptionError::audio("Failed to build input stream: device busy") },
             Case { "Deep", TranscriptionError::audio("Unsupported sample format: I24") } }) {
        SCOPED_TRACE(c.device.value_or("default"));
        speech_set_input_device(m_state, c.device);
        ::testing::internal::CaptureStderr();
        // Whatever the failing start writes to stderr is captured and dropped, to keep the test
        // output readable.
        auto started = start();
        ::testing::internal::GetCapturedStderr();
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), c.error);
        EXPECT_EQ(speech_get_state(m_state), RecordingState::Idle);
    }
    // Checked once after all four cases, as none of them may announce a recording that never
    // began.
    EXPECT_EQ(events(), json::array());
}

TEST_F(SpeechCommands, SecondStartIsBusyAndTheFirstRecordingGoesOn)
{
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 }, in_buffers(std::vector<float>(3200, 0.0f), 320)));
    speech_set_selected_model(m_state, v2);
    ASSERT_TRUE(start());
    ASSERT_TRUE(m_audio.wait_until_delivered());

    auto second = start();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), TranscriptionError::busy("Recording already in progress"));
    // The second start builds a stream of its own before it is refused, so two were built. Only
    // the first is still open, which means the extra one was closed again.
    EXPECT_EQ(m_audio.streams_built(), 2u);
    EXPECT_EQ(m_audio.streams_open(), 1u);
    // All ten buffers of 320 samples are still there, so the refused start neither replaced nor
    // emptied the buffer. The temporaries that hold the locks end with this statement, before the
    // state is read on the next line.
    EXPECT_EQ(m_state.lock()->buffer->lock_ignoring_poison()->size(), 3200u);
    EXPECT_EQ(speech_get_state(m_state), RecordingState::Recording);
    EXPECT_EQ(events(), json({ state_event("recording") }));
}

TEST_F(SpeechCommands, TooShortRecordingAnswersEmptyTextWithoutTheEngine)
{
    // 0.09 s at 44.1 kHz: 1440 samples after resampling.
    use_default(microphone("Mic", { 44100, 1, SampleFormat::F32 }, in_buffers(std::vector<float>(3969, 0.5f), 441)));
    speech_set_selected_model(m_state, v3); // not downloaded: the engine would fail
    ASSERT_TRUE(start());
    ASSERT_TRUE(m_audio.wait_until_delivered());
    auto stopped = stop();
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_EQ(stopped->text, "");
    // An empty result is a success for the caller but is not sent as a text event.
    EXPECT_EQ(events(), json({ state_event("recording"), state_event("transcribing"), state_event("idle") }));
}

TEST_F(SpeechCommands, StopUsesTheModelSelectedWhenItRuns)
{
    // A full second of samples, well above the 1,440 that count as too short, so the stop gets as
    // far as asking for the model.
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 }, in_buffers(std::vector<float>(16000, 0.0f), 1600)));
    speech_set_selected_model(m_state, v2);
    ASSERT_TRUE(start());
    // Changing the selection during a recording is allowed. The stop reads it when it runs, so v2,
    // which would have worked, is not used.
    speech_set_selected_model(m_state, v3);
    ASSERT_TRUE(m_audio.wait_until_delivered());
    auto stopped = stop();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(),
        TranscriptionError::not_loaded(
            "Model parakeet-tdt-0.6b-v3 is not ready (state: not-downloaded). Download it first."));
    // Transcribing is sent before the model is asked for, so a failure there must still be
    // followed by idle or a listener would wait for ever.
    EXPECT_EQ(events(), json({ state_event("recording"), state_event("transcribing"), state_event("idle") }));
    EXPECT_EQ(speech_get_state(m_state), RecordingState::Idle);
}

TEST_F(SpeechCommands, CancelStopsTheCaptureInEveryPhase)
{
    // Cancelling with nothing recorded is no error and still sends idle, the first entry in the
    // list checked at the end.
    speech_cancel(m_state, m_events);
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 }, in_buffers(std::vector<float>(1600, 0.1f), 160)));
    speech_set_selected_model(m_state, v2);
    ASSERT_TRUE(start());
    EXPECT_EQ(m_audio.streams_open(), 1u);
    speech_cancel(m_state, m_events);
    // The stream has to be closed by the time cancel returns, with no wait in between.
    EXPECT_EQ(m_audio.streams_open(), 0u);
    EXPECT_EQ(speech_get_state(m_state), RecordingState::Idle);
    // Cancel discards the recording, so nothing is left to stop, and this refused call adds no
    // event to the three below.
    EXPECT_EQ(stop().error(), TranscriptionError::busy("not recording"));
    EXPECT_EQ(events(), json({ state_event("idle"), state_event("recording"), state_event("idle") }));
}

// Answers speech_get_state whenever "transcribing" is sent.
class StateProbe final : public EventSink {
public:
    explicit StateProbe(TranscriptionState& state)
        : m_state(state)
    {
    }
    void emit(const std::string& name, std::string payload) override
    {
        // Asks for the state from inside the emit call, so the command must send its events
        // without holding a lock that speech_get_state needs. The name is tested first, so other
        // payloads are not parsed.
        if (name == "speech://recording-state" && json::parse(payload)["status"] == "transcribing")
            seen = speech_get_state(m_state);
    }
    // Stays empty if no transcribing event arrives, and an empty optional differs from every
    // state, so a missing event fails the test too.
    std::optional<RecordingState> seen;

private:
    TranscriptionState& m_state;
};

TEST_F(SpeechCommands, StateIsTranscribingWhileStopping)
{
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 }, {}));
    speech_set_selected_model(m_state, v2);
    ASSERT_TRUE(start());
    // Only the stop reports to the probe; the start above has sent its event to m_events. The
    // recording is empty, which shows that even then the state passes through transcribing.
    StateProbe probe(m_state);
    ASSERT_TRUE(speech_stop_recording(m_state, probe, m_models, m_cache));
    EXPECT_EQ(probe.seen, RecordingState::Transcribing);
}

TEST_F(SpeechCommands, LateStopLeavesANewerRecordingRunning)
{
    // The stop's transcription waits in the model load until released.
    std::mutex mutex;
    // Serves both directions: the loader signals that it has begun, and the test signals that it
    // may go on. Each side waits on its own flag, so a wake-up meant for the other does no harm.
    std::condition_variable changed;
    bool loading = false;
    bool released = false;
    ModelCache slow_cache([&](const std::filesystem::path& folder) {
        std::unique_lock lock(mutex);
        loading = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return engine::ParakeetModel::load(folder, engine::Quantization::Int8);
    });
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 },
        in_buffers(
            scripted_recording(scripted_layout, 10, { { 4, 0, token_row(9) }, { 5, 1, token_row(10) } }), 1600)));
    speech_set_selected_model(m_state, v2);
    ASSERT_TRUE(start());
    ASSERT_TRUE(m_audio.wait_until_delivered());

    // The stop blocks inside the loader, so it needs its own thread while the test goes on issuing
    // commands.
    auto first_stop = std::async(
        std::launch::async, [&] { return speech_stop_recording(m_state, m_events, m_models, slow_cache); });
    {
        std::unique_lock lock(mutex);
        // Once the loader runs, the stop has taken its samples and announced transcribing.
        // Cancelling earlier could hit the recording itself and give another order of events.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return loading; }));
    }
    speech_cancel(m_state, m_events);
    // The cancel has made the state idle, so a new recording may begin although the old
    // transcription is still waiting.
    ASSERT_TRUE(start());
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();

    auto stopped = first_stop.get();
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_EQ(stopped->text, "Hi!");
    // The late stop still returns its text, but it must not reset a state that now belongs to the
    // newer recording, nor close that recording's stream.
    EXPECT_EQ(speech_get_state(m_state), RecordingState::Recording);
    EXPECT_EQ(m_audio.streams_open(), 1u);
    // The single idle comes from the cancel. After the second recording event only the text
    // follows, because an idle from the old stop would wrongly report the new recording as over.
    EXPECT_EQ(events(),
        json({ state_event("recording"), state_event("transcribing"), state_event("idle"), state_event("recording"),
            text_event("Hi!") }));
    speech_cancel(m_state, m_events);
}

TEST_F(SpeechCommands, PreloadLoadsTheSelectedModelOnly)
{
    // Preload returns nothing, so the cache is the only evidence. With no selection, and then with
    // v3 not on disk, it quietly leaves the cache empty.
    speech_preload(m_state, m_models, m_cache);
    EXPECT_FALSE(m_cache.cached_model());
    speech_set_selected_model(m_state, v3);
    speech_preload(m_state, m_models, m_cache);
    EXPECT_FALSE(m_cache.cached_model());
    speech_set_selected_model(m_state, v2);
    speech_preload(m_state, m_models, m_cache);
    EXPECT_EQ(m_cache.cached_model(), v2);
}

// Files the store vouched for but the engine cannot load, as when they were
// changed in a way their sizes and times do not show: the failed load, the
// preload's or the dictation's, leaves the model not ready, its record gone,
// and its status row saying why.
TEST_F(SpeechCommands, AFailedLoadLeavesTheModelNotReadyAndSaysWhy)
{
    use_default(microphone("Mic", { 16000, 1, SampleFormat::F32 }, in_buffers(std::vector<float>(16000, 0.0f), 1600)));
    struct Case {
        const char* name;
        // Yields the error if the route reports one. The preload has none to give, so for it only
        // the checks on cache, disk and status row apply.
        std::function<std::optional<TranscriptionError>(ModelStore&, ModelCache&)> load;
    };
    const std::vector<Case> cases {
        { "the preload",
            [&](ModelStore& models, ModelCache& cache) -> std::optional<TranscriptionError> {
                speech_preload(m_state, models, cache);
                return std::nullopt;
            } },
        { "a dictation",
            [&](ModelStore& models, ModelCache& cache) -> std::optional<TranscriptionError> {
                EXPECT_TRUE(start());
                EXPECT_TRUE(m_audio.wait_until_delivered());
                auto stopped = speech_stop_recording(m_state, m_events, models, cache);
                // A stop that succeeds must not look like the preload's nullopt, which would skip
                // the error checks, so it hands back a default error.
                if (stopped)
                    return TranscriptionError {};
                return stopped.error();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // While this is true the store accepts any files; afterwards it really opens them with the
        // engine. This lets the store record a broken model as ready.
        bool vouch = true;
        ModelStore models(m_paths, HubOrigin::hugging_face(), std::chrono::steady_clock::now,
            [&](const std::filesystem::path& folder) -> Result<void, std::string> {
                if (vouch)
                    return {};
                return open_with_engine(folder);
            });
        ModelCache cache;
        // Installed anew for each case, because the failed load of the case before has removed the
        // files.
        auto folder = TinyModels::install(m_data, v2);
        std::ofstream(folder / "vocab.txt", std::ios::trunc) << "<unk> 0\na 1\n";
        // This call has to come while vouch is still true. It makes the store accept the damaged
        // vocabulary, so that the cache's load is the first to notice.
        ASSERT_EQ(models.installed_status(v2).state, "ready");
        vouch = false;
        speech_set_selected_model(m_state, v2);

        std::optional<TranscriptionError> error = c.load(models, cache);
        if (error) {
            EXPECT_EQ(error->code, "notLoaded");
            EXPECT_EQ(error->message, "Failed to load model parakeet-tdt-0.6b-v2: Missing <blk> token in vocabulary");
        }
        EXPECT_FALSE(cache.cached_model());
        EXPECT_FALSE(std::filesystem::exists(folder / ".verified"));

        // Row 0 is v2, as the list keeps a fixed order with v2 before v3.
        ModelStatusView row = speech_list_models(models)[0];
        EXPECT_EQ(row.state, "not-downloaded");
        EXPECT_THAT(row.problem.value_or(""),
            ::testing::AllOf(::testing::StartsWith("The model's files could not be opened ("),
                ::testing::HasSubstr("Missing <blk> token in vocabulary"),
                ::testing::EndsWith("so they were removed. Download the model again.")));
        EXPECT_FALSE(std::filesystem::exists(folder / "vocab.txt"));
    }
}

TEST_F(SpeechCommands, ListsDevicesAndModels)
{
    m_audio.add_device(microphone("Mic", { 16000, 1, SampleFormat::F32 }, {}));
    auto devices = speech_list_input_devices(m_audio);
    ASSERT_TRUE(devices);
    // The device was added but not made the default, hence false. Its name serves as both id and
    // label.
    EXPECT_EQ(write_record(*devices), R"([{"id":"Mic","label":"Mic","isDefault":false}])");

    auto models = speech_list_models(m_models);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].id, v2);
    EXPECT_EQ(models[0].state, "ready");
    EXPECT_EQ(models[1].id, v3);
    EXPECT_EQ(models[1].state, "not-downloaded");
}

TEST_F(SpeechCommands, DownloadAndDeleteThroughTheCommands)
{
    testing::FakeModelHub hub;
    for (const auto& [name, bytes] : TinyModels::served_files()) {
        testing::HubResponse response;
        response.body = bytes;
        hub.serve("/drelmund/parakeet-tdt-0.6b-v3-onnx/resolve/main/" + name, response);
    }
    // Shares the fixture's paths, so it sees the installed v2 as well. No opener is passed, so the
    // served files must be ones the engine can open.
    ModelStore models(m_paths, *HubOrigin::parse(hub.origin()));
    ASSERT_TRUE(speech_download_model(models, m_events, v3));
    // One event for each of the four files, as they are too small to cause any in between.
    EXPECT_EQ(m_events.payloads("speech://download-progress").size(), 4u);
    EXPECT_EQ(speech_list_models(models)[1].state, "ready");
    ASSERT_TRUE(speech_delete_model(models, v3));
    EXPECT_EQ(speech_list_models(models)[1].state, "not-downloaded");
    // Deleting v3 must leave the other model's folder alone.
    EXPECT_EQ(speech_list_models(models)[0].state, "ready");
}

} // namespace
} // namespace korvane
