#pragma once

#include "base/record.h"
#include "platform/audio_host.h"
#include "platform/result.h"
#include "transcription/error.h"
#include "transcription/sample_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

// One row of the input-device list. Devices are known by name only.
struct InputDevice {
    std::string id;
    std::string label;
    bool is_default { false };

    friend bool operator==(const InputDevice&, const InputDevice&) = default;

    static constexpr std::string_view record_name = "InputDevice";
    static constexpr auto fields = std::tuple {
        field(&InputDevice::id, "id"),
        field(&InputDevice::label, "label"),
        field(&InputDevice::is_default, "isDefault"),
    };
};

// Sample conversion to 32-bit floats.
constexpr float i16_to_f32(std::int16_t sample)
{
    return static_cast<float>(sample) * (1.0f / 32768.0f);
}
constexpr float u16_to_f32(std::uint16_t sample)
{
    return static_cast<float>(static_cast<int>(sample) - 32768) * (1.0f / 32768.0f);
}

std::vector<float> convert_i16(std::span<const std::int16_t> samples);
std::vector<float> convert_u16(std::span<const std::uint16_t> samples);

// Averages each frame of `channels` interleaved samples into one; a trailing
// partial frame is dropped, and zero channels give nothing.
std::vector<float> downmix_to_mono(std::span<const float> samples, std::uint16_t channels);

// Downmixes and appends to the recording's buffer. A poisoned buffer lock
// drops the samples: the audio thread must never fail.
void append_mono_f32(std::span<const float> samples, std::uint16_t channels, const SampleBuffer& buffer);

// Whether capture takes this format (F32, I16, U16).
bool is_capture_format(SampleFormat format);

// Converts one delivered buffer and appends it; the data callback's body.
void append_input_buffer(const InputBuffer& input, std::uint16_t channels, const SampleBuffer& buffer);

// The input devices of the host, in the audio layer's order.
Result<std::vector<InputDevice>, TranscriptionError> list_input_devices(AudioHost& host);

struct ChosenDevice {
    std::unique_ptr<AudioDevice> device;
    InputConfig config;
};

// The device named `name` exactly (the default input device when absent) and
// its default input configuration.
Result<ChosenDevice, TranscriptionError> choose_input_device(AudioHost& host, const std::optional<std::string>& name);

// One running capture: the thread "speech-capture", which owns the input
// stream. Stopping, or destroying the handle, sets the stop flag and joins the
// thread, so no handle outlives its thread.
class CaptureHandle {
public:
    CaptureHandle(std::shared_ptr<std::atomic<bool>> stop, std::thread thread, std::uint32_t sample_rate);
    CaptureHandle(CaptureHandle&& other) noexcept = default;
    CaptureHandle& operator=(CaptureHandle&& other) noexcept;
    CaptureHandle(const CaptureHandle&) = delete;
    CaptureHandle& operator=(const CaptureHandle&) = delete;
    ~CaptureHandle();

    void stop();
    std::uint32_t sample_rate() const { return m_sample_rate; }

private:
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::thread m_thread;
    std::uint32_t m_sample_rate { 0 };
};

// Starts the capture thread and waits until it has built and started its
// stream, so that a device that cannot record fails the start instead of
// yielding an empty recording later.
Result<CaptureHandle, TranscriptionError> start_capture(ChosenDevice chosen, SampleBuffer buffer);

} // namespace korvane
