#pragma once

#include "base/json_writer.h"
#include "base/record_field.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// A speech model of the catalogue.
enum class ModelId {
    ParakeetTdt06bV2,
    ParakeetTdt06bV3,
};

constexpr std::string_view model_id_name(ModelId id)
{
    switch (id) {
    case ModelId::ParakeetTdt06bV2:
        return "parakeet-tdt-0.6b-v2";
    case ModelId::ParakeetTdt06bV3:
        return "parakeet-tdt-0.6b-v3";
    }
    return "";
}

// Reads a command argument; only the two exact identifiers are accepted.
constexpr std::optional<ModelId> parse_model_id(std::string_view text)
{
    for (ModelId id : { ModelId::ParakeetTdt06bV2, ModelId::ParakeetTdt06bV3 }) {
        if (text == model_id_name(id))
            return id;
    }
    return std::nullopt;
}

// Written as its identifier. Only ever written: the page's model argument is
// read by parse_model_id.
template <> struct JsonCodec<ModelId> {
    static void write(JsonWriter& writer, ModelId id) { writer.string(model_id_name(id)); }
};

} // namespace korvane
