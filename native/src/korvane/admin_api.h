#pragma once

// The administration endpoints: users, invitations and the workspace's
// e-mail sending setup. The server decides who may do what.

#include "korvane/error.h"
#include "korvane/records/admin.h"
#include "korvane/service.h"
#include "platform/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

Result<std::vector<AdminUser>, KorvaneError> admin_user_list(
    KorvaneService const& service, std::string_view access_token);

// PATCH /admin/users/{id}/role with {role}.
Result<AdminUser, KorvaneError> admin_user_update_role(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id, std::string role);

Result<AdminUser, KorvaneError> admin_user_deactivate(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id);

// DELETE /admin/users/{id}; a user that is gone already is not_found.
Result<void, KorvaneError> admin_user_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id);

Result<void, KorvaneError> admin_user_send_password_reset(
    KorvaneService const& service, std::string_view access_token, std::string_view user_id);

Result<std::vector<AdminInvite>, KorvaneError> admin_invite_list(
    KorvaneService const& service, std::string_view access_token);

Result<AdminInvite, KorvaneError> admin_invite_create(
    KorvaneService const& service, std::string_view access_token, std::string email);

Result<AdminInvite, KorvaneError> admin_invite_revoke(
    KorvaneService const& service, std::string_view access_token, std::string_view invite_id);

Result<WorkspaceEmailSetup, KorvaneError> admin_email_setup_get(
    KorvaneService const& service, std::string_view access_token);

struct EmailSetupInput {
    std::string provider;
    std::string sender_name;
    std::string from_address;
    std::string api_key;
};

// PUT /admin/email-setup with {provider, sender_name, from_address, api_key}.
Result<WorkspaceEmailSetup, KorvaneError> admin_email_setup_save(
    KorvaneService const& service, std::string_view access_token, EmailSetupInput input);

Result<WorkspaceEmailSetup, KorvaneError> admin_email_setup_verify(
    KorvaneService const& service, std::string_view access_token);

} // namespace korvane
