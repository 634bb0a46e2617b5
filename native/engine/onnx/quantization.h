#pragma once

#include <string_view>

namespace korvane::engine {

// The file variant of a model graph: "encoder-model.int8.onnx" for Int8.
enum class Quantization {
    None,
    Fp16,
    Int8,
    Int4,
};

// The file-name suffix of a variant; empty for None.
constexpr std::string_view quantization_suffix(Quantization quantization)
{
    switch (quantization) {
    case Quantization::None:
        return "";
    case Quantization::Fp16:
        return "fp16";
    case Quantization::Int8:
        return "int8";
    case Quantization::Int4:
        return "int4";
    }
    return "";
}

} // namespace korvane::engine
