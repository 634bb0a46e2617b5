#include "lib/commands/admin.h"

#include "korvane/admin_api.h"
#include "lib/command_table.h"
#include "lib/commands/locked_service.h"

namespace korvane {

void register_admin_commands(CommandTable& table, AppState& state)
{
    table.add(token_command_row("korvane_admin_user_list", state, admin_user_list));

    table.add(command_row("korvane_admin_user_update_role", CommandMode::Sync,
        command_args(text("accessToken"), text("userId"), text("role")),
        [&state](std::string token, std::string user_id, std::string role) {
            return with_locked_service(state, [&](KorvaneService const& service) {
                return admin_user_update_role(service, token, user_id, std::move(role));
            });
        }));

    table.add(id_command_row("korvane_admin_user_deactivate", "userId", state, admin_user_deactivate));
    table.add(id_command_row("korvane_admin_user_delete", "userId", state, admin_user_delete));
    table.add(
        id_command_row("korvane_admin_user_send_password_reset", "userId", state, admin_user_send_password_reset));
    table.add(token_command_row("korvane_admin_invite_list", state, admin_invite_list));

    table.add(command_row("korvane_admin_invite_create", CommandMode::Sync,
        command_args(text("accessToken"), text("email")), [&state](std::string token, std::string email) {
            return with_locked_service(state,
                [&](KorvaneService const& service) { return admin_invite_create(service, token, std::move(email)); });
        }));

    table.add(id_command_row("korvane_admin_invite_revoke", "inviteId", state, admin_invite_revoke));
    table.add(token_command_row("korvane_admin_email_setup_get", state, admin_email_setup_get));

    table.add(command_row("korvane_admin_email_setup_save", CommandMode::Sync,
        command_args(text("accessToken"), text("provider"), text("senderName"), text("fromAddress"), text("apiKey")),
        [&state](std::string token, std::string provider, std::string sender_name, std::string from_address,
            std::string api_key) {
            EmailSetupInput input { std::move(provider), std::move(sender_name), std::move(from_address),
                std::move(api_key) };
            return with_locked_service(state, [&](KorvaneService const& service) {
                return admin_email_setup_save(service, token, std::move(input));
            });
        }));

    table.add(token_command_row("korvane_admin_email_setup_verify", state, admin_email_setup_verify));
}

} // namespace korvane
