/*
 * Tests how the refresh token is stored, read and cleared in the system keychain, and what the
 * page learns on the way. The commands take a secret store, an event sink and the app state, which
 * supplies the server origin that marks the item. Tests with FakeSecretStore cover failures,
 * prompts and call order in memory, while the Keychain fixture runs the same commands through
 * libsecret against a keyring daemon started for the suite. Fixture tests share that daemon, so
 * each begins by removing the item.
 */
#include "lib/commands/refresh_token.h"

#include "lib/command_table.h"
#include "lib/keychain/libsecret_store.h"
#include "support/app_state_at.h"
#include "support/keyring_daemon.h"
#include "support/loopback_server.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <utility>
#include <vector>

using nlohmann::json;

namespace korvane {
namespace {

using testing::app_state_at;

// Replaces the state's service with one for another base URL, which changes the origin the token
// commands use. A failed ASSERT leaves this helper but not the calling test.
void point_at(AppState& state, std::string base_url)
{
    auto service = KorvaneService::create({ std::move(base_url), "", 5000 });
    ASSERT_TRUE(service);
    auto guard = lock_korvane(state);
    ASSERT_TRUE(guard);
    **guard = std::move(service).value();
}

// Throws while the guard is alive, so the lock is released by an exception, and that marks it as
// poisoned. The guard must live inside the try block: it has to be destroyed during the unwinding.
void poison(AppState& state)
{
    try {
        auto guard = state.korvane.lock();
        throw std::runtime_error("holder failed");
    } catch (std::runtime_error const&) {
    }
}

// The events sent to the page, in order.
class RecordedEvents final : public EventSink {
public:
    void emit(std::string const& name, std::string payload_json) override
    {
        sent.emplace_back(name, std::move(payload_json));
    }
    std::vector<std::pair<std::string, std::string>> sent;
};

// What one prompt looks like to the page: waiting goes to true, then back to false. Tests compare
// the whole list, so a repeated, missing or swapped event fails.
std::vector<std::pair<std::string, std::string>> const one_prompt = {
    { "keychain://prompt", R"({"waiting":true})" },
    { "keychain://prompt", R"({"waiting":false})" },
};

// A keychain in memory whose every step can be made to fail, or to wait on a
// prompt, keeping one item per service and account as the real one does.
class FakeSecretStore final : public SecretStore {
public:
    // The origin sits in the value, not in the key, so read can compare it, while a store for
    // another server overwrites the item.
    struct Item {
        std::string origin;
        std::string secret;
    };

    std::optional<std::string> open_failure, store_failure, read_failure, clear_failure;
    bool prompts_on_each_step = false;
    // When set, every step prompts, opens `prompt_shown` and waits until the user answers: `prompt_answered` opens.
    testing::Gate* prompt_shown = nullptr;
    // Set both gates or neither: prompt checks this one alone and then uses prompt_shown as well.
    testing::Gate* prompt_answered = nullptr;
    std::map<std::pair<std::string, std::string>, Item> items;
    std::vector<SecretItemName> opened;

