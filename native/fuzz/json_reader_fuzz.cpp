// Feeds arbitrary bytes to our JSON text reader and checks it against
// nlohmann's parser: both must agree on what is valid JSON and on the value.
// The known differences: our 128-level nesting limit, nlohmann skipping a
// leading byte-order mark, and nlohmann taking a NUL byte as the end of input.
#include "base/json_reader.h"
#include "base/json_writer.h"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

std::size_t depth_of(const nlohmann::json& value)
{
    std::size_t deepest = 0;
    if (value.is_array() || value.is_object()) {
        for (const auto& element : value)
            deepest = std::max(deepest, depth_of(element));
        return deepest + 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ours = korvane::parse_json(text);
    auto theirs = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);

    if (ours.ok()) {
        if (theirs.is_discarded() || *ours != theirs)
            std::abort();
        // What we read writes back as valid JSON of the same value.
        korvane::JsonWriter writer;
        writer.value(*ours);
        auto again = korvane::parse_json(writer.text());
        if (!again.ok() || *again != *ours)
            std::abort();
        return 0;
    }
    if (!theirs.is_discarded()) {
        bool has_bom = text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
        bool has_nul = text.find('\0') != std::string_view::npos;
        if (!has_bom && !has_nul && depth_of(theirs) <= korvane::JsonTextReader::max_depth)
            std::abort();
    }
    // Every failure of a text read has a position.
    if (!ours.error().position())
        std::abort();
    return 0;
}
