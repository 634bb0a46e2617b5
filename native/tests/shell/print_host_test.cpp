// The print windows over the real GTK and WebKitGTK, under the test display.
#include "base/glib/glib_handles.h"
#include "base/glib/gobject_ptr.h"
#include "lib/printing/print_document.h"
#include "shell/gtk_print_host.h"
#include "support/test_support.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <thread>
#include <webkit2/webkit2.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// Gives the printer a cache folder inside the test's temporary folder; the other two folders are
// empty paths.
class CachePaths final : public PathService {
public:
    explicit CachePaths(std::filesystem::path cache)
        : m_cache(std::move(cache))
    {
    }
    std::filesystem::path app_config_dir() const override { return {}; }
    std::filesystem::path app_data_dir() const override { return {}; }
    std::filesystem::path app_cache_dir() const override { return m_cache; }

private:
    std::filesystem::path m_cache;
};

// Runs a shell command and returns its standard output. The exit status is dropped and a pipe that
// cannot be opened gives an empty string, so callers judge by the text and add 2>&1 to have error
// messages in it.
std::string command_output(std::string const& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

// The value after "{key}:" on its line of pdfinfo's report.
std::string pdfinfo_field(std::filesystem::path const& pdf, std::string const& key)
{
    std::string report = command_output("pdfinfo '" + pdf.string() + "' 2>&1");
    auto at = report.find(key + ":");
    if (at == std::string::npos)
        return "(no " + key + " in: " + report + ")";
    // Skips the padding after the colon and cuts at the end of the line: a line with "Pages:",
    // some spaces and "1" gives "1".
    auto start = report.find_first_not_of(' ', at + key.size() + 1);
    return report.substr(start, report.find('\n', start) - start);
}

// The print host starts real windows and print jobs, and reports each end through a callback that
// lands in finished. Tests start something, turn the main loop with run_until and then look at
// that list, the windows and the PDF.
class GtkPrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs a display";
        // This thread is the main thread: calls that hop there run in place.
        g_main_context_acquire(g_main_context_default());
        m_acquired = true;
        // With a folder given, prints end as PDF files there and no panel is shown; the panel test
        // replaces this host with one that has none.
        host.emplace(shell::GtkPrintHostOptions {
            folder / "pdf", [this](std::string const& label, std::optional<std::string> const& error) {
                finished.push_back({ label, error });
            } });
        std::filesystem::create_directories(folder / "pdf");
    }

    // The host goes first, while this thread still owns the main context. After a skip the
    // optional is empty and nothing was acquired, so both steps do nothing.
    void TearDown() override
    {
        host.reset();
        if (m_acquired)
            g_main_context_release(g_main_context_default());
    }

    // Runs the main loop until `done` holds or the time is up.
    bool run_until(std::function<bool()> const& done, std::chrono::seconds limit = 60s)
    {
        // The loop below blocks until something happens. This idle timer wakes it every 20 ms, so
        // the condition and the deadline are looked at even when GTK and WebKit are quiet.
        guint tick = g_timeout_add(
            20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        g_source_remove(tick);
        // Asked once more, so a condition met in the last turn counts; it must therefore bear
        // being called again after it has held.
        return done();
    }

    std::filesystem::path folder = testing::make_temp_dir("gtk-print");
    CachePaths paths { folder / "cache" };
    // Optional so that it is built only once GTK is up, and can be replaced or dropped at a set
    // moment.
    std::optional<shell::GtkPrintHost> host;
    // Label and error of each ended print, in order; no error means it succeeded.
    std::vector<std::pair<std::string, std::optional<std::string>>> finished;
    std::vector<std::shared_ptr<PrintWindow>> watched;
    // A fixed clock makes window labels and file names predictable, as both contain these
    // milliseconds.
    std::chrono::system_clock::time_point now { std::chrono::milliseconds(1700000000000) };
    bool m_acquired { false };
};

