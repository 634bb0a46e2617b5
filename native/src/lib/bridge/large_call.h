#pragma once

#include "platform/command_dispatcher.h"
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::bridge {

// What an app-scheme request to one of the bridge's paths (call_limits.h)
// says of where it comes from, read before any of its body.
struct SchemeCall {
    // From the app's own page, in its web view.
    bool from_page { false };
    std::string_view method;
    // The `nonce_header`, when sent.
    std::optional<std::string_view> nonce;
};

// The envelope that refuses a request to the bridge's paths that is not a
// POST of the app's own page with this launch's nonce; nothing when it is one.
std::optional<std::string> refuse_scheme_call(SchemeCall const& call, std::string_view nonce);

// A large call's request, read before any of its body.
struct LargeCallRequest {
    SchemeCall call;
    // The command: the request's query, percent-decoded; none without one.
    std::optional<std::string> name;
    std::optional<std::string_view> parts;
    std::optional<std::string_view> staged;
    // The body's size when it can be told without reading it, else -1.
    std::int64_t body_size { -1 };
};

// A large call the bridge takes.
struct LargeCall {
    std::string name;
    // What the body holds: the text's length first, then each array's.
    std::vector<std::size_t> body_lengths;
    // The staging that holds the arrays, when they came ahead, and their lengths.
    std::optional<std::string> staging;
    std::vector<std::size_t> staged_lengths;
};

// The call, or the envelope that answers the request without running it:
// refused from where it comes, from its stated lengths, or as too large.
Result<LargeCall, std::string> decide_large_call(LargeCallRequest const& request, std::string_view nonce);

// A large call's body as the glue reads it.
class CallBody {
public:
    virtual ~CallBody() = default;
    // Fills `into` as far as the body goes: the count of bytes read, or
    // nothing when the read failed.
    virtual std::optional<std::size_t> read(std::span<std::uint8_t> into) = 0;
};

// The arguments of a taken call, read on the thread that runs it: the text
// and each array read straight into a buffer of its stated size, the staged
// arrays in place of the body's. A body longer or shorter than stated fails
// the call with "The arguments of {name} could not be read."
CommandArgsText large_call_args(LargeCall const& call, std::shared_ptr<CallBody> body,
    std::optional<std::vector<std::vector<std::uint8_t>>> staged);

} // namespace korvane::bridge
