/*
 * Turns vocabulary text into a table of token texts indexed by id. load_vocab reads the whole file
 * under a size cap and passes the text to parse_vocab, which checks the encoding, collects entries
 * that point into that text, and sizes the table once the highest id is known. The first failure
 * ends the work and comes back as an Io error.
 */
#include "engine/decode/tokens.h"

#include "engine/unicode.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvane::engine {

namespace {

constexpr std::string_view word_start_marker = "\u2581";

// `text` is a view into the parsed text and must not outlive it. `line` counts from 1, which
// leaves 0 free to mean "no line" in parse_vocab.
struct Entry {
    std::string_view text;
    uint64_t id;
    size_t line;
};

// An optional "+" and one or more ASCII digits, as an unsigned 64-bit number.
std::optional<uint64_t> parse_id(std::string_view field)
{
    // from_chars accepts no plus sign, so one is removed here; "++5" still fails.
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    if (field.empty())
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The end check refuses trailing characters such as "12x"; a number beyond 64 bits sets the
    // error. Either way the caller skips the line.
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

std::string replace_word_markers(std::string_view text)
{
    std::string out;
    // A marker's three bytes shrink to one space, so the input size is an upper bound.
    out.reserve(text.size());
    size_t offset = 0;
    while (offset < text.size()) {
        auto found = text.find(word_start_marker, offset);
        if (found == std::string_view::npos) {
            out.append(text.substr(offset));
            break;
        }
        out.append(text.substr(offset, found - offset));
        out.push_back(' ');
        offset = found + word_start_marker.size();
    }
    return out;
}

std::string quoted_path(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

Result<std::string> read_file(std::filesystem::path const& path)
{
    // The error number is an argument, so errno is read before building the message can change it.
    auto fail
        = [&](int error) { return TranscribeError::io("cannot read " + path.string() + ": " + std::strerror(error)); };
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return fail(errno);

    std::string content;
    char buffer[64 * 1024];
    while (true) {
        size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
        if (count > 0) {
            // Tested before appending, so the content never grows past the limit.
            if (content.size() + count > max_vocabulary_file_bytes)
                return TranscribeError::io(
                    path.string() + " is larger than " + std::to_string(max_vocabulary_file_bytes >> 20) + " MiB");
            content.append(buffer, count);
        }
        // A short read means end of file or an error, and only ferror tells them apart. EIO stands
        // in when errno was left at 0.
        if (count < sizeof buffer) {
            if (std::ferror(file.get()))
                return fail(errno ? errno : EIO);
            break;
        }
    }
    return content;
}

} // namespace

Result<Vocabulary> parse_vocab(std::string_view text, std::string_view source)
{
    // The line number is counted only on failure, from the newlines before the bad byte.
    if (auto bad = first_invalid_utf8(text)) {
        size_t line = 1;
        for (size_t i = 0; i < *bad; ++i)
            line += text[i] == '\n';
        return TranscribeError::io(std::string(source) + ": line " + std::to_string(line) + " is not valid UTF-8");
    }

    std::vector<Entry> entries;
    std::optional<uint64_t> blank;
    uint64_t highest = 0;
    size_t line_number = 0;
    size_t offset = 0;
    while (offset < text.size()) {
        auto newline = text.find('\n', offset);
        auto line = text.substr(offset, newline == std::string_view::npos ? std::string_view::npos : newline - offset);
        // A final newline opens no extra line, and a last line without one is still read.
        offset = newline == std::string_view::npos ? text.size() : newline + 1;
        ++line_number;

        line = trim_white_space_end(line);
        // The token ends at the first space and the id at the next: "the 5 x" gives "the" and 5.
        // Two spaces in a row leave an empty id field, so that line is skipped.
        auto space = line.find(' ');
        if (space == std::string_view::npos)
            continue;
        auto token = line.substr(0, space);
        auto rest = line.substr(space + 1);
        auto id = parse_id(rest.substr(0, rest.find(' ')));
        if (!id)
            continue;
        // Checked before the id can influence the size of the tables below.
        if (*id > max_vocabulary_id)
            return TranscribeError::io(std::string(source) + ": line " + std::to_string(line_number) + " has id "
                + std::to_string(*id) + ", above the largest supported id " + std::to_string(max_vocabulary_id));

        // If several lines name "<blk>" under different ids, the last one counts.
        if (token == "<blk>")
            blank = *id;
        highest = std::max(highest, *id);
        entries.push_back({ token, *id, line_number });
    }

    Vocabulary vocabulary;
    // Text without a usable entry still gives one empty token, since `highest` stays 0.
    vocabulary.tokens.resize(highest + 1);
    std::vector<size_t> line_of(highest + 1, 0);
    for (auto const& entry : entries) {
        // A nonzero value is the line that already claimed this id.
        if (auto first = line_of[entry.id])
            return TranscribeError::io(std::string(source) + ": line " + std::to_string(entry.line) + " repeats id "
                + std::to_string(entry.id) + " of line " + std::to_string(first));
        line_of[entry.id] = entry.line;
        vocabulary.tokens[entry.id] = replace_word_markers(entry.text);
    }
    if (blank)
        vocabulary.blank_id = static_cast<int32_t>(*blank);
    return vocabulary;
}

Result<Vocabulary> load_vocab(std::filesystem::path const& path, LogSink* log)
{
    auto content = read_file(path);
    if (!content)
        return content.error();
    auto vocabulary = parse_vocab(content.value(), path.string());
    if (vocabulary && log)
        log->write(LogLevel::Info,
            "Loaded " + std::to_string(vocabulary->tokens.size()) + " vocab tokens from " + quoted_path(path.string()));
    return vocabulary;
}

} // namespace korvane::engine
