#pragma once

// ONNX Runtime's C++ API without its static set-up: the program does not link
// the library but loads it on first use (engine/onnx/runtime.h), which hands
// the API to the C++ API. Every file of the engine includes the API from here.
#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
