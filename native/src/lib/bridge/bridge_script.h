#pragma once

#include <string>

namespace korvane::bridge {

// The user script that defines the page's bridge global in the top frame of
// app documents (its source: web/shell/bridge/bridgeScript.js, embedded at
// build time). The nonce and the channel on which events arrive live only
// in the script's closure. A call is sent as text: "{nonce}\n{command}\n"
// and the JSON text of its arguments (or, when large, as a request to the app
// scheme); a message of "{nonce}\n\n{document}" waits for the next events of
// the document (a random name each document takes at its start). Answers are
// JSON texts, {"ok": true, "value": ...} or {"ok": false, "error": ...}; an
// event batch is a JSON array of [name, payload] pairs, and a wait answered
// with null ends the document's waiting (a newer document has the channel).
std::string bridge_script(std::string const& nonce);

} // namespace korvane::bridge
