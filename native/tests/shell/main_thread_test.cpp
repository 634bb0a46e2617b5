// Tasks handed to the main thread run there, and only there: a worker's task
// waits for the main thread's loop even when no loop runs (as once the window
// has closed), where GLib's own invoke would run it on the worker.
#include "shell/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>

namespace korvane::shell {
namespace {

TEST(MainThread, RunsAWorkersTaskOnlyFromTheMainThreadsLoop)
{
    ASSERT_TRUE(on_main_thread());
    bool ran = false;
    std::thread::id ran_on;
    std::thread worker([&] {
        EXPECT_FALSE(on_main_thread());
        post_to_main_thread([&] {
            ran = true;
            ran_on = std::this_thread::get_id();
        });
    });
    worker.join();
    EXPECT_FALSE(ran);
    while (!ran)
        g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

} // namespace
} // namespace korvane::shell
