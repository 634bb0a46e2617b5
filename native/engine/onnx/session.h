#pragma once

#include "engine/error.h"
#include "engine/log.h"
#include "engine/onnx/ort_api.h"
#include "engine/onnx/quantization.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::engine {

// What a graph declares for one of its inputs or outputs.
struct IoDescription {
    std::string name;
    ONNXType type { ONNX_TYPE_UNKNOWN };
    // For tensors only: element type and declared shape (-1 for a dynamic dimension).
    ONNXTensorElementDataType element { ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED };
    std::vector<int64_t> shape;

    bool is_tensor() const { return type == ONNX_TYPE_TENSOR; }
};

// An ONNX Runtime session with the descriptions of its inputs and outputs.
class InferenceSession {
public:
    InferenceSession(Ort::Session session, std::vector<IoDescription> inputs, std::vector<IoDescription> outputs);

    std::vector<IoDescription> const& inputs() const { return m_inputs; }
    std::vector<IoDescription> const& outputs() const { return m_outputs; }
    IoDescription const* input(std::string_view name) const;
    IoDescription const* output(std::string_view name) const;

    // Runs the graph with named inputs; the outputs come back in the order of
    // `output_names`. Throws Ort::Exception on failure.
    std::vector<Ort::Value> run(std::span<char const* const> input_names, std::span<Ort::Value const> inputs,
        std::span<char const* const> output_names);

    uint64_t runs() const { return m_runs; }
    uint64_t run_nanoseconds() const { return m_run_nanoseconds; }

private:
    Ort::Session m_session;
    std::vector<IoDescription> m_inputs;
    std::vector<IoDescription> m_outputs;
    Ort::RunOptions m_run_options;
    uint64_t m_runs { 0 };
    uint64_t m_run_nanoseconds { 0 };
};

// An ONNX Runtime environment whose own log messages are dropped.
Ort::Env make_quiet_env();

// Opens one graph file with the engine's session settings: optimization level
// 3, parallel execution, CPU provider only without its memory arena, and the
// default intra-op thread count unless `intra_threads` is above 0.
Result<InferenceSession> build_session(
    Ort::Env& env, std::filesystem::path const& path, std::optional<int> intra_threads, LogSink* log);

// folder/"{name}.{suffix}.onnx" when that file exists, else folder/"{name}.onnx".
std::filesystem::path resolve_model_path(
    std::filesystem::path const& folder, std::string_view name, Quantization quantization, LogSink* log);

// "tensor(float)[-1,128,-1]" and the like, for log lines and error messages.
std::string describe_type(IoDescription const& description);
std::string element_type_name(ONNXTensorElementDataType element);

} // namespace korvane::engine
