/*
 * Checks how files dropped on the window are read: a path has to be recorded in the registry
 * first, and reading then yields a name, a content type and the bytes for each path, or one
 * message for the whole call. The tests cover paths that are refused, the byte limit shared by all
 * files of a call, the type derived from the name, and the command that wraps it all. Each test
 * gets its own temporary directory and registry, so a drop recorded in one is unknown in the next.
 */
#include "lib/commands/dropped_files.h"

#include "base/text.h"

#include "lib/commands/service_command_fixture.h"
#include "lib/dropped_file_registry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The temporary stream is closed at the end of its statement, so the bytes are on file before the
// path is returned.
std::string write_file(fs::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Turns each char into an unsigned byte, so "\x89" compares as 137 even where char is signed.
std::vector<std::uint8_t> bytes_of(std::string const& text)
{
    return { text.begin(), text.end() };
}

class DroppedFilesTest : public ::testing::Test {
protected:
    // Reported as dropped, like every path the shell hands over.
    std::string dropped(std::string const& path)
    {
        registry.record_drop({ path });
        return path;
    }

    fs::path dir = testing::make_temp_dir("dropped-files");
    DroppedFileRegistry registry;
};

TEST_F(DroppedFilesTest, ReadsEachDroppedPathOrNamesWhyNot)
{
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so this name cannot be passed on as
    // text.
    std::string const bad_name = "bad\xFF\xFEname.pdf";
    // The folder and the pipe exist but are not regular files. A plain open of a pipe for reading
    // waits for a writer, so the type has to be checked before opening.
    fs::create_directory(dir / "folder");
    ::mkfifo((dir / "pipe").c_str(), 0600);
    struct Case {
        std::string path;
        // The payload's name, type and bytes, or the message.
        std::string name;
        std::string content_type;
        std::string bytes;
        // Empty when the read should succeed; the loop below chooses its checks by this.
        std::string error;
    };
    // The explicit length 6 keeps the zero byte inside the PNG text (0x89, P, N, G, 0, 0xFF);
    // without it the string would end after four bytes. The space after "binary.PNG " stays in the
    // reported name but is ignored for the type. A path ending in a slash has no last part, so its
    // message shows the whole path.
    std::vector<Case> const cases = {
        { dropped(write_file(dir / "notes.md", "# Notes\n")), "notes.md", "text/markdown", "# Notes\n", "" },
        { dropped(write_file(dir / "empty.csv", "")), "empty.csv", "text/csv", "", "" },
        { dropped(write_file(dir / "binary.PNG ", std::string("\x89PNG\0\xFF", 6))), "binary.PNG ", "image/png",
            std::string("\x89PNG\0\xFF", 6), "" },
        { dropped(write_file(dir / "plain.TXT", "text")), "plain.TXT", "application/octet-stream", "text", "" },
        // A name that is not UTF-8 is not passed on.
        { dropped(write_file(dir / bad_name, "%PDF")), "dropped-file", "application/octet-stream", "%PDF", "" },
        { dropped((dir / "folder").string()), "", "", "", "folder is not a file." },
        { dropped((dir / "missing.md").string()), "", "", "", "missing.md is not a file." },
        { dropped((dir / "pipe").string()), "", "", "", "pipe is not a file." },
        { dropped((dir / "folder").string() + "/"), "", "", "", (dir / "folder").string() + "/ is not a file." },
        // A file that exists but was never dropped on the window is not read.
        { write_file(dir / "secret.json", "{}"), "", "", "", "secret.json is not a file." },
        { "/etc/hostname", "", "", "", "hostname is not a file." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        auto read = read_dropped_files(registry, { c.path });
        if (c.error.empty()) {
            ASSERT_TRUE(read) << read.error();
            ASSERT_EQ(read->size(), 1u);
            EXPECT_EQ((*read)[0].name, c.name);
            EXPECT_EQ((*read)[0].content_type, c.content_type);
            EXPECT_EQ((*read)[0].bytes, bytes_of(c.bytes));
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.error);
        }
    }

    // A failure on a name that is not UTF-8 names the whole path, made valid.
    std::string bad_folder = (dir / ("sub\xFF")).string();
    fs::create_directory(bad_folder);
    auto failed = read_dropped_files(registry, { dropped(bad_folder) });
    ASSERT_FALSE(failed);
    // The one bad byte 0xFF becomes EF BF BD, the UTF-8 form of the replacement character U+FFFD.
    EXPECT_EQ(failed.error(), dir.string() + "/sub\xEF\xBF\xBD is not a file.");
    EXPECT_TRUE(is_valid_utf8(failed.error()));
}

TEST_F(DroppedFilesTest, TheFirstFailureEndsTheCall)
{
    std::string first = dropped(write_file(dir / "a.md", "a"));
    // An empty list is a success with no payloads, not an error.
    auto none = read_dropped_files(registry, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // The first path is readable, yet the result holds only the error: payloads already read are
    // not handed back.
    auto read = read_dropped_files(registry, { first, dropped((dir / "gone.md").string()), first });
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "gone.md is not a file.");

    // A file whose read fails: the kernel refuses reading a process's memory at address 0.
    if (fs::exists("/proc/self/mem")) {
        auto unreadable = read_dropped_files(registry, { first, dropped("/proc/self/mem") });
        ASSERT_FALSE(unreadable);
        // Only the start is compared, since the reason after the colon comes from the system.
        EXPECT_TRUE(unreadable.error().starts_with("Unable to read mem: ")) << unreadable.error();
    }
}

TEST_F(DroppedFilesTest, ReadingStopsAtTheLimitOfTheCall)
{
    std::string six = dropped(write_file(dir / "six.bin", "123456"));
    std::string four = dropped(write_file(dir / "four.bin", "1234"));
    std::string five = dropped(write_file(dir / "five.bin", "12345"));

    // 6 + 4 bytes is exactly the limit of 10, which is still allowed.
    auto exact = read_dropped_files(registry, { six, four }, 10);
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size(), 2u);

    // 6 + 5 = 11 goes over. Either file would fit alone, so the limit counts the whole call, and
    // the message names the file that crossed it.
    auto over = read_dropped_files(registry, { six, five }, 10);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "five.bin is too large: dropped files are read up to 10 bytes at a time.");

    // Files whose size is not known ahead (of /proc) are cut at the limit too.
    if (fs::exists("/proc/self/status")) {
        // Files of /proc report a size of 0, so a check of the size alone would let this one
        // through; the limit has to hold while reading as well.
        auto proc = read_dropped_files(registry, { dropped("/proc/self/status") }, 16);
        ASSERT_FALSE(proc);
        EXPECT_EQ(proc.error(), "status is too large: dropped files are read up to 16 bytes at a time.");
    }
    // The default is 104857600 bytes.
    EXPECT_EQ(dropped_files_read_limit, 100u * 1024 * 1024);
}

