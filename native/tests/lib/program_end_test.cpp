#include "lib/program_end.h"

#include "lib/command_table.h"
#include "lib/commands/refresh_token.h"
#include "lib/keychain/libsecret_store.h"
#include "support/app_state_at.h"
#include "support/keyring_daemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

using nlohmann::json;

namespace korvane {
namespace {

using testing::app_state_at;
using testing::DroppedEvents;

// The window closes while the page's store of a new token waits on a keychain
// prompt the user leaves open, which nothing but the end's cancel ends: the end
// waits for no deadline, the store fails, and the kept token stays.
TEST(ProgramEnd, CancelsAKeychainCommandWaitingOnAPromptLeftOpen)
{
    ASSERT_EQ(testing::start_keyring_daemon(), "");
    ASSERT_EQ(testing::start_keyring_prompter(), "");
    DroppedEvents events;
    AppState state = app_state_at("http://127.0.0.1:8000/v1");
    LibsecretStore before;
    ASSERT_TRUE(auth_store_refresh_token(before, events, state, "krt_kept"));
    ASSERT_EQ(testing::start_keyring_prompter("ignore"), "");
    ASSERT_EQ(testing::lock_default_collection(), "");

    LibsecretStore keychain;
    WorkerPool serial { sync_command_workers() };
    WorkerPool pool { async_command_workers() };
    WorkerPool keychain_calls { keychain_call_workers() };
    CommandTable table { serial, pool };
    RefreshTokenItem item { keychain, events, keychain_calls };
    register_refresh_token_commands(table, item, state);
    auto answer = std::make_shared<std::promise<CommandReply>>();
    auto stored = answer->get_future();
    std::size_t left_open = testing::prompter_lines("left open password");
    table.dispatch("korvane_auth_store_refresh_token", { { "refreshToken", "krt_new" } },
        [answer](CommandReply reply) { answer->set_value(reply); });
    ASSERT_EQ(testing::await_prompter_line("left open password", left_open), "");

    // Far past what the cancel takes: the call ends by the cancel or not at all.
    bool ended = end_calls(keychain, state, { &serial, &keychain_calls, &pool },
        std::chrono::steady_clock::now() + std::chrono::seconds(30));
    EXPECT_TRUE(ended) << "the end waited out its deadline on the prompt";
    // Answer the prompt, so that a worker still waiting on it ends with the test.
    ASSERT_EQ(testing::start_keyring_prompter(), "");
    CommandReply reply = stored.get();
    EXPECT_FALSE(reply.ok);
    std::string message = reply.value()["message"];
    EXPECT_TRUE(
        message.starts_with("Failed to store refresh token: the keychain call was cancelled as the program ends"))
        << message;

    LibsecretStore next_start;
    auto kept = auth_read_refresh_token(next_start, events, state);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(*kept, "krt_kept");
}

} // namespace
} // namespace korvane
