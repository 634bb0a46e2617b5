/*
 * Fetches update data over HTTP, into memory or into a file the caller has opened. Both public
 * functions set one target in a Sink and hand it to perform(), which streams the body there and
 * gives back the status code or an error text. perform() accepts any status, so judging it is left
 * to its callers: fetch_text passes it on, fetch_to_file insists on 200.
 */
#include "lib/updater/http_fetch.h"

#include "base/http_transfer.h"

namespace korvane::updater {

namespace {

// Where the body goes: a string or an open file.
struct Sink {
    std::string* text { nullptr };
    std::FILE* file { nullptr };
    // Set by the body callback so that perform() can tell a failed file write from a transport
    // failure.
    bool write_failed { false };
};

Result<long, std::string> perform(std::string const& url, FetchOptions const& options, Sink& sink)
{
    auto transfer = HttpTransfer::create();
    if (!transfer)
        return std::string("Unable to start an update request.");

    TransferRequest request;
    request.url = url;
    request.on_body = [&](std::string_view bytes) {
        if (sink.text) {
            sink.text->append(bytes);
            return true;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), sink.file) != bytes.size()) {
            sink.write_failed = true;
            return false;
        }
        return true;
    };

    TransferOptions transfer_options;
    // Update URLs come from a downloaded manifest: never let them reach files or other schemes.
    transfer_options.protocols = "http,https";
    transfer_options.max_redirects = 5;
    transfer_options.user_agent = options.user_agent;
    transfer_options.connect_timeout_ms = options.connect_timeout_ms;
    transfer_options.timeout_ms = options.timeout_ms > 0 ? options.timeout_ms : 0;
    // Rounds up to whole seconds: 1500 ms gives 2, and 1 ms gives 1 rather than 0, the value used
    // when there is no stall limit.
    transfer_options.stall_seconds = options.stall_timeout_ms > 0 ? (options.stall_timeout_ms + 999) / 1000 : 0;
    transfer_options.max_body_bytes = options.max_bytes;

    auto outcome = transfer->perform(request, transfer_options);
    // The specific causes are tested before the general code check so that their own messages win.
    if (outcome.too_large)
        return std::string("Update download is larger than allowed.");
    if (sink.write_failed)
        return std::string("Unable to write the update download.");
    if (outcome.code == CURLE_PARTIAL_FILE)
        return std::string("Update download ended early.");
    if (outcome.code != CURLE_OK)
        return "Update request failed: " + outcome.reason;
    return transfer->response_code();
}

} // namespace

Result<FetchedText, std::string> fetch_text(std::string const& url, FetchOptions const& options)
{
    FetchedText fetched;
    Sink sink;
    sink.text = &fetched.body;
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
    auto status = perform(url, options, sink);
    if (!status)
        return status.error();
    if (*status != 200)
        return "Update download answered HTTP status " + std::to_string(*status) + ".";
    // fwrite may only have buffered the last bytes, so a full disk can first show up here. The
    // file stays open for the caller.
    if (std::fflush(file) != 0)
        return std::string("Unable to write the update download.");
    return {};
}

} // namespace korvane::updater
