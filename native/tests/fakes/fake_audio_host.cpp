/*
 * Plays scripted audio buffers and failures through the audio interfaces, without any hardware.
 * The host hands out devices, a device builds streams, and a started stream delivers its buffers
 * and then an optional error from a thread of its own. All three hold the same shared state by
 * shared_ptr, so devices and streams may outlive the host. Counters in that state let a test wait
 * for delivery and check that streams were closed.
 */
#include "fakes/fake_audio_host.h"

#include <chrono>
#include <cstring>
#include <pthread.h>
#include <thread>

namespace korvane::testing {

namespace {

// Stores the samples as raw bytes and keeps their count separately: three 16-bit samples give 6
// bytes and a count of 3.
template <class T> FakeBuffer make_buffer(SampleFormat format, const std::vector<T>& samples)
{
    FakeBuffer buffer { format, std::vector<unsigned char>(samples.size() * sizeof(T)), samples.size() };
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!samples.empty())
        std::memcpy(buffer.bytes.data(), samples.data(), buffer.bytes.size());
    return buffer;
}

std::string current_thread_name()
{
    // Zero-filled, so a failed lookup yields an empty name.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace

FakeBuffer FakeBuffer::f32(const std::vector<float>& samples)
{
    return make_buffer(SampleFormat::F32, samples);
}
FakeBuffer FakeBuffer::i16(const std::vector<std::int16_t>& samples)
{
    return make_buffer(SampleFormat::I16, samples);
}
FakeBuffer FakeBuffer::u16(const std::vector<std::uint16_t>& samples)
{
    return make_buffer(SampleFormat::U16, samples);
}

// The mutex guards every other field, and the condition variable signals a rise of the delivered
// count.
struct FakeAudioHost::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<FakeDevice> devices;
    std::optional<std::size_t> default_index;
    std::optional<std::string> enumeration_error;
    // Only ever grows, whereas the open count falls again when a stream is destroyed.
    std::size_t built { 0 };
    std::size_t open { 0 };
    std::size_t delivered { 0 };
    std::string build_thread;
};

namespace {

// The stream's own mutex guards just the closing flag, and the shared one guards the counters. No
// code here holds both at once, so they have no locking order to keep.
class FakeStream final : public AudioInputStream {
public:
    FakeStream(std::shared_ptr<FakeAudioHost::Shared> shared, FakeDevice device, AudioDataCallback on_data,
        AudioErrorCallback on_error)
        : m_shared(std::move(shared))
        , m_device(std::move(device))
        , m_on_data(std::move(on_data))
        , m_on_error(std::move(on_error))
    {
    }

    // Raises the flag, wakes the thread and joins it before the members it uses go away. The lock
    // is released before the join because the thread needs it to see the flag. A callback in
    // progress is waited for, so the stream must not be destroyed from inside one. The open count
    // drops last, when no further callback can come.
    ~FakeStream() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_shared->mutex);
        --m_shared->open;
    }

    // May succeed only once per stream, since assigning to a std::thread that is still joinable
    // terminates the program. A scripted start error launches no thread, so such a stream never
    // counts as delivered.
    Result<void, std::string> start() override
    {
        if (m_device.start_error)
            return *m_device.start_error;
        m_thread = std::thread([this] { deliver(); });
        return {};
    }

private:
    void deliver()
    {
        for (const auto& buffer : m_device.buffers) {
            {
                // Checked before each buffer, so closing cuts playback short. The lock is released
                // before the callback runs, so a slow callback does not block the flag.
                std::lock_guard lock(m_mutex);
                if (m_closing)
                    return;
            }
            // The bytes belong to this stream's copy of the device, so the pointer is valid only
            // while the stream exists.
            m_on_data({ buffer.format, buffer.bytes.data(), buffer.samples });
        }
        if (m_device.stream_error)
            m_on_error(*m_device.stream_error);
        {
            // Counted after the last callback has returned, so a waiter sees all their effects. A
            // stream closed between buffers is not counted.
            std::lock_guard lock(m_shared->mutex);
            ++m_shared->delivered;
        }
        m_shared->changed.notify_all();
        std::unique_lock lock(m_mutex);
        // Keeps the thread alive after playback until the stream is destroyed. The predicate
        // covers a flag that was raised before the wait began.
        m_wake.wait(lock, [&] { return m_closing; });
    }

