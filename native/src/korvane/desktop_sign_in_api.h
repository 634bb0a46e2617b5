#pragma once

// The server's side of the desktop sign-ins through the browser: the
// authorization address to open and, for the flows that come back to the
// loopback listener, the code exchange.

#include "korvane/error.h"
#include "korvane/records/integrations.h"
#include "korvane/records/mcp.h"
#include "korvane/service.h"
#include "platform/result.h"

#include <string_view>

namespace korvane {

// POST /integrations/mcp/{id}/auth-url, the id encoded as one segment.
Result<McpIntegrationAuthUrlResponse, KorvaneError> mcp_integration_auth_url(KorvaneService const& service,
    std::string_view access_token, std::string_view connection_id, McpIntegrationAuthUrlRequest const& request);

// POST /integrations/mcp/{id}/exchange, the id encoded as one segment.
Result<McpConnection, KorvaneError> mcp_integration_exchange(KorvaneService const& service,
    std::string_view access_token, std::string_view connection_id, McpIntegrationExchangeRequest const& request);

// POST /integrations/microsoft/url
Result<MicrosoftIntegrationAuthUrlResponse, KorvaneError> microsoft_integration_auth_url(
    KorvaneService const& service, std::string_view access_token, MicrosoftIntegrationAuthUrlRequest const& request);

// POST /integrations/microsoft/exchange
Result<MicrosoftIntegrationStatus, KorvaneError> microsoft_integration_exchange(
    KorvaneService const& service, std::string_view access_token, MicrosoftIntegrationExchangeRequest const& request);

// POST /integrations/google/url
Result<GoogleIntegrationAuthUrlResponse, KorvaneError> google_integration_auth_url(
    KorvaneService const& service, std::string_view access_token, GoogleIntegrationAuthUrlRequest const& request);

} // namespace korvane
