/*
 * Lists and picks input devices and records from one on a dedicated thread, collecting mono float
 * samples in a shared buffer. choose_input_device() yields a device with its config, which
 * start_capture() hands to the thread running run_capture(). There the stream's callback passes
 * each block through append_input_buffer(), which converts it to float, mixes it down and appends
 * it under the buffer's lock. The returned CaptureHandle shares an atomic stop flag with the
 * thread, and stopping or destroying the handle ends the recording and joins the thread.
 */
#include "transcription/audio.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <pthread.h>
#include <system_error>

namespace korvane {

std::vector<float> convert_i16(std::span<const std::int16_t> samples)
{
    std::vector<float> converted(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        converted[i] = i16_to_f32(samples[i]);
    return converted;
}

std::vector<float> convert_u16(std::span<const std::uint16_t> samples)
{
    std::vector<float> converted(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        converted[i] = u16_to_f32(samples[i]);
    return converted;
}

std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels)
{
    if (channels == 0)
        return {};
    // Whole frames only: 7 stereo samples give 3 frames, and the last sample is dropped.
    std::size_t frames = samples.size() / channels;
    std::vector<float> mono(frames);
    float divisor = static_cast<float>(channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += samples[frame * channels + channel];
        // Averaging rather than summing keeps the result within the range of the inputs: 0.5 and
        // -0.1 become 0.2.
        mono[frame] = sum / divisor;
    }
    return mono;
}

void append_mono_f32(std::span<const float> samples, std::uint16_t channels, const SampleBuffer& buffer)
{
    if (channels == 0)
        return;
    // Mixed before the lock is taken, so the lock is held only while appending.
    std::vector<float> mono = downmix_to_mono(samples, channels);
    auto guard = buffer->lock();
    // Without the lock the block is dropped; the audio callback has no one to report to.
    if (!guard)
        return;
    auto& recorded = **guard;
    recorded.insert(recorded.end(), mono.begin(), mono.end());
}

// Must name the same formats as the switch in append_input_buffer, which silently ignores others.
// run_capture asks here first, so an unsupported format becomes an error instead of an empty
// recording.
bool is_capture_format(SampleFormat format)
{
    return format == SampleFormat::F32 || format == SampleFormat::I16 || format == SampleFormat::U16;
}

// `input.samples` counts single samples over all channels, not frames; the downmix divides it by
// `channels`.
void append_input_buffer(const InputBuffer& input, std::uint16_t channels, const SampleBuffer& buffer)
{
    if (!input.data)
        return;
    switch (input.format) {
    case SampleFormat::F32:
        append_mono_f32({ static_cast<const float*>(input.data), input.samples }, channels, buffer);
        return;
    case SampleFormat::I16:
        append_mono_f32(convert_i16({ static_cast<const std::int16_t*>(input.data), input.samples }), channels, buffer);
        return;
    case SampleFormat::U16:
        append_mono_f32(
            convert_u16({ static_cast<const std::uint16_t*>(input.data), input.samples }), channels, buffer);
        return;
    default:
        return;
    }
}

Result<std::vector<InputDevice>, TranscriptionError> list_input_devices(AudioHost& host)
{
    std::unique_ptr<AudioDevice> default_device = host.default_input_device();
    // Stays nullopt when there is no default device or it has no name; the listing then goes on
    // without it.
    std::optional<std::string> default_name = default_device ? default_device->name() : std::nullopt;

    auto devices = host.devices();
    if (!devices)
        return TranscriptionError::audio("Failed to enumerate input devices: " + devices.error());

    std::vector<InputDevice> rows;
    for (const auto& device : *devices) {
        if (!device->supports_input())
            continue;
        std::optional<std::string> name = device->name();
        // A device without a name is left out, since choose_input_device finds devices by name.
        if (!name)
            continue;
        rows.push_back({ *name, *name, *name == default_name.value_or("") });
    }
    // Some hosts list no input devices yet have a default one; offer at least that.
    if (rows.empty() && default_name)
        rows.push_back({ *default_name, *default_name, true });
    return rows;
}

Result<ChosenDevice, TranscriptionError> choose_input_device(AudioHost& host, const std::optional<std::string>& name)
{
    std::unique_ptr<AudioDevice> chosen;
    if (name) {
        auto devices = host.devices();
        if (!devices)
            return TranscriptionError::audio("Device enumeration failed: " + devices.error());
        for (auto& device : *devices) {
            // The first input device with this name wins if several share it. A name that matches
            // none is an error, with no fallback to the default device.
            if (device->supports_input() && device->name().value_or("") == *name) {
                chosen = std::move(device);
                break;
            }
        }
        if (!chosen)
            return TranscriptionError::audio("Input device '" + *name + "' not found");
    } else {
        chosen = host.default_input_device();
        if (!chosen)
            return TranscriptionError::audio("No default input device available");
    }

    auto config = chosen->default_input_config();
    if (!config)
        return TranscriptionError::audio("Failed to get input config: " + config.error());
    return ChosenDevice { std::move(chosen), *config };
}

CaptureHandle::CaptureHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread thread, std::uint32_t sample_rate)
    : m_stop(std::move(stop))
    , m_thread(std::move(thread))
    , m_sample_rate(sample_rate)
{
}

CaptureHandle& CaptureHandle::operator=(CaptureHandle&& other) noexcept
{
    if (this != &other) {
        // The current recording must end first: assigning to a std::thread that is still joinable
        // terminates the process.
        stop();
        m_stop = std::move(other.m_stop);
        m_thread = std::move(other.m_thread);
        m_sample_rate = other.m_sample_rate;
    }
    return *this;
}

CaptureHandle::~CaptureHandle()
{
    stop();
}

// Blocks until the capture thread has ended, which can take a poll interval plus the stream's
// teardown. Calling it again, or on a moved-from handle, does nothing harmful: the flag pointer
// may be null and the thread is no longer joinable.
void CaptureHandle::stop()
{
    if (m_stop)
        m_stop->store(true, std::memory_order_release);
    if (m_thread.joinable())
        m_thread.join();
}

namespace {

constexpr auto stop_poll_interval = std::chrono::milliseconds(50);

void log_line(const std::string& line)
{
    std::fprintf(stderr, "[speech] %s\n", line.c_str());
}

// The body of "speech-capture". `started` is fulfilled once: with success when
// the stream runs, or with the failure, which is also written to stderr.
void run_capture(ChosenDevice chosen, SampleBuffer buffer, std::shared_ptr<std::atomic<bool>> stop,
    std::promise<Result<void, std::string>> started)
{
    // Linux allows thread names of at most 15 characters; this one has 14.
    pthread_setname_np(pthread_self(), "speech-capture");
    auto fail = [&](std::string message) {
        // Logged first, because the next line moves the message away.
        log_line(message);
        started.set_value(std::move(message));
    };

    // Declared outside the try block so that the stream lives on through the wait loop below.
    std::unique_ptr<AudioInputStream> stream;
    try {
        const InputConfig config = chosen.config;
        if (!is_capture_format(config.format))
            return fail("Unsupported sample format: " + std::string(sample_format_name(config.format)));

        auto on_data = [buffer, channels = config.channels](const InputBuffer& input) {
            // Nothing may escape into the audio layer's thread.
            try {
                append_input_buffer(input, channels, buffer);
            } catch (...) {
            }
        };
        auto on_error = [](const std::string& error) { log_line("Audio input stream error: " + error); };
        auto built = chosen.device->build_input_stream(config, std::move(on_data), std::move(on_error));
        if (!built)
            return fail("Failed to build input stream: " + built.error());
        stream = std::move(*built);

        auto running = stream->start();
        if (!running) {
            // The stream is released before the failure is reported, so start_capture does not
            // return while it still exists.
            stream.reset();
            return fail("Failed to start stream playback: " + running.error());
        }
        // Unblocks start_capture, which waits for this outcome.
        started.set_value({});
    } catch (const std::exception& error) {
        stream.reset();
        return fail(std::string("Capture failed: ") + error.what());
    }

    // The acquire load pairs with the release store in CaptureHandle::stop().
    while (!stop->load(std::memory_order_acquire))
        std::this_thread::sleep_for(stop_poll_interval);
    // Released on the thread that built it, and before stop() can return from its join.
    stream.reset();
}

} // namespace

Result<CaptureHandle, TranscriptionError> start_capture(ChosenDevice chosen, SampleBuffer buffer)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Read now, because `chosen` is moved into the thread below.
    std::uint32_t sample_rate = chosen.config.sample_rate;
    std::promise<Result<void, std::string>> started;
    std::future<Result<void, std::string>> outcome = started.get_future();

    std::thread thread;
    try {
        // `stop` is copied while the rest is moved: the thread and the handle need the same flag.
        thread = std::thread(run_capture, std::move(chosen), std::move(buffer), stop, std::move(started));
    } catch (const std::system_error& error) {
        return TranscriptionError::audio(std::string("Failed to spawn capture thread: ") + error.what());
    }

    // Built before waiting for the outcome, so that on failure its destructor joins the thread; a
    // bare joinable std::thread would terminate the process.
    CaptureHandle handle(std::move(stop), std::move(thread), sample_rate);
    Result<void, std::string> running = outcome.get();
    if (!running)
        return TranscriptionError::audio(running.error());
    return handle;
}

} // namespace korvane
