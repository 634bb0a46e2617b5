/*
 * Answers app-scheme requests that deliver a large call's byte arrays in pieces, and keeps replies
 * too large for one script message until they are asked for. A staging is opened first and
 * answered with a random id; each piece request then names that id and an offset, and its body is
 * read asynchronously before being filed in m_parts. The call itself collects the arrays through
 * take(). In the other direction, answer_of_call() swaps a large envelope for an id that
 * take_answer() redeems. Both stores are emptied together by clear().
 */
#include "shell/staging_channel.h"

#include "base/random.h"
#include "base/record.h"
#include "lib/bridge/call_channel.h"
#include "lib/bridge/call_limits.h"
#include "shell/engine_handles.h"
#include "shell/scheme_request.h"
#include "shell/scheme_response.h"

#include "platform/command_dispatcher.h"

#include <charconv>
#include <memory>
#include <utility>

namespace korvane::shell {

using namespace bridge;

namespace {

// Stands in for an answer too large for one script message: the page fetches it by this id.
struct HeldAnswer {
    std::string held;

    static constexpr std::string_view record_name = "HeldAnswer";
    static constexpr auto fields = std::tuple {
        field(&HeldAnswer::held, "held"),
    };
};

constexpr char const* refused = "Command call refused.";

void answer(WebKitURISchemeRequest* request, std::string envelope)
{
    finish_with_text(request, std::move(envelope), "application/json");
}

void answer(WebKitURISchemeRequest* request, CommandReply reply)
{
    answer(request, reply_envelope(std::move(reply)));
}

CommandReply refusal()
{
    return CommandReply::failure(refused);
}

// Accepts only a string that is a whole decimal number: "12" gives 12, while "12x", "-1", " 5", an
// empty or absent header and a value too big for size_t all give nullopt.
std::optional<std::size_t> number_of(std::optional<std::string_view> text)
{
    if (!text || text->empty())
        return std::nullopt;
    std::size_t value = 0;
    auto end = text->data() + text->size();
    auto [at, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// A staging's name, and the key to a held answer.
constexpr std::size_t id_bytes = 16;

} // namespace

// Carries one read from read_piece to on_piece_read. It holds its own references to the request
// and body, but only a plain pointer to the channel, which may be gone when the read completes.
struct StagingChannel::PieceRead {
    StagingChannel* channel;
    GObjectPtr<WebKitURISchemeRequest> request;
    GObjectPtr<GInputStream> body;
    std::string id;
    std::size_t offset;
    // One byte more than stated: a body that fills it is longer than it said.
    std::vector<std::uint8_t> bytes;
};

// The nonce is kept by reference, so the caller's string must outlive the channel.
StagingChannel::StagingChannel(std::string const& nonce)
    : m_nonce(nonce)
    , m_cancellable(g_cancellable_new())
{
}

StagingChannel::~StagingChannel()
{
    // Cancelling does not run the callbacks here: they arrive later from the main loop, after the
    // members are gone, and recognise this by the cancelled error.
    g_cancellable_cancel(m_cancellable.get());
}

bool StagingChannel::serve(WebKitURISchemeRequest* request, bool from_page)
{
    char const* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw_path ? raw_path : "";
    // Returning false leaves the request unanswered, for the caller to handle.
    if (path != stage_path && path != piece_path)
        return false;
    if (auto refused_call = refuse_scheme_call(scheme_call_of(request, from_page), m_nonce)) {
        answer(request, std::move(*refused_call));
        return true;
    }
    // Both paths share these inputs with different meanings: opening takes a command name and a
    // list of lengths, a piece takes the staging's id and a single length.
    auto lengths = header_of(request, parts_header);
    auto query = decoded_query(request).value_or("");
    if (path == stage_path)
        open_staging(request, query, std::string(lengths.value_or("")));
    else
        read_piece(request, std::move(query), header_of(request, offset_header), lengths);
    return true;
}

void StagingChannel::open_staging(WebKitURISchemeRequest* request, std::string const& name, std::string const& lengths)
{
    auto parsed = call_part_lengths(lengths);
    if (name.empty() || !parsed)
        return answer(request, refusal());
    // The id is all that names the staging: one that could be guessed would let another request fill it.
    auto id = random_hex(id_bytes);
    if (!id)
        return answer(request, CommandReply::failure(staging_unnamed_failure(name)));
    switch (m_parts.open(*id, *parsed)) {
    case StagedParts::Opened::Yes:
        return answer(request, CommandReply::success(*id));
    case StagedParts::Opened::TooLarge:
        return answer(request, CommandReply::failure(call_too_large_failure(name)));
    case StagedParts::Opened::Full:
        return answer(request, CommandReply::failure(staging_full_failure(name)));
    }
}

void StagingChannel::read_piece(WebKitURISchemeRequest* request, std::string id, std::optional<std::string_view> offset,
    std::optional<std::string_view> length)
{
    auto at = number_of(offset);
    auto size = number_of(length);
    if (!at || !size || *size == 0 || *size > piece_bytes)
        return answer(request, refusal());
    auto body = GObjectPtr<GInputStream>(webkit_uri_scheme_request_get_http_body(request));
    if (!body)
        return answer(request, refusal());
    // Taken before `body` is moved into the PieceRead, which then keeps the stream alive during
    // the read.
    auto* stream = body.get();
    auto* piece = new PieceRead { this, GObjectPtr<WebKitURISchemeRequest>::ref(request), std::move(body),
        std::move(id), *at, {} };
    piece->bytes.resize(*size + 1);
    g_input_stream_read_all_async(stream, piece->bytes.data(), piece->bytes.size(), G_PRIORITY_DEFAULT,
        m_cancellable.get(), &StagingChannel::on_piece_read, piece);
}

void StagingChannel::on_piece_read(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back ownership of the object released to the async call, so every return below frees
    // it.
    std::unique_ptr<PieceRead> piece(static_cast<PieceRead*>(data));
    gsize read = 0;
    GError* raw_error = nullptr;
    bool const done = g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &read, &raw_error);
    auto error = ErrorPtr(raw_error);
    bool const cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    // A cancelled read outlived its channel: answer without it.
    if (cancelled)
        return answer(piece->request.get(), refusal());
    auto& parts = piece->channel->m_parts;
    // For a stated length of 10 the buffer has 11 bytes and exactly 10 must arrive: 9 means a
    // short body, 11 an overlong one.
    if (!done || read + 1 != piece->bytes.size()) {
        // Not the piece it said it was: the staging ends with it.
        parts.take(piece->id, {});
        return answer(piece->request.get(), refusal());
    }
    if (!parts.append(piece->id, piece->offset, std::span(piece->bytes.data(), read)))
        return answer(piece->request.get(), refusal());
    answer(piece->request.get(), CommandReply::success(nullptr));
}

std::optional<std::vector<std::vector<std::uint8_t>>> StagingChannel::take(
    std::string const& id, std::vector<std::size_t> const& lengths)
{
    return m_parts.take(id, lengths);
}

std::string StagingChannel::answer_of_call(std::string envelope)
{
    // An envelope of exactly the limit is already held rather than sent whole.
    if (envelope.size() < script_message_limit)
        return envelope;
    // Without a name for it, or room, the answer goes whole.
    auto id = random_hex(id_bytes);
    // The envelope is passed without a move because a failed hold still has to return it.
    if (!id || !m_answers.hold(*id, envelope))
        return envelope;
    return write_record(HeldAnswer { *id });
}

std::optional<std::string> StagingChannel::take_answer(std::string const& id)
{
    return m_answers.take(id);
}

// Reads under way are not cancelled here; their callbacks still run with the ids they started
// with.
void StagingChannel::clear()
{
    m_parts.clear();
    m_answers.clear();
}

} // namespace korvane::shell
