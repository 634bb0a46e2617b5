#!/usr/bin/python3
"""Writes small Parakeet TDT model folders for the speech engine's tests and benchmark.

The graphs have the real models' input and output names, element types and
ranks; what they compute is scripted by the audio, so that a test chooses the
decoding path by the samples it passes:

- nemo128.onnx turns waveforms [B, N] into features [B, 1, N] (the samples).
- The encoder cuts the features into frames of 1280 samples (80 ms at 16 kHz)
  and gives, per frame, its last D samples as the frame's D values.
- The decoder-joint reads three slot groups of K = D // 3 values from the
  frame. Slot n mod K of each group (n = symbols emitted so far, counted in
  input_states_1) gives: the score row to emit, the expected previous target + 1
  (0: not checked) and which duration score to raise. Row 0 puts blank on top,
  row c (1 <= c < V) token c - 1, rows V.. are the special rows below. A wrong
  target, target length or state pairing emits token 0 ("<unk>") instead.

Usage: make_test_models.py OUT_DIR         scripted model and variants
       make_test_models.py --wide OUT_DIR  a model of realistic width for benchmarks
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SAMPLES_PER_FRAME = 1280
DURATIONS = 5
STATE_LAYERS = 2
TOKEN_SCORE = 10.0
DURATION_SCORE = 100.0

# The scripted vocabulary: id order is the line order, blank last as in the real models.
SCRIPTED_TOKENS = [
    "<unk>", "\u2581Hel", "lo", "\u2581world", ".", "\u2581how", "\u2581are", "\u2581you", "?",
    "\u2581Hi", "!", ",", "\u2581a", "\u2581b", "\u2581", "\u2581na\u00efve", "<blk>",
]


def special_rows(vocab):
    """Score rows past the token rows: ties, a NaN, all equal."""
    blank = vocab - 1
    rows = np.zeros((4, vocab), dtype=np.float32)
    rows[0, 3] = rows[0, 5] = TOKEN_SCORE  # tie between two tokens: the higher id wins
    rows[1, 2] = rows[1, blank] = TOKEN_SCORE  # tie between a token and blank: blank wins
    rows[2, 1] = TOKEN_SCORE  # a NaN takes the best from id 1; id 4 then beats the NaN
    rows[2, 3] = np.nan
    rows[2, 4] = 5.0
    return rows  # row 3: all equal, the last id (blank) wins


def const(name, array):
    return helper.make_node("Constant", [], [name], value=numpy_helper.from_array(np.asarray(array), name))


def save(model_graph, path, min_bytes=0):
    model = helper.make_model(model_graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="korvane-tests")
    model.ir_version = 8
    size = model.ByteSize()
    if size < min_bytes:
        model.doc_string = "padding " * ((min_bytes - size) // 8 + 1)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def preprocessor():
    nodes = [
        const("axis1", np.array([1], dtype=np.int64)),
        helper.make_node("Unsqueeze", ["waveforms", "axis1"], ["features"]),
        helper.make_node("Identity", ["waveforms_lens"], ["features_lens"]),
    ]
    graph = helper.make_graph(
        nodes, "nemo128",
        [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, ["batch", "samples"]),
         helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, ["batch"])],
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, ["batch", 1, "frames"]),
         helper.make_tensor_value_info("features_lens", TensorProto.INT64, ["batch"])])
    return graph


def framing():
    """Constants and nodes that cut audio_signal [B, 1, N] into "framed" [B, N // 1280, 1280].

    Returned apart, so that an encoder's own constants can follow the shared ones."""
    constants = [
        const("axis1", np.array([1], dtype=np.int64)),
        const("zero", np.array([0], dtype=np.int64)),
        const("one", np.array([1], dtype=np.int64)),
        const("two", np.array([2], dtype=np.int64)),
        const("frame", np.array([SAMPLES_PER_FRAME], dtype=np.int64)),
    ]
    nodes = [
        helper.make_node("Squeeze", ["audio_signal", "axis1"], ["samples"]),
        helper.make_node("Shape", ["samples"], ["samples_shape"]),
        helper.make_node("Slice", ["samples_shape", "zero", "one"], ["batch"]),
        helper.make_node("Slice", ["samples_shape", "one", "two"], ["count"]),
        helper.make_node("Div", ["count", "frame"], ["frames"]),
        helper.make_node("Mul", ["frames", "frame"], ["kept"]),
        helper.make_node("Slice", ["samples", "zero", "kept", "axis1"], ["whole_frames"]),
        helper.make_node("Concat", ["batch", "frames", "frame"], ["framed_shape"], axis=0),
        helper.make_node("Reshape", ["whole_frames", "framed_shape"], ["framed"]),
    ]
    return constants, nodes


def encoder_graph(nodes, dim, lengths_name="encoded_lengths"):
    return helper.make_graph(
        nodes, "encoder",
        [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, ["batch", 1, "frames"]),
         helper.make_tensor_value_info("length", TensorProto.INT64, ["batch"])],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["batch", dim, "encoded_frames"]),
         helper.make_tensor_value_info(lengths_name, TensorProto.INT64, ["batch"])])


