// The command table in front of the real service client and a loopback
// server: what reaches the server, and in which order, when commands are
// refused, serialized on the command thread or run on the task pool.
#include "korvane/service_call.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using nlohmann::json;

namespace korvane {
namespace {

using testing::Answer;
using testing::Gate;
using testing::LoopbackServer;
using testing::RecordedRequest;

AppState app_state_for(std::string const& origin)
{
    auto service = KorvaneService::create(KorvaneConfig { origin + "/v1", "", 10000 });
    EXPECT_TRUE(service.has_value());
    return AppState(std::move(service).value());
}

// Rows of two kinds: a synchronous command that holds the service lock for
// its whole call on the command thread; an asynchronous one that copies the
// service and calls it unlocked on the worker that took it.
void add_service_rows(CommandTable& table, AppState& state)
{
    auto sync_get = [&state](std::string path) {
        return [&state, path](std::string token) -> Result<json, KorvaneError> {
            auto guard = lock_korvane(state);
            if (!guard)
                return std::move(guard).error();
            return (*guard)->get_json<json>(path, token);
        };
    };
    table.add(command_row(
        "korvane_admin_user_list", CommandMode::Sync, command_args(text("accessToken")), sync_get("/admin/users")));
    table.add(command_row(
        "korvane_admin_invite_list", CommandMode::Sync, command_args(text("accessToken")), sync_get("/admin/invites")));
    table.add(command_row("korvane_health", CommandMode::Async, [&state] {
        return run_korvane_unlocked(state, [](KorvaneService const& service) { return service.health(); });
    }));
}

class PendingCall {
public:
    ReplyCallback callback()
    {
        return [promise = m_promise](CommandReply reply) { promise->set_value(std::move(reply)); };
    }
    CommandReply get()
    {
        EXPECT_EQ(m_future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return m_future.get();
    }
    bool ready() { return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::shared_ptr<std::promise<CommandReply>> m_promise = std::make_shared<std::promise<CommandReply>>();
    std::future<CommandReply> m_future = m_promise->get_future();
};

class CommandServiceTest : public ::testing::Test {
protected:
    void SetUp() override { add_service_rows(table, state); }

    void TearDown() override
    {
        // Calls still running must end before the states they use go away.
        serial.stop();
        pool.stop();
    }

    LoopbackServer server;
    AppState state = app_state_for(server.origin());
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    CommandTable table { serial, pool };
};

TEST_F(CommandServiceTest, RefusedArgumentsSendNoRequest)
{
    server.set_handler([](RecordedRequest const&) { return Answer::json(200, "[]"); });

    PendingCall wrong_key;
    table.dispatch("korvane_admin_user_list", json { { "access_token", "secret" } }, wrong_key.callback());
    CommandReply refused = wrong_key.get();
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value(),
        "invalid args `accessToken` for command `korvane_admin_user_list`: command korvane_admin_user_list missing "
        "required key accessToken");

    PendingCall right_key;
    table.dispatch("korvane_admin_user_list", json { { "accessToken", "secret" } }, right_key.callback());
    EXPECT_TRUE(right_key.get().ok);

    // Only the second call reached the server.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/v1/admin/users");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
}

TEST_F(CommandServiceTest, SyncServiceCallsTakeTurnsAndAnAsyncCallRunsBesideThem)
{
    Gate release_users;
    Gate release_health;
    server.set_handler([&](RecordedRequest const& request) {
        if (request.target == "/v1/admin/users") {
            Answer answer = Answer::json(200, "[]");
            answer.before_answer = [&] { release_users.wait(); };
            return answer;
        }
        if (request.target == "/v1/health") {
            Answer answer = Answer::json(200, R"({"status":"ok"})");
            answer.before_answer = [&] { release_health.wait(); };
            return answer;
        }
        return Answer::json(200, "[]");
    });

    PendingCall users;
    PendingCall invites;
    PendingCall health;
    table.dispatch("korvane_admin_user_list", json { { "accessToken", "t" } }, users.callback());
    ASSERT_TRUE(server.wait_for_requests(1));
    table.dispatch("korvane_admin_invite_list", json { { "accessToken", "t" } }, invites.callback());
    table.dispatch("korvane_health", json::object(), health.callback());

    // The first call holds the service lock: nothing else reaches the server.
    EXPECT_EQ(server.requests().size(), 1u);
    release_users.open();
    EXPECT_TRUE(users.get().ok);

    // Once it ended, the second sync call runs, and is answered while the
    // health check's request still waits on its server: the async call ran
    // beside it, without the lock.
    EXPECT_TRUE(invites.get().ok);
    ASSERT_TRUE(server.wait_for_requests(3));
    EXPECT_FALSE(health.ready());
    release_health.open();
    CommandReply health_answer = health.get();
    EXPECT_TRUE(health_answer.ok) << health_answer.value().dump();

    // The two sync calls never overlapped at the server.
    auto events = server.events();
    auto at = [&](std::string const& event) { return std::find(events.begin(), events.end(), event) - events.begin(); };
    EXPECT_LT(at("answered /v1/admin/users"), at("received /v1/admin/invites"));
    EXPECT_LT(at("answered /v1/admin/users"), at("received /v1/health"));
    EXPECT_LT(at("answered /v1/admin/invites"), at("answered /v1/health"));
}

TEST_F(CommandServiceTest, AHandlerThatThrowsHoldingTheServiceLockPoisonsIt)
{
    server.set_handler([](RecordedRequest const&) { return Answer::json(200, "[]"); });
    table.add(command_row("throws_holding_service", CommandMode::Sync, [this] {
        auto guard = lock_korvane(state);
        throw std::runtime_error("failed while holding the service");
        return 0;
    }));

    PendingCall thrown;
    table.dispatch("throws_holding_service", json::object(), thrown.callback());
    CommandReply failure = thrown.get();
    EXPECT_FALSE(failure.ok);
    EXPECT_EQ(failure.value()["code"], "backend_error");

    PendingCall later;
    table.dispatch("korvane_admin_user_list", json { { "accessToken", "t" } }, later.callback());
    EXPECT_EQ(later.get().value(),
        json::parse(R"({"code":"backend_error","message":"Korvane service state is unavailable","status":null})"));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace korvane
