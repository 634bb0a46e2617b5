// The page's script dialogs under the test display: each one that goes, answered or destroyed with its window,
// lets go of what it held.
#include "base/glib/glib_handles.h"
#include "shell/script_dialogs.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace korvane::shell {
namespace {

using namespace std::chrono_literals;

// Drives a real web view in a GTK window and checks that a count of open script dialogs rises to
// one while a dialog shows and returns to zero once it goes. Setup attaches the dialog handling
// and loads a page; each test then starts a script, pumps the main loop until the dialog appears,
// and either answers it or destroys the window. Everything runs on one thread, so nothing
// progresses unless the loop is pumped.
class ScriptDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs a display";
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        m_open = attach_script_dialogs(m_view);
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        gtk_widget_show_all(m_window);
        webkit_web_view_load_html(m_view, "<!doctype html><title>page</title>", "about:blank");
        ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(m_view); }));
    }

    void TearDown() override
    {
        // Null when setup skipped before making a window, or when a test has already destroyed it.
        if (m_window)
            gtk_widget_destroy(m_window);
    }

    // The dialog on screen, or null.
    static GtkDialog* shown_dialog()
    {
        auto toplevels = ListPtr(gtk_window_list_toplevels());
        for (GList* item = toplevels.get(); item; item = item->next) {
            auto* window = GTK_WINDOW(item->data);
            // The role tells a script dialog from other visible dialogs; the pointer returned is
            // borrowed, so callers look it up afresh after pumping the loop.
            if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window))
                && g_strcmp0(gtk_window_get_role(window), "script-dialog") == 0)
                return GTK_DIALOG(window);
        }
        return nullptr;
    }

    // Runs the main loop until `done` holds; false when it never does.
    template <class Done> static bool spin_until(Done done)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // FALSE keeps the iteration from blocking when no event is pending, so the deadline is
            // still checked.
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // Calls `script` from a timer, so that the page waits on its dialog while this test answers it.
    void open(std::string const& script)
    {
        // For alert('Saved.') the page runs setTimeout(() => { alert('Saved.'); }, 0);
        std::string call = "setTimeout(() => { " + script + "; }, 0);";
        webkit_web_view_evaluate_javascript(m_view, call.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    WebKitWebView* m_view { nullptr };
    GtkWidget* m_window { nullptr };
    // Shared, so the count can still be read after the view is destroyed.
    std::shared_ptr<std::size_t const> m_open;
};

TEST_F(ScriptDialogsTest, AnAnsweredDialogIsFreedAsItGoes)
{
    struct Case {
        char const* name;
        char const* script;
        GtkResponseType response;
    };
    Case const cases[] = {
        { "an alert", "alert('Saved.')", GTK_RESPONSE_OK },
        { "a confirm accepted", "confirm('Delete?')", GTK_RESPONSE_OK },
        { "a confirm cancelled", "confirm('Delete?')", GTK_RESPONSE_CANCEL },
        { "a prompt answered", "prompt('Name?', 'Plans')", GTK_RESPONSE_OK },
        { "a prompt closed", "prompt('Name?', 'Plans')", GTK_RESPONSE_DELETE_EVENT },
    };
    // The cases share one page, so each must bring the count back to 0 before the next expects
    // exactly 1.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.script);
        ASSERT_TRUE(spin_until([] { return shown_dialog() != nullptr; }));
        EXPECT_EQ(*m_open, 1u);
        gtk_dialog_response(shown_dialog(), c.response);
        ASSERT_TRUE(spin_until([] { return shown_dialog() == nullptr; }));
        EXPECT_EQ(*m_open, 0u);
    }
}

TEST_F(ScriptDialogsTest, ADialogOpenWhenItsWindowIsDestroyedIsFreedWithIt)
{
    open("confirm('Leave?')");
    ASSERT_TRUE(spin_until([] { return shown_dialog() != nullptr; }));
    EXPECT_EQ(*m_open, 1u);
    // Clearing the member first keeps TearDown from destroying the window a second time.
    gtk_widget_destroy(std::exchange(m_window, nullptr));
    ASSERT_TRUE(spin_until([] { return shown_dialog() == nullptr; }));
    EXPECT_EQ(*m_open, 0u);
}

} // namespace
} // namespace korvane::shell
