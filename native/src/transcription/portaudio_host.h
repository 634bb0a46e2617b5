#pragma once

#include "platform/audio_host.h"

#include <memory>

namespace korvane {

// The system audio layer through PortAudio's default host API (ALSA on Linux,
// which also reaches PulseAudio and PipeWire). PortAudio reads its device list
// once per initialization; it is initialized while any device or stream of it
// is alive, so a listing made when nothing records sees devices plugged in since.
class PortAudioHost final : public AudioHost {
public:
    PortAudioHost();
    ~PortAudioHost() override;

    Result<std::vector<std::unique_ptr<AudioDevice>>, std::string> devices() override;
    std::unique_ptr<AudioDevice> default_input_device() override;

    class Library;

private:
    std::shared_ptr<Library> m_library;
};

} // namespace korvane
