#pragma once

#include "korvane/error.h"
#include "lib/app_state.h"
#include "platform/result.h"

#include <string_view>

namespace korvane {

class CommandTable;

// korvane_set_base_url: points the service at the server the page chose. On
// success the new service replaces the old one; on failure the old one stays.
Result<void, KorvaneError> korvane_set_base_url(AppState& state, std::string_view base_url);

// korvane_set_base_url's row. It stays on the command thread, so a call sent
// after it goes to the new server.
void register_service_commands(CommandTable& table, AppState& app_state);

} // namespace korvane
