#pragma once

#include "platform/audio_host.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

// One buffer as an audio layer would deliver it.
struct FakeBuffer {
    SampleFormat format { SampleFormat::F32 };
    std::vector<unsigned char> bytes;
    std::size_t samples { 0 };

    static FakeBuffer f32(const std::vector<float>& samples);
    static FakeBuffer i16(const std::vector<std::int16_t>& samples);
    static FakeBuffer u16(const std::vector<std::uint16_t>& samples);
};

// A scripted device. Once its stream starts, a thread of the fake delivers
// `buffers` in order, then raises `stream_error` if set (as when the device
// is unplugged), then delivers nothing more.
struct FakeDevice {
    std::optional<std::string> name;
    bool input { true };
    Result<InputConfig, std::string> config { InputConfig { 48000, 1, SampleFormat::F32 } };
    std::optional<std::string> build_error;
    std::optional<std::string> start_error;
    std::vector<FakeBuffer> buffers;
    std::optional<std::string> stream_error;
};

// A scripted audio host for capture tests.
class FakeAudioHost final : public AudioHost {
public:
    FakeAudioHost();
    ~FakeAudioHost() override;

    // Returns the device's position, which `set_default` takes.
    std::size_t add_device(FakeDevice device);
    void set_default(std::optional<std::size_t> index);
    void fail_enumeration(std::optional<std::string> error);

    Result<std::vector<std::unique_ptr<AudioDevice>>, std::string> devices() override;
    std::unique_ptr<AudioDevice> default_input_device() override;

    // Waits until a started stream has delivered everything scripted; false after 10 s.
    bool wait_until_delivered(std::size_t streams = 1);

    std::size_t streams_built() const;
    // Streams built and not yet closed.
    std::size_t streams_open() const;
    // Name of the thread that built the last stream.
    std::string last_build_thread() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace korvane::testing
