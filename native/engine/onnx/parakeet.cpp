/*
 * Recognises speech with three ONNX sessions: the preprocessor makes features from waveforms, the
 * encoder makes frames from features, and the decoder_joint is run step by step to pick tokens.
 * load opens and checks everything before a model exists. transcribe_with pads the samples and
 * calls infer, which runs them as a batch of one through recognize_batch. Failures inside are
 * thrown, and guarded turns them into Result errors. Times derive from frame numbers and include
 * the padding until transcribe_with subtracts it, so direct callers of infer or recognize_batch
 * get them unshifted.
 */
#include "engine/onnx/parakeet.h"

#include "engine/audio.h"
#include "engine/decode/tokens.h"
#include "engine/onnx/parakeet_text.h"
#include "engine/onnx/runtime.h"
#include "engine/onnx/session.h"

#include <array>
#include <limits>
#include <new>
#include <stdexcept>

namespace korvane::engine {

namespace {

// Silence put before every recording: the model misses words that begin at
// the very first frame.
constexpr uint32_t leading_silence_ms = 250;
// Must stay equal to leading_silence_ms, or every returned time is skewed by the difference.
constexpr float leading_silence_seconds = 0.25f;
// Converts a frame number to a time: frame 10 starts at 0.8 s.
constexpr float seconds_per_frame = 0.08f;
// After this many symbols from one frame the decoder moves to the next frame,
// so a joint that never predicts blank cannot stall decoding.
constexpr size_t max_symbols_per_frame = 10;
// A state larger than this is not a Parakeet decoder (its states hold 1280 values).
constexpr int64_t max_state_values = int64_t { 1 } << 24;

// In these arrays a name's position must match that of its tensor in the array given to run, or
// read from its result.
constexpr std::array<char const*, 2> preprocessor_inputs { "waveforms", "waveforms_lens" };
constexpr std::array<char const*, 2> preprocessor_outputs { "features", "features_lens" };
constexpr std::array<char const*, 2> encoder_inputs { "audio_signal", "length" };
constexpr std::array<char const*, 2> encoder_outputs { "outputs", "encoded_lengths" };
constexpr std::array<char const*, 5> decoder_inputs { "encoder_outputs", "targets", "target_length", "input_states_1",
    "input_states_2" };
constexpr std::array<char const*, 3> decoder_outputs { "outputs", "output_states_1", "output_states_2" };

// Ends the current call with an Inference error; caught at the public functions.
struct InferenceFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string shape_text(std::vector<int64_t> const& shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? "," : "") + std::to_string(shape[i]);
    return text + "]";
}

// Called while loading, so a model with other names fails there and not in the middle of a
// recognition.
void require_io(
    InferenceSession const& session, std::span<char const* const> inputs, std::span<char const* const> outputs)
{
    for (auto const* name : inputs) {
        if (!session.input(name))
            throw InferenceFailure(std::string("Missing input: ") + name);
    }
    for (auto const* name : outputs) {
        if (!session.output(name))
            throw InferenceFailure(std::string("Missing output: ") + name);
    }
}

// The zero state the decoder starts from: [declared first, 1, declared third].
std::vector<int64_t> initial_state_shape(InferenceSession const& decoder, char const* name)
{
    auto const* input = decoder.input(name);
    if (!input)
        throw InferenceFailure(std::string("Missing input: ") + name);
    if (!input->is_tensor())
        throw InferenceFailure(std::string("Failed to get tensor shape for ") + name);
    auto const& declared = input->shape;
    // ONNX Runtime reports a dimension of open size as -1, which cannot size a buffer. The middle
    // dimension may be open because decoding handles one item at a time: [2,-1,640] becomes
    // [2,1,640].
    if (declared.size() < 3 || declared[0] <= 0 || declared[2] <= 0)
        throw InferenceFailure(std::string(name) + " declares shape " + shape_text(declared)
            + "; a fixed first and third dimension is needed");
    // Dividing avoids the overflow that multiplying two large dimensions could cause. With a third
    // dimension of 640, the first may be at most 26214.
    if (declared[0] > max_state_values / declared[2])
        throw InferenceFailure(
            std::string(name) + " declares shape " + shape_text(declared) + ", too large for a decoder state");
    return { declared[0], 1, declared[2] };
}

// The tensor information of output `name`, checked for element type and rank.
Ort::TensorTypeAndShapeInfo checked_output(
    Ort::Value const& value, char const* name, ONNXTensorElementDataType element, std::optional<size_t> rank)
{
    // The checks build on each other: type and shape can be asked only of a tensor that exists. An
    // empty `rank` accepts any number of dimensions.
    if (!value || !value.IsTensor())
        throw InferenceFailure(std::string("Missing output: ") + name);
    auto info = value.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != element)
        throw InferenceFailure(std::string("Output ") + name + " holds " + element_type_name(info.GetElementType())
            + " values, expected " + element_type_name(element));
    if (rank && info.GetDimensionsCount() != *rank)
        throw InferenceFailure(std::string("Output ") + name + " has shape " + shape_text(info.GetShape())
            + ", expected " + std::to_string(*rank) + " dimensions");
    return info;
}

