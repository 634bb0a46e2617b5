#pragma once

#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Sample formats an audio layer can deliver. Capture takes F32, I16 and U16.
enum class SampleFormat {
    I8,
    U8,
    I16,
    U16,
    I24,
    I32,
    U32,
    F32,
    F64,
};

constexpr std::string_view sample_format_name(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I8:
        return "I8";
    case SampleFormat::U8:
        return "U8";
    case SampleFormat::I16:
        return "I16";
    case SampleFormat::U16:
        return "U16";
    case SampleFormat::I24:
        return "I24";
    case SampleFormat::I32:
        return "I32";
    case SampleFormat::U32:
        return "U32";
    case SampleFormat::F32:
        return "F32";
    case SampleFormat::F64:
        return "F64";
    }
    return "Unknown";
}

// What an input stream is opened with.
struct InputConfig {
    std::uint32_t sample_rate { 0 };
    std::uint16_t channels { 0 };
    SampleFormat format { SampleFormat::F32 };

    friend bool operator==(const InputConfig&, const InputConfig&) = default;
};

// One delivered buffer of interleaved samples in `format`; `samples` counts
// single samples (frames times channels), not bytes.
struct InputBuffer {
    SampleFormat format { SampleFormat::F32 };
    const void* data { nullptr };
    std::size_t samples { 0 };
};

// Runs on the audio layer's own thread, once per delivered buffer.
using AudioDataCallback = std::function<void(const InputBuffer&)>;
// Runs on the audio layer's thread when the stream fails, for example when
// its device disappears; delivery then stops.
using AudioErrorCallback = std::function<void(const std::string&)>;

// An open input stream. Destroying it closes the stream; no callback runs
// once the destructor has returned.
class AudioInputStream {
public:
    virtual ~AudioInputStream() = default;
    virtual Result<void, std::string> start() = 0;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Absent when the audio layer cannot tell the name.
    virtual std::optional<std::string> name() const = 0;
    virtual bool supports_input() const = 0;
    virtual Result<InputConfig, std::string> default_input_config() const = 0;
    virtual Result<std::unique_ptr<AudioInputStream>, std::string> build_input_stream(
        const InputConfig& config, AudioDataCallback on_data, AudioErrorCallback on_error)
        = 0;
};

// The system audio layer's default host. Callable from any thread; errors are
// the audio layer's own texts.
class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Every device of the host, in the audio layer's order.
    virtual Result<std::vector<std::unique_ptr<AudioDevice>>, std::string> devices() = 0;
    // The system default input device, or null when there is none.
    virtual std::unique_ptr<AudioDevice> default_input_device() = 0;
};

} // namespace korvane
