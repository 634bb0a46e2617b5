#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace korvane {

// What a command answers: a JSON value, or an error value (an error object
// or a plain text) with which the page's call is rejected.
struct CommandReply {
    bool ok { true };
    nlohmann::json value;
    // The value as written JSON text, when its member order matters (records
    // are written in declaration order; a parsed value orders keys by bytes).
    // The page receives this text where it is set.
    std::string text;

    static CommandReply success(nlohmann::json value) { return { true, std::move(value), {} }; }
    static CommandReply failure(nlohmann::json error) { return { false, std::move(error), {} }; }
    static CommandReply success_text(nlohmann::json value, std::string text)
    {
        return { true, std::move(value), std::move(text) };
    }
};

using ReplyCallback = std::function<void(CommandReply)>;

// Receives every command call from the page. The shell calls `dispatch` on its
// main thread; the dispatcher answers exactly once, from any thread.
class CommandDispatcher {
public:
    virtual ~CommandDispatcher() = default;
    virtual void dispatch(std::string name, nlohmann::json args, ReplyCallback reply) = 0;
};

}