def encoder(dim, extra_length=0, lengths_name="encoded_lengths"):
    constants, framed = framing()
    nodes = constants + [
        const("tail_start", np.array([SAMPLES_PER_FRAME - dim], dtype=np.int64)),
        const("extra", np.array(extra_length, dtype=np.int64)),
    ] + framed + [
        helper.make_node("Slice", ["framed", "tail_start", "frame", "two"], ["tails"]),
        helper.make_node("Transpose", ["tails"], ["outputs"], perm=[0, 2, 1]),
        helper.make_node("Div", ["length", "frame"], ["whole_lengths"]),
        helper.make_node("Add", ["whole_lengths", "extra"], [lengths_name]),
    ]
    return encoder_graph(nodes, dim, lengths_name)


def one_hot_scores(name):
    """Nodes giving "name": TOKEN_SCORE at the id "token" of a vocabulary of "depth", 0 elsewhere."""
    return [
        helper.make_node("Unsqueeze", ["token", "axis0"], ["token_vector"]),
        helper.make_node("OneHot", ["token_vector", "depth", "token_values"], ["token_matrix"], axis=-1),
        helper.make_node("Reshape", ["token_matrix", "flat"], [name]),
    ]


def step_outputs(state_1_name):
    """The step's scores shaped as the outputs, and both states moved on (the first counts symbols)."""
    return [
        helper.make_node("Reshape", ["scores", "scores_shape"], ["outputs"]),
        helper.make_node("Add", ["input_states_1", "one_f"], [state_1_name]),
        helper.make_node("Add", ["input_states_2", "two_f"], ["output_states_2"]),
    ]


def decoder_joint_graph(nodes, dim, vocab, third, state_2_name="input_states_2", state_1_out_shape=None,
                        initializers=None):
    state = [STATE_LAYERS, "batch", third]
    return helper.make_graph(
        nodes, "decoder_joint",
        [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, ["batch", dim, "frames"]),
         helper.make_tensor_value_info("targets", TensorProto.INT32, ["batch", "steps"]),
         helper.make_tensor_value_info("target_length", TensorProto.INT32, ["batch"]),
         helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, state),
         helper.make_tensor_value_info(state_2_name, TensorProto.FLOAT, state)],
        [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, ["batch", "frames", "steps", vocab + DURATIONS]),
         helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, state_1_out_shape or state),
         helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, state)],
        initializer=initializers)


