#pragma once

#include "base/record.h"
#include "korvane/config.h"
#include "korvane/error.h"
#include "korvane/multipart.h"
#include "korvane/records/account.h"
#include "korvane/request.h"
#include "platform/result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korvane {

// A request without a body.
struct NoBody { };

// The client of the Korvane server: its configuration and one HTTP client.
// Copies are cheap and share the HTTP client and its connections; no
// operation changes the service.
//
// Every API call is one line over the generic calls below, for example
//     return get_json<ChatConversationList>("/chat-conversations", token);
//     return post_json<ChatConversation>("/chat-conversations", token, request);
//     return delete_json("/chat-projects/" + encode_segment(id), token);
// A body is any record (written in its declared field order) or a free
// nlohmann::json value; R = void runs the response checks and drops the value.
class KorvaneService {
public:
    // The service from the environment, korvane.app.json and the defaults.
    static Result<KorvaneService, KorvaneError> from_env();

    // Builds the HTTP client ("Failed to initialize Korvane client").
    static Result<KorvaneService, KorvaneError> create(KorvaneConfig config);

    // A new service on the server the page typed (its origin followed by
    // "/v1"), with this one's root and time-out; this one is left as it is.
    Result<KorvaneService, KorvaneError> with_server_base_url(std::string_view typed_url) const;

    // GET /health without authorization.
    Result<HealthStatus, KorvaneError> health() const;

    KorvaneConfig const& config() const { return m_config; }

    // Ends the requests in flight of this service, of its copies and of the
    // services made from it by with_server_base_url, and fails every later
    // one at once: for the end of the program.
    void stop_transfers() const { m_client.stop_transfers(); }

    // A copy whose requests the end of the program does not stop, for a call
    // whose answer must not be lost once the server has acted on it (a token
    // rotated, a sign-out): the end waits for it within its deadline.
    KorvaneService finishing_at_end() const { return KorvaneService(m_config, m_client.with_own_stop()); }

    // The base URL followed by the (already encoded) path, with one '/' between them.
    std::string auth_url(std::string_view path) const;

    // Sends a request, a transport failure mapped by request_error.
    Result<HttpResponse, KorvaneError> send(HttpRequest const& request) const;

    // A bearer request with an optional free JSON body.
    Result<HttpResponse, KorvaneError> send_user(HttpMethod method, std::string_view path,
        std::string_view access_token, std::optional<nlohmann::json> const& body = std::nullopt) const;

    // A request without bearer whose body is {"refresh_token": token}.
    Result<HttpResponse, KorvaneError> send_public(
        HttpMethod method, std::string_view path, std::string_view refresh_token) const;

    // The generic bearer call: send_user, json_or_error, decode.
    template <class R>
    Result<R, KorvaneError> user_json(HttpMethod method, std::string_view path, std::string_view access_token,
        std::optional<nlohmann::json> const& body = std::nullopt) const
    {
        if (body)
            return user_call<R>(method, path, access_token, *body);
        return user_call<R>(method, path, access_token);
    }

    // A bearer call with a record (or free JSON) body, or none.
    template <class R = void, class B = NoBody>
    Result<R, KorvaneError> user_call(HttpMethod method, std::string_view path, std::string_view access_token,
        B const& body = {}, DecodeFamily family = DecodeFamily::Integration) const
    {
        return finish<R>(send(json_request(method, path, std::string(access_token), body)), family);
    }

    // A call without bearer token (sign-in, registration, configuration).
    template <class R = void, class B = NoBody>
    Result<R, KorvaneError> public_call(HttpMethod method, std::string_view path, B const& body = {},
        DecodeFamily family = DecodeFamily::Integration) const
    {
        return finish<R>(send(json_request(method, path, std::nullopt, body)), family);
    }

    // A bearer POST of a multipart body; the body moves into the request, as uploads can be large.
    template <class R>
    Result<R, KorvaneError> post_multipart(
        std::string_view path, std::string_view access_token, MultipartBody body, DecodeFamily family) const
    {
        HttpRequest request { HttpMethod::Post, auth_url(path), std::string(access_token), std::move(body.bytes),
            body.content_type() };
        return finish<R>(send(request), family);
    }

    // A conversation or a list reads under the workspace bound, any other answer under the record bound.
    template <class R>
    Result<R, KorvaneError> get_json(
        std::string_view path, std::string_view access_token, ResponseSize size = ResponseSize::Record) const
    {
        HttpRequest request = json_request(HttpMethod::Get, path, std::string(access_token), NoBody {});
        request.size = size;
        return finish<R>(send(request), DecodeFamily::Integration);
    }
    template <class R = void, class B = NoBody>
    Result<R, KorvaneError> post_json(std::string_view path, std::string_view access_token, B const& body = {}) const
    {
        return user_call<R>(HttpMethod::Post, path, access_token, body);
    }
    template <class R = void, class B = NoBody>
    Result<R, KorvaneError> put_json(std::string_view path, std::string_view access_token, B const& body = {}) const
    {
        return user_call<R>(HttpMethod::Put, path, access_token, body);
    }
    template <class R = void, class B = NoBody>
    Result<R, KorvaneError> patch_json(std::string_view path, std::string_view access_token, B const& body = {}) const
    {
        return user_call<R>(HttpMethod::Patch, path, access_token, body);
    }
    template <class R = void, class B = NoBody>
    Result<R, KorvaneError> delete_json(std::string_view path, std::string_view access_token, B const& body = {}) const
    {
        return user_call<R>(HttpMethod::Delete, path, access_token, body);
    }

    // json_or_error, then the value read as R (nothing for R = void).
    template <class R>
    static Result<R, KorvaneError> finish(Result<HttpResponse, KorvaneError> sent, DecodeFamily family)
    {
        if (!sent)
            return std::move(sent).error();
        auto value = json_or_error(std::move(sent).value());
        if (!value)
            return std::move(value).error();
        if constexpr (std::is_void_v<R>) {
            return {};
        } else {
            auto decoded = decode_value<R>(std::move(value).value());
            if (!decoded)
                return decode_failure(family, decoded.error());
            return std::move(decoded).value();
        }
    }

private:
    static Result<KorvaneService, KorvaneError> create(KorvaneConfig config, std::shared_ptr<TransferStop> stop);

    KorvaneService(KorvaneConfig config, HttpClient client)
        : m_config(std::move(config))
        , m_client(std::move(client))
    {
    }

    template <class B>
    HttpRequest json_request(
        HttpMethod method, std::string_view path, std::optional<std::string> bearer, B const& body) const
    {
        HttpRequest request { method, auth_url(path), std::move(bearer), std::nullopt };
        if constexpr (!std::is_same_v<B, NoBody>)
            request.body = write_record(body);
        return request;
    }

    KorvaneConfig m_config;
    HttpClient m_client;
};

} // namespace korvane
