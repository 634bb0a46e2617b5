#include "korvane/request.h"

#include "base/http_transfer.h"
#include "base/json_reader.h"
#include "base/record.h"
#include "base/text.h"
#include "base/url.h"
#include "korvane/records/error_envelope.h"

#include <algorithm>
#include <array>
#include <climits>
#include <curl/curl.h>
#include <mutex>

namespace korvane {

std::string_view method_name(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Post:
        return "POST";
    case HttpMethod::Put:
        return "PUT";
    case HttpMethod::Patch:
        return "PATCH";
    case HttpMethod::Delete:
        return "DELETE";
    }
    return "GET";
}

// The connection cache (with DNS and TLS sessions) that every copy of a
// client shares; libcurl asks for a lock around each use of its parts.
struct HttpClient::Shared {
    CURLSH* share { nullptr };
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Shared() = default;
    Shared(Shared const&) = delete;
    Shared& operator=(Shared const&) = delete;
    ~Shared()
    {
        if (share)
            curl_share_cleanup(share);
    }
};

namespace {

void lock_shared(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<HttpClient::Shared*>(user)->locks[data].lock();
}

void unlock_shared(CURL*, curl_lock_data data, void* user)
{
    static_cast<HttpClient::Shared*>(user)->locks[data].unlock();
}

constexpr int max_redirects = 10;

// What the callbacks learn about the answer while libcurl reads it.
struct Exchange {
    std::string body;
    std::uint16_t status { 0 };
    std::string content_type;
    // The head of the answer arrived whole (not a 1xx).
    bool final_head_received { false };
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (a != prefix[i])
            return false;
    }
    return true;
}

void on_header(Exchange& exchange, std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        exchange.status = 0;
        exchange.final_head_received = false;
        exchange.content_type.clear();
        std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            unsigned status = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && status < 1000; ++i)
                status = status * 10 + (line[i] - '0');
            exchange.status = static_cast<std::uint16_t>(status);
        }
    } else if (line == "\r\n" || line == "\n") {
        exchange.final_head_received = exchange.status >= 200;
    } else if (starts_with_ignoring_case(line, "content-type:")) {
        exchange.content_type = std::string(trim_ascii_whitespace(line.substr(13)));
    }
}

// Header values may not hold control characters: a line break would start another header.
bool is_valid_header_value(std::string_view value)
{
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    }
    return true;
}

// The URL as error texts show it: normalized, without user name or password.
std::string displayed_url(std::string_view url)
{
    auto parsed = parse_url(url);
    if (!parsed)
        return std::string(url);
    parsed->username.clear();
    parsed->password.clear();
    return parsed->href();
}

TransportError unsent(std::string_view url, TransportFailure kind, std::string_view reason,
    std::string_view what = "error sending request for url")
{
    return { kind, std::string(what) + " (" + displayed_url(url) + "): " + std::string(reason) };
}

TransportError unfollowed(std::string_view url, std::string_view reason)
{
    return unsent(url, TransportFailure::Failed, reason, "error following redirect for url");
}

bool same_origin(Url const& a, Url const& b)
{
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

using Hop = RedirectHop;

struct HopOutcome {
    CURLcode code { CURLE_OK };
    Exchange exchange;
    // The body went past this bound; libcurl stopped reading at once.
    std::optional<std::size_t> too_large;
    // The request went out whole before the transfer ended.
    bool request_sent { false };
    // An error answer's body was cut at its bound on purpose: what was read is taken as the whole body.
    bool error_body_cut { false };
    std::string reason;
    // Where a redirect answer points, resolved against the hop's URL.
    std::optional<std::string> redirect_url;
};

constexpr std::string_view out_of_memory = "builder error: out of memory";

} // namespace

