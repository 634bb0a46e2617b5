/*
 * Tests the sign-in commands from the command table down to the requests a development server
 * receives. A test dispatches a command by name, waits for its reply through a future, and then
 * asks the server's control channel which bodies arrived or what state the refresh tokens are in.
 * Through the same channel it scripts answers that are wrong, late or held back, to fix the order
 * of events between client and server. The second fixture adds a real keychain and ends the
 * program while a request is out, to show which refresh token the next start finds and which
 * logins are still alive.
 */
#include "lib/commands/auth.h"

#include "korvane/request.h"
#include "lib/command_catalogue.h"
#include "lib/command_table.h"
#include "lib/commands/refresh_token.h"
#include "lib/keychain/libsecret_store.h"
#include "support/app_state_at.h"
#include "support/devserver_process.h"
#include "support/keyring_daemon.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using nlohmann::json;

namespace korvane {
namespace {

using testing::DroppedEvents;

// The bodies of the requests that reached `path` since the last reset.
std::vector<std::string> bodies_sent_to(testing::DevServerControl const& control, std::string const& path)
{
    std::vector<std::string> bodies;
    for (auto const& request : control.requests()) {
        // The whole path has to match. Bodies keep the order in which the control lists the
        // requests, so a comparison with a vector checks their number, order and exact bytes at
        // once.
        if (request.path == path)
            bodies.push_back(request.body);
    }
    return bodies;
}

// Counts by prefix, so "/v1/auth" covers every auth endpoint. A result of 0 is how tests show that
// a command failed before it sent anything.
std::size_t requests_under(testing::DevServerControl const& control, std::string_view prefix)
{
    std::size_t count = 0;
    for (auto const& request : control.requests())
        count += request.path.starts_with(prefix);
    return count;
}

// A keychain in which no entry can be opened. RefreshTokenItem needs a store, and with this one
// the plain auth tests run without a keyring; refreshes still succeed over it.
class NoKeychain final : public SecretStore {
public:
    Result<std::unique_ptr<SecretEntry>, std::string> entry(
        SecretItemName, SecretPromptListener&, SecretCallsAtEnd) override
    {
        return std::string("no keychain");
    }
};

// Each test gets its own service state, pools and command table, while the server process is
// shared by them. Tests that need a second program build another AppState and table on the same
// pools.
class AuthCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because later lines use the server. A fatal failure in SetUp makes
        // GoogleTest skip the test body, so tests may dereference `server` without a check.
        ASSERT_NE(server, nullptr) << "the devserver did not start";
        // The server process outlives a single test. Without the reset, requests from an earlier
        // test would be counted by bodies_sent_to and requests_under.
        control.reset();
        register_auth_commands(table, state, refresh_token);
    }

    static AppState state_at(std::string const& base_url, std::uint64_t timeout_ms = 5000)
    {
        // EXPECT and not ASSERT, because ASSERT macros return without a value and so fit only void
        // functions.
        auto service = KorvaneService::create({ base_url, "", timeout_ms });
        EXPECT_TRUE(service);
        return AppState(std::move(service).value());
    }

    // Dispatches without waiting, for tests that must act while the call is still out. With `on`
    // null the call goes to the fixture's own table.
    std::future<CommandReply> start(std::string name, json args, CommandTable* on = nullptr)
    {
        // A std::promise can be moved but not copied. Sharing it lets the callback be copied and
        // keeps the promise alive after this function has returned.
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        (on ? *on : table).dispatch(std::move(name), std::move(args), [promise](CommandReply reply) {
            // A promise takes one value, so a second reply to the same call would throw
            // std::future_error here.
            promise->set_value(reply);
        });
        return future;
    }

    // Blocks until the reply is there. A test that holds the server's answer back must use start()
    // instead, as the release would otherwise come after a wait that needs it.
    CommandReply call(std::string name, json args = json::object(), CommandTable* on = nullptr)
    {
        auto future = start(std::move(name), std::move(args), on);
        // Fifteen seconds is well above the default time-out of 5000 ms and the longest scripted
        // delay of 2500 ms.
        EXPECT_EQ(future.wait_for(std::chrono::seconds(15)), std::future_status::ready);
        return future.get();
    }

    // A successful call's value.
    json value_of(std::string name, json args = json::object())
    {
        // The name is copied and not moved, because the failure message below still prints it.
        auto reply = call(name, std::move(args));
        EXPECT_TRUE(reply.ok) << name << ": " << reply.value().dump();
        return reply.value();
    }

    // The full error object, for comparison as a whole: a missing or additional key fails too. A
    // status of nullopt becomes JSON null, which is what a failure has that did not come from an
    // HTTP error status, such as an answer that cannot be read.
    static json error(char const* code, std::string message, std::optional<int> status)
    {
        return { { "code", code }, { "message", std::move(message) },
            { "status", status ? json(*status) : json(nullptr) } };
    }

