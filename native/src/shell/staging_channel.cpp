#include "shell/staging_channel.h"

#include "lib/bridge/call_limits.h"
#include "shell/engine_handles.h"
#include "shell/scheme_response.h"

#include "platform/command_dispatcher.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace korvane::shell {

using namespace bridge;

namespace {

constexpr char const* refused = "Command call refused.";

void answer(WebKitURISchemeRequest* request, bool ok, nlohmann::json const& value)
{
    std::string text = ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    text += CommandReply::dump(value);
    text += '}';
    finish_with_text(request, std::move(text), "application/json");
}

std::optional<std::size_t> number_of(char const* text)
{
    if (!text || !*text)
        return std::nullopt;
    std::size_t value = 0;
    auto end = text + std::strlen(text);
    auto [at, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || at != end)
        return std::nullopt;
    return value;
}

std::string query_of(WebKitURISchemeRequest* request)
{
    char const* uri = webkit_uri_scheme_request_get_uri(request);
    char const* query = uri ? std::strchr(uri, '?') : nullptr;
    auto decoded = GCharPtr(query ? g_uri_unescape_string(query + 1, nullptr) : nullptr);
    return decoded ? decoded.get() : "";
}

// 128 random bits from the kernel, as hex: a staging's name.
std::string random_id()
{
    std::array<unsigned char, 16> bytes {};
    FILE* source = std::fopen("/dev/urandom", "rb");
    bool const read = source && std::fread(bytes.data(), 1, bytes.size(), source) == bytes.size();
    if (source)
        std::fclose(source);
    if (!read) {
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(g_random_int_range(0, 256));
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (auto byte : bytes) {
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

} // namespace

struct StagingChannel::PieceRead {
    StagingChannel* channel;
    GObjectPtr<WebKitURISchemeRequest> request;
    GObjectPtr<GInputStream> body;
    std::string id;
    std::size_t offset;
    // One byte more than stated: a body that fills it is longer than it said.
    std::vector<std::uint8_t> bytes;
};

StagingChannel::StagingChannel(std::string const& nonce)
    : m_nonce(nonce)
    , m_cancellable(g_cancellable_new())
{
}

StagingChannel::~StagingChannel()
{
    g_cancellable_cancel(m_cancellable.get());
}

bool StagingChannel::serve(WebKitURISchemeRequest* request, bool from_page)
{
    char const* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw_path ? raw_path : "";
    if (path != stage_path && path != piece_path)
        return false;
    if (!from_page) {
        answer(request, false, "Commands are only available to the application page.");
        return true;
    }
    char const* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    char const* sent_nonce = headers ? soup_message_headers_get_one(headers, nonce_header) : nullptr;
    if (!method || std::string_view(method) != "POST" || !sent_nonce || m_nonce != sent_nonce) {
        answer(request, false, refused);
        return true;
    }
    char const* lengths = soup_message_headers_get_one(headers, parts_header);
    if (path == stage_path)
        open_staging(request, query_of(request), lengths ? lengths : "");
    else
        read_piece(request, query_of(request), soup_message_headers_get_one(headers, offset_header), lengths);
    return true;
}

void StagingChannel::open_staging(WebKitURISchemeRequest* request, std::string const& name, std::string const& lengths)
{
    auto parsed = call_part_lengths(lengths);
    if (name.empty() || !parsed)
        return answer(request, false, refused);
    auto id = random_id();
    switch (m_parts.open(id, *parsed)) {
    case StagedParts::Opened::Yes:
        return answer(request, true, id);
    case StagedParts::Opened::TooLarge:
        return answer(request, false, call_too_large_failure(name));
    case StagedParts::Opened::Full:
        return answer(request, false, staging_full_failure(name));
    }
}

void StagingChannel::read_piece(WebKitURISchemeRequest* request, std::string id, char const* offset, char const* length)
{
    auto at = number_of(offset);
    auto size = number_of(length);
    if (!at || !size || *size == 0 || *size > piece_bytes)
        return answer(request, false, refused);
    auto body = GObjectPtr<GInputStream>(webkit_uri_scheme_request_get_http_body(request));
    if (!body)
        return answer(request, false, refused);
    auto* stream = body.get();
    auto* piece = new PieceRead { this, GObjectPtr<WebKitURISchemeRequest>::ref(request), std::move(body),
        std::move(id), *at, {} };
    piece->bytes.resize(*size + 1);
    g_input_stream_read_all_async(stream, piece->bytes.data(), piece->bytes.size(), G_PRIORITY_DEFAULT,
        m_cancellable.get(), &StagingChannel::on_piece_read, piece);
}

void StagingChannel::on_piece_read(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PieceRead> piece(static_cast<PieceRead*>(data));
    gsize read = 0;
    GError* raw_error = nullptr;
    bool const done = g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, &raw_error);
    auto error = ErrorPtr(raw_error);
    bool const cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // A cancelled read outlived its channel: answer without it.
    if (cancelled)
        return answer(piece->request.get(), false, refused);
    auto& parts = piece->channel->m_parts;
    if (!done || read + 1 != piece->bytes.size()) {
        // Not the piece it said it was: the staging ends with it.
        parts.take(piece->id, {});
        return answer(piece->request.get(), false, refused);
    }
    if (!parts.append(piece->id, piece->offset, std::span(piece->bytes.data(), read)))
        return answer(piece->request.get(), false, refused);
    answer(piece->request.get(), true, nullptr);
}

std::optional<std::vector<std::vector<std::uint8_t>>> StagingChannel::take(
    std::string const& id, std::vector<std::size_t> const& lengths)
{
    return m_parts.take(id, lengths);
}

std::string StagingChannel::answer_of_call(std::string envelope)
{
    if (envelope.size() < script_message_limit)
        return envelope;
    auto id = random_id();
    if (!m_answers.hold(id, envelope))
        return envelope;
    return "{\"held\":\"" + id + "\"}";
}

std::optional<std::string> StagingChannel::take_answer(std::string const& id)
{
    return m_answers.take(id);
}

void StagingChannel::clear()
{
    m_parts.clear();
    m_answers.clear();
}

} // namespace korvane::shell
