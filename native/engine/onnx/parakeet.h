#pragma once

#include "engine/error.h"
#include "engine/log.h"
#include "engine/onnx/quantization.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane::engine {

enum class TimestampGranularity {
    Token,
    Word,
    Segment,
};

struct TranscribeOptions {
    // Accepted for callers that pass one; this engine ignores it.
    std::optional<std::string> language;
    // Absent means Token.
    std::optional<TimestampGranularity> granularity;
};

struct TranscriptionSegment {
    std::string text;
    float start { 0 }; // seconds
    float end { 0 }; // seconds
};

struct TranscriptionResult {
    std::string text;
    // Always filled by a successful transcription, possibly empty.
    std::optional<std::vector<TranscriptionSegment>> segments;
};

// One decoded batch item: its text, one time and one token text per emitted token.
struct TimestampedResult {
    std::string text;
    std::vector<float> timestamps; // seconds
    std::vector<std::string> tokens;
};

// One loaded Parakeet TDT model: the preprocessor, encoder and decoder-joint
// graphs of a model folder and its vocabulary. Movable, not copyable. A model
// serves one call at a time; callers serialize access (the calls are non-const).
class ParakeetModel {
public:
    // Opens "encoder-model", "decoder_joint-model" (in the asked variant, else
    // the plain file), "nemo128.onnx" and "vocab.txt" from `folder`.
    static Result<ParakeetModel> load(
        std::filesystem::path const& folder, Quantization quantization, LogSink* log = nullptr);

    ParakeetModel(ParakeetModel&&) noexcept;
    ParakeetModel& operator=(ParakeetModel&&) noexcept;
    ParakeetModel(ParakeetModel const&) = delete;
    ParakeetModel& operator=(ParakeetModel const&) = delete;
    ~ParakeetModel();

    // Transcribes 16 kHz mono samples of any length. Segment times are in
    // seconds from the start of `samples`.
    Result<TranscriptionResult> transcribe_with(std::span<float const> samples, TranscribeOptions const& options = {});

    // One batch item, without the leading silence or the time shift of transcribe_with.
    Result<TranscriptionResult> infer(std::span<float const> samples, TimestampGranularity granularity);

    // `waveforms` is [lengths.size(), N] in row-major order.
    Result<std::vector<TimestampedResult>> recognize_batch(
        std::span<float const> waveforms, std::span<int64_t const> lengths);

    std::vector<std::string> const& vocabulary() const;
    uint64_t vocab_size() const;
    int32_t blank_idx() const;

    // Time spent inside ONNX Runtime's runs since the model was loaded, for benchmarks.
    struct RunTime {
        uint64_t runs { 0 };
        uint64_t nanoseconds { 0 };
    };
    RunTime run_time() const;

    struct Impl;

private:
    explicit ParakeetModel(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> m_impl;
};

} // namespace korvane::engine
