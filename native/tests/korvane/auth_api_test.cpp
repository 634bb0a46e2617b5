/*
 * Checks the account calls against a loopback server, covering both what goes over the wire and
 * what comes back. A test scripts the server's answer, makes a call through a client from
 * service(), then inspects either the recorded request or the returned value or error. The error
 * tests separate two kinds of failure: a successful status with a body that does not decode, and a
 * refusal whose message must reach the caller. The scripted answer stays in force until the next
 * one replaces it.
 */
#include "korvane/auth_api.h"

#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

using testing::Answer;
using testing::LoopbackServer;
using testing::RecordedRequest;

// Keys stand in the order in which the record is written back, since ReadsTheAnswers compares the
// written text with this one exactly.
constexpr char const* user_json
    = R"({"id":"u1","email":"ada@example.com","full_name":null,"role":"member","is_active":true,"created_at":"2024-05-01T10:00:00Z"})";
constexpr char const* tokens_json
    = R"({"access_token":"a1","refresh_token":"r1","expires_in":900,"token_type":"bearer"})";

std::string auth_json()
{
    return std::string(R"({"tokens":)") + tokens_json + R"(,"user":)" + user_json + "}";
}

class AuthApi : public ::testing::Test {
protected:
    // The base URL ends in /v1, which is why the expected targets begin with it. The check is
    // EXPECT and not ASSERT because a fatal assertion cannot be used in a function that returns a
    // value.
    KorvaneService service()
    {
        auto made = KorvaneService::create({ server.origin() + "/v1", "", 2000 });
        EXPECT_TRUE(made);
        return std::move(made).value();
    }

    // The reply is captured by value, so it outlives this call and serves any number of requests.
    void answer(Answer reply)
    {
        server.set_handler([reply](RecordedRequest const&) { return reply; });
    }

    // Needs at least one request to have reached the server, as back() on an empty list is
    // undefined.
    RecordedRequest last() const { return server.requests().back(); }

    LoopbackServer server;
};

TEST_F(AuthApi, SendsEachRequestAsTheServerExpects)
{
    // One call and the request it must produce. The body is compared as text, so key order and
    // spacing count. A null bearer means that no Authorization header may be sent.
    struct Case {
        char const* name;
        std::function<bool(KorvaneService const&)> call;
        char const* method;
        char const* target;
        char const* body;
        char const* bearer;
    };
    // Generic because the calls return results of different value types; just their success
    // matters here.
    auto ok = [](auto const& result) { return result.has_value(); };
    Case const cases[] = {
        { "login",
            [&](auto const& s) {
                // The blanks around the password must arrive untouched.
                return ok(auth_login(s, { "ada@example.com", " pw " }));
            },
            "POST", "/v1/auth/login", R"({"email":"ada@example.com","password":" pw "})", nullptr },
        { "register without a name",
            [&](auto const& s) {
                // A missing name is sent as an explicit null and not left out.
                return ok(auth_register(s, { "ada@example.com", "KEY1", "pw", std::nullopt }));
            },
            "POST", "/v1/auth/register",
            R"({"email":"ada@example.com","invite_key":"KEY1","password":"pw","full_name":null})", nullptr },
        { "register with an empty name",
            [&](auto const& s) {
                // An empty name stays an empty string and does not turn into null as a missing one
                // does.
                return ok(auth_register(s, { "ada@example.com", "KEY1", "pw", "" }));
            },
            "POST", "/v1/auth/register",
            R"({"email":"ada@example.com","invite_key":"KEY1","password":"pw","full_name":""})", nullptr },
        { "refresh", [&](auto const& s) { return ok(auth_refresh(s, "r1")); }, "POST", "/v1/auth/refresh",
            R"({"refresh_token":"r1"})", nullptr },
        { "logout", [&](auto const& s) { return ok(auth_logout(s, "r1")); }, "POST", "/v1/auth/logout",
            R"({"refresh_token":"r1"})", nullptr },
        { "name cleared", [&](auto const& s) { return ok(auth_update_current_user(s, "tok", std::nullopt)); }, "PATCH",
            "/v1/auth/me", R"({"full_name":null})", "Bearer tok" },
        { "name set", [&](auto const& s) { return ok(auth_update_current_user(s, "tok", "Ada L")); }, "PATCH",
            "/v1/auth/me", R"({"full_name":"Ada L"})", "Bearer tok" },
        { "password", [&](auto const& s) { return ok(auth_change_password(s, "tok", "old pw", "new pw")); }, "POST",
            "/v1/auth/me/password", R"({"current_password":"old pw","new_password":"new pw"})", "Bearer tok" },
    };
    // The calls decode different shapes, so the answer depends on the target: the profile gets a
    // bare user, password change and logout get no body, and the rest get tokens with a user.
    server.set_handler([](RecordedRequest const& request) {
        if (request.target == "/v1/auth/me")
            return Answer::json(200, user_json);
        if (request.target == "/v1/auth/me/password" || request.target == "/v1/auth/logout")
            return Answer::empty(204);
        return Answer::json(200, auth_json());
    });
    auto client = service();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.call(client));
        auto request = last();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        if (c.bearer)
            EXPECT_EQ(request.header("Authorization"), c.bearer);
        else
            EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

