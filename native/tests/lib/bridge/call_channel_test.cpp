// The page's script-message channel, headless: messages in, answers out.
#include "lib/bridge/call_channel.h"

#include "lib/bridge/call_limits.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::bridge {
namespace {

constexpr char const* nonce_text = "n0nce";

// Tells which of the reply's two methods was called: answer_now or answer_later.
enum class When { Now, Later };

// The defaulted comparison lets a test compare the whole log with a list, so the order of the
// answers is checked along with their text.
struct Answer {
    int reply;
    When when;
    std::string text;
    bool operator==(Answer const&) const = default;
};

void PrintTo(Answer const& a, std::ostream* os)
{
    *os << "{reply " << a.reply << ", " << (a.when == When::Now ? "now" : "later") << ", " << a.text << "}";
}

// Each reply notes its answers in the log, under its number.
class LoggedReply final : public ScriptReply {
public:
    LoggedReply(int number, std::vector<Answer>& log)
        : m_number(number)
        , m_log(log)
    {
    }
    void answer_now(std::string const& text) override { m_log.push_back({ m_number, When::Now, text }); }
    void answer_later(std::string const& text) override { m_log.push_back({ m_number, When::Later, text }); }

private:
    int m_number;
    std::vector<Answer>& m_log;
};

struct Call {
    std::string name;
    std::string args;
    ReplyCallback reply;
};

// Runs no command. It keeps each call with its reply callback, so a test chooses when the answers
// come and in which order.
class HeldDispatcher final : public CommandDispatcher {
public:
    void dispatch_text(std::string name, CommandArgsText args, ReplyCallback reply) override
    {
        calls.push_back({ std::move(name), std::move(args.text), std::move(reply) });
    }
    std::vector<Call> calls;
};

// Stands in for the window and the main thread: posted tasks wait in a list until run_posted,
// which lets a test look at the state before they run.
class Glue final : public ChannelHooks {
public:
    bool page_is_ours() const override { return ours; }
    void post_to_main(std::function<void()> task) override { posted.push_back(std::move(task)); }
    std::optional<std::string> take_held_answer(std::string const& id) override
    {
        auto at = held.find(id);
        if (at == held.end())
            return std::nullopt;
        // Copied out before the erase, which ends the iterator's validity. A second take of the
        // same id finds nothing.
        auto answer = at->second;
        held.erase(at);
        return answer;
    }

    // Runs what was posted to the main thread so far.
    void run_posted()
    {
        // The list is emptied before the tasks run, so a task that posts another one adds to the
        // new list and not to the one being walked. The new task waits for the next run_posted.
        auto tasks = std::exchange(posted, {});
        for (auto& task : tasks)
            task();
    }

    bool ours { true };
    std::vector<std::function<void()>> posted;
    std::map<std::string, std::string> held;
};

class CallChannelTest : public testing::Test {
protected:
    // Tests start with an open page, so they need open_page themselves only after closing it.
    CallChannelTest() { channel.open_page(); }

    // Sends a message with a reply of the next number, which it returns.
    int send(std::optional<std::string> message)
    {
        channel.receive(std::move(message), std::make_unique<LoggedReply>(next_reply, log));
        return next_reply++;
    }
    int send_call(std::string const& name, std::string const& args = "{}")
    {
        // A message has three parts split by newlines: the nonce, the command's name and the
        // arguments as JSON text.
        return send(std::string(nonce_text) + "\n" + name + "\n" + args);
    }
    // An empty name makes the message a wait for events, and the last part names the waiting
    // document: "n0nce\n\ndoc" is a wait by "doc".
    int wait_for_events(std::string const& document) { return send(std::string(nonce_text) + "\n\n" + document); }
    // The dispatcher's answer to call `i`, delivered on the main thread.
    void finish(std::size_t i, CommandReply reply)
    {
        // The callback only posts the answer, so the posted tasks must run before it shows in the
        // log. at() throws if the call never reached the dispatcher.
        dispatcher.calls.at(i).reply(std::move(reply));
        glue.run_posted();
    }
    // Empties the log as it returns it, so each check sees just the answers since the one before.
    std::vector<Answer> taken() { return std::exchange(log, {}); }