    // The entry keeps references to this store and to the listener, so both must outlive it. The
    // third argument has no effect here, as this store never cancels a call.
    Result<std::unique_ptr<SecretEntry>, std::string> entry(
        SecretItemName name, SecretPromptListener& prompts, SecretCallsAtEnd) override
    {
        // Recorded before the failure check, so an empty list means that no entry was asked for,
        // not that opening failed.
        opened.push_back(name);
        if (open_failure)
            return unexpected(*open_failure);
        return std::unique_ptr<SecretEntry>(std::make_unique<Entry>(*this, std::move(name), prompts));
    }

private:
    class Entry final : public SecretEntry {
    public:
        Entry(FakeSecretStore& store, SecretItemName name, SecretPromptListener& prompts)
            : m_store(store)
            , m_name(std::move(name))
            , m_prompts(prompts)
        {
        }
        Result<void, std::string> store(std::string_view secret) override
        {
            prompt();
            if (m_store.store_failure)
                return unexpected(*m_store.store_failure);
            m_store.items[key()] = { m_name.server_origin, std::string(secret) };
            return {};
        }
        Result<std::optional<std::string>, std::string> read() override
        {
            prompt();
            if (m_store.read_failure)
                return unexpected(*m_store.read_failure);
            auto found = m_store.items.find(key());
            // An item of another origin reads as no item: the answer is a success with an empty
            // optional, not an error.
            if (found == m_store.items.end() || found->second.origin != m_name.server_origin)
                return std::optional<std::string> {};
            return std::optional<std::string>(found->second.secret);
        }
        Result<void, std::string> clear() override
        {
            prompt();
            if (m_store.clear_failure)
                return unexpected(*m_store.clear_failure);
            // Erases without looking at the origin, and a missing item is no error, since erasing
            // an absent key does nothing.
            m_store.items.erase(key());
            return {};
        }

    private:
        // A prompt the user answers at once.
        void prompt()
        {
            // The gates win over prompts_on_each_step. The listener hears of the prompt before
            // prompt_shown opens, so a test woken by that gate can rely on the event having been
            // sent. The wait then blocks the calling worker until the test opens prompt_answered.
            if (m_store.prompt_answered) {
                m_prompts.prompt_shown();
                m_store.prompt_shown->open();
                m_store.prompt_answered->wait();
                m_prompts.prompt_ended();
                return;
            }
            if (!m_store.prompts_on_each_step)
                return;
            m_prompts.prompt_shown();
            m_prompts.prompt_ended();
        }
        std::pair<std::string, std::string> key() const { return { m_name.service, m_name.account }; }
        FakeSecretStore& m_store;
        SecretItemName m_name;
        SecretPromptListener& m_prompts;
    };
};

// The origin is the scheme, host and port of the base URL. The path is dropped, the host is put in
// lower case, and 443 disappears because it is the default for https; 8000 and 9 stay, and an IPv6
// host keeps its brackets. The read finds nothing, which is a success; what counts is the name
// recorded in opened.
TEST(RefreshTokenEntry, NamesTheItemAndTheServerOrigin)
{
    struct Case {
        char const* base_url;
        char const* origin;
    };
    for (auto const& c : {
             Case { "http://127.0.0.1:8000/v1", "http://127.0.0.1:8000" },
             Case { "https://Work.Example.COM:443/v1", "https://work.example.com" },
             Case { "https://work.example/team/api/v1", "https://work.example" },
             Case { "http://[::1]:9/v1", "http://[::1]:9" },
         }) {
        FakeSecretStore store;
        RecordedEvents events;
        auto state = app_state_at(c.base_url);
        EXPECT_TRUE(auth_read_refresh_token(store, events, state));
        ASSERT_EQ(store.opened.size(), 1u);
        EXPECT_EQ(store.opened[0].service, "korvane-app");
        EXPECT_EQ(store.opened[0].account, "refresh-token");
        EXPECT_EQ(store.opened[0].server_origin, c.origin) << c.base_url;
    }
}

// One row per step that can fail, picked by a pointer to a member of the fake store. The three
// messages are those expected from store, read and clear, and nullptr means that the command must
// succeed: a failing read must not disturb a store. A failed opening hits all three with the same
// text.
TEST(RefreshTokenCommands, ReportEachKeychainFailureWithItsText)
{
    using Failure = std::optional<std::string> FakeSecretStore::*;
    struct Case {
        Failure failure;
        char const* store_message;
        char const* read_message;
        char const* clear_message;
    };
    Case const cases[] = {
        { &FakeSecretStore::open_failure, "Failed to initialize secure storage: keychain gone",
            "Failed to initialize secure storage: keychain gone",
            "Failed to initialize secure storage: keychain gone" },
        { &FakeSecretStore::store_failure, "Failed to store refresh token: keychain gone", nullptr, nullptr },
        { &FakeSecretStore::read_failure, nullptr, "Failed to read refresh token: keychain gone", nullptr },
        { &FakeSecretStore::clear_failure, nullptr, nullptr, "Failed to clear refresh token: keychain gone" },
    };
    auto check = [](auto const& result, char const* message) {
        if (!message) {
            EXPECT_TRUE(result.has_value());
            return;
        }
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), KorvaneError::backend(message));
        EXPECT_EQ(result.error().to_json(),
            json({ { "code", "backend_error" }, { "message", message }, { "status", nullptr } }));
    };
    for (auto const& c : cases) {
        FakeSecretStore store;
        RecordedEvents events;
        // The dot binds tighter than .*, so this sets the member that c.failure points to.
        store.*c.failure = "keychain gone";
        auto state = app_state_at("http://127.0.0.1:9/v1");
        check(auth_store_refresh_token(store, events, state, "t1"), c.store_message);
        check(auth_read_refresh_token(store, events, state), c.read_message);
        check(auth_clear_refresh_token(store, events, state), c.clear_message);
    }
}

