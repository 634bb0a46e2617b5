#include "korvane/admin_api.h"

#include "korvane/paths.h"

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

std::string user_path(std::string_view user_id)
{
    return "/admin/users/" + encode_segment(user_id);
}

} // namespace

Result<std::vector<AdminUser>, KorvaneError> admin_user_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<std::vector<AdminUser>>("/admin/users", access_token);
}

Result<AdminUser, KorvaneError> admin_user_update_role(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id, std::string role)
{
    return service.user_json<AdminUser>(
        HttpMethod::Patch, user_path(user_id) + "/role", access_token, nlohmann::json { { "role", std::move(role) } });
}

Result<AdminUser, KorvaneError> admin_user_deactivate(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id)
{
    return service.user_json<AdminUser>(HttpMethod::Post, user_path(user_id) + "/deactivate", access_token);
}

Result<void, KorvaneError> admin_user_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id)
{
    return service.delete_json(user_path(user_id), access_token);
}

Result<void, KorvaneError> admin_user_send_password_reset(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id)
{
    return service.post_json(user_path(user_id) + "/password-reset", access_token);
}

Result<std::vector<AdminInvite>, KorvaneError> admin_invite_list(
    KorvaneService const& service, std::string_view access_token)
{
    return service.get_json<std::vector<AdminInvite>>("/admin/invites", access_token);
}

Result<AdminInvite, KorvaneError> admin_invite_create(
    KorvaneService const& service, std::string_view access_token, std::string email)
{
    return service.user_json<AdminInvite>(
        HttpMethod::Post, "/admin/invites", access_token, nlohmann::json { { "email", std::move(email) } });
}

Result<AdminInvite, KorvaneError> admin_invite_revoke(
    KorvaneService const& service, std::string_view access_token, std::string_view invite_id)
{
    return service.user_json<AdminInvite>(
        HttpMethod::Post, "/admin/invites/" + encode_segment(invite_id) + "/revoke", access_token);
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
    return service.user_json<WorkspaceEmailSetup>(HttpMethod::Put, "/admin/email-setup", access_token, body);
}

Result<WorkspaceEmailSetup, KorvaneError> admin_email_setup_verify(
    KorvaneService const& service, std::string_view access_token)
{
    return service.user_json<WorkspaceEmailSetup>(HttpMethod::Post, "/admin/email-setup/verify", access_token);
}

} // namespace korvane
