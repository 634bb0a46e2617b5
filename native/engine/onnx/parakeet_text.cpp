/*
 * Turns decoded token ids into readable text, and tokens with their start times into timed
 * segments. token_text looks ids up in the vocabulary and fixes the spacing of the joined string.
 * The segment builders pair token i with timestamp i: token_segments stops there, while
 * word_segments and sentence_segments first group the tokens into words, and a sentence is then a
 * run of those words. The functions share no state.
 */
#include "engine/onnx/parakeet_text.h"

#include "engine/unicode.h"

namespace korvane::engine {

namespace {

constexpr std::string_view word_start_marker = "\u2581";

bool starts_word(std::string_view text)
{
    return text.starts_with(' ') || text.starts_with(word_start_marker);
}

float token_end(std::span<float const> timestamps, size_t i)
{
    // A token ends where the next timestamp begins, so the times 0.40 and 0.72 give the ends 0.72
    // and 0.77. `i` must be a valid index into `timestamps`.
    return i + 1 < timestamps.size() ? timestamps[i + 1] : timestamps[i] + last_token_seconds;
}

std::string join_word_texts(std::span<Word const> words)
{
    std::string joined;
    for (auto const& word : words) {
        if (word.text.empty())
            continue;
        if (!joined.empty())
            joined.push_back(' ');
        joined += word.text;
    }
    return joined;
}

bool ends_sentence(std::string_view text)
{
    // A mark anywhere in the word counts, so "3.5" closes a sentence just as "done." does.
    return text.find_first_of(".!?") != std::string_view::npos;
}

} // namespace

TokenText token_text(std::span<int32_t const> ids, std::vector<std::string> const& vocabulary)
{
    TokenText result;
    std::string joined;
    for (int32_t id : ids) {
        if (id < 0 || static_cast<size_t>(id) >= vocabulary.size())
            continue;
        result.tokens.push_back(vocabulary[static_cast<size_t>(id)]);
        joined += vocabulary[static_cast<size_t>(id)];
    }
    // Spacing is fixed on the joined string because the rule looks at the character after a space,
    // which may belong to the next token.
    result.text = apply_decode_spacing(joined);
    return result;
}

std::string apply_decode_spacing(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t offset = 0;
    while (offset < text.size()) {
        size_t start = offset;
        char32_t c = next_code_point(text, offset);
        if (!is_white_space(c)) {
            out.append(text.substr(start, offset - start));
            continue;
        }
        if (start == 0)
            continue;
        // The only boundary right after whitespace is before a word character.
        size_t next = offset;
        // The lookahead moves a copy of the offset, so the loop still handles that code point
        // itself. In " hello , world" the space at offset 0 and the one before the comma go, and
        // the one before "w" stays, giving "hello, world".
        if (next < text.size() && is_word_character(next_code_point(text, next)))
            out.push_back(' ');
    }
    return out;
}

std::vector<Token> make_tokens(std::span<std::string const> tokens, std::span<float const> timestamps)
{
    std::vector<Token> out;
    // With more timestamps than tokens, the last token still ends at the timestamp after its own,
    // not after last_token_seconds.
    size_t count = std::min(tokens.size(), timestamps.size());
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back({ tokens[i], timestamps[i], token_end(timestamps, i), is_blank(tokens[i]) });
    return out;
}

// Joins " he" and "llo" into "hello" by taking at most one leading marker or space off each piece;
// the stored tokens keep their unstripped text.
Word create_word_from_tokens(std::span<Token const> tokens)
{
    std::string text;
    for (auto const& token : tokens) {
        std::string_view piece = token.text;
        if (piece.starts_with(word_start_marker))
            piece.remove_prefix(word_start_marker.size());
        else if (piece.starts_with(' '))
            piece.remove_prefix(1);
        text += piece;
    }
    Word word;
    word.text = std::string(trim_white_space(text));
    word.tokens.assign(tokens.begin(), tokens.end());
    word.start = tokens.front().start;
    word.end = tokens.back().end;
    return word;
}

std::vector<Word> group_tokens_into_words(std::span<Token const> tokens)
{
    std::vector<Word> words;
    // Space tokens belong to no word but do not end one, so a group is not
    // always a contiguous run of `tokens`.
    std::vector<Token> group;
    auto close_group = [&] {
        if (group.empty())
            return;
        auto word = create_word_from_tokens(group);
        // A group holding just the marker has no text left after stripping, so it yields no word.
        if (!word.text.empty())
            words.push_back(std::move(word));
        group.clear();
    };
    for (auto const& token : tokens) {
        if (token.is_space)
            continue;
        // The group is closed before the new token joins it. For the first token the group is
        // still empty, so closing does nothing, and leading tokens without a marker form a word
        // too.
        if (starts_word(token.text))
            close_group();
        group.push_back(token);
    }
    // No later word start closes the last group.
    close_group();
    return words;
}

std::vector<TranscriptionSegment> token_segments(std::span<std::string const> tokens, std::span<float const> timestamps)
{
    std::vector<TranscriptionSegment> segments;
    size_t count = std::min(tokens.size(), timestamps.size());
    segments.reserve(count);
    for (size_t i = 0; i < count; ++i)
        segments.push_back({ tokens[i], timestamps[i], token_end(timestamps, i) });
    return segments;
}

std::vector<TranscriptionSegment> word_segments(std::span<std::string const> tokens, std::span<float const> timestamps)
{
    auto all_tokens = make_tokens(tokens, timestamps);
    std::vector<TranscriptionSegment> segments;
    for (auto const& word : group_tokens_into_words(all_tokens)) {
        if (!is_blank(word.text))
            segments.push_back({ word.text, word.start, word.end });
    }
    return segments;
}

std::vector<TranscriptionSegment> sentence_segments(
    std::span<std::string const> tokens, std::span<float const> timestamps)
{
    auto all_tokens = make_tokens(tokens, timestamps);
    auto words = group_tokens_into_words(all_tokens);
    std::vector<TranscriptionSegment> segments;
    if (words.empty())
        return segments;

    size_t sentence_start = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        // The last word closes a sentence even without a mark, so "Hi.", "how", "are" give the
        // sentences "Hi." and "how are".
        if (!ends_sentence(words[i].text) && i + 1 < words.size())
            continue;
        auto sentence = std::span<Word const>(words).subspan(sentence_start, i + 1 - sentence_start);
        auto text = join_word_texts(sentence);
        if (!text.empty())
            segments.push_back({ std::move(text), sentence.front().start, sentence.back().end });
        sentence_start = i + 1;
    }
    if (segments.empty()) {
        auto text = join_word_texts(words);
        if (!text.empty())
            segments.push_back({ std::move(text), words.front().start, words.back().end });
    }
    std::erase_if(segments, [](auto const& segment) { return is_blank(segment.text); });
    return segments;
}

} // namespace korvane::engine
