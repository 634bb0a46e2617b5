#pragma once

// The user's pinned applications, stored on the server.

#include "korvane/error.h"
#include "korvane/records/pinned_apps.h"
#include "korvane/service.h"
#include "platform/result.h"

#include <string_view>
#include <vector>

namespace korvane {

// GET /pinned-applications: the `applications` of the answer.
Result<std::vector<PinnedApplicationDto>, KorvaneError> pinned_apps_list(
    KorvaneService const& service, std::string_view access_token);

// PUT /pinned-applications/by-target: one pin per target path.
Result<PinnedApplicationDto, KorvaneError> pinned_apps_upsert(
    KorvaneService const& service, std::string_view access_token, PinnedApplicationUpsertRequest const& request);

// DELETE /pinned-applications/{id}. A pin the server no longer knows (404) is
// already gone, so that counts as success; the body of any answer is ignored.
Result<void, KorvaneError> pinned_apps_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view id);

} // namespace korvane
