#include "base/http_transfer.h"

#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace korvane {

bool initialize_libcurl()
{
    // curl_global_init must run once per process before any other thread uses libcurl.
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

HeaderList::~HeaderList()
{
    if (m_list)
        curl_slist_free_all(m_list);
}

bool HeaderList::append(std::string const& line)
{
    curl_slist* grown = curl_slist_append(m_list, line.c_str());
    if (!grown)
        return false;
    m_list = grown;
    return true;
}

namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one transfer share.
struct Callbacks {
    CURL* handle;
    TransferRequest const& request;
    std::uint64_t max_body_bytes;
    std::chrono::milliseconds idle_limit;
    std::chrono::milliseconds answer_limit;
    TransferStop const* stop;
    std::uint64_t received { 0 };
    // A byte of the answer's head has arrived.
    bool answer_began { false };
    bool too_large { false };
    // When a byte last moved, and the counts of body bytes sent and received then.
    Clock::time_point last_moved { Clock::now() };
    curl_off_t sent_then { 0 };
    curl_off_t received_then { 0 };
    bool idle_too_long { false };
    bool stopped { false };
    // The silence that ended it.
    std::chrono::milliseconds silence { 0 };
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& callbacks = *static_cast<Callbacks*>(user);
    std::size_t bytes = size * count;
    // Head bytes are not in the progress counts.
    callbacks.last_moved = Clock::now();
    callbacks.answer_began = true;
    if (callbacks.request.on_header && !callbacks.request.on_header(std::string_view(data, bytes)))
        return 0;
    return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& callbacks = *static_cast<Callbacks*>(user);
    std::size_t bytes = size * count;
    if (callbacks.max_body_bytes != 0 && bytes > callbacks.max_body_bytes - callbacks.received) {
        // Answering fewer bytes than given ends the transfer without reading on.
        callbacks.too_large = true;
        return 0;
    }
    callbacks.received += bytes;
    if (callbacks.request.on_body && !callbacks.request.on_body(std::string_view(data, bytes)))
        return 0;
    return bytes;
}

// Whether the request has gone out whole: the connection is made and every body byte was handed to it.
bool request_sent(CURL* handle, std::size_t body_bytes, curl_off_t sent)
{
    curl_off_t pretransfer_us = 0;
    if (curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us) != CURLE_OK || pretransfer_us <= 0)
        return false;
    return sent >= static_cast<curl_off_t>(body_bytes);
}

std::size_t body_bytes(TransferRequest const& request)
{
    return request.body ? request.body->size() : 0;
}

// Called as bytes move and, while none do, about once a second.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto& callbacks = *static_cast<Callbacks*>(user);
    if (callbacks.stop && callbacks.stop->stopped()) {
        callbacks.stopped = true;
        return 1;
    }
    if (callbacks.idle_limit.count() == 0)
        return 0;
    auto now = Clock::now();
    if (sent != callbacks.sent_then || received != callbacks.received_then) {
        callbacks.sent_then = sent;
        callbacks.received_then = received;
        callbacks.last_moved = now;
        return 0;
    }
    // The server may take long to make the answer to a request it has whole (to store a large file, say):
    // that silence is not a stalled line.
    auto limit = callbacks.idle_limit;
    if (callbacks.answer_limit > limit && !callbacks.answer_began
        && request_sent(callbacks.handle, body_bytes(callbacks.request), sent))
        limit = callbacks.answer_limit;
    if (now - callbacks.last_moved < limit)
        return 0;
    callbacks.idle_too_long = true;
    callbacks.silence = limit;
    return 1;
}

// A connection watched for silence keeps little unsent data in its socket:
// bytes counted as sent have then left for the network, and the last of an
// upload does not sit there for seconds, looking like silence, on a slow line.
int keep_unsent_data_small(void*, curl_socket_t socket, curlsocktype)
{
#ifdef TCP_NOTSENT_LOWAT
    int bytes = 128 * 1024;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes);
#else
    (void)socket;
#endif
    return CURL_SOCKOPT_OK;
}

} // namespace

Result<HttpTransfer, std::string> HttpTransfer::create()
{
    if (!initialize_libcurl())
        return std::string("libcurl could not be initialized");
    CURL* easy = curl_easy_init();
    if (!easy)
        return std::string("curl_easy_init failed");
    return HttpTransfer(easy);
}

TransferOutcome HttpTransfer::perform(TransferRequest const& request, TransferOptions const& options)
{
    CURL* handle = m_easy.get();
    if (options.stop && options.stop->stopped()) {
        TransferOutcome outcome { CURLE_ABORTED_BY_CALLBACK, std::string(transfer_stopped_reason) };
        outcome.stopped = true;
        return outcome;
    }
    Callbacks callbacks { handle, request, options.max_body_bytes, std::chrono::milliseconds(options.idle_timeout_ms),
        std::chrono::milliseconds(options.answer_timeout_ms), options.stop };
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_SHARE, options.share);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, options.path_as_is ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, options.protocols);
    if (options.max_redirects > 0) {
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.max_redirects);
    } else {
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    if (options.stall_seconds > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
    } else {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 0L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 0L);
    }
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, options.idle_timeout_ms > 0 ? keep_unsent_data_small : nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &callbacks);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, options.idle_timeout_ms > 0 || options.stop ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.empty() ? nullptr : options.user_agent.c_str());
    // No signals: transfers run on worker threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &callbacks);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &callbacks);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.headers ? request.headers->get() : nullptr);

    if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str());
    }
    if (request.body || request.method == "POST") {
        std::string_view body = request.body.value_or(std::string_view());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    }

    TransferOutcome outcome;
    outcome.code = curl_easy_perform(handle);
    if (outcome.code != CURLE_OK)
        outcome.reason = error_buffer[0] ? error_buffer : curl_easy_strerror(outcome.code);
    outcome.too_large = callbacks.too_large;
    curl_off_t sent = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &sent);
    outcome.request_sent = request_sent(handle, body_bytes(request), sent);
    if (callbacks.idle_too_long && outcome.code == CURLE_ABORTED_BY_CALLBACK) {
        outcome.code = CURLE_OPERATION_TIMEDOUT;
        outcome.reason = "Operation timed out: no bytes moved for " + std::to_string(callbacks.silence.count()) + " ms";
    }
    if (callbacks.stopped && outcome.code == CURLE_ABORTED_BY_CALLBACK) {
        outcome.stopped = true;
        outcome.reason = transfer_stopped_reason;
    }
    // The buffer and callbacks end with this call; a later transfer sets its own.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    return outcome;
}

long HttpTransfer::response_code() const
{
    long status = 0;
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::optional<std::string> HttpTransfer::effective_url() const
{
    char* url = nullptr;
    if (curl_easy_getinfo(m_easy.get(), CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return std::nullopt;
    return std::string(url);
}

std::optional<std::string> HttpTransfer::redirect_url() const
{
    char* url = nullptr;
    if (curl_easy_getinfo(m_easy.get(), CURLINFO_REDIRECT_URL, &url) != CURLE_OK || !url)
        return std::nullopt;
    return std::string(url);
}

std::optional<std::uint64_t> HttpTransfer::content_length() const
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(m_easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

} // namespace korvane
