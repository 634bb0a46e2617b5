/*
 * Drives the close watcher against fake print windows and checks when it polls the focus, when it
 * asks for the close and how it ends. A scripted list of focus answers goes in through the inner
 * fake, and the watcher's sleeps move a counter instead of blocking, so ten minutes of polling
 * pass at once. TimedWindow stamps each query and close request with that counter, which lets the
 * tests compare exact times. The last test leaves the counter aside and runs the spawned watcher
 * in real time, to check who keeps the window alive.
 */
#include "lib/printing/close_watcher.h"

#include "fakes/fake_print_host.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace std::chrono_literals;
using testing::FakePrintWindow;

// A print window whose focus queries and close request are stamped with the
// watcher's own clock: the sum of its sleeps so far.
class TimedWindow final : public PrintWindow {
public:
    std::string const& label() const override { return inner.label(); }
    Result<void, std::string> start_print(PaperSettings const& paper) override { return inner.start_print(paper); }
    Result<bool, std::string> is_focused() override
    {
        // Stamped before the call is passed on, so a query that fails is recorded too.
        query_times.push_back(now);
        return inner.is_focused();
    }
    Result<void, std::string> request_close() override
    {
        close_times.push_back(now);
        return inner.request_close();
    }

    FakePrintWindow inner { "korvane-print-1" };
    // Moved on by the sleep callback in run_watcher; nothing else changes it, so a watcher that
    // polled without sleeping would stamp the same time twice.
    std::chrono::milliseconds now { 0 };
    std::vector<std::chrono::milliseconds> query_times;
    std::vector<std::chrono::milliseconds> close_times;
};

// The callback adds each pause to the window's counter and returns at once. With no timings given,
// the watcher's defaults apply, and the times expected below rest on them.
CloseWatchOutcome run_watcher(TimedWindow& window, CloseWatcherTimings timings = {})
{
    return watch_print_window_close(
        window, [&](std::chrono::milliseconds pause) { window.now += pause; }, timings);
}

// One scripted run: each poll takes the next answer, and nullopt makes that query fail.
struct FocusCase {
    char const* name;
    std::vector<std::optional<bool>> answers;
    CloseWatchOutcome outcome;
    int queries;
    // When the close request was sent; none when it never was.
    std::optional<std::chrono::milliseconds> closed_at;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the answers in a failure
// message, where it would otherwise dump the raw bytes of the struct.
void PrintTo(FocusCase const& c, std::ostream* out)
{
    *out << ::testing::PrintToString(c.answers);
}

class CloseWatcherFocus : public ::testing::TestWithParam<FocusCase> { };

TEST_P(CloseWatcherFocus, ClosesOnlyWhenTheFocusComesBack)
{
    auto const& c = GetParam();
    TimedWindow window;
    window.inner.focus_answers.assign(c.answers.begin(), c.answers.end());

    EXPECT_EQ(run_watcher(window), c.outcome);
    // Some scripts hold more answers than the watcher may use, so the count shows that it stopped
    // at the right one.
    EXPECT_EQ(window.inner.focus_queries, c.queries);
    // Every query waits a whole poll interval: the first comes at 500 ms.
    for (std::size_t i = 0; i < window.query_times.size(); ++i)
        EXPECT_EQ(window.query_times[i], 500ms * static_cast<int>(i + 1));
    if (c.closed_at) {
        // Comparing the whole list also fails on a second close request.
        EXPECT_EQ(window.close_times, std::vector { *c.closed_at });
    } else {
        EXPECT_TRUE(window.close_times.empty());
    }
}

// The close comes 250 ms after the poll that sees the focus return: with false, false, true the
// polls fall at 500, 1000 and 1500 ms, and the close at 1750 ms. A window that is focused from the
// start must first lose the focus, so true, true, false, true closes after the fourth poll, at
// 2250 ms.
INSTANTIATE_TEST_SUITE_P(Sequences, CloseWatcherFocus,
    ::testing::Values(
        FocusCase { "panel_then_back", { false, false, true }, CloseWatchOutcome::CloseRequested, 3, 1750ms },
        FocusCase { "focused_at_first_poll_is_no_return", { true, true, false, true },
            CloseWatchOutcome::CloseRequested, 4, 2250ms },
        FocusCase { "lost_before_the_first_poll", { false, true }, CloseWatchOutcome::CloseRequested, 2, 1250ms },
        FocusCase { "query_fails_while_waiting", { false, std::nullopt, true }, CloseWatchOutcome::FocusQueryFailed, 2,
            std::nullopt },
        FocusCase { "query_fails_at_once", { std::nullopt }, CloseWatchOutcome::FocusQueryFailed, 1, std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CloseWatcher, GivesUpAfterTenMinutesOfPollsAndLeavesTheWindowOpen)
{
    TimedWindow window;
    // 1200 polls of 500 ms make 600 s, the ten minutes checked below. The true after them would
    // turn the outcome into CloseRequested if the watcher polled once too often.
    window.inner.focus_answers.assign(1200, false);
    window.inner.focus_answers.push_back(true);

    EXPECT_EQ(run_watcher(window), CloseWatchOutcome::GaveUp);
    EXPECT_EQ(window.inner.focus_queries, 1200);
    EXPECT_EQ(window.now, 10min);
    EXPECT_EQ(window.inner.close_requests, 0);
}

TEST(CloseWatcher, AFailedCloseRequestStillEndsTheWatch)
{
    TimedWindow window;
    // The second false, true pair would be used up by a watcher that went on after the failed
    // close; two queries show that it did not.
    window.inner.focus_answers = { false, true, false, true };
    window.inner.close_error = "window gone";

    EXPECT_EQ(run_watcher(window), CloseWatchOutcome::CloseRequested);
    EXPECT_EQ(window.inner.close_requests, 1);
    EXPECT_EQ(window.inner.focus_queries, 2);
}

// The spawned watcher owns its share of the window: the caller may let go at once.
TEST(CloseWatcher, SpawnedWatcherRunsDetachedWithTheWindowAlive)
{
    class SignallingWindow final : public PrintWindow {
    public:
        std::string const& label() const override { return m_label; }
        Result<void, std::string> start_print(PaperSettings const&) override { return {}; }
        Result<bool, std::string> is_focused() override
        {
            // A promise can be set once, so a second query would throw std::future_error here. The
            // error returned next is what keeps the watcher from asking again.
            queried.set_value();
            return std::string("window gone");
        }
        Result<void, std::string> request_close() override { return {}; }
        std::promise<void> queried;

    private:
        std::string m_label { "korvane-print-2" };
    };

    auto window = std::make_shared<SignallingWindow>();
    // The future and the weak pointer must be taken before the move below, which leaves this
    // pointer empty. The weak pointer does not count as an owner, so it expires when the watcher
    // lets go.
    auto queried = window->queried.get_future();
    std::weak_ptr<SignallingWindow> watched = window;
    spawn_print_close_watcher(std::move(window));

    ASSERT_EQ(queried.wait_for(10s), std::future_status::ready);
    // After its failed query the watcher ends and drops the window.
    for (int i = 0; i < 200 && !watched.expired(); ++i)
        std::this_thread::sleep_for(10ms);
    // The loop above allows 200 waits of 10 ms, about two seconds, for the detached watcher to
    // release its share.
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace korvane
