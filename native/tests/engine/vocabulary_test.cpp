/*
 * Checks that lines of a token, a space and an id become a table indexed by id, with the blank's
 * id kept beside it. The parse tests pass text directly, along with a file name that reappears in
 * error messages. The load tests go through real files in a folder of their own. Malformed lines
 * are skipped, whereas repeated ids, ids above the limit, invalid UTF-8 and unreadable or
 * oversized files give an error whose exact message is compared.
 */
#include "engine/decode/tokens.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace korvane::engine {
namespace {

// The size is the largest id plus one, and it is 1 even when no line yields an entry.
struct VocabCase {
    char const* name;
    std::string text;
    size_t size;
    std::optional<int32_t> blank;
    std::map<size_t, std::string> entries; // ids to check; every other id must be empty
};

void PrintTo(VocabCase const& c, std::ostream* out)
{
    *out << korvane::testing::printed(c.text);
}

class ParseVocab : public ::testing::TestWithParam<VocabCase> { };

TEST_P(ParseVocab, BuildsTheTable)
{
    auto const& c = GetParam();
    auto vocabulary = parse_vocab(c.text, "vocab.txt");
    // Stops the test here on failure, since the lines below dereference the result.
    ASSERT_TRUE(vocabulary) << vocabulary.error().display();
    EXPECT_EQ(vocabulary->tokens.size(), c.size);
    EXPECT_EQ(vocabulary->blank_id, c.blank);
    // Walks the whole table and not just the listed entries, so a token stored under a wrong id is
    // noticed too.
    for (size_t id = 0; id < vocabulary->tokens.size(); ++id) {
        auto expected = c.entries.count(id) ? c.entries.at(id) : std::string();
        EXPECT_EQ(vocabulary->tokens[id], expected) << "id " << id;
    }
}

// In the malformed case only "plus +4" and "ok 1" count, so the table has 5 entries. "two  7"
// fails because the second space leaves the id field empty. The overflow id does not fit 64 bits
// and is skipped, unlike the 64-bit maximum in the reject suite, which is an error. A marker
// before <blk> prevents a match, so that token is stored as " <blk>" and no blank id is set.
INSTANTIATE_TEST_SUITE_P(Lines, ParseVocab,
    ::testing::Values(
        VocabCase { "blank_last", "a 0\nb 1\n<blk> 2\n", 3, 2, { { 0, "a" }, { 1, "b" }, { 2, "<blk>" } } },
        VocabCase { "blank_missing", "a 0\nb 1\n", 2, std::nullopt, { { 0, "a" }, { 1, "b" } } },
        VocabCase {
            "word_marker_becomes_space", "\u2581the 1\nx\u2581y 0", 2, std::nullopt, { { 0, "x y" }, { 1, " the" } } },
        VocabCase { "ids_out_of_order", "c 2\na 0\n<blk> 3\nb 1", 4, 3,
            { { 0, "a" }, { 1, "b" }, { 2, "c" }, { 3, "<blk>" } } },
        VocabCase { "gaps_stay_empty", "a 0\nd 3\n<blk> 5\n", 6, 5, { { 0, "a" }, { 3, "d" }, { 5, "<blk>" } } },
        VocabCase { "later_blank_line_wins", "<blk> 1\n<blk> 2\n", 3, 2, { { 1, "<blk>" }, { 2, "<blk>" } } },
        VocabCase {
            "blank_is_tested_before_the_marker_is_replaced", "\u2581<blk> 1\n", 2, std::nullopt, { { 1, " <blk>" } } },
        VocabCase { "malformed_lines_are_skipped",
            "nospace\nneg -1\nletters x1\nempty \ntwo  7\nhex 0x5\nplus +4\noverflow 99999999999999999999\nok 1\n", 5,
            std::nullopt, { { 1, "ok" }, { 4, "plus" } } },
        VocabCase { "fields_after_the_id_are_ignored", "a 1 extra fields\n", 2, std::nullopt, { { 1, "a" } } },
        VocabCase { "leading_space_gives_an_empty_token", " 1\nb 0\n", 2, std::nullopt, { { 0, "b" } } },
        VocabCase { "crlf_and_trailing_whitespace", "a 0\r\nb 1 \t\r\nc 2\u3000\r\n", 3, std::nullopt,
            { { 0, "a" }, { 1, "b" }, { 2, "c" } } },
        VocabCase { "no_final_newline", "a 0\nb 1", 2, std::nullopt, { { 0, "a" }, { 1, "b" } } },
        VocabCase { "empty_file", "", 1, std::nullopt, {} },
        VocabCase { "unicode_tokens", "\u2581na\u00efve 0\n\u65e5\u672c 1\n", 2, std::nullopt,
            { { 0, " na\u00efve" }, { 1, "\u65e5\u672c" } } }),
    [](auto const& info) { return info.param.name; });

TEST(ParseVocab, BlankOnTheLastLineSizesTheTable)
{
    // The id alone sets the size: 1024 gives 1025 entries, with ids 2 to 1023 left empty. The
    // missing final newline must not lose the line.
    auto vocabulary = parse_vocab("a 0\nb 1\n<blk> 1024", "vocab.txt");
    ASSERT_TRUE(vocabulary);
    EXPECT_EQ(vocabulary->tokens.size(), 1025u);
    EXPECT_EQ(vocabulary->blank_id, 1024);
}

// The message is compared in full, including the file name and the line number, which counts from
// 1.
struct BadVocabCase {
    char const* name;
    std::string text;
    std::string message;
};

void PrintTo(BadVocabCase const& c, std::ostream* out)
{
    *out << korvane::testing::printed(c.text);
}

class RejectVocab : public ::testing::TestWithParam<BadVocabCase> { };

TEST_P(RejectVocab, FailsWithAClearIoError)
{
    auto const& c = GetParam();
    auto vocabulary = parse_vocab(c.text, "vocab.txt");
    // Reading the error below needs a failed result, so a success ends the test here.
    ASSERT_FALSE(vocabulary);
    EXPECT_EQ(vocabulary.error().kind(), TranscribeError::Kind::Io);
    EXPECT_EQ(vocabulary.error().display(), c.message);
}

// 1048576 is the first id past the limit. The byte cases are a byte that UTF-8 never uses, a
// two-byte form of "/", the surrogate U+D800 and a three-byte sequence cut after two. The last has
// no id and would otherwise be skipped as malformed, so the encoding must be checked first.
INSTANTIATE_TEST_SUITE_P(Files, RejectVocab,
    ::testing::Values(BadVocabCase { "duplicate_id", "a 0\nb 1\nc 1\n", "vocab.txt: line 3 repeats id 1 of line 2" },
        BadVocabCase { "huge_id", "a 0\nb 18446744073709551615\n",
            "vocab.txt: line 2 has id 18446744073709551615, above the largest supported id 1048575" },
        BadVocabCase { "just_past_the_bound", "a 1048576\n",
            "vocab.txt: line 1 has id 1048576, above the largest supported id 1048575" },
        BadVocabCase { "invalid_utf8", "a 0\nb 1\n\xff 2\n", "vocab.txt: line 3 is not valid UTF-8" },
        BadVocabCase { "overlong_encoding", "\xc0\xaf 0\n", "vocab.txt: line 1 is not valid UTF-8" },
        BadVocabCase { "encoded_surrogate", "a 0\n\xed\xa0\x80 1\n", "vocab.txt: line 2 is not valid UTF-8" },
        BadVocabCase { "truncated_sequence", "a 0\n\xe6\x97", "vocab.txt: line 2 is not valid UTF-8" }),
    [](auto const& info) { return info.param.name; });

TEST(ParseVocab, LargestSupportedIdLoads)
{
    // The counterpart of the case just past the bound: a single line is enough to make a table of
    // 1048576 entries.
    auto vocabulary = parse_vocab("<blk> 1048575\n", "vocab.txt");
    ASSERT_TRUE(vocabulary) << vocabulary.error().display();
    EXPECT_EQ(vocabulary->tokens.size(), max_vocabulary_id + 1);
}

class LoadVocab : public ::testing::Test {
protected:
    // Empties and recreates the folder on every call, so a test must call it once and before it
    // writes anything. Naming the folder after the running test keeps tests from touching each
    // other's files and clears leftovers of an earlier run.
    std::filesystem::path folder()
    {
        auto path = std::filesystem::path(KORVANE_BUILD_DIR) / "test-tmp" / "vocab"
            / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }
};

TEST_F(LoadVocab, ReadsAFile)
{
    auto path = folder() / "vocab.txt";
    // Binary mode writes the CRLF bytes unchanged. The temporary stream is destroyed at the end of
    // this statement, so the file is flushed and closed before it is loaded.
    std::ofstream(path, std::ios::binary) << "\u2581Hel 0\r\nlo 1\r\n<blk> 2\r\n";
    auto vocabulary = load_vocab(path);
    ASSERT_TRUE(vocabulary) << vocabulary.error().display();
    EXPECT_EQ(vocabulary->tokens, (std::vector<std::string> { " Hel", "lo", "<blk>" }));
    EXPECT_EQ(vocabulary->blank_id, 2);
}

TEST_F(LoadVocab, MissingFileIsAnIoError)
{
    // The folder exists but the file is never created, so only the file itself is missing.
    auto path = folder() / "vocab.txt";
    auto vocabulary = load_vocab(path);
    ASSERT_FALSE(vocabulary);
    EXPECT_EQ(vocabulary.error().kind(), TranscribeError::Kind::Io);
    EXPECT_EQ(vocabulary.error().display(), "cannot read " + path.string() + ": No such file or directory");
}

TEST_F(LoadVocab, FolderInPlaceOfTheFileIsAnIoError)
{
    // The path exists, so the failure must come from its being a directory.
    auto path = folder();
    auto vocabulary = load_vocab(path);
    ASSERT_FALSE(vocabulary);
    EXPECT_EQ(vocabulary.error().display(), "cannot read " + path.string() + ": Is a directory");
}

TEST_F(LoadVocab, OversizedFileIsRefused)
{
    // The inner block closes the stream, so that the file has its full size when it is loaded.
    auto path = folder() / "vocab.txt";
    {
        std::ofstream out(path, std::ios::binary);
        // With the newline a line has 1024 bytes. It holds no space, so the parser would merely
        // skip it, and only the size check can refuse this file.
        std::string line(1023, 'x');
        line += '\n';
        // The "<=" adds one more line once the limit is reached: for 16 MiB that is 16385 lines
        // instead of 16384.
        for (size_t written = 0; written <= max_vocabulary_file_bytes; written += line.size())
            out << line;
    }
    auto vocabulary = load_vocab(path);
    ASSERT_FALSE(vocabulary);
    EXPECT_EQ(vocabulary.error().display(), path.string() + " is larger than 16 MiB");
}

} // namespace
} // namespace korvane::engine
