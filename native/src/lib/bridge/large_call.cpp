/*
 * Decides from what a request states whether a large call is taken, and prepares arguments that
 * are read from its body later. The decision goes from origin, method and nonce to the name, the
 * lengths and the size, and ends in a LargeCall or in the envelope to answer with. The LargeCall
 * then shapes a load callback, and the body stays untouched until that callback runs.
 */
#include "lib/bridge/large_call.h"

#include "lib/bridge/call_channel.h"
#include "lib/bridge/call_limits.h"

#include <utility>

namespace korvane::bridge {

namespace {

constexpr char const* refused = "Command call refused.";

// An empty part is done without a read. A short read and a failed one (nothing) both compare
// unequal to the size asked for.
bool read_exactly(CallBody& body, std::span<std::uint8_t> into)
{
    if (into.empty())
        return true;
    return body.read(into) == into.size();
}

// The body is read whole: a byte past the stated lengths fails the call.
bool read_call_body(CallBody& body, std::vector<std::size_t> const& lengths, CommandArgsText& args)
{
    // Needs at least the text's length in the list. The buffers are sized from the stated lengths
    // before any byte arrives, so these must have passed check_call_size.
    args.text.assign(lengths[0], '\0');
    if (!read_exactly(body, std::span(reinterpret_cast<std::uint8_t*>(args.text.data()), args.text.size())))
        return false;
    args.bytes.resize(lengths.size() - 1);
    for (std::size_t i = 1; i < lengths.size(); ++i) {
        auto& part = args.bytes[i - 1];
        part.resize(lengths[i]);
        if (!read_exactly(body, part))
            return false;
    }
    std::uint8_t probe = 0;
    // Only a read that succeeds with no byte passes; a failed read is nothing, which is not equal
    // to 0.
    return body.read(std::span(&probe, 1)) == 0u;
}

} // namespace

std::optional<std::string> refuse_scheme_call(SchemeCall const& call, std::string_view nonce)
{
    if (!call.from_page)
        return refusal_envelope("Commands are only available to the application page.");
    if (call.method != "POST" || call.nonce != nonce)
        return refusal_envelope(refused);
    return std::nullopt;
}

Result<LargeCall, std::string> decide_large_call(LargeCallRequest const& request, std::string_view nonce)
{
    if (auto refusal = refuse_scheme_call(request.call, nonce))
        return std::move(*refusal);
    if (!request.name)
        return refusal_envelope(refused);
    // A missing header is read as an empty one, which the parser refuses.
    auto lengths = call_part_lengths(request.parts.value_or(""));
    if (!lengths)
        return refusal_envelope(refused);
    switch (check_call_size(*lengths, request.body_size, request.staged ? PartsIn::Staging : PartsIn::Body)) {
    case CallSize::TooLarge:
        return reply_envelope(CommandReply::failure(call_too_large_failure(*request.name)));
    case CallSize::Mismatched:
        return refusal_envelope(refused);
    case CallSize::Fits:
        break;
    }
    LargeCall call { *request.name, std::move(*lengths), std::nullopt, {} };
    // The arrays' lengths are copied out before the list is cut: {40, 1000, 500} becomes a body of
    // {40} and staged lengths of {1000, 500}.
    if (request.staged) {
        call.staging = std::string(*request.staged);
        call.staged_lengths.assign(call.body_lengths.begin() + 1, call.body_lengths.end());
        call.body_lengths.resize(1);
    }
    return call;
}

CommandArgsText large_call_args(
    LargeCall const& call, std::shared_ptr<CallBody> body, std::optional<std::vector<std::vector<std::uint8_t>>> staged)
{
    CommandArgsText args;
    // The name and lengths are copied, so the call need not outlive the callback. The staged
    // arrays sit behind a shared pointer, which lets the callback move them out; together with the
    // consumed body, that makes it good for one run.
    args.load = [body = std::move(body), name = call.name, lengths = call.body_lengths,
                    staged = std::make_shared<decltype(staged)>(std::move(staged))](CommandArgsText& loaded) {
        if (read_call_body(*body, lengths, loaded)) {
            if (*staged)
                loaded.bytes = std::move(**staged);
            return true;
        }
        // On failure the text carries the error as a JSON string in place of the arguments, and no
        // partly read array is left.
        loaded.bytes.clear();
        loaded.text = CommandReply::dump("The arguments of " + name + " could not be read.");
        return false;
    };
    return args;
}

} // namespace korvane::bridge
