// The shell in this process, with its real page: a window opened after the
// first one closed, and the end of the run.
#include "shell/shell_app.h"

#include "fakes/fake_opener.h"
#include "lib/assets/asset_store.h"
#include "shell/main_thread.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane::shell {
namespace {

class NoDialogs final : public Dialogs {
public:
    std::optional<SaveLocation> save_file(SaveDialogOptions const&) override { return std::nullopt; }
};

// Answers every call with a failure; notes which window's page made its calls.
class WindowCalls final : public CommandDispatcher {
public:
    void dispatch_text(std::string name, CommandArgsText, ReplyCallback reply) override
    {
        reply(CommandReply::failure("Not in this test."));
        ++calls_by_window[window];
        if (calls_by_window[window] == 1)
            post_to_main_thread([this] { next(); });
    }

    // The first call of each page: close the first window and ask for a new
    // one at once (as a link handed over just then does), then end the run.
    void next()
    {
        auto* app = GTK_APPLICATION(g_application_get_default());
        GtkWindow* shown = gtk_application_get_active_window(app);
        if (!shown)
            shown = GTK_WINDOW(gtk_application_get_windows(app)->data);
        if (window == 0) {
            download_handlers_first = download_handlers();
            gtk_widget_destroy(GTK_WIDGET(shown));
            window = 1;
            g_application_activate(G_APPLICATION(app));
            download_handlers_second = download_handlers();
            return;
        }
        gtk_widget_destroy(GTK_WIDGET(shown));
    }

    // The handlers on the engine's context for a download.
    static guint download_handlers()
    {
        auto* context = webkit_web_context_get_default();
        guint signal = g_signal_lookup("download-started", WEBKIT_TYPE_WEB_CONTEXT);
        // Found one at a time, each blocked so that the next search passes it.
        std::vector<gulong> found;
        auto const mask = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
        while (gulong id = g_signal_handler_find(context, mask, signal, 0, nullptr, nullptr, nullptr)) {
            g_signal_handler_block(context, id);
            found.push_back(id);
        }
        for (gulong id : found)
            g_signal_handler_unblock(context, id);
        return static_cast<guint>(found.size());
    }

    int window { 0 };
    int calls_by_window[2] {};
    guint download_handlers_first { 0 };
    guint download_handlers_second { 0 };
};

TEST(ShellWindows, AWindowOpenedAfterTheFirstClosedHasTheBridgeAndTheWorkersLastTasksRun)
{
    AssetStore assets(embedded_asset_tables());
    WindowCalls calls;
    NoDialogs dialogs;
    ShellOptions options;
    options.application_id = "dev.korvane.desktop.windows-test";
    testing::FakeOpener opener;
    auto created = ShellApplication::create(options, assets, calls, opener);
    ASSERT_TRUE(created) << created.error();
    auto& app = **created;
    app.handle_downloads(dialogs);

    // A worker's last task, posted to the main thread while the workers stop.
    std::mutex mutex;
    std::condition_variable changed;
    bool last_task_ran = false;
    bool stopped_in_time = false;
    char arg0[] = "korvane";
    char* argv[] = { arg0, nullptr };
    int status = app.run(1, argv, [&] {
        std::thread worker([&] {
            post_to_main_thread([&] {
                std::lock_guard lock(mutex);
                last_task_ran = true;
                changed.notify_all();
            });
        });
        worker.join();
        std::unique_lock lock(mutex);
        stopped_in_time = changed.wait_for(lock, std::chrono::seconds(30), [&] { return last_task_ran; });
    });

    EXPECT_EQ(status, 0);
    EXPECT_GE(calls.calls_by_window[0], 1);
    EXPECT_GE(calls.calls_by_window[1], 1) << "the second window's page never reached the commands";
    // The context is the process's: the second window set up nothing on it again.
    EXPECT_GE(calls.download_handlers_first, 1u);
    EXPECT_EQ(calls.download_handlers_second, calls.download_handlers_first);
    EXPECT_TRUE(stopped_in_time) << "the workers' last task did not run while they stopped";
}

} // namespace
} // namespace korvane::shell
