/*
 * Connects the page's pinned-application commands to the API: listing and deleting pass the API
 * function straight to a row, while the upsert gathers its values into one request record first.
 */
#include "lib/commands/pinned_apps.h"

#include "korvane/pinned_apps_api.h"
#include "lib/command_table.h"
#include "lib/commands/service_rows.h"

namespace korvane {

void register_pinned_app_commands(CommandTable& table, AppState& state)
{
    ServiceRows const rows = service_rows(table, state);
    table.add(rows.token_row("korvane_pinned_apps_list", pinned_apps_list));

    // The document id and the position may be absent and stay so in the request. "path", "title"
    // and "icon" are all strings matched by position, so keys, parameters and record fields must
    // keep one order.
    table.add(rows.row("korvane_pinned_apps_upsert",
        command_args(text("accessToken"), optional_text("documentId"), text("path"), text("title"), text("icon"),
            optional_integer("position")),
        [](KorvaneService const& service, std::string token, std::optional<std::string> document_id, std::string path,
            std::string title, std::string icon, std::optional<std::int64_t> position) {
            PinnedApplicationUpsertRequest request { std::move(document_id), std::move(path), std::move(title),
                std::move(icon), position };
            return pinned_apps_upsert(service, token, request);
        }));

    table.add(rows.id_row("korvane_pinned_apps_delete", "id", pinned_apps_delete));
}

} // namespace korvane
