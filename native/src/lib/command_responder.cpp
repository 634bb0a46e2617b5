/*
 * Delivers a call's single reply through a state that the copies of a responder share, with an
 * atomic flag deciding which answer is sent.
 */
#include "lib/command_responder.h"

#include "korvane/error.h"

#include <atomic>

namespace korvane {

struct CommandResponder::State {
    explicit State(ReplyCallback callback)
        : reply(std::move(callback))
    {
    }
    ~State()
    {
        if (!answered.exchange(true))
            send(CommandReply::failure(KorvaneError::backend("Korvane command ended without an answer").to_json()));
    }
    void send(CommandReply answer) noexcept
    {
        // The shell's callback must not take the answering thread down.
        try {
            reply(std::move(answer));
        } catch (...) {
        }
    }

    ReplyCallback reply;
    std::atomic<bool> answered { false };
};

CommandResponder::CommandResponder(ReplyCallback reply)
    : m_state(std::make_shared<State>(std::move(reply)))
{
}

bool CommandResponder::answer(CommandReply reply) const
{
    // The exchange sets the flag and returns its former value in one step, so of two threads
    // answering at once only one sees false.
    if (m_state->answered.exchange(true))
        return false;
    m_state->send(std::move(reply));
    return true;
}

bool CommandResponder::answered() const
{
    return m_state->answered.load();
}

} // namespace korvane