    std::string nonce { nonce_text };
    HeldDispatcher dispatcher;
    Glue glue;
    std::vector<Answer> log;
    int next_reply { 0 };
    // Built from the members above, so it has to come after them. Members are destroyed in reverse
    // order, so the log outlives any reply the channel still holds.
    CallChannel channel { nonce, dispatcher, glue };
};

std::string refusal(char const* why)
{
    return refusal_envelope(why);
}

TEST_F(CallChannelTest, RefusesMessagesThatAreNotThisLaunchsCallsAtOnce)
{
    struct Case {
        char const* label;
        std::optional<std::string> message;
        char const* why;
    };
    // Asking for a held answer uses a reserved command name, with the answer's id where the
    // arguments would be.
    std::string const held_prefix = std::string(nonce_text) + "\n" + std::string(held_answer_message) + "\n";
    Case const cases[] = {
        { "not a string", std::nullopt, "Command call refused." },
        { "no newline", "n0nce", "Command call refused." },
        { "no arguments line", "n0nce\ngreet", "Command call refused." },
        { "another nonce", "other\ngreet\n{}", "Command call refused." },
        { "no nonce", "\ngreet\n{}", "Command call refused." },
        { "a wait with no document", "n0nce\n\n", "Command call refused." },
        { "an answer never held", held_prefix + "unknown", "Command call refused." },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        int reply = send(c.message);
        // One answer, given at once, is expected for each message. The check after the loop makes
        // sure that no message reached the dispatcher.
        EXPECT_EQ(taken(), (std::vector<Answer> { { reply, When::Now, refusal(c.why) } }));
    }
    EXPECT_TRUE(dispatcher.calls.empty());
}

TEST_F(CallChannelTest, RefusesEveryMessageOfAPageNotOurs)
{
    // The nonce in the messages below is right, so the refusal comes from the page alone, for
    // calls and waits alike.
    glue.ours = false;
    std::string const why = refusal("Commands are only available to the application page.");
    int call = send_call("greet");
    int wait = wait_for_events("doc");
    EXPECT_EQ(taken(), (std::vector<Answer> { { call, When::Now, why }, { wait, When::Now, why } }));
    EXPECT_TRUE(dispatcher.calls.empty());
}

TEST_F(CallChannelTest, AnswersACallLaterWithItsEnvelopeAndNoEngineContext)
{
    int ok = send_call("greet", R"({"name":"Ada"})");
    // Answered before the first call further down, so the log shows the order of the answers and
    // not that of the calls.
    int failed = send_call("plugin:app|name", "{}");
    ASSERT_EQ(dispatcher.calls.size(), 2u);
    EXPECT_EQ(dispatcher.calls[0].name, "greet");
    EXPECT_EQ(dispatcher.calls[0].args, R"({"name":"Ada"})");
    EXPECT_EQ(dispatcher.calls[1].name, "plugin:app|name");
    EXPECT_TRUE(taken().empty());

    // Answered on the main thread, not on the thread that ran the command.
    dispatcher.calls[1].reply(CommandReply::failure("no"));
    // The reply has been given, but its task has not run yet, so nothing may have reached the
    // page.
    EXPECT_TRUE(log.empty());
    glue.run_posted();
    finish(0, CommandReply::success("hi"));
    EXPECT_EQ(taken(),
        (std::vector<Answer> {
            { failed, When::Later, R"({"ok":false,"error":"no"})" },
            { ok, When::Later, R"({"ok":true,"value":"hi"})" },
        }));
}

TEST_F(CallChannelTest, GivesAHeldAnswerOnceInTheMessagesOwnContext)
{
    // The first take removes h1 from the map, so the second is refused like an id that was never
    // held. Both are answered at once, unlike a command.
    glue.held["h1"] = R"({"ok":true,"value":"large"})";
    std::string const take = std::string(nonce_text) + "\n" + std::string(held_answer_message) + "\nh1";
    int first = send(take);
    int second = send(take);
    EXPECT_EQ(taken(),
        (std::vector<Answer> {
            { first, When::Now, R"({"ok":true,"value":"large"})" },
            { second, When::Now, refusal("Command call refused.") },
        }));
}

TEST_F(CallChannelTest, ClosingThePageAnswersEveryOpenCallAndTheWaitAndDropsWhatComesAfter)
{
    int wait = wait_for_events("doc");
    int call = send_call("slow");
    channel.close_page();
    EXPECT_EQ(taken(),
        (std::vector<Answer> {
            { wait, When::Later, "null" },
            { call, When::Later, refusal("The window closed before the answer came.") },
        }));

    // The call was already answered when the page closed, so its late result must be dropped and
    // not sent as a second answer.
    finish(0, CommandReply::success("too late"));
    channel.queue_event(event_entry("e", "1"));
    EXPECT_TRUE(taken().empty());
}

TEST_F(CallChannelTest, EventsWaitForTheWaitAndGoAsOneBatch)
{
    // Queued before anyone waits, so the wait below is answered without a further event. The batch
    // is a JSON array of name and payload pairs in the order they were queued.
    channel.queue_event(event_entry("a", "1"));
    channel.queue_event(event_entry("b", R"({"x":"y"})"));
    int first = wait_for_events("doc");
    EXPECT_EQ(taken(), (std::vector<Answer> { { first, When::Later, R"([["a",1],["b",{"x":"y"}]])" } }));

    // The first wait emptied the queue, so this one stays open until the next event.
    int second = wait_for_events("doc");
    EXPECT_TRUE(taken().empty());
    channel.queue_event(event_entry("c", "null"));
    EXPECT_EQ(taken(), (std::vector<Answer> { { second, When::Later, R"([["c",null]])" } }));
}

TEST_F(CallChannelTest, KeepsOnlyTheNewestEventsWhileNoOneWaits)
{
    // Queues one entry more than the limit, numbered from 0. Entry 0 is dropped, so the batch
    // starts at 1 and ends with the limit itself. Bare numbers are enough here because the entries
    // are joined into the array as they are.
    for (std::size_t i = 0; i <= CallChannel::max_queued_events; ++i)
        channel.queue_event(std::to_string(i));
    wait_for_events("doc");
    auto answers = taken();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].text.starts_with("[1,2,"));
    EXPECT_TRUE(answers[0].text.ends_with("," + std::to_string(CallChannel::max_queued_events) + "]"));
}

