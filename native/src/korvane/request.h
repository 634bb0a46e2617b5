#pragma once

#include "base/decode_error.h"
#include "base/http_transfer.h"
#include "korvane/error.h"
#include "korvane/response_bounds.h"
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

enum class HttpMethod { Get, Post, Put, Patch, Delete };

std::string_view method_name(HttpMethod method);

struct HttpRequest {
    HttpMethod method { HttpMethod::Get };
    std::string url;
    // Sent as "Authorization: Bearer <token>" exactly as given (an empty token too).
    std::optional<std::string> bearer_token {};
    // Raw body bytes; without a body no Content-Type is sent.
    std::optional<std::string> body {};
    std::string content_type { "application/json" };
    // The bound a 2xx answer's body is read under; other answers have theirs.
    ResponseSize size { ResponseSize::Record };
};

struct HttpResponse {
    std::uint16_t status { 0 };
    std::string content_type; // the Content-Type header, empty when there was none
    std::string body; // the bytes that arrived
    // False when the connection broke or the time ran out while the body was arriving.
    bool body_complete { true };
};

enum class TransportFailure { TimedOut, Failed };

// A request that got no response head.
struct TransportError {
    TransportFailure kind { TransportFailure::Failed };
    // "error sending request for url (<url>): <reason>" for requests that could
    // not be sent or got no answer (the reason of one whose connection ended
    // after it had gone out whole begins "the request was sent, but the
    // connection ended before an answer: "); "builder error: ..." for requests
    // that could not be formed; for an answer past its bound, a sentence naming
    // the bound and not the URL.
    std::string description;
};

// The longest error message a service answer may give, in bytes; a longer
// one keeps its start.
inline constexpr std::size_t max_error_message_bytes = 1000;

// How long the server may work on a request that changes something before
// its answer begins, once the request has gone out whole. A server that
// stores, scans and indexes the largest upload (64 MiB) may well work on it
// for a minute before it answers, and giving up then would report as failed
// what the server did. Two minutes covers that with room, and an answer that
// has still not begun by then is a stuck server the user should hear about.
inline constexpr std::uint64_t default_answer_wait_ms = 120'000;

// The blocking HTTP client of a service: libcurl with one connection cache
// shared by every copy of the client, one easy handle per request, bounds on
// the answers' bodies, and a time-out on connecting and on silence: a request
// fails when no byte moves either way for that long (while it is sent, while
// a GET's answer is awaited, while the answer arrives), never for taking long
// as such, so a large upload on a slow line goes through. A request that is
// not a GET may wait for its answer, once it has been sent whole, for the
// answer wait (or the time-out when that is longer): the server may take long
// to do what it asks, and giving up then would report as failed what the
// server did (an upload stored, a token rotated). Redirects are followed
// up to 10, http and https only and never from https to http; the
// Authorization header goes only to the request's own origin, and a body is
// re-sent only within one origin (303, and 301 or 302 after a POST, go on as a
// GET without it).
class HttpClient {
public:
    // A `timeout_ms` of 0 gives every request no time at all: it fails at once
    // as timed out, without being sent (libcurl would read 0 as "no limit").
    // Its requests watch `stop`: a new one when none is given.
    static Result<HttpClient, std::string> create(std::uint64_t timeout_ms, ResponseBounds bounds = {},
        std::uint64_t answer_wait_ms = default_answer_wait_ms, std::shared_ptr<TransferStop> stop = nullptr);

    Result<HttpResponse, TransportError> send(HttpRequest const& request) const;

    std::uint64_t timeout_ms() const { return m_timeout_ms; }

    // Ends the requests in flight of this client and of every client sharing
    // its stop, and fails every later one at once.
    void stop_transfers() const { m_stop->stop(); }
    std::shared_ptr<TransferStop> const& transfer_stop() const { return m_stop; }

    // A copy sharing the connections whose requests watch a stop of their own,
    // which nothing stops: stop_transfers() of this client leaves them be.
    HttpClient with_own_stop() const
    {
        return HttpClient(m_shared, std::make_shared<TransferStop>(), m_timeout_ms, m_bounds, m_answer_wait_ms);
    }

    struct Shared;

private:
    HttpClient(std::shared_ptr<Shared> shared, std::shared_ptr<TransferStop> stop, std::uint64_t timeout_ms,
        ResponseBounds bounds, std::uint64_t answer_wait_ms)
        : m_shared(std::move(shared))
        , m_stop(std::move(stop))
        , m_timeout_ms(timeout_ms)
        , m_bounds(bounds)
        , m_answer_wait_ms(answer_wait_ms)
    {
    }

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<TransferStop> m_stop;
    std::uint64_t m_timeout_ms;
    ResponseBounds m_bounds;
    std::uint64_t m_answer_wait_ms;
};

// One request on the wire, as the request or a redirect leaves it.
struct RedirectHop {
    HttpMethod method { HttpMethod::Get };
    std::string url;
    bool send_bearer { true };
    bool send_body { false };

    bool operator==(RedirectHop const&) const = default;
};

// The hop a redirect answer (`status`, pointing to the absolute
// `location_url`) leads to from `hop` of the request sent to `request_url`,
// or why it is not followed.
Result<RedirectHop, std::string> follow_redirect(
    RedirectHop const& hop, std::string_view request_url, std::uint16_t status, std::string_view location_url);

// A transport failure as the page sees it: "Korvane request timed out" or
// "Korvane request failed: <description>".
KorvaneError request_error(TransportError const& error);

// The body as text, decoded by the charset of its content type (UTF-8 when
// none is named or the name is unknown; a byte-order mark decides over the
// name); undecodable bytes become U+FFFD.
std::string decode_body_text(HttpResponse const& response);

// The common status and error-envelope rules: a 2xx body as a JSON value
// (null when blank), any other status as a KorvaneError carrying it.
Result<nlohmann::json, KorvaneError> json_or_error(HttpResponse response);

// The error of a response whose status is not 2xx, from its status and body
// text; a message past `max_error_message_bytes` is cut there (at a character
// boundary) and ends in "…".
KorvaneError status_error(std::uint16_t status, std::string_view body_text);

// Which message a result that does not decode gets.
enum class DecodeFamily {
    Auth, // "Korvane returned invalid auth JSON", without the reader's text
    FileDrop, // "Korvane returned invalid file drop JSON: <detail>"
    ChatAttachment, // "Korvane returned invalid chat attachment JSON: <detail>"
    Integration, // "Korvane returned invalid integration JSON: <detail>"
};

KorvaneError decode_failure(DecodeFamily family, DecodeError const& error);

} // namespace korvane
