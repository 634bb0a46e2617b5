/*
 * Checks how a document becomes a file in the cache's print folder, then a window, then a print.
 * The first tests cover the pure helpers for names, titles, paper sizes and file URLs.
 * DocumentPrinterTest then runs the printer with a fake host, a fixed clock and a list in place of
 * the close watcher; a test calls print, fires the load or title events of the created window by
 * hand, and looks at the prints recorded there. DocumentFileCommandsTest puts the command table
 * and its worker pools on top, to check the JSON arguments and the replies.
 */
#include "lib/printing/print_document.h"

#include "fakes/fake_print_host.h"
#include "lib/command_table.h"
#include "lib/commands/documents_print.h"
#include "support/test_support.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::FakeDialogs;
using testing::FakePrintHost;

// The cache folder is a public field so that a test can point it elsewhere after the printer has
// been built.
class CachePaths final : public PathService {
public:
    // The parameter hides the field of the same name: the outer name in the initializer is the
    // field, the inner one the parameter.
    explicit CachePaths(std::filesystem::path cache)
        : cache(std::move(cache))
    {
    }
    std::filesystem::path app_config_dir() const override { return {}; }
    std::filesystem::path app_data_dir() const override { return {}; }
    std::filesystem::path app_cache_dir() const override { return cache; }
    std::filesystem::path cache;
};