TEST_F(AuthApi, ReadsTheAnswers)
{
    auto client = service();
    answer(Answer::json(200, auth_json()));
    auto login = auth_login(client, { "ada@example.com", "pw" });
    // Stops the test on failure, since the lines below read through the result.
    ASSERT_TRUE(login) << login.error().message;
    EXPECT_EQ(login->tokens.access_token, "a1");
    EXPECT_EQ(login->tokens.refresh_token, "r1");
    EXPECT_EQ(login->tokens.expires_in, 900u);
    EXPECT_EQ(login->user.full_name, std::nullopt);
    // The record goes to the page with every field, in order.
    EXPECT_EQ(write_record(*login), auth_json());

    // The server's snake_case keys come in and camelCase keys go out. The unknown "extra" key is
    // accepted and does not appear in the written record.
    answer(Answer::json(200,
        R"({"registration_enabled":true,"allowed_registration_domains":["Example.com"," x.io "],"knowledge_events_enabled":false,"extra":1})"));
    auto config = auth_config(client);
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(last().target, "/v1/auth/config");
    EXPECT_EQ(last().body, "");
    // Passed on unchanged; the page normalizes the domains.
    EXPECT_EQ(write_record(*config),
        R"({"registrationEnabled":true,"allowedRegistrationDomains":["Example.com"," x.io "],"knowledgeEventsEnabled":false})");

    // The keys come in another order than in user_json, with full_name last, so reading must not
    // depend on position.
    answer(Answer::json(
        200, R"({"id":"u1","email":"a@x.io","role":"admin","is_active":true,"created_at":"t","full_name":"Ada"})"));
    auto user = auth_update_current_user(client, "tok", "Ada");
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->full_name, "Ada");
    EXPECT_EQ(user->role, "admin");
}

TEST_F(AuthApi, AnswersWithoutABodyAreNothing)
{
    auto client = service();
    // Three successes that carry nothing to read: no body, a body of blanks, and a JSON object
    // whose content is ignored.
    for (auto reply : { Answer::empty(204), Answer::text(200, "  \n"), Answer::json(200, R"({"revoked":true})") }) {
        answer(reply);
        EXPECT_TRUE(auth_logout(client, "r1")) << reply.status << " " << reply.body;
        EXPECT_TRUE(auth_change_password(client, "tok", "a", "b")) << reply.status << " " << reply.body;
    }
    // Text that is neither blank nor JSON is an error even with status 200.
    answer(Answer::text(200, "revoked"));
    auto logout = auth_logout(client, "r1");
    ASSERT_FALSE(logout);
    EXPECT_EQ(logout.error(), KorvaneError::backend("Korvane returned invalid JSON"));
}

