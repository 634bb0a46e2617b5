// Web view downloads under the test display: the save dialog answered as a user would.
#include "base/glib/glib_handles.h"
#include "base/glib/gobject_ptr.h"
#include "shell/download_handler.h"
#include "shell/gtk_dialogs.h"
#include "support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <thread>
#include <webkit2/webkit2.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;

// A page that downloads `bytes` as `name` the way the page's downloadWithAuth does: a blob behind an anchor.
std::string download_page(std::string const& name)
{
    // The bytes include a zero and values that are not valid UTF-8, so any handling as text would
    // show in the saved file. The name is put between single quotes in the script unescaped, so it
    // must hold no quote, backslash or line break.
    return "<!doctype html><body><script>"
           "const bytes = new Uint8Array([0, 1, 2, 250, 255, 10]);"
           "const link = document.createElement('a');"
           "link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }));"
           "link.download = '"
        + name + "'; document.body.appendChild(link); link.click();</script>";
}

class DownloadHandlerTest : public ::testing::Test {
protected:
    // The environment is set before GTK starts: the portal is switched off so that the file
    // chooser is a widget of this process, which shown_chooser can find and answer can click.
    void SetUp() override
    {
        ::setenv("GTK_USE_PORTAL", "0", 1);
        // The user's download folder, as the desktop's user-dirs file names it.
        std::filesystem::create_directories(config / "home-config");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before GLib reads it.
        std::ofstream(config / "home-config" / "user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << download_folder.string() << "\"\n";
        ::setenv("XDG_CONFIG_HOME", (config / "home-config").c_str(), 1);
        // GLib keeps the user folders once it has read them; without the reload a folder cached
        // earlier in the process would stay in force.
        g_reload_user_special_dirs_cache();
        // A skip leaves SetUp here, but TearDown still runs. That is why the window starts as null
        // and m_acquired as false.
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs a display";
        g_main_context_acquire(g_main_context_default());
        m_acquired = true;
        m_context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
        // Attached before any page is loaded, so the first download of the context already reaches
        // the handler.
        m_handler.attach(m_context.get());
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context.get()));
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
    }

    // Destroying the window takes the view inside it along. The context reference is dropped next,
    // while the handler, a member, is still alive.
    void TearDown() override
    {
        if (m_window)
            gtk_widget_destroy(m_window);
        m_context.reset();
        if (m_acquired)
            g_main_context_release(g_main_context_default());
    }

    // Finds a visible file chooser among the windows of the process, or null. ListPtr frees the
    // list alone; the dialog is borrowed and can be gone after the next turn of the main loop, so
    // callers look it up again.
    static GtkFileChooserDialog* shown_chooser()
    {
        auto toplevels = ListPtr(gtk_window_list_toplevels());
        GtkFileChooserDialog* found = nullptr;
        for (GList* item = toplevels.get(); item && !found; item = item->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
                found = GTK_FILE_CHOOSER_DIALOG(item->data);
        }
        return found;
    }

    // Runs the main loop until `done` holds; false when it never does.
    template <class Done> bool spin_until(Done done)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Does not block, so a quiet loop cannot hold up the deadline check; the short sleep
            // keeps the wait from using a full core.
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Presses the chooser's button until `done` holds: a click while it still reads its folder is dropped,
    // so a user would click again.
    template <class Done> bool answer(int response, std::filesystem::path const* target, Done done)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        // The file is chosen once, before the clicks. With a target a chooser must already be on
        // screen, so tests wait for it first; a null target is for cancelling.
        if (target && !gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(shown_chooser()), target->c_str()))
            return false;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The dialog may have closed after an earlier click while the condition does not hold
            // yet; then the loop just runs on.
            if (auto* chooser = shown_chooser()) {
                if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), response))
                    gtk_button_clicked(GTK_BUTTON(button));
            }
            // Gives the click 200 ms of main loop time to take effect before the condition is
            // tested and the button pressed again.
            for (auto until = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < until;) {
                g_main_context_iteration(nullptr, FALSE);
                std::this_thread::sleep_for(2ms);
            }
        }
        return true;
    }

    std::filesystem::path folder = testing::make_temp_dir("downloads");
    std::filesystem::path config = testing::make_temp_dir("download-config");
    std::filesystem::path download_folder = testing::make_temp_dir("user-downloads");
    std::vector<std::string> failures;
    shell::GtkDialogs dialogs;
    // Declared after the dialogs and the failure list it uses. Members are destroyed in reverse
    // order, so the handler goes before both.
    shell::DownloadHandler m_handler { dialogs, [this](std::string const& message) { failures.push_back(message); } };
    GObjectPtr<WebKitWebContext> m_context;
    WebKitWebView* m_view { nullptr };
    GtkWidget* m_window { nullptr };
    bool m_acquired { false };
};