TEST_F(GtkPrintTest, OrdinaryDocumentPrintsOnLetterThroughTheRealPrintPath)
{
    // The close request comes at once, while the pages are still being
    // rendered: the window only hides and goes once the print is done.
    DocumentPrinter printer(
        paths, *host, [this] { return now; },
        [this](std::shared_ptr<PrintWindow> window) {
            // Keeps the window object so that the number of windows can be checked, then asks it
            // to close before the main loop has turned for the print.
            watched.push_back(window);
            EXPECT_TRUE(window->request_close().has_value());
        });
    PrintDocumentRequest request;
    request.html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Q3</title></head>"
                   "<body><h1>Quarterly results</h1><p>Revenue rose 42 percent.</p></body></html>";
    request.title = "Quarterly Report: Q3";
    ASSERT_TRUE(printer.print(request).has_value());
    std::string label = "korvane-print-1700000000000";
    // The view must still be there although the close was already requested.
    ASSERT_NE(host->web_view(label), nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(host->web_view(label))))),
        "Quarterly Report: Q3");

    ASSERT_TRUE(run_until([&] { return !finished.empty(); })) << "the print never ended";
    EXPECT_EQ(finished[0], (std::pair<std::string, std::optional<std::string>> { label, std::nullopt }));
    EXPECT_EQ(watched.size(), 1u);
    // The window may go a little after the print has been reported, so its end is waited for and
    // not read at once.
    EXPECT_TRUE(run_until([&] { return host->web_view(label) == nullptr; }, 10s)) << "closed once printed";

    auto pdf = folder / "pdf" / (label + ".pdf");
    std::string text = command_output("pdftotext -layout '" + pdf.string() + "' - 2>&1");
    EXPECT_NE(text.find("Quarterly results"), std::string::npos) << text;
    EXPECT_NE(text.find("Revenue rose 42 percent."), std::string::npos) << text;
    // Letter is 8.5 by 11 inches, at 72 points an inch 612 by 792.
    EXPECT_EQ(pdfinfo_field(pdf, "Page size"), "612 x 792 pts (letter)");
    EXPECT_EQ(pdfinfo_field(pdf, "Pages"), "1");
    // The space and the colon of the title each become a dash, hence the two dashes before Q3; the
    // clock's milliseconds follow.
    EXPECT_TRUE(std::filesystem::exists(folder / "cache" / "print" / "Quarterly-Report--Q3-1700000000000.html"));
}

TEST_F(GtkPrintTest, SelfPrintWaitsForTheTitleAndUsesTheRequestedPage)
{
    DocumentPrinter printer(
        paths, *host, [this] { return now; },
        [this](std::shared_ptr<PrintWindow> window) { watched.push_back(window); });
    // The title element starts empty and the script fills it after 300 ms. The last three values
    // ask for a self print on a page of 998 by 728 CSS pixels.
    PrintDocumentRequest request { "<!doctype html><html><head><meta charset=\"utf-8\"><title></title></head>"
                                   "<body><p>Slide one of the deck</p><script>"
                                   "setTimeout(() => { document.title = 'Deck'; }, 300);"
                                   "</script></body></html>",
        "Deck", true, 998, 728 };
    ASSERT_TRUE(printer.print(request).has_value());

    ASSERT_TRUE(run_until([&] { return !finished.empty(); })) << "the print never ended";
    EXPECT_EQ(finished[0].second, std::nullopt);
    EXPECT_EQ(watched.size(), 1u);
    auto pdf = folder / "pdf" / "korvane-print-1700000000000.pdf";
    std::string text = command_output("pdftotext '" + pdf.string() + "' - 2>&1");
    EXPECT_NE(text.find("Slide one of the deck"), std::string::npos) << text;
    // 998 by 728 CSS pixels: 748.5 by 546 points, landscape; the PDF holds
    // whole points.
    double width = 0, height = 0;
    std::string size = pdfinfo_field(pdf, "Page size");
    // Both numbers must be read; otherwise the text pdfinfo gave is shown instead of comparing
    // zeros.
    ASSERT_EQ(std::sscanf(size.c_str(), "%lf x %lf pts", &width, &height), 2) << size;
    // At 72 points to 96 pixels, 998 gives 748.5, which falls between two whole points; half a
    // point of tolerance accepts 748 and 749.
    EXPECT_NEAR(width, 748.5, 0.5);
    EXPECT_NEAR(height, 546, 0.5);
}

