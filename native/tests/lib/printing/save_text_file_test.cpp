/*
 * Checks how text is saved through a file dialog, from the suggested name to the bytes on disk.
 * Two tables cover the pure helpers that clean the file name and choose the dialog's filter. The
 * fixture then calls save_text_file with a fake dialog: a test sets its answer first, nullopt for
 * a cancel or a location for a choice, and afterwards reads the options it was shown and the file
 * written. The last test sends the same work through the command table and its pools, to check
 * argument parsing and the reply values.
 */
#include "lib/printing/save_text_file.h"

#include "fakes/fake_print_host.h"
#include "lib/command_table.h"
#include "lib/commands/documents_print.h"
#include "lib/printing/print_document.h"
#include "support/test_support.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>

namespace korvane {
namespace {

using testing::FakeDialogs;

std::string read_file(std::filesystem::path const& path)
{
    // Binary mode keeps line ends and zero bytes as written. A missing file reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Repeats a whole string, which an accented letter of two bytes needs; the std::string fill
// constructor repeats a single char.
std::string repeat(std::string const& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One call of the name clean-up. The first field is the suffix of the test's name, so it must be
// unique and hold just letters, digits and underscores.
struct NameCase {
    char const* name;
    std::string filename;
    std::string extension;
    std::string expected;
};

void PrintTo(NameCase const& c, std::ostream* out)
{
    *out << testing::printed(c.filename) << ", " << testing::printed(c.extension);
}

class SanitizeSaveFilename : public ::testing::TestWithParam<NameCase> { };

TEST_P(SanitizeSaveFilename, GivesTheDialogsDefaultName)
{
    auto const& c = GetParam();
    EXPECT_EQ(sanitize_save_filename(c.filename, c.extension), c.expected);
}

// The extension is used just for the "document" fallback and is not added to a name that lacks it:
// "a  b--c" stays as it is. Dots, dashes and blanks are stripped from both ends, so "-.md" leaves
// "md". The cut keeps 120 characters and nothing is trimmed after it; in the last case 60 + 40 + 1
// leaves room for 19 of the 80 y, though the accented letters take two bytes each. Literals are
// split where the next letter would be read as a hex digit.
INSTANTIATE_TEST_SUITE_P(Names, SanitizeSaveFilename,
    ::testing::Values(NameCase { "plain", "Q3 plan.md", "md", "Q3 plan.md" },
        NameCase { "only_dots_keeps_extension_case", "...", ".HTML", "document.HTML" },
        NameCase { "accented_letters", "R\xC3\xA9sum\xC3\xA9.md", "md", "R-sum-.md" },
        NameCase { "unicode_white_space",
            "a\xC2\xA0"
            "b\xE2\x80\x83"
            "c\td\ne\xE3\x80\x80"
            "f.md",
            "md", "a b c d e f.md" },
        NameCase { "runs_not_collapsed", "a  b--c", "md", "a  b--c" },
        NameCase { "ends_stripped", " -.report.- ", "md", "report" },
        NameCase { "question_marks_from_the_page", "-.md", "md", "md" },
        NameCase { "symbols_only", "***", "txt", "document.txt" },
        NameCase { "fallback_trims_extension", "", " ..md ", "document.md" },
        NameCase { "fallback_without_extension", "", " . ", "document" },
        NameCase { "fallback_of_nothing", "", "", "document" },
        NameCase { "cut_at_120", std::string(200, 'a'), "md", std::string(120, 'a') },
        NameCase { "cut_may_leave_a_space", std::string(119, 'a') + " b.md", "md", std::string(119, 'a') + " " },
        NameCase { "cut_counts_characters_not_bytes",
            std::string(60, 'x') + repeat("\xC3\xA9", 40) + "x" + std::string(80, 'y'), "md",
            std::string(60, 'x') + std::string(40, '-') + "x" + std::string(19, 'y') }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SaveDialogFilter, ChosenByTheExtensionIgnoringCaseAndDots)
{
    FileFilter html { "HTML", { "html", "htm" } };
    FileFilter markdown { "Markdown", { "md", "markdown" } };
    // Outer blanks and leading dots are dropped and case is ignored, but the rest must match a
    // whole entry: "mdx" does not pass as "md", and blanks inside "h t m l" are not removed. An
    // extension that matches neither group gets no filter.
    std::vector<std::pair<std::string, std::optional<FileFilter>>> cases {
        { "html", html },
        { "htm", html },
        { " .HTML ", html },
        { "..Htm", html },
        { "md", markdown },
        { "markdown", markdown },
        { ".MD", markdown },
        { "txt", std::nullopt },
        { "mdx", std::nullopt },
        { "", std::nullopt },
        { "h t m l", std::nullopt },
    };
    for (auto const& [extension, expected] : cases)
        EXPECT_EQ(save_dialog_filter(extension), expected) << extension;
}

// The temporary folder is where the tests let the fake dialog point; the dialog keeps its answer
// until a test changes it.
class SaveTextFileTest : public ::testing::Test {
protected:
    std::filesystem::path folder = testing::make_temp_dir("save-text");
    FakeDialogs dialogs;
};

TEST_F(SaveTextFileTest, ShowsTheDialogWithTitleDefaultNameAndFilter)
{
    // Stands for a user who cancels. It holds for both calls below, so neither may write a file.
    dialogs.answer = std::nullopt;
    auto result = save_text_file(dialogs, { "# Plan", "md", "Q3 plan.md" });
    // A cancel is a success holding false, so has_value and the value itself must be checked
    // apart.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result) << "a cancelled dialog answers false";
    EXPECT_EQ(dialogs.shown,
        (std::vector { SaveDialogOptions {
            "Save file", "Q3 plan.md", FileFilter { "Markdown", { "md", "markdown" } }, std::nullopt } }));

    ASSERT_TRUE(save_text_file(dialogs, { "x", "txt", "notes.txt" }).has_value());
    // An extension without a known filter still shows the dialog, just with no filter in the
    // options.
    EXPECT_EQ(dialogs.shown.at(1), (SaveDialogOptions { "Save file", "notes.txt", std::nullopt, std::nullopt }));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SaveTextFileTest, WritesTheTextUnchangedAndReplacesAnExistingFile)
{
    auto target = folder / "Q3 plan.md";
    // The old text has 39 bytes and the new one 19, so a write that did not truncate the file
    // would leave old bytes at the end.
    std::ofstream(target) << "an older and longer version of the file";
    // CRLF, accented letters and a zero byte would each reveal a conversion on the way. The length
    // 5 is needed because the literal starts with a zero byte, where a plain C string would end.
    std::string contents = "# Plan\r\n\xC3\xA9t\xC3\xA9\n" + std::string("\0tail", 5);
    dialogs.answer = SaveLocation { target, "file://" + target.string() };

    auto result = save_text_file(dialogs, { contents, "md", "Q3 plan.md" });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result);
    EXPECT_EQ(read_file(target), contents);
}

TEST_F(SaveTextFileTest, RefusesALocationThatIsNoLocalFile)
{
    // The location has a URL but no local path, as a remote folder gives; the save is refused with
    // a text meant for the user.
    dialogs.answer = SaveLocation { std::nullopt, "sftp://host/home/plan.md" };
    auto result = save_text_file(dialogs, { "x", "md", "plan.md" });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Choose a local file path to save this document.");
}

TEST_F(SaveTextFileTest, AWriteFailureIsTheSystemsText)
{
    // The parent folder does not exist and is not created for the save, so opening the file fails
    // and the system's text is returned without a prefix.
    dialogs.answer = SaveLocation { folder / "missing" / "plan.md", "" };
    auto result = save_text_file(dialogs, { "x", "md", "plan.md" });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST_F(SaveTextFileTest, CommandRunsOnThePoolAndAnswersTheBoolean)
{
    // The printer is needed here just to register the commands; no document is printed, so empty
    // paths will do.
    class NoPaths final : public PathService {
        std::filesystem::path app_config_dir() const override { return {}; }
        std::filesystem::path app_data_dir() const override { return {}; }
        std::filesystem::path app_cache_dir() const override { return {}; }
    } paths;
    testing::FakePrintHost host;
    DocumentPrinter printer(paths, host);
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    CommandTable table(serial, pool);
    register_document_file_commands(table, printer, dialogs);
    // The save belongs on the async pool, as a dialog may stay open for long and would hold up the
    // commands on the serial one.
    EXPECT_EQ(table.find("korvane_save_text_file")->mode, CommandMode::Async);

    // The promise can be a local captured by reference because get() below holds this function
    // until the reply has been set.
    auto call = [&](nlohmann::json args) {
        std::promise<CommandReply> promise;
        auto future = promise.get_future();
        table.dispatch("korvane_save_text_file", std::move(args),
            [&](CommandReply reply) { promise.set_value(std::move(reply)); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    };

    auto target = folder / "deck.html";
    dialogs.answer = SaveLocation { target, "" };
    // The array form gives the fields in the order contents, extension, filename.
    auto saved = call({ { "request", nlohmann::json::array({ "<p>deck</p>", "html", "deck.html" }) } });
    EXPECT_TRUE(saved.ok);
    EXPECT_EQ(saved.value(), true);
    EXPECT_EQ(read_file(target), "<p>deck</p>");

    dialogs.answer = std::nullopt;
    auto cancelled = call({ { "request", { { "contents", "c" }, { "extension", "md" }, { "filename", "f" } } } });
    // A cancel reaches the page as the value false, not as an error.
    EXPECT_EQ(cancelled.value(), false);

    // Unlike the optional fields of a print request, filename has no default, so leaving it out is
    // refused by name.
    auto missing = call({ { "request", { { "contents", "c" }, { "extension", "md" } } } });
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value(), "invalid args `request` for command `korvane_save_text_file`: missing field `filename`");
}

} // namespace
} // namespace korvane
