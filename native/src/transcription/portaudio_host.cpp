/*
 * Captures audio through PortAudio: the host lists devices, a device proposes a format and builds
 * a stream, and the stream hands samples to the caller's callback. Each host query opens a
 * Session, shared by the devices it returns and the streams they build, and the last of them to go
 * ends that initialization. One mutex, owned jointly by the host and its sessions, covers the
 * PortAudio calls. It is not recursive, so the last reference to a Session must not be dropped by
 * a thread that holds the lock.
 */
#include "transcription/portaudio_host.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <portaudio.h>

namespace korvane {

// PortAudio's functions are not safe to call from several threads at once;
// every call on the command side and the capture threads goes through this lock.
class PortAudioHost::Library {
public:
    // The mutex is held for as long as the returned lock lives, so bind it to a variable; a
    // discarded result unlocks at once.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }

private:
    std::mutex m_mutex;
};

namespace {

using Library = PortAudioHost::Library;

std::string error_text(PaError error)
{
    std::string text = Pa_GetErrorText(error);
    // PortAudio keeps a single last host error, so it must be read under the same lock as the
    // failed call, before another thread's call can replace it.
    if (error == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo(); host && host->errorText && host->errorText[0])
            text += std::string(": ") + host->errorText;
    }
    return text;
}

// One PortAudio initialization, shared by the devices and streams made under it.
class Session {
public:
    static Result<std::shared_ptr<Session>, std::string> open(std::shared_ptr<Library> library)
    {
        auto lock = library->lock();
        // A failed Pa_Initialize must not be paired with Pa_Terminate, so the Session, whose
        // destructor terminates, is made only after success.
        if (PaError error = Pa_Initialize(); error != paNoError)
            return error_text(error);
        return std::shared_ptr<Session>(new Session(std::move(library)));
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        // PortAudio counts initializations, so this undoes one of them; other live sessions keep
        // the library running.
        auto lock = m_library->lock();
        Pa_Terminate();
    }

    std::unique_lock<std::mutex> lock() { return m_library->lock(); }

private:
    explicit Session(std::shared_ptr<Library> library)
        : m_library(std::move(library))
    {
    }

    std::shared_ptr<Library> m_library;
};

// build_input_stream rejects nullopt before it makes a stream, which is what lets
// PortAudioStream::open dereference the result unchecked.
std::optional<PaSampleFormat> portaudio_format(SampleFormat format)
{
    switch (format) {
    case SampleFormat::F32:
        return paFloat32;
    case SampleFormat::I16:
        return paInt16;
    case SampleFormat::I32:
        return paInt32;
    case SampleFormat::I24:
        return paInt24;
    case SampleFormat::I8:
        return paInt8;
    case SampleFormat::U8:
        return paUInt8;
    default:
        return std::nullopt;
    }
}

// PortAudio keeps a raw pointer to this object for its callbacks, so the object must stay at one
// address while the stream is open. Moving the unique_ptr that owns it does not change that
// address.
class PortAudioStream final : public AudioInputStream {
public:
    PortAudioStream(
        std::shared_ptr<Session> session, InputConfig config, AudioDataCallback on_data, AudioErrorCallback on_error)
        : m_session(std::move(session))
        , m_config(config)
        , m_on_data(std::move(on_data))
        , m_on_error(std::move(on_error))
    {
    }
    PortAudioStream(const PortAudioStream&) = delete;
    PortAudioStream& operator=(const PortAudioStream&) = delete;

    ~PortAudioStream() override
    {
        if (!m_stream)
            return;
        // Our own close is not a failure of the stream.
        m_closing.store(true, std::memory_order_release);
        // The stream is closed while the callbacks and m_session still exist. The lock ends with
        // this body, before m_session is destroyed, because dropping the last Session takes the
        // same mutex.
        auto lock = m_session->lock();
        Pa_CloseStream(m_stream);
    }

    Result<void, std::string> open(PaDeviceIndex device, PaTime latency)
    {
        PaStreamParameters parameters {};
        parameters.device = device;
        parameters.channelCount = m_config.channels;
        parameters.sampleFormat = *portaudio_format(m_config.format);
        parameters.suggestedLatency = latency;
        auto lock = m_session->lock();
        // The null output parameters make the stream input only. The buffer size is left to
        // PortAudio, so frame counts may vary between callbacks.
        PaError error = Pa_OpenStream(&m_stream, &parameters, nullptr, m_config.sample_rate,
            paFramesPerBufferUnspecified, paClipOff, &PortAudioStream::on_audio, this);
        if (error != paNoError) {
            m_stream = nullptr;
            return error_text(error);
        }
        // Set before start(), since PortAudio accepts this callback only on a stopped stream.
        Pa_SetStreamFinishedCallback(m_stream, &PortAudioStream::on_finished);
        return {};
    }

    Result<void, std::string> start() override
    {
        auto lock = m_session->lock();
        if (PaError error = Pa_StartStream(m_stream); error != paNoError)
            return error_text(error);
        return {};
    }

private:
    // Runs on PortAudio's audio thread and takes no lock. The sample count covers all channels:
    // 480 stereo frames give 960 samples. The buffer is PortAudio's and valid during this call, so
    // a consumer that needs the samples later has to copy them.
    static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
        PaStreamCallbackFlags, void* user)
    {
        auto& stream = *static_cast<PortAudioStream*>(user);
        if (input)
            stream.m_on_data({ stream.m_config.format, input, frames * stream.m_config.channels });
        return paContinue;
    }