// Index of the highest score; ties go to the later index, and a NaN replaces
// the best so far (the best is kept only while strictly greater).
size_t arg_max(float const* scores, size_t count)
{
    // Scores {1, 3, 3} give index 2. A NaN loses in turn to whatever follows it, so {5, NaN, 1}
    // also gives 2. A count of 0 returns 0, which is no valid index, so the caller must handle
    // that case.
    size_t best = 0;
    for (size_t i = 1; i < count; ++i) {
        if (!(scores[best] > scores[i]))
            best = i;
    }
    return best;
}

float shifted_back(float seconds)
{
    // A time of 1.05 s becomes 0.80 s; one inside the padding, such as 0.16 s, becomes 0 instead
    // of negative.
    float shifted = seconds - leading_silence_seconds;
    return shifted > 0.0f ? shifted : 0.0f;
}

template <typename T>
Ort::Value tensor_over(Ort::MemoryInfo const& memory, T const* data, size_t count, std::span<int64_t const> shape)
{
    // The tensor borrows the memory, so `data` must outlive it. The API wants a mutable pointer,
    // hence the cast; the tensors made here serve only as inputs.
    return Ort::Value::CreateTensor<T>(memory, const_cast<T*>(data), count, shape.data(), shape.size());
}

// Parallel lists: ids[i] was emitted at frames[i]. Frame numbers never decrease but may repeat.
struct Decoded {
    std::vector<int32_t> ids;
    std::vector<size_t> frames;
};

} // namespace

// load fills this as an aggregate, so the order of the fields must match its initialiser list.
// `env` comes first so that it is destroyed last, after the sessions built with it.
struct ParakeetModel::Impl {
    Ort::Env env;
    InferenceSession encoder;
    InferenceSession decoder_joint;
    InferenceSession preprocessor;
    // Indexed by token id.
    std::vector<std::string> vocabulary;
    uint64_t vocab_size;
    // Serves both as the decoder's first target and as the prediction that ends a frame.
    int32_t blank_idx;
    std::vector<int64_t> state_1_shape;
    std::vector<int64_t> state_2_shape;
    Ort::MemoryInfo memory { Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU) };

    std::vector<TimestampedResult> recognize_batch(std::span<float const> waveforms, std::span<int64_t const> lengths);
    Decoded decode(float const* frames, size_t dim, size_t frame_count);
};

