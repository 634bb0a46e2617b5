#pragma once

#include <string>

namespace korvane::shell {

// The user script that defines the page's bridge global in the top frame.
// The nonce lives only in the script's closure; calls without it are refused.
std::string bridge_script(std::string const& nonce);

// The script that delivers an event to the bridge's listeners.
std::string event_script(std::string const& nonce, std::string const& event_json, std::string const& payload_json);

}