// What a page script of the window can see of a command bridge.
constexpr char const* bridge_probe = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
let outcome;
try {
  window.webkit.messageHandlers.korvane.postMessage({ cmd: "korvane_health" });
  outcome = "posted";
} catch (error) {
  outcome = "refused";
}
const handlers = window.webkit && window.webkit.messageHandlers;
document.title = [outcome, typeof (handlers && handlers.korvane), typeof window.__KORVANE__].join(" ");
</script></body></html>)";

// Top-level windows, not counting tooltips and menus.
int normal_window_count()
{
    // The list also holds hidden windows, so a pop-up that was created but not shown would be
    // counted.
    auto toplevels = ListPtr(gtk_window_list_toplevels());
    int count = 0;
    for (GList* item = toplevels.get(); item; item = item->next)
        count += gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL;
    return count;
}

std::string write_page(std::filesystem::path const& path, std::string const& html)
{
    // The temporary stream closes at the end of the statement, so the page is complete before its
    // address is handed to WebKit. The conversion to a file URI needs an absolute path.
    std::ofstream(path) << html;
    auto uri = GCharPtr(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri.get();
}

// The page reports through its title, the one channel it has here: first whether posting threw,
// then the types of the message handler and of the bridge object.
TEST_F(GtkPrintTest, APageScriptCannotReachTheBridge)
{
    std::string url = write_page(folder / "probe.html", bridge_probe);
    std::vector<std::string> titles;
    PrintWindowHandlers handlers;
    handlers.on_title_changed = [&](std::shared_ptr<PrintWindow> const&, std::string const& title) {
        // Empty titles are left out, so the first entry is what the probe wrote.
        if (!title.empty())
            titles.push_back(title);
    };
    auto window = host->create_window({ "korvane-print-probe", url, "Probe", 900, 700, true }, handlers);
    ASSERT_TRUE(window.has_value()) << window.error();
    ASSERT_TRUE(run_until([&] { return !titles.empty(); }, 30s));
    EXPECT_EQ(titles[0], "refused undefined undefined");

    // The probe itself is sound: a view with a "korvane" handler shows it.
    auto content = GObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    webkit_user_content_manager_register_script_message_handler(content.get(), "korvane");
    // The content manager can only be given when the view is created. A new widget is floating, so
    // the reference is sunk to make the smart pointer its owner.
    auto view = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr))));
    std::string control_title;
    // The title can also be reported as null or empty during a load; such reports must not end the
    // wait.
    g_signal_connect(view.get(), "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
        if (char const* t = webkit_web_view_get_title(v); t && *t)
            *static_cast<std::string*>(data) = t;
    }),
        &control_title);
    webkit_web_view_load_uri(view.get(), url.c_str());
    EXPECT_TRUE(run_until([&] { return !control_title.empty(); }, 30s));
    // The same page posts and sees an object here, so its refusal above comes from the print
    // window and not from a broken script. This view has no bridge object either, hence the last
    // word.
    EXPECT_EQ(control_title, "posted object undefined");
}

