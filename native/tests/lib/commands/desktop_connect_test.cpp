/*
 * Drives the Microsoft, Google and MCP desktop connect commands through a real command table
 * against a shared dev server, and checks the reply, the window calls and the events each one
 * leaves behind. A command runs on a worker pool, fetches an authorization URL, hands it to the
 * opener or to the curl launcher, and answers through a callback that the tests turn into a
 * future. Setup resets the server, signs in and then clears the request log, so a test sees only
 * its own traffic. Waits carry time limits, because replies and events arrive from other threads.
 */
#include "lib/commands/desktop_connect.h"

#include "fakes/fake_window_host.h"
#include "korvane/service_call.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "lib/commands/integrations.h"
#include "platform/event_sink.h"
#include "platform/opener.h"
#include "support/curl_browser.h"
#include "support/devserver_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>

using nlohmann::json;

namespace korvane {
namespace {

// The system's opener: refuses (so the launchers, the curl browser, take the
// URL) unless told to hold it, as a browser whose user has not finished yet.
class TestOpener final : public Opener {
public:
    // The flag is atomic because it is read here before the mutex is taken, on whichever thread
    // runs the command, while the test body sets it.
    bool open_url(std::string const& url) override
    {
        if (!hold)
            return false;
        std::lock_guard lock(mutex);
        held.push_back(url);
        opened.notify_all();
        return true;
    }

    // Gives back the first URL held, or an empty string after 30 seconds, so callers check for
    // empty before using it. The predicate also covers a URL that arrived before the wait began.
    // The URL stays in the list, so a second call returns the same one.
    std::string wait_for_held_url()
    {
        std::unique_lock lock(mutex);
        opened.wait_for(lock, std::chrono::seconds(30), [this] { return !held.empty(); });
        return held.empty() ? std::string() : held.front();
    }

    std::atomic<bool> hold { false };
    std::mutex mutex;
    std::condition_variable opened;
    std::vector<std::string> held;
};

// The events sent to the page, from any thread, with a wait for the next one.
class WaitableEvents final : public EventSink {
public:
    void emit(std::string const& name, std::string payload_json) override
    {
        std::lock_guard lock(mutex);
        // Parsing here means a test compares JSON values rather than text, so key order and
        // spacing in the payload do not matter. Text that is not JSON throws out of emit.
        sent.emplace_back(name, json::parse(payload_json));
        changed.notify_all();
    }

    // The events sent so far, once there are `count` or the wait ran out.
    std::vector<std::pair<std::string, json>> wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // A count of 0 is met at once, so wait_for(0) is a snapshot of what has been sent so far
        // and does not prove that nothing will follow.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return sent.size() >= count; });
        // The copy is made while the lock is still held, so the caller can read it while other
        // threads go on emitting.
        return sent;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, json>> sent;
};

// What the fake window records for one focus, in order. Tests compare the whole list, so focusing
// twice would give six entries and fail; that is why window.calls is cleared between two connects
// in one test.
std::vector<std::string> const focused { "unminimize", "show", "set_focus" };

class DesktopConnectCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::DevServerProcess::shared(); }

    // A null server fails the assertion and ends setup there, and gtest then skips the test body.
    // TearDown still runs, where resetting the empty table does nothing.
    void SetUp() override
    {
        auto* server = testing::DevServerProcess::shared();
        ASSERT_NE(server, nullptr);
        control.emplace(server->origin());
        control->reset();
        token = control->sign_in("demo@korvane.local", "demo-password");
        auto service = KorvaneService::create({ server->api_root(), "", 5000 });
        ASSERT_TRUE(service);
        state.emplace(std::move(service).value());
        table.emplace(serial, pool);
        // Both optionals are dereferenced here, so the state and the table have to be filled
        // first.
        register_desktop_connect_commands(*table, *state, window, opener, events);
        // Comes last so that requests made by the setup itself do not count in tests that expect
        // an empty request log.
        control->clear_requests();
    }

    void TearDown() override
    {
        // The executors go before the table and the state they call into.
        table.reset();
    }