TEST_F(CallChannelTest, ANewerDocumentTakesTheWaitAndTheOlderMayNotWaitAgain)
{
    int old_wait = wait_for_events("old");
    // The new document's wait ends the old one with null. When the old document asks again it gets
    // null at once, so the next event goes to the new document.
    int new_wait = wait_for_events("new");
    int old_again = wait_for_events("old");
    EXPECT_EQ(taken(),
        (std::vector<Answer> {
            { old_wait, When::Later, "null" },
            { old_again, When::Now, "null" },
        }));
    channel.queue_event(event_entry("e", "1"));
    EXPECT_EQ(taken(), (std::vector<Answer> { { new_wait, When::Later, R"([["e",1]])" } }));
}

TEST_F(CallChannelTest, ALoadThatCommitsEndsTheLeftDocumentsWaitAndItsEvents)
{
    int left = wait_for_events("left");
    // A load that has only started changes nothing for the document still shown: its open wait
    // gets the event below.
    channel.load_started();
    channel.queue_event(event_entry("for the left", "1"));
    EXPECT_EQ(taken(), (std::vector<Answer> { { left, When::Later, R"([["for the left",1]])" } }));

    // The left document waits again before the commit; the events after it are its own.
    int left_again = wait_for_events("left");
    channel.load_committed();
    EXPECT_EQ(taken(), (std::vector<Answer> { { left_again, When::Later, "null" } }));
    // After the commit the document that was left is turned away at once, where before it could
    // wait again.
    int refused = wait_for_events("left");
    EXPECT_EQ(taken(), (std::vector<Answer> { { refused, When::Now, "null" } }));

    // The loading document's wait, opened before the commit, stays.
    int current = wait_for_events("current");
    channel.load_started();
    // This wait comes between the start and the commit, so it belongs to the document being loaded
    // and must survive load_committed.
    int loading = wait_for_events("loading");
    channel.load_committed();
    channel.queue_event(event_entry("e", "2"));
    EXPECT_EQ(taken(),
        (std::vector<Answer> {
            { current, When::Later, "null" },
            { loading, When::Later, R"([["e",2]])" },
        }));
}

TEST_F(CallChannelTest, AWindowOpenedAfterTheFirstClosedGetsItsCallsAndEvents)
{
    wait_for_events("first");
    channel.close_page();
    // Throws away the answer that closing gave to the first window's wait.
    taken();

    channel.open_page();
    // Queued after reopening but before the new document waits, so it must be kept for that wait.
    channel.queue_event(event_entry("kept", "1"));
    int wait = wait_for_events("second");
    int call = send_call("greet");
    // The first window sent no calls, so this window's call is number 0 in the dispatcher.
    finish(0, CommandReply::success("again"));
    EXPECT_EQ(taken(),
        (std::vector<Answer> {
            { wait, When::Later, R"([["kept",1]])" },
            { call, When::Later, R"({"ok":true,"value":"again"})" },
        }));
}

TEST(ReplyEnvelope, WrapsTheAnswerWhetherItsBufferHasRoomOrNot)
{
    CommandReply roomy = CommandReply::success_text("[1,2]");
    // The envelope is 25 characters long, so with 64 reserved the text can be wrapped in its own
    // buffer. The second reply is shrunk to leave little or no spare room, and its envelope must
    // come out just as well.
    roomy.text.reserve(64);
    EXPECT_EQ(reply_envelope(roomy), R"({"ok":true,"value":[1,2]})");
    CommandReply tight = CommandReply::failure_text(R"({"code":"x"})");
    tight.text.shrink_to_fit();
    EXPECT_EQ(reply_envelope(tight), R"({"ok":false,"error":{"code":"x"}})");
}

} // namespace
} // namespace korvane::bridge
