#pragma once

#include "korvane/error.h"
#include "lib/app_state.h"
#include "platform/result.h"

#include <string_view>

namespace korvane {

// korvane_set_base_url: points the service at the server the page chose. On
// success the new service replaces the old one; on failure the old one stays.
Result<void, KorvaneError> korvane_set_base_url(AppState& state, std::string_view base_url);

} // namespace korvane