    // Returns the whole login, with "user" and "tokens", so that callers pick the access or the
    // refresh token from it. Each call begins a new login on the server.
    json login_demo()
    {
        return value_of("korvane_auth_login", { { "email", "demo@korvane.local" }, { "password", "demo-password" } });
    }

    // Members are built in this order and destroyed in reverse. `control` and `state` read
    // `server`, the refresh token item takes the store, the events and a pool, and the table comes
    // last so that it goes before everything its commands use.
    testing::DevServerProcess* server = testing::DevServerProcess::shared();
    // With no server, the address on port 9 merely lets the members be built, so that SetUp can
    // report the failure instead of a null pointer being used here.
    testing::DevServerControl control { server ? server->origin() : "http://127.0.0.1:9" };
    AppState state = state_at(server ? server->api_root() : "http://127.0.0.1:9/v1");
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    WorkerPool keychain_calls { keychain_call_workers() };
    NoKeychain no_keychain;
    DroppedEvents events;
    RefreshTokenItem refresh_token { no_keychain, events, keychain_calls };
    CommandTable table { serial, pool };
};

// Modes and argument kinds as the page's command set has them.
void expect_rows_match_catalogue(CommandTable const& table, std::size_t expected_rows)
{
    auto rows = table.rows();
    // The loop below sees only rows that exist, so this count is what catches a command that was
    // not registered.
    EXPECT_EQ(rows.size(), expected_rows);
    for (CommandRow const* row : rows) {
        SCOPED_TRACE(row->name);
        auto const& catalogue = testing::command_catalogue();
        // Looked up by name, so the order of commands may differ from the catalogue. The order of
        // a command's arguments may not: they are compared by index.
        auto entry
            = std::find_if(catalogue.begin(), catalogue.end(), [&](auto const& e) { return e.name == row->name; });
        ASSERT_NE(entry, catalogue.end());
        EXPECT_EQ(row->mode == CommandMode::Async, entry->async);
        // Has to be fatal: the loop indexes the catalogue's arguments up to the row's size.
        ASSERT_EQ(row->args.size(), entry->args.size());
        for (std::size_t i = 0; i < row->args.size(); ++i) {
            EXPECT_EQ(row->args[i].key, entry->args[i].key);
            EXPECT_EQ(row->args[i].kind, entry->args[i].kind);
        }
    }
}

// Needs no running server, as it inspects the rows and dispatches nothing. That is why it is a
// plain TEST which builds its own objects.
TEST(AuthCommandRows, MatchThePageCommandSet)
{
    auto service = KorvaneService::create({ "http://127.0.0.1:9/v1", "", 5000 });
    ASSERT_TRUE(service);
    AppState state(std::move(service).value());
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    CommandTable table { serial, pool };
    NoKeychain keychain;
    DroppedEvents events;
    WorkerPool keychain_calls { keychain_call_workers() };
    RefreshTokenItem refresh_token { keychain, events, keychain_calls };
    register_auth_commands(table, state, refresh_token);
    // The eight are health, config, login, refresh, logout, register, profile update and password
    // change. The commands that store and clear the kept refresh token are registered separately
    // and do not count here.
    expect_rows_match_catalogue(table, 8);
}

TEST_F(AuthCommands, ProbeTheServerAndItsSignUpRules)
{
    json health = value_of("korvane_health");
    // The whole object is compared; baseUrl is the API root including its path, not the bare
    // origin.
    EXPECT_EQ(health, json({ { "ok", true }, { "status", "ok" }, { "baseUrl", server->api_root() }, { "root", "" } }));

    json config = value_of("korvane_auth_config");
    // knowledgeEventsEnabled is compared with itself, so its value is left open while the other
    // values and the set of keys are fixed. The check after this one still demands a boolean; a
    // missing key would have become null and fail there.
    EXPECT_EQ(config,
        json({ { "registrationEnabled", true }, { "allowedRegistrationDomains", { "korvane.local" } },
            { "knowledgeEventsEnabled", config["knowledgeEventsEnabled"] } }));
    EXPECT_TRUE(config["knowledgeEventsEnabled"].is_boolean());
}

