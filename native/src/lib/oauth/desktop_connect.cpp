#include "lib/oauth/desktop_connect.h"

#include "base/url.h"
#include "korvane/desktop_sign_in_api.h"
#include "lib/oauth/browser.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

namespace {

constexpr std::string_view desktop_runtime = "desktop";

// The last `state` the authorization URL carries; none when it has none.
std::optional<std::string> state_of(std::string_view authorization_url)
{
    auto url = parse_url(authorization_url);
    if (!url || !url->query)
        return std::nullopt;
    std::optional<std::string> state;
    for (auto& [name, value] : parse_form_urlencoded(*url->query)) {
        if (name == "state")
            state = std::move(value);
    }
    return state;
}

// The loopback flow both PKCE providers share: listener, verifier, the
// server's authorization URL, the browser (or the user, by hand), the
// redirect, the exchange. The listener is closed on every path (it goes out
// of scope or into the reader).
template <class Authorize, class Exchange>
auto run_loopback_sign_in(OAuthCallbackTarget const& target, SignInEnvironment const& environment, Authorize authorize,
    Exchange exchange) -> std::invoke_result_t<Exchange&, McpIntegrationExchangeRequest const&>
{
    auto bound = bind_oauth_listener(target);
    if (!bound)
        return std::move(bound).error();
    auto verifier = generate_pkce_verifier(environment.random);

    auto authorization = authorize(McpIntegrationAuthUrlRequest {
        std::string(desktop_runtime), bound->redirect_uri, pkce_s256_challenge(verifier), std::string(pkce_method) });
    if (!authorization)
        return std::move(authorization).error();
    if (auto opened = open_browser(target.provider_name, authorization->url, environment.opener); !opened) {
        if (!environment.on_no_browser)
            return std::move(opened).error();
        environment.on_no_browser(opened.error());
    }

    // Only the redirect that carries back the state this sign-in was given
    // ends the wait; another page's or process's redirect is answered and ignored.
    auto callback = receive_oauth_callback(std::move(bound->listener), target, state_of(authorization->url),
        { environment.callback_wait, default_request_line_wait });
    if (!callback)
        return std::move(callback).error();

    return exchange(McpIntegrationExchangeRequest { std::string(desktop_runtime), std::move(callback->code),
        std::move(callback->state), bound->redirect_uri, std::move(verifier) });
}

void log_line(char const* line)
{
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}

} // namespace

Result<McpConnection, KorvaneError> run_mcp_desktop_connect(KorvaneService const& service,
    std::string_view connection_id, std::string_view access_token, SignInEnvironment const& environment)
{
    return run_loopback_sign_in(
        mcp_callback_target, environment,
        [&](McpIntegrationAuthUrlRequest const& request) {
            return mcp_integration_auth_url(service, access_token, connection_id, request);
        },
        [&](McpIntegrationExchangeRequest const& request) {
            return mcp_integration_exchange(service, access_token, connection_id, request);
        });
}

Result<MicrosoftIntegrationStatus, KorvaneError> run_microsoft_desktop_connect(
    KorvaneService const& service, std::string_view access_token, SignInEnvironment const& environment)
{
    return run_loopback_sign_in(
        microsoft_callback_target, environment,
        [&](MicrosoftIntegrationAuthUrlRequest const& request) {
            return microsoft_integration_auth_url(service, access_token, request);
        },
        [&](MicrosoftIntegrationExchangeRequest const& request) {
            return microsoft_integration_exchange(service, access_token, request);
        });
}

Result<void, KorvaneError> run_google_desktop_connect(
    KorvaneService const& service, std::string_view access_token, Opener& opener)
{
    log_line("korvane google oauth: starting web connect");
    // No listener and no PKCE: Google redirects to the server's own callback
    // under the API root, and the server makes the exchange.
    GoogleIntegrationAuthUrlRequest request { "web", service.config().base_url + "/integrations/google/callback",
        std::nullopt, std::nullopt };
    auto authorization = google_integration_auth_url(service, access_token, request);
    if (!authorization)
        return std::move(authorization).error();
    log_line("korvane google oauth: received authorization URL");
    if (auto opened = open_browser("Google", authorization->url, opener); !opened)
        return opened;
    log_line("korvane google oauth: browser launch attempted");
    return {};
}

} // namespace korvane
