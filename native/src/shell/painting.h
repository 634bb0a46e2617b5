#pragma once

#include <span>
#include <string>

namespace korvane::shell {

enum class Painting {
    Gpu,
    Cpu,
};

// Where the engine paints the page, from the extension lists of the machine's
// EGL devices: on the CPU only when there are devices and each is Mesa's
// software renderer. There Skia's GPU painting runs through llvmpipe, which
// compiles a shader pipeline for each new kind of draw it meets: the first
// paint of a screen takes the better part of a second, where painting on the
// CPU takes a fraction of it. Without a device list the engine's own choice
// stays.
Painting painting_for(std::span<std::string const> device_extensions);

// Puts the choice in the environment the web processes inherit, unless the
// environment already makes it. Call before the engine starts its first web
// process and before other threads read the environment.
void choose_painting();

} // namespace korvane::shell