TEST_F(AuthCommands, SignInRefreshesRotateAndSignOutRevokes)
{
    json login = login_demo();
    EXPECT_EQ(login["user"]["email"], "demo@korvane.local");
    EXPECT_EQ(login["user"]["full_name"], "Demo User");
    EXPECT_EQ(login["tokens"]["token_type"], "bearer");
    EXPECT_EQ(login["tokens"]["expires_in"], 900);
    // Sign-in sends no bearer token and the arguments unchanged.
    EXPECT_EQ(bodies_sent_to(control, "/v1/auth/login"),
        std::vector<std::string> { R"({"email":"demo@korvane.local","password":"demo-password"})" });

    // Follows one login through its tokens: `first` is spent for `second`, then `first` is
    // presented again. That reuse ends `second` as well, although it was never used, so the
    // sign-out with it gets 401.
    std::string first = login["tokens"]["refresh_token"];
    json refreshed = value_of("korvane_auth_refresh", { { "refreshToken", first } });
    std::string second = refreshed["tokens"]["refresh_token"];
    EXPECT_NE(second, first);
    EXPECT_EQ(refreshed["user"]["id"], login["user"]["id"]);

    // The spent token is refused, and as a reuse it ends the whole family.
    EXPECT_EQ(call("korvane_auth_refresh", { { "refreshToken", first } }).value(),
        error("unauthorized", "Refresh token was already used.", 401));
    EXPECT_EQ(call("korvane_auth_logout", { { "refreshToken", second } }).value(),
        error("unauthorized", "Invalid refresh token.", 401));

    // A new login is needed because the reuse above ended the earlier one. After a proper sign-out
    // the refusal reads "was revoked" and not "was already used", which tells the two ways a token
    // can end apart.
    json again = login_demo();
    auto logout = call("korvane_auth_logout", { { "refreshToken", again["tokens"]["refresh_token"] } });
    EXPECT_TRUE(logout.ok);
    EXPECT_EQ(logout.value(), nullptr);
    EXPECT_EQ(call("korvane_auth_refresh", { { "refreshToken", again["tokens"]["refresh_token"] } }).value(),
        error("unauthorized", "Refresh token was revoked.", 401));
}

