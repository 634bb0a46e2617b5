#include "base/http_transfer.h"

#include <mutex>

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

// What the callbacks of one transfer share.
struct Callbacks {
    TransferRequest const& request;
    std::uint64_t max_body_bytes;
    std::uint64_t received { 0 };
    bool too_large { false };
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& callbacks = *static_cast<Callbacks*>(user);
    std::size_t bytes = size * count;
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
    Callbacks callbacks { request, options.max_body_bytes };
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
    // The buffer and callbacks end with this call; a later transfer sets its own.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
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
