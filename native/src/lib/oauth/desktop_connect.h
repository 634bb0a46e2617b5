#pragma once

// The desktop connects that send the user through the system browser: MCP
// servers and Microsoft finish on the loopback listener with PKCE and a code
// exchange; Google finishes on the server's own callback page.

#include "korvane/error.h"
#include "korvane/records/integrations.h"
#include "korvane/records/mcp.h"
#include "korvane/service.h"
#include "lib/oauth/oauth_callback.h"
#include "lib/oauth/pkce.h"
#include "platform/opener.h"
#include "platform/result.h"

#include <chrono>
#include <functional>
#include <string_view>

namespace korvane {

// What a sign-in uses besides the service: the system's opener (one of the
// browser launchers), the verifier's random source, how long the browser
// may take to come back, and who hears that no browser could be launched.
struct SignInEnvironment {
    Opener& opener;
    RandomSource random {};
    std::chrono::milliseconds callback_wait { default_callback_wait };
    // Given the "Open this URL manually" failure when no launcher opened the
    // page; the listener then stays open for its usual wait, so the user can
    // open the address by hand and the sign-in still finishes. Without it the
    // sign-in ends with that failure.
    std::function<void(KorvaneError const&)> on_no_browser {};
};

// Authorizes one MCP connection and returns it as the exchange left it.
// Blocks until the browser comes back (or the wait runs out): run it off the
// serial command thread.
Result<McpConnection, KorvaneError> run_mcp_desktop_connect(KorvaneService const& service,
    std::string_view connection_id, std::string_view access_token, SignInEnvironment const& environment);

// Connects the user's Microsoft account. Blocks like the MCP flow.
Result<MicrosoftIntegrationStatus, KorvaneError> run_microsoft_desktop_connect(
    KorvaneService const& service, std::string_view access_token, SignInEnvironment const& environment);

// Asks the server for Google's authorization page, with the server's own
// callback as redirect, and opens it; the server completes the connection.
// Writes its three progress lines to standard error.
Result<void, KorvaneError> run_google_desktop_connect(
    KorvaneService const& service, std::string_view access_token, Opener& opener);

} // namespace korvane
