/*
 * Checks how decoder tokens become text, timed tokens, words and sentence segments. Parameterised
 * suites cover spacing, word grouping and sentence splitting, and single tests pin token ids,
 * times and edge cases. A token list runs parallel to a list of start times in seconds. A token's
 * end is not given but derived: it is the next token's start, or 0.05 s after its own start for
 * the last one. Words and sentences then inherit these times from their first and last tokens.
 */
#include "engine/onnx/parakeet_text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace korvane::engine {

// Stays outside the unnamed namespace below, because gtest finds it by argument-dependent lookup
// in the namespace of the segment type.
void PrintTo(TranscriptionSegment const& segment, std::ostream* out)
{
    *out << "{\"" << segment.text << "\", " << segment.start << ", " << segment.end << "}";
}

// std::vector's comparison finds this by the same lookup, which lets whole segment lists be
// compared at once.
bool operator==(TranscriptionSegment const& a, TranscriptionSegment const& b)
{
    // Times are compared exactly, without a tolerance. Expected values must therefore come from
    // the same float arithmetic as the results, as in 0.32f + 0.05f.
    return a.text == b.text && a.start == b.start && a.end == b.end;
}

namespace {

// The name becomes the suffix of the test's name, so it must be unique within its suite and hold
// only letters, digits and underscores.
struct SpacingCase {
    char const* name;
    std::string text;
    std::string expected;
};

// Without this, gtest would describe a failing case by dumping the raw bytes of the struct.
void PrintTo(SpacingCase const& c, std::ostream* out)
{
    *out << korvane::testing::printed(c.text);
}

class DecodeSpacing : public ::testing::TestWithParam<SpacingCase> { };

TEST_P(DecodeSpacing, AppliesTheRule)
{
    EXPECT_EQ(apply_decode_spacing(GetParam().text), GetParam().expected);
}

// Whitespace survives, as one plain space, only directly before a word character, and whitespace
// at the very start goes in any case. In " a , b" the first space is at the start and the second
// precedes a comma, so only the one before b stays: "a, b". In "  x" the first space goes, but the
// second precedes x and stays.
INSTANTIATE_TEST_SUITE_P(Texts, DecodeSpacing,
    ::testing::Values(SpacingCase { "words_and_a_period", " Hello world.", "Hello world." },
        SpacingCase { "space_before_punctuation_goes", " a , b", "a, b" },
        SpacingCase { "space_before_a_hyphen_goes", "a -b", "a-b" },
        SpacingCase { "runs_keep_the_last_space_before_a_word", "a   b", "a b" },
        SpacingCase { "only_the_first_leading_space_goes_unconditionally", "  x", " x" },
        SpacingCase { "trailing_space_goes", "end ", "end" }, SpacingCase { "whitespace_only", " \t ", "" },
        SpacingCase { "empty", "", "" }, SpacingCase { "tab_and_newline_become_one_space", "a\t\nb", "a b" },
        SpacingCase { "no_break_space_is_whitespace", "a\u00a0b", "a b" },
        SpacingCase { "ideographic_space_is_whitespace", "\u65e5\u3000\u672c", "\u65e5 \u672c" },
        SpacingCase {
            "letters_beyond_ascii_are_word_characters", " na\u00efve \u00e9t\u00e9", "na\u00efve \u00e9t\u00e9" },
        SpacingCase { "digits_are_word_characters", "1 2", "1 2" },
        SpacingCase { "connector_punctuation_is_a_word_character", "a _b", "a _b" },
        SpacingCase { "a_combining_mark_is_a_word_character", "a \u0301", "a \u0301" },
        SpacingCase { "symbols_are_not_word_characters", "a \u2581b \u20ac", "a\u2581b\u20ac" }),
    [](auto const& info) { return info.param.name; });

// The position in this list is the token id, so ids 0 to 8 are valid.
std::vector<std::string> const vocabulary { " Hel", "lo", " world", ".", " ", " a", " ,", " b", "<blk>" };

TEST(TokenText, JoinsTokensAndFixesSpacing)
{
    // These join to " Hello world.", and the spacing rule then removes the space at the start. The
    // token list keeps its spaces.
    std::vector<int32_t> ids { 0, 1, 2, 3 };
    auto text = token_text(ids, vocabulary);
    EXPECT_EQ(text.tokens, (std::vector<std::string> { " Hel", "lo", " world", "." }));
    EXPECT_EQ(text.text, "Hello world.");
}

TEST(TokenText, PunctuationTokenWithLeadingSpace)
{
    // Joined, these give " a , b", the same input as in the spacing suite.
    std::vector<int32_t> ids { 5, 6, 7 };
    EXPECT_EQ(token_text(ids, vocabulary).text, "a, b");
}

TEST(TokenText, WhitespaceTokensOnlyGiveEmptyText)
{
    // Both tokens are still returned although nothing of them is left in the text.
    std::vector<int32_t> ids { 4, 4 };
    auto text = token_text(ids, vocabulary);
    EXPECT_EQ(text.tokens.size(), 2u);
    EXPECT_EQ(text.text, "");
}

TEST(TokenText, IdsOutsideTheTableGiveNoToken)
{
    // 9 is the first id past the table and -1 lies below it. Both are dropped without an error, so
    // the returned tokens no longer line up with the ids by index.
    std::vector<int32_t> ids { 0, 9, -1, 1 };
    auto text = token_text(ids, vocabulary);
    EXPECT_EQ(text.tokens, (std::vector<std::string> { " Hel", "lo" }));
    EXPECT_EQ(text.text, "Hello");
}

TEST(MakeTokens, EndsAtTheNextTimestampOrAfterFiftyMilliseconds)
{
    // The gap from 0.08 to 0.24 shows that the 0.05 s applies to the last token only: the middle
    // one has a later neighbour to end at.
    std::vector<std::string> tokens { " a", " ", "b" };
    std::vector<float> timestamps { 0.0f, 0.08f, 0.24f };
    auto made = make_tokens(tokens, timestamps);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].end, 0.08f);
    EXPECT_TRUE(made[1].is_space);
    EXPECT_FALSE(made[2].is_space);
    EXPECT_EQ(made[2].end, 0.24f + 0.05f);
}