TEST_F(AuthApi, DecodingFailuresOfAccountAnswers)
{
    auto client = service();
    auto const invalid_auth = KorvaneError::backend("Korvane returned invalid auth JSON");
    struct Case {
        char const* name;
        std::string body;
    };
    // The first two lack a required half of the answer. 3600.0 is a whole number but written as a
    // float, which the integer field refuses. The last is valid JSON but no object.
    Case const auth_cases[] = {
        { "no tokens", std::string(R"({"user":)") + user_json + "}" },
        { "no user", std::string(R"({"tokens":)") + tokens_json + "}" },
        { "expires_in as a float",
            std::string(
                R"({"tokens":{"access_token":"a","refresh_token":"r","expires_in":3600.0,"token_type":"bearer"},"user":)")
                + user_json + "}" },
        { "a JSON text", R"("ok")" },
    };
    // Login, refresh and register take the same answer shape, so each bad body must fail all three
    // with the same error.
    for (auto const& c : auth_cases) {
        SCOPED_TRACE(c.name);
        answer(Answer::json(200, c.body));
        auto login = auth_login(client, { "a", "b" });
        ASSERT_FALSE(login);
        EXPECT_EQ(login.error(), invalid_auth);
        auto refreshed = auth_refresh(client, "r");
        ASSERT_FALSE(refreshed);
        EXPECT_EQ(refreshed.error(), invalid_auth);
        auto registered = auth_register(client, { "a", "k", "p", std::nullopt });
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(), invalid_auth);
    }

    // The page's own spelling is not the server's.
    answer(Answer::json(
        200, R"({"registrationEnabled":true,"allowedRegistrationDomains":[],"knowledgeEventsEnabled":true})"));
    // The required snake_case keys are missing from this answer, so it fails like the account
    // answers above.
    auto config = auth_config(client);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), invalid_auth);

    // The profile update keeps the reader's text.
    answer(Answer::json(200, R"({"id":"u1","email":"a@x.io","role":"admin","is_active":"yes","created_at":"t"})"));
    // The answer also lacks full_name, yet the error reported is about is_active, which holds text
    // instead of a boolean.
    auto user = auth_update_current_user(client, "tok", std::nullopt);
    ASSERT_FALSE(user);
    // Just the start and the end are fixed, leaving the reader free to word the part between them.
    EXPECT_TRUE(user.error().message.starts_with("Korvane returned invalid integration JSON: "))
        << user.error().message;
    EXPECT_TRUE(user.error().message.ends_with("expected a boolean")) << user.error().message;
    // The request itself succeeded with 200, so the decoding error carries no HTTP status.
    EXPECT_EQ(user.error().status, std::nullopt);
}

TEST_F(AuthApi, RefusalsKeepTheServerMessage)
{
    auto client = service();
    // The expected error takes its kind from the status and its text from the nested message; the
    // server's own code string does not appear in it.
    answer(Answer::json(401, R"({"error":{"code":"invalid_credentials","message":"Invalid email or password"}})"));
    auto login = auth_login(client, { "a", "b" });
    ASSERT_FALSE(login);
    EXPECT_EQ(
        login.error(), KorvaneError::from_response(KorvaneErrorCode::Unauthorized, "Invalid email or password", 401));

    answer(
        Answer::json(422, R"({"error":{"code":"weak_password","message":"Password must be at least 8 characters."}})"));
    auto registered = auth_register(client, { "a@x.io", "K", "p", std::nullopt });
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(),
        KorvaneError::from_response(
            KorvaneErrorCode::ValidationFailed, "Password must be at least 8 characters.", 422));

    // Logout ignores the content of a successful JSON answer, but must still read the message of a
    // refusal.
    answer(Answer::json(401, R"({"error":{"code":"invalid_refresh_token","message":"Refresh token was revoked."}})"));
    auto logout = auth_logout(client, "r");
    ASSERT_FALSE(logout);
    EXPECT_EQ(
        logout.error(), KorvaneError::from_response(KorvaneErrorCode::Unauthorized, "Refresh token was revoked.", 401));
}

} // namespace
} // namespace korvane