// The token belongs to a server origin, and the origin comes from the locked service. With the
// lock poisoned there is none, so the command fails before it asks the store for an entry, and
// opened stays empty.
TEST(RefreshTokenCommands, APoisonedServiceLockCannotNameTheServer)
{
    FakeSecretStore store;
    RecordedEvents events;
    auto state = app_state_at("http://127.0.0.1:9/v1");
    poison(state);
    auto read = auth_read_refresh_token(store, events, state);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
        KorvaneError::backend("Failed to initialize secure storage: Korvane service state is unavailable"));
    EXPECT_TRUE(store.opened.empty());
}

// Runs each command once without and once with prompts, on a fresh store and event list. Without a
// prompt the page must hear nothing; with one it must get the two events in order.
TEST(RefreshTokenCommands, TellThePageWhileTheyWaitOnAKeychainPrompt)
{
    using Call = std::function<bool(FakeSecretStore&, EventSink&, AppState&)>;
    std::pair<char const*, Call> const commands[] = {
        { "store",
            [](auto& store, auto& events, auto& state) {
                return auth_store_refresh_token(store, events, state, "t1").has_value();
            } },
        { "read",
            [](auto& store, auto& events, auto& state) {
                return auth_read_refresh_token(store, events, state).has_value();
            } },
        { "clear",
            [](auto& store, auto& events, auto& state) {
                return auth_clear_refresh_token(store, events, state).has_value();
            } },
    };
    for (auto const& [name, call] : commands) {
        for (bool prompting : { false, true }) {
            FakeSecretStore store;
            store.prompts_on_each_step = prompting;
            RecordedEvents events;
            auto state = app_state_at("http://127.0.0.1:9/v1");
            EXPECT_TRUE(call(store, events, state)) << name;
            EXPECT_EQ(events.sent, prompting ? one_prompt : decltype(one_prompt) {}) << name;
        }
    }
}