// The page tries a new window, a changed address and a link click, then a jump within itself, and
// sets its title last.
TEST_F(GtkPrintTest, APageScriptCannotLeaveThePrintFileNorOpenWindows)
{
    // Has a title of its own, so reaching this page would show up in the recorded titles.
    std::string elsewhere = write_page(folder / "elsewhere.html", "<title>elsewhere</title>");
    // The attempts come at 0, 50 and 100 ms and the jump at 150 ms. The title waits until 600 ms,
    // so it is set well after them and arrives only if the page is still loaded.
    std::string url = write_page(folder / "print.html",
        "<!doctype html><body><a id=a href=\"" + elsewhere
            + "\">x</a><script>"
              "window.open("
            + "'" + elsewhere
            + "');"
              "setTimeout(() => { location.href = '"
            + elsewhere
            + "'; }, 50);"
              "setTimeout(() => { document.getElementById('a').click(); }, 100);"
              "setTimeout(() => { location.hash = 'section'; }, 150);"
              "setTimeout(() => { document.title = 'still here'; }, 600);"
              "</script></body>");
    std::vector<std::string> titles;
    PrintWindowHandlers handlers;
    handlers.on_title_changed = [&](std::shared_ptr<PrintWindow> const&, std::string const& title) {
        if (!title.empty())
            titles.push_back(title);
    };
    // Counted beforehand because the process may hold other top-level windows; the difference must
    // be the print window alone.
    int windows_before = normal_window_count();
    auto window = host->create_window({ "korvane-print-stay", url, "Stay", 900, 700, true }, handlers);
    ASSERT_TRUE(window.has_value()) << window.error();
    ASSERT_TRUE(run_until([&] { return !titles.empty(); }, 30s));

    EXPECT_EQ(titles, std::vector<std::string> { "still here" });
    // The jump within the page may have added a fragment, so the address is compared up to the
    // hash sign.
    std::string shown = webkit_web_view_get_uri(host->web_view("korvane-print-stay"));
    EXPECT_EQ(shown.substr(0, shown.find('#')), url);
    EXPECT_EQ(normal_window_count(), windows_before + 1) << "no pop-up window";
}