    // Returns without waiting, so a test can look at other things while the command is still
    // running. The promise is shared with the callback because the reply may come after this
    // function has returned. A command must reply once only: a second set_value would throw.
    std::future<CommandReply> start(std::string name, json args)
    {
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        table->dispatch(std::move(name), std::move(args), [promise](CommandReply reply) { promise->set_value(reply); });
        return future;
    }

    // The wait uses EXPECT because a fatal assertion cannot stand in a function that returns a
    // value. After a timeout the failure is recorded, and get still blocks until the reply comes.
    CommandReply call(std::string name, json args)
    {
        auto future = start(std::move(name), std::move(args));
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }

    // Throws while the guard is alive, so the lock is released by unwinding, as when a holder
    // fails halfway. Later commands then find the service state unavailable. The exception is
    // swallowed here because only its effect on the lock matters.
    void poison()
    {
        try {
            auto guard = state->korvane.lock();
            throw std::runtime_error("holder failed");
        } catch (std::runtime_error const&) {
        }
    }

    // Has to run before the connect it is meant to affect. The 201 check makes a refused control
    // call fail here instead of showing up later as a sign-in that unexpectedly worked.
    void deny_next_authorization()
    {
        auto answer
            = control->call(HttpMethod::Post, "/__control/oauth", std::nullopt, json { { "error", "access_denied" } });
        EXPECT_EQ(answer.status, 201);
    }

    std::optional<testing::DevServerControl> control;
    std::string token;
    testing::CurlBrowser browser;
    testing::FakeWindowHost window;
    TestOpener opener;
    WaitableEvents events;
    // Members are destroyed in reverse order, so the table and both pools go before the state, the
    // events, the opener and the window that the commands were registered with.
    std::optional<AppState> state;
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    std::optional<CommandTable> table;
};

