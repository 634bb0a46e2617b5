#include "lib/commands/pinned_apps.h"

#include "korvane/pinned_apps_api.h"
#include "lib/command_table.h"
#include "lib/commands/locked_service.h"

namespace korvane {

void register_pinned_app_commands(CommandTable& table, AppState& state)
{
    table.add(token_command_row("korvane_pinned_apps_list", state, pinned_apps_list));

    table.add(command_row("korvane_pinned_apps_upsert", CommandMode::Sync,
        command_args(text("accessToken"), optional_text("documentId"), text("path"), text("title"), text("icon"),
            optional_integer("position")),
        [&state](std::string token, std::optional<std::string> document_id, std::string path, std::string title,
            std::string icon, std::optional<std::int64_t> position) {
            PinnedApplicationUpsertRequest request { std::move(document_id), std::move(path), std::move(title),
                std::move(icon), position };
            return with_locked_service(
                state, [&](KorvaneService const& service) { return pinned_apps_upsert(service, token, request); });
        }));

    table.add(id_command_row("korvane_pinned_apps_delete", "id", state, pinned_apps_delete));
}

} // namespace korvane
