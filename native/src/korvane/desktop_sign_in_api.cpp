/*
 * Sends the sign-in calls of the browser flows as POST requests and hands back the decoded answer
 * or the error. The Microsoft and Google calls have fixed paths and go straight to the service,
 * while the two MCP calls first build a path from the connection id. Nothing is kept between
 * calls: the access token and the request record come in with each one.
 */
#include "korvane/desktop_sign_in_api.h"

#include "korvane/paths.h"

#include <string>

namespace korvane {

namespace {

// Encode the id as one segment: ids may contain '/', which the server would
// treat as a path.
Result<std::string, KorvaneError> mcp_connection_path(std::string_view connection_id, std::string_view action)
{
    // An id that cannot be made into a segment ends the call here, before a request is sent; the
    // callers pass the error on unchanged.
    auto segment = id_segment(connection_id, "connectionId");
    if (!segment)
        return std::move(segment).error();
    // The action is a literal from this file and goes in as it is: "c1" with "exchange" gives
    // /integrations/mcp/c1/exchange.
    return "/integrations/mcp/" + *segment + "/" + std::string(action);
}

} // namespace

Result<McpIntegrationAuthUrlResponse, KorvaneError> mcp_integration_auth_url(KorvaneService const& service,
    std::string_view access_token, std::string_view connection_id, McpIntegrationAuthUrlRequest const& request)
{
    auto path = mcp_connection_path(connection_id, "auth-url");
    if (!path)
        return std::move(path).error();
    return service.post_json<McpIntegrationAuthUrlResponse>(*path, access_token, request);
}

Result<McpConnection, KorvaneError> mcp_integration_exchange(KorvaneService const& service,
    std::string_view access_token, std::string_view connection_id, McpIntegrationExchangeRequest const& request)
{
    auto path = mcp_connection_path(connection_id, "exchange");
    if (!path)
        return std::move(path).error();
    return service.post_json<McpConnection>(*path, access_token, request);
}

Result<MicrosoftIntegrationAuthUrlResponse, KorvaneError> microsoft_integration_auth_url(
    KorvaneService const& service, std::string_view access_token, MicrosoftIntegrationAuthUrlRequest const& request)
{
    return service.post_json<MicrosoftIntegrationAuthUrlResponse>("/integrations/microsoft/url", access_token, request);
}

Result<MicrosoftIntegrationStatus, KorvaneError> microsoft_integration_exchange(
    KorvaneService const& service, std::string_view access_token, MicrosoftIntegrationExchangeRequest const& request)
{
    return service.post_json<MicrosoftIntegrationStatus>("/integrations/microsoft/exchange", access_token, request);
}

Result<GoogleIntegrationAuthUrlResponse, KorvaneError> google_integration_auth_url(
    KorvaneService const& service, std::string_view access_token, GoogleIntegrationAuthUrlRequest const& request)
{
    return service.post_json<GoogleIntegrationAuthUrlResponse>("/integrations/google/url", access_token, request);
}

} // namespace korvane