std::vector<TimestampedResult> ParakeetModel::Impl::recognize_batch(
    std::span<float const> waveforms, std::span<int64_t const> lengths)
{
    size_t batch = lengths.size();
    if (batch == 0)
        return {};
    // The waveforms lie end to end in rows of equal length: 32000 samples for a batch of 2 form
    // the shape [2,16000]. Shorter recordings must be filled up by the caller, with the real
    // counts in `lengths`.
    if (waveforms.size() % batch != 0)
        throw InferenceFailure(
            std::to_string(waveforms.size()) + " samples do not split into a batch of " + std::to_string(batch));

    // Preprocess.
    std::array<int64_t, 2> waveform_shape { static_cast<int64_t>(batch),
        static_cast<int64_t>(waveforms.size() / batch) };
    std::array<int64_t, 1> lengths_shape { static_cast<int64_t>(batch) };
    // Both tensors point into the caller's spans; nothing is copied here.
    std::array<Ort::Value, 2> audio {
        tensor_over(memory, waveforms.data(), waveforms.size(), waveform_shape),
        tensor_over(memory, lengths.data(), lengths.size(), lengths_shape),
    };
    auto features = preprocessor.run(preprocessor_inputs, audio, preprocessor_outputs);
    // The features go to the encoder as they are, so only their presence is checked and their type
    // and shape are left to the session.
    for (size_t i = 0; i < features.size(); ++i) {
        if (!features[i] || !features[i].IsTensor())
            throw InferenceFailure(std::string("Missing output: ") + preprocessor_outputs[i]);
    }

    // Encode.
    auto encoded = encoder.run(encoder_inputs, features, encoder_outputs);
    // The required rank of 3 is what makes reading shape[0] to shape[2] below valid.
    auto frames_info = checked_output(encoded[0], "outputs", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, 3);
    auto lengths_info = checked_output(encoded[1], "encoded_lengths", ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, {});
    auto shape = frames_info.GetShape();
    size_t items = static_cast<size_t>(shape[0]);
    size_t dim = static_cast<size_t>(shape[1]);
    size_t frame_count = static_cast<size_t>(shape[2]);
    // Taking the smaller count keeps encoded_lengths[b] within its tensor.
    items = std::min(items, lengths_info.GetElementCount());

    // [batch, D, frames] to [batch, frames, D], so that a frame's values are contiguous.
    float const* source = encoded[0].GetTensorData<float>();
    std::vector<float> frames(items * frame_count * dim);
    for (size_t b = 0; b < items; ++b) {
        float const* item_source = source + b * dim * frame_count;
        float* item_target = frames.data() + b * frame_count * dim;
        for (size_t d = 0; d < dim; ++d) {
            // With dim 2 and 3 frames, the value for d = 1, f = 0 moves from index 3 to index 1,
            // next to the d = 0 value of the same frame.
            for (size_t f = 0; f < frame_count; ++f)
                item_target[f * dim + d] = item_source[d * frame_count + f];
        }
    }
    int64_t const* encoded_lengths = encoded[1].GetTensorData<int64_t>();

    std::vector<TimestampedResult> results;
    results.reserve(items);
    for (size_t b = 0; b < items; ++b) {
        // An encoder that reports more frames than it returned is decoded over the frames it has.
        int64_t length = std::clamp<int64_t>(encoded_lengths[b], 0, static_cast<int64_t>(frame_count));
        auto decoded = decode(frames.data() + b * frame_count * dim, dim, static_cast<size_t>(length));
        auto text = token_text(decoded.ids, vocabulary);
        TimestampedResult result;
        result.text = std::move(text.text);
        result.tokens = std::move(text.tokens);
        result.timestamps.reserve(decoded.frames.size());
        for (size_t frame : decoded.frames)
            result.timestamps.push_back(static_cast<float>(frame) * seconds_per_frame);
        results.push_back(std::move(result));
    }
    return results;
}

