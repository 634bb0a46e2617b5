/*
 * Downloads the files of a plan one after another into its folder, skipping those already there.
 * Each file streams through a Transfer: header lines settle redirects and status, the final head
 * opens the ".partial" file and the digest, and body chunks are hashed, written and counted.
 * fetch_file then checks what arrived and renames the partial to its final name. The first failure
 * ends the run, while files finished before it stay for the next call to skip.
 */
#include "transcription/model_download.h"

#include "base/file_descriptor.h"
#include "base/http_status.h"
#include "base/http_transfer.h"
#include "base/page_events.h"
#include "base/url.h"
#include "transcription/hub_origin.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace korvane {

namespace {

constexpr auto progress_interval = std::chrono::milliseconds(200);
// Compared with ">", so an event is due from 1,000,000 bytes on.
constexpr std::uint64_t progress_bytes = 999'999;
constexpr long max_redirects = 10;
// No overall time-out (a model file is hundreds of megabytes), but a transfer
// that delivers nothing for a minute is given up: it would otherwise hold the
// model's folder, and every later download of it, until the program exits.
constexpr long stall_seconds = 60;
constexpr long connect_seconds = 30;
constexpr const char* user_agent = "Korvane speech model download";
// Without a stated length, a body that ends below this share of the catalogue
// size is taken as cut short. The catalogue's sizes are estimates, some several
// times the real file, so only a body far short of one is refused.
constexpr std::uint64_t unstated_length_divisor = 20;

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

std::string errno_text(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

float fraction(std::uint64_t bytes, std::uint64_t total)
{
    if (total == 0)
        return 0.0f;
    return static_cast<float>(bytes) / static_cast<float>(total);
}

void send_progress(EventSink& events, const SpeechDownloadProgress& progress)
{
    // A page that misses one progress event loses nothing but a redraw.
    try {
        emit_event(events, page_events::speech_download_progress, progress);
    } catch (...) {
    }
}

// High nibble first, so the byte 0xaf becomes "af". The digits are lower case and the result is
// compared as text, so a catalogue digest must be lower case too.
std::string to_hex(const unsigned char* bytes, unsigned length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

// Only `text` is folded, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Whether a redirect from `current` to `location` (possibly relative) may be
// followed: https always, plain http only to a loopback host from a loopback hub.
bool is_allowed_redirect(std::string const& current, std::string const& location, bool allow_plain_http)
{
    auto base = parse_url(current);
    if (!base)
        return false;
    // A relative location takes its scheme and host from the URL that sent it, so the checks below
    // also cover "/other/file".
    auto target = resolve_url(*base, location);
    if (!target || !target->host)
        return false;
    return target->scheme == "https"
        || (target->scheme == "http" && allow_plain_http && is_loopback_host(*target->host));
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// One file's transfer: the state shared by curl's header and body callbacks.
struct Transfer {
    Transfer(const DownloadPlan& plan, const SpeechModelFile& file, EventSink& events, const SteadyClock& clock,
        HttpTransfer& http, std::uint64_t done, std::uint64_t total)
        : plan(plan)
        , file(file)
        , events(events)
        , clock(clock)
        , http(http)
        , url(plan.base_url + std::string(file.name))
        , partial(plan.folder / (std::string(file.name) + ".partial"))
        , done(done)
        , total(total)
    {
    }

    // These references are kept for the whole transfer, so what they refer to must outlive it.
    const DownloadPlan& plan;
    const SpeechModelFile& file;
    EventSink& events;
    const SteadyClock& clock;
    HttpTransfer& http;
    std::string url;
    std::filesystem::path partial;
    // Bytes of the files before this one. It is a copy: fetch_file raises the caller's count
    // itself, once the file is in place.
    std::uint64_t done;
    std::uint64_t total;

    // The redirect target of the response head being read, cleared when the next head begins.
    std::optional<std::string> location;
    bool head_received { false };
    bool length_known { false };
    // Set by a callback just before it returns false. curl then reports only that a callback
    // stopped the transfer, so the real reason is kept here.
    std::optional<TranscriptionError> failure;
    FileDescriptor output;
    DigestContext digest { EVP_MD_CTX_new() };
    // The stated length, or the catalogue size when there is none. Only with length_known may it
    // be compared with the bytes received.
    std::uint64_t expected { 0 };
    std::uint64_t received { 0 };
    std::uint64_t since { 0 };
    std::chrono::steady_clock::time_point mark {};

    // Called at the end of each response head; false aborts the transfer.
    bool on_head_end()
    {
        // One transfer can bring several heads: interim 1xx responses, redirects, then the final
        // answer. Only the last may open the output file, so the earlier ones return before that
        // step.
        long status = http.response_code();
        if (status < 200)
            return true;
        // A 3xx without a location cannot be followed, so it falls through and is reported as an
        // HTTP error below.
        if (status >= 300 && status < 400 && location) {
            // After an earlier redirect the request's own URL is out of date, so the location is
            // judged against the URL curl has reached.
            auto current = http.effective_url();
            if (!current || !is_allowed_redirect(*current, *location, plan.allow_plain_http)) {
                failure = TranscriptionError::download(
                    "GET " + url + " failed: refusing to follow a redirect to " + *location);
                return false;
            }
            return true;
        }

        head_received = true;
        if (status < 200 || status > 299) {
            failure = TranscriptionError::download("HTTP " + http_status_text(status) + " for " + url);
            return false;
        }
        auto length = http.content_length();
        length_known = length.has_value();
        expected = length.value_or(file.size);

        output.reset(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!output.is_open()) {
            failure = TranscriptionError::download("Failed to create " + partial.string() + ": " + errno_text(errno));
            return false;
        }
        // The digest is null if its allocation failed when the Transfer was built; that surfaces
        // here rather than in the constructor.
        if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
            failure = TranscriptionError::download("Failed to start SHA-256 digest");
            return false;
        }
        // Starts the progress interval at the first body byte's wait, so time spent connecting
        // does not count towards it.
        mark = clock();
        return true;
    }

    bool on_body(const char* data, std::size_t length)
    {
        // Without an accepted final head there is no file to write to and no digest started, so
        // the body is refused.
        if (!output.is_open())
            return false;
        EVP_DigestUpdate(digest.get(), data, length);
        std::size_t written = 0;
        // write may take fewer bytes than asked. If 10,000 of 16,384 are written, the next round
        // asks for the remaining 6,384; an interrupted call is repeated from the same place.
        while (written < length) {
            ssize_t n = ::write(output.get(), data + written, length - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failure = TranscriptionError::download(
                    "Write error for " + std::string(file.name) + ": " + errno_text(errno));
                return false;
            }
            written += static_cast<std::size_t>(n);
        }
        received += length;
        since += length;
        auto now = clock();
        // Whichever limit is reached first sends an event, and both then start again. With 300
        // bytes done before, 100 received and a total of 800, the fraction sent is 0.5.
        if (now - mark >= progress_interval || since > progress_bytes) {
            send_progress(
                events, { plan.model, std::string(file.name), received, expected, fraction(done + received, total) });
            mark = now;
            since = 0;
        }
        return true;
    }
};

bool on_header_line(Transfer& transfer, std::string_view line)
{
    // A status line begins a new head. Forgetting the old location keeps a redirect's target from
    // being applied to the response after it.
    if (line.starts_with("HTTP/")) {
        transfer.location.reset();
    } else if (starts_with_ignoring_case(line, "location:")) {
        // Nine is the length of "location:"; trimming removes the space after it and the line
        // ending.
        transfer.location = trimmed(line.substr(9));
    } else if (line == "\r\n" || line == "\n") {
        return transfer.on_head_end();
    }
    return true;
}

TransferOptions transfer_options(const DownloadPlan& plan)
{
    TransferOptions options;
    // With plain http allowed, this list admits http to any host; is_allowed_redirect is what
    // narrows redirects to loopback ones.
    options.protocols = plan.allow_plain_http ? "http,https" : "https";
    options.max_redirects = max_redirects;
    options.connect_timeout_ms = connect_seconds * 1000;
    options.stall_seconds = stall_seconds;
    options.user_agent = user_agent;
    return options;
}

void remove_ignoring_errors(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

Result<void, TranscriptionError> fetch_file(HttpTransfer& http, const DownloadPlan& plan, const SpeechModelFile& file,
    EventSink& events, const SteadyClock& clock, std::uint64_t& done, std::uint64_t total)
{
    const std::string name(file.name);
    const std::filesystem::path final_path = plan.folder / name;
    // Both callbacks capture this object by reference, so it must live until perform has returned.
    Transfer transfer(plan, file, events, clock, http, done, total);

    TransferRequest request;
    request.url = transfer.url;
    request.on_header = [&](std::string_view line) { return on_header_line(transfer, line); };
    request.on_body = [&](std::string_view bytes) { return transfer.on_body(bytes.data(), bytes.size()); };
    auto outcome = http.perform(request, transfer_options(plan));
    CURLcode code = outcome.code;

    // Comes before curl's own code, which is an error as well after a callback has stopped the
    // transfer but says less.
    if (transfer.failure)
        return *transfer.failure;
    if (code != CURLE_OK) {
        const std::string& error = outcome.reason;
        // A final head tells the two cases apart: after it the body broke off, before it the
        // request itself failed.
        if (transfer.head_received)
            return TranscriptionError::download("Stream error: " + error);
        return TranscriptionError::download("GET " + transfer.url + " failed: " + error);
    }
    if (!transfer.head_received || !transfer.output.is_open())
        return TranscriptionError::download("GET " + transfer.url + " failed: no response");
    // Closing can report a write error that write itself did not, so it comes before the checks
    // and the rename.
    if (transfer.output.close() != 0)
        return TranscriptionError::download("Write error for " + name + ": " + errno_text(errno));
    // A body cut short must never be taken for the whole file.
    if (transfer.length_known && transfer.received != transfer.expected)
        return TranscriptionError::download("Stream error: received " + std::to_string(transfer.received) + " of "
            + std::to_string(transfer.expected) + " bytes");

    // A catalogue digest decides alone. Without one, a body below the minimum size is refused,
    // then, if no length was stated, one below a twentieth of the catalogue size: for 200,000,000
    // bytes the limit is 10,000,000.
    if (!file.sha256.empty()) {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(transfer.digest.get(), bytes, &length);
        std::string actual = to_hex(bytes, length);
        if (actual != file.sha256) {
            remove_ignoring_errors(transfer.partial);
            return TranscriptionError::integrity(
                "SHA-256 mismatch for " + name + ": expected " + std::string(file.sha256) + ", got " + actual);
        }
    } else if (transfer.received < minimum_model_file_bytes) {
        remove_ignoring_errors(transfer.partial);
        return TranscriptionError::download("Download of " + name + " appears empty: received "
            + std::to_string(transfer.received) + " bytes. The server may have returned an error page.");
    } else if (!transfer.length_known && transfer.received < file.size / unstated_length_divisor) {
        // A host that states no length and closes early looks like a finished
        // body to curl; the catalogue size is all there is to tell them apart.
        return TranscriptionError::download("Stream error: received " + std::to_string(transfer.received)
            + " bytes, far short of the expected " + std::to_string(file.size));
    }

    std::error_code error;
    // The final name appears only after the checks above have passed, and the skip in
    // download_model_files relies on that. Both paths lie in one folder, so the rename replaces an
    // older file in one step.
    std::filesystem::rename(transfer.partial, final_path, error);
    if (error)
        return TranscriptionError::download(
            "Failed to rename " + transfer.partial.string() + " → " + final_path.string() + ": " + error.message());

    // Counted only on success, and before the event, so that the fraction includes this file.
    done += transfer.received;
    // Sent whatever the interval, so even a file too small for an event from on_body reports its
    // end.
    send_progress(events, { plan.model, name, transfer.received, transfer.expected, fraction(done, total) });
    return {};
}

} // namespace

Result<void, TranscriptionError> download_model_files(
    const DownloadPlan& plan, EventSink& events, const SteadyClock& clock)
{
    std::error_code error;
    std::filesystem::create_directories(plan.folder, error);
    if (error)
        return TranscriptionError::model("Failed to create model dir: " + error.message());

    // A partial file is never resumed: whatever it holds may be cut anywhere.
    for (const auto& file : plan.files)
        remove_ignoring_errors(plan.folder / (std::string(file.name) + ".partial"));

    // One handle for every file, so they share its connection.
    auto http = HttpTransfer::create();
    if (!http)
        return TranscriptionError::download("Failed to build HTTP client: " + http.error());

    // `done` adds up real sizes, while `total` adds up the catalogue's estimates, so the fraction
    // is approximate.
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    for (const auto& file : plan.files)
        total += file.size;

    for (const auto& file : plan.files) {
        const std::filesystem::path final_path = plan.folder / std::string(file.name);
        std::error_code size_error;
        std::uint64_t existing = std::filesystem::file_size(final_path, size_error);
        // The error must be tested first: on failure file_size returns the largest value of its
        // type, which would pass the size test and skip a file that does not exist.
        if (!size_error && existing >= minimum_model_file_bytes) {
            done += existing;
            send_progress(events, { plan.model, std::string(file.name), existing, existing, fraction(done, total) });
            continue;
        }
        auto fetched = fetch_file(*http, plan, file, events, clock, done, total);
        if (!fetched)
            return fetched.error();
    }
    return {};
}

} // namespace korvane
