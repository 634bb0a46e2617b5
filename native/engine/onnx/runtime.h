#pragma once

#include "engine/error.h"

#include <optional>

namespace korvane::engine {

// The library ONNX Runtime is loaded from, found as the dynamic loader finds
// libraries (the program's run path among them).
inline constexpr char const onnx_runtime_library[] = "libonnxruntime.so.1";

// Loads ONNX Runtime and hands its API to the C++ API, once per process (later
// calls give the first call's outcome); none on success. The program starts
// without the library, so it costs nothing until speech is first used; every
// use of the C++ API comes after this succeeded.
std::optional<TranscribeError> load_onnx_runtime();

} // namespace korvane::engine
