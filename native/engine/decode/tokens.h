#pragma once

#include "engine/error.h"
#include "engine/log.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::engine {

// A model's token texts by token id, with U+2581 already turned into a space.
struct Vocabulary {
    // highest id + 1 entries; ids no line names hold the empty string.
    std::vector<std::string> tokens;
    // The id of "<blk>", when the file names it.
    std::optional<int32_t> blank_id;
};

// Bounds that keep a damaged vocabulary file from costing a giant allocation.
// Real vocabularies hold about ten thousand tokens in a few hundred kilobytes.
inline constexpr uint64_t max_vocabulary_id = (uint64_t { 1 } << 20) - 1;
inline constexpr uint64_t max_vocabulary_file_bytes = uint64_t { 16 } << 20;

// Reads "vocab.txt": one "<token text> <id>" entry per line. Malformed lines
// are skipped; unreadable or non-UTF-8 files, ids above max_vocabulary_id and
// ids named by two lines fail with an Io error.
Result<Vocabulary> load_vocab(std::filesystem::path const& path, LogSink* log = nullptr);

// The same over text already read; `source` names the file in error messages.
Result<Vocabulary> parse_vocab(std::string_view text, std::string_view source);

} // namespace korvane::engine