TEST(MakeTokens, StopsAtTheShorterList)
{
    // "c" has no timestamp and is dropped, which makes "b" the last token and gives it the 0.05 s
    // end.
    std::vector<std::string> tokens { " a", "b", "c" };
    std::vector<float> timestamps { 0.0f, 0.08f };
    auto made = make_tokens(tokens, timestamps);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1].end, 0.08f + 0.05f);
}

// An empty word list means that grouping must yield no word at all.
struct WordsCase {
    char const* name;
    std::vector<std::string> tokens;
    std::vector<std::string> words;
};

void PrintTo(WordsCase const& c, std::ostream* out)
{
    *out << korvane::testing::printed(c.tokens);
}

class GroupTokens : public ::testing::TestWithParam<WordsCase> { };

TEST_P(GroupTokens, IntoWords)
{
    auto const& c = GetParam();
    // One time per token is needed, since make_tokens stops at the shorter list. The values
    // themselves do not matter here, as only the word texts are compared.
    std::vector<float> timestamps;
    for (size_t i = 0; i < c.tokens.size(); ++i)
        timestamps.push_back(0.08f * static_cast<float>(i));
    std::vector<std::string> texts;
    for (auto const& word : group_tokens_into_words(make_tokens(c.tokens, timestamps)))
        texts.push_back(word.text);
    EXPECT_EQ(texts, c.words);
}

// A token with a leading space or marker opens a new word, and others extend the current one. A
// token of whitespace alone is passed over without closing the word, so " Hel", " ", "lo" still
// gives "Hello". A bare marker does open a word, but its text is empty once the marker is
// stripped, so that word is dropped.
INSTANTIATE_TEST_SUITE_P(Tokens, GroupTokens,
    ::testing::Values(WordsCase { "leading_spaces_start_words", { " Hel", "lo", " world" }, { "Hello", "world" } },
        WordsCase { "first_token_without_space", { "Hel", "lo", " world" }, { "Hello", "world" } },
        WordsCase { "space_tokens_belong_to_no_word_and_split_none", { " Hel", " ", "lo" }, { "Hello" } },
        WordsCase { "marker_starts_a_word", { "a", "\u2581b" }, { "a", "b" } },
        WordsCase { "word_of_a_bare_marker_is_dropped", { "a", "\u2581", " c" }, { "a", "c" } },
        WordsCase { "punctuation_joins_its_word", { " Hi", ".", " you", "?" }, { "Hi.", "you?" } },
        WordsCase { "only_spaces", { " ", "\t" }, {} }, WordsCase { "none", {}, {} }),
    [](auto const& info) { return info.param.name; });

