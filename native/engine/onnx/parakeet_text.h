#pragma once

#include "engine/onnx/parakeet.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Turning decoded token ids into text, words and sentence segments.
namespace korvane::engine {

struct Token {
    std::string text;
    float start { 0 };
    float end { 0 };
    bool is_space { false }; // the text is empty or whitespace only
};

struct Word {
    std::string text;
    std::vector<Token> tokens;
    float start { 0 };
    float end { 0 };
};

struct TokenText {
    std::vector<std::string> tokens;
    std::string text;
};

// Seconds a last token lasts when no later timestamp ends it.
inline constexpr float last_token_seconds = 0.05f;

// The vocabulary text of each id (ids outside the table give none), and their
// concatenation with the spacing fixed by apply_decode_spacing.
TokenText token_text(std::span<int32_t const> ids, std::vector<std::string> const& vocabulary);

// The decoder's spacing rule, the expression \A\s|\s\B|(\s)\b with Unicode
// classes: whitespace before a word character becomes one space; whitespace
// at the start, before punctuation, before more whitespace or at the end goes.
std::string apply_decode_spacing(std::string_view text);

// One Token per index below the smaller of the two counts.
std::vector<Token> make_tokens(std::span<std::string const> tokens, std::span<float const> timestamps);
std::vector<Word> group_tokens_into_words(std::span<Token const> tokens);
// `tokens` must not be empty.
Word create_word_from_tokens(std::span<Token const> tokens);

std::vector<TranscriptionSegment> token_segments(
    std::span<std::string const> tokens, std::span<float const> timestamps);
std::vector<TranscriptionSegment> word_segments(std::span<std::string const> tokens, std::span<float const> timestamps);
std::vector<TranscriptionSegment> sentence_segments(
    std::span<std::string const> tokens, std::span<float const> timestamps);

} // namespace korvane::engine
