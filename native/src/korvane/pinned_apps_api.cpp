/*
 * Lists, upserts and deletes pinned applications through KorvaneService. Listing and upserting use
 * its typed JSON calls, while deleting takes the raw response so that it can judge the status
 * itself.
 */
#include "korvane/pinned_apps_api.h"

#include "korvane/paths.h"

namespace korvane {

Result<std::vector<PinnedApplicationDto>, KorvaneError> pinned_apps_list(
    KorvaneService const& service, std::string_view access_token)
{
    auto list = service.get_json<PinnedApplicationListResponse>(
        "/pinned-applications", access_token, ResponseSize::Workspace);
    if (!list)
        return std::move(list).error();
    return std::move(list->applications);
}

Result<PinnedApplicationDto, KorvaneError> pinned_apps_upsert(
    KorvaneService const& service, std::string_view access_token, PinnedApplicationUpsertRequest const& request)
{
    return service.put_json<PinnedApplicationDto>("/pinned-applications/by-target", access_token, request);
}

Result<void, KorvaneError> pinned_apps_delete(
    KorvaneService const& service, std::string_view access_token, std::string_view id)
{
    // Checked before sending: an empty id would otherwise leave a path that ends at the
    // collection's slash.
    auto segment = id_segment(id, "id");
    if (!segment)
        return std::move(segment).error();
    auto sent = service.send_user(HttpMethod::Delete, "/pinned-applications/" + *segment, access_token);
    if (!sent)
        return std::move(sent).error();
    // Copied out first, because the response is moved into json_or_error below. That call is
    // reached just for statuses outside 200 to 299 other than 404, so its error() is there to
    // take.
    std::uint16_t status = sent->status;
    if (status == 404 || (status >= 200 && status <= 299))
        return {};
    // Any other status is an error by the common rules.
    return json_or_error(std::move(sent).value()).error();
}

} // namespace korvane
