#pragma once

#include <string>
#include <string_view>

namespace korvane::shell {

// Where a large call's text goes: the body of a POST to this path of the app
// scheme, the command name as the query, the nonce in `nonce_header`.
inline constexpr std::string_view invoke_path = "/.korvane/invoke";
inline constexpr char const* nonce_header = "X-Korvane-Nonce";

// Calls whose argument text is shorter go as one script message.
inline constexpr std::size_t script_message_limit = 64 * 1024;

// A larger call (or one holding byte arrays) is sent in parts of at most this
// many bytes, one POST each, in order; every part but the last carries
// `more_header`, all carry the call's number (`call_header`) and the length of
// its whole text as the page estimates it (`length_header`). A part that is not
// the last is answered with an empty body, the last with the call's answer.
inline constexpr std::size_t invoke_part_size = 8 << 20;
inline constexpr char const* call_header = "X-Korvane-Call";
inline constexpr char const* more_header = "X-Korvane-More";
inline constexpr char const* length_header = "X-Korvane-Length";

// The user script that defines the page's bridge global in the top frame of
// app documents. The nonce and the channel on which events arrive live only
// in the script's closure. A call is sent as text: "{nonce}\n{command}\n"
// and the JSON text of its arguments (or, when large, as requests to the app
// scheme); a message of "{nonce}\n\n" waits for the next events. Answers are
// JSON texts, {"ok": true, "value": ...} or {"ok": false, "error": ...}, and
// an event batch is a JSON array of [name, payload] pairs.
std::string bridge_script(std::string const& nonce);

} // namespace korvane::shell