TEST(CreateWord, TakesTheTimesOfItsFirstAndLastToken)
{
    // The shared boundary at 0.24 must not show up in the word, which spans 0.16 to 0.29.
    std::vector<Token> tokens { { " Hel", 0.16f, 0.24f, false }, { "lo", 0.24f, 0.29f, false } };
    auto word = create_word_from_tokens(tokens);
    EXPECT_EQ(word.text, "Hello");
    EXPECT_EQ(word.start, 0.16f);
    EXPECT_EQ(word.end, 0.29f);
    EXPECT_EQ(word.tokens.size(), 2u);
}

TEST(CreateWord, StripsOneLeadingMarkerOrSpacePerToken)
{
    // The first token shrinks to a marker and a, the second to a space and b. The rest is joined
    // as it stands, without the spacing rule, so the inner space remains.
    std::vector<Token> tokens { { "\u2581\u2581a", 0, 0, false }, { "  b", 0, 0, false } };
    EXPECT_EQ(create_word_from_tokens(tokens).text, "\u2581a b");
}

TEST(Segments, TokenSegmentsEndAtTheNextToken)
{
    // Token segments keep the leading space that word segments strip.
    std::vector<std::string> tokens { " Hel", "lo" };
    std::vector<float> timestamps { 0.16f, 0.8f };
    EXPECT_EQ(token_segments(tokens, timestamps),
        (std::vector<TranscriptionSegment> { { " Hel", 0.16f, 0.8f }, { "lo", 0.8f, 0.8f + 0.05f } }));
}

TEST(Segments, WordSegments)
{
    // "Hello" ends at 0.16, where the space token starts, and not at 0.32, where the next word
    // does. The space belongs to no word but still bounds the token before it.
    std::vector<std::string> tokens { " Hel", "lo", " ", " world" };
    std::vector<float> timestamps { 0.0f, 0.08f, 0.16f, 0.32f };
    EXPECT_EQ(word_segments(tokens, timestamps),
        (std::vector<TranscriptionSegment> { { "Hello", 0.0f, 0.16f }, { "world", 0.32f, 0.32f + 0.05f } }));
}

// Expected segments include their times, so these cases check the boundaries as well as the split.
struct SentenceCase {
    char const* name;
    std::vector<std::string> tokens;
    std::vector<TranscriptionSegment> segments;
};

void PrintTo(SentenceCase const& c, std::ostream* out)
{
    *out << korvane::testing::printed(c.tokens);
}

class SentenceSegments : public ::testing::TestWithParam<SentenceCase> { };

TEST_P(SentenceSegments, SplitAtSentenceEnds)
{
    auto const& c = GetParam();
    // Each token starts at its own index in seconds, so the expected times can be read off the
    // token positions.
    std::vector<float> timestamps;
    for (size_t i = 0; i < c.tokens.size(); ++i)
        timestamps.push_back(static_cast<float>(i));
    EXPECT_EQ(sentence_segments(c.tokens, timestamps), c.segments);
}

// In the first case "." starts at 1 and ends where " How" starts, so "Hi." spans 0 to 2. A mark
// need not be the word's last character: " e" and ".g" form "e.g", which closes its sentence and
// leaves "so" to the next one.
INSTANTIATE_TEST_SUITE_P(Words, SentenceSegments,
    ::testing::Values(SentenceCase { "two_sentences", { " Hi", ".", " How", " are", " you", "?" },
                          { { "Hi.", 0.0f, 2.0f }, { "How are you?", 2.0f, 5.0f + 0.05f } } },
        SentenceCase { "words_after_the_last_end_form_a_sentence", { " Stop", "!", " then" },
            { { "Stop!", 0.0f, 2.0f }, { "then", 2.0f, 2.0f + 0.05f } } },
        SentenceCase { "no_punctuation_is_one_sentence", { " a", " b" }, { { "a b", 0.0f, 1.0f + 0.05f } } },
        SentenceCase { "mark_inside_a_word_ends_the_sentence", { " e", ".g", " so" },
            { { "e.g", 0.0f, 2.0f }, { "so", 2.0f, 2.0f + 0.05f } } },
        SentenceCase { "no_words", { " ", " " }, {} }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace korvane::engine