Result<HttpClient, std::string> HttpClient::create(
    std::uint64_t timeout_ms, ResponseBounds bounds, std::uint64_t answer_wait_ms, std::shared_ptr<TransferStop> stop)
{
    if (!initialize_libcurl())
        return std::string("libcurl could not be initialized");
    auto shared = std::make_shared<Shared>();
    shared->share = curl_share_init();
    if (!shared->share)
        return std::string("libcurl share handle could not be created");
    bool ok = curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, lock_shared) == CURLSHE_OK
        && curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, unlock_shared) == CURLSHE_OK
        && curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get()) == CURLSHE_OK
        && curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK
        && curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK
        && curl_share_setopt(shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok)
        return std::string("libcurl share handle could not be configured");
    if (!stop)
        stop = std::make_shared<TransferStop>();
    return HttpClient(std::move(shared), std::move(stop), timeout_ms, bounds, answer_wait_ms);
}

namespace {

// The bound of an answer's body, from its status: errors have a small one.
std::size_t body_bound(ResponseBounds const& bounds, ResponseSize size, std::uint16_t status)
{
    if (status >= 200 && status < 300)
        return bounds.for_success(size);
    if (status >= 400)
        return bounds.error;
    return bounds.record;
}

std::string bound_text(std::size_t bytes)
{
    constexpr std::size_t kib = 1024;
    if (bytes % (kib * kib) == 0)
        return std::to_string(bytes / (kib * kib)) + " MiB";
    if (bytes % kib == 0)
        return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The waits of one hop, in milliseconds.
struct HopWaits {
    long timeout;
    long answer;
};

Result<HopOutcome, TransportError> perform_hop(CURLSH* share, TransferStop const& stop, HttpRequest const& request,
    ResponseBounds const& bounds, Hop const& hop, HopWaits waits)
{
    HeaderList headers;
    if (hop.send_bearer && request.bearer_token && !headers.append("Authorization: Bearer " + *request.bearer_token))
        return TransportError { TransportFailure::Failed, std::string(out_of_memory) };
    if (hop.send_body) {
        if (!headers.append("Content-Type: " + request.content_type))
            return TransportError { TransportFailure::Failed, std::string(out_of_memory) };
    } else if (hop.method == HttpMethod::Post) {
        // libcurl would label an empty POST as a form; a request without a body has no Content-Type.
        if (!headers.append("Content-Type:"))
            return TransportError { TransportFailure::Failed, std::string(out_of_memory) };
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    if (!headers.append("Expect:"))
        return TransportError { TransportFailure::Failed, std::string(out_of_memory) };

    auto transfer = HttpTransfer::create();
    if (!transfer)
        return TransportError { TransportFailure::Failed, "builder error: libcurl handle could not be created" };

    HopOutcome outcome;
    TransferRequest sent;
    sent.url = hop.url;
    sent.method = method_name(hop.method);
    if (hop.send_body)
        sent.body = *request.body;
    sent.headers = &headers;
    sent.on_header = [&](std::string_view line) {
        on_header(outcome.exchange, line);
        return true;
    };
    sent.on_body = [&](std::string_view bytes) {
        std::size_t bound = body_bound(bounds, request.size, outcome.exchange.status);
        std::size_t room = bound - std::min(bound, outcome.exchange.body.size());
        if (bytes.size() > room) {
            // An error keeps the start of its body (its message is cut far shorter anyway), and the rest is not read.
            if (outcome.exchange.status >= 400) {
                outcome.exchange.body.append(bytes.substr(0, room));
                outcome.error_body_cut = true;
            } else {
                outcome.too_large = bound;
            }
            return false;
        }
        outcome.exchange.body.append(bytes);
        return true;
    };

    TransferOptions options;
    options.share = share;
    options.stop = &stop;
    // The path goes out as built: its segments are encoded already, and
    // resolving "." or ".." here would send the request to another endpoint.
    options.path_as_is = true;
    // Redirects are followed by send(), which decides what each next hop may carry.
    options.max_redirects = 0;
    // Connecting has the time-out as a whole; after that only silence does, so an upload or an answer that keeps
    // moving is not cut however long it takes, while the wait for the answer's first byte stays bounded.
    options.connect_timeout_ms = waits.timeout;
    options.idle_timeout_ms = waits.timeout;
    // A GET changes nothing, so a server slow to answer one is given up on as soon as any silence; any other
    // request may have its server work on it for longer.
    if (hop.method != HttpMethod::Get)
        options.answer_timeout_ms = std::max(waits.answer, waits.timeout);

    auto performed = transfer->perform(sent, options);
    outcome.code = performed.code;
    outcome.request_sent = performed.request_sent;
    outcome.reason = std::move(performed.reason);
    outcome.redirect_url = transfer->redirect_url();
    return outcome;
}

// A redirect answer that the client follows: 3xx but 304, with a Location.
bool is_followed_redirect(HopOutcome const& outcome)
{
    auto status = outcome.exchange.status;
    return outcome.code == CURLE_OK && status >= 300 && status < 400 && status != 304 && outcome.redirect_url;
}

} // namespace

Result<RedirectHop, std::string> follow_redirect(
    RedirectHop const& hop, std::string_view request_url, std::uint16_t status, std::string_view location_url)
{
    auto first = parse_url(request_url);
    auto current = parse_url(hop.url);
    auto next = parse_url(location_url);
    if (!first || !current || !next || (next->scheme != "http" && next->scheme != "https"))
        return std::string("the redirect leads to a URL that is not http or https");
    if (current->scheme == "https" && next->scheme == "http")
        return std::string("a redirect from https to http is not followed");

    RedirectHop following { hop.method, std::string(location_url), same_origin(*next, *first), hop.send_body };
    // 303, and 301 and 302 after a POST, go on as a GET without the body (as browsers do).
    if ((status == 303 && hop.method != HttpMethod::Get)
        || ((status == 301 || status == 302) && hop.method == HttpMethod::Post)) {
        following.method = HttpMethod::Get;
        following.send_body = false;
    }
    // A body (a password, say) goes to no origin but the one it was sent to.
    if (following.send_body && !same_origin(*next, *current))
        return std::string("a request with a body is not sent on to another origin");
    return following;
}

Result<HttpResponse, TransportError> HttpClient::send(HttpRequest const& request) const
{
    if (!parse_url(request.url))
        return TransportError { TransportFailure::Failed, "builder error: invalid URL (" + request.url + ")" };

    if (m_timeout_ms == 0)
        return unsent(request.url, TransportFailure::TimedOut, "operation timed out");
    if (request.bearer_token && !is_valid_header_value(*request.bearer_token))
        return TransportError { TransportFailure::Failed,
            "builder error: the access token is not a valid header value" };
    if (request.body && !is_valid_header_value(request.content_type))
        return TransportError { TransportFailure::Failed,
            "builder error: the content type is not a valid header value" };

    HopWaits const waits { static_cast<long>(std::min<std::uint64_t>(m_timeout_ms, LONG_MAX)),
        static_cast<long>(std::min<std::uint64_t>(m_answer_wait_ms, LONG_MAX)) };
    Hop hop { request.method, request.url, true, request.body.has_value() };
    for (int redirects = 0;; ++redirects) {
        auto performed = perform_hop(m_shared->share, *m_stop, request, m_bounds, hop, waits);
        if (!performed)
            return std::move(performed).error();
        HopOutcome& outcome = *performed;

        // Shown to the user as it is: it names the bound, not the request's URL, which says nothing to them.
        if (outcome.too_large)
            return TransportError { TransportFailure::Failed,
                "the server's answer is larger than " + bound_text(*outcome.too_large)
                    + ", the most the desktop program reads" };

        if (is_followed_redirect(outcome)) {
            if (redirects == max_redirects)
                return unfollowed(hop.url, "Maximum (" + std::to_string(max_redirects) + ") redirects followed");
            auto next = follow_redirect(hop, request.url, outcome.exchange.status, *outcome.redirect_url);
            if (!next)
                return unfollowed(hop.url, next.error());
            hop = std::move(next).value();
            continue;
        }

        if (outcome.code == CURLE_OK || outcome.exchange.final_head_received) {
            HttpResponse response;
            response.status = outcome.exchange.status;
            response.content_type = std::move(outcome.exchange.content_type);
            response.body = std::move(outcome.exchange.body);
            response.body_complete = outcome.code == CURLE_OK || outcome.error_body_cut;
            return response;
        }
        if (outcome.code == CURLE_OPERATION_TIMEDOUT)
            return unsent(hop.url, TransportFailure::TimedOut, outcome.reason);
        // The server had the whole request and may have acted on it (rotated a token, stored a file): not the
        // same as a server that was never reached.
        if (outcome.request_sent)
            return unsent(hop.url, TransportFailure::Failed,
                "the request was sent, but the connection ended before an answer: " + outcome.reason);
        return unsent(hop.url, TransportFailure::Failed, outcome.reason);
    }
}

KorvaneError request_error(TransportError const& error)
{
    if (error.kind == TransportFailure::TimedOut)
        return KorvaneError::backend("Korvane request timed out");
    return KorvaneError::backend("Korvane request failed: " + error.description);
}

namespace {

enum class Charset { Utf8, Windows1252, Utf16Le, Utf16Be };

std::string lower_ascii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return out;
}

// The charset parameter of a Content-Type value, by the WHATWG encoding labels
// we decode; anything else reads as UTF-8.
Charset charset_of(std::string_view content_type)
{
    std::string lower = lower_ascii(content_type);
    std::size_t at = lower.find("charset=");
    while (at != std::string::npos && at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t')
        at = lower.find("charset=", at + 1);
    if (at == std::string::npos)
        return Charset::Utf8;
    std::string_view label = std::string_view(lower).substr(at + 8);
    label = label.substr(0, label.find(';'));
    label = trim_ascii_whitespace(label);
    if (label.size() >= 2 && label.front() == '"' && label.back() == '"')
        label = label.substr(1, label.size() - 2);
    static constexpr std::string_view latin[] = { "ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819",
        "iso-8859-1", "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
        "us-ascii", "windows-1252", "x-cp1252" };
    for (auto name : latin) {
        if (label == name)
            return Charset::Windows1252;
    }
    if (label == "utf-16" || label == "utf-16le" || label == "ucs-2" || label == "unicode" || label == "csunicode"
        || label == "iso-10646-ucs-2" || label == "unicodefeff")
        return Charset::Utf16Le;
    if (label == "utf-16be" || label == "unicodefffe")
        return Charset::Utf16Be;
    return Charset::Utf8;
}

std::string decode_windows_1252(std::string_view bytes)
{
    // The C1 range of windows-1252 holds printable characters; the rest is Latin-1.
    static constexpr char16_t c1[32] = { 0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
        0x0160, 0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178 };
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        char32_t cp = byte >= 0x80 && byte < 0xA0 ? c1[byte - 0x80] : byte;
        append_utf8(out, cp);
    }
    return out;
}

std::string decode_utf16(std::string_view bytes, bool little_endian)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto unit = [&](std::size_t k) {
        auto lo = static_cast<unsigned char>(bytes[little_endian ? k : k + 1]);
        auto hi = static_cast<unsigned char>(bytes[little_endian ? k + 1 : k]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    while (i + 1 < bytes.size()) {
        char32_t first = unit(i);
        i += 2;
        if (first >= 0xD800 && first <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                char32_t second = unit(i);
                if (second >= 0xDC00 && second <= 0xDFFF) {
                    i += 2;
                    append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                    continue;
                }
            }
            append_utf8(out, 0xFFFD);
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, first);
        }
    }
    if (i < bytes.size())
        append_utf8(out, 0xFFFD);
    return out;
}

bool has_visible_character(std::string_view text)
{
    return !trim_unicode_whitespace(text).empty();
}

// Keeps the start of a message a server made too long for the page to show.
std::string cut_error_message(std::string message)
{
    if (message.size() <= max_error_message_bytes)
        return message;
    std::size_t end = 0;
    while (end < message.size()) {
        std::size_t next = end;
        next_code_point(message, next);
        if (next > max_error_message_bytes)
            break;
        end = next;
    }
    message.resize(end);
    return message + "\u2026";
}

} // namespace

