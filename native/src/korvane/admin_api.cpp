/*
 * Sends each administration call as one HTTP request through KorvaneService, with the caller's
 * access token, and hands back the decoded record or the error. A call about one user or invite
 * first turns the id into a path segment, and an id that is refused there ends the call before
 * anything is sent. The functions keep no state between calls, so what one call changes is seen by
 * another only through the server.
 */
#include "korvane/admin_api.h"

#include "korvane/paths.h"

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

// Gives the user calls their common path, so the id is checked in one place before a suffix is
// added. A segment that comes back as u1 gives /admin/users/u1, which the role call extends to
// /admin/users/u1/role.
Result<std::string, KorvaneError> user_path(std::string_view user_id)
{
    auto segment = id_segment(user_id, "userId");
    if (!segment)
        return std::move(segment).error();
    return "/admin/users/" + *segment;
}

} // namespace

Result<std::vector<AdminUser>, KorvaneError> admin_user_list(
    KorvaneService const& service, std::string_view access_token)
{
    // The answer grows with the number of users, so the call passes the Workspace size instead of
    // relying on the default, as the invite list does.
    return service.get_json<std::vector<AdminUser>>("/admin/users", access_token, ResponseSize::Workspace);
}

Result<AdminUser, KorvaneError> admin_user_update_role(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id, std::string role)
{
    auto path = user_path(user_id);
    if (!path)
        return std::move(path).error();
    // The nested braces make nlohmann build an object with the single key role, not an array.
    return service.user_json<AdminUser>(
        HttpMethod::Patch, *path + "/role", access_token, nlohmann::json { { "role", std::move(role) } });
}

Result<AdminUser, KorvaneError> admin_user_deactivate(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id)
{
    auto path = user_path(user_id);
    if (!path)
        return std::move(path).error();
    return service.user_json<AdminUser>(HttpMethod::Post, *path + "/deactivate", access_token);
}

Result<void, KorvaneError> admin_user_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id)
{
    auto path = user_path(user_id);
    if (!path)
        return std::move(path).error();
    // No suffix here: only the HTTP method tells this request from others on the same user path.
    return service.delete_json(*path, access_token);
}

Result<void, KorvaneError> admin_user_send_password_reset(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id)
{
    auto path = user_path(user_id);
    if (!path)
        return std::move(path).error();
    return service.post_json(*path + "/password-reset", access_token);
}

Result<std::vector<AdminInvite>, KorvaneError> admin_invite_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<std::vector<AdminInvite>>("/admin/invites", access_token, ResponseSize::Workspace);
}

Result<AdminInvite, KorvaneError> admin_invite_create(
    KorvaneService const& service, std::string_view access_token, std::string email)
{
    return service.user_json<AdminInvite>(
        HttpMethod::Post, "/admin/invites", access_token, nlohmann::json { { "email", std::move(email) } });
}

// Revoking is a POST that answers with the invite's record, not a DELETE, so the caller can show
// the new state without listing the invites again.
Result<AdminInvite, KorvaneError> admin_invite_revoke(
    KorvaneService const& service, std::string_view access_token, std::string_view invite_id)
{
    auto segment = id_segment(invite_id, "inviteId");
    if (!segment)
        return std::move(segment).error();
    return service.user_json<AdminInvite>(HttpMethod::Post, "/admin/invites/" + *segment + "/revoke", access_token);
}

Result<WorkspaceEmailSetup, KorvaneError> admin_email_setup_get(
    KorvaneService const& service, std::string_view access_token)
{
    return service.user_json<WorkspaceEmailSetup>(HttpMethod::Get, "/admin/email-setup", access_token);
}

Result<WorkspaceEmailSetup, KorvaneError> admin_email_setup_save(
    KorvaneService const& service, std::string_view access_token, EmailSetupInput input)
{
    // A free JSON object: its keys go out in byte order.
    nlohmann::json body {
        { "provider", std::move(input.provider) },
        { "sender_name", std::move(input.sender_name) },
        { "from_address", std::move(input.from_address) },
        { "api_key", std::move(input.api_key) },
    };
    // Whatever order the list above has, the body goes out as api_key, from_address, provider,
    // sender_name.
    return service.user_json<WorkspaceEmailSetup>(HttpMethod::Put, "/admin/email-setup", access_token, body);
}

Result<WorkspaceEmailSetup, KorvaneError> admin_email_setup_verify(
    KorvaneService const& service, std::string_view access_token)
{
    return service.user_json<WorkspaceEmailSetup>(HttpMethod::Post, "/admin/email-setup/verify", access_token);
}

} // namespace korvane