// A store that waits on the user's answer to a prompt holds up no other
// command, and the keychain's calls keep the order they came in: the clear
// sent after it (a sign-out after a renewal) runs after it.
TEST(RefreshTokenCommands, AnOpenPromptHoldsNoOtherCommandAndTheKeychainKeepsItsOrder)
{
    FakeSecretStore store;
    testing::Gate shown;
    testing::Gate answered;
    store.prompt_shown = &shown;
    store.prompt_answered = &answered;
    RecordedEvents events;
    auto state = app_state_at("http://127.0.0.1:9/v1");
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    WorkerPool keychain_calls { keychain_call_workers() };
    CommandTable table { serial, pool };
    RefreshTokenItem item { store, events, keychain_calls };
    register_refresh_token_commands(table, item, state);
    // A Sync command like the keychain ones, so it goes through the same serial pool. It could not
    // answer if the store held that pool's worker during its prompt.
    table.add(command_row("korvane_other", CommandMode::Sync, [] { return 1; }));
    // Returns at once with a future, so calls can overlap. The callback shares ownership of the
    // promise, because it may run after this lambda has returned.
    auto dispatch = [&](std::string name, json args) {
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        table.dispatch(std::move(name), std::move(args), [promise](CommandReply reply) { promise->set_value(reply); });
        return future;
    };
    auto answered_soon = [](std::future<CommandReply>& call) {
        return call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };

    auto stored = dispatch("korvane_auth_store_refresh_token", { { "refreshToken", "krt_renewed" } });
    // From here on the store is inside its prompt, so the clear sent next is certain to have come
    // in second.
    ASSERT_TRUE(shown.wait_for(std::chrono::seconds(10)));
    auto cleared = dispatch("korvane_auth_clear_refresh_token", json::object());
    auto other = dispatch("korvane_other", json::object());
    bool other_answered = answered_soon(other);
    EXPECT_TRUE(other_answered) << "the other command waited on the keychain's prompt";
    // The command thread has handed the clear to the keychain's lane by now. The lane starts no second worker
    // beside the call that waits: one would run the clear before the store, or beside it, as it got the chance.
    EXPECT_EQ(keychain_calls.worker_count(), 1u) << "the clear can run beside the store";
    EXPECT_FALSE(cleared.wait_for(std::chrono::seconds(0)) == std::future_status::ready);

    // One opening answers both calls: the clear prompts as well and finds the gate already open.
    answered.open();
    ASSERT_TRUE(answered_soon(stored));
    EXPECT_TRUE(stored.get().ok);
    ASSERT_TRUE(answered_soon(cleared));
    EXPECT_TRUE(cleared.get().ok);
    // Empty because the clear ran last; the other order would leave krt_renewed in the store.
    EXPECT_TRUE(store.items.empty());
    if (other_answered) {
        EXPECT_EQ(other.get().value(), 1);
    }
    serial.stop();
    keychain_calls.stop();
    pool.stop();
}