TEST_F(DownloadHandlerTest, SavesTheBytesWhereTheUserChoseUnderTheSuggestedName)
{
    webkit_web_view_load_html(m_view, download_page("Q3 report.pdf").c_str(), "http://localhost/");
    ASSERT_TRUE(spin_until([] { return shown_chooser() != nullptr; }));
    auto name = GCharPtr(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(shown_chooser())));
    EXPECT_STREQ(name.get(), "Q3 report.pdf");

    auto target = folder / "Q3 report.pdf";
    // A reported failure ends the wait too, so the test stops with its message instead of clicking
    // until the deadline.
    ASSERT_TRUE(
        answer(GTK_RESPONSE_ACCEPT, &target, [&] { return std::filesystem::exists(target) || !failures.empty(); }));
    ASSERT_TRUE(failures.empty()) << failures.front();
    std::ifstream in(target, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    // The length is given because the first byte is zero: without it the expected string would be
    // empty.
    EXPECT_EQ(written.str(), std::string("\x00\x01\x02\xfa\xff\n", 6));
    // Only the chosen file is left: the partial one was renamed into place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    EXPECT_TRUE(failures.empty());
}

// A suggested name from the page or the server can name a folder: the dialog
// offers a plain file name in the user's download folder.
TEST_F(DownloadHandlerTest, TheDialogOffersAPlainNameInTheDownloadFolder)
{
    // Two parent folders and the leading dot are dropped from the second name, which gains the
    // ending of the blob's PDF type. The first has nothing usable left and becomes a fixed word;
    // the third passes unchanged.
    for (auto [suggested, offered] : std::initializer_list<std::pair<char const*, char const*>> {
             { "..", "download" }, { "../../.bashrc", "bashrc.pdf" }, { "Q3 report.pdf", "Q3 report.pdf" } }) {
        SCOPED_TRACE(suggested);
        webkit_web_view_load_html(m_view, download_page(suggested).c_str(), "http://localhost/");
        ASSERT_TRUE(spin_until([] { return shown_chooser() != nullptr; }));
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(shown_chooser());
        auto name = GCharPtr(gtk_file_chooser_get_current_name(chooser));
        EXPECT_STREQ(name.get(), offered);
        // The chooser loads the folder it starts in before it reports it.
        std::string start;
        EXPECT_TRUE(spin_until([&] {
            auto current = GCharPtr(gtk_file_chooser_get_current_folder(chooser));
            start = current ? current.get() : "";
            return !start.empty();
        }));
        EXPECT_EQ(start, download_folder.string());
        // Waits until the dialog is gone, or the next round would find this one and read its name.
        ASSERT_TRUE(answer(GTK_RESPONSE_CANCEL, nullptr, [] { return shown_chooser() == nullptr; }));
    }
    EXPECT_TRUE(failures.empty());
}

// WebKit signals a cancelled download as failed. The test waits for that signal and then checks
// that the handler's own failure callback stayed silent.
TEST_F(DownloadHandlerTest, CancelledDialogCancelsTheDownloadWithoutReportingIt)
{
    bool failed = false;
    // The callbacks are plain function pointers and cannot capture, so the address of the flag
    // travels as user data through both connections.
    g_signal_connect(m_context.get(), "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer data) {
            g_signal_connect(download, "failed",
                G_CALLBACK(+[](WebKitDownload*, GError*, gpointer flag) { *static_cast<bool*>(flag) = true; }), data);
        }),
        &failed);
    webkit_web_view_load_html(m_view, download_page("notes.txt").c_str(), "http://localhost/");
    ASSERT_TRUE(spin_until([] { return shown_chooser() != nullptr; }));
    ASSERT_TRUE(answer(GTK_RESPONSE_CANCEL, nullptr, [&] { return failed; }));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    EXPECT_TRUE(failures.empty());
}

// The context outlives the handler that took its downloads: nothing of the
// handler is left connected to it.
TEST_F(DownloadHandlerTest, AHandlerThatGoesLeavesNothingOnTheContext)
{
    void const* gone_address = nullptr;
    // Looks for a signal connection whose user data is the handler's address. The address is only
    // compared, so it can still be used after the handler is destroyed.
    auto connected = [&] {
        return g_signal_handler_find(
                   m_context.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, const_cast<void*>(gone_address))
            != 0;
    };
    {
        shell::DownloadHandler gone { dialogs, [](std::string const&) {} };
        gone.attach(m_context.get());
        gone_address = &gone;
        // Shows that the search does find a live connection; without this the negative check below
        // would prove nothing.
        EXPECT_TRUE(connected());
    }
    EXPECT_FALSE(connected());
}

} // namespace
} // namespace korvane