// The print panel of GTK on screen, or null.
GtkWidget* shown_print_panel()
{
    auto toplevels = ListPtr(gtk_window_list_toplevels());
    GtkWidget* found = nullptr;
    for (GList* item = toplevels.get(); item && !found; item = item->next) {
        // Compared by type name, so the header for GTK's Unix print dialog is not needed.
        if (std::string_view(G_OBJECT_TYPE_NAME(item->data)) == "GtkPrintUnixDialog"
            && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    return found;
}

// The print starts from the page load callback and opens a real panel. A timer finds it, reads its
// page setup, tries a second print and a close, then cancels; the test compares what the timer
// noted down.
TEST_F(GtkPrintTest, ThePanelShowsThePaperAndAClosedWindowWaitsForIt)
{
    // Replaces the host from SetUp: without a PDF folder the print goes through GTK's panel.
    host.emplace(shell::GtkPrintHostOptions {
        std::nullopt, [this](std::string const& label, std::optional<std::string> const& error) {
            finished.push_back({ label, error });
        } });
    std::string url = write_page(folder / "panel.html", "<p>panel</p>");
    PrintWindowHandlers handlers;
    handlers.on_page_load = [](std::shared_ptr<PrintWindow> const& window, PageLoadEvent event) {
        // Other load events also arrive here, and the print must start once, when the page is
        // complete.
        if (event == PageLoadEvent::Finished) {
            EXPECT_TRUE(window->start_print(self_print_paper({ true, 998, 728 })).has_value());
        }
    };
    auto window = host->create_window({ "korvane-print-panel", url, "Panel", 900, 700, true }, handlers);
    ASSERT_TRUE(window.has_value());

    // The panel runs its own loop inside the main loop: it is checked and
    // answered from a timer of that loop.
    struct PanelVisit {
        std::shared_ptr<PrintWindow> window;
        shell::GtkPrintHost* host;
        bool seen { false };
        bool hidden_not_gone { false };
        bool second_print_refused { false };
        double width { 0 }, height { 0 }, top_margin { -1 };
        GtkPageOrientation orientation { GTK_PAGE_ORIENTATION_PORTRAIT };
    } visit { *window, &*host };
    guint timer = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* visit = static_cast<PanelVisit*>(data);
            GtkWidget* panel = shown_print_panel();
            // No panel yet: the timer stays and looks again 20 ms later.
            if (!panel)
                return G_SOURCE_CONTINUE;
            visit->seen = true;
            GtkPageSetup* raw_setup = nullptr;
            // Returns a new reference, which GObjectPtr takes over. The paper size read from it
            // below belongs to the setup and is not freed.
            g_object_get(panel, "page-setup", &raw_setup, nullptr);
            if (auto setup = GObjectPtr<GtkPageSetup>(raw_setup)) {
                visit->orientation = gtk_page_setup_get_orientation(setup.get());
                GtkPaperSize* paper = gtk_page_setup_get_paper_size(setup.get());
                visit->width = gtk_paper_size_get_width(paper, GTK_UNIT_POINTS);
                visit->height = gtk_paper_size_get_height(paper, GTK_UNIT_POINTS);
                visit->top_margin = gtk_page_setup_get_top_margin(setup.get(), GTK_UNIT_POINTS);
            }
            // Tried while the first print still waits in the panel, so it has to come back as an
            // error.
            visit->second_print_refused = !visit->window->start_print(ordinary_print_paper()).has_value();
            // Closing while the panel is open only hides the window.
            if (visit->window->request_close().has_value()) {
                WebKitWebView* view = visit->host->web_view("korvane-print-panel");
                // Both halves matter: the view must still be known to the host, and its window
                // must no longer be visible.
                visit->hidden_not_gone = view && !gtk_widget_get_visible(gtk_widget_get_toplevel(GTK_WIDGET(view)));
            }
            // Ends the panel's own loop, so it comes after the checks. The answer returns to the
            // host as the error "cancelled".
            gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        &visit);

    ASSERT_TRUE(run_until([&] { return !finished.empty(); }, 30s)) << "no print panel";
    // A callback that saw the panel has removed its own timer, and removing it twice would be an
    // error in GLib.
    if (!visit.seen)
        g_source_remove(timer);
    EXPECT_TRUE(visit.seen);
    // A landscape sheet reaches WebKit unturned: upright and wider than tall.
    EXPECT_EQ(visit.orientation, GTK_PAGE_ORIENTATION_PORTRAIT);
    // 998 and 728 pixels times 72/96. Unlike the PDF test this reads the setup itself, so no
    // rounding to whole points is allowed for.
    EXPECT_DOUBLE_EQ(visit.width, 748.5);
    EXPECT_DOUBLE_EQ(visit.height, 546);
    EXPECT_DOUBLE_EQ(visit.top_margin, 0);
    EXPECT_TRUE(visit.second_print_refused) << "one print at a time";
    EXPECT_TRUE(visit.hidden_not_gone);
    EXPECT_EQ(finished[0].second, "cancelled");
    // Read without waiting: by the time the print is reported, the close that was put off must
    // have been carried out.
    EXPECT_EQ(host->web_view("korvane-print-panel"), nullptr) << "gone once the panel closed";
}

// Holds on to the window object past the end of the real window and checks that its calls then
// answer with errors.
TEST_F(GtkPrintTest, WindowQueriesAnswerUntilTheWindowIsGone)
{
    std::string url = write_page(folder / "plain.html", "<p>plain</p>");
    auto created = host->create_window({ "korvane-print-plain", url, "Plain", 900, 700, true }, {});
    ASSERT_TRUE(created.has_value());
    // Labels are unique among open windows; the second request fails with a message and the first
    // window stays usable.
    auto again = host->create_window({ "korvane-print-plain", url, "Plain", 900, 700, true }, {});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "a window with label `korvane-print-plain` already exists");

    auto window = *created;
    EXPECT_TRUE(window->is_focused().has_value());
    // No print is running, so the close takes effect at once instead of hiding the window, and the
    // host no longer knows the label.
    EXPECT_TRUE(window->request_close().has_value());
    EXPECT_EQ(host->web_view("korvane-print-plain"), nullptr);
    EXPECT_FALSE(window->is_focused().has_value());
    EXPECT_FALSE(window->request_close().has_value());
    EXPECT_FALSE(window->start_print(ordinary_print_paper()).has_value());
}

} // namespace
} // namespace korvane
