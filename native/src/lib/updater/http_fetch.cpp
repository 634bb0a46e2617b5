#include "lib/updater/http_fetch.h"

#include <curl/curl.h>
#include <memory>

namespace korvane::updater {

namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct Sink {
    std::string* text { nullptr };
    std::FILE* file { nullptr };
    std::uint64_t received { 0 };
    std::uint64_t max_bytes { 0 };
    bool too_large { false };
    bool write_failed { false };
};

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<Sink*>(user);
    auto bytes = size * count;
    sink.received += bytes;
    if (sink.max_bytes != 0 && sink.received > sink.max_bytes) {
        sink.too_large = true;
        return 0;
    }
    if (sink.text) {
        sink.text->append(data, bytes);
        return bytes;
    }
    if (std::fwrite(data, 1, bytes, sink.file) != bytes) {
        sink.write_failed = true;
        return 0;
    }
    return bytes;
}

Result<long, std::string> perform(std::string const& url, FetchOptions const& options, Sink& sink)
{
    CurlHandle handle(curl_easy_init());
    if (!handle)
        return std::string("Unable to start an update request.");
    char error_text[CURL_ERROR_SIZE] = {};
    auto* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    // Update URLs come from a downloaded manifest: never let them reach files or other schemes.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    if (options.timeout_ms > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
    if (options.stall_timeout_ms > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (options.stall_timeout_ms + 999) / 1000);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    auto code = curl_easy_perform(curl);
    if (sink.too_large)
        return std::string("Update download is larger than allowed.");
    if (sink.write_failed)
        return std::string("Unable to write the update download.");
    if (code == CURLE_PARTIAL_FILE)
        return std::string("Update download ended early.");
    if (code != CURLE_OK)
        return std::string("Update request failed: ") + (error_text[0] ? error_text : curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}

Result<FetchedText, std::string> fetch_text(std::string const& url, FetchOptions const& options)
{
    FetchedText fetched;
    Sink sink;
    sink.text = &fetched.body;
    sink.max_bytes = options.max_bytes;
    auto status = perform(url, options, sink);
    if (!status)
        return status.error();
    fetched.status = *status;
    return fetched;
}

Result<void, std::string> fetch_to_file(std::string const& url, std::FILE* file, FetchOptions const& options)
{
    Sink sink;
    sink.file = file;
    sink.max_bytes = options.max_bytes;
    auto status = perform(url, options, sink);
    if (!status)
        return status.error();
    if (*status != 200)
        return "Update download answered HTTP status " + std::to_string(*status) + ".";
    if (std::fflush(file) != 0)
        return std::string("Unable to write the update download.");
    return {};
}

}
