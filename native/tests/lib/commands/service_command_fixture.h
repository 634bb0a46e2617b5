#pragma once

// Runs the service commands through a command table, as the page calls them,
// against a server given by its API root: the devserver, or an in-process
// loopback server for exact answers.

#include "korvane/service.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "lib/commands/admin.h"
#include "lib/commands/chat.h"
#include "lib/commands/dropped_files.h"
#include "lib/commands/integrations.h"
#include "lib/commands/knowledge.h"
#include "lib/commands/pinned_apps.h"
#include "lib/dropped_file_registry.h"
#include "support/devserver_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace korvane::testing {

// The service commands of one table over a service at `api_root`.
class ServiceCommands {
public:
    explicit ServiceCommands(std::string const& api_root, std::uint64_t timeout_ms = 5000)
        : m_state(make_service(api_root, timeout_ms))
    {
        register_chat_commands(m_table, m_state);
        register_knowledge_commands(m_table, m_state);
        register_dropped_file_commands(m_table, m_dropped_files);
        register_pinned_app_commands(m_table, m_state);
        register_admin_commands(m_table, m_state);
        register_integration_commands(m_table, m_state);
    }

    ~ServiceCommands()
    {
        m_serial.stop();
        m_pool.stop();
    }

    CommandReply call(std::string const& name, nlohmann::json args)
    {
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        m_table.dispatch(
            name, std::move(args), [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
        // Longer than any request's time-out: a command that is answered late is the time-out's to report.
        if (future.wait_for(std::chrono::seconds(180)) != std::future_status::ready) {
            ADD_FAILURE() << name << " was not answered";
            return CommandReply::failure("no answer");
        }
        return future.get();
    }

    AppState& state() { return m_state; }
    CommandTable& table() { return m_table; }
    DroppedFileRegistry& dropped_files() { return m_dropped_files; }

private:
    static KorvaneService make_service(std::string const& api_root, std::uint64_t timeout_ms)
    {
        auto service = KorvaneService::create(KorvaneConfig { api_root, "", timeout_ms });
        if (!service)
            throw std::runtime_error(service.error().message);
        return std::move(service).value();
    }

    AppState m_state;
    DroppedFileRegistry m_dropped_files;
    WorkerPool m_serial { sync_command_workers() };
    WorkerPool m_pool { async_command_workers() };
    CommandTable m_table { m_serial, m_pool };
};

// A case of a command table: what the command sends, and what it answers.
struct ExpectedRequest {
    std::string method;
    std::string path; // the raw target under the server's origin
    // The exact body bytes; none for a request without a body.
    std::optional<std::string> body;
};

// Checks of the answer: JSON pointers into the reply value and what they hold;
// {"$type": "string"} asks only for the JSON type of a value made by the server.
using ReplyChecks = std::vector<std::pair<std::string, nlohmann::json>>;

inline nlohmann::json any_of_type(char const* type)
{
    return { { "$type", type } };
}

inline void expect_reply(CommandReply const& reply, bool ok, ReplyChecks const& checks)
{
    nlohmann::json const value = reply.value();
    EXPECT_EQ(reply.ok, ok) << reply.text;
    for (auto const& [pointer, expected] : checks) {
        nlohmann::json::json_pointer at(pointer);
        if (!value.contains(at)) {
            ADD_FAILURE() << "no " << pointer << " in " << reply.text;
            continue;
        }
        nlohmann::json const& actual = value.at(at);
        if (expected.is_object() && expected.contains("$type"))
            EXPECT_EQ(actual.type_name(), expected["$type"]) << pointer << " in " << reply.text;
        else
            EXPECT_EQ(actual, expected) << pointer << " in " << reply.text;
    }
}

inline void expect_request(LoggedRequest const& logged, ExpectedRequest const& expected, std::string const& token)
{
    EXPECT_EQ(logged.header("authorization"), "Bearer " + token);
    EXPECT_EQ(logged.method, expected.method);
    EXPECT_EQ(logged.path, expected.path);
    EXPECT_EQ(logged.body, expected.body.value_or(""));
    if (expected.body) {
        EXPECT_EQ(logged.header("content-type").value_or(""), "application/json");
    } else {
        EXPECT_EQ(logged.header("content-type"), std::nullopt);
    }
}

// One row of a command table run against the devserver.
struct CommandCase {
    std::string name;
    nlohmann::json args; // besides accessToken
    ExpectedRequest request;
    bool ok;
    ReplyChecks checks;
};

// Every test starts from the seeded workspace, signed in as the demo admin,
// with an empty request log.
class DevServerCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = DevServerProcess::shared();
        ASSERT_NE(server, nullptr) << "the devserver is needed for this test";
        control.emplace(server->origin());
        control->reset();
        token = control->sign_in("demo@korvane.local", "demo-password");
        ASSERT_FALSE(token.empty());
        control->clear_requests();
        commands.emplace(server->api_root());
    }

    // The command called with `accessToken` first and then `args`.
    CommandReply call(std::string const& name, nlohmann::json args = nlohmann::json::object())
    {
        args["accessToken"] = token;
        return commands->call(name, std::move(args));
    }

    // Runs each case on a fresh request log: the reply, and exactly one request
    // as the case says.
    void run_cases(std::vector<CommandCase> const& cases)
    {
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name + " " + c.args.dump());
            control->clear_requests();
            expect_reply(call(c.name, c.args), c.ok, c.checks);
            auto logged = control->requests();
            ASSERT_EQ(logged.size(), 1u);
            expect_request(logged[0], c.request, token);
        }
    }

    DevServerProcess* server { nullptr };
    std::optional<DevServerControl> control;
    std::optional<ServiceCommands> commands;
    std::string token;
};

} // namespace korvane::testing