def decoder_joint(dim, vocab, hidden, wide=False, state_2_name="input_states_2", state_third=None,
                  state_1_out_rank=3):
    slots = dim // 3
    blank = vocab - 1
    state_values = STATE_LAYERS * hidden
    third = hidden if state_third is None else state_third
    f = np.float32
    i64 = np.int64
    nodes = [
        const("flat", np.array([-1], dtype=i64)),
        const("zero_i", np.array(0, dtype=i64)),
        const("one_i", np.array(1, dtype=i64)),
        const("slots", np.array(slots, dtype=i64)),
        const("two_slots", np.array(2 * slots, dtype=i64)),
        const("vocab", np.array(vocab, dtype=i64)),
        const("blank", np.array(blank, dtype=i64)),
        const("last_special", np.array(3, dtype=i64)),
        const("zero_f", np.array(0.0, dtype=f)),
        const("one_f", np.array(1.0, dtype=f)),
        const("two_f", np.array(2.0, dtype=f)),
        const("one_i32", np.array(1, dtype=np.int32)),
        const("depth", np.array([vocab], dtype=i64)),
        const("token_values", np.array([0.0, TOKEN_SCORE], dtype=f)),
        const("specials", special_rows(vocab)),
        const("durations", np.eye(DURATIONS, dtype=f) * DURATION_SCORE),
        const("scores_shape", np.array([1, 1, 1, vocab + DURATIONS], dtype=i64)),
        # The frame's three slot groups, indexed by the emitted count.
        helper.make_node("Reshape", ["encoder_outputs", "flat"], ["frame"]),
        helper.make_node("Reshape", ["input_states_1", "flat"], ["state_1"]),
        helper.make_node("Reshape", ["input_states_2", "flat"], ["state_2"]),
        helper.make_node("Gather", ["state_1", "zero_i"], ["count_f"]),
        helper.make_node("Cast", ["count_f"], ["count"], to=TensorProto.INT64),
        helper.make_node("Mod", ["count", "slots"], ["slot"]),
        helper.make_node("Add", ["slot", "slots"], ["expected_slot"]),
        helper.make_node("Add", ["slot", "two_slots"], ["duration_slot"]),
        helper.make_node("Gather", ["frame", "slot"], ["code_f"]),
        helper.make_node("Gather", ["frame", "expected_slot"], ["expected_f"]),
        helper.make_node("Gather", ["frame", "duration_slot"], ["duration_f"]),
        helper.make_node("Cast", ["code_f"], ["code"], to=TensorProto.INT64),
        helper.make_node("Cast", ["duration_f"], ["duration"], to=TensorProto.INT64),
        # Checks: the previous target, the target length and the two states.
        helper.make_node("Reshape", ["targets", "flat"], ["targets_flat"]),
        helper.make_node("Gather", ["targets_flat", "zero_i"], ["target_i"]),
        helper.make_node("Cast", ["target_i"], ["target_f"], to=TensorProto.FLOAT),
        helper.make_node("Add", ["target_f", "one_f"], ["target_plus_one"]),
        helper.make_node("Equal", ["expected_f", "zero_f"], ["unchecked"]),
        helper.make_node("Equal", ["expected_f", "target_plus_one"], ["target_matches"]),
        helper.make_node("Or", ["unchecked", "target_matches"], ["target_ok"]),
        helper.make_node("Reshape", ["target_length", "flat"], ["length_flat"]),
        helper.make_node("Gather", ["length_flat", "zero_i"], ["length_i"]),
        helper.make_node("Equal", ["length_i", "one_i32"], ["length_ok"]),
        const("last", np.array(-1, dtype=i64)),
        helper.make_node("Gather", ["state_2", "last"], ["state_2_last"]),
        helper.make_node("Mul", ["count_f", "two_f"], ["count_twice"]),
        helper.make_node("Equal", ["state_2_last", "count_twice"], ["states_ok"]),
        helper.make_node("And", ["target_ok", "length_ok"], ["inputs_ok"]),
        helper.make_node("And", ["inputs_ok", "states_ok"], ["all_ok"]),
        helper.make_node("Where", ["all_ok", "code", "one_i"], ["row"]),
        # Token rows: code 0 is blank, code c is token c - 1; codes from V on are special rows.
        helper.make_node("Sub", ["row", "one_i"], ["row_token"]),
        helper.make_node("Equal", ["row", "zero_i"], ["is_blank"]),
        helper.make_node("Where", ["is_blank", "blank", "row_token"], ["token_raw"]),
        helper.make_node("Clip", ["token_raw", "zero_i", "blank"], ["token"]),
        const("axis0", np.array([0], dtype=i64)),
        *one_hot_scores("token_scores"),
        helper.make_node("Sub", ["row", "vocab"], ["special_raw"]),
        helper.make_node("Clip", ["special_raw", "zero_i", "last_special"], ["special"]),
        helper.make_node("Gather", ["specials", "special"], ["special_scores"]),
        helper.make_node("GreaterOrEqual", ["row", "vocab"], ["is_special"]),
        helper.make_node("Where", ["is_special", "special_scores", "token_scores"], ["token_part"]),
        helper.make_node("Gather", ["durations", "duration"], ["duration_part"]),
    ]
    initializers = []
    if wide:
        # Matrix work of about a real decoder-joint step (LSTM gates and joint
        # projections), scaled so that it never changes the scripted arg-max.
        rng = np.random.default_rng(7)
        def weight(name, rows, cols):
            initializers.append(numpy_helper.from_array(
                (rng.standard_normal((rows, cols)) / np.sqrt(rows)).astype(f), name))
        weight("w_encoder", dim, 640)
        weight("w_gates", state_values, 4 * hidden)
        weight("w_prediction", 4 * hidden, 640)
        weight("w_out", 640, vocab + DURATIONS)
        nodes += [
            const("row_vector", np.array([1, -1], dtype=i64)),
            const("noise_scale", np.array(1e-3, dtype=f)),
            helper.make_node("Reshape", ["frame", "row_vector"], ["frame_row"]),
            helper.make_node("Reshape", ["state_1", "row_vector"], ["state_row"]),
            helper.make_node("MatMul", ["frame_row", "w_encoder"], ["encoder_projection"]),
            helper.make_node("MatMul", ["state_row", "w_gates"], ["gates"]),
            helper.make_node("Tanh", ["gates"], ["gates_tanh"]),
            helper.make_node("MatMul", ["gates_tanh", "w_prediction"], ["prediction"]),
            helper.make_node("Add", ["encoder_projection", "prediction"], ["joint_sum"]),
            helper.make_node("Tanh", ["joint_sum"], ["joint_hidden"]),
            helper.make_node("MatMul", ["joint_hidden", "w_out"], ["joint_out"]),
            helper.make_node("Mul", ["joint_out", "noise_scale"], ["noise_row"]),
            helper.make_node("Reshape", ["noise_row", "flat"], ["noise"]),
            helper.make_node("Concat", ["token_part", "duration_part"], ["clean_scores"], axis=0),
            helper.make_node("Add", ["clean_scores", "noise"], ["scores"]),
        ]
    else:
        nodes.append(helper.make_node("Concat", ["token_part", "duration_part"], ["scores"], axis=0))
    nodes += step_outputs("next_state_1")
    if state_1_out_rank == 3:
        nodes.append(helper.make_node("Identity", ["next_state_1"], ["output_states_1"]))
        state_1_out_shape = [STATE_LAYERS, "batch", third]
    else:
        nodes.append(helper.make_node("Reshape", ["next_state_1", "flat"], ["output_states_1"]))
        state_1_out_shape = ["values"]
    if state_2_name != "input_states_2":
        # A graph that names its second state differently has no input_states_2.
        for node in nodes:
            node.input[:] = [state_2_name if x == "input_states_2" else x for x in node.input]

    return decoder_joint_graph(nodes, dim, vocab, third, state_2_name, state_1_out_shape, initializers)


