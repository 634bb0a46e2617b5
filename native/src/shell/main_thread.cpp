#include "shell/main_thread.h"

#include <condition_variable>
#include <glib.h>
#include <memory>
#include <mutex>

namespace korvane::shell {

void post_to_main_thread(std::function<void()> task)
{
    auto* boxed = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void run_on_main_thread(std::function<void()> task)
{
    if (g_main_context_is_owner(g_main_context_default())) {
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
