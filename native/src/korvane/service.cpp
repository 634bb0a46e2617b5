/*
 * Turns a configuration and one HTTP client into calls on the server, with each failure handed
 * back as a KorvaneError. from_env and with_server_base_url both lead to create, which builds the
 * client before the service, so a service exists only with a working client. send_user and
 * send_public build their request with json_request and pass it through send, while health calls
 * the client itself to give a failed transfer its own wording.
 */
#include "korvane/service.h"

#include "base/text.h"
#include "base/url.h"

namespace korvane {

Result<KorvaneService, KorvaneError> KorvaneService::from_env()
{
    auto config = config_from_environment();
    if (!config)
        return std::move(config).error();
    return create(std::move(config).value());
}

Result<KorvaneService, KorvaneError> KorvaneService::create(KorvaneConfig config)
{
    return create(std::move(config), nullptr);
}

Result<KorvaneService, KorvaneError> KorvaneService::create(KorvaneConfig config, std::shared_ptr<TransferStop> stop)
{
    // The client reads its settings from config here, so config may be moved into the service only
    // afterwards.
    auto client = HttpClient::create(config.timeout_ms, config.response_bounds, config.answer_wait_ms, std::move(stop));
    if (!client)
        return KorvaneError::backend("Failed to initialize Korvane client");
    return KorvaneService(std::move(config), std::move(client).value());
}

Result<KorvaneService, KorvaneError> KorvaneService::with_server_base_url(std::string_view typed_url) const
{
    auto url = parse_url(trim_unicode_whitespace(typed_url));
    if (!url)
        return KorvaneError::backend("Korvane URL must be a valid http:// or https:// URL");
    // The scheme and host checks come before origin() is dereferenced below without a test of its
    // own.
    if (url->scheme != "http" && url->scheme != "https")
        return KorvaneError::backend("Korvane URL must start with http:// or https://");
    if (!url->host || url->host->empty())
        return KorvaneError::backend("Korvane URL must include a host");
    if (url->path != "/" || url->query || url->fragment)
        return KorvaneError::backend("Enter the base URL only, without a path, query, or hash");

    // User name and password are left behind, and a default port with them.
    std::string base_url = *url->origin() + "/v1";
    // The new service stops with this one.
    return create(
        { std::move(base_url), m_config.root, m_config.timeout_ms, m_config.response_bounds, m_config.answer_wait_ms },
        m_client.transfer_stop());
}

Result<HealthStatus, KorvaneError> KorvaneService::health() const
{
    auto sent = m_client.send({ HttpMethod::Get, auth_url("/health"), std::nullopt, std::nullopt });
    if (!sent)
        return KorvaneError::backend("Korvane health check failed: " + sent.error().description);
    auto value = json_or_error(std::move(sent).value());
    if (!value)
        return std::move(value).error();

    // An answer that is no object, or has no text under "status", counts as "unknown" and not ok
    // instead of failing.
    std::string status = "unknown";
    if (value->is_object()) {
        auto found = value->find("status");
        if (found != value->end() && found->is_string())
            status = found->get<std::string>();
    }
    // ok is worked out before status is moved into the result.
    bool ok = status == "healthy" || status == "ok";
    return HealthStatus { ok, std::move(status), m_config.base_url, m_config.root };
}

std::string KorvaneService::auth_url(std::string_view path) const
{
    if (path.starts_with('/'))
        return m_config.base_url + std::string(path);
    return m_config.base_url + "/" + std::string(path);
}

Result<HttpResponse, KorvaneError> KorvaneService::send(HttpRequest const& request) const
{
    auto sent = m_client.send(request);
    if (!sent)
        return request_error(sent.error());
    return std::move(sent).value();
}

Result<HttpResponse, KorvaneError> KorvaneService::send_user(HttpMethod method, std::string_view path,
    std::string_view access_token, std::optional<nlohmann::json> const& body) const
{
    // json_request decides by the body's type, so a missing body needs NoBody; a JSON null would
    // still be written as a body.
    if (body)
        return send(json_request(method, path, std::string(access_token), *body));
    return send(json_request(method, path, std::string(access_token), NoBody {}));
}

Result<HttpResponse, KorvaneError> KorvaneService::send_public(
    HttpMethod method, std::string_view path, std::string_view refresh_token) const
{
    // The refresh token travels in the body alone; the request carries no bearer.
    nlohmann::json body = { { "refresh_token", std::string(refresh_token) } };
    return send(json_request(method, path, std::nullopt, body));
}

} // namespace korvane