    // The stream became inactive without being closed: its device failed or went away.
    static void on_finished(void* user)
    {
        auto& stream = *static_cast<PortAudioStream*>(user);
        if (!stream.m_closing.load(std::memory_order_acquire))
            stream.m_on_error("the input stream stopped (the device may have been removed)");
    }

    std::shared_ptr<Session> m_session;
    InputConfig m_config;
    AudioDataCallback m_on_data;
    AudioErrorCallback m_on_error;
    PaStream* m_stream { nullptr };
    std::atomic<bool> m_closing { false };
};

// Copies what it needs from PaDeviceInfo, which PortAudio owns. The index is meaningful only while
// the library stays initialized, which m_session ensures.
class PortAudioDevice final : public AudioDevice {
public:
    PortAudioDevice(std::shared_ptr<Session> session, PaDeviceIndex index, const PaDeviceInfo& info)
        : m_session(std::move(session))
        , m_index(index)
        , m_max_input_channels(info.maxInputChannels)
        , m_default_sample_rate(info.defaultSampleRate)
        , m_latency(info.defaultHighInputLatency)
    {
        if (info.name)
            m_name = info.name;
    }

    std::optional<std::string> name() const override { return m_name; }
    bool supports_input() const override { return m_max_input_channels > 0; }

    // PortAudio has no default input configuration. Take the device's default
    // rate, stereo or fewer channels (downmixing more only costs time) and
    // 32-bit float, which PortAudio converts to from any native format; fall
    // back to mono and to 16-bit integers where a device refuses.
    Result<InputConfig, std::string> default_input_config() const override
    {
        if (m_max_input_channels <= 0)
            return std::string("the device has no input channels");
        auto sample_rate = static_cast<std::uint32_t>(std::lround(m_default_sample_rate));
        int preferred = std::min(m_max_input_channels, 2);
        auto lock = m_session->lock();
        PaError last = paNoError;
        // A six-channel device is asked for 2, 1, then 6 channels, each as F32 and then I16, and
        // the first accepted pair wins. A mono device gets the same question repeated. If
        // everything is refused, the last refusal is the one reported.
        for (int channels : { preferred, 1, m_max_input_channels }) {
            for (SampleFormat format : { SampleFormat::F32, SampleFormat::I16 }) {
                PaStreamParameters parameters {};
                parameters.device = m_index;
                parameters.channelCount = channels;
                parameters.sampleFormat = *portaudio_format(format);
                parameters.suggestedLatency = m_latency;
                last = Pa_IsFormatSupported(&parameters, nullptr, m_default_sample_rate);
                if (last == paFormatIsSupported)
                    return InputConfig { sample_rate, static_cast<std::uint16_t>(channels), format };
            }
        }
        return error_text(last);
    }

    Result<std::unique_ptr<AudioInputStream>, std::string> build_input_stream(
        const InputConfig& config, AudioDataCallback on_data, AudioErrorCallback on_error) override
    {
        if (!portaudio_format(config.format))
            return "sample format " + std::string(sample_format_name(config.format)) + " is not supported by PortAudio";
        // The stream takes its own share of the session, so it may outlive this device. It is
        // returned opened but not running; audio arrives after start().
        auto stream = std::make_unique<PortAudioStream>(m_session, config, std::move(on_data), std::move(on_error));
        if (auto opened = stream->open(m_index, m_latency); !opened)
            return opened.error();
        return std::unique_ptr<AudioInputStream>(std::move(stream));
    }

private:
    std::shared_ptr<Session> m_session;
    PaDeviceIndex m_index;
    std::optional<std::string> m_name;
    int m_max_input_channels;
    double m_default_sample_rate;
    PaTime m_latency;
};

} // namespace

PortAudioHost::PortAudioHost()
    : m_library(std::make_shared<Library>())
{
}

PortAudioHost::~PortAudioHost() = default;

Result<std::vector<std::unique_ptr<AudioDevice>>, std::string> PortAudioHost::devices()
{
    auto session = Session::open(m_library);
    if (!session)
        return session.error();
    // Declared after `session`, so each return unlocks before the local session reference goes. If
    // no device took a share, that reference is the last one and ~Session locks the mutex again;
    // the reverse order would deadlock.
    auto lock = (*session)->lock();
    PaHostApiIndex host_api = Pa_GetDefaultHostApi();
    // A negative index is itself the PortAudio error code.
    if (host_api < 0)
        return error_text(host_api);
    const PaHostApiInfo* host = Pa_GetHostApiInfo(host_api);
    if (!host)
        return std::string("no default audio host");

    std::vector<std::unique_ptr<AudioDevice>> devices;
    for (int i = 0; i < host->deviceCount; ++i) {
        // The loop counts within the default host API, while opening a device needs the
        // library-wide index, so each position is translated first.
        PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(host_api, i);
        if (index < 0)
            continue;
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(index))
            devices.push_back(std::make_unique<PortAudioDevice>(*session, index, *info));
    }
    return devices;
}

// Each failure gives nullptr without a reason, whether PortAudio did not initialize or there is no
// default input. The lock follows the session here for the same reason as in devices().
std::unique_ptr<AudioDevice> PortAudioHost::default_input_device()
{
    auto session = Session::open(m_library);
    if (!session)
        return nullptr;
    auto lock = (*session)->lock();
    PaHostApiIndex host_api = Pa_GetDefaultHostApi();
    const PaHostApiInfo* host = host_api >= 0 ? Pa_GetHostApiInfo(host_api) : nullptr;
    if (!host || host->defaultInputDevice == paNoDevice)
        return nullptr;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(host->defaultInputDevice);
    if (!info)
        return nullptr;
    return std::make_unique<PortAudioDevice>(*session, host->defaultInputDevice, *info);
}

} // namespace korvane