// The page never heard of an answered refresh and asks again with the spent
// token; that refresh fails, and the page signs out with the token it holds:
// the sign-out still ends the login the answered refresh rotated to.
TEST_F(AuthCommands, ASignOutAfterAFailedRefreshOfTheSpentTokenEndsTheRotatedLogin)
{
    // A complete user record for the scripted answer, so that its user part is not what makes it
    // unreadable.
    json const user
        = { { "id", "u" }, { "email", "e" }, { "role", "member" }, { "is_active", true }, { "created_at", "t" } };
    struct Case {
        char const* name;
        json failure; // the scripted answer to the second refresh
    };
    // Three ways for the second refresh to fail: an error status, a body cut off after 5 bytes,
    // and a readable body whose token is a single blank. None of them may make the client forget
    // the rotated token.
    Case const cases[] = {
        { "refused",
            { { "status", 503 }, { "json", { { "error", { { "code", "busy" }, { "message", "Later" } } } } } } },
        { "cut short",
            { { "json", { { "tokens", { { "refresh_token", "krt_never_read" } } } } }, { "dropAfterBytes", 5 } } },
        { "without a usable token", { { "json", { { "tokens", { { "refresh_token", " " } } }, { "user", user } } } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the request log between cases; the check of the sign-out body expects exactly one
        // entry.
        control.reset();
        std::string first = login_demo()["tokens"]["refresh_token"];
        // A real refresh that the client sees answered. From here the server regards `first` as
        // spent and `rotated` as the live token, and the client has learned both.
        std::string rotated
            = value_of("korvane_auth_refresh", { { "refreshToken", first } })["tokens"]["refresh_token"];

        // The cases hold just the answer; method and path are added to a copy, since they are the
        // same for all three.
        json failure = c.failure;
        failure["method"] = "POST";
        failure["path"] = "/v1/auth/refresh";
        control.script(failure);
        EXPECT_FALSE(call("korvane_auth_refresh", { { "refreshToken", first } }).ok);

        auto logout = call("korvane_auth_logout", { { "refreshToken", first } });
        EXPECT_TRUE(logout.ok) << logout.value().dump();
        // The command was given `first`, yet the body carries `rotated`: the client has to
        // remember which token replaced the one the page presents. Sending `first` as given would
        // fail this check.
        EXPECT_EQ(bodies_sent_to(control, "/v1/auth/logout"),
            std::vector<std::string> { json({ { "refresh_token", rotated } }).dump() });
        auto tokens = control.call(HttpMethod::Get, "/__control/refresh-tokens?email=demo%40korvane.local");
        // Spent tokens may stay in the list with another status. What matters is that no token is
        // left with which the login could go on.
        for (auto const& token : json::parse(tokens.body))
            EXPECT_NE(token["status"], "active") << tokens.body;
    }
}

// A server that rotates the token and answers later than the time-out: the
// client waits for the answer, so it holds the new token, not the spent one.
TEST_F(AuthCommands, ARefreshAnsweredAfterTheTimeOutKeepsTheSession)
{
    // The time-out is 500 ms and the scripted answer takes 2500 ms, so a refresh that gave up at
    // its time-out would fail here.
    AppState quick = state_at(server->api_root(), 500);
    CommandTable quick_table { serial, pool };
    register_auth_commands(quick_table, quick, refresh_token);
    // Signs in through the fixture's table. The token belongs to the server's login and not to a
    // table, so the quick one can go on with it.
    std::string first = login_demo()["tokens"]["refresh_token"];
    // With passThrough the real endpoint handles the request and rotates the token; only the
    // answer is delayed. A scripted body would leave no new token to go on with.
    control.script(
        { { "method", "POST" }, { "path", "/v1/auth/refresh" }, { "passThrough", true }, { "delayMs", 2500 } });

    auto late = call("korvane_auth_refresh", { { "refreshToken", first } }, &quick_table);
    ASSERT_TRUE(late.ok) << late.value().dump();
    std::string second = late.value()["tokens"]["refresh_token"];
    EXPECT_NE(second, first);
    // Using `second` shows that the client received the token the server now expects. Had it kept
    // `first`, this refresh would be a reuse and end the login.
    auto next = call("korvane_auth_refresh", { { "refreshToken", second } }, &quick_table);
    EXPECT_TRUE(next.ok) << next.value().dump();
    auto tokens = control.call(HttpMethod::Get, "/__control/refresh-tokens?email=demo%40korvane.local");
    // Looks for "revoked" and not for the absence of "active", because `first` and `second` are
    // rightly spent by now. A revoked token would mean that the server had ended the login.
    for (auto const& token : json::parse(tokens.body))
        EXPECT_NE(token["status"], "revoked") << tokens.body;
}

TEST_F(AuthCommands, RefusedSignInsKeepTheServerMessage)
{
    EXPECT_EQ(call("korvane_auth_login", { { "email", "demo@korvane.local" }, { "password", "wrong" } }).value(),
        error("unauthorized", "Invalid email or password", 401));
    // The native side trims nothing: the page does.
    EXPECT_EQ(
        call("korvane_auth_login", { { "email", "demo@korvane.local" }, { "password", " demo-password" } }).value(),
        error("unauthorized", "Invalid email or password", 401));
}

TEST_F(AuthCommands, RegisterSendsTheFullNameAsGivenOrNull)
{
    // fullName is left out here, given as "" in the second call and as null in the third. Missing
    // and null both go out as null, while "" stays "", so the server can tell an empty name from
    // none.
    json invited = value_of("korvane_auth_register",
        { { "email", "new.person@korvane.local" }, { "inviteKey", "WELCOME1" }, { "password", "long-enough" } });
    EXPECT_EQ(invited["user"]["email"], "new.person@korvane.local");
    EXPECT_EQ(invited["user"]["full_name"], nullptr);
    EXPECT_TRUE(invited["tokens"]["access_token"].is_string());

    // An empty invitation key is enough here because korvane.local is an allowed registration
    // domain. The address in the next call lies outside it and is refused with 422.
    value_of("korvane_auth_register",
        { { "email", "by.domain@korvane.local" }, { "inviteKey", "" }, { "password", "long-enough" },
            { "fullName", "" } });
    auto refused = call("korvane_auth_register",
        { { "email", "x@elsewhere.example" }, { "inviteKey", "" }, { "password", "long-enough" },
            { "fullName", nullptr } });
    EXPECT_EQ(
        refused.value(), error("validation_failed", "An invitation key is required for this e-mail address.", 422));

    // Compared as text, so the order of the keys counts: full_name comes last and not in
    // alphabetical order. The refused registration is listed too, as it was the server that
    // refused it.
    EXPECT_EQ(bodies_sent_to(control, "/v1/auth/register"),
        (std::vector<std::string> {
            R"({"email":"new.person@korvane.local","invite_key":"WELCOME1","password":"long-enough","full_name":null})",
            R"({"email":"by.domain@korvane.local","invite_key":"","password":"long-enough","full_name":""})",
            R"({"email":"x@elsewhere.example","invite_key":"","password":"long-enough","full_name":null})",
        }));
}

TEST_F(AuthCommands, ProfileAndPasswordChanges)
{
    std::string token = login_demo()["tokens"]["access_token"];
    json renamed
        = value_of("korvane_auth_update_current_user", { { "accessToken", token }, { "fullName", "Ada Demo" } });
    EXPECT_EQ(renamed["full_name"], "Ada Demo");
    EXPECT_EQ(renamed["email"], "demo@korvane.local");
    // Leaving fullName out does not mean "unchanged": null is sent and the stored name is cleared.
    json cleared = value_of("korvane_auth_update_current_user", { { "accessToken", token } });
    EXPECT_EQ(cleared["full_name"], nullptr);
    EXPECT_EQ(bodies_sent_to(control, "/v1/auth/me"),
        (std::vector<std::string> { R"({"full_name":"Ada Demo"})", R"({"full_name":null})" }));

    // A wrong current password is a 422 and not a 401, so the page can tell it from an access
    // token that is no longer valid.
    EXPECT_EQ(call("korvane_auth_change_password",
                  { { "accessToken", token }, { "currentPassword", "nope" }, { "newPassword", "another-password" } })
                  .value(),
        error("validation_failed", "Current password is incorrect.", 422));
    EXPECT_EQ(value_of("korvane_auth_change_password",
                  { { "accessToken", token }, { "currentPassword", "demo-password" },
                      { "newPassword", "another-password" } }),
        nullptr);
    // The reply to the change is just null; signing in with the new password proves that it took
    // effect.
    value_of("korvane_auth_login", { { "email", "demo@korvane.local" }, { "password", "another-password" } });

    EXPECT_EQ(
        call("korvane_auth_update_current_user", { { "accessToken", "kat_unknown" }, { "fullName", "X" } }).value(),
        error("unauthorized", "Invalid access token.", 401));
}

TEST_F(AuthCommands, ScriptedFaultsOfTheServer)
{
    auto script = [&](json spec) { control.script(spec); };
    // A login answer with a user but no tokens. The HTTP call itself succeeded, so the error has
    // no status.
    script({ { "method", "POST" }, { "path", "/v1/auth/login" },
        { "json",
            { { "user",
                { { "id", "u" }, { "email", "e" }, { "role", "member" }, { "is_active", true },
                    { "created_at", "t" } } } } } });
    EXPECT_EQ(
        call("korvane_auth_login", { { "email", "demo@korvane.local" }, { "password", "demo-password" } }).value(),
        error("backend_error", "Korvane returned invalid auth JSON", std::nullopt));

    // An empty 204 answer counts as success and gives null.
    script({ { "method", "POST" }, { "path", "/v1/auth/logout" }, { "status", 204 } });
    auto logout = call("korvane_auth_logout", { { "refreshToken", "krt_any" } });
    EXPECT_TRUE(logout.ok);
    EXPECT_EQ(logout.value(), nullptr);

    // A sign-out needs nothing from the body, but a body that is there must still be JSON: the
    // bare word fails the call.
    script({ { "method", "POST" }, { "path", "/v1/auth/logout" }, { "body", "revoked" } });
    EXPECT_EQ(call("korvane_auth_logout", { { "refreshToken", "krt_any" } }).value(),
        error("backend_error", "Korvane returned invalid JSON", std::nullopt));

    // These are the keys that the command hands to the page. An answer from the server that spells
    // them this way does not read as a config.
    script({ { "method", "GET" }, { "path", "/v1/auth/config" },
        { "json",
            { { "registrationEnabled", true }, { "allowedRegistrationDomains", json::array() },
                { "knowledgeEventsEnabled", true } } } });
    EXPECT_EQ(call("korvane_auth_config").value(),
        error("backend_error", "Korvane returned invalid auth JSON", std::nullopt));
}

TEST_F(AuthCommands, HealthOfAServerThatIsDown)
{
    // A port that nothing listens on: the loopback server's, once it is gone.
    std::string origin;
    {
        // Binding a real port and closing it again gives an address where the connection is
        // refused. The inner scope ends the server before the address is used.
        testing::LoopbackServer gone;
        origin = gone.origin();
    }
    AppState down = state_at(origin + "/v1");
    CommandTable down_table { serial, pool };
    // The rows of this table work on `down`, so the health call goes to the dead address while the
    // fixture's own state still points at the running server.
    register_auth_commands(down_table, down, refresh_token);
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    down_table.dispatch("korvane_health", json::object(), [promise](CommandReply reply) { promise->set_value(reply); });
    CommandReply reply = future.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value()["code"], "backend_error");
    EXPECT_EQ(reply.value()["status"], nullptr);
    std::string message = reply.value()["message"];
    // Only the beginning is compared; what follows the URL is left open, since the cause of a
    // failed connection is worded differently from system to system.
    EXPECT_TRUE(
        message.starts_with("Korvane health check failed: error sending request for url (" + origin + "/v1/health)"))
        << message;
}

TEST_F(AuthCommands, ArgumentsAreCheckedBeforeAnythingIsSent)
{
    // `failure` is the whole reply. A failed argument check answers with a plain string, not with
    // the object of code, message and status that a failed call gives.
    struct Case {
        char const* command;
        json args;
        char const* failure;
    };
    // A missing key and a wrong type have different texts. fullName may be left out or null, but a
    // number is refused. Keys must match exactly: refresh_token does not stand in for
    // refreshToken.
    Case const cases[] = {
        { "korvane_auth_login", { { "email", "demo@korvane.local" } },
            "invalid args `password` for command `korvane_auth_login`: command korvane_auth_login missing required key "
            "password" },
        { "korvane_auth_login", { { "email", 7 }, { "password", "x" } },
            "invalid args `email` for command `korvane_auth_login`: invalid type: integer `7`, expected a string" },
        { "korvane_auth_register",
            { { "email", "a@korvane.local" }, { "inviteKey", "" }, { "password", "long-enough" }, { "fullName", 1 } },
            "invalid args `fullName` for command `korvane_auth_register`: invalid type: integer `1`, expected a "
            "string" },
        { "korvane_auth_refresh", { { "refresh_token", "krt" } },
            "invalid args `refreshToken` for command `korvane_auth_refresh`: command korvane_auth_refresh missing "
            "required key refreshToken" },
        { "korvane_auth_change_password", { { "accessToken", "t" }, { "currentPassword", "a" } },
            "invalid args `newPassword` for command `korvane_auth_change_password`: command "
            "korvane_auth_change_password missing required key newPassword" },
    };
    for (auto const& c : cases) {
        CommandReply reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.value(), c.failure);
    }
    // The arguments that were valid did not lead to a request either; the check is complete before
    // anything goes out.
    EXPECT_EQ(requests_under(control, "/v1/auth"), 0u);
}

