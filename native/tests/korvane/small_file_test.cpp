#include "korvane/small_file.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;

void write_file(fs::path const& path, std::string const& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

struct EntryCase {
    char const* name;
    // Makes the entry at the given path in a fresh folder.
    std::function<void(fs::path const&)> make;
    std::optional<std::string> expected;
};

void PrintTo(EntryCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SmallFileEntries : public ::testing::TestWithParam<EntryCase> { };

// Each entry is read (or refused) at once: a FIFO without a writer or an
// endless device would hang the reader here instead of failing the row.
TEST_P(SmallFileEntries, ReadsOnlyASmallRegularFile)
{
    auto const& c = GetParam();
    auto path = testing::make_temp_dir(std::string("small-file-") + c.name) / "settings.json";
    c.make(path);
    EXPECT_EQ(read_small_regular_file(path, 1024), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SmallFileEntries,
    ::testing::Values(EntryCase { "regular", [](auto const& p) { write_file(p, "{\"x\": 1}"); }, "{\"x\": 1}" },
        EntryCase { "empty", [](auto const& p) { write_file(p, ""); }, "" },
        EntryCase {
            "at_the_cap", [](auto const& p) { write_file(p, std::string(1024, 'a')); }, std::string(1024, 'a') },
        EntryCase { "missing", [](auto const&) {}, std::nullopt },
        EntryCase { "over_the_cap", [](auto const& p) { write_file(p, std::string(1025, 'a')); }, std::nullopt },
        // A sparse file of 2 GiB costs nothing to make and would cost 2 GiB to read.
        EntryCase { "huge_sparse",
            [](auto const& p) {
                write_file(p, "");
                fs::resize_file(p, 2ull << 30);
            },
            std::nullopt },
        EntryCase { "directory", [](auto const& p) { fs::create_directory(p); }, std::nullopt },
        EntryCase { "fifo", [](auto const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt },
        EntryCase { "link_to_dev_zero", [](auto const& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt },
        EntryCase { "link_to_a_regular_file",
            [](auto const& p) {
                write_file(p.parent_path() / "target.json", "{}");
                fs::create_symlink(p.parent_path() / "target.json", p);
            },
            std::nullopt },
        EntryCase { "unreadable",
            [](auto const& p) {
                write_file(p, "{}");
                fs::permissions(p, fs::perms::none);
            },
            // Root reads any file; everyone else is refused.
            ::geteuid() == 0 ? std::optional<std::string>("{}") : std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace korvane