std::string read_file(std::filesystem::path const& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file of the print folder but the temporary ones, by name.
std::vector<std::string> print_files(std::filesystem::path const& folder)
{
    // No name is filtered out here, so a temporary file left in the folder would show up and break
    // the checks on the list. The iterator throws if the folder does not exist.
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Input and expected result of one text helper call, shared by the slug and the title tests.
struct TextCase {
    std::string input;
    std::string expected;
};

TEST(PrintFileName, SlugKeepsAsciiLettersDigitsAndUnderscores)
{
    // Each character outside the kept set becomes one dash, and runs are not merged: the colon and
    // the space in "Report: Q3" give two dashes. The two bytes of an accented letter count as one
    // character. Dashes at the ends are then stripped, so "?!:;" has nothing left and falls back
    // to "document".
    std::vector<TextCase> cases {
        { "Quarterly Report: Q3", "Quarterly-Report--Q3" },
        { "__init__", "__init__" },
        { "a--b", "a--b" },
        { "-x-", "x" },
        { "  spaced  ", "spaced" },
        { "R\xC3\xA9sum\xC3\xA9", "R-sum" },
        { "\xE6\x97\xA5\xE6\x9C\xAC", "document" },
        { "?!:;", "document" },
        { "", "document" },
        { "Tab\tNew\nLine", "Tab-New-Line" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(print_file_slug(c.input), c.expected) << c.input;
    // The file name and the window label carry the same millisecond number, which ties a window to
    // its file.
    EXPECT_EQ(print_file_name("Quarterly Report: Q3", 1700000000123), "Quarterly-Report--Q3-1700000000123.html");
    EXPECT_EQ(print_window_label(1700000000123), "korvane-print-1700000000123");
}

TEST(PrintWindowTitle, TrimsUnicodeWhiteSpaceAndFallsBackToDocument)
{
    // Besides ASCII blanks, the inputs hold the no-break space (C2 A0), the em space (E2 80 83)
    // and the ideographic space (E3 80 80). The "Deck" literal is split because D and e are hex
    // digits and would otherwise be read as part of the \xA0 escape. Inner blanks and punctuation
    // stay, unlike in the slug.
    std::vector<TextCase> cases {
        { "Quarterly Report: Q3", "Quarterly Report: Q3" },
        { "  Q3 plan \n", "Q3 plan" },
        { "   ", "Document" },
        { "\xE3\x80\x80\xC2\xA0", "Document" },
        { "", "Document" },
        { "\xC2\xA0"
          "Deck\xE2\x80\x83",
            "Deck" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(print_window_title(c.input), c.expected) << c.input;
}

// A page size in pixels, either side of which may be missing, and the paper expected from it in
// points.
struct PaperCase {
    char const* name;
    std::optional<double> width_px;
    std::optional<double> height_px;
    double width_points;
    double height_points;
    PageOrientation orientation;
};

// Shows the two pixel sizes in a failure message, with a missing one printed as such.
void PrintTo(PaperCase const& c, std::ostream* out)
{
    *out << "width " << ::testing::PrintToString(c.width_px) << ", height " << ::testing::PrintToString(c.height_px);
}

class SelfPrintPaper : public ::testing::TestWithParam<PaperCase> { };

TEST_P(SelfPrintPaper, PointsOrientationAndNoMargins)
{
    auto const& c = GetParam();
    PrintDocumentRequest request { "<p>", "Deck", true, c.width_px, c.height_px };
    // The two steps are tested together: the first takes the page size from the request, the
    // second turns it into paper.
    PaperSettings paper = self_print_paper(self_print_page(request));
    EXPECT_DOUBLE_EQ(paper.width_points, c.width_points);
    EXPECT_DOUBLE_EQ(paper.height_points, c.height_points);
    EXPECT_EQ(paper.orientation, c.orientation);
    EXPECT_EQ(paper.margin_top + paper.margin_left + paper.margin_bottom + paper.margin_right, 0);
    EXPECT_TRUE(paper.center_horizontally && paper.center_vertically);
}

// A pixel is 0.75 points. The paper is given upright, with the shorter side as its width, and the
// orientation tells how it is turned: 998 by 728 px becomes 546 by 748.5 points, landscape. Equal
// sides count as landscape. If either side is missing, zero or negative, both are dropped for 612
// by 792 points, still landscape.
INSTANTIATE_TEST_SUITE_P(Sizes, SelfPrintPaper,
    ::testing::Values(PaperCase { "deck", 998, 728, 546, 748.5, PageOrientation::Landscape },
        PaperCase { "tall", 600, 800, 450, 600, PageOrientation::Portrait },
        PaperCase { "square_is_landscape", 400, 400, 300, 300, PageOrientation::Landscape },
        PaperCase { "fractional", 998.5, 727.25, 545.4375, 748.875, PageOrientation::Landscape },
        PaperCase { "width_missing", std::nullopt, 728, 612, 792, PageOrientation::Landscape },
        PaperCase { "height_missing", 998, std::nullopt, 612, 792, PageOrientation::Landscape },
        PaperCase { "both_missing", std::nullopt, std::nullopt, 612, 792, PageOrientation::Landscape },
        PaperCase { "zero_width", 0, 728, 612, 792, PageOrientation::Landscape },
        PaperCase { "zero_height", 998, 0, 612, 792, PageOrientation::Landscape },
        PaperCase { "negative", -998, 728, 612, 792, PageOrientation::Landscape }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(OrdinaryPrintPaper, IsLetterPortraitWithOneInchMargins)
{
    // At 72 points to the inch, 612 by 792 is 8.5 by 11 inches, and a margin of 72 is one inch.
    PaperSettings paper = ordinary_print_paper();
    EXPECT_EQ(paper.width_points, 612);
    EXPECT_EQ(paper.height_points, 792);
    EXPECT_EQ(paper.orientation, PageOrientation::Portrait);
    EXPECT_EQ((std::vector { paper.margin_top, paper.margin_left, paper.margin_bottom, paper.margin_right }),
        (std::vector<double> { 72, 72, 72, 72 }));
    EXPECT_TRUE(paper.center_horizontally && paper.center_vertically);
}

TEST(PrintFileUrl, EncodesTheBytesAUrlPathCannotHold)
{
    // A raw # or ? would end the path part of the URL, and a raw % would be read as the start of
    // an escape. The accented letter is encoded byte by byte, while the slashes stay as
    // separators.
    EXPECT_EQ(
        print_file_url("/home/a b/%x/#?/\xC3\xA9/doc-1.html"), "file:///home/a%20b/%25x/%23%3F/%C3%A9/doc-1.html");
    // A file URL needs an absolute path, so a relative one gives no URL at all.
    EXPECT_EQ(print_file_url("relative/doc.html"), std::nullopt);
}

// The printer is declared last because it is built from the members above it, and its two
// callbacks reach back into the fixture.
class DocumentPrinterTest : public ::testing::Test {
protected:
    // The inner folder is not created here, so the printer has to make it. The space in its name
    // makes the URL encoding matter in the tests.
    std::filesystem::path cache = testing::make_temp_dir("print-cache") / "cache dir";
    CachePaths paths { cache };
    FakePrintHost host;
    // Time stands still unless a test changes it, so two prints in one test ask for the same
    // millisecond. The printer reads it through the callback at each call.
    std::chrono::system_clock::time_point now { std::chrono::milliseconds(1700000000123) };
    // Takes the windows that would otherwise go to a real watcher; one entry means the watch was
    // started once.
    std::vector<std::shared_ptr<PrintWindow>> watched;
    DocumentPrinter printer { paths, host, [this] { return now; },
        [this](std::shared_ptr<PrintWindow> window) { watched.push_back(std::move(window)); } };
};

TEST_F(DocumentPrinterTest, WritesThePrintFileAndOpensItsWindow)
{
    PrintDocumentRequest request { .html = "<h1>Q3 \xC3\xA9</h1>", .title = "Quarterly Report: Q3" };
    ASSERT_TRUE(printer.print(request).has_value());

    auto file = cache / "print" / "Quarterly-Report--Q3-1700000000123.html";
    EXPECT_EQ(read_file(file), request.html);
    // The list must hold this one name, so a temporary file left beside it would fail here.
    EXPECT_EQ(print_files(cache / "print"), std::vector<std::string> { file.filename().string() });
    ASSERT_EQ(host.created.size(), 1u);
    auto const& spec = host.created[0].spec;
    EXPECT_EQ(spec.label, "korvane-print-1700000000123");
    // The window is given the URL of the very file that was written; the next line checks that the
    // space in the cache folder's name arrives as %20.
    EXPECT_EQ(spec.url, print_file_url(file));
    EXPECT_TRUE(spec.url.ends_with("/cache%20dir/print/Quarterly-Report--Q3-1700000000123.html")) << spec.url;
    EXPECT_EQ(spec.title, "Quarterly Report: Q3");
    EXPECT_EQ(spec.width, 900u);
    EXPECT_EQ(spec.height, 700u);
    EXPECT_TRUE(spec.centered);
    EXPECT_TRUE(watched.empty()) << "nothing prints before the page has loaded";
}

TEST_F(DocumentPrinterTest, OrdinaryPrintStartsOnEveryFinishedLoad)
{
    ASSERT_TRUE(printer.print({ .html = "<p>x</p>", .title = "Notes" }).has_value());
    auto const& created = host.created.at(0);
    ASSERT_TRUE(created.handlers.on_page_load);
    // An ordinary print hangs on the page load alone; a title change must not trigger it.
    EXPECT_FALSE(created.handlers.on_title_changed);

    // None of the events before Finished may start a print, as the page may still be incomplete
    // then.
    for (auto event : { PageLoadEvent::Started, PageLoadEvent::Redirected, PageLoadEvent::Committed })
        created.load(event);
    EXPECT_TRUE(created.window->prints.empty());

    created.load(PageLoadEvent::Finished);
    EXPECT_EQ(created.window->prints, std::vector { ordinary_print_paper() });
    ASSERT_EQ(watched.size(), 1u);
    // The watcher must get the same window object that printed, not another one.
    EXPECT_EQ(watched[0], created.window);

    // A print that cannot start is dropped; the watcher still runs. No once-guard.
    created.window->print_error = "no printer";
    created.load(PageLoadEvent::Finished);
    EXPECT_EQ(created.window->prints.size(), 2u);
    EXPECT_EQ(watched.size(), 2u);
}

TEST_F(DocumentPrinterTest, SelfPrintStartsOnTheFirstNonEmptyTitleOnly)
{
    ASSERT_TRUE(printer.print({ "<p>deck</p>", "Deck", true, 998, 728 }).has_value());
    auto const& created = host.created.at(0);
    ASSERT_TRUE(created.handlers.on_title_changed);
    EXPECT_FALSE(created.handlers.on_page_load);

    // A title that is empty or holds nothing but white space, here a space, a tab and a no-break
    // space, must neither print nor use up the one print this window has.
    created.set_title("");
    created.set_title(" \t\xC2\xA0");
    EXPECT_TRUE(created.window->prints.empty());
    EXPECT_TRUE(watched.empty());

    created.set_title("Deck ready");
    // The second real title comes after the print has started and must change nothing.
    created.set_title("Deck again");
    ASSERT_EQ(created.window->prints.size(), 1u);
    // 728 px times 0.75 is 546 points, and 998 px times 0.75 is 748.5.
    EXPECT_DOUBLE_EQ(created.window->prints[0].width_points, 546);
    EXPECT_DOUBLE_EQ(created.window->prints[0].height_points, 748.5);
    EXPECT_EQ(created.window->prints[0].orientation, PageOrientation::Landscape);
    EXPECT_EQ(watched.size(), 1u);
}

// If the flag were shared through the printer, the first window's title would use it up and the
// second window would never print.
TEST_F(DocumentPrinterTest, EachSelfPrintWindowHasItsOwnPrintedFlag)
{
    ASSERT_TRUE(printer.print({ .html = "<p>1</p>", .title = "One", .self_print = true }).has_value());
    ASSERT_TRUE(printer.print({ .html = "<p>2</p>", .title = "Two", .self_print = true }).has_value());
    host.created.at(0).set_title("One");
    host.created.at(1).set_title("Two");
    EXPECT_EQ(host.created[0].window->prints.size(), 1u);
    EXPECT_EQ(host.created[1].window->prints.size(), 1u);
}

TEST_F(DocumentPrinterTest, TwoPrintsInOneMillisecondKeepTheirOwnFilesAndWindows)
{
    // The clock stays at ...123 for both calls. The second finds that number taken and moves on to
    // ...124, for its file and its label alike, so neither text overwrites the other.
    ASSERT_TRUE(printer.print({ .html = "first", .title = "Same" }).has_value());
    ASSERT_TRUE(printer.print({ .html = "second", .title = "Same" }).has_value());

    ASSERT_EQ(host.created.size(), 2u);
    EXPECT_EQ(host.created[0].spec.label, "korvane-print-1700000000123");
    EXPECT_EQ(host.created[1].spec.label, "korvane-print-1700000000124");
    EXPECT_EQ(read_file(cache / "print" / "Same-1700000000123.html"), "first");
    EXPECT_EQ(read_file(cache / "print" / "Same-1700000000124.html"), "second");
}

TEST_F(DocumentPrinterTest, AnExistingFileOfTheNameIsLeftAlone)
{
    std::filesystem::create_directories(cache / "print");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the printer looks for it.
    std::ofstream(cache / "print" / "Same-1700000000123.html") << "earlier";

    ASSERT_TRUE(printer.print({ .html = "new", .title = "Same" }).has_value());
    EXPECT_EQ(read_file(cache / "print" / "Same-1700000000123.html"), "earlier");
    EXPECT_EQ(read_file(cache / "print" / "Same-1700000000124.html"), "new");
    // The label follows the number the file really got, not the one the clock gave.
    EXPECT_EQ(host.created.at(0).spec.label, "korvane-print-1700000000124");
    EXPECT_EQ(print_files(cache / "print").size(), 2u) << "no temporary file is left behind";
}

TEST_F(DocumentPrinterTest, FailuresAreTheUnderlyingTexts)
{
    // The cache folder is a file: the print folder cannot be made.
    std::filesystem::create_directories(cache.parent_path());
    // With a plain file where the cache folder should be, creating the print folder below it fails
    // with the system's "not a directory" error, whose text is handed on without a prefix.
    std::ofstream(cache) << "not a folder";
    auto blocked = printer.print({ .html = "<p>", .title = "T" });
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Not a directory (os error 20)");

    // The printer asks the path service at each call, so this change reaches the printer already
    // built.
    paths.cache = "relative/cache";
    auto relative = printer.print({ .html = "<p>", .title = "T" });
    ASSERT_FALSE(relative.has_value());
    EXPECT_EQ(relative.error(), "unknown path: no absolute application cache folder");
    EXPECT_TRUE(host.created.empty());
}

TEST_F(DocumentPrinterTest, AClockBeforeTheEpochFailsBeforeAnyFileIsWritten)
{
    // Five seconds before the epoch, the millisecond count would be negative and could not serve
    // as a number for names.
    now = std::chrono::system_clock::time_point(-5s);
    auto result = printer.print({ .html = "<p>", .title = "T" });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "second time provided was later than self");
    // Listing a missing folder would throw, so this also relies on the print folder being made
    // before the clock is read.
    EXPECT_TRUE(print_files(cache / "print").empty());
}

TEST_F(DocumentPrinterTest, AWindowThatCannotBeCreatedFailsTheCommand)
{
    host.create_error = "a window with label `korvane-print-1700000000123` already exists";
    auto result = printer.print({ .html = "<p>", .title = "T" });
    ASSERT_FALSE(result.has_value());
    // The host's text becomes the command's error unchanged.
    EXPECT_EQ(result.error(), *host.create_error);
}

// Through the table rows, as the page calls them.
class DocumentFileCommandsTest : public DocumentPrinterTest {
protected:
    // The base fixture and the members below are built before this body runs, so the printer, the
    // dialogs and the table exist when the commands are registered.
    DocumentFileCommandsTest() { register_document_file_commands(table, printer, dialogs); }

    // Sends one command through the table and waits for its reply, which may come from a worker
    // thread.
    CommandReply call(std::string name, nlohmann::json args)
    {
        // A promise cannot be copied, so it is held by a shared pointer; that keeps the callback
        // copyable and the promise alive as long as any copy of the callback.
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        table.dispatch(
            std::move(name), std::move(args), [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    // Members are destroyed in reverse order: the table goes before the pools it refers to, and
    // the pools before the dialogs.
    FakeDialogs dialogs;
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    CommandTable table { serial, pool };
};

TEST_F(DocumentFileCommandsTest, PrintAnswersNullOrAPlainText)
{
    using nlohmann::json;
    // The unknown key "extra" is ignored, and a whole number is accepted for a size just like a
    // fraction.
    auto printed = call("korvane_print_document",
        { { "request",
            { { "html", "<p>" }, { "title", "T" }, { "selfPrint", true }, { "paperWidthPx", 998.5 },
                { "paperHeightPx", 728 }, { "extra", 1 } } } });
    EXPECT_TRUE(printed.ok);
    EXPECT_EQ(printed.value(), nullptr);
    ASSERT_EQ(host.created.size(), 1u);
    // The window prints on its title, which shows that selfPrint arrived as true; 998.5 px times
    // 0.75 gives the 748.875 points checked next.
    host.created[0].set_title("T");
    EXPECT_DOUBLE_EQ(host.created[0].window->prints.at(0).height_points, 748.875);

    // A request may also be an array with the fields in order. Two of the five elements are
    // enough, as the other three have defaults.
    auto short_array = call("korvane_print_document", { { "request", json::array({ "<p>", "Array" }) } });
    EXPECT_TRUE(short_array.ok) << short_array.value();
    ASSERT_EQ(host.created.size(), 2u);
    EXPECT_TRUE(host.created[1].handlers.on_page_load) << "selfPrint defaults to false";

    struct Refusal {
        json request;
        std::string text;
    };
    // The html and title fields have no default: an object without html is refused by field name,
    // an array of one element by its length. A number given as a string is not converted.
    std::vector<Refusal> refusals {
        { { { "title", "T" } }, "missing field `html`" },
        { json::array({ "<p>" }), "invalid length 1, expected struct PrintDocumentRequest with 5 elements" },
        { { { "html", "<p>" }, { "title", "T" }, { "paperWidthPx", "998" } },
            "invalid type: string \"998\", expected f64" },
    };
    for (auto const& refusal : refusals) {
        auto reply = call("korvane_print_document", { { "request", refusal.request } });
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value(), "invalid args `request` for command `korvane_print_document`: " + refusal.text);
    }

    // An error from the print itself comes back bare, without the "invalid args" prefix of the
    // refusals above.
    host.create_error = "window refused";
    auto failed = call("korvane_print_document", { { "request", { { "html", "<p>" }, { "title", "T" } } } });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value(), "window refused");
}

// Only these two records see the call's text itself: a key given twice fails.
TEST_F(DocumentFileCommandsTest, ARequestKeyGivenTwiceFails)
{
    struct Case {
        char const* command;
        char const* args;
        char const* key;
    };
    // Each text repeats one key of an otherwise complete request, so the duplicate is the one
    // thing that can fail.
    std::vector<Case> const cases {
        { "korvane_print_document", R"({"request":{"html":"<p>","title":"T","html":"<b>"}})", "html" },
        { "korvane_save_text_file", R"({"request":{"contents":"a","extension":"md","filename":"f","filename":"g"}})",
            "filename" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.command);
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        // The raw text must go in here: a parsed json object holds one value per key, so the
        // repetition would be lost before the command saw it.
        table.dispatch_text(c.command, CommandArgsText { c.args, {}, {} },
            [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
        // ASSERT leaves the test when no reply comes; going on would block in get().
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
        auto reply = future.get();
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value(),
            "invalid args `request` for command `" + std::string(c.command) + "`: duplicate field `" + c.key + "`");
    }
    // Both commands were refused before they opened a window or showed a dialog.
    EXPECT_TRUE(host.created.empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

} // namespace
} // namespace korvane