def write_vocab(path, tokens):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        for index, token in enumerate(tokens):
            out.write(f"{token} {index}\n")


def write_model(folder, dim, tokens, hidden, wide=False):
    os.makedirs(folder, exist_ok=True)
    save(preprocessor(), os.path.join(folder, "nemo128.onnx"))
    save(encoder(dim), os.path.join(folder, "encoder-model.int8.onnx"))
    save(decoder_joint(dim, len(tokens), hidden, wide=wide), os.path.join(folder, "decoder_joint-model.int8.onnx"))
    write_vocab(os.path.join(folder, "vocab.txt"), tokens)


# A downloaded file smaller than this is taken for an error page.
MIN_DOWNLOAD_BYTES = 1024
JOURNEY_SENTENCE = ["\u2581Dictated", "\u2581through", "\u2581the", "\u2581null", "\u2581sink", "."]
# Mean square of a frame above which it counts as sound: a tone at a tenth of
# full scale gives 0.005, digital silence 0.
JOURNEY_THRESHOLD = 1e-4


def energy_encoder():
    constants, framed = framing()
    nodes = constants + framed + [
        helper.make_node("Mul", ["framed", "framed"], ["squares"]),
        helper.make_node("ReduceMean", ["squares"], ["energy"], axes=[2], keepdims=1),
        helper.make_node("Transpose", ["energy"], ["outputs"], perm=[0, 2, 1]),
        helper.make_node("Div", ["length", "frame"], ["encoded_lengths"]),
    ]
    return encoder_graph(nodes, 1)


