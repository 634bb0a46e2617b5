/*
 * Describes the JSON form of what administrators see: workspace users, invitations and the email
 * setup. The three records are independent of each other, and each pairs its members with a tuple
 * of keys that the shared record code walks. Keys equal the member names, so renaming a key here
 * changes the wire format. Times are carried as text and are neither parsed nor compared.
 */
#pragma once

#include "base/record.h"

#include <optional>
#include <string>

namespace korvane {

// An account as listed for administration. It has its own shape, separate from CurrentUser:
// joined_at stands in place of created_at, and the activity, inviter and can_manage members are
// extra.
struct AdminUser {
    std::string id;
    std::string email;
    std::optional<std::string> full_name;
    std::string role;
    bool is_active {};
    std::string joined_at;
    // Optional because the record can stand without such a time; an empty optional is not the same
    // as an empty string.
    std::optional<std::string> last_active_at;
    std::optional<std::string> invited_by;
    bool can_manage {};

    static constexpr std::string_view record_name = "AdminUser";
    static constexpr auto fields = std::tuple {
        field(&AdminUser::id, "id"),
        field(&AdminUser::email, "email"),
        field(&AdminUser::full_name, "full_name"),
        field(&AdminUser::role, "role"),
        field(&AdminUser::is_active, "is_active"),
        field(&AdminUser::joined_at, "joined_at"),
        field(&AdminUser::last_active_at, "last_active_at"),
        field(&AdminUser::invited_by, "invited_by"),
        field(&AdminUser::can_manage, "can_manage"),
    };
};

// The revoked and used members are separate optionals, and status is text of its own. Nothing here
// derives one from the other, so code that builds or edits an invite must set each of them itself.
struct AdminInvite {
    std::string id;
    std::string invite_key;
    std::string invited_email;
    std::string created_by;
    std::string created_at;
    std::string expires_at;
    std::optional<std::string> revoked_at;
    std::optional<std::string> used_at;
    std::optional<std::string> used_by;
    std::string status;

    static constexpr std::string_view record_name = "AdminInvite";
    static constexpr auto fields = std::tuple {
        field(&AdminInvite::id, "id"),
        field(&AdminInvite::invite_key, "invite_key"),
        field(&AdminInvite::invited_email, "invited_email"),
        field(&AdminInvite::created_by, "created_by"),
        field(&AdminInvite::created_at, "created_at"),
        field(&AdminInvite::expires_at, "expires_at"),
        field(&AdminInvite::revoked_at, "revoked_at"),
        field(&AdminInvite::used_at, "used_at"),
        field(&AdminInvite::used_by, "used_by"),
        field(&AdminInvite::status, "status"),
    };
};

// Says whether an API key is stored on the server, never the key itself.
struct WorkspaceEmailSetup {
    // A separate flag from has_api_key, so either can be true without the other as far as this
    // type goes. Both start as false.
    bool configured {};
    std::optional<std::string> provider;
    std::optional<std::string> sender_name;
    std::optional<std::string> from_address;
    std::optional<std::string> status;
    std::optional<std::string> last_validated_at;
    std::optional<std::string> last_validation_error;
    bool has_api_key {};
    std::optional<std::string> updated_at;

    static constexpr std::string_view record_name = "WorkspaceEmailSetup";
    static constexpr auto fields = std::tuple {
        field(&WorkspaceEmailSetup::configured, "configured"),
        field(&WorkspaceEmailSetup::provider, "provider"),
        field(&WorkspaceEmailSetup::sender_name, "sender_name"),
        field(&WorkspaceEmailSetup::from_address, "from_address"),
        field(&WorkspaceEmailSetup::status, "status"),
        field(&WorkspaceEmailSetup::last_validated_at, "last_validated_at"),
        field(&WorkspaceEmailSetup::last_validation_error, "last_validation_error"),
        field(&WorkspaceEmailSetup::has_api_key, "has_api_key"),
        field(&WorkspaceEmailSetup::updated_at, "updated_at"),
    };
};

} // namespace korvane