    std::shared_ptr<FakeAudioHost::Shared> m_shared;
    FakeDevice m_device;
    AudioDataCallback m_on_data;
    AudioErrorCallback m_on_error;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closing { false };
};

// Works on its own copy of the script, so it stays valid when the host's device list grows and
// reallocates.
class FakeAudioDevice final : public AudioDevice {
public:
    FakeAudioDevice(std::shared_ptr<FakeAudioHost::Shared> shared, FakeDevice device)
        : m_shared(std::move(shared))
        , m_device(std::move(device))
    {
    }

    std::optional<std::string> name() const override { return m_device.name; }
    bool supports_input() const override { return m_device.input; }
    Result<InputConfig, std::string> default_input_config() const override { return m_device.config; }

    // The requested config is ignored: each buffer carries its own format.
    Result<std::unique_ptr<AudioInputStream>, std::string> build_input_stream(
        const InputConfig&, AudioDataCallback on_data, AudioErrorCallback on_error) override
    {
        {
            std::lock_guard lock(m_shared->mutex);
            // Recorded before the error check, so a failed build also leaves its thread's name.
            m_shared->build_thread = current_thread_name();
            if (m_device.build_error)
                return *m_device.build_error;
            ++m_shared->built;
            // Balanced by the stream's destructor, even if the stream is never started.
            ++m_shared->open;
        }
        return std::unique_ptr<AudioInputStream>(
            std::make_unique<FakeStream>(m_shared, m_device, std::move(on_data), std::move(on_error)));
    }

private:
    std::shared_ptr<FakeAudioHost::Shared> m_shared;
    FakeDevice m_device;
};

} // namespace

FakeAudioHost::FakeAudioHost()
    : m_shared(std::make_shared<Shared>())
{
}

FakeAudioHost::~FakeAudioHost() = default;

// The returned index suits set_default and stays valid, as devices are never removed.
std::size_t FakeAudioHost::add_device(FakeDevice device)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->devices.push_back(std::move(device));
    return m_shared->devices.size() - 1;
}

// The index is not checked here; one past the end later gives no default device.
void FakeAudioHost::set_default(std::optional<std::size_t> index)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->default_index = index;
}

// Affects only devices(), not the default device, and nullopt lifts the failure.
void FakeAudioHost::fail_enumeration(std::optional<std::string> error)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->enumeration_error = std::move(error);
}

// Each call makes new device objects, in the order they were added.
Result<std::vector<std::unique_ptr<AudioDevice>>, std::string> FakeAudioHost::devices()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->enumeration_error)
        return *m_shared->enumeration_error;
    std::vector<std::unique_ptr<AudioDevice>> devices;
    for (const auto& device : m_shared->devices)
        devices.push_back(std::make_unique<FakeAudioDevice>(m_shared, device));
    return devices;
}

std::unique_ptr<AudioDevice> FakeAudioHost::default_input_device()
{
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->default_index || *m_shared->default_index >= m_shared->devices.size())
        return nullptr;
    return std::make_unique<FakeAudioDevice>(m_shared, m_shared->devices[*m_shared->default_index]);
}

// Counts all streams since the host was created, not since this call. It returns false after 10
// seconds, so a stuck test still ends.
bool FakeAudioHost::wait_until_delivered(std::size_t streams)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_shared->delivered >= streams; });
}

std::size_t FakeAudioHost::streams_built() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->built;
}

std::size_t FakeAudioHost::streams_open() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->open;
}

// Empty until the first build attempt.
std::string FakeAudioHost::last_build_thread() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->build_thread;
}

} // namespace korvane::testing