TEST(DroppedFileContentType, FollowsTheSuffixOfTheTrimmedLowerCaseName)
{
    struct Case {
        char const* name;
        char const* content_type;
    };
    // Only the last suffix counts, so "archive.md.bak" is not Markdown, while ".md" is all suffix
    // and does count. "pdf" has no dot and falls back to the general type. The bytes E2 80 83 are
    // the em space U+2003, so trimming goes beyond ASCII blanks.
    for (auto const& c : {
             Case { "data.csv", "text/csv" },
             Case { "README.md", "text/markdown" },
             Case { ".md", "text/markdown" },
             Case { "notes.markdown", "text/markdown" },
             Case { "page.mdx", "text/markdown" },
             Case { "index.HTML", "text/html" },
             Case { "old.htm", "text/html" },
             Case { "config.json", "application/json" },
             Case { "ci.yaml", "application/yaml" },
             Case { "ci.YML", "application/yaml" },
             Case { "logo.png", "image/png" },
             Case { "photo.jpg", "image/jpeg" },
             Case { "photo.JPEG", "image/jpeg" },
             Case { "anim.gif", "image/gif" },
             Case { "pic.webp", "image/webp" },
             Case { "Report.PDF ", "application/pdf" },
             Case { "\t report.pdf\xE2\x80\x83", "application/pdf" },
             Case { "letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
             Case { "sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" },
             Case { "deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation" },
             Case { "plain.TXT", "application/octet-stream" },
             Case { "archive.md.bak", "application/octet-stream" },
             Case { "pdf", "application/octet-stream" },
             Case { "", "application/octet-stream" },
             Case { "dropped-file", "application/octet-stream" },
         }) {
        EXPECT_EQ(infer_dropped_file_content_type(c.name), c.content_type) << '"' << c.name << '"';
    }
}

TEST(DroppedFileRegistry, KnowsOnlyThePathsReportedByteForByte)
{
    DroppedFileRegistry registry;
    EXPECT_FALSE(registry.was_dropped("/tmp/a.md"));
    registry.record_drop({ "/tmp/a.md", "/tmp/b c.md" });
    // A second report adds to the first; the paths recorded before it are still known below.
    registry.record_drop({ "/tmp/d.md" });
    EXPECT_TRUE(registry.was_dropped("/tmp/a.md"));
    EXPECT_TRUE(registry.was_dropped("/tmp/b c.md"));
    EXPECT_TRUE(registry.was_dropped("/tmp/d.md"));
    // Several of these could lead to the same file, but paths are compared as text, without
    // normalizing, trimming or folding case.
    for (char const* other : { "/tmp//a.md", "/tmp/./a.md", "/tmp/x/../a.md", "/tmp/A.md", "/tmp/a.md ", "tmp/a.md" })
        EXPECT_FALSE(registry.was_dropped(other)) << other;
}

TEST_F(DroppedFilesTest, TheCommandAnswersPayloadsOrAPlainText)
{
    testing::ServiceCommands commands("http://127.0.0.1:9/v1");
    std::string path = write_file(dir / "q3.json", "{}");
    // Recorded in the registry that the commands use. The fixture's own registry is a separate
    // object, so its dropped() helper would not help here.
    commands.dropped_files().record_drop({ path });

    auto read = commands.call("korvane_read_dropped_files", { { "paths", { path } } });
    ASSERT_TRUE(read.ok) << read.value().dump();
    // The bytes travel as an array of numbers: 123 is "{" and 125 is "}".
    EXPECT_EQ(read.value(), json::parse(R"([{"name":"q3.json","contentType":"application/json","bytes":[123,125]}])"));

    auto empty = commands.call("korvane_read_dropped_files", { { "paths", json::array() } });
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.value(), json::array());

    // The first path was dropped and the second was not, so the whole call is refused. The error
    // is a bare string, not an object with a code and a status.
    auto refused = commands.call("korvane_read_dropped_files", { { "paths", { path, "/etc/passwd" } } });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value(), "passwd is not a file.");

    // A string where a list is expected fails while the arguments are decoded, which is why the
    // message names the argument and the command instead of a file.
    auto bad = commands.call("korvane_read_dropped_files", { { "paths", "q3.json" } });
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(
        bad.value().get<std::string>().starts_with("invalid args `paths` for command `korvane_read_dropped_files`: "));
}

} // namespace
} // namespace korvane
