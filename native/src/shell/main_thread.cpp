#include "shell/main_thread.h"

#include "base/glib/glib_handles.h"

#include <condition_variable>
#include <glib.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace korvane::shell {

namespace {

gboolean run_task(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

bool on_main_thread()
{
    return gettid() == getpid();
}

void post_to_main_thread(std::function<void()> task)
{
    auto* boxed = new std::function<void()>(std::move(task));
    if (on_main_thread()) {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, boxed, free_task);
        return;
    }
    // Not g_main_context_invoke: from a thread whose own context is the
    // default one it runs the task right there whenever the main thread is
    // not in the loop (after the loop ended, say), and the page's engine and
    // GTK must only be touched from the main thread.
    auto source = SourcePtr(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), run_task, boxed, free_task);
    g_source_attach(source.get(), g_main_context_default());
}

void run_on_main_thread(std::function<void()> task)
{
    if (on_main_thread()) {
        task();
        return;
    }
    struct Latch {
        std::mutex mutex;
        std::condition_variable done;
        bool finished { false };
    };
    auto latch = std::make_shared<Latch>();
    post_to_main_thread([latch, task = std::move(task)] {
        task();
        std::lock_guard lock(latch->mutex);
        latch->finished = true;
        latch->done.notify_all();
    });
    std::unique_lock lock(latch->mutex);
    latch->done.wait(lock, [&] { return latch->finished; });
}

} // namespace korvane::shell