std::string decode_body_text(HttpResponse const& response)
{
    std::string_view bytes = response.body;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return to_utf8_lossy(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE"))
        return decode_utf16(bytes.substr(2), true);
    if (bytes.starts_with("\xFE\xFF"))
        return decode_utf16(bytes.substr(2), false);
    switch (charset_of(response.content_type)) {
    case Charset::Windows1252:
        return decode_windows_1252(bytes);
    case Charset::Utf16Le:
        return decode_utf16(bytes, true);
    case Charset::Utf16Be:
        return decode_utf16(bytes, false);
    case Charset::Utf8:
        break;
    }
    return to_utf8_lossy(bytes);
}

Result<nlohmann::json, KorvaneError> json_or_error(HttpResponse response)
{
    if (!response.body_complete)
        return KorvaneError::backend("Korvane returned an unreadable response");
    std::string text = decode_body_text(response);
    if (response.status < 200 || response.status > 299)
        return status_error(response.status, text);
    if (!has_visible_character(text))
        return nlohmann::json(nullptr);
    auto parsed = parse_json(text);
    if (!parsed)
        return KorvaneError::backend("Korvane returned invalid JSON");
    return std::move(parsed).value();
}

KorvaneError status_error(std::uint16_t status, std::string_view body_text)
{
    std::optional<RawErrorEnvelope> envelope;
    if (auto read = decode_record_text<RawErrorEnvelope>(body_text))
        envelope = std::move(read).value();

    KorvaneErrorCode code;
    switch (status) {
    case 400:
    case 422: {
        bool names_path = envelope && envelope->error && envelope->error->code
            && envelope->error->code->find("path") != std::string::npos;
        code = names_path ? KorvaneErrorCode::InvalidPath : KorvaneErrorCode::ValidationFailed;
        break;
    }
    case 401:
    case 403:
        code = KorvaneErrorCode::Unauthorized;
        break;
    case 404:
        code = KorvaneErrorCode::NotFound;
        break;
    case 409:
        code = KorvaneErrorCode::StaleRevision;
        break;
    default:
        code = KorvaneErrorCode::BackendError;
        break;
    }

    // A present error.message, even a blank one, hides detail.
    std::optional<std::string> candidate;
    if (envelope && envelope->error && envelope->error->message)
        candidate = envelope->error->message;
    else if (envelope && envelope->detail)
        candidate = envelope->detail;

    std::string message;
    if (candidate && has_visible_character(*candidate))
        message = std::move(*candidate);
    else if (auto trimmed = trim_unicode_whitespace(body_text); !trimmed.empty())
        message = std::string(trimmed);
    else
        message = "Korvane request failed";
    return KorvaneError::from_response(code, cut_error_message(std::move(message)), status);
}

KorvaneError decode_failure(DecodeFamily family, DecodeError const& error)
{
    switch (family) {
    case DecodeFamily::Auth:
        return KorvaneError::backend("Korvane returned invalid auth JSON");
    case DecodeFamily::FileDrop:
        return KorvaneError::backend("Korvane returned invalid file drop JSON: " + error.display());
    case DecodeFamily::ChatAttachment:
        return KorvaneError::backend("Korvane returned invalid chat attachment JSON: " + error.display());
    case DecodeFamily::Integration:
        break;
    }
    return KorvaneError::backend("Korvane returned invalid integration JSON: " + error.display());
}

} // namespace korvane