// The page tells a keychain it could not reach, or one that refused, from the
// user's dismissal and from a missing item by how the failure's text begins.
TEST(KeychainFailure, SaysWhatKindOfFailureItWas)
{
    struct Case {
        GQuark domain;
        int code;
        char const* text;
    };
    // A GError is told by its domain and code together, as codes repeat between domains. The table
    // sorts them into unreachable, refused and cancelled; SECRET_ERROR_PROTOCOL belongs to none of
    // these, so its message comes through without a prefix.
    Case const cases[] = {
        { G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "the system keychain could not be reached: m" },
        { G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER, "the system keychain could not be reached: m" },
        { G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, "the system keychain could not be reached: m" },
        { G_IO_ERROR, G_IO_ERROR_CLOSED, "the system keychain could not be reached: m" },
        { G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "the system keychain could not be reached: m" },
        { G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "the system keychain refused access: m" },
        { G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "the system keychain refused access: m" },
        { SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "the system keychain refused access: m" },
        { G_IO_ERROR, G_IO_ERROR_CANCELLED, "the keychain call was cancelled as the program ends: m" },
        { SECRET_ERROR, SECRET_ERROR_PROTOCOL, "m" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(take_keychain_failure(ErrorPtr(g_error_new_literal(c.domain, c.code, "m"))), c.text)
            << g_quark_to_string(c.domain) << " " << c.code;
}

// The same commands over the real Secret Service.
class Keychain : public ::testing::Test {
protected:
    // Starts the daemon once for the suite. The outcome is kept in a static member, so that SetUp
    // can report it for each test.
    static void SetUpTestSuite() { daemon_failure = testing::start_keyring_daemon(); }

    void SetUp() override
    {
        ASSERT_EQ(daemon_failure, "");
        // Every test starts without an item.
        ASSERT_TRUE(auth_clear_refresh_token(keychain, events, state));
        // The clear above can put up a prompt of its own if the keyring is locked; its events must
        // not count in the test.
        events.sent.clear();
    }

    // Tells three outcomes apart: a token, no item as std::nullopt, and a failed call, which is
    // recorded and returned as "<failed>" so that a check for std::nullopt cannot pass by
    // accident.
    std::optional<std::string> read()
    {
        auto token = auth_read_refresh_token(keychain, events, state);
        EXPECT_TRUE(token) << token.error().message;
        return token ? *token : std::optional<std::string> { "<failed>" };
    }

    void store(std::string_view token)
    {
        auto stored = auth_store_refresh_token(keychain, events, state, token);
        EXPECT_TRUE(stored) << stored.error().message;
    }

    static inline std::string daemon_failure;
    RecordedEvents events;
    LibsecretStore keychain;
    AppState state = app_state_at("http://127.0.0.1:8000/v1");
};

TEST_F(Keychain, StoresReplacesReadsAndClears)
{
    EXPECT_EQ(read(), std::nullopt);
    store("krt_first");
    EXPECT_EQ(read(), "krt_first");
    store("krt_second");
    EXPECT_EQ(read(), "krt_second");
    // Stored unchanged, the empty text too.
    store("");
    EXPECT_EQ(read(), "");
    store(" krt with blanks\tand ünïcode ");
    EXPECT_EQ(read(), " krt with blanks\tand ünïcode ");

    EXPECT_TRUE(auth_clear_refresh_token(keychain, events, state));
    EXPECT_EQ(read(), std::nullopt);
    // No item is not an error.
    EXPECT_TRUE(auth_clear_refresh_token(keychain, events, state));
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(Keychain, HandsTheTokenOnlyToTheServerThatStoredIt)
{
    // The item is marked with the origin on port 8000. Port 8001 is another origin and sees
    // nothing, while another path on port 8000 is the same origin and reads krt_a again.
    store("krt_a");
    point_at(state, "http://127.0.0.1:8001/v1");
    EXPECT_EQ(read(), std::nullopt);
    // Changing servers left the item in place.
    point_at(state, "http://127.0.0.1:8000/api/v1");
    EXPECT_EQ(read(), "krt_a");

    // One item per machine account: a token for another server replaces it.
    point_at(state, "http://127.0.0.1:8001/v1");
    store("krt_b");
    EXPECT_EQ(read(), "krt_b");
    point_at(state, "http://127.0.0.1:8000/v1");
    EXPECT_EQ(read(), std::nullopt);

    // Clearing from any server removes the item.
    EXPECT_TRUE(auth_clear_refresh_token(keychain, events, state));
    // Moves back to the origin that stored krt_b, since on port 8000 the read would be empty even
    // without the clear.
    point_at(state, "http://127.0.0.1:8001/v1");
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(Keychain, ASecretThatIsNotUtf8DoesNotRead)
{
    // The bytes FF and FE never occur in UTF-8. Storing does not object to them, so the error
    // comes from the read.
    store("krt_\xff\xfe");
    auto token = auth_read_refresh_token(keychain, events, state);
    ASSERT_FALSE(token);
    EXPECT_EQ(
        token.error(), KorvaneError::backend("Failed to read refresh token: the stored secret is not valid UTF-8"));
}

TEST_F(Keychain, TellsThePageWhileALockedKeychainAsksToBeUnlocked)
{
    ASSERT_EQ(testing::start_keyring_prompter(), "");
    store("krt_locked");
    EXPECT_TRUE(events.sent.empty());
    ASSERT_EQ(testing::lock_default_collection(), "");
    // The stand-in prompter answers the unlock prompt with the keyring's password.
    EXPECT_EQ(read(), "krt_locked");
    EXPECT_EQ(events.sent, one_prompt);
    events.sent.clear();
    EXPECT_EQ(read(), "krt_locked");
    EXPECT_TRUE(events.sent.empty());
}

// The token has to come back from the keyring on disk, and the fixture's store, created before the
// restart, has to work with the restarted daemon.
TEST_F(Keychain, ARestartedLockedKeychainAsksToBeUnlockedAndHandsTheTokenBack)
{
    ASSERT_EQ(testing::start_keyring_prompter(), "");
    store("krt_kept");
    // As after a reboot: the keyring on disk is locked, and nothing has asked to unlock it yet.
    ASSERT_EQ(testing::restart_keyring_daemon_locked(), "");
    events.sent.clear();
    EXPECT_EQ(read(), "krt_kept");
    EXPECT_EQ(events.sent, one_prompt);
}

// A user who dismisses the keychain's prompt, and a keychain with no prompter
// to ask the user, are told apart from each other and from a keychain that
// fails, and lose nothing.
TEST_F(Keychain, ADismissedPromptOrNoPrompterSaysWhyTheKeychainStayedLocked)
{
    ASSERT_EQ(testing::start_keyring_prompter(), "");
    store("krt_kept");
    struct Case {
        char const* name;
        bool prompter; // one that dismisses the prompt, or none at all
        // Gives the error, or std::nullopt if the call succeeded, so an unexpected success fails
        // the comparison with the message.
        std::function<std::optional<KorvaneError>()> call;
        char const* message;
    };
    auto failure_of = [](auto const& result) -> std::optional<KorvaneError> {
        if (result)
            return std::nullopt;
        return result.error();
    };
    auto read_call = [&] { return failure_of(auth_read_refresh_token(keychain, events, state)); };
    auto store_call = [&] { return failure_of(auth_store_refresh_token(keychain, events, state, "krt_new")); };
    Case const cases[] = {
        { "read, dismissed", true, read_call, "Failed to read refresh token: the system keychain was not unlocked" },
        { "store, dismissed", true, store_call, "Failed to store refresh token: the system keychain was not unlocked" },
        { "read, no prompter", false, read_call,
            "Failed to read refresh token: the system keychain could not ask for its password: no prompter is "
            "running" },
        { "store, no prompter", false, store_call,
            "Failed to store refresh token: the system keychain could not ask for its password: no prompter is "
            "running" },
    };
    for (auto const& c : cases) {
        ASSERT_EQ(c.prompter ? testing::start_keyring_prompter("cancel") : testing::stop_keyring_prompter(), "");
        ASSERT_EQ(testing::lock_default_collection(), "");
        events.sent.clear();
        EXPECT_EQ(c.call(), KorvaneError::backend(c.message)) << c.name;
        // Both events are expected even when there is no prompter, so the page does not stay in
        // its waiting state.
        EXPECT_EQ(events.sent, one_prompt) << c.name;
        // An answering prompter is needed again, since the keyring is still locked; the read then
        // shows that krt_new was not written.
        ASSERT_EQ(testing::start_keyring_prompter(), "");
        EXPECT_EQ(read(), "krt_kept") << c.name;
    }
}

// Opens a gate when the call it listens to puts up a prompt.
class PromptGate final : public SecretPromptListener {
public:
    void prompt_shown() override { shown.open(); }
    void prompt_ended() override { }
    testing::Gate shown;
};

// The program ends while a keychain call waits on a prompt the user leaves
// open: the call is cancelled with its prompt, and the pool whose worker
// waited on it stops; the item stays as it was.
TEST_F(Keychain, ACallWaitingOnAnOpenPromptIsCancelledAndItsWorkerStops)
{
    ASSERT_EQ(testing::start_keyring_prompter(), "");
    store("krt_kept");
    ASSERT_EQ(testing::start_keyring_prompter("ignore"), "");
    ASSERT_EQ(testing::lock_default_collection(), "");

    // A store of its own, because cancelling is final for it: the fixture's keychain must still be
    // able to read at the end.
    LibsecretStore ending;
    PromptGate prompts;
    auto entry = ending.entry(
        { "korvane-app", "refresh-token", "http://127.0.0.1:8000" }, prompts, SecretCallsAtEnd::Cancelled);
    ASSERT_TRUE(entry) << entry.error();
    std::promise<Result<void, std::string>> stored;
    auto outcome = stored.get_future();
    auto workers = std::make_unique<WorkerPool>();
    // Counted before the call starts, so the wait below looks for a new line and not one left by
    // an earlier prompt.
    std::size_t left_open = testing::prompter_lines("left open password");
    workers->post([&] { stored.set_value((*entry)->store("krt_new")); });
    ASSERT_TRUE(prompts.shown.wait_for(std::chrono::seconds(20))) << "no prompt came up";
    // A cancel that reaches the daemon before it has handed the prompt on is
    // never answered (the end's deadline covers that); this case is the
    // prompt the user sees.
    ASSERT_EQ(testing::await_prompter_line("left open password", left_open), "");

    ending.cancel_calls();
    // Stops on another thread, so the test can give up waiting after 20 seconds instead of hanging
    // with the pool.
    auto stopping = std::async(std::launch::async, [&] { workers->stop(); });
    bool stopped = stopping.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the pool waits on the prompt";
    // The future of std::async waits in its destructor, so the test could not end with the pool
    // still blocked.
    if (!stopped) {
        // Answer the prompt, so that the worker and the test can end.
        ASSERT_EQ(testing::start_keyring_prompter(), "");
        stopping.wait();
    }
    auto result = outcome.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("the keychain call was cancelled as the program ends")) << result.error();
    // Later calls fail at once, without a prompt.
    auto later = (*entry)->read();
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error().starts_with("the keychain call was cancelled as the program ends")) << later.error();

    // The keyring is still locked, so the read needs a prompter that answers. krt_kept shows that
    // the cancelled store wrote nothing.
    ASSERT_EQ(testing::start_keyring_prompter(), "");
    EXPECT_EQ(read(), "krt_kept");
}

// Sends the commands through the table with their page names and arguments, one after another, and
// checks the JSON replies: null when there is no token and after a store or clear, the token
// itself after a read that finds one.
TEST_F(Keychain, CommandsAnswerThePage)
{
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    WorkerPool keychain_calls { keychain_call_workers() };
    CommandTable table { serial, pool };
    RefreshTokenItem item { keychain, events, keychain_calls };
    register_refresh_token_commands(table, item, state);
    auto call = [&](std::string name, json args) {
        auto promise = std::make_shared<std::promise<CommandReply>>();
        auto future = promise->get_future();
        table.dispatch(std::move(name), std::move(args), [promise](CommandReply reply) { promise->set_value(reply); });
        return future.get();
    };

    EXPECT_EQ(call("korvane_auth_read_refresh_token", json::object()).value(), nullptr);
    auto stored = call("korvane_auth_store_refresh_token", { { "refreshToken", "krt_page" } });
    EXPECT_TRUE(stored.ok);
    EXPECT_EQ(stored.value(), nullptr);
    auto answer = call("korvane_auth_read_refresh_token", json::object());
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value(), "krt_page");
    EXPECT_EQ(call("korvane_auth_clear_refresh_token", json::object()).value(), nullptr);
    EXPECT_EQ(call("korvane_auth_read_refresh_token", json::object()).value(), nullptr);

    for (char const* name :
        { "korvane_auth_store_refresh_token", "korvane_auth_read_refresh_token", "korvane_auth_clear_refresh_token" })
        EXPECT_EQ(table.find(name)->mode, CommandMode::Sync) << name;

    // The null is refused while the arguments are read, with plain text as the reply, and the read
    // after it shows that nothing was stored.
    auto refused = call("korvane_auth_store_refresh_token", { { "refreshToken", nullptr } });
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value(),
        "invalid args `refreshToken` for command `korvane_auth_store_refresh_token`: invalid type: null, expected a "
        "string");
    EXPECT_EQ(read(), std::nullopt);
}

} // namespace
} // namespace korvane
