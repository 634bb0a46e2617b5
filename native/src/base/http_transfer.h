#pragma once

#include "platform/result.h"

#include <atomic>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Runs curl_global_init once per process; false when it failed.
bool initialize_libcurl();

// The request headers of a transfer, as libcurl takes them.
class HeaderList {
public:
    HeaderList() = default;
    HeaderList(HeaderList const&) = delete;
    HeaderList& operator=(HeaderList const&) = delete;
    ~HeaderList();

    // False when libcurl ran out of memory; the list is then unchanged.
    bool append(std::string const& line);
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list { nullptr };
};

// Ends the transfers that watch it: once stopped, a transfer in flight is
// aborted within about a second and a later one fails before it starts. Set
// when the program ends, so that no request it waits on holds the end up.
class TransferStop {
public:
    void stop() { m_stopped.store(true); }
    bool stopped() const { return m_stopped.load(); }

private:
    std::atomic<bool> m_stopped { false };
};

// How one transfer goes out and what it may do on the way.
struct TransferOptions {
    // Schemes the URL (and every redirect followed) may use.
    char const* protocols { "http,https" };
    // 0 leaves redirects to the caller; more lets libcurl follow up to that many.
    long max_redirects { 0 };
    // Whole-transfer limit; 0 for none.
    long timeout_ms { 0 };
    // 0 for libcurl's own limit.
    long connect_timeout_ms { 0 };
    // A transfer slower than 1 byte per second for this long is given up; 0 for never.
    long stall_seconds { 0 };
    // A transfer during which no byte moves either way (sent, or received in a
    // head or a body) for this long is given up as timed out, however long it
    // has run; 0 for never. Noticed within about a second of running out. Its
    // new connections keep little unsent data in their sockets, so that what
    // counts as sent has left.
    long idle_timeout_ms { 0 };
    // Once the whole request has been sent, the wait for the first byte of its
    // answer (while the server works on it) may last this long instead of the
    // idle time-out; 0 leaves that wait to the idle time-out too.
    long answer_timeout_ms { 0 };
    // The body bytes a transfer may deliver in all; 0 for no limit.
    std::uint64_t max_body_bytes { 0 };
    // Send the path as given, without resolving "." and ".." segments.
    bool path_as_is { false };
    std::string user_agent;
    // A connection cache shared with other transfers; none for the handle's own.
    CURLSH* share { nullptr };
    // Watched while the transfer runs; none for a transfer that only its own limits end.
    TransferStop const* stop { nullptr };
};

struct TransferRequest {
    std::string url;
    // "GET" and "POST" go as such; any other name as a custom request method.
    std::string_view method { "GET" };
    // Sent as the request body; a POST without one sends an empty body.
    std::optional<std::string_view> body;
    HeaderList const* headers { nullptr };
    // Each header line of each answer as it arrives ("HTTP/1.1 200 OK\r\n", ...,
    // "\r\n"); false ends the transfer.
    std::function<bool(std::string_view line)> on_header;
    // Each piece of the body; false ends the transfer.
    std::function<bool(std::string_view bytes)> on_body;
};

// The reason of a transfer that its stop ended.
inline constexpr std::string_view transfer_stopped_reason = "the transfer was stopped: the program is ending";

struct TransferOutcome {
    CURLcode code { CURLE_OK };
    // libcurl's description of the failure ("" on success).
    std::string reason;
    // The body went past the options' limit; libcurl stopped reading at once.
    bool too_large { false };
    // The request went out whole, its body included, before the transfer ended.
    bool request_sent { false };
    // The options' stop ended the transfer (or kept it from starting).
    bool stopped { false };
};

// One libcurl easy handle. It may run many transfers in turn (reusing its
// connections), never two at once.
class HttpTransfer {
public:
    static Result<HttpTransfer, std::string> create();

    TransferOutcome perform(TransferRequest const& request, TransferOptions const& options);

    // About the answer being read (valid inside the callbacks) or last read.
    long response_code() const;
    std::optional<std::string> effective_url() const;
    // Where a redirect answer points, resolved against the request's URL.
    std::optional<std::string> redirect_url() const;
    // The Content-Length of the answer; none when it gave none.
    std::optional<std::uint64_t> content_length() const;

private:
    struct Deleter {
        void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    };

    explicit HttpTransfer(CURL* easy)
        : m_easy(easy)
    {
    }

    std::unique_ptr<CURL, Deleter> m_easy;
};

} // namespace korvane
