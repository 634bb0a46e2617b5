// The save dialog over GTK, under the test display, answered as a user would.
#include "base/glib/glib_handles.h"
#include "lib/printing/save_text_file.h"
#include "shell/gtk_dialogs.h"
#include "support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <thread>

namespace korvane {
namespace {

using namespace std::chrono_literals;

class GtkSaveDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dialog of GTK itself rather than a desktop portal's.
        ::setenv("GTK_USE_PORTAL", "0", 1);
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "needs a display";
        // This thread is the main thread: work posted there waits for its loop.
        g_main_context_acquire(g_main_context_default());
        m_acquired = true;
    }

    void TearDown() override
    {
        if (m_acquired)
            g_main_context_release(g_main_context_default());
    }

    // The file chooser on screen, or null.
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

    // Runs the main loop until the file chooser shows; null when it never does.
    GtkFileChooserDialog* wait_for_chooser()
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto* found = shown_chooser())
                return found;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(5ms);
        }
        return nullptr;
    }

    // Clicks the chooser's button for `response` until the call on the task
    // pool has its answer: a click that comes while the chooser is still
    // reading its folder is dropped by it, so a user would click again.
    template <class T> T press_until_answered(int response, std::future<T>& answer)
    {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (answer.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
            if (auto* chooser = shown_chooser()) {
                if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), response))
                    gtk_button_clicked(GTK_BUTTON(button));
            }
            for (auto until = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < until;) {
                g_main_context_iteration(nullptr, FALSE);
                std::this_thread::sleep_for(2ms);
            }
        }
        if (answer.wait_for(0s) != std::future_status::ready)
            std::abort(); // the call would block the test's end for ever
        return answer.get();
    }

    std::filesystem::path folder = testing::make_temp_dir("gtk-save");
    shell::GtkDialogs dialogs;
    bool m_acquired { false };
};

TEST_F(GtkSaveDialogTest, ShowsTitleNameAndFilterAndWritesWhereTheUserChose)
{
    SaveTextFileRequest request { "# Plan\n", "md", "Q3 plan.md" };
    auto answer = std::async(std::launch::async, [&] { return save_text_file(dialogs, request); });

    GtkFileChooserDialog* chooser = wait_for_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save file");
    auto name = GCharPtr(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser)));
    EXPECT_STREQ(name.get(), "Q3 plan.md");
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Markdown");

    auto target = folder / "Q3 plan.md";
    ASSERT_TRUE(gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), target.c_str()));

    auto result = press_until_answered(GTK_RESPONSE_ACCEPT, answer);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(*result);
    std::ifstream in(target);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "# Plan\n");
}

TEST_F(GtkSaveDialogTest, CancelAnswersFalseAndWritesNothing)
{
    SaveTextFileRequest request { "x", "txt", "notes.txt" };
    auto answer = std::async(std::launch::async, [&] { return save_text_file(dialogs, request); });

    GtkFileChooserDialog* chooser = wait_for_chooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser)), nullptr) << "no filter for txt";

    auto result = press_until_answered(GTK_RESPONSE_CANCEL, answer);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

} // namespace
} // namespace korvane
