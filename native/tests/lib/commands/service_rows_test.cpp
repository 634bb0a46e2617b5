// The synchronous service commands as the table runs them: a call that waits
// at its server holds neither the service lock nor the calls after it, and a
// base-URL change still divides the calls made before it from those after.
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "lib/commands/admin.h"
#include "lib/commands/service.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

using nlohmann::json;

namespace korvane {
namespace {

using testing::Answer;
using testing::Gate;
using testing::LoopbackServer;
using testing::RecordedRequest;

constexpr auto answer_bound = std::chrono::seconds(10);

class PendingCall {
public:
    ReplyCallback callback()
    {
        return [promise = m_promise](CommandReply reply) { promise->set_value(std::move(reply)); };
    }
    bool answered_within(std::chrono::seconds bound) { return m_future.wait_for(bound) == std::future_status::ready; }
    bool answered() { return answered_within(std::chrono::seconds(0)); }
    CommandReply get() { return m_future.get(); }

private:
    std::shared_ptr<std::promise<CommandReply>> m_promise = std::make_shared<std::promise<CommandReply>>();
    std::future<CommandReply> m_future = m_promise->get_future();
};

// A server whose /v1/admin/users waits until `users_gate` opens; any other path answers at once.
struct GatedServer {
    Gate users_gate;
    LoopbackServer server { [this](RecordedRequest const& request) {
        Answer answer = Answer::json(200, "[]");
        if (request.target == "/v1/admin/users")
            answer.before_answer = [this] { users_gate.wait(); };
        return answer;
    } };

    ~GatedServer() { users_gate.open(); }
};

KorvaneService service_on(std::string const& origin)
{
    auto service = KorvaneService::create(KorvaneConfig { origin + "/v1", "", 60000 });
    EXPECT_TRUE(service.has_value());
    return std::move(service).value();
}

class ServiceRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_service_commands(table, state);
        register_admin_commands(table, state);
    }

    void TearDown() override
    {
        old_server.users_gate.open();
        serial.stop();
        pool.stop();
    }

    void dispatch(std::string const& name, PendingCall& call, json args = json { { "accessToken", "t" } })
    {
        table.dispatch(name, std::move(args), call.callback());
    }

    GatedServer old_server;
    AppState state { service_on(old_server.server.origin()) };
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    CommandTable table { serial, pool };
};

TEST_F(ServiceRowsTest, ACallWaitingAtItsServerHoldsNeitherTheLockNorTheNextCall)
{
    PendingCall users;
    dispatch("korvane_admin_user_list", users);
    ASSERT_TRUE(old_server.server.wait_for_requests(1));

    // While the first request waits for its answer, the lock is free...
    auto locked = std::async(std::launch::async, [this] { return lock_korvane(state).has_value(); });
    bool lock_free = locked.wait_for(answer_bound) == std::future_status::ready;
    EXPECT_TRUE(lock_free) << "the service lock is held while a request waits at the server";

    // ...and a later call goes out and is answered.
    PendingCall invites;
    dispatch("korvane_admin_invite_list", invites);
    ASSERT_TRUE(invites.answered_within(answer_bound)) << "the second call waited for the first";
    EXPECT_TRUE(invites.get().ok);
    EXPECT_FALSE(users.answered());

    old_server.users_gate.open();
    ASSERT_TRUE(users.answered_within(answer_bound));
    EXPECT_TRUE(users.get().ok);
    EXPECT_TRUE(locked.get());
}

TEST_F(ServiceRowsTest, ABaseUrlChangeSendsLaterCallsToTheNewServerAndEarlierOnesToTheOld)
{
    GatedServer new_server;
    PendingCall users_before;
    PendingCall invites_before;
    PendingCall changed;
    PendingCall invites_after;
    dispatch("korvane_admin_user_list", users_before);
    dispatch("korvane_admin_invite_list", invites_before);
    dispatch("korvane_set_base_url", changed, json { { "baseUrl", new_server.server.origin() } });
    dispatch("korvane_admin_invite_list", invites_after);

    ASSERT_TRUE(invites_after.answered_within(answer_bound));
    EXPECT_TRUE(invites_after.get().ok);
    ASSERT_TRUE(changed.answered_within(answer_bound));
    EXPECT_TRUE(changed.get().ok);
    ASSERT_TRUE(invites_before.answered_within(answer_bound));
    EXPECT_TRUE(invites_before.get().ok);
    // The first call still waits at the old server; the change did not wait for it.
    EXPECT_FALSE(users_before.answered());
    old_server.users_gate.open();
    ASSERT_TRUE(users_before.answered_within(answer_bound));
    EXPECT_TRUE(users_before.get().ok);

    auto targets = [](LoopbackServer const& server) {
        std::vector<std::string> out;
        for (auto const& request : server.requests())
            out.push_back(request.target);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(targets(old_server.server), (std::vector<std::string> { "/v1/admin/invites", "/v1/admin/users" }));
    EXPECT_EQ(targets(new_server.server), (std::vector<std::string> { "/v1/admin/invites" }));
}

} // namespace
} // namespace korvane