// Greedy decoding: at each frame, decode with the last emitted token until the
// joint predicts blank (or the frame has given max_symbols_per_frame symbols),
// then move on one frame. The joint's duration scores are not used.
Decoded ParakeetModel::Impl::decode(float const* frames, size_t dim, size_t frame_count)
{
    std::vector<float> frame(dim);
    int32_t target = blank_idx;
    int32_t const target_length = 1;
    // The middle dimension is 1, so first times third gives the count: [2,1,640] needs 1280 zeros.
    // The vectors stay alive for the whole function because the first steps read them through the
    // tensors.
    std::vector<float> zero_state_1(static_cast<size_t>(state_1_shape[0] * state_1_shape[2]), 0.0f);
    std::vector<float> zero_state_2(static_cast<size_t>(state_2_shape[0] * state_2_shape[2]), 0.0f);
    std::array<int64_t, 3> frame_shape { 1, static_cast<int64_t>(dim), 1 };
    std::array<int64_t, 2> target_shape { 1, 1 };
    std::array<int64_t, 1> target_length_shape { 1 };

    // The inputs stay bound to `frame` and `target`; a step only rewrites those.
    std::array<Ort::Value, 5> inputs {
        tensor_over(memory, frame.data(), frame.size(), frame_shape),
        tensor_over(memory, &target, 1, target_shape),
        tensor_over(memory, &target_length, 1, target_length_shape),
        tensor_over(memory, zero_state_1.data(), zero_state_1.size(), state_1_shape),
        tensor_over(memory, zero_state_2.data(), zero_state_2.size(), state_2_shape),
    };

    Decoded decoded;
    size_t t = 0;
    size_t emitted_here = 0;
    // The maximum value means that no frame is loaded yet. Remembering the frame saves a copy when
    // it yields several symbols.
    size_t loaded_frame = std::numeric_limits<size_t>::max();
    while (t < frame_count) {
        if (loaded_frame != t) {
            // Written in place, because the input tensor points at this buffer; reallocating the
            // vector would break that link.
            std::copy_n(frames + t * dim, dim, frame.data());
            loaded_frame = t;
        }
        // A blank is fed in only until the first token is emitted. Later blanks are not recorded,
        // so the last real token remains the target across them.
        target = decoded.ids.empty() ? blank_idx : decoded.ids.back();

        auto outputs = decoder_joint.run(decoder_inputs, inputs, decoder_outputs);
        auto scores_info = checked_output(outputs[0], "outputs", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, {});
        // Both states are checked before they can become the next step's inputs.
        checked_output(outputs[1], "output_states_1", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, 3);
        checked_output(outputs[2], "output_states_2", ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, 3);

        auto scores_shape = scores_info.GetShape();
        // A leading dimension of at least 1 also keeps the division below from dividing by zero.
        if (scores_shape.empty() || scores_shape[0] < 1)
            throw InferenceFailure("Output outputs has shape " + shape_text(scores_shape)
                + ", which has no first item along its leading axis");
        // The first item along the leading axis; a tensor's values are contiguous.
        size_t item_size = scores_info.GetElementCount() / static_cast<size_t>(scores_shape[0]);
        // Scores past the vocabulary are left out of the choice: with 1025 tokens and 1030 scores,
        // the last 5 are ignored.
        size_t considered = item_size > vocab_size ? static_cast<size_t>(vocab_size) : item_size;
        float const* scores = outputs[0].GetTensorData<float>();

        // An item without scores counts as blank, so the loop still advances.
        int64_t best = considered == 0 ? blank_idx : static_cast<int64_t>(arg_max(scores, considered));
        // The output states are dropped on a blank, so the next frame continues from the state
        // after the last emitted token. Only an emitted token may advance the state.
        if (best == blank_idx) {
            ++t;
            emitted_here = 0;
            continue;
        }

        // Outputs 1 and 2 become inputs 3 and 4. Moving hands over the tensors without copying
        // them and releases the previous states.
        inputs[3] = std::move(outputs[1]);
        inputs[4] = std::move(outputs[2]);
        decoded.ids.push_back(static_cast<int32_t>(best));
        decoded.frames.push_back(t);
        // Each pass either moves to the next frame or adds to this count, so the loop ends after
        // at most 10 tokens per frame.
        if (++emitted_here == max_symbols_per_frame) {
            ++t;
            emitted_here = 0;
        }
    }
    return decoded;
}

namespace {

// The specific handlers must stand before std::exception, their common base, or it would take
// their errors as Other. T is named by the caller because the body may return either a plain T or
// a Result<T>.
template <typename T, typename F> Result<T> guarded(F&& body)
{
    try {
        return body();
    } catch (InferenceFailure const& failure) {
        return TranscribeError::inference(failure.what());
    } catch (Ort::Exception const& error) {
        return TranscribeError::inference(error.what());
    } catch (std::bad_alloc const&) {
        return TranscribeError::inference("out of memory");
    } catch (std::exception const& error) {
        return TranscribeError::other(error.what());
    }
}

} // namespace

Result<ParakeetModel> ParakeetModel::load(std::filesystem::path const& folder, Quantization quantization, LogSink* log)
{
    return guarded<ParakeetModel>([&]() -> Result<ParakeetModel> {
        // Must come before any other ONNX call, since the C++ API has no function table until the
        // library is loaded.
        if (auto failure = load_onnx_runtime())
            return *failure;
        auto env = make_quiet_env();
        auto encoder_path = resolve_model_path(folder, "encoder-model", quantization, log);
        auto decoder_path = resolve_model_path(folder, "decoder_joint-model", quantization, log);

        auto encoder = build_session(env, encoder_path, std::nullopt, log);
        if (!encoder)
            return encoder.error();
        // A mismatch throws from here and leaves load as an Inference error through guarded.
        require_io(encoder.value(), encoder_inputs, encoder_outputs);

        auto decoder = build_session(env, decoder_path, std::nullopt, log);
        if (!decoder)
            return decoder.error();
        require_io(decoder.value(), decoder_inputs, decoder_outputs);
        auto state_1_shape = initial_state_shape(decoder.value(), "input_states_1");
        auto state_2_shape = initial_state_shape(decoder.value(), "input_states_2");

        // The preprocessor has one fixed file name, so the chosen quantization does not affect it.
        auto preprocessor = build_session(env, folder / "nemo128.onnx", std::nullopt, log);
        if (!preprocessor)
            return preprocessor.error();
        require_io(preprocessor.value(), preprocessor_inputs, preprocessor_outputs);

        auto vocabulary = load_vocab(folder / "vocab.txt", log);
        if (!vocabulary)
            return vocabulary.error();
        // The parser treats the blank as optional, but decoding cannot start or leave a frame
        // without it.
        if (!vocabulary->blank_id)
            return TranscribeError::io("Missing <blk> token in vocabulary");

        // Taken before the tokens are moved into the Impl below. Gaps between ids count too, as
        // this is the table's size.
        uint64_t vocab_size = vocabulary->tokens.size();
        int32_t blank_idx = *vocabulary->blank_id;
        if (log)
            log->write(LogLevel::Info,
                "Loaded vocabulary with " + std::to_string(vocab_size)
                    + " tokens, blank_idx=" + std::to_string(blank_idx));

        auto impl = std::unique_ptr<Impl>(new Impl {
            std::move(env),
            std::move(encoder).value(),
            std::move(decoder).value(),
            std::move(preprocessor).value(),
            std::move(vocabulary->tokens),
            vocab_size,
            blank_idx,
            std::move(state_1_shape),
            std::move(state_2_shape),
        });
        return ParakeetModel(std::move(impl));
    });
}

