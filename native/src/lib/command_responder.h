#pragma once

#include "lib/command_result.h"
#include "platform/command_dispatcher.h"

#include <memory>
#include <utility>

namespace korvane {

// The one answer of a call. Copies share it: the first answer goes to the
// page and later ones are dropped; when the last copy goes away unanswered
// (a deferred handler lost it), the call is answered with a backend error,
// so a call is always answered exactly once.
class CommandResponder {
public:
    explicit CommandResponder(ReplyCallback reply);

    // True when this answer was the one sent.
    bool answer(CommandReply reply) const;

    // Answers with a handler's return value (a Result, a value, a CommandReply).
    template <class R> bool answer_with(R&& returned) const
    {
        return answer(to_command_reply(std::forward<R>(returned)));
    }

    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace korvane
