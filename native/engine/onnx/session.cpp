/*
 * Finds a model's graph file, opens it as an ONNX Runtime session and runs it with timing.
 * resolve_model_path picks the path, build_session opens it and reads the declared inputs and
 * outputs, and the resulting InferenceSession owns both the session and those descriptions.
 * Failures while opening come back as a Result, whereas run lets exceptions through to its caller.
 * ONNX Runtime must be loaded before any of its C++ objects are made here.
 */
#include "engine/onnx/session.h"

#include <algorithm>
#include <chrono>
#include <cpu_provider_factory.h>
#include <system_error>

namespace korvane::engine {

namespace {

// Does nothing on purpose: as the environment's logging callback it takes the place of ONNX
// Runtime's default output.
void drop_ort_log(void*, OrtLoggingLevel, char const*, char const*, char const*, char const*) { }

IoDescription describe(std::string name, Ort::TypeInfo const& info)
{
    IoDescription description;
    description.name = std::move(name);
    description.type = info.GetONNXType();
    // Element type and shape exist for tensors only; other kinds keep the undefined element type
    // and an empty shape.
    if (description.is_tensor()) {
        auto tensor = info.GetTensorTypeAndShapeInfo();
        description.element = tensor.GetElementType();
        description.shape = tensor.GetShape();
    }
    return description;
}

// A shape without dimensions, as a scalar has, gives "[]".
std::string shape_text(std::vector<int64_t> const& shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i > 0)
            text += ",";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

} // namespace

InferenceSession::InferenceSession(
    Ort::Session session, std::vector<IoDescription> inputs, std::vector<IoDescription> outputs)
    : m_session(std::move(session))
    , m_inputs(std::move(inputs))
    , m_outputs(std::move(outputs))
{
}

// Null when the graph declares no such input, so callers must check. The pointer refers into
// m_inputs and must not outlive this session's descriptions.
IoDescription const* InferenceSession::input(std::string_view name) const
{
    auto it = std::find_if(m_inputs.begin(), m_inputs.end(), [&](auto const& d) { return d.name == name; });
    return it == m_inputs.end() ? nullptr : &*it;
}

IoDescription const* InferenceSession::output(std::string_view name) const
{
    auto it = std::find_if(m_outputs.begin(), m_outputs.end(), [&](auto const& d) { return d.name == name; });
    return it == m_outputs.end() ? nullptr : &*it;
}

// Names and values are paired by index, and the count passed on is that of `inputs`, so
// `input_names` needs at least as many entries, each null-terminated.
std::vector<Ort::Value> InferenceSession::run(std::span<char const* const> input_names,
    std::span<Ort::Value const> inputs, std::span<char const* const> output_names)
{
    auto started = std::chrono::steady_clock::now();
    auto outputs = m_session.Run(
        m_run_options, input_names.data(), inputs.data(), inputs.size(), output_names.data(), output_names.size());
    auto elapsed = std::chrono::steady_clock::now() - started;
    // Reached only when Run returned normally: a run that throws adds neither to the count nor to
    // the time. The counters are plain integers, so concurrent calls on one session would race on
    // them.
    ++m_runs;
    m_run_nanoseconds += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    return outputs;
}

Ort::Env make_quiet_env()
{
    // The callback receives what passes the warning level, and the null pointer is its unused
    // context argument.
    return Ort::Env(ORT_LOGGING_LEVEL_WARNING, "korvane-engine", drop_ort_log, nullptr);
}

Result<InferenceSession> build_session(
    Ort::Env& env, std::filesystem::path const& path, std::optional<int> intra_threads, LogSink* log)
{
    try {
        Ort::SessionOptions options;
        options.SetGraphOptimizationLevel(ORT_ENABLE_LAYOUT);
        // Zero and negative counts are treated like an absent one, leaving the choice to ONNX
        // Runtime.
        if (intra_threads && *intra_threads > 0)
            options.SetIntraOpNumThreads(*intra_threads);
        // Parallel mode lets independent branches of the graph run at the same time;
        // `intra_threads` concerns the threads within one operator instead.
        options.SetExecutionMode(ORT_PARALLEL);
        // The CPU provider, which every session has, takes its arena setting from here.
        options.DisableCpuMemArena();

        // The options are read during construction, so they must be complete by now. A missing or
        // malformed file throws here and becomes an inference error below.
        Ort::Session session(env, path.c_str(), options);

        Ort::AllocatorWithDefaultOptions allocator;
        std::vector<IoDescription> inputs;
        // The name's buffer belongs to a temporary that lives until the end of this statement;
        // describe's by-value string parameter copies it in time.
        for (size_t i = 0; i < session.GetInputCount(); ++i)
            inputs.push_back(describe(session.GetInputNameAllocated(i, allocator).get(), session.GetInputTypeInfo(i)));
        std::vector<IoDescription> outputs;
        for (size_t i = 0; i < session.GetOutputCount(); ++i)
            outputs.push_back(
                describe(session.GetOutputNameAllocated(i, allocator).get(), session.GetOutputTypeInfo(i)));

        if (log) {
            for (auto const& input : inputs)
                log->write(LogLevel::Info, "Model input: name=" + input.name + ", type=" + describe_type(input));
            for (auto const& output : outputs)
                log->write(LogLevel::Info, "Model output: name=" + output.name + ", type=" + describe_type(output));
        }
        return InferenceSession(std::move(session), std::move(inputs), std::move(outputs));
    } catch (Ort::Exception const& error) {
        return TranscribeError::inference(error.what());
    } catch (std::exception const& error) {
        // Covers failures from outside ONNX Runtime, such as a failed allocation while the
        // descriptions are collected, so they also reach the caller as a Result.
        return TranscribeError::inference(error.what());
    }
}

std::filesystem::path resolve_model_path(
    std::filesystem::path const& folder, std::string_view name, Quantization quantization, LogSink* log)
{
    std::string base(name);
    auto plain = folder / (base + ".onnx");
    auto suffix = std::string(quantization_suffix(quantization));
    // Returned without checking that the file exists; a missing one shows up when the session is
    // opened.
    if (suffix.empty())
        return plain;

    auto candidate = folder / (base + "." + suffix + ".onnx");
    std::error_code error;
    // The overload with an error code does not throw, so a path that cannot be examined, for
    // example for lack of permission, takes the fallback like an absent file.
    auto status = std::filesystem::status(candidate, error);
    if (!error && std::filesystem::exists(status)) {
        if (log)
            log->write(LogLevel::Info, "Loading " + suffix + " model: " + candidate.string());
        return candidate;
    }
    if (log)
        log->write(LogLevel::Warning,
            suffix + " model not found at " + candidate.string() + ", falling back to " + base + ".onnx");
    return plain;
}

std::string element_type_name(ONNXTensorElementDataType element)
{
    switch (element) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
        return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
        return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
        return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
        return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
        return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
        return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
        return "string";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
        return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
        return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
        return "double";
    default:
        // The number keeps an unlisted type identifiable in logs and error messages.
        return "element type " + std::to_string(static_cast<int>(element));
    }
}

std::string describe_type(IoDescription const& description)
{
    switch (description.type) {
    case ONNX_TYPE_TENSOR:
        // An int64 tensor with one dimension of size 1 reads "tensor(int64)[1]". The other kinds
        // give their name alone.
        return "tensor(" + element_type_name(description.element) + ")" + shape_text(description.shape);
    case ONNX_TYPE_SEQUENCE:
        return "sequence";
    case ONNX_TYPE_MAP:
        return "map";
    case ONNX_TYPE_OPTIONAL:
        return "optional";
    case ONNX_TYPE_SPARSETENSOR:
        return "sparse tensor";
    default:
        return "unknown";
    }
}

} // namespace korvane::engine
