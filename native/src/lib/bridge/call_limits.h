#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::bridge {

// Where a large call goes: the body of one POST to this path of the app
// scheme, the command name as the query, the nonce in `nonce_header`.
inline constexpr std::string_view invoke_path = "/.korvane/invoke";
inline constexpr char const* nonce_header = "X-Korvane-Nonce";

// Calls whose argument text is shorter, and that hold no byte arrays, go as
// one script message.
inline constexpr std::size_t script_message_limit = 64 * 1024;

// A large call's body is the UTF-8 JSON text of its arguments followed by the
// raw bytes of each byte array (Uint8Array) in it, in order; `parts_header`
// lists their lengths in bytes, comma-separated, the text's first. In the text
// the i-th byte array stands as the string "\u0000" followed by i in decimal.
inline constexpr char const* parts_header = "X-Korvane-Parts";

// A large call's byte arrays may come ahead of it, a piece at a time, so that
// no request holds the page's main thread for a whole file: a POST to
// `stage_path` (the command name as the query, `parts_header` listing the
// arrays' lengths) answers a staging id; each POST to `piece_path` (the id as
// the query, `offset_header` giving where the piece starts in the arrays laid
// end to end, `parts_header` its length) carries the next piece, at most
// `piece_bytes`. The call then names the staging in `staged_header`, and its
// body holds its text alone. A staging is used once.
inline constexpr std::string_view stage_path = "/.korvane/stage";
inline constexpr std::string_view piece_path = "/.korvane/piece";
inline constexpr char const* offset_header = "X-Korvane-Offset";
inline constexpr char const* staged_header = "X-Korvane-Staged";
inline constexpr std::size_t piece_bytes = std::size_t(1) << 20;

// A large call whose answer is at least `script_message_limit` long is
// answered with {"held":"<id>"}; the page then takes the answer by the script
// message "{nonce}\n{held_answer_message}\n{id}", whose reply is the answer.
// An answer is taken once.
inline constexpr std::string_view held_answer_message = ".korvane/answer";

// The largest call the bridge takes, text and bytes together: the page refuses
// a larger one before sending it, the shell from its stated length before
// reading it. Room for the largest file the service takes and its call.
inline constexpr std::size_t max_call_bytes = std::size_t(64) << 20;

// The lengths a large call states in its parts header, the text's first;
// nothing when the header is not such a list.
std::optional<std::vector<std::size_t>> call_part_lengths(std::string_view header);

// What the shell makes of a large call from its stated lengths and, when
// known (else -1), its body's size, before reading any of it.
enum class CallSize {
    Fits,
    // Over max_call_bytes: refused as too large.
    TooLarge,
    // A body that is not the stated lengths' sum: refused.
    Mismatched,
};
// A call whose arrays were staged carries only its text in its body.
enum class PartsIn { Body, Staging };
CallSize check_call_size(
    std::vector<std::size_t> const& lengths, std::int64_t body_size, PartsIn parts = PartsIn::Body);

// "The arguments of {command} are larger than the 64 MiB the desktop program accepts."
std::string call_too_large_failure(std::string_view command);

// Why the arrays of a call cannot be taken in while others fill the room.
std::string staging_full_failure(std::string_view command);

// Why the arrays of a call cannot be taken in: no random name for their
// staging could be made.
std::string staging_unnamed_failure(std::string_view command);

// Why a staged call cannot run: its staging is unknown, used or not whole.
std::string staging_missing_failure(std::string_view command);

} // namespace korvane::bridge