TEST_F(DesktopConnectCommands, McpConnectRunsOnAWorkerAndLeavesTheWindowAlone)
{
    auto reply = call("korvane_mcp_desktop_connect", { { "accessToken", token }, { "connectionId", "mcp_docs" } });
    ASSERT_TRUE(reply.ok) << reply.value().dump();
    EXPECT_EQ(reply.value()["id"], "mcp_docs");
    EXPECT_EQ(reply.value()["auth_required"], false);

    // The same connection again, now refused at the authorization step. The status is null because
    // the refusal is not reported as an HTTP status, unlike the rejected token in the Microsoft
    // test, which gives 401.
    deny_next_authorization();
    reply = call("korvane_mcp_desktop_connect", { { "accessToken", token }, { "connectionId", "mcp_docs" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value(),
        json({ { "code", "backend_error" }, { "message", "MCP authorization failed: access_denied" },
            { "status", nullptr } }));
    EXPECT_TRUE(window.calls.empty());
    // Each outcome went back as the call's answer.
    EXPECT_TRUE(events.wait_for(0).empty());
}

// No launcher opens the page: the call answers at once with the address to
// open by hand, and the user opens it; how the sign-in then ends reaches the
// page as an event.
TEST_F(DesktopConnectCommands, McpConnectFinishedByHandSendsItsOutcome)
{
    struct Case {
        char const* name;
        bool denied;
    };
    Case const cases[] = { { "authorized", false }, { "denied", true } };
    // The opener refuses as well, since hold stays false, so neither way of opening a page works
    // in both cases.
    browser.remove_launcher();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second pass would find the first pass's event, and wait_for(1) would
        // return at once with the wrong outcome.
        events.sent.clear();
        if (c.denied)
            deny_next_authorization();
        auto reply = call("korvane_mcp_desktop_connect", { { "accessToken", token }, { "connectionId", "mcp_docs" } });
        ASSERT_FALSE(reply.ok);
        std::string message = reply.value()["message"];
        std::string const lead = "Failed to open browser for MCP sign-in. Open this URL manually: ";
        ASSERT_EQ(message.find(lead), 0u) << message;
        // The URL lies between the lead and the launch attempts. The lead is 64 characters long,
        // so a marker found at 164 gives the 100 characters starting at 64.
        std::string url = message.substr(lead.size(), message.find(". Launch attempts: ") - lead.size());
        EXPECT_TRUE(events.wait_for(0).empty());

        // The -L option follows the redirects as a browser would, and --noproxy keeps a configured
        // proxy out of the way. The single quotes stop the shell from acting on an & in the URL.
        // An exit status of 0 says only that the transfers completed, not that the sign-in
        // succeeded.
        std::string visit = "/usr/bin/curl -sS -L --noproxy '*' --max-time 30 -o /dev/null '" + url + "'";
        ASSERT_EQ(std::system(visit.c_str()), 0);
        // The event comes from another thread and may arrive after curl has exited, hence the
        // wait. In each case one of its two fields, connection or error, is null.
        auto sent = events.wait_for(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, "mcp://connect-ended");
        json const& ended = sent[0].second;
        EXPECT_EQ(ended["connectionId"], "mcp_docs");
        if (c.denied) {
            EXPECT_EQ(ended["connection"], nullptr);
            EXPECT_EQ(ended["error"],
                json({ { "code", "backend_error" }, { "message", "MCP authorization failed: access_denied" },
                    { "status", nullptr } }));
        } else {
            EXPECT_EQ(ended["error"], nullptr);
            EXPECT_EQ(ended["connection"]["id"], "mcp_docs");
            EXPECT_EQ(ended["connection"]["auth_required"], false);
        }
    }
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(DesktopConnectCommands, MicrosoftConnectFocusesTheWindowWhateverTheOutcome)
{
    auto reply = call("korvane_microsoft_integration_desktop_connect", { { "accessToken", token } });
    ASSERT_TRUE(reply.ok) << reply.value().dump();
    EXPECT_EQ(reply.value()["connected"], true);
    EXPECT_EQ(reply.value()["provider"], "microsoft");
    EXPECT_EQ(window.calls, focused);

    window.calls.clear();
    deny_next_authorization();
    reply = call("korvane_microsoft_integration_desktop_connect", { { "accessToken", token } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["message"], "Microsoft authorization failed: access_denied");
    EXPECT_EQ(window.calls, focused);

    // The authorization-URL call fails.
    window.calls.clear();
    // This token is refused with 401 before there is a page to open, and the window is still
    // brought forward.
    reply = call("korvane_microsoft_integration_desktop_connect", { { "accessToken", "expired" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["status"], 401);
    EXPECT_EQ(window.calls, focused);
}

TEST_F(DesktopConnectCommands, MicrosoftConnectLeavesTheSerialThreadFreeWhileTheBrowserIsOut)
{
    // A synchronous command runs on the serial executor. If the connect below kept that thread
    // until the browser was done, the probe could not answer in time.
    table->add(command_row("probe", CommandMode::Sync, [] { return std::string("answered"); }));
    // Set before the dispatch, so the opener reports success, keeps the URL and leaves the connect
    // waiting for its callback.
    opener.hold = true;
    std::promise<CommandReply> connected;
    auto connect_reply = connected.get_future();
    table->dispatch("korvane_microsoft_integration_desktop_connect", { { "accessToken", token } },
        [&connected](CommandReply reply) { connected.set_value(reply); });
    auto url = opener.wait_for_held_url();
    ASSERT_FALSE(url.empty());

    // The user is still in the browser; another synchronous command answers.
    auto probe = call("probe", json::object());
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.value(), "answered");
    // The focus belongs to the end of the connect, so nothing may be recorded while the sign-in is
    // pending.
    EXPECT_TRUE(window.calls.empty());

    // The user finishes; the connect answers the page's call.
    std::string visit = "/usr/bin/curl -sS -L --noproxy '*' --max-time 30 -o /dev/null '" + url + "'";
    ASSERT_EQ(std::system(visit.c_str()), 0);
    ASSERT_EQ(connect_reply.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto reply = connect_reply.get();
    ASSERT_TRUE(reply.ok) << reply.value().dump();
    EXPECT_EQ(reply.value()["connected"], true);
    EXPECT_EQ(window.calls, focused);
}

TEST_F(DesktopConnectCommands, MicrosoftConnectFocusesTheWindowWhenNoListenerCanBeBound)
{
    // No descriptor can be opened while the limit is zero.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::promise<CommandReply> replied;
    auto future = replied.get_future();
    // Only the soft limit is lowered. With the hard limit kept, an unprivileged process can raise
    // it again afterwards. Descriptors that are already open go on working.
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    table->dispatch("korvane_microsoft_integration_desktop_connect", { { "accessToken", token } },
        [&replied](CommandReply reply) { replied.set_value(reply); });
    // The result is only stored here and asserted after the limit is restored; a fatal assertion
    // at this point would leave the whole test process unable to open files.
    auto ready = future.wait_for(std::chrono::seconds(10));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(ready, std::future_status::ready);
    auto reply = future.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["message"], "Failed to start Microsoft callback listener: Too many open files");
    EXPECT_EQ(window.calls, focused);
    // No request was sent, so the listener is bound before the server is asked for an
    // authorization URL.
    EXPECT_TRUE(control->requests().empty());
}

TEST_F(DesktopConnectCommands, GoogleConnectReturnsNullAndFocusesTheWindow)
{
    ::testing::internal::CaptureStderr();
    auto reply = call("korvane_google_integration_desktop_connect", { { "accessToken", token } });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply.ok) << reply.value().dump();
    EXPECT_EQ(reply.value(), nullptr);
    // Comparing the whole text fixes the order of the lines and also fails if anything more, such
    // as a token or a URL, is written to the log.
    EXPECT_EQ(log,
        "korvane google oauth: starting web connect\n"
        "korvane google oauth: received authorization URL\n"
        "korvane google oauth: browser launch attempted\n");
    EXPECT_EQ(window.calls, focused);

    window.calls.clear();
    browser.remove_launcher();
    ::testing::internal::CaptureStderr();
    reply = call("korvane_google_integration_desktop_connect", { { "accessToken", token } });
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["message"].get<std::string>().find("Failed to open browser for Google sign-in."), 0u);
    // The third line is missing because it is logged only once a browser launch has worked.
    EXPECT_EQ(log,
        "korvane google oauth: starting web connect\n"
        "korvane google oauth: received authorization URL\n");
    EXPECT_EQ(window.calls, focused);
}

// The server holds its answer to the authorization-URL call: the commands
// queued behind the Google connect on the serial thread answer meanwhile.
TEST_F(DesktopConnectCommands, GoogleConnectLeavesTheSerialThreadFreeWhileTheServerIsSlow)
{
    register_integration_commands(*table, *state);
    control->script(
        { { "method", "POST" }, { "path", "/v1/integrations/google/url" }, { "passThrough", true }, { "hold", true } });
    auto connected = start("korvane_google_integration_desktop_connect", { { "accessToken", token } });
    // Makes sure the Google call has reached the server before the list is queued. Otherwise the
    // list could answer first and prove nothing.
    control->await_held(1);

    auto listed = start("korvane_mcp_connection_list", { { "accessToken", token } });
    bool listed_meanwhile = listed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(listed_meanwhile);
    // A wait of zero only polls: timeout means the connect is still pending although the list has
    // had its chance to answer.
    EXPECT_EQ(connected.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_TRUE(window.calls.empty());

    // One request was held and one is let go; the connect can finish only after this.
    EXPECT_EQ(control->release(), 1u);
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto reply = connected.get();
    EXPECT_TRUE(reply.ok) << reply.value().dump();
    EXPECT_EQ(reply.value(), nullptr);
    EXPECT_EQ(window.calls, focused);
    auto list = listed.get();
    ASSERT_TRUE(list.ok) << list.value().dump();
    EXPECT_TRUE(list.value().is_array());
}

TEST_F(DesktopConnectCommands, PoisonedLockEndsEachCommandBeforeAnythingElse)
{
    poison();
    json unavailable { { "code", "backend_error" }, { "message", "Korvane service state is unavailable" },
        { "status", nullptr } };
    for (auto [name, args] : std::vector<std::pair<std::string, json>> {
             { "korvane_mcp_desktop_connect", { { "accessToken", token }, { "connectionId", "mcp_docs" } } },
             { "korvane_microsoft_integration_desktop_connect", { { "accessToken", token } } },
             { "korvane_google_integration_desktop_connect", { { "accessToken", token } } },
         }) {
        auto reply = call(name, args);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.value(), unavailable) << name;
    }
    // Even the Microsoft and Google commands leave the window alone here, unlike in their other
    // failures, because the state is checked before the part that ends in a focus.
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(control->requests().empty());
    EXPECT_TRUE(browser.opened_urls().empty());
}

} // namespace
} // namespace korvane
