/*
 * Adds the administration commands to the table, tying each command name and its payload keys to
 * one service function. Where a token, or a token and one id, is enough, the function goes
 * straight to token_row or id_row; the other rows list their keys and unpack them in a lambda.
 */
#include "lib/commands/admin.h"

#include "korvane/admin_api.h"
#include "lib/command_table.h"
#include "lib/commands/service_rows.h"

namespace korvane {

void register_admin_commands(CommandTable& table, AppState& state)
{
    ServiceRows const rows = service_rows(table, state);
    table.add(rows.token_row("korvane_admin_user_list", admin_user_list));

    // Values arrive by position and all three are strings, so the key list and the lambda's
    // parameters must keep the same order. Swapping userId and role in one of them would still
    // compile and send each as the other.
    table.add(
        rows.row("korvane_admin_user_update_role", command_args(text("accessToken"), text("userId"), text("role")),
            [](KorvaneService const& service, std::string token, std::string user_id, std::string role) {
                return admin_user_update_role(service, token, user_id, std::move(role));
            }));

    // The key is spelled out per row because it differs: "userId" for these three, "inviteId" for
    // the revoke below.
    table.add(rows.id_row("korvane_admin_user_deactivate", "userId", admin_user_deactivate));
    table.add(rows.id_row("korvane_admin_user_delete", "userId", admin_user_delete));
    table.add(rows.id_row("korvane_admin_user_send_password_reset", "userId", admin_user_send_password_reset));
    table.add(rows.token_row("korvane_admin_invite_list", admin_invite_list));

    table.add(rows.row("korvane_admin_invite_create", command_args(text("accessToken"), text("email")),
        [](KorvaneService const& service, std::string token, std::string email) {
            return admin_invite_create(service, token, std::move(email));
        }));

    table.add(rows.id_row("korvane_admin_invite_revoke", "inviteId", admin_invite_revoke));
    table.add(rows.token_row("korvane_admin_email_setup_get", admin_email_setup_get));

    table.add(rows.row("korvane_admin_email_setup_save",
        command_args(text("accessToken"), text("provider"), text("senderName"), text("fromAddress"), text("apiKey")),
        [](KorvaneService const& service, std::string token, std::string provider, std::string sender_name,
            std::string from_address, std::string api_key) {
            // Filled by position from four strings, so a changed order here would put, say, the
            // API key in another field without a compile error.
            EmailSetupInput input { std::move(provider), std::move(sender_name), std::move(from_address),
                std::move(api_key) };
            return admin_email_setup_save(service, token, std::move(input));
        }));

    table.add(rows.token_row("korvane_admin_email_setup_verify", admin_email_setup_verify));
}

} // namespace korvane