def energy_decoder_joint(sentence_ids, vocab, hidden):
    f = np.float32
    i64 = np.int64
    blank = vocab - 1
    nodes = [
        const("flat", np.array([-1], dtype=i64)),
        const("zero_i", np.array(0, dtype=i64)),
        const("axis0", np.array([0], dtype=i64)),
        const("last_word", np.array(len(sentence_ids) - 1, dtype=i64)),
        const("words", np.array(len(sentence_ids), dtype=i64)),
        const("sentence", np.array(sentence_ids, dtype=i64)),
        const("blank", np.array(blank, dtype=i64)),
        const("threshold", np.array(JOURNEY_THRESHOLD, dtype=f)),
        const("one_f", np.array(1.0, dtype=f)),
        const("two_f", np.array(2.0, dtype=f)),
        const("depth", np.array([vocab], dtype=i64)),
        const("token_values", np.array([0.0, TOKEN_SCORE], dtype=f)),
        const("duration_part", np.zeros(DURATIONS, dtype=f)),
        const("scores_shape", np.array([1, 1, 1, vocab + DURATIONS], dtype=i64)),
        helper.make_node("Reshape", ["encoder_outputs", "flat"], ["frame"]),
        helper.make_node("Gather", ["frame", "zero_i"], ["energy"]),
        helper.make_node("Greater", ["energy", "threshold"], ["loud"]),
        # Symbols emitted so far: the first value of the first state counts them.
        helper.make_node("Reshape", ["input_states_1", "flat"], ["state_1"]),
        helper.make_node("Gather", ["state_1", "zero_i"], ["count_f"]),
        helper.make_node("Cast", ["count_f"], ["count"], to=TensorProto.INT64),
        helper.make_node("Less", ["count", "words"], ["words_left"]),
        helper.make_node("And", ["loud", "words_left"], ["speaks"]),
        helper.make_node("Min", ["count", "last_word"], ["word_index"]),
        helper.make_node("Gather", ["sentence", "word_index"], ["word"]),
        helper.make_node("Where", ["speaks", "word", "blank"], ["token"]),
        *one_hot_scores("token_part"),
        helper.make_node("Concat", ["token_part", "duration_part"], ["scores"], axis=0),
        *step_outputs("output_states_1"),
    ]
    return decoder_joint_graph(nodes, 1, vocab, hidden)


def write_journey(out):
    folder = os.path.join(out, "parakeet-journey")
    os.makedirs(folder, exist_ok=True)
    tokens = ["<unk>"] + JOURNEY_SENTENCE
    # Unused tokens bring the vocabulary file to the minimum size; blank stays last.
    while sum(len(f"{token} {index}\n".encode()) for index, token in enumerate(tokens + ["<blk>"])) < MIN_DOWNLOAD_BYTES:
        tokens.append(f"\u2581unused{len(tokens)}")
    tokens.append("<blk>")
    sentence_ids = list(range(1, len(JOURNEY_SENTENCE) + 1))
    save(preprocessor(), os.path.join(folder, "nemo128.onnx"), MIN_DOWNLOAD_BYTES)
    save(energy_encoder(), os.path.join(folder, "encoder-model.int8.onnx"), MIN_DOWNLOAD_BYTES)
    save(energy_decoder_joint(sentence_ids, len(tokens), SCRIPTED_HIDDEN),
         os.path.join(folder, "decoder_joint-model.int8.onnx"), MIN_DOWNLOAD_BYTES)
    write_vocab(os.path.join(folder, "vocab.txt"), tokens)


SCRIPTED_DIM = 96
SCRIPTED_HIDDEN = 8


def write_scripted(out):
    write_model(os.path.join(out, "parakeet-scripted"), SCRIPTED_DIM, SCRIPTED_TOKENS, SCRIPTED_HIDDEN)
    variants = os.path.join(out, "parakeet-variants")
    os.makedirs(variants, exist_ok=True)
    vocab = len(SCRIPTED_TOKENS)
    save(decoder_joint(SCRIPTED_DIM, vocab, SCRIPTED_HIDDEN, state_2_name="input_state_2"),
         os.path.join(variants, "decoder-missing-state.onnx"))
    save(decoder_joint(SCRIPTED_DIM, vocab, SCRIPTED_HIDDEN, state_third="hidden"),
         os.path.join(variants, "decoder-dynamic-state.onnx"))
    save(decoder_joint(SCRIPTED_DIM, vocab, SCRIPTED_HIDDEN, state_1_out_rank=1),
         os.path.join(variants, "decoder-flat-state.onnx"))
    save(encoder(SCRIPTED_DIM, extra_length=5), os.path.join(variants, "encoder-overlong.onnx"))
    save(encoder(SCRIPTED_DIM, lengths_name="lengths"), os.path.join(variants, "encoder-renamed-lengths.onnx"))
    write_journey(out)


WIDE_DIM = 1024
WIDE_HIDDEN = 640
WIDE_VOCAB = 8193


def write_wide(out):
    tokens = ["<unk>"] + [("\u2581w" if i % 3 == 0 else "x") + str(i) for i in range(1, WIDE_VOCAB - 1)] + ["<blk>"]
    write_model(os.path.join(out, "parakeet-wide"), WIDE_DIM, tokens, WIDE_HIDDEN, wide=True)


def main(argv):
    wide = "--wide" in argv
    rest = [a for a in argv if a != "--wide"]
    if len(rest) != 1:
        sys.stderr.write(__doc__)
        return 2
    (write_wide if wide else write_scripted)(rest[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