ParakeetModel::ParakeetModel(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// The move operations and the destructor are defined here, where Impl is complete, as unique_ptr
// needs that to delete it. A moved-from model has no Impl, so it may only be assigned to or
// destroyed.
ParakeetModel::ParakeetModel(ParakeetModel&&) noexcept = default;
ParakeetModel& ParakeetModel::operator=(ParakeetModel&&) noexcept = default;
ParakeetModel::~ParakeetModel() = default;

Result<TranscriptionResult> ParakeetModel::transcribe_with(
    std::span<float const> samples, TranscribeOptions const& options)
{
    // The padded copy allocates memory outside the guards further down, so it needs its own to
    // turn a failed allocation into an error.
    auto padded = guarded<std::vector<float>>([&] { return prepend_silence(samples, leading_silence_ms); });
    if (!padded)
        return padded.error();
    auto result = infer(padded.value(), options.granularity.value_or(TimestampGranularity::Token));
    if (!result)
        return result;
    // infer sets the segments for each granularity it handles, which this dereference relies on. A
    // segment wholly inside the padding collapses to 0.
    for (auto& segment : *result->segments) {
        segment.start = shifted_back(segment.start);
        segment.end = shifted_back(segment.end);
    }
    return result;
}

Result<TranscriptionResult> ParakeetModel::infer(std::span<float const> samples, TimestampGranularity granularity)
{
    std::array<int64_t, 1> length { static_cast<int64_t>(samples.size()) };
    // The single length covers the whole span, so none of the samples count as filler.
    auto batch = recognize_batch(samples, length);
    if (!batch)
        return batch.error();
    // Happens when the encoder returns no item or no length, even though one recording went in.
    if (batch->empty())
        return TranscribeError::inference("No transcription result returned");
    auto& item = batch->front();

    // Building segments allocates memory after recognize_batch's guard has ended, hence a second
    // one.
    return guarded<TranscriptionResult>([&] {
        TranscriptionResult result;
        switch (granularity) {
        case TimestampGranularity::Token:
            result.segments = token_segments(item.tokens, item.timestamps);
            break;
        case TimestampGranularity::Word:
            result.segments = word_segments(item.tokens, item.timestamps);
            break;
        case TimestampGranularity::Segment:
            result.segments = sentence_segments(item.tokens, item.timestamps);
            break;
        }
        result.text = std::move(item.text);
        return result;
    });
}

Result<std::vector<TimestampedResult>> ParakeetModel::recognize_batch(
    std::span<float const> waveforms, std::span<int64_t const> lengths)
{
    return guarded<std::vector<TimestampedResult>>([&] { return m_impl->recognize_batch(waveforms, lengths); });
}

std::vector<std::string> const& ParakeetModel::vocabulary() const
{
    // The reference points into the Impl and is valid only as long as that lives.
    return m_impl->vocabulary;
}
uint64_t ParakeetModel::vocab_size() const
{
    return m_impl->vocab_size;
}
int32_t ParakeetModel::blank_idx() const
{
    return m_impl->blank_idx;
}

// Adds up all three sessions. One recognition runs the preprocessor and the encoder once each, but
// the decoder_joint once per decoding step, so the number of runs grows with the length of the
// recording.
ParakeetModel::RunTime ParakeetModel::run_time() const
{
    RunTime total;
    for (auto const* session : { &m_impl->preprocessor, &m_impl->encoder, &m_impl->decoder_joint }) {
        total.runs += session->runs();
        total.nanoseconds += session->run_nanoseconds();
    }
    return total;
}

} // namespace korvane::engine
