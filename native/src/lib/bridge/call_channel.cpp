#include "lib/bridge/call_channel.h"

#include "lib/bridge/call_limits.h"

#include <string_view>
#include <utility>

namespace korvane::bridge {

std::string reply_envelope(CommandReply reply)
{
    std::string_view head = reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
    std::string out = std::move(reply.text);
    // A large answer is shifted within the room its writer left; only an
    // answer with no room left is copied, once.
    if (out.capacity() < out.size() + head.size() + 1) {
        std::string room;
        room.reserve(out.size() + head.size() + 1);
        room += head;
        room += out;
        room += '}';
        return room;
    }
    out.insert(0, head);
    out += '}';
    return out;
}

std::string refusal_envelope(char const* why)
{
    return reply_envelope(CommandReply::failure(why));
}

std::string event_entry(std::string const& name, std::string const& payload_json)
{
    std::string event = "[";
    event += CommandReply::dump(name);
    event += ',';
    event += payload_json;
    event += ']';
    return event;
}

CallChannel::CallChannel(std::string const& nonce, CommandDispatcher& dispatcher, ChannelHooks& hooks)
    : m_nonce(nonce)
    , m_dispatcher(dispatcher)
    , m_hooks(hooks)
{
}

CallChannel::~CallChannel()
{
    drop_replies();
}

void CallChannel::receive(std::optional<std::string> message, std::unique_ptr<ScriptReply> reply)
{
    auto refuse = [&](char const* why) { reply->answer_now(refusal_envelope(why)); };
    if (!m_hooks.page_is_ours())
        return refuse("Commands are only available to the application page.");
    if (!message)
        return refuse("Command call refused.");
    // "{nonce}\n{command}\n{arguments}"; a call without this launch's nonce is refused.
    auto first = message->find('\n');
    auto second = first == std::string::npos ? std::string::npos : message->find('\n', first + 1);
    if (second == std::string::npos || std::string_view(*message).substr(0, first) != m_nonce)
        return refuse("Command call refused.");
    std::string name = message->substr(first + 1, second - first - 1);
    if (name == held_answer_message) {
        auto held = m_hooks.take_held_answer(message->substr(second + 1));
        return reply->answer_now(held ? *held : refusal_envelope("Command call refused."));
    }
    if (name.empty()) {
        if (second + 1 == message->size())
            return refuse("Command call refused.");
        return open_event_wait(std::move(reply), message->substr(second + 1));
    }
    message->erase(0, second + 1);

    auto id = m_next_call++;
    m_pending.emplace(id, std::move(reply));
    m_dispatcher.dispatch_text(
        std::move(name), CommandArgsText { std::move(*message), {}, {} }, [this, id](CommandReply result) {
            m_hooks.post_to_main([this, id, envelope = reply_envelope(std::move(result))] {
                auto pending = m_pending.extract(id);
                // Gone with the page it was for.
                if (!pending.empty())
                    pending.mapped()->answer_later(envelope);
            });
        });
}

void CallChannel::open_page()
{
    m_page_open = true;
}

void CallChannel::close_page()
{
    drop_replies();
    m_events.clear();
    m_page_open = false;
}

// One wait at a time, the newest document's: an earlier wait of another
// document ends (null), and that document may not wait again, so two
// documents never hand the channel back and forth.
void CallChannel::open_event_wait(std::unique_ptr<ScriptReply> reply, std::string document)
{
    if (m_ended_documents.contains(document))
        return reply->answer_now("null");
    if (m_event_wait && m_event_document != document)
        m_ended_documents.insert(m_event_document);
    answer_event_wait("null");
    m_event_wait = std::move(reply);
    m_event_document = std::move(document);
    flush_events();
}

void CallChannel::answer_event_wait(std::string const& batch)
{
    if (auto wait = std::exchange(m_event_wait, nullptr))
        wait->answer_later(batch);
}

// Answers every call still open, so that none is left to the engine to
// answer when the page goes.
void CallChannel::drop_replies()
{
    answer_event_wait("null");
    auto pending = std::exchange(m_pending, {});
    for (auto& [id, reply] : pending)
        reply->answer_later(refusal_envelope("The window closed before the answer came."));
}

void CallChannel::queue_event(std::string event)
{
    // No page will wait for it.
    if (!m_page_open)
        return;
    if (m_events.size() == max_queued_events)
        m_events.pop_front();
    m_events.push_back(std::move(event));
    flush_events();
}

void CallChannel::flush_events()
{
    if (!m_event_wait || m_events.empty())
        return;
    std::string batch = "[";
    for (auto& event : m_events) {
        if (batch.size() > 1)
            batch += ',';
        batch += event;
    }
    batch += ']';
    m_events.clear();
    answer_event_wait(batch);
}

void CallChannel::load_started()
{
    m_leaving_document = m_event_document;
}

void CallChannel::load_committed()
{
    m_events.clear();
    if (!m_leaving_document.empty())
        m_ended_documents.insert(m_leaving_document);
    if (m_event_wait && m_event_document == m_leaving_document)
        answer_event_wait("null");
    m_leaving_document.clear();
}

} // namespace korvane::bridge
