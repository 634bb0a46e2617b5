#pragma once

#include "platform/command_dispatcher.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace korvane::bridge {

// The reply to one script message of the page, answered once by the channel.
// The engine's glue implements it over its own reply handle.
class ScriptReply {
public:
    virtual ~ScriptReply() = default;
    // Answers while the message is being handled, in the message's own
    // context. The page parses the text itself.
    virtual void answer_now(std::string const& text) = 0;
    // Answers after the message was handled, with no engine value: the
    // context of the message may be gone or made anew by then.
    virtual void answer_later(std::string const& text) = 0;
};

// What the channel needs from the engine's glue.
class ChannelHooks {
public:
    virtual ~ChannelHooks() = default;
    // Whether the web view shows a document of the app's own origin.
    virtual bool page_is_ours() const = 0;
    // Runs `task` on the main thread, later; called from any thread.
    virtual void post_to_main(std::function<void()> task) = 0;
    // The answer a large call left to be taken (see held_answer_message), once.
    virtual std::optional<std::string> take_held_answer(std::string const& id) = 0;
};

// The answer's envelope, {"ok":true,"value":…} or {"ok":false,"error":…},
// built in the answer's own buffer where it has room.
std::string reply_envelope(CommandReply reply);
std::string refusal_envelope(char const* why);

// An event as it goes to the page in a batch: [name, payload].
std::string event_entry(std::string const& name, std::string const& payload_json);

// The page's script-message channel: its calls with their answers, held and
// late, and its event waits. Main thread only, but for the dispatcher's
// answers, which come back through `post_to_main`; the channel must outlive
// every call it dispatched.
class CallChannel {
public:
    // Events kept while the page has no wait open (it is loading); beyond this
    // the oldest go, so a page that never listens cannot grow the queue.
    static constexpr std::size_t max_queued_events = 4096;

    CallChannel(std::string const& nonce, CommandDispatcher& dispatcher, ChannelHooks& hooks);
    ~CallChannel();
    CallChannel(CallChannel const&) = delete;
    CallChannel& operator=(CallChannel const&) = delete;

    // A script message: its text, or nothing when it was not a string.
    void receive(std::optional<std::string> message, std::unique_ptr<ScriptReply> reply);

    // A page is attached (a window opened): events are kept for it.
    void open_page();
    // The page goes with its window: every open call and wait is answered,
    // and what answers or events arrive later are dropped.
    void close_page();

    void queue_event(std::string event);

    // A load started, or committed: the document of the latest wait at the
    // start is the one being left; at the commit its wait ends, it may wait
    // no more, and the events meant for it go.
    void load_started();
    void load_committed();

private:
    void open_event_wait(std::unique_ptr<ScriptReply> reply, std::string document);
    void answer_event_wait(std::string const& batch);
    void flush_events();
    void drop_replies();

    std::string const& m_nonce;
    CommandDispatcher& m_dispatcher;
    ChannelHooks& m_hooks;
    bool m_page_open { false };

    // Calls whose answer is on its way, by number.
    std::unordered_map<std::uint64_t, std::unique_ptr<ScriptReply>> m_pending;
    std::uint64_t m_next_call { 0 };
    std::deque<std::string> m_events;
    std::unique_ptr<ScriptReply> m_event_wait;
    // The document of the latest wait, the one a load in progress leaves, and
    // the documents whose waits ended.
    std::string m_event_document;
    std::string m_leaving_document;
    std::set<std::string, std::less<>> m_ended_documents;
};

} // namespace korvane::bridge
