/*
 * Sends the admin commands to a development server and checks two things for a call: the HTTP
 * request that went out and the reply that came back. Most of it is one table that the fixture's
 * run_cases works through, where later rows depend on what earlier rows changed on the server. A
 * second test signs in as an ordinary member and looks at the refusal, which carries an HTTP
 * status and so was decided by the server and not by the command.
 */
#include "lib/commands/service_command_fixture.h"

namespace korvane::testing {
namespace {

using nlohmann::json;

// An id with characters that would change the meaning of a URL if they went out raw: "/" would add
// a path segment, "?" would begin the query and "%" would begin an escape. The last two bytes are
// one non-ASCII letter in UTF-8.
constexpr char const* odd_id = "a/b?c d%\xC3\xA9";
// The same id as one path segment: "/" becomes %2F, "?" %3F, the space %20, "%" %25, and the two
// UTF-8 bytes are escaped one by one as %C3%A9. Letters stay as they are.
constexpr char const* odd_segment = "a%2Fb%3Fc%20d%25%C3%A9";

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class AdminCommandsTest : public DevServerCommandTest { };

// A row holds the command, its arguments, the expected method, path and body (nullopt for no
// body), whether the call succeeds, and expected values by JSON pointer. "/0/id" is the id of the
// first list element, and "" is the whole reply, so { "", nullptr } expects a reply of null.
TEST_F(AdminCommandsTest, EachCommandSendsItsRequestAndAnswersItsRecord)
{
    std::string const users = "/v1/admin/users/";
    // Keep the order of the rows. The first password reset expects 422 because no e-mail is set up
    // yet; after the save and verify rows the same call succeeds; after the deactivation it gives
    // 409. The first delete of user_member succeeds and the second gives 404, so a row that needs
    // this user has to stand before them.
    run_cases({
        { "korvane_admin_user_list", json::object(), { "GET", "/v1/admin/users", std::nullopt }, true,
            { { "/0/id", any_of_type("string") }, { "/0/is_active", any_of_type("boolean") },
                { "/0/can_manage", any_of_type("boolean") } } },
        { "korvane_admin_user_update_role", { { "userId", "user_member" }, { "role", "admin" } },
            { "PATCH", users + "user_member/role", R"({"role":"admin"})" }, true,
            { { "/id", "user_member" }, { "/role", "admin" } } },
        { "korvane_admin_user_update_role", { { "userId", odd_id }, { "role", "admin" } },
            { "PATCH", users + odd_segment + "/role", R"({"role":"admin"})" }, false,
            { { "/code", "not_found" }, { "/message", "User not found." } } },
        // No reset mail goes out before the workspace's e-mail is set up.
        { "korvane_admin_user_send_password_reset", { { "userId", "user_member" } },
            { "POST", users + "user_member/password-reset", std::nullopt }, false,
            { { "/code", "validation_failed" }, { "/status", 422 } } },
        { "korvane_admin_email_setup_get", json::object(), { "GET", "/v1/admin/email-setup", std::nullopt }, true,
            { { "/configured", any_of_type("boolean") }, { "/has_api_key", any_of_type("boolean") } } },
        // A free JSON body: its keys go out in byte order.
        { "korvane_admin_email_setup_save",
            { { "provider", "resend" }, { "senderName", "Korvane" }, { "fromAddress", "team@example.com" },
                { "apiKey", "re_123" } },
            { "PUT", "/v1/admin/email-setup",
                R"({"api_key":"re_123","from_address":"team@example.com","provider":"resend","sender_name":"Korvane"})" },
            true,
            { { "/configured", true }, { "/provider", "resend" }, { "/sender_name", "Korvane" },
                { "/has_api_key", true }, { "/status", "pending_verification" } } },
        { "korvane_admin_email_setup_verify", json::object(), { "POST", "/v1/admin/email-setup/verify", std::nullopt },
            true, { { "/status", "verified" }, { "/last_validation_error", nullptr } } },
        { "korvane_admin_email_setup_save",
            { { "provider", "smtp" }, { "senderName", "K" }, { "fromAddress", "team@example.com" }, { "apiKey", "" } },
            { "PUT", "/v1/admin/email-setup",
                R"({"api_key":"","from_address":"team@example.com","provider":"smtp","sender_name":"K"})" },
            false, { { "/code", "validation_failed" }, { "/status", 422 } } },
        { "korvane_admin_user_send_password_reset", { { "userId", "user_member" } },
            { "POST", users + "user_member/password-reset", std::nullopt }, true, { { "", nullptr } } },
        { "korvane_admin_user_deactivate", { { "userId", "user_member" } },
            { "POST", users + "user_member/deactivate", std::nullopt }, true,
            { { "/id", "user_member" }, { "/is_active", false } } },
        // The server refuses a reset for a deactivated user.
        { "korvane_admin_user_send_password_reset", { { "userId", "user_member" } },
            { "POST", users + "user_member/password-reset", std::nullopt }, false,
            { { "/code", "stale_revision" }, { "/status", 409 }, { "/message", "This user is deactivated." } } },
        { "korvane_admin_user_delete", { { "userId", "user_member" } },
            { "DELETE", users + "user_member", std::nullopt }, true, { { "", nullptr } } },
        // A user that is gone already is not found, unlike a pin.
        { "korvane_admin_user_delete", { { "userId", "user_member" } },
            { "DELETE", users + "user_member", std::nullopt }, false,
            { { "/code", "not_found" }, { "/status", 404 } } },
        { "korvane_admin_invite_list", json::object(), { "GET", "/v1/admin/invites", std::nullopt }, true,
            { { "/0/id", any_of_type("string") }, { "/0/status", any_of_type("string") } } },
        { "korvane_admin_invite_create", { { "email", "newcomer@example.com" } },
            { "POST", "/v1/admin/invites", R"({"email":"newcomer@example.com"})" }, true,
            { { "/invited_email", "newcomer@example.com" }, { "/status", "pending" },
                { "/created_by", "demo@korvane.local" } } },
        { "korvane_admin_invite_revoke", { { "inviteId", "invite_1" } },
            { "POST", "/v1/admin/invites/invite_1/revoke", std::nullopt }, true,
            { { "/id", "invite_1" }, { "/status", "revoked" }, { "/revoked_at", any_of_type("string") } } },
        { "korvane_admin_invite_revoke", { { "inviteId", odd_id } },
            { "POST", std::string("/v1/admin/invites/") + odd_segment + "/revoke", std::nullopt }, false,
            { { "/code", "not_found" } } },
    });
}

TEST_F(AdminCommandsTest, AMemberIsRefusedByTheServer)
{
    // Replaces the fixture's token, so that the next call goes out as a member without admin
    // rights.
    token = control->sign_in("member@korvane.local", "member-password");
    auto reply = call("korvane_admin_user_list");
    EXPECT_FALSE(reply.ok);
    // A 403 has the code "unauthorized", so the status is checked as well to tell it from a 401,
    // which has the same code.
    EXPECT_EQ(reply.value()["code"], "unauthorized");
    EXPECT_EQ(reply.value()["status"], 403);
}

} // namespace
} // namespace korvane::testing
