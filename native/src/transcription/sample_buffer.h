#pragma once

#include "platform/poisonable_mutex.h"

#include <memory>
#include <vector>

namespace korvane {

// The mono samples of one recording at the capture rate, shared by the speech
// state, the audio callback and the stop command.
using SampleBuffer = std::shared_ptr<PoisonableMutex<std::vector<float>>>;

inline SampleBuffer make_sample_buffer()
{
    return std::make_shared<PoisonableMutex<std::vector<float>>>();
}

} // namespace korvane
