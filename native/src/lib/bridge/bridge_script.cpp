#include "lib/bridge/bridge_script.h"

#include "lib/bridge/bridge_script_source.h"
#include "lib/bridge/call_limits.h"

#include <nlohmann/json.hpp>

namespace korvane::bridge {

std::string bridge_script(std::string const& nonce)
{
    // The values go in as one JSON object, the script function's argument:
    // no text of theirs is ever read as script.
    nlohmann::json const settings {
        { "nonce", nonce },
        { "limit", script_message_limit },
        { "maxCall", max_call_bytes },
        { "tooLarge", call_too_large_failure("{name}") },
        { "headers",
            { { "nonce", nonce_header }, { "parts", parts_header }, { "offset", offset_header },
                { "staged", staged_header } } },
        { "paths", { { "invoke", invoke_path }, { "stage", stage_path }, { "piece", piece_path } } },
        { "pieceBytes", piece_bytes },
        { "heldAnswer", held_answer_message },
    };
    std::string script = "(";
    script += bridge_script_source;
    script += ")(";
    script += settings.dump(-1, ' ', true);
    script += ");";
    return script;
}

} // namespace korvane::bridge
