#include "lib/commands/service.h"

namespace korvane {

Result<void, KorvaneError> korvane_set_base_url(AppState& state, std::string_view base_url)
{
    auto guard = lock_korvane(state);
    if (!guard)
        return std::move(guard).error();
    auto replacement = (*guard)->with_server_base_url(base_url);
    if (!replacement)
        return std::move(replacement).error();
    **guard = std::move(replacement).value();
    return {};
}

} // namespace korvane
