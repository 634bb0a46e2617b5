#include "lib/commands/desktop_connect.h"

#include "fakes/fake_window_host.h"
#include "korvane/service_call.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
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
    bool open_url(std::string const& url) override
    {
        if (!hold)
            return false;
        std::lock_guard lock(mutex);
        held.push_back(url);
        opened.notify_all();
        return true;
    }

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

std::vector<std::string> const focused { "unminimize", "show", "set_focus" };

class DesktopConnectCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::DevServerProcess::shared(); }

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
        register_desktop_connect_commands(*table, *state, blocking, window, opener);
        control->clear_requests();
    }

    void TearDown() override
    {
        // The executors go before the table and the state they call into.
        table.reset();
    }

    CommandReply call(std::string name, json args)
    {
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        table->dispatch(std::move(name), std::move(args), [promise](CommandReply reply) { promise->set_value(reply); });
        EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return future.get();
    }

    void poison()
    {
        try {
            auto guard = state->korvane.lock();
            throw std::runtime_error("holder failed");
        } catch (std::runtime_error const&) {
        }
    }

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
    std::optional<AppState> state;
    WorkerPool blocking { blocking_call_workers() };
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

    deny_next_authorization();
    reply = call("korvane_mcp_desktop_connect", { { "accessToken", token }, { "connectionId", "mcp_docs" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value(),
        json({ { "code", "backend_error" }, { "message", "MCP authorization failed: access_denied" },
            { "status", nullptr } }));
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
    reply = call("korvane_microsoft_integration_desktop_connect", { { "accessToken", "expired" } });
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["status"], 401);
    EXPECT_EQ(window.calls, focused);
}

TEST_F(DesktopConnectCommands, MicrosoftConnectLeavesTheSerialThreadFreeWhileTheBrowserIsOut)
{
    table->add(command_row("probe", CommandMode::Sync, [] { return std::string("answered"); }));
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
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    table->dispatch("korvane_microsoft_integration_desktop_connect", { { "accessToken", token } },
        [&replied](CommandReply reply) { replied.set_value(reply); });
    auto ready = future.wait_for(std::chrono::seconds(10));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(ready, std::future_status::ready);
    auto reply = future.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["message"], "Failed to start Microsoft callback listener: Too many open files");
    EXPECT_EQ(window.calls, focused);
    EXPECT_TRUE(control->requests().empty());
}

TEST_F(DesktopConnectCommands, GoogleConnectReturnsNullAndFocusesTheWindow)
{
    ::testing::internal::CaptureStderr();
    auto reply = call("korvane_google_integration_desktop_connect", { { "accessToken", token } });
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(reply.ok) << reply.value().dump();
    EXPECT_EQ(reply.value(), nullptr);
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
    EXPECT_EQ(log,
        "korvane google oauth: starting web connect\n"
        "korvane google oauth: received authorization URL\n");
    EXPECT_EQ(window.calls, focused);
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
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(control->requests().empty());
    EXPECT_TRUE(browser.opened_urls().empty());
}

} // namespace
} // namespace korvane
