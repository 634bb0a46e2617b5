/*
 * Swaps the service held in the app state for one built on another base URL, all under the state's
 * lock, so no holder of that lock sees a half-made change.
 */
#include "lib/commands/service.h"

#include "lib/command_table.h"

namespace korvane {

Result<void, KorvaneError> korvane_set_base_url(AppState& state, std::string_view base_url)
{
    auto guard = lock_korvane(state);
    if (!guard)
        return std::move(guard).error();
    auto replacement = (*guard)->with_server_base_url(base_url);
    // Returning here leaves the assignment below unreached.
    if (!replacement)
        return std::move(replacement).error();
    **guard = std::move(replacement).value();
    return {};
}

void register_service_commands(CommandTable& table, AppState& app_state)
{
    table.add(command_row("korvane_set_base_url", CommandMode::Sync, command_args(text("baseUrl")),
        [&app_state](std::string base_url) { return korvane_set_base_url(app_state, base_url); }));
}

} // namespace korvane