TEST_F(AuthCommands, CallsInFlightHoldNoLockAndKeepTheirServer)
{
    // The server keeps the answer until release(), which makes the overlap certain without any
    // sleeping.
    control.script(json { { "method", "POST" }, { "path", "/v1/auth/login" }, { "hold", true }, { "status", 401 },
        { "json", { { "error", { { "code", "slow" }, { "message", "Answered late" } } } } } });
    auto login = start("korvane_auth_login", { { "email", "demo@korvane.local" }, { "password", "demo-password" } });
    // Waits until the request is at the server. Without it the switch below could come before the
    // call has picked its service, and the sign-in would go to the other address.
    control.await_held(1);

    // While the sign-in waits on the server, the service can be locked and switched.
    {
        // Taking the lock here shows that the waiting call does not hold it. A call that kept it
        // would leave this line stuck, as the answer is released further down.
        auto guard = lock_korvane(state);
        ASSERT_TRUE(guard);
        auto elsewhere = (*guard)->with_server_base_url("http://127.0.0.1:9");
        ASSERT_TRUE(elsewhere);
        **guard = std::move(elsewhere).value();
    }
    // A wait of zero only asks whether the reply is there. It proves that the sign-in was still
    // out during the whole switch.
    EXPECT_EQ(login.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(control.release(), 1u);
    // The call that had started still gets its own server's answer.
    EXPECT_EQ(login.get().value(), error("unauthorized", "Answered late", 401));
}

TEST_F(AuthCommands, APoisonedServiceLockSendsNothing)
{
    try {
        // The guard is still held when the exception is thrown and is destroyed while the stack
        // unwinds. That marks the lock as poisoned, and later calls find the service unavailable.
        auto guard = state.korvane.lock();
        throw std::runtime_error("holder failed");
    } catch (std::runtime_error const&) {
    }
    auto const unavailable = error("backend_error", "Korvane service state is unavailable", std::nullopt);
    EXPECT_EQ(
        call("korvane_auth_login", { { "email", "demo@korvane.local" }, { "password", "demo-password" } }).value(),
        unavailable);
    // Health fails in the same way, although it needs neither a login nor arguments: each command
    // has to get at the service through the lock.
    EXPECT_EQ(call("korvane_health").value(), unavailable);
    EXPECT_EQ(call("korvane_auth_update_current_user", { { "accessToken", "t" } }).value(), unavailable);
    EXPECT_EQ(requests_under(control, "/v1"), 0u);
}

// The refresh and sign-out over a real keychain, as the program ends while
// the server's answer is on its way.
class AuthCommandsAtTheEnd : public AuthCommands {
protected:
    void SetUp() override
    {
        // The base registers the auth commands and resets the server. Those rows keep using the
        // item over NoKeychain, so a refresh through `table` does not touch the real keychain;
        // tests that need this build a table over `kept` or a Program.
        AuthCommands::SetUp();
        // An empty string means that the daemon started; otherwise the text says what went wrong
        // and shows up in the failure.
        ASSERT_EQ(testing::start_keyring_daemon(), "");
        register_refresh_token_commands(table, kept, state);
        // Removes what an earlier test left: the item lives in the keyring daemon and not in the
        // store object.
        ASSERT_TRUE(call("korvane_auth_clear_refresh_token").ok);
    }

    // What main does as the window closes.
    static void end_of(AppState& program, LibsecretStore& keychain)
    {
        // Cancels keychain calls first, then stops the service's transfers. The tests call this
        // while a refresh or sign-out is out, and those are expected to finish nevertheless.
        keychain.cancel_calls();
        auto service = copy_korvane(program);
        ASSERT_TRUE(service);
        service->stop_transfers();
    }

    // The item as the next start reads it.
    std::optional<std::string> next_start_reads()
    {
        // A fresh store, because the one used by the program under test may already have had its
        // calls cancelled. It sees the same item, as a new process would.
        LibsecretStore next;
        auto read = auth_read_refresh_token(next, events, state);
        EXPECT_TRUE(read) << read.error().message;
        // A failed read must not look like an empty keychain. nullopt means that no item is kept,
        // and some tests expect just that, so a failure gives a text that no test expects.
        return read ? *read : std::optional<std::string> { "<failed>" };
    }

    // Declared before `kept`, which is built on it and so has to be destroyed first.
    LibsecretStore keychain;
    RefreshTokenItem kept { keychain, events, keychain_calls };

    // A program of its own, with the auth and refresh-token commands on its own
    // table: its end stops its service and its keychain for good.
    struct Program {
        // Borrows the events and pools of the test and owns the rest. The members are built in the
        // order of their declaration, so the item finds its keychain and the commands are
        // registered once all of them exist.
        explicit Program(AuthCommandsAtTheEnd& test)
            : state(state_at(test.server->api_root()))
            , item { keychain, test.events, test.keychain_calls }
            , table { test.serial, test.pool }
        {
            register_auth_commands(table, state, item);
            register_refresh_token_commands(table, item, state);
        }
        void end() { end_of(state, keychain); }

        AppState state;
        LibsecretStore keychain;
        RefreshTokenItem item;
        CommandTable table;
    };
};

// The server rotates the token and holds its answer; the window closes; the
// answer comes. The rotated token is in the keychain, unless the page changed
// the item meanwhile: a sign-out's clear, or another login's store, stands.
TEST_F(AuthCommandsAtTheEnd, ARefreshAnsweredAfterTheEndBeganKeepsTheRotatedToken)
{
    // `rotated_kept` says whether the late answer may write its token. It may not once the page
    // has changed the item, because the page's later decision counts.
    struct Case {
        char const* name;
        std::optional<std::string> meanwhile; // stored while the answer is held; "" clears
        bool rotated_kept;
    };
    Case const cases[] = {
        { "nothing meanwhile", std::nullopt, true },
        { "a sign-out cleared the item", "", false },
        { "another login stored its token", "krt_other_login", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        control.reset();
        // A program of its own for each case.
        Program program { *this };
        // The calls that matter go to this program's table, where the auth commands and the store
        // and clear commands share one item. That is how a refresh can notice a change made
        // meanwhile.
        CommandTable* ending = &program.table;
        // The keyring outlives the Program, so the token kept by the previous case has to go
        // first.
        ASSERT_TRUE(call("korvane_auth_clear_refresh_token", json::object(), ending).ok);

        std::string first = login_demo()["tokens"]["refresh_token"];
        ASSERT_TRUE(call("korvane_auth_store_refresh_token", { { "refreshToken", first } }, ending).ok);
        control.script(
            { { "method", "POST" }, { "path", "/v1/auth/refresh" }, { "passThrough", true }, { "hold", true } });
        // start() and not call(): the answer is held until the program's end has begun.
        auto refresh = start("korvane_auth_refresh", { { "refreshToken", first } }, ending);
        control.await_held(1);
        // Comparing an empty optional with "" gives false, so the first case skips both branches.
        if (c.meanwhile == "") {
            ASSERT_TRUE(call("korvane_auth_clear_refresh_token", json::object(), ending).ok);
        } else if (c.meanwhile) {
            ASSERT_TRUE(call("korvane_auth_store_refresh_token", { { "refreshToken", *c.meanwhile } }, ending).ok);
        }

        // The order is the point of the test: the end comes first and the release after it, so the
        // answer arrives when keychain calls are cancelled and transfers stopped.
        program.end();
        EXPECT_EQ(control.release(), 1u);

        CommandReply answer = refresh.get();
        ASSERT_TRUE(answer.ok) << answer.value().dump();
        std::string rotated = answer.value()["tokens"]["refresh_token"];
        EXPECT_NE(rotated, first);
        // For the three cases this gives the rotated token, then "" and then "krt_other_login".
        // The "" stands for a clear and is turned into nullopt below, since a cleared item reads
        // as no item.
        std::optional<std::string> expected = c.rotated_kept ? rotated : c.meanwhile;
        if (c.meanwhile == "")
            expected = std::nullopt;
        EXPECT_EQ(next_start_reads(), expected);
    }
}

// A refresh answered 200 without a usable token: the answer does not read as a
// login, and the kept token is not replaced by it.
TEST_F(AuthCommandsAtTheEnd, ARefreshAnswerWithoutAUsableTokenReplacesNothing)
{
    // A table whose auth commands work on `kept`. With the fixture's own table the refresh would
    // write to NoKeychain, and the check of the kept token would prove nothing.
    CommandTable program { serial, pool };
    register_auth_commands(program, state, kept);
    register_refresh_token_commands(program, kept, state);
    std::string first = login_demo()["tokens"]["refresh_token"];
    ASSERT_TRUE(call("korvane_auth_store_refresh_token", { { "refreshToken", first } }, &program).ok);
    json const user
        = { { "id", "u" }, { "email", "e" }, { "role", "member" }, { "is_active", true }, { "created_at", "t" } };
    struct Case {
        char const* name;
        std::optional<std::string> refresh_token; // none: the member is missing
    };
    // A token of blanks, tabs and line breaks counts as unusable, just like an empty or a missing
    // one.
    Case const cases[] = { { "empty", "" }, { "blanks", " \t\n " }, { "missing", std::nullopt } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        json tokens = { { "access_token", "kat_new" }, { "expires_in", 900 }, { "token_type", "bearer" } };
        if (c.refresh_token)
            tokens["refresh_token"] = *c.refresh_token;
        // The answer is scripted in full and not passed through, so the same `first` can be
        // presented again in each case without being refused as spent.
        control.script({ { "method", "POST" }, { "path", "/v1/auth/refresh" },
            { "json", { { "tokens", tokens }, { "user", user } } } });
        EXPECT_EQ(call("korvane_auth_refresh", { { "refreshToken", first } }, &program).value(),
            error("backend_error", "Korvane returned invalid auth JSON", std::nullopt));
        // `first` is still what the next start reads. Overwriting it with a blank would lose the
        // login over one bad answer.
        EXPECT_EQ(next_start_reads(), first);
    }
}

// The user signs out while a refresh is out, and the window closes before the
// server answers it: the sign-out, asked for at once with the token the
// refresh presented, ends the login that the refresh rotated to.
TEST_F(AuthCommandsAtTheEnd, ASignOutAskedForDuringARefreshEndsTheRotatedLogin)
{
    Program program { *this };
    CommandTable* ending = &program.table;
    std::string first = login_demo()["tokens"]["refresh_token"];
    ASSERT_TRUE(call("korvane_auth_store_refresh_token", { { "refreshToken", first } }, ending).ok);
    control.script({ { "method", "POST" }, { "path", "/v1/auth/refresh" }, { "passThrough", true }, { "hold", true } });
    // The server has rotated the token by the time it holds the answer, but the client still knows
    // `first` alone.
    auto refresh = start("korvane_auth_refresh", { { "refreshToken", first } }, ending);
    control.await_held(1);

    // The page clears the kept login, then asks for the sign-out.
    ASSERT_TRUE(call("korvane_auth_clear_refresh_token", json::object(), ending).ok);
    // Must not block: the token to sign out with is known only when the refresh is answered, and
    // that waits for release() below. The sign-out has to be asked for before the program ends.
    auto logout = start("korvane_auth_logout", { { "refreshToken", first } }, ending);
    program.end();
    EXPECT_EQ(control.release(), 1u);

    CommandReply refreshed = refresh.get();
    ASSERT_TRUE(refreshed.ok) << refreshed.value().dump();
    std::string rotated = refreshed.value()["tokens"]["refresh_token"];
    CommandReply signed_out = logout.get();
    EXPECT_TRUE(signed_out.ok) << signed_out.value().dump();
    // One sign-out request, carrying the token from the refresh answer although the page passed
    // `first`. This shows that the sign-out waited for the refresh.
    EXPECT_EQ(bodies_sent_to(control, "/v1/auth/logout"),
        std::vector<std::string> { json({ { "refresh_token", rotated } }).dump() });
    auto tokens = control.call(HttpMethod::Get, "/__control/refresh-tokens?email=demo%40korvane.local");
    // Stricter than a check for no active token: the spent `first` has to read "revoked" too, so
    // the whole login was ended.
    for (auto const& token : json::parse(tokens.body))
        EXPECT_EQ(token["status"], "revoked") << tokens.body;
    // The clear came while the refresh was out, so its answer must not put the rotated token back.
    EXPECT_EQ(next_start_reads(), std::nullopt);
}

TEST_F(AuthCommandsAtTheEnd, ASignOutAnsweredAfterTheEndBeganReachesTheServer)
{
    std::string token = login_demo()["tokens"]["refresh_token"];
    control.script({ { "method", "POST" }, { "path", "/v1/auth/logout" }, { "passThrough", true }, { "hold", true } });
    // Uses the fixture's own table and state. Ending them is possible here because nothing after
    // it in this test dispatches a command.
    auto logout = start("korvane_auth_logout", { { "refreshToken", token } });
    control.await_held(1);
    // The request has reached the server but has no answer yet. The end must let it finish, so
    // that the reply still reports success.
    end_of(state, keychain);
    EXPECT_EQ(control.release(), 1u);
    CommandReply answer = logout.get();
    EXPECT_TRUE(answer.ok) << answer.value().dump();
    auto tokens = control.call(HttpMethod::Get, "/__control/refresh-tokens?email=demo%40korvane.local");
    for (auto const& token : json::parse(tokens.body))
        EXPECT_EQ(token["status"], "revoked") << tokens.body;
}

} // namespace
} // namespace korvane
