#include "engine/onnx/runtime.h"

#include "engine/onnx/ort_api.h"

#include <dlfcn.h>
#include <mutex>
#include <string>

namespace korvane::engine {

namespace {

std::optional<TranscribeError> open_library()
{
    // Never closed: the API table points into it for the rest of the process.
    void* library = ::dlopen(onnx_runtime_library, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return TranscribeError::config(std::string("ONNX Runtime could not be loaded: ") + ::dlerror());
    using GetApiBase = OrtApiBase const* (*)();
    auto get_api_base = reinterpret_cast<GetApiBase>(::dlsym(library, "OrtGetApiBase"));
    if (!get_api_base)
        return TranscribeError::config(std::string("ONNX Runtime has no OrtGetApiBase: ") + ::dlerror());
    OrtApiBase const* base = get_api_base();
    OrtApi const* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!api)
        return TranscribeError::config("ONNX Runtime " + std::string(base ? base->GetVersionString() : "?")
            + " does not offer API version " + std::to_string(ORT_API_VERSION));
    Ort::InitApi(api);
    return std::nullopt;
}

} // namespace

std::optional<TranscribeError> load_onnx_runtime()
{
    // The library and the C++ API's table are process-wide (Ort keeps the table
    // in a global of its own), so the outcome of loading them is too.
    static std::once_flag once;
    static std::optional<TranscribeError> failure;
    std::call_once(once, [] { failure = open_library(); });
    return failure;
}

} // namespace korvane::engine
