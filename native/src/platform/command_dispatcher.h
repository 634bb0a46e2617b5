#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvane {

// What a command answers: the JSON text of its value, or of the error value
// (an error object or a plain text) with which the page's call is rejected.
// The text goes to the page as it is; records keep their members in
// declaration order, which a parsed value would sort.
struct CommandReply {
    bool ok { true };
    std::string text { "null" };

    static CommandReply success_text(std::string text) { return { true, std::move(text) }; }
    static CommandReply failure_text(std::string text) { return { false, std::move(text) }; }
    static CommandReply success(nlohmann::json const& value) { return success_text(dump(value)); }
    static CommandReply failure(nlohmann::json const& error) { return failure_text(dump(error)); }

    // The text parsed, for callers that look inside the answer.
    nlohmann::json value() const { return nlohmann::json::parse(text, nullptr, false); }

    static std::string dump(nlohmann::json const& value)
    {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
};

using ReplyCallback = std::function<void(CommandReply)>;

// Where the JSON text of a call's argument object comes from: given at once,
// or read on the thread that runs the command (a large call's text is not
// read on the thread that delivers it). Byte arrays may come beside the text
// as they are: the i-th stands in the text as the string "\u0000" followed by
// i in decimal, where a list of bytes is read.
struct CommandArgsText {
    std::string text { "{}" };
    // When set, fills `text` (and `bytes`) before the arguments are read;
    // false leaves the call answered with `text` as its failure.
    std::function<bool(CommandArgsText& args)> load;
    std::vector<std::vector<std::uint8_t>> bytes;
};

// Receives every command call from the page. The shell calls `dispatch` on its
// main thread; the dispatcher answers exactly once, from any thread.
class CommandDispatcher {
public:
    virtual ~CommandDispatcher() = default;
    virtual void dispatch_text(std::string name, CommandArgsText args, ReplyCallback reply) = 0;
};

} // namespace korvane
